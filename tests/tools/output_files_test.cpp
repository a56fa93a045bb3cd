// The tool on a file system that is not kind: outputs that would land on
// the command's own inputs, two files of a batch with one set of outputs,
// writes cut short, named pipes and folders in files' places, failing
// folders, and folder names longer than the library's fixed-length file
// names.  Each case ends in a message naming the file and status 1 (or a
// complete run), never in a hang, an abort or a lost file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "simulator/pass.h"
#include "support/test_files.h"
#include "support/tool_run.h"

namespace zuzivurez::testing {
namespace {

namespace fs = std::filesystem;

// Every file of a folder (not below it) and its content.
std::map<std::string, std::string> contents(const fs::path& dir) {
    std::map<std::string, std::string> files;
    // Subfolders and pipes are passed over, while a symbolic link to a regular file counts under
    // its own name with its target's content. The map sorts by name, so two snapshots compare with
    // == whatever order the folder is listed in.
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) files[e.path().filename().string()] = read_file(e.path().string());
    return files;
}

// The program run through sh with a shell setting first (a size limit on
// the files it writes, a signal ignored).
std::string through_shell(const std::string& settings) {
    // The words that follow this text on the command line become $0 and "$@" of the inner shell.
    // Because exec replaces that shell, the limits and ignored signals carry over to the tool and
    // the exit status is the tool's own. The settings stand inside single quotes, so they must not
    // contain one.
    return "sh -c '" + settings + "; exec \"$0\" \"$@\"'";
}

// A 60-second LAC pass simulated into p/, navigated once into p/frames.*
// and p/nav.nc, with its report p/page.html.
class OutputFiles : public ::testing::Test {
protected:
    // Runs once for the whole suite. The tests below take p/ as their source of inputs and as the
    // state to compare with, so a test that adds something to p/ has to take it away again.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        fs::create_directory(root() / "p");
        simulator::Options o;
        o.mode = simulator::Mode::lac;
        o.duration = 60.0;
        simulator::Pass pass;
        std::string error;
        ASSERT_TRUE(simulator::simulate(o, pass, error)) << error;
        ASSERT_TRUE(simulator::write_pass(o, pass, (root() / "p").string(), error)) << error;
        // The write-limit test repeats this command with the same options, so p/nav.nc has to
        // exist already as the old file that must survive.
        const ToolRun nav = run("navigate p/frames.bin --params p --pixels 64 --netcdf p/nav.nc");
        ASSERT_EQ(nav.status, 0) << nav.err;
        const ToolRun page = run("report p/frames --out p/page.html");
        ASSERT_EQ(page.status, 0) << page.err;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static fs::path root() { return dir_->path(); }
    // The tool runs with root() as its working directory, which is why the arguments below use
    // relative paths such as p/frames.bin. What is given as `before` goes in front of the program:
    // a variable assignment, a timeout or the shell wrapper.
    static ToolRun run(const std::string& args, const std::string& before = "") {
        return run_tool_in(dir_->path(), args, "NAVCTL NAVQC ORBCTL ELEMENTS", before);
    }

