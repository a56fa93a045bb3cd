/*
 * Exercises the readers of the two parameter files, the set-up entry that calls them, and the
 * command-line tool that prints them. Most cases write a synthetic file whose values count upward,
 * run a reader with standard output captured, then compare the record word by word with the values
 * expected at each position. Records are first filled with a known byte, so a test can tell how
 * far a read got before it stopped. The readers find their files through the environment variables
 * NAVCTL and NAVQC, which the fixture points at a temporary directory. Later tests add the order
 * of steps inside initnav, refusal of named pipes and the C entry.
 */
#include "driver/params.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "driver/context.h"
#include "driver/initnav.h"
#include "support/test_files.h"

namespace zuzivurez::driver {
namespace {

namespace fs = std::filesystem;

// Values are read as decimal text into floats: every comparison is exact
// against the float nearest the decimal value written in the file.

constexpr int navctl_words = 88;
// Counted in four-byte words, the unit that word() steps by. The count has to match the sum of
// count() over navqc_fields(), or kind_of runs past the fields and fails the test.
constexpr int navqc_words = 25;

// Value line k (from 0) of a test file: integers k + 1, reals k + 1.25,
// so that every word of the record is told apart.
std::string value_line(ParamField::Kind kind, int k) {
    // Both formats fill exactly 12 columns, the width of the value field: k = 2 gives 3 or 3.25,
    // right-justified.
    char line[32];
    if (kind == ParamField::Kind::integer)
        std::snprintf(line, sizeof line, "%12d", k + 1);
    else
        std::snprintf(line, sizeof line, "%12.2f", k + 1.25);
    return line;
}

// Quarters of this size are exact in a float, so tests can compare with EXPECT_EQ and need no
// tolerance.
float real_value(int k) { return static_cast<float>(k + 1.25); }

// The kind of word k of a record with the given fields.
ParamField::Kind kind_of(std::span<const ParamField> fields, int k) {
    // k is a local copy, reduced by the size of each field passed. With fields of 1 and 2 words, k
    // = 2 skips the first, becomes 1 and falls in the second.
    for (const auto& f : fields) {
        if (k < f.count()) return f.kind;
        k -= f.count();
    }
    // Reached when k is at or past the total of all counts. The failure is recorded without
    // stopping the test, and the kind returned afterwards only satisfies the signature.
    ADD_FAILURE() << "word beyond the record";
    return ParamField::Kind::real;
}

// The lines of a complete file, each value preceded by a comment line.
std::vector<std::string> complete_file(std::span<const ParamField> fields, int words) {
    std::vector<std::string> lines;
    // Two lines are written per value, so value k stands at index 2k + 1 of the result. Tests that
    // replace or drop single values rely on this.
    for (int k = 0; k < words; ++k) {
        lines.push_back("! value " + std::to_string(k + 1));
        lines.push_back(value_line(kind_of(fields, k), k));
    }
    return lines;
}

// The four-byte word k of a record.
template <class Record>
uint32_t word(const Record& r, int k) {
    uint32_t w;
    // Copying the bytes allows an integer or a float member to be compared as a bit pattern
    // without breaking aliasing rules. k must stay below the word count of the record.
    std::memcpy(&w, reinterpret_cast<const unsigned char*>(&r) + 4 * k, sizeof w);
    return w;
}

// The word a file written by complete_file puts at k.
uint32_t expected_word(std::span<const ParamField> fields, int k) {
    uint32_t w;
    // The bits differ by kind as well as by value: integer 3 is 0x00000003, while the real 3.25 is
    // 0x40500000. A word read as the wrong kind therefore does not match.
    if (kind_of(fields, k) == ParamField::Kind::integer) {
        const int32_t v = k + 1;
        std::memcpy(&w, &v, sizeof w);
    } else {
        const float v = real_value(k);
        std::memcpy(&w, &v, sizeof w);
    }
    return w;
}

// The word of a record left as the tests prefill it.
constexpr uint32_t untouched = 0xA5A5A5A5u;

// Gives each test its own directory, both environment variables and two prefilled records. Nothing
// is written to the directory beforehand, so a test that writes no file sees a missing one.
class ParamFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The same byte in all positions makes each four-byte word equal to untouched, whatever
        // the type of the member there.
        std::memset(&ctl_, 0xA5, sizeof ctl_);
        std::memset(&qc_, 0xA5, sizeof qc_);
    }
    // name relative to the test directory, or absolute.
    void write(const fs::path& name, const std::vector<std::string>& lines) {
        // The path operator drops dir_ when name is absolute, which the test of long names uses.
        // Binary mode keeps the bytes as given, including a carriage return placed before the
        // newline.
        std::ofstream out(dir_ / name, std::ios::binary);
        for (const auto& l : lines) out << l << '\n';
    }
    std::string read_ctl(int32_t& ier) {
        ::testing::internal::CaptureStdout();
        // The reader prints its messages to standard output, so they are captured and returned for
        // an exact comparison. Callers set ier to 5 beforehand, a value that is neither success
        // nor failure, to show that the reader assigns it.
        readctl(ctl_, ier);
        return ::testing::internal::GetCapturedStdout();
    }
    std::string read_qc(int32_t& ier) {
        ::testing::internal::CaptureStdout();
        readqc(qc_, ier);
        return ::testing::internal::GetCapturedStdout();
    }

