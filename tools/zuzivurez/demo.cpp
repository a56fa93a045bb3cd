// "demo": the main job on simulated telemetry.  Simulates a 15-minute LAC
// pass over the day side with a tilt change and a 100-minute GAC orbit, navigates both on
// the reported-attitude path and on the sensor path, compares each with
// its truth, and writes the netCDF files and one report per pass.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "commands.h"
#include "navigate.h"
#include "report.h"
#include "temp_folder.h"
#include "driver/context.h"
#include "orbit/getorbit.h"
#include "sibling/text_io/site.h"
#include "simulator/pass.h"

namespace zuzivurez::tool {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& text) { tool::fail("demo", text); }

// The library's messages, in the output folder.
constexpr const char* kLog = "messages.txt";

// Pixels across the swath in the demo's netCDF files: a quarter of the
// full 1024 keeps the files (and the run) small.
constexpr int32_t kDemoPixels = 256;

struct DemoPass {
    const char* name;
    const char* description;
    simulator::Options options;
};

simulator::Options lac_pass_with_tilt_change() {
    simulator::Options o;
    o.mode = simulator::Mode::lac;
    o.duration = 900.0;
    // On the day side, as ocean colour is observed: the descending half of
    // the orbit (ascending node at 22:30, descending at 10:30 local time),
    // from 30 degrees of argument of latitude before the descending node.
    o.latitude_argument_deg = 150.0;
    o.tilt_moves = {{300.0, simulator::TiltState::fore}};
    o.attitude_bias_deg = {0.05, -0.03, 0.04};
    o.attitude_amplitude_deg = {0.02, 0.02, 0.01};
    return o;
}

// Mode and duration stay at the defaults of Options, and the text "100-minute GAC orbit" in
// run_demo relies on them.
simulator::Options gac_orbit() {
    simulator::Options o;
    o.attitude_bias_deg = {0.05, -0.03, 0.04};
    o.attitude_amplitude_deg = {0.02, 0.02, 0.01};
    return o;
}

// The revolution number at the first frame, from the element file the
// simulator wrote, through the library's orbit-number entry.
void print_orbit_number(const navinput& first, const std::string& dir, std::FILE* log) {
    // The site gives the library its NORAD folder and its message sink while scope lives. It is
    // declared before scope and therefore destroyed after it.
    sibling::Site site;
    site.set_variable("NORAD", dir);
    // A string_view need not end in a null character, so its length is passed as the precision.
    site.set_message_handler([log](std::string_view line) {
        std::fprintf(log, "%.*s\n", static_cast<int>(line.size()), line.data());
    });
    const sibling::SiteScope scope(site);
    const auto ctx = make_context();
    int32_t orbnum = 0, ierr = 0;
    // getorbit also hands back the two element lines; they need buffers here although only the
    // number is printed.
    char line1[orbit::kElementLineLength], line2[orbit::kElementLineLength];
    orbit::getorbit(ctx->orbit, first.iyear, first.iday, first.msec, orbnum, ierr, line1, line2);
    // A missing element set is reported but does not stop the demo, since the navigation that
    // follows does not use this number.
    if (ierr == 0)
        std::printf(" revolution %d at the first frame (orbit-number entry, element file of %s)\n",
                    orbnum, dir.c_str());
    else
        std::printf(" no revolution number: the orbit-number entry found no element set\n");
}

// The folder given, made with its parents, unless it holds an earlier
// demo's files and force is not given.
void prepare_out(const std::string& out, bool force) {
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec) fail("cannot create the folder " + out + ": " + ec.message());
    if (force) return;
    for (const char* name : {kLog, "lac", "gac"})
        if (fs::exists(fs::symlink_status(fs::path(out) / name, ec)))
            refuse("demo",
                   (fs::path(out) / name).string() + " exists; give --force to write over it");
}

