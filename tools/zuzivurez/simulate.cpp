// "simulate --out DIR": the telemetry of one pass from a known truth,
// with the parameter files to navigate it (docs/simulator.md).
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "simulator/mission.h"
#include "simulator/options.h"
#include "simulator/pass.h"
#include "simulator/tle.h"
#include "utc_time.h"

namespace zuzivurez::tool {
namespace {

using simulator::FaultKind;
using simulator::Options;
using simulator::TiltState;

// A failure in the work itself, such as a folder that cannot be made or a simulation that gives
// up, goes through fail; options that are malformed or contradict each other, and files already in
// place, go through refuse. Neither returns, so the parsers below can end in refuse without a
// return value.
[[noreturn]] void fail(const std::string& text) { tool::fail("simulate", text); }
[[noreturn]] void refuse(const std::string& text) { tool::refuse("simulate", text); }

// The choices of the options that name one, in the simulator's words.
constexpr simulator::Mode kModes[] = {simulator::Mode::gac, simulator::Mode::lac};
constexpr simulator::AttitudeSource kAttitudeSources[] = {simulator::AttitudeSource::reported,
                                                          simulator::AttitudeSource::sensors};
constexpr simulator::HorizonSurface kHorizonSurfaces[] = {simulator::HorizonSurface::model,
                                                          simulator::HorizonSurface::wgs84_raised};
constexpr simulator::StoreSeed kStoreSeeds[] = {simulator::StoreSeed::displaced,
                                                simulator::StoreSeed::tle};
// Each table serves the help text, CLI11's membership check and the lookup by name, so a state or
// kind added here reaches all of its uses at once.
constexpr TiltState kTiltStates[] = {TiltState::nadir, TiltState::fore, TiltState::aft};
constexpr FaultKind kFaultKinds[] = {
    FaultKind::tag_year,    FaultKind::tag_day,         FaultKind::tag_msec,   FaultKind::unusable,
    FaultKind::sun_dropout, FaultKind::horizon_dropout, FaultKind::gps_outlier};

// N is deduced from the array itself, so the list follows the table's length. CLI::IsMember takes
// the result.
template <class Choice, std::size_t N>
std::vector<std::string> names(const Choice (&all)[N]) {
    std::vector<std::string> out;
    for (Choice c : all) out.emplace_back(simulator::name(c));
    return out;
}

// "a, b or c".
template <class Choice, std::size_t N>
std::string listed(const Choice (&all)[N]) {
    std::string text;
    // For three names the separators are nothing, a comma, then " or "; for two, the second is
    // already the last and gets " or ".
    for (std::size_t k = 0; k < N; ++k)
        text += (k == 0 ? "" : k + 1 == N ? " or " : ", ") + std::string(simulator::name(all[k]));
    return text;
}

// The match is exact, case included. Nothing is reported here: a caller must either test the
// optional or know that the text was checked before.
template <class Choice, std::size_t N>
std::optional<Choice> by_name(const Choice (&all)[N], const std::string& text) {
    for (Choice c : all)
        if (text == simulator::name(c)) return c;
    return std::nullopt;
}

// The options as given on the command line, before they are checked.
struct Raw {
    // An empty text means the option was not given, and run then leaves the simulator's own
    // default in Options. The defaults written out here must be names in the tables above, since
    // run looks them up like typed values.
    std::string out, start, orbit_epoch, mode = "gac", tle, attitude_source = "reported";
    std::string store = "displaced";
    std::string bias, amplitude, period, tilt = "nadir", horizon = "model", across;
    std::vector<std::string> moves, faults;
    // 0 means not given; the option's range of 1 to 5 keeps a user from typing it.
    int clock_window = 0;
    bool no_noise = false;
    bool force = false;
    // mission_files counts only when mission_days is above 0.
    int mission_days = 0, mission_files = 12;  // days 0: one pass
};

// Returns only for a time that parse_utc accepts; otherwise its error is shown behind the option's
// name, so one parser serves both --start and --orbit-epoch.
simulator::UtcTime parse_time(const std::string& text, const char* option) {
    simulator::UtcTime t;
    std::string error;
    if (!parse_utc(text, t, error)) refuse(std::string(option) + " " + error);
    return t;
}

void parse_start(const std::string& text, Options& o) {
    const simulator::UtcTime t = parse_time(text, "--start");
    o.year = t.year;
    o.month = t.month;
    o.day = t.day;
    o.start_sec = t.sec;
}

// Splits at the commas and converts each part in full. "1,2" ends with k at 2 and is refused, and
// "1,,3" is refused at its empty part.
void parse_triple(const std::string& text, const char* option, std::array<double, 3>& out) {
    std::istringstream in(text);
    std::string part;
    std::size_t k = 0;
    const std::string usage =
        std::string(option) + " takes three numbers YAW,ROLL,PITCH, got \"" + text + "\"";
    while (std::getline(in, part, ',')) {
        char* end = nullptr;
        const double v = std::strtod(part.c_str(), &end);
        // The test of k comes first and refuse does not return, so a fourth number never reaches
        // out[3]. An empty part needs its own test because strtod would stop at once on the
        // terminator and yield 0; isfinite turns away "nan" and "inf", which strtod accepts.
        if (k > 2 || part.empty() || *end != '\0' || !std::isfinite(v)) refuse(usage);
        out[k++] = v;
    }
    if (k != 3) refuse(usage);
}

// Serves both --tilt and the state after the colon in --tilt-move. CLI11 checks only the former,
// so the lookup is tested here.
TiltState parse_tilt(const std::string& text) {
    if (const auto state = by_name(kTiltStates, text)) return *state;
    refuse("tilt state \"" + text + "\" is not " + listed(kTiltStates));
}

FaultKind parse_fault_kind(const std::string& text) {
    if (const auto kind = by_name(kFaultKinds, text)) return *kind;
    refuse("fault kind \"" + text + "\" is not one of " + listed(kFaultKinds));
}

void parse_fault(const std::string& text, Options& o) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) refuse("--fault \"" + text + "\" is not KIND:FIRST[-LAST]");
    const std::string range = text.substr(colon + 1);
    // The %n conversion stores how many characters were read and does not count in sscanf's
    // result. For "10-20" the result is 2 and used is 5, the whole text; for "10-20x" used is
    // still 5 against a size of 6, and the second pattern stops after "10", so it is refused.
    int first = 0, last = 0, used = 0;
    if (std::sscanf(range.c_str(), "%d-%d%n", &first, &last, &used) == 2 &&
        used == static_cast<int>(range.size())) {
        // a range of frames
    } else if (std::sscanf(range.c_str(), "%d%n", &first, &used) == 1 &&
               used == static_cast<int>(range.size())) {
        // A single frame is a range of one: "7" gives first and last both 7.
        last = first;
    } else {
        refuse("--fault \"" + text + "\" is not KIND:FIRST[-LAST] (frames from 0)");
    }
    // The kind is looked up last, so a malformed range is reported before an unknown kind.
    o.faults.push_back({parse_fault_kind(text.substr(0, colon)), first, last});
}

