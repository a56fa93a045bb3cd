// "elements seed" creates an elements store from a two-line element set or
// a state vector; "elements list" shows every record of a store.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "orbit/element_seed.h"
#include "sibling/orbit_engine/element_seeding.h"
#include "sibling/orbit_engine/element_store.h"
#include "sibling/text_io/fortran_io.h"

namespace zuzivurez::tool {
namespace {

// These two put the command's name in front. The tool:: is needed, as the functions declared here
// hide the ones with a command argument.
[[noreturn]] void fail(const std::string& text) { tool::fail("elements", text); }
[[noreturn]] void refuse(const std::string& text) { tool::refuse("elements", text); }

// The first element set of a two-line element file: the first line that
// begins "1 " and the line after it.  Name lines and others may stand
// around it.
void read_tle_file(const std::string& path, std::string& line1, std::string& line2) {
    constexpr std::size_t kWidth = 132;  // longer than any element line
    fio::RecordReader reader;
    if (!reader.open(path.c_str())) fail("cannot read " + path);
    char buf[kWidth];
    bool have_line1 = false;
    for (;;) {
        const auto status = reader.next(buf, kWidth);
        if (status == fio::RecordReader::Status::error) fail("cannot read " + path);
        if (status == fio::RecordReader::Status::end_of_file) break;
        const std::string line(fio::trimmed(buf, kWidth));
        if (have_line1) {
            line2 = line;
            return;
        }
        // rfind from position 0 can match at the start alone, which makes it a prefix test.
        if (line.rfind("1 ", 0) == 0) {
            line1 = line;
            have_line1 = true;
        }
    }
    fail(path + (have_line1 ? ": line 1 of the element set has no line 2 after it"
                            : " holds no element set (no line beginning \"1 \")"));
}

bool parse_int(const std::string& token, int32_t& value) {
    // strtol reports overflow through errno but does not clear it on success, so an old error
    // would otherwise refuse a good number. The range test is needed where long has 64 bits.
    // "12.5" stops at the point and is refused. The token must not be empty, which holds for
    // tokens read with >>.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(token.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
}

bool parse_real(const std::string& token, double& value) {
    errno = 0;
    char* end = nullptr;
    value = std::strtod(token.c_str(), &end);
    // strtod accepts "nan" and "inf" as numbers; isfinite keeps them out of the epoch and the
    // state. Overflow such as "1e999" is caught by errno.
    return errno == 0 && *end == '\0' && std::isfinite(value);
}

void seed_from_state_text(const std::string& text, const std::string& frame,
                          const std::vector<double>& accuracy, const std::string& out) {
    // Splits at white space, so any number of blanks may stand between the values. Text of the
    // wrong form ends through refuse with the usage status, while a failure of the seeding itself
    // ends through fail.
    std::istringstream in(text);
    std::vector<std::string> tokens;
    for (std::string t; in >> t;) tokens.push_back(t);
    constexpr const char* kUsage = "--state takes nine numbers: \"YEAR DAY SEC X Y Z VX VY VZ\"";
    // The count is settled first, as everything below indexes tokens 0 to 8 directly.
    if (tokens.size() != 9) refuse(std::string(kUsage) + ", got " + std::to_string(tokens.size()));
    int32_t year = 0, day = 0;
    double sec = 0.0, state[6];
    if (!parse_int(tokens[0], year) || !parse_int(tokens[1], day))
        refuse(std::string(kUsage) + ": YEAR and DAY are whole numbers");
    if (!parse_real(tokens[2], sec)) refuse("--state: SEC \"" + tokens[2] + "\" is not a number");
    for (int k = 0; k < 6; ++k) {
        // The components follow the three epoch tokens and are numbered from 1 in the message: for
        // k = 2 it is token 5, Z, called component 3.
        if (!parse_real(tokens[3 + k], state[k]))
            refuse("--state: component " + std::to_string(k + 1) + " \"" + tokens[3 + k] +
                   "\" is not a number");
    }
    std::string error;
    // The option check admits two frame names, so anything other than "earth-fixed" is "inertial"
    // here. accuracy must hold two values, position first; the option's default and its expected
    // count see to that.
    if (!sibling::seed_from_state(year, day, sec, state, frame == "earth-fixed",
                                  {accuracy[0], accuracy[1]}, out.c_str(), error))
        fail("--state: " + error);
}

// A listing field of `width` columns: an integer too wide for it is
// written in full, a real too wide for fixed point with `decimals`
// decimals in exponent form, so that no value is ever hidden behind
// asterisks.
std::string integer_field(int32_t value, int width) {
    char text[32];
    // The width is a minimum: 2004 in 6 columns becomes two blanks and the number, and a longer
    // number pushes the rest of the line to the right instead of losing digits.
    std::snprintf(text, sizeof text, "%*d", width, static_cast<int>(value));
    return text;
}

std::string real_field(double value, int width, int decimals) {
    char format[16];
    // Builds a Fortran edit descriptor, such as "(f13.5)" for width 13 and 5 decimals. A number
    // that does not fit comes back as asterisks, which the search below looks for.
    std::snprintf(format, sizeof format, "(f%d.%d)", width, decimals);
    std::string text = fio::format(format, {value});
    text.pop_back();  // the record's newline
    if (text.find('*') == std::string::npos) return text;
    // Sign, digit, point, mantissa and an exponent of up to three digits.
    constexpr int kExponentOverhead = 8;
    char exponent_form[48];
    // Width 13 leaves 13 - 8 = 5 decimals, so -12345678901 becomes -1.23457e+10, 12 characters in
    // a field of 13. The max keeps one decimal in narrow fields.
    std::snprintf(exponent_form, sizeof exponent_form, "%*.*e", width,
                  std::max(width - kExponentOverhead, 1), value);
    return exponent_form;
}

// The columns of a listed record: record number, epoch (year, day of
// year, seconds of day), the six mean elements, drag coefficient and init
// flag; their widths, names and units.
constexpr int kListWidths[12] = {6, 6, 4, 13, 13, 12, 11, 11, 11, 11, 9, 5};
// Names, units and widths share one index per column, and list_store picks widths by fixed index:
// 0 to 2 for the integers, 3 for the seconds, 4 to 9 for the elements, 10 and 11 for the last two.
// A new column has to be added in all of these places.
constexpr const char* kListNames[12] = {"record", "year", "day",     "seconds", "a",    "e",
                                        "i",      "node", "perigee", "anomaly", "drag", "init"};
constexpr const char* kListUnits[12] = {"",    "",    "",    "of day", "km", "",
                                        "deg", "deg", "deg", "deg",    "",   ""};

void print_list_header() {
    // Headings are padded on the left with the same widths as the values, so both end in the same
    // column. The units row ends in empty fields, whose blanks are then cut off.
    for (const auto* row : {kListNames, kListUnits}) {
        std::string line;
        for (int k = 0; k < 12; ++k) {
            char field[32];
            std::snprintf(field, sizeof field, "%*s", kListWidths[k], row[k]);
            line += field;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        fio::write_line(stdout, line);
    }
}

void list_store(const std::string& path) {
    sibling::ElementsReader store;
    // fail does not return, so the first two cases cannot run on into the next.
    switch (store.open(path.c_str())) {
        case sibling::ElementsReader::Open::unreadable:
            fail("cannot read " + path + " (missing or not a regular file)");
        case sibling::ElementsReader::Open::truncated:
            fail(path + " is truncated (not a whole number of 128-byte records)");
        case sibling::ElementsReader::Open::ok: break;
    }
    // Damage is remembered instead of ending the loop, so the intact records after a damaged one
    // are still listed.
    bool damaged = false, headed = false;
    // Slots count from 1, and the last one is included.
    for (int32_t slot = 1; slot <= store.slots(); ++slot) {
        sibling::SlotCheck check = sibling::SlotCheck::empty;
        sibling::ElementsRecord r;
        // A false return means that the record could not be read at all and ends the listing; the
        // state of a record that was read comes back in check.
        if (!store.read(slot, check, r)) fail("cannot read record " + std::to_string(slot));
        // An empty slot is normal and is passed over without a message or an effect on the exit
        // status.
        if (check == sibling::SlotCheck::empty) continue;
        if (check != sibling::SlotCheck::valid) {
            std::fprintf(stderr, "zuzivurez elements: record %d of %s %s\n", slot, path.c_str(),
                         sibling::slot_problem(check));
            damaged = true;
            continue;
        }
        // Waits for the first valid record, so a store without one prints no header.
        if (!headed) print_list_header();
        headed = true;
        std::string line =
            integer_field(r.record, kListWidths[0]) + integer_field(r.year, kListWidths[1]) +
            integer_field(r.day, kListWidths[2]) + real_field(r.sec, kListWidths[3], 3) +
            real_field(r.elem[0], kListWidths[4], 5) + real_field(r.elem[1], kListWidths[5], 8);
        // Elements 2 to 5 are the angles and go to columns 6 to 9. In a field of 11 with 5
        // decimals, 98.2 appears as 98.20000 after three blanks.
        for (int k = 2; k < 6; ++k) line += real_field(r.elem[k], kListWidths[4 + k], 5);
        line += real_field(r.cdrg, kListWidths[10], 4) + integer_field(r.init, kListWidths[11]);
        fio::write_line(stdout, line);
    }
    std::fflush(stdout);
    // Thrown directly, not through fail, because each damaged record has already been reported on
    // standard error.
    if (damaged) throw CLI::RuntimeError(kFailedStatus);
}

}  // namespace

void add_elements_commands(CLI::App& app) {
    auto* elements = app.add_subcommand("elements", "Create and list orbital elements stores");
    // Also makes refuse_unknown_command look for a second word, so "elements" alone is answered
    // with the names of its commands.
    elements->require_subcommand(1);
    elements->footer(
        "Example:\n  zuzivurez elements seed --tle sat.tle --out elements.dat\n"
        "  zuzivurez elements list elements.dat");

    auto* seed = elements->add_subcommand(
        "seed", "Create a one-record elements store from a two-line element set or a state");
    seed->footer(
        "Examples:\n"
        "  zuzivurez elements seed --tle sat.tle --out elements.dat\n"
        "  zuzivurez elements seed --state \"2004 101 36000 7078 0 0 0 -1.05 7.43\" "
        "--frame inertial --out elements.dat");
    // CLI11 holds plain references to these values and fills them during the parse, after this
    // function has returned. The copies captured by the callback keep them alive, so each value
    // bound to an option must be captured there.
    auto tle = std::make_shared<std::string>();
    auto state = std::make_shared<std::string>();
    auto frame = std::make_shared<std::string>();
    auto out = std::make_shared<std::string>();
    auto* tle_opt = seed->add_option("--tle", *tle, "File holding a two-line element set");
    auto* state_opt = seed->add_option(
        "--state", *state, "\"YEAR DAY SEC X Y Z VX VY VZ\": epoch and state, km and km/s");
    auto* frame_opt = seed->add_option("--frame", *frame, "Frame of the state")
                          ->check(CLI::IsMember({"earth-fixed", "inertial"}));
    // Starts with the library's own accuracy, position then velocity, so the vector has two
    // entries even when the option is not given.
    auto accuracy = std::make_shared<std::vector<double>>(std::vector<double>{
        sibling::kSeedAccuracy.position_km, sibling::kSeedAccuracy.velocity_kms});
    // "--accuracy 1,0.001" is split at the comma into the two values expected, and each must be
    // above zero.
    auto* accuracy_opt =
        seed->add_option("--accuracy", *accuracy,
                         "One-sigma accuracy of the state per axis: KM,KM/S (recorded with the "
                         "elements; the first fit weighs them by it)")
            ->expected(2)
            ->delimiter(',')
            ->check(CLI::PositiveNumber)
            ->capture_default_str();
    seed->add_option("--out", *out, "Elements store to create or replace")->required();
    // Together these allow either --tle alone or --state with --frame. "--tle F --frame inertial"
    // is refused, because --frame calls for --state, which cannot stand beside --tle.
    tle_opt->excludes(state_opt);
    state_opt->needs(frame_opt);
    frame_opt->needs(state_opt);
    accuracy_opt->needs(state_opt);
    seed->callback([tle, state, frame, accuracy, out, tle_opt, state_opt] {
        // The rules above forbid combinations but do not demand a source, so giving neither is
        // caught here. Past this test, no --state means that --tle was given.
        if (tle_opt->count() == 0 && state_opt->count() == 0) refuse("seed needs --tle or --state");
        if (state_opt->count() > 0) {
            seed_from_state_text(*state, *frame, *accuracy, *out);
            return;
        }
        std::string line1, line2, error;
        read_tle_file(*tle, line1, line2);
        if (!orbit::seed_from_tle(line1, line2, out->c_str(), error)) fail(*tle + ": " + error);
    });

    auto* list = elements->add_subcommand("list", "Show every record of an elements store");
    auto file = std::make_shared<std::string>();
    list->footer(
        "Example:\n  zuzivurez elements list elements.dat\n"
        "prints record, epoch (year, day, seconds), the six mean elements, drag and flag.");
    list->add_option("FILE", *file, "Elements store")->required();
    // Capturing file by value keeps the string bound to FILE alive until the command runs.
    list->callback([file] { list_store(*file); });
}

}  // namespace zuzivurez::tool