void run_demo(std::string out, bool force) {
    const auto start = std::chrono::steady_clock::now();
    if (std::string error; out.empty()) {
        if (!make_temp_folder("zuzivurez_demo_", out, error)) fail(error);
    } else {
        prepare_out(out, force);
    }
    const std::string log = out + "/" + kLog;
    // The library's messages go to the log, not between the tables.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> log_file(std::fopen(log.c_str(), "w"),
                                                             &std::fclose);
    if (!log_file) fail(log + ": cannot be written");
    std::FILE* const log_sink = log_file.get();
    std::printf(" zuzivurez demo: simulated passes navigated in %s\n", out.c_str());
    const DemoPass passes[] = {
        {"lac",
         "15-minute day-side LAC pass, the instrument tilted fore (looking ahead) after 300 s",
         lac_pass_with_tilt_change()},
        {"gac", "100-minute GAC orbit", gac_orbit()},
    };
    for (const DemoPass& p : passes) {
        const std::string dir = out + "/" + p.name;
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec || !fs::is_directory(dir, ec))
            fail(dir + ": " + (ec ? ec.message() : "not a folder"));
        simulator::Pass pass;
        std::string error;
        if (!simulator::simulate(p.options, pass, error) ||
            !simulator::write_pass(p.options, pass, dir, error))
            fail(std::string(p.name) + ": " + error);
        std::printf("\n %s (%s/frames.bin, %zu frames)\n", p.description, dir.c_str(),
                    pass.frames.size());
        print_orbit_number(pass.frames.front(), dir, log_sink);
        const struct {
            const char* path;
            int32_t attsel;
        } paths[] = {{"reported", 0}, {"sensors", 1}};
        for (const auto& a : paths) {
            NavigateOptions o;
            o.frames = dir + "/frames.bin";
            o.dirs = {dir, dir, dir, dir};
            o.out_prefix = dir + "/" + a.path;
            o.netcdf = dir + "/" + a.path + ".nc";
            o.pixels = kDemoPixels;
            o.truth = dir + "/truth.csv";
            o.attitude = a.attsel;
            o.on_message = [log_sink](std::string_view line) {
                std::fprintf(log_sink, "%.*s\n", static_cast<int>(line.size()), line.data());
            };
            NavigateOutcome outcome;
            const bool ok = run_navigate(o, outcome);
            std::fflush(log_sink);
            if (!ok) fail(std::string(p.name) + ", " + a.path + " attitude: see " + log);
            if (outcome.comparison)
                print_comparison(
                    std::string(a.attsel == 0 ? "reported attitude" : "sensor attitude") +
                        " against the truth",
                    *outcome.comparison);
            ReportOptions r;
            r.prefix = o.out_prefix;
            r.truth = o.truth;
            r.out = dir + "/" + a.path + ".html";
            r.title = std::string(p.description) + ", " +
                      (a.attsel == 0 ? "reported attitude" : "sensor attitude");
            if (!write_report(r)) fail(std::string(p.name) + ": the report could not be written");
            std::printf("   written: %s, %s\n", o.netcdf.c_str(), r.out.c_str());
        }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("\n The library's messages are in %s.  Done in %.1f s.\n", log.c_str(),
                took.count());
}

}  // namespace

void add_demo_command(CLI::App& app) {
    auto* demo = app.add_subcommand(
        "demo",
        "Simulate two passes, navigate them, compare with the truth, write files and reports");
    demo->footer(
        "Example:\n"
        "  zuzivurez demo\n"
        "simulates a 15-minute day-side LAC pass with a tilt change and a 100-minute GAC orbit "
        "into a\n"
        "new temporary folder (or --out DIR), navigates each with the reported and with the\n"
        "sensor attitude, prints the comparison with the truth, and writes reported.nc,\n"
        "sensors.nc, reported.html and sensors.html for each pass.");
    auto out = std::make_shared<std::string>();
    auto force = std::make_shared<bool>(false);
    demo->add_option("--out", *out,
                     "Folder for the passes, made with its parents (default: a new temporary one)");
    demo->add_flag("--force", *force, "Write over an earlier demo's files in --out");
    demo->callback([out, force] { run_demo(*out, *force); });
}

}  // namespace zuzivurez::tool