    // One folder serves the whole suite, so what one test leaves in it is there for the next.
    // Tests that need other files make their own subfolders.
    static TempDir* dir_;
};

TempDir* OutputFiles::dir_ = nullptr;

TEST_F(OutputFiles, AnOutputThatIsAnInputIsRefusedAndNothingIsWritten) {
    fs::create_hard_link(root() / "p" / "frames.bin", root() / "p" / "hard.nc");
    // A link's target is resolved from the folder the link is in, so this one leads to
    // p/navctl.dat. Neither link shares its name with the input behind it, so comparing path texts
    // would not find the clash.
    fs::create_symlink("navctl.dat", root() / "p" / "soft.nc");
    fs::create_hard_link(root() / "p" / "truth.csv", root() / "p" / "truth.html");
    // Taken after the links are made, so that they belong to the expected state.
    const auto before = contents(root() / "p");
    // The clashes come about in different ways: the same path, a path with detours, a hard link, a
    // symbolic link, and an output name built from a prefix, where --out p/truth leads to
    // p/truth.csv.
    const struct {
        const char* args;
        const char* input;  // as the message names it
    } cases[] = {
        {"navigate p/frames.bin --params p --netcdf p/frames.bin", "p/frames.bin"},
        {"navigate p/frames.bin --params p --netcdf ./p/../p/elements.dat", "p/elements.dat"},
        {"navigate p/frames.bin --params p --netcdf p/hard.nc", "p/frames.bin"},
        {"navigate p/frames.bin --params p --netcdf p/soft.nc", "p/navctl.dat"},
        {"navigate p/frames.bin --params p --out p/truth --truth p/truth.csv", "p/truth.csv"},
        {"report p/frames --out p/frames.csv", "p/frames.csv"},
        {"report p/frames --out p/truth.html --truth p/truth.csv", "p/truth.csv"},
    };
    for (const auto& c : cases) {
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        // The message has to give the input's name and not just the alias: for p/hard.nc it says
        // p/frames.bin.
        EXPECT_NE(r.err.find(std::string("is the input ") + c.input), std::string::npos)
            << c.args << "\n"
            << r.err;
        // EXPECT_TRUE on the comparison keeps a failure short; EXPECT_EQ would print the binary
        // content of both snapshots.
        EXPECT_TRUE(contents(root() / "p") == before) << c.args << " changed p/";
    }
    fs::remove(root() / "p" / "hard.nc");
    fs::remove(root() / "p" / "soft.nc");
    fs::remove(root() / "p" / "truth.html");
}

TEST_F(OutputFiles, TwoFilesOfABatchWithOneSetOfOutputsAreRefusedByName) {
    fs::create_directory(root() / "twin");
    // Outputs take the input's name without its extension, so f.bin and f.raw would both write
    // twin/f.navblk and its companions.
    for (const char* name : {"f.bin", "f.raw"})
        fs::copy_file(root() / "p" / "frames.bin", root() / "twin" / name);
    const auto before = contents(root() / "twin");
    // The second case is one file spelled in two ways. The third puts a file without a clash in
    // front, so the message must pick out the pair that does clash.
    const struct {
        const char* files;
        const char* first;
        const char* second;
    } cases[] = {
        {"twin/f.bin twin/f.raw", "twin/f.bin", "twin/f.raw"},
        {"twin/f.bin ./twin/../twin/f.bin", "twin/f.bin", "./twin/../twin/f.bin"},
        {"p/frames.bin twin/f.bin twin/f.raw --nc", "twin/f.bin", "twin/f.raw"},
    };
    for (const auto& c : cases) {
        const ToolRun r = run(std::string("navigate --params p --jobs 2 ") + c.files);
        EXPECT_EQ(r.status, 1) << c.files;
        EXPECT_NE(r.err.find(std::string(c.first) + " and " + c.second), std::string::npos)
            << c.files << "\n"
            << r.err;
        EXPECT_TRUE(contents(root() / "twin") == before) << c.files << " wrote into twin/";
    }
    // One file's output is another file of the batch.
    fs::copy_file(root() / "p" / "frames.bin", root() / "twin" / "f.gps.csv");
    // A new snapshot, since the copy just made is now part of the folder.
    const auto with_it = contents(root() / "twin");
    // The residual file of twin/f.bin would be twin/f.gps.csv, which is the second input here. In
    // the expected message the first name is therefore the output and the second the input.
    const ToolRun r = run("navigate --params p --jobs 2 twin/f.bin twin/f.gps.csv");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("twin/f.gps.csv is the input twin/f.gps.csv"), std::string::npos) << r.err;
    EXPECT_TRUE(contents(root() / "twin") == with_it);
}

TEST_F(OutputFiles, AWriteCutShortLeavesTheOldFileWhole) {
    // 200 blocks are 102400 bytes. Going over the limit raises SIGXFSZ, which ends the program;
    // with the signal ignored by the trap, the write fails instead with "File too large". Each
    // limit has to stay below the size of the output it is meant to stop, so a change in output
    // sizes may call for new limits.
    const struct {
        const char* settings;  // sizes in blocks of 512 bytes
        const char* args;
        const char* output;
        const char* says;  // null: the limit kills the program, as kill -9 would
    } cases[] = {
        {"ulimit -f 200", "navigate p/frames.bin --params p --pixels 64 --netcdf p/nav.nc",
         "p/nav.nc", nullptr},
        {"trap \"\" XFSZ; ulimit -f 200",
         "navigate p/frames.bin --params p --pixels 64 --netcdf p/nav.nc", "p/nav.nc",
         "p/nav.nc: "},
        {"trap \"\" XFSZ; ulimit -f 110", "navigate p/frames.bin --params p", "p/frames.tiltblk",
         "p/frames.tiltblk: cannot be written: File too large"},
        {"trap \"\" XFSZ; ulimit -f 400", "report p/frames --out p/page.html", "p/page.html",
         "p/page.html: cannot be written: File too large"},
    };
    for (const auto& c : cases) {
        // Read before the run, and required to have content: comparing two empty files would prove
        // nothing.
        const std::string old = read_file((root() / c.output).string());
        ASSERT_FALSE(old.empty()) << c.output;
        const ToolRun r = run(c.args, through_shell(c.settings));
        const bool killed = c.says == nullptr;
        // A killed run just has to end with a status other than 0, while a run that saw its write
        // fail has to report it with status 1.
        EXPECT_NE(r.status, 0) << c.args;
        if (!killed) {
            EXPECT_EQ(r.status, 1) << c.args << "\n" << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
        }
        EXPECT_TRUE(read_file((root() / c.output).string()) == old) << c.output << " changed";
        // Only a killed program leaves its temporary file behind.
        for (const auto& e : fs::directory_iterator(root() / "p"))
            if (e.path().filename().string().front() == '.') {
                EXPECT_TRUE(killed) << c.args << " left " << e.path();
                // Removed here so that the next case, which is not killed, is not blamed for what
                // this one left.
                fs::remove(e.path());
            }
    }
}

