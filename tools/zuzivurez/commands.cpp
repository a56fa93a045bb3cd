/*
 * Registers the tool's commands with CLI11, runs the one chosen and turns every ending into an
 * exit status. run_command_line walks the leading words first, so that a missing or unknown
 * command is named together with the choices, and then lets CLI11 parse the line and call the
 * command. A command that cannot go on prints its own message and throws CLI::RuntimeError through
 * fail or refuse; the exception passes out of the parse and its code becomes the return value.
 */
#include "commands.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace zuzivurez::tool {
namespace {

// The names of app's commands, "a, b or c".
std::string command_names(const CLI::App& app) {
    std::vector<std::string> names;
    // With an empty filter CLI11 returns every subcommand defined; without an argument it would
    // return those already parsed, which are none before the parse.
    for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
    std::string text;
    for (std::size_t k = 0; k < names.size(); ++k)
        text += (k == 0 ? "" : k + 1 == names.size() ? " or " : ", ") + names[k];
    return text;
}

// No word, or a word that names no command, where a command is needed
// (CLI11 reports both as a missing command).  Options are left to CLI11.
void refuse_unknown_command(CLI::App& app, int argc, char** argv) {
    CLI::App* level = &app;
    std::string path = "zuzivurez";
    // Goes one level down for each word while that level demands a command. "elements seed" takes
    // two turns, as both the app and "elements" require one, and stops at "seed".
    for (int k = 1; level->get_require_subcommand_min() > 0; ++k) {
        // Tested before argv[k] is read, because argv[argc] is null and cannot become a string.
        if (k == argc) {
            std::fprintf(stderr, "%s: a command is needed: %s (%s --help)\n", path.c_str(),
                         command_names(*level).c_str(), path.c_str());
            throw CLI::RuntimeError(kUsageStatus);
        }
        const std::string word = argv[k];
        // An option here may be complete without a command, as --version is, so the decision
        // passes to CLI11.
        if (word.empty() || word.front() == '-') return;
        CLI::App* sub = nullptr;
        for (CLI::App* candidate : level->get_subcommands({}))
            if (candidate->check_name(word)) sub = candidate;
        if (sub == nullptr) {
            std::fprintf(stderr, "%s: \"%s\" is not a command; the commands are %s (%s --help)\n",
                         path.c_str(), word.c_str(), command_names(*level).c_str(), path.c_str());
            throw CLI::RuntimeError(kUsageStatus);
        }
        level = sub;
        path += " " + word;
    }
}

// CLI11's refusal as the commands' own: one line naming the command.
std::string refusal_line(const CLI::App* app, const CLI::Error& e) {
    std::string path = "zuzivurez";
    for (std::vector<CLI::App*> chosen = app->get_subcommands(); !chosen.empty();
         chosen = chosen.front()->get_subcommands())
        path += " " + chosen.front()->get_name();
    return path + ": " + e.what() + " (" + path + " --help)\n";
}

}  // namespace

// Throws instead of calling exit, so destructors on the way out still run.
void fail(const char* command, const std::string& text, int status) {
    std::fprintf(stderr, "zuzivurez %s: %s\n", command, text.c_str());
    throw CLI::RuntimeError(status);
}

void refuse(const char* command, const std::string& text) { fail(command, text, kUsageStatus); }

// CLI11 keeps references to the fields and writes them during the parse, so surface must outlive
// the app's parse.
void add_surface_options(CLI::App& cmd, SurfaceSettings& surface) {
    cmd.add_option("--surface", surface.name,
                   "What the pixels lie on: ellipsoid, geoid (EGM96) or dem:FILE (an elevation "
                   "raster over the geoid)")
        ->capture_default_str();
    cmd.add_option("--geoid", surface.geoid_file,
                   "Geoid grid (default: $ZUZIVUREZ_GEOID, else egm96_15.gtx of proj-data)");
    cmd.add_option("--dem-heights", surface.dem_heights,
                   "What the elevation raster's heights are above: stated (as the file says), "
                   "geoid or ellipsoid")
        ->transform(CLI::CheckedTransformer(
            std::map<std::string, SurfaceSettings::DemHeights>{
                {"stated", SurfaceSettings::DemHeights::stated},
                {"geoid", SurfaceSettings::DemHeights::geoid},
                {"ellipsoid", SurfaceSettings::DemHeights::ellipsoid}},
            CLI::ignore_case));
}

CLI::Validator number_within(double lo, double hi) {
    const std::string range =
        "[" + CLI::detail::to_string(lo) + " - " + CLI::detail::to_string(hi) + "]";
    return CLI::Validator(
        [lo, hi, range](const std::string& text) {
            // A validator returns an empty string to accept. "1.5km" stops strtod at "k" and is
            // refused; the empty text needs its own test, as its end is already the terminator.
            // NaN fails both comparisons, and the bounds themselves are accepted.
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            const bool ok = !text.empty() && *end == '\0' && v >= lo && v <= hi;
            return ok ? std::string() : "Value " + text + " is not a number in " + range;
        },
        "NUMBER in " + range);
}

int run_command_line(int argc, char** argv) {
    CLI::App app{"zuzivurez: scan-line navigation of the scanner's telemetry"};
    app.set_version_flag("--version", "zuzivurez " ZZ_VERSION);
    app.require_subcommand(1);
    app.failure_message(refusal_line);
    app.footer("Exit status: 0 done, 1 the run failed, 2 the command line cannot be run as given.");
    add_demo_command(app);
    add_params_command(app);
    add_orbit_number_command(app);
    add_elements_commands(app);
    add_navigate_command(app);
    add_report_command(app);
    add_simulate_command(app);
    try {
        // Needs the commands registered above, and stands inside the try because it throws too.
        refuse_unknown_command(app, argc, argv);
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError& e) {
        // RuntimeError derives from ParseError and must be caught first; in the handler below, a
        // failed run's status 1 would turn into 2.
        return e.get_exit_code();  // the command has said why
    } catch (const CLI::ParseError& e) {
        // Help and the version end with 0; CLI11's own refusals are usage errors.
        return app.exit(e) == 0 ? 0 : kUsageStatus;
    }
    return 0;
}

}  // namespace zuzivurez::tool
