/*
 * Turns the results of a navigation run into one HTML page with its figures inline. The command
 * fills the options and hands them to write_report, which checks the output name against the
 * inputs, sets up the surface, loads the data, draws the figures, renders the page and writes it,
 * stopping at the first failure. The helpers in between reduce the loaded data to strings and
 * lists under the keys that the Mustache template kPage names, so a key renamed on one side has to
 * be renamed on the other. A section whose key is left unset drops out of the page.
 */
#include "report.h"

#include <kainjow/mustache.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands.h"
#include "navigation.h"
#include "report_data.h"
#include "report_figures.h"
#include "sibling/text_io/regular_files.h"

namespace zuzivurez::tool {
namespace {

namespace mustache = kainjow::mustache;

// Returns false so that a caller can print the message and fail in one return statement.
bool complain(const std::string& text) {
    std::fprintf(stderr, "zuzivurez report: %s\n", text.c_str());
    return false;
}

// The page: a table of facts, the flag words, the comparison with the
// truth when there is one, and the figures inline with their legends.
// Every {{value}} is escaped for HTML; {{{svg}}} is the figures' own markup.
constexpr const char* kPage = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<title>{{title}}</title>
<style>
body{font-family:sans-serif;margin:2em;max-width:1150px;color:#222}
figure{margin:0.5em 0 1.5em 0}
figure svg{display:block;width:100%;height:auto;border:1px solid #ddd}
figcaption{margin-top:0.4em;line-height:1.8}
.swatch{display:inline-block;width:1.4em;height:0.9em;margin:0 0.3em 0 1em;vertical-align:middle}
.swatch.line{height:0.25em}
.swatch.mark{width:0.7em;height:0.7em;border-radius:50%}
.swatch.arrow{width:0.9em;clip-path:polygon(0 0,100% 50%,0 100%)}
table{border-collapse:collapse;margin:0.5em 0}
th,td{padding:0.2em 0.8em;text-align:left;border-bottom:1px solid #eee}
td{font-variant-numeric:tabular-nums}
.warning{color:#a40000;font-weight:bold}
</style></head><body>
<h1>{{title}}</h1>
<table class="facts">
{{#facts}}<tr><th>{{name}}</th><td>{{value}}</td></tr>
{{/facts}}</table>
{{#warning}}<p class="warning">{{text}}</p>
{{/warning}}<table class="flags"><tr><th>flag word</th><th>meaning</th><th>lines set</th><th>value 1</th><th>value 2</th><th>other values</th></tr>
{{#flags}}<tr><td>{{word}}</td><td>{{name}}</td><td>{{set}}</td><td>{{one}}</td><td>{{two}}</td><td>{{other}}</td></tr>
{{/flags}}</table>
{{#truth}}<h2>Against the truth</h2>
{{#compared}}<table class="errors"><tr><th>quantity</th><th>RMS</th><th>max</th><th>unit</th></tr>
{{#figures}}<tr><td>{{quantity}}</td><td>{{rms}}</td><td>{{max}}</td><td>{{unit}}</td></tr>
{{/figures}}</table>
<p>On the {{good_lines}} lines whose flag word 1 is clear.</p>
{{/compared}}{{#problem}}<p>The truth could not be compared: {{text}}</p>
{{/problem}}{{/truth}}{{#figures}}<h2>{{heading}}</h2>
<figure id="{{id}}">
{{{svg}}}
<figcaption>{{#legend}}<span class="swatch {{swatch}}" style="background:{{colour}}"></span>{{text}} {{/legend}}{{#note}}<br>{{note}}{{/note}}</figcaption>
</figure>
{{/figures}}<p>Written by zuzivurez {{version}}.</p>
</body></html>
)";

// Text past 255 bytes is cut off by snprintf. The arguments go through C varargs, so each must
// match its conversion: a std::string has to be passed as c_str(), and %.0f needs a floating-point
// value even for a count.
std::string format(const char* fmt, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, fmt, values...);
    return text;
}

// A total of zero gives "0.0 %" in place of a division by zero. The casts keep the quotient from
// being cut to an integer: 1 of 8 gives "12.5 %".
std::string percent(std::size_t count, std::size_t total) {
    return format("%.1f %%", total > 0
                                 ? 100.0 * static_cast<double>(count) / static_cast<double>(total)
                                 : 0.0);
}

mustache::data fact(const std::string& name, const std::string& value) {
    return mustache::object{{"name", name}, {"value", value}};
}

// Where the track begins and ends, and the way it flies.
std::string track_fact(const ReportData& d) {
    const Track& s = d.sub_satellite;
    std::size_t first = s.lat.size(), last = 0;
    for (std::size_t l = 0; l < s.lat.size(); ++l)
        if (std::isfinite(s.lat[l])) first = std::min(first, l), last = l;
    if (first > last) return "no line has an orbit";
    auto place = [&](std::size_t l) {
        // The sign becomes the hemisphere letter and the number is printed without it: latitude
        // -12.5 reads "12.50° S", and zero counts as N or E.
        return format("%.2f° %s, %.2f° %s", std::fabs(s.lat[l]), s.lat[l] < 0 ? "S" : "N",
                      std::fabs(s.lon[l]), s.lon[l] < 0 ? "W" : "E");
    };
    const double azimuth = track_azimuth_deg(d, first);
    // Quarters of the compass centred on the four directions, lower bound included: 350 is north,
    // 45 is east, 225 is west. NaN has to be tested first, because it fails every comparison and
    // would otherwise end up as "west".
    const char* heading = std::isnan(azimuth)                  ? "unknown"
                          : azimuth < 45.0 || azimuth >= 315.0 ? "north"
                          : azimuth < 135.0                    ? "east"
                          : azimuth < 225.0                    ? "south"
                                                               : "west";
    return "starts at " + place(first) + " flying " + heading +
           format(" (heading %.1f°), ends at ", azimuth) + place(last);
}

// How far the swath centre lies ahead of the sub-satellite point, at the
// first and the last line with both.
std::string centre_offset_fact(const ReportData& d) {
    // Lines whose offset is not finite are left out, so "first" and "last" in the text mean the
    // first and last usable line. With a single usable line both halves describe that one.
    std::vector<std::size_t> known;
    for (std::size_t l = 0; l < d.file.blocks.size(); ++l)
        if (std::isfinite(centre_ahead_km(d, l))) known.push_back(l);
    if (known.empty()) return "unknown";
    auto at = [&](std::size_t l) {
        // Less than the tenth shown is neither ahead nor behind.
        const double km = std::round(10.0 * centre_ahead_km(d, l)) / 10.0;
        // The word is chosen from the rounded distance so that it agrees with the number printed:
        // -0.06 km becomes "0.1 km behind", while -0.04 km rounds to zero and reads "0.0 km
        // ahead".
        return format("%.1f km %s at tilt %+.1f°", std::fabs(km), km < 0.0 ? "behind" : "ahead",
                      static_cast<double>(d.file.tilt[l]));
    };
    return at(known.front()) + " at the first line, " + at(known.back()) + " at the last";
}

std::string dark_fact(const ReportData& d) {
    // Each line carries one light value, so shadow lines are added to the night ones to get all
    // that are dark below. With 10 shadow and 20 night lines of 100 the text says 30.0 % night and
    // 10.0 % shadow. shadow has to be declared before night, which uses it.
    const std::size_t n = d.light.size(),
                      shadow = static_cast<std::size_t>(
                          std::count(d.light.begin(), d.light.end(), Light::shadow)),
                      night = shadow + static_cast<std::size_t>(std::count(
                                           d.light.begin(), d.light.end(), Light::night));
    return percent(night, n) + " of the lines at night below the spacecraft, " +
           percent(shadow, n) +
           " with the spacecraft in the earth's shadow (no sun sensor sees "
           "the sun)";
}

std::string orbit_fact(const OrbitSummary& o) {
    // Without a fit there are no iterations or residual to report, so only the accepted fixes and
    // the record count are given.
    if (o.source == "stored elements without fit")
        return format("%s (%.0f GPS fixes accepted from %.0f records)", o.source.c_str(),
                      o.gps_fixes, o.gps_records);
    return format("%s: %.0f of %.0f GPS fixes kept, %.0f iterations, residual %.1f m RMS",
                  o.source.c_str(), o.fixes_used, o.gps_fixes, o.iterations, o.residual_rms_m);
}

// Where set-up's starting elements came from, when chosen for the file.
std::string starting_fact(const OrbitSummary& o) {
    // Any other source leaves what null and the result empty, which facts() takes as the sign to
    // leave the row out.
    const char* what = o.elements_source == "store" ? "the elements store"
                       : o.elements_source == "tle" ? "the two-line element set of the data's day"
                       : o.elements_source == "gps" ? "a state from the file's own GPS fixes"
                                                    : nullptr;
    if (what == nullptr) return {};
    return format("%s, %.2f days before the data", what, o.elements_age_days);
}

mustache::list facts(const std::string& prefix, const ReportData& d) {
    const std::size_t n = d.file.blocks.size();
    std::size_t failed = 0, edited = 0;
    // Any non-zero value of the word counts as set, the same rule as the "lines set" column of
    // flag_rows, so the two percentages agree.
    for (const navblk& b : d.file.blocks) failed += b.navflg[ZZ_FLAG_FAILED] != 0;
    for (const FixOffset& f : d.fixes) edited += f.edited;
    mustache::list rows{
        fact("navigated file", prefix),
        fact("first line", utc_text(d, d.first_time)),
        fact("scan lines",
             format("%zu, over %.1f minutes to ", n, (d.last_time - d.first_time) / 60.0) +
                 utc_text(d, d.last_time)),
        fact("sub-satellite track", track_fact(d)),
        fact("swath centre from the sub-satellite point, along the flight", centre_offset_fact(d)),
        fact("night and eclipse", dark_fact(d)),
        fact("lines with flag word 1 set", percent(failed, n)),
        fact("GPS fixes compared with the orbit",
             format("%zu, of which the fit left out %zu", d.fixes.size(), edited))};
    if (d.orbit) rows.push_back(fact("orbit", orbit_fact(*d.orbit)));
    if (d.orbit && !starting_fact(*d.orbit).empty())
        rows.push_back(fact("starting elements of the orbit fit", starting_fact(*d.orbit)));
    return rows;
}

// Why the orbit is degraded, or nothing when it was fitted (or there were
// no GPS records to fit it to).
std::string orbit_warning_text(const std::optional<OrbitSummary>& o) {
    // Stored elements are acceptable only when there were no GPS records: the same source with 500
    // records does get the warning. Without an orbit summary nothing is said.
    if (!o || o->source == "fitted" ||
        (o->source == "stored elements without fit" && o->gps_records == 0.0))
        return {};
    // Every source other than "failed fit" that gets this far takes the second wording, so a new
    // source name needs its own case here.
    return std::string("The orbit of this file is degraded: ") +
           (o->source == "failed fit"
                ? "its fit to the GPS fixes did not converge, and it is the fit's last estimate."
                : "it is the stored elements' without a fit to the file's GPS fixes.");
}

mustache::list flag_rows(const ReportData& d) {
    static constexpr const char* kMeanings[8] = {
        "navigation failed or unusable",           "no orbit",         "no sun-sensor vector",
        "no usable horizon-scanner measurement",   "attitude flag",    "time tag unusable",
        "tilt (2: smoothed across a tilt change)", "attitude degraded"};
    const std::size_t n = d.file.blocks.size();
    mustache::list rows;
    for (int k = 0; k < 8; ++k) {
        std::size_t count[3] = {};
        for (const navblk& b : d.file.blocks)
            if (const int32_t v = b.navflg[k]; v != 0) ++count[v == 1 ? 0 : v == 2 ? 1 : 2];
        rows.push_back(mustache::object{{"word", std::to_string(k + 1)},
                                        {"name", kMeanings[k]},
                                        {"set", percent(count[0] + count[1] + count[2], n)},
                                        {"one", percent(count[0], n)},
                                        {"two", percent(count[1], n)},
                                        {"other", percent(count[2], n)}});
    }
    return rows;
}

mustache::data truth_section(const ReportData& d) {
    Comparison c;
    std::string error;
    // A failed comparison does not stop the report: the page then shows the reason in place of the
    // table, as "problem" and "compared" are never both set.
    if (!compare_with_truth(d.file, d.centre_lat, d.centre_lon, d.truth, c, error))
        return mustache::object{{"problem", mustache::object{{"text", error}}}};
    mustache::list rows;
    for (const ErrorFigure& f : c.figures)
        rows.push_back(mustache::object{{"quantity", f.quantity},
                                        {"rms", format("%.4f", f.rms)},
                                        {"max", format("%.4f", f.max)},
                                        {"unit", f.unit}});
    // "figures" here holds the error rows, although the page uses the same key for its drawings.
    // Mustache looks a name up in the innermost context first, so the template's inner section
    // gets these rows.
    return mustache::object{
        {"compared",
         mustache::object{{"figures", rows}, {"good_lines", std::to_string(c.good_lines)}}}};
}

mustache::list figure_sections(const std::vector<FigureSection>& figures) {
    // Indexed by the enumerator's value, so the order has to follow the swatch enumeration. The
    // words also serve as CSS classes in kPage, where "patch" has no rule of its own and takes the
    // plain .swatch shape.
    static constexpr const char* kSwatch[] = {"patch", "line", "mark", "arrow"};
    mustache::list out;
    for (const FigureSection& f : figures) {
        mustache::list legend;
        for (const LegendEntry& e : f.legend)
            legend.push_back(mustache::object{{"swatch", kSwatch[static_cast<int>(e.swatch)]},
                                              {"colour", e.colour},
                                              {"text", e.text}});
        mustache::object section{
            {"id", f.id}, {"heading", f.heading}, {"svg", f.svg}, {"legend", legend}};
        // Left unset when empty, so that the template does not put a line break after the legend
        // for nothing.
        if (!f.note.empty()) section.emplace("note", f.note);
        out.push_back(section);
    }
    return out;
}

std::string render_page(const ReportOptions& o, const ReportData& d,
                        const std::vector<FigureSection>& figures) {
    mustache::data page;
    page.set("title", o.title.empty() ? "Navigation report: " + o.prefix : o.title);
    page.set("facts", facts(o.prefix, d));
    // Wrapped in an object because the template opens a "warning" section and reads "text" inside
    // it.
    if (const std::string w = orbit_warning_text(d.orbit); !w.empty())
        page.set("warning", mustache::object{{"text", w}});
    page.set("flags", flag_rows(d));
    if (!d.truth.empty()) page.set("truth", truth_section(d));
    page.set("figures", figure_sections(figures));
    page.set("version", ZZ_VERSION);
    return mustache::mustache(kPage).render(page);
}

// The page under its name once it is whole.
bool write_page(const std::string& path, const std::string& html) {
    // The result is that of commit: true when it succeeds, otherwise its message is printed and
    // false returned.
    sibling::ReplacedFile page(path);
    if (std::FILE* f = page.stream()) std::fwrite(html.data(), 1, html.size(), f);
    std::string error;
    return page.commit(error) || complain(error);
}

}  // namespace

bool write_report(const ReportOptions& o) {
    ReportData d;
    std::vector<FigureSection> figures;
    std::string error;
    std::vector<std::string> inputs;
    for (const char* ext : {".navblk", ".csv", ".gps.csv", ".orbit.csv"})
        inputs.push_back(o.prefix + ext);
    if (!o.truth.empty()) inputs.push_back(o.truth);
    // Checked before anything is loaded or written, so a page named like one of the inputs ends
    // the run with that input intact.
    if (const std::string clash = output_over_input({o.out}, inputs); !clash.empty())
        return complain(clash);
    // The optional lets the surface be constructed inside the try block and still live after it,
    // for the loading below.
    std::optional<Surface> surface;
    try {
        surface.emplace(o.surface);
    } catch (const std::runtime_error& e) {
        return complain(std::string("surface ") + o.surface.name + ": " + e.what());
    }
    // Loading has to come first, since the drawing works on d. The || skips the drawing after a
    // failed load, so error still holds the message of the step that failed.
    if (!load_report_data(o.prefix, o.truth, o.half_swath, *surface, d, error) ||
        !draw_figures(d, o.half_swath, figures, error))
        return complain(error);
    return write_page(o.out, render_page(o, d, figures));
}

void add_report_command(CLI::App& app) {
    auto* cmd = app.add_subcommand("report", "One HTML page of figures for a navigated file");
    cmd->footer(
        "Example:\n"
        "  zuzivurez report pass/frames --truth pass/truth.csv --out pass/report.html\n"
        "reads pass/frames.navblk, pass/frames.csv and pass/frames.gps.csv, as navigate\n"
        "wrote them, and writes one self-contained page.");
    // Shared with the callback, which runs after this function has returned; the options below
    // write straight into its members.
    auto o = std::make_shared<ReportOptions>();
    cmd->add_option("PREFIX", o->prefix, "Prefix of navigate's output files")->required();
    cmd->add_option("--out", o->out, "The HTML page to write")->required();
    cmd->add_option("--truth", o->truth, "The simulator's truth.csv, overlaid");
    cmd->add_option("--title", o->title, "Heading of the page");
    // The default comes from ReportOptions, and capture_default_str copies it into the help text
    // as it stands at this call.
    cmd->add_option("--half-swath", o->half_swath, "Scan angle of the swath edges, degrees")
        ->check(number_within(0.0, 89.0))
        ->capture_default_str();
    add_surface_options(*cmd, o->surface);
    cmd->callback([o] {
        // The exception sets the exit status and skips the success message, so that line appears
        // only once the page has been written.
        if (!write_report(*o)) throw CLI::RuntimeError(kFailedStatus);
        std::printf(" report written to %s\n", o->out.c_str());
    });
}

}  // namespace zuzivurez::tool