TEST_F(OutputFiles, FileSystemFailuresAreOneMessageAndStatusOne) {
    fs::create_directories(root() / "q");
    fs::copy_file(root() / "p" / "frames.bin", root() / "q" / "frames.bin",
                  fs::copy_options::overwrite_existing);
    // The link points to itself, so following it never ends and the system gives up with "Too many
    // levels of symbolic links".
    fs::create_symlink("loop", root() / "loop");
    fs::create_directories(root() / "o");
    std::ofstream(root() / "o" / "lac") << "a file where the demo's folder goes\n";
    fs::create_directories(root() / "f" / "x.navblk");
    // 5000 characters exceed what Linux allows for a single name (255 bytes) and for a whole path
    // (4096).
    const std::string long_name(5000, 'x');
    struct Case {
        std::string before, args, says;
    };
    // Here `before` is a plain variable assignment. The first two cases name a temporary folder
    // that does not exist, and the message has to show that path.
    std::vector<Case> cases = {
        {"TMPDIR=/nonexistent", "navigate p/frames.bin q/frames.bin --params p --jobs 2",
         "/nonexistent"},
        {"TMPDIR=/nonexistent", "demo", "/nonexistent"},
        {"", "navigate p/frames.bin --params loop", "loop: Too many levels of symbolic links"},
        {"", "navigate p/frames.bin q/frames.bin --params loop --jobs 2",
         "loop: Too many levels of symbolic links"},
        {"", "navigate p/frames.bin --params " + long_name, "File name too long"},
        {"", "demo --out o --force", "o/lac: Not a directory"},
        {"", "report f/x --out r.html", "f/x.navblk: is a folder"},
    };
    if (::geteuid() != 0) {  // permissions do not hold for root
        // The inner folder must be made first, since nothing can be created in or reached through
        // a folder of mode 0. The permissions are given back at the end of the test.
        fs::create_directories(root() / "shut" / "params");
        ::chmod((root() / "shut").c_str(), 0);
        cases.push_back({"", "navigate p/frames.bin --params shut/params", "Permission denied"});
    }
    for (const Case& c : cases) {
        const ToolRun r = run(c.args, c.before);
        // Cut to 80 characters so that the 5000-character name does not flood the failure message.
        const std::string shown = c.args.substr(0, 80);
        EXPECT_EQ(r.status, 1) << shown << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << shown << "\n" << r.err;
        // The C++ runtime prints a line beginning with "terminate" when an exception is not
        // caught, so this word would mean an abort instead of a handled error.
        EXPECT_EQ(r.err.find("terminate"), std::string::npos) << shown << "\n" << r.err;
    }
    ::chmod((root() / "shut").c_str(), 0700);
}

TEST_F(OutputFiles, AFileThatFailsInAnyWayFailsAloneInABatch) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer ends the program when operator new finds no memory";
#endif
    // Frames whose size no memory holds: reading them fails inside the
    // job, which must not take the batch down with it.
    fs::create_directories(root() / "big");
    std::ofstream(root() / "big" / "huge.bin").close();
    std::error_code ec;
    // Lengthens the empty file to about 1.2 TB without writing data, which takes up hardly any
    // disk space where sparse files are supported. With the error code passed in, a refusal leads
    // to the skip below instead of an exception.
    fs::resize_file(root() / "big" / "huge.bin", 1208ull * 1000000000ull, ec);
    if (ec) GTEST_SKIP() << "no sparse file of 1.2 TB here: " << ec.message();
    fs::create_directories(root() / "good");
    fs::copy_file(root() / "p" / "frames.bin", root() / "good" / "frames.bin",
                  fs::copy_options::overwrite_existing);
    // The shell counts this limit in units of 1024 bytes, so it is about 8.2 GB of address space.
    // Without it, a system that promises more memory than it has might grant the huge request, and
    // the failure would not come where the test expects it.
    const std::string before = through_shell("ulimit -v 8000000");
    const ToolRun r = run("navigate big/huge.bin good/frames.bin --params p --jobs 2", before);
    // One failed file makes the whole batch end with 1, even though the other file is completed.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("big/huge.bin: not enough memory"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("good/frames.navblk"), std::string::npos) << r.out;
    EXPECT_EQ(fs::file_size(root() / "good" / "frames.navblk"),
              fs::file_size(root() / "p" / "frames.navblk"));
    fs::remove(root() / "big" / "huge.bin");
}