void read_tle(const std::string& path, Options& o) {
    std::string error;
    if (!simulator::read_element_set(path, o.tle_line1, o.tle_line2, error)) fail(error);
}

// The folder of the pass, made with its parents; false when it already
// holds a file the pass would write and --force was not given.
void prepare_out(const Raw& raw, const Options& o, const simulator::Pass& pass) {
    // A folder that already exists is no error to create_directories; the error code is set when
    // the path cannot be made, for example because a plain file stands in the way.
    std::error_code ec;
    std::filesystem::create_directories(raw.out, ec);
    if (ec) fail("cannot create the folder " + raw.out + ": " + ec.message());
    if (raw.force) return;
    // The names depend on the options and on the simulated pass, so this can run only after
    // simulate has filled the pass.
    for (const std::string& name : simulator::pass_file_names(o, pass)) {
        const std::filesystem::path file = std::filesystem::path(raw.out) / name;
        // symlink_status looks at the entry itself, so a link whose target is missing still counts
        // as existing; following it would report nothing there, and the write would then go
        // through the link.
        if (std::filesystem::exists(std::filesystem::symlink_status(file, ec)))
            refuse(file.string() + " exists; give --force to write over it");
    }
}

// Works on its own copy of the options in a fixed order: contradictions between options, parsing,
// the choice of the start, the simulator's check of the whole, and only then any folder or file.
void run(const Raw& raw, Options o, const std::vector<CLI::Option*>& orbit_opts,
         const CLI::Option* start_opt) {
    if ((!raw.across.empty() || raw.clock_window != 0) && start_opt->count() > 0)
        refuse(
            "--start contradicts --across and --clock-window, which choose the start themselves");
    if (!raw.across.empty() && raw.clock_window != 0)
        refuse("--across and --clock-window each choose the start; give one of them");
    // count() tells whether an option was typed, whatever its value, so --altitude contradicts
    // --tle even when it repeats the default.
    if (!raw.tle.empty())
        for (const auto* opt : orbit_opts)
            if (opt->count() > 0)
                refuse("--tle gives the orbit; it contradicts " + opt->get_name());
    if (!raw.start.empty()) parse_start(raw.start, o);
    if (!raw.orbit_epoch.empty()) o.orbit_epoch = parse_time(raw.orbit_epoch, "--orbit-epoch");
    // The choices are CLI11's to check.
    o.store = *by_name(kStoreSeeds, raw.store);
    // The optionals are dereferenced untested: each option's IsMember check is built from the same
    // table that by_name searches. An option registered without that check would make this
    // undefined for an unknown word.
    o.mode = *by_name(kModes, raw.mode);
    o.attitude_source = *by_name(kAttitudeSources, raw.attitude_source);
    o.horizon_surface = *by_name(kHorizonSurfaces, raw.horizon);
    if (!raw.bias.empty()) parse_triple(raw.bias, "--attitude-bias", o.attitude_bias_deg);
    if (!raw.amplitude.empty())
        parse_triple(raw.amplitude, "--attitude-amplitude", o.attitude_amplitude_deg);
    if (!raw.period.empty()) parse_triple(raw.period, "--attitude-period", o.attitude_period_s);
    o.tilt_initial = parse_tilt(raw.tilt);
    for (const auto& m : raw.moves) {
        const auto colon = m.find(':');
        char* end = nullptr;
        // In "300:fore" strtod must stop exactly at the colon, three characters in; "300s:fore"
        // stops at the s and is refused. Without a colon the time is NaN and end stays null, and
        // the npos test below comes first so that no pointer is formed from npos.
        const double at = colon == std::string::npos ? std::nan("") : std::strtod(m.c_str(), &end);
        if (colon == std::string::npos || end != m.c_str() + colon || !std::isfinite(at))
            refuse("--tilt-move \"" + m + "\" is not SECONDS:STATE");
        o.tilt_moves.push_back({at, parse_tilt(m.substr(colon + 1))});
    }
    for (const auto& f : raw.faults) parse_fault(f, o);
    // Applied after the --noise options have been stored, so --no-noise wins over any level given
    // with it. A new noise level must be zeroed here too.
    if (raw.no_noise) {
        o.noise_gps_pos_km = o.noise_gps_vel_kms = o.noise_attitude_deg = o.noise_sun = 0.0;
        o.noise_horizon_width_deg = o.noise_horizon_phase_deg = o.noise_tilt_reading = 0.0;
    }
    // At most one of these three calls runs, as the contradictions were refused above. They come
    // after the other options are in place and before the check, which therefore judges the start
    // they chose.
    if (raw.across == "midnight") simulator::start_across_midnight(o);
    if (raw.across == "year-end") simulator::start_across_year_end(o);
    if (raw.clock_window != 0) simulator::start_in_clock_window(raw.clock_window, o);
    if (!raw.tle.empty()) read_tle(raw.tle, o);
    // An empty text means that the options are accepted; this is the last gate before anything is
    // written.
    if (const std::string problem = simulator::check(o); !problem.empty()) refuse(problem);

    std::string error;
    if (raw.mission_days > 0) {
        std::error_code ec;
        std::filesystem::create_directories(raw.out, ec);
        if (ec) fail("cannot create the folder " + raw.out + ": " + ec.message());
        // mission.json stands for the whole mission in this test: its presence alone decides
        // whether --force is needed.
        const std::filesystem::path record = std::filesystem::path(raw.out) / "mission.json";
        if (!raw.force && std::filesystem::exists(std::filesystem::symlink_status(record, ec)))
            refuse(record.string() + " exists; give --force to write over the mission");
        std::vector<simulator::MissionFile> files;
        // The braces fill the request by position, files before days; both are int, so swapping
        // them would still compile.
        if (!simulator::write_mission({o, raw.mission_files, raw.mission_days}, raw.out, files,
                                      error))
            fail(error);
        std::printf("%zu files over %d days in %s/passes, daily element files in %s/NORAD\n",
                    files.size(), raw.mission_days, raw.out.c_str(), raw.out.c_str());
        return;
    }
    // The pass is computed in memory before the folder is made, so a simulation that fails leaves
    // no empty folder behind.
    simulator::Pass pass;
    if (!simulator::simulate(o, pass, error)) fail(error);
    prepare_out(raw, o, pass);
    if (!simulator::write_pass(o, pass, raw.out, error)) fail(error);
}

}  // namespace