    // Members are initialised in the order declared: the directory must exist before dir_ copies
    // its path, and dir_ must be set before the two variables take it as their value.
    zuzivurez::testing::TempDir tmp_;
    fs::path dir_ = tmp_.path();
    zuzivurez::testing::ScopedEnv navctl_dir_{"NAVCTL", dir_.string()};
    zuzivurez::testing::ScopedEnv navqc_dir_{"NAVQC", dir_.string()};
    navctl ctl_;
    navqc qc_;
};

// Compared with the whole captured output, so the leading blank and the newline count as part of
// each message.
const std::string ctl_incomplete = " READCTL: not all nav parameters provided.\n";
const std::string ctl_unopened = " READCTL: unable to open the file navctl.dat\n";
const std::string qc_incomplete = " READQC: not all nav parameters provided in the QC file\n";
const std::string qc_unopened = " READQC: unable to open the file navqc.dat\n";

TEST_F(ParamFiles, ControlFileFillsEveryMemberInOrder) {
    write("navctl.dat", complete_file(navctl_fields(), navctl_words));
    int32_t ier = 5;
    EXPECT_EQ(read_ctl(ier), "");
    EXPECT_EQ(ier, 0);
    for (int k = 0; k < navctl_words; ++k)
        EXPECT_EQ(word(ctl_, k), expected_word(navctl_fields(), k)) << "word " << k + 1;
    // A few members by name, to tie the word order to the record layout.
    EXPECT_EQ(ctl_.attsel, 1);
    EXPECT_EQ(ctl_.yawtol, real_value(2));
    EXPECT_EQ(ctl_.nsksun, 7);
    // The matrix starts at k = 7, and the last C subscript runs fastest: [1][0] is 7 + 3 = 10, so
    // its value is 11.25.
    EXPECT_EQ(ctl_.algnmat[1][0], real_value(10));    // element (1,2)
    EXPECT_EQ(ctl_.sunmat[2][0][1], real_value(43));  // element (2,1,3), word 44
    EXPECT_EQ(ctl_.hsbias[1][1], real_value(86));
    EXPECT_EQ(ctl_.dbglvl, 88);
}