TEST_F(OutputFiles, NamedPipesInFilesPlacesAreRefusedAtOnce) {
    fs::create_directories(root() / "r");
    fs::create_directories(root() / "pipes");
    // Opening a pipe for reading waits until someone opens it for writing, and nobody does here.
    // The tool therefore has to look at the file's type before it opens it.
    ASSERT_EQ(::mkfifo((root() / "pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((root() / "pipes" / "x.navblk").c_str(), 0600), 0);
    // Set-up's debug files at level 3, one of them a pipe.
    const fs::path debug = root() / "debug";
    fs::create_directories(debug);
    for (const char* f : {"navqc.dat", "orbctl.nl", "hs_cal.dat", "elements.dat"})
        fs::copy_file(root() / "p" / f, debug / f, fs::copy_options::overwrite_existing);
    std::string ctl = read_file((root() / "p" / "navctl.dat").string());
    // The search runs from the end, so it finds the last field of eleven blanks and a 0. The
    // replacement is also twelve characters wide and leaves the columns of the file where they
    // were.
    const std::size_t level = ctl.rfind("           0");
    // Needed before the replacement, as replace() throws when given npos as its position.
    ASSERT_NE(level, std::string::npos);
    ctl.replace(level, 12, "           3");
    std::ofstream(debug / "navctl.dat") << ctl;
    ASSERT_EQ(::mkfifo((debug / "fort.66").c_str(), 0600), 0);

    const std::string timeout = "timeout 60";  // status 124: it waited
    const struct {
        const char* args;
        const char* says;
    } cases[] = {
        {"navigate p/frames.bin --params p --out r/x --truth pipe", "pipe: not a regular file"},
        {"report p/frames --out r/page.html --truth pipe", "pipe: not a regular file"},
        {"report pipes/x --out r/page.html", "pipes/x.navblk: not a regular file"},
        {"simulate --out r --tle pipe", "pipe: not a regular file"},
        {"navigate p/frames.bin --params p --out r/x --netcdf pipe", "pipe: not a regular file"},
    };
    for (const auto& c : cases) {
        const ToolRun r = run(c.args, timeout);
        EXPECT_EQ(r.status, 1) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(std::string("zuzivurez ")), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
        // The path must appear once in the message, not be put in front again by each layer that
        // passes the error on.
        EXPECT_EQ(r.err.find("pipe: pipe"), std::string::npos) << r.err;
    }
    // Run inside debug/, so that fort.66 is looked for there and --params . picks up the changed
    // control file. Unlike the cases above, this pipe does not stop the run: the tool reports on
    // standard output that it could not create the debug file, and ends with 0.
    const ToolRun r = run_tool_in(debug.string(),
                                  "navigate ../p/frames.bin --params . --out x --attitude sensors",
                                  "NAVCTL NAVQC ORBCTL ELEMENTS", timeout);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Unable to create debug file fort.66"), std::string::npos);
}

TEST_F(OutputFiles, FolderNamesOfAnyLengthWork) {
    // 200 characters stay under the usual limit of 255 bytes for one name, so the file system
    // accepts the folder and any failure comes from the tool.
    const std::string folder = std::string(200, 'f');
    fs::create_directories(root() / folder);
    const std::string f = folder + "/";
    // The order matters: simulate writes the frames, parameters and truth that the later commands
    // read, and report needs what navigate has written.
    const std::string steps[] = {
        "simulate --out " + folder + " --mode lac --duration 60",
        "params " + folder,
        "navigate " + f + "frames.bin --params " + folder + " --pixels 16 --netcdf " + f +
            "nav.nc --truth " + f + "truth.csv",
        "report " + f + "frames --out " + f + "page.html --truth " + f + "truth.csv",
        "orbit-number 2004-04-10T10:05:00 --norad " + folder,
    };
    for (const std::string& args : steps) {
        const ToolRun r = run(args);
        EXPECT_EQ(r.status, 0) << args << "\n" << r.err << r.out.substr(0, 2000);
        // Every file was found under its whole name.
        EXPECT_EQ(r.out.find("FILENV"), std::string::npos) << args << "\n" << r.out;
    }
    EXPECT_GT(fs::file_size(root() / folder / "nav.nc"), 0u);
    EXPECT_GT(fs::file_size(root() / folder / "page.html"), 0u);
}

}  // namespace
}  // namespace zuzivurez::testing