// Only registers the subcommand and its options; run is called from the callback once CLI11 has
// parsed the command line.
void add_simulate_command(CLI::App& app) {
    auto* sim = app.add_subcommand("simulate", "Write the telemetry of a pass from a known truth");
    sim->footer(
        "Example:\n"
        "  zuzivurez simulate --out pass --mode lac --duration 900 --tilt-move 300:fore\n"
        "writes pass/frames.bin, the parameter files, the elements store and pass/truth.csv\n"
        "(the folder made if need be);\n"
        "then: zuzivurez navigate pass/frames.bin --params pass --truth pass/truth.csv");
    // CLI11 keeps references to these variables and writes to them during parsing, after this
    // function has returned. Shared ownership, held by the callback below, keeps them alive until
    // then.
    auto raw = std::make_shared<Raw>();
    auto o = std::make_shared<Options>();
    // An option whose default the help shows.
    auto setting = [sim](const char* flag, auto& value, const char* help) {
        // capture_default_str takes the value as it stands now, so a default must be set in Raw or
        // Options before its option is registered.
        return sim->add_option(flag, value, help)->capture_default_str();
    };
    sim->add_option("--out", raw->out, "Folder for the pass's files, made with its parents")
        ->required();
    sim->add_flag("--force", raw->force, "Write over the files of an earlier pass in --out");
    auto* start = sim->add_option("--start", raw->start,
                                  "Start (UTC), e.g. 2004-04-10T10:00:00 (seconds may have "
                                  "decimals; Z or +00:00 may follow)");
    setting("--duration", o->duration, "Seconds of scan lines");
    setting("--mode", raw->mode, "gac: 5 lines of 4/6 s per frame; lac: 1 line of 1/6 s")
        ->check(CLI::IsMember(names(kModes)));
    // Gathers the options that --tle rules out; run refuses each of them beside it. An added
    // option that shapes the generated orbit belongs in this list as well.
    std::vector<CLI::Option*> orbit;
    orbit.push_back(setting("--altitude", o->altitude_km, "Mean altitude, km"));
    orbit.push_back(
        setting("--inclination", o->inclination_deg,
                "Inclination, degrees; 0 stands for the sun-synchronous inclination of the "
                "altitude (about 98.2 at 710 km)"));
    orbit.push_back(setting("--eccentricity", o->eccentricity, "Eccentricity"));
    orbit.push_back(setting("--node-time", o->node_local_time_h,
                            "Local solar time of the ascending node, hours"));
    orbit.push_back(setting("--latitude-argument", o->latitude_argument_deg,
                            "Argument of latitude at the start (or the orbit epoch), degrees"));
    orbit.push_back(sim->add_option("--orbit-epoch", raw->orbit_epoch,
                                    "UTC at which the generated orbit's mean elements, node time "
                                    "and argument of latitude hold, not after the element epoch "
                                    "(default: the element epoch)"));
    orbit.push_back(setting("--density-factor", o->density_factor,
                            "Density of the true atmosphere over the static model's that "
                            "navigation propagates with"));
    sim->add_option("--tle", raw->tle, "Two-line element file: the orbit by SGP4");
    sim->add_option("--attitude-bias", raw->bias, "YAW,ROLL,PITCH, degrees");
    sim->add_option("--attitude-amplitude", raw->amplitude,
                    "YAW,ROLL,PITCH, degrees of the oscillation");
    sim->add_option("--attitude-period", raw->period, "YAW,ROLL,PITCH, seconds of the oscillation");
    setting("--attitude-source", raw->attitude_source, "Attitude source written to navctl.dat")
        ->check(CLI::IsMember(names(kAttitudeSources)));
    setting("--tilt", raw->tilt, "Tilt state at the start")
        ->check(CLI::IsMember(names(kTiltStates)));
    const std::string move_help = "SECONDS:STATE, a move to STATE (" + listed(kTiltStates) +
                                  ") begun SECONDS after the start";
    // The target is a vector, so the option can be repeated, and run appends the moves in the
    // order given. Their form is checked in run, not by CLI11.
    sim->add_option("--tilt-move", raw->moves, move_help);
    setting("--tilt-rate", o->tilt_rate_deg_s, "Tilt rate of a move, degrees/s");
    setting("--gps-interval", o->gps_interval_s, "Seconds between GPS solutions");
    setting("--gps-phase", o->gps_phase_s, "Sub-second phase of the GPS solutions, s");
    setting("--gps-satellites", o->gps_satellites, "GPS satellites tracked");
    setting("--gps-outlier-km", o->gps_outlier_km, "Along-track error of a gps-outlier fault, km");
    setting("--sensor-lag", o->sensor_lag_s, "Age of the sensor measurements at the frame tag, s");
    setting("--sun-fov", o->sun_fov_tangent, "Sun-sensor field of view, largest tangent");
    setting("--horizon-surface", raw->horizon,
            "Surface whose horizon the scanners see: the model's, or WGS84 raised by "
            "--horizon-height")
        ->check(CLI::IsMember(names(kHorizonSurfaces)));
    setting("--horizon-height", o->horizon_height_km, "Height of the raised WGS84 horizon, km");
    setting("--noise-gps-pos", o->noise_gps_pos_km, "km");
    setting("--noise-gps-vel", o->noise_gps_vel_kms, "km/s");
    setting("--noise-attitude", o->noise_attitude_deg, "degrees");
    setting("--noise-sun", o->noise_sun, "telemetered units");
    setting("--noise-width", o->noise_horizon_width_deg, "degrees");
    setting("--noise-phase", o->noise_horizon_phase_deg, "degrees");
    setting("--noise-tilt", o->noise_tilt_reading, "raw reading units");
    sim->add_flag("--no-noise", raw->no_noise, "Every noise level 0");
    sim->add_flag("--raw-housekeeping", o->raw_housekeeping,
                  "Also write the raw housekeeping bytes (soh.bin, ins.bin); the frames carry "
                  "their conversion");
    // CLI11 reads "-1" into the unsigned seed as its largest value.
    setting("--seed", o->seed, "Seed of the noise, a whole number 0 .. 18446744073709551615")
        ->check(CLI::Validator(
            [](const std::string& text) {
                // The validator sees the text before conversion. from_chars into an unsigned type
                // takes no minus sign, plus sign or leading space and reports overflow, so "-1"
                // and 18446744073709551616 are both refused.
                uint64_t seed = 0;
                const char* end = text.data() + text.size();
                const auto [stop, status] = std::from_chars(text.data(), end, seed);
                // The stop must be the end of the text, which turns away "12x". An empty result is
                // CLI11's sign that the value is accepted.
                return status == std::errc() && stop == end
                           ? std::string()
                           : "Value " + text + " is not a whole number 0 .. 18446744073709551615";
            },
            ""));
    setting("--element-offset-km", o->element_offset_km,
            "Along-track displacement of the seeded elements, km");
    setting("--element-lead", o->element_epoch_lead_s,
            "Seconds from the element epoch to the start (at most 604800, a week)");
    setting("--store", raw->store,
            "displaced: the true mean elements moved by --element-offset-km; tle: seeded from "
            "the element file as \"elements seed --tle\" does")
        ->check(CLI::IsMember(names(kStoreSeeds)));
    const std::string fault_help =
        "KIND:FIRST[-LAST], a fault in frames FIRST to LAST (from 0); KIND is " +
        listed(kFaultKinds);
    sim->add_option("--fault", raw->faults, fault_help);
    sim->add_option("--across", raw->across, "The pass runs across a midnight or a year end")
        ->check(CLI::IsMember({"midnight", "year-end"}));
    sim->add_option("--clock-window", raw->clock_window,
                    "The pass lies in that clock-correction window")
        ->check(CLI::Range(1, 5));
    // The pointer is kept so that --mission-files can require this option. The range starts at 1,
    // which leaves 0 to mean a single pass.
    auto* days = sim->add_option("--mission-days", raw->mission_days,
                                 "Write a mission instead of one pass: files of one orbit over "
                                 "this many days from --start, daily element files in NORAD/, "
                                 "the store seeded once (docs/simulator.md)")
                     ->check(CLI::Range(1, 3660));
    // Typing this without --mission-days is an error from CLI11; left out, a mission has the 12
    // files of the default.
    sim->add_option("--mission-files", raw->mission_files, "Files of the mission")
        ->check(CLI::Range(1, 100000))
        ->needs(days)
        ->capture_default_str();
    // The captures are copies: the shared pointers keep the values alive, and the option pointers
    // stay valid because the subcommand owns the options. run receives *o by value, so its changes
    // do not reach the registered defaults.
    sim->callback([raw, o, orbit, start] { run(*raw, *o, orbit, start); });
}

}  // namespace zuzivurez::tool