TEST_F(ParamFiles, ValueLineForms) {
    struct Case {
        const char* what;
        std::string yawtol_line;  // the third value line, a real
        std::string attsel_line;  // the first value line, an integer
        bool ok;
        float yawtol;
        int32_t attsel;
    };
    // Each case replaces one integer and one real line and leaves the others intact. A field is 12
    // columns wide; digits without a point are scaled by 10^-4, so 25 becomes 0.0025. For a
    // rejected case the two numbers are placeholders that are not compared.
    const std::vector<Case> cases = {
        {"right-justified", "         2.5", "           5", true, 2.5f, 5},
        {"left-justified", "2.5", "5", true, 2.5f, 5},
        {"no decimal point gives four implied decimals", "          25", "   5", true, 0.0025f, 5},
        {"blank lines read 0", "", "", true, 0.0f, 0},
        {"text after column 12 is ignored", "      0.0100 yaw tolerance", "           1attsel",
         true, 0.01f, 1},
        {"very long line", "0.5" + std::string(5000, ' ') + "x",
         "2" + std::string(11, ' ') + std::string(300, 'y'), true, 0.5f, 2},
        {"carriage return before the newline", "0.75\r", "3\r", true, 0.75f, 3},
        {"exponent form", "  1.5E-2", "-4", true, 0.015f, -4},
        {"comment mark in column 2 is a value line", " ! 0.5", "0", false, 0.0f, 0},
        {"letters in a real field", "abc", "0", false, 0.0f, 0},
        {"decimal point in an integer field", "0.5", "1.0", false, 0.0f, 0},
    };
    for (const auto& c : cases) {
        auto lines = complete_file(navctl_fields(), navctl_words);
        // Index 2k + 1 again: attsel is value 0 at index 1, yawtol is value 2 at index 5.
        lines[1] = c.attsel_line;
        lines[5] = c.yawtol_line;
        write("navctl.dat", lines);
        // Refilled for each case so that values left by the previous one cannot satisfy the
        // checks.
        std::memset(&ctl_, 0xA5, sizeof ctl_);
        int32_t ier = 5;
        const std::string out = read_ctl(ier);
        EXPECT_EQ(ier, c.ok ? 0 : -1) << c.what;
        EXPECT_EQ(out, c.ok ? "" : ctl_incomplete) << c.what;
        if (c.ok) {
            EXPECT_EQ(ctl_.yawtol, c.yawtol) << c.what;
            EXPECT_EQ(ctl_.attsel, c.attsel) << c.what;
            // The last word shows that the lines after the altered ones still fall in their
            // places; a long line taken as two records would shift them.
            EXPECT_EQ(ctl_.dbglvl, 88) << c.what;
        }
    }
}

TEST_F(ParamFiles, ControlFileFailures) {
    const auto full = complete_file(navctl_fields(), navctl_words);
    struct Case {
        const char* what;
        std::vector<std::string> lines;  // empty with as_directory: a directory
        bool as_directory;
        std::string message;
        int words_read;  // leading words filled; the rest stay untouched
    };
    std::vector<std::string> bad_tenth = full;
    // Index 19 is 2 * 9 + 1, the tenth value. Nine words come before it, which is the words_read
    // of that case.
    bad_tenth[19] = "   1.0O";  // letter O for a zero
    const std::vector<Case> cases = {
        {"empty file", {}, false, ctl_incomplete, 0},
        {"only comments", {"! one", "! two"}, false, ctl_incomplete, 0},
        {"87 value lines", {full.begin(), full.end() - 2}, false, ctl_incomplete, 87},
        {"letters in the tenth value", bad_tenth, false, ctl_incomplete, 9},
        {"a directory in place of the file", {}, true, ctl_unopened, 0},
    };
    for (const auto& c : cases) {
        // The name may hold a file from the case before, and create_directory would not replace
        // it.
        fs::remove_all(dir_ / "navctl.dat");
        if (c.as_directory)
            fs::create_directory(dir_ / "navctl.dat");
        else
            write("navctl.dat", c.lines);
        std::memset(&ctl_, 0xA5, sizeof ctl_);
        int32_t ier = 5;
        EXPECT_EQ(read_ctl(ier), c.message) << c.what;
        EXPECT_EQ(ier, -1) << c.what;
        // A failed read is not undone: words ahead of the fault keep their new values, and those
        // from the fault onward keep the prefill.
        for (int k = 0; k < navctl_words; ++k) {
            EXPECT_EQ(word(ctl_, k),
                      k < c.words_read ? expected_word(navctl_fields(), k) : untouched)
                << c.what << ", word " << k + 1;
        }
    }
}

TEST_F(ParamFiles, MissingControlFileOrUnsetDirectory) {
    int32_t ier = 5;
    EXPECT_EQ(read_ctl(ier), ctl_unopened);
    EXPECT_EQ(ier, -1);
    EXPECT_EQ(word(ctl_, 0), untouched);

    write("navctl.dat", complete_file(navctl_fields(), navctl_words));
    // The file is present and complete at this point, so the failure can only come from the unset
    // variable.
    unsetenv("NAVCTL");
    ier = 5;
    const std::string out = read_ctl(ier);
    EXPECT_EQ(ier, -1);
    // The name expansion reports the unset variable on its own line first.
    ASSERT_GE(out.size(), ctl_unopened.size());
    EXPECT_EQ(out.substr(out.size() - ctl_unopened.size()), ctl_unopened);
}

TEST_F(ParamFiles, QualityControlFile) {
    auto lines = complete_file(navqc_fields(), navqc_words);
    // Index 25 holds value 12 and index 27 value 13, which would otherwise read 13 and 14. One
    // replacement is right-justified and the other left-justified.
    lines[25] = "        1997";  // iyrmin
    lines[27] = "2030";          // iyrmax
    write("navqc.dat", lines);
    int32_t ier = 5;
    EXPECT_EQ(read_qc(ier), "");
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(qc_.sunlim[0], real_value(0));
    EXPECT_EQ(qc_.hsdel[1], real_value(11));
    EXPECT_EQ(qc_.iyrmin, 1997);
    EXPECT_EQ(qc_.iyrmax, 2030);
    // The reserved pair must be read for the limits after it to land right.
    EXPECT_EQ(qc_.qcres[1], real_value(15));
    // The limits start at k = 16, after the reserved pair at 14 and 15. [2][1] is then 16 + 2 * 2
    // + 1 = 21, and attdel follows at 22 to 24.
    EXPECT_EQ(qc_.attlim[0][0], real_value(16));
    EXPECT_EQ(qc_.attlim[2][1], real_value(21));
    EXPECT_EQ(qc_.attdel[2], real_value(24));
}

TEST_F(ParamFiles, QualityControlFailures) {
    int32_t ier = 5;
    EXPECT_EQ(read_qc(ier), qc_unopened);
    EXPECT_EQ(ier, -1);

    const auto full = complete_file(navqc_fields(), navqc_words);
    // Dropping the last two lines removes one comment and its value, leaving 24 values of 25.
    write("navqc.dat", {full.begin(), full.end() - 2});
    ier = 5;
    EXPECT_EQ(read_qc(ier), qc_incomplete);
    EXPECT_EQ(ier, -1);
    for (int k = 0; k < navqc_words; ++k)
        EXPECT_EQ(word(qc_, k), k < 24 ? expected_word(navqc_fields(), k) : untouched)
            << "word " << k + 1;
}

// The quality-control file name holds 80 characters.  A directory that
// makes it longer fails to open rather than opening the name cut short,
// which could be another file.
TEST_F(ParamFiles, QualityControlNameLongerThanItsField) {
    const auto full = complete_file(navqc_fields(), navqc_words);
    struct Case {
        std::size_t name_length;  // of the expanded ".../navqc.dat"
        bool read;
    };
    for (const Case c : {Case{80, true}, Case{81, false}, Case{82, false}}) {
        const std::size_t dir_length = c.name_length - std::string("/navqc.dat").size();
        // Pads the directory name to reach the wanted total. "/navqc.dat" takes 10 characters, so
        // a total of 80 leaves 70 for the directory; with a test directory of 20 characters, 49
        // letters follow the separator. The test directory's path must be at most 68 characters,
        // or the unsigned subtraction leaves nothing or wraps.
        const fs::path dir = dir_ / std::string(dir_length - dir_.string().size() - 1, 'd');
        fs::create_directory(dir);
        write(dir / "navqc.dat", full);
        // What the name cut to 80 characters would open.
        write((dir / "navqc.dat").string().substr(0, 80), full);
        // At 81 characters the cut name ends in "navqc.da", at 82 in "navqc.d", and a complete
        // file waits there. A reader that opened the cut name would succeed, so the expected -1
        // tells the two apart.
        setenv("NAVQC", dir.c_str(), 1);
        int32_t ier = 5;
        const std::string out = read_qc(ier);
        EXPECT_EQ(ier, c.read ? 0 : -1) << c.name_length;
        if (c.read)
            EXPECT_EQ(out, "") << c.name_length;
        else  // after the expansion's own line about the name
            EXPECT_TRUE(out.ends_with(qc_unopened)) << out;
        fs::remove_all(dir);
    }
}

TEST_F(ParamFiles, InlineRecordSkipsCommentsOnlyInColumnOne) {
    write("lines.txt", {"! comment", "!", " !value", "#other", "! last comment"});
    fio::RecordReader unit;
    ASSERT_TRUE(unit.open((dir_ / "lines.txt").c_str()));
    char line[param_line_length];
    int32_t iret = 5;
    // The first call passes over two comment lines, one of them just the mark. The blank before
    // the mark in " !value" makes that line data, and the blank is kept.
    inline_record(unit, '!', line, iret);
    EXPECT_EQ(iret, 0);
    EXPECT_EQ(fio::trimmed(line, sizeof line), " !value");
    inline_record(unit, '!', line, iret);
    EXPECT_EQ(iret, 0);
    EXPECT_EQ(fio::trimmed(line, sizeof line), "#other");
    // Only a comment is left, so the search for a value line runs into the end of the file and
    // reports -1.
    inline_record(unit, '!', line, iret);
    EXPECT_EQ(iret, -1);
}

// The sample files shipped with the library read completely, and their
// frame matrices are proper rotations.
TEST_F(ParamFiles, SampleFilesReadAndHoldRotations) {
    setenv("NAVCTL", ZZ_SOURCE_DIR "/data", 1);
    setenv("NAVQC", ZZ_SOURCE_DIR "/data", 1);
    int32_t ier = 5;
    EXPECT_EQ(read_ctl(ier), "");
    ASSERT_EQ(ier, 0);
    EXPECT_EQ(read_qc(ier), "");
    ASSERT_EQ(ier, 0);
    EXPECT_EQ(ctl_.attsel, 0);
    EXPECT_EQ(ctl_.dbglvl, 0);
    EXPECT_EQ(qc_.iyrmin, 1997);
    EXPECT_EQ(qc_.iyrmax, 2030);
    auto check_rotation = [](const float(&m)[3][3], const char* what) {
        // Columns orthonormal and right-handed: column 1 x column 2 = column 3.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                // m[i] is column i + 1, because the C subscripts are the reverse of the order used
                // in the record's notation. Exact equality suits matrices whose products sum
                // without rounding, such as those of 0 and 1 with signs; a general rotation would
                // need a tolerance.
                float dot = 0;
                for (int r = 0; r < 3; ++r) dot += m[i][r] * m[j][r];
                EXPECT_EQ(dot, i == j ? 1.0f : 0.0f) << what;
            }
        // Orthonormal columns alone would admit a reflection. For diag(1, 1, -1) the cross product
        // has third component 1 while the third column has -1, so these checks reject it.
        EXPECT_EQ(m[0][1] * m[1][2] - m[0][2] * m[1][1], m[2][0]) << what;
        EXPECT_EQ(m[0][2] * m[1][0] - m[0][0] * m[1][2], m[2][1]) << what;
        EXPECT_EQ(m[0][0] * m[1][1] - m[0][1] * m[1][0], m[2][2]) << what;
    };
    check_rotation(ctl_.algnmat, "algnmat");
    for (const auto& m : ctl_.sunmat) check_rotation(m, "sunmat");
    for (const auto& m : ctl_.hsmat) check_rotation(m, "hsmat");
    EXPECT_LT(qc_.attlim[0][0], qc_.attlim[0][1]);
}

TEST_F(ParamFiles, InitnavStopsAtTheFirstFailingFile) {
    auto ctx = make_context();
    auto orb = std::make_unique<orbdata>();
    std::memset(orb.get(), 0xA5, sizeof *orb);
    // A new context already holds the constants, so one is cleared to show that initnav fills it
    // again even when the control file then fails.
    ctx->gconst.re = 0.0;
    int32_t ier = 5;

    ::testing::internal::CaptureStdout();
    initnav(*ctx, nullptr, 0, ctl_, qc_, *orb, ier);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), ctl_unopened);
    EXPECT_EQ(ier, -1);
    EXPECT_EQ(ctx->gconst.re, 6378.137);  // constants are filled first
    // The quality-control record keeps its prefill, which shows that its file is not read once the
    // control file has failed.
    EXPECT_EQ(word(qc_, 0), untouched);
    EXPECT_EQ(orb->norb, static_cast<int32_t>(untouched));

    write("navctl.dat", complete_file(navctl_fields(), navctl_words));
    auto qc_lines = complete_file(navqc_fields(), navqc_words);
    // Removes only the last value line. The comment before it stays, and the reader still finds
    // one value too few.
    qc_lines.pop_back();
    write("navqc.dat", qc_lines);
    ::testing::internal::CaptureStdout();
    initnav(*ctx, nullptr, 0, ctl_, qc_, *orb, ier);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), qc_incomplete);
    EXPECT_EQ(ier, -1);
    EXPECT_EQ(ctl_.dbglvl, 88);
    EXPECT_EQ(orb->norb, static_cast<int32_t>(untouched));
}

TEST_F(ParamFiles, InitnavRefusesMoreRecordsThanSetUpHolds) {
    write("navctl.dat", complete_file(navctl_fields(), navctl_words));
    write("navqc.dat", complete_file(navqc_fields(), navqc_words));
    auto ctx = make_context();
    auto orb = std::make_unique<orbdata>();
    std::memset(orb.get(), 0xA5, sizeof *orb);
    // A short buffer with a count far beyond it: nothing may be read.
    std::vector<navinput> records(4);
    // 16001 is the first count over the capacity, and 2147483647 is the largest int32_t, where
    // arithmetic on the count could overflow.
    for (int32_t nrec : {16001, 2147483647}) {
        int32_t ier = 0;
        ::testing::internal::CaptureStdout();
        initnav(*ctx, records.data(), nrec, ctl_, qc_, *orb, ier);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  " INITNAV: file of " + std::to_string(nrec) +
                      " records exceeds the capacity of 16000\n");
        EXPECT_EQ(ier, 1);
        // Both parameter files are complete here, so untouched records show that the count is
        // checked before either file is read.
        EXPECT_EQ(word(ctl_, 0), untouched);
        EXPECT_EQ(word(qc_, 0), untouched);
        EXPECT_EQ(orb->norb, static_cast<int32_t>(untouched));
    }
}

// A named pipe in place of a parameter file is refused as unopenable at
// once; opening it would wait for a writer for ever.  Each case runs in a
// child process with an alarm, so that a hang fails instead of stalling.
TEST_F(ParamFiles, NamedPipeInPlaceOfAParameterFileIsNotOpened) {
    const char* old_orbctl = std::getenv("ORBCTL");
    // Copied into a string because the pointer from getenv may no longer be valid after setenv
    // changes the variable.
    const std::optional<std::string> saved_orbctl =
        old_orbctl ? std::optional<std::string>(old_orbctl) : std::nullopt;
    setenv("ORBCTL", dir_.c_str(), 1);
    struct Case {
        const char* file;
        int32_t ier;
        std::string message;
    };
    const Case cases[] = {
        {"navctl.dat", -1, ctl_unopened},
        {"navqc.dat", -1, qc_unopened},
        {"orbctl.nl", 1, " NAMELIST: cannot open " + (dir_ / "orbctl.nl").string() + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write("navctl.dat", complete_file(navctl_fields(), navctl_words));
        write("navqc.dat", complete_file(navqc_fields(), navqc_words));
        write("orbctl.nl", {"&orbctl /"});
        // All three files are written in full first, then one gives way to the pipe, so set-up
        // reaches that file with nothing else wrong.
        fs::remove(dir_ / c.file);
        ASSERT_EQ(mkfifo((dir_ / c.file).c_str(), 0600), 0);
        const fs::path out = dir_ / "stdout.txt";
        // Emptied before the fork; otherwise the child would inherit pending output and could
        // write it a second time.
        std::fflush(stdout);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The default action of the alarm signal ends the process. WIFEXITED is then false in
            // the parent, which reports the hang.
            alarm(5);
            if (!std::freopen(out.c_str(), "w", stdout)) _exit(100);
            auto ctx = make_context();
            auto orb = std::make_unique<orbdata>();
            int32_t ier = 0;
            initnav(*ctx, nullptr, 0, ctl_, qc_, *orb, ier);
            std::fflush(stdout);
            // _exit leaves the child without running the test framework or the fixture's
            // destructors, which belong to the parent. It does not flush stdio either, hence the
            // flush just before. Status 100 means the output could not be redirected, 101 that ier
            // was wrong.
            _exit(ier == c.ier ? 0 : 101);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "set-up hung on the pipe";
        EXPECT_EQ(WEXITSTATUS(status), 0);
        std::ifstream in(out);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        // Compares only the end of the output, since other lines may come first. Starting at 0
        // when the text is shorter than the message keeps substr in range, and the comparison then
        // fails normally.
        EXPECT_EQ(text.substr(text.size() < c.message.size() ? 0 : text.size() - c.message.size()),
                  c.message);
        // The pipe must go before the next round writes the three files again: opening it for
        // writing would wait for a reader.
        fs::remove(dir_ / c.file);
    }
    if (saved_orbctl)
        setenv("ORBCTL", saved_orbctl->c_str(), 1);
    else
        unsetenv("ORBCTL");
}

TEST_F(ParamFiles, CEntryReadsBothFiles) {
    write("navctl.dat", complete_file(navctl_fields(), navctl_words));
    write("navqc.dat", complete_file(navqc_fields(), navqc_words));
    auto orb = std::make_unique<orbdata>();
    // The C entry takes the count and the status by address, so both need a variable.
    const int32_t nrec = 0;
    int32_t ier = 5;
    ::testing::internal::CaptureStdout();
    ::initnav(nullptr, &nrec, &ctl_, &qc_, orb.get(), &ier);
    ::testing::internal::GetCapturedStdout();
    // Both files are read; a file without records then has no orbit.
    EXPECT_EQ(ier, 1);
    EXPECT_EQ(ctl_.dbglvl, 88);
    EXPECT_EQ(qc_.attdel[2], real_value(24));
}

// Runs the command-line tool; returns its exit status and output.
int run_tool(const std::string& args, std::string& out) {
    // Quotes keep a tool path with blanks in one piece, and 2>&1 joins the error stream to the
    // output, so a message is found whichever stream it went to.
    const std::string cmd = std::string("'") + ZZ_TOOL_PATH + "' " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    out.clear();
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    // pclose returns a wait status, not the exit code, so it has to be decoded. -1 stands for a
    // command that could not be started or did not exit normally.
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ParamFiles, ParamsCommandShowsTheSampleFiles) {
    std::string out;
    ASSERT_EQ(run_tool(std::string("params '") + ZZ_SOURCE_DIR + "/data'", out), 0) << out;
    EXPECT_NE(out.find("  attsel                     0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  sunmat(1,1,1)        -1.0000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  tiltfix(2)          -20.0000  degrees\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  iyrmax                  2030  year\n"), std::string::npos) << out;
    // Printed subscripts start at 1 and run in the reverse of the C order: attlim(2,3) is
    // attlim[2][1].
    EXPECT_NE(out.find("  attlim(2,3)           5.0000  degrees\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  nfpsun                    18  telemetry lines\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("  attdel(3)             0.0500  degrees per line\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find(" \n"), std::string::npos) << "a value without a unit ends its line";
}

TEST_F(ParamFiles, ParamsCommandFailsOnADirectoryWithoutFiles) {
    std::string out;
    EXPECT_NE(run_tool("params '" + dir_.string() + "'", out), 0);
    EXPECT_NE(out.find(" READCTL: unable to open the file navctl.dat"), std::string::npos) << out;
    // The tool adds a line with the full path to the reader's own message, which names only the
    // file.
    EXPECT_NE(out.find(dir_.string() + "/navctl.dat cannot be opened"), std::string::npos) << out;
}

}  // namespace
}  // namespace zuzivurez::driver
