// The report of a navigated simulated pass: one self-contained page with
// its four figures inline as SVG, which a browser renders; its track,
// markers, legends and facts against the simulator's truth; and the
// refusal of navigate outputs that do not fit together.
#include <GeographicLib/Geocentric.hpp>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "sibling/numeric/angles.h"
#include "simulator/pass.h"
#include "support/test_files.h"
#include "zuzivurez/navigate.h"
#include "zuzivurez/report.h"

namespace zuzivurez::tool {
namespace {

namespace fs = std::filesystem;
constexpr double kDeg = sibling::kRadiansPerDegree;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The markup of the page's figure with the given id, caption included.
std::string figure(const std::string& page, const std::string& id) {
    const std::size_t at = page.find("<figure id=\"" + id + "\"");
    if (at == std::string::npos) return {};
    return page.substr(at, page.find("</figure>", at) - at);
}

// What a reader sees of some markup: its text without the tags.
std::string text_of(const std::string& markup) {
    return std::regex_replace(markup, std::regex("<[^>]*>"), "");
}

// The colour of the legend entry that reads `what`.
std::string legend_colour(const std::string& fig, const std::string& what) {
    std::smatch m;
    const std::regex entry("background:(#[0-9A-F]{6})\"></span>" + what);
    return std::regex_search(fig, m, entry) ? m[1].str() : std::string("none");
}

// Drawn lines of a colour with more than `points` vertices.
std::size_t long_lines(const std::string& fig, const std::string& colour, std::size_t points) {
    std::size_t n = 0;
    const std::regex line("<polyline[^>]*stroke=\"" + colour + "\"[^>]*points=\"([^\"]*)\"");
    for (std::sregex_iterator it(fig.begin(), fig.end(), line), end; it != end; ++it)
        n += count((*it)[1].str(), " ") + 1 > points;
    return n;
}

// The headless browser, if one is installed.
const char* browser() {
    for (const char* b :
         {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome"})
        if (fs::exists(b)) return b;
    return nullptr;
}

// Runs the browser on a page with `what` (--screenshot=..., --dump-dom)
// and its standard output into `out`; true when it exits with 0.
bool run_browser(const testing::TempDir& dir, const std::string& page, const std::string& what,
                 const std::string& out) {
    // The browser's own sandbox does not start for root, so it is turned
    // off only there; the network-facing background services stay off.
    const char* const sandbox = geteuid() == 0 ? " --no-sandbox" : "";
    const std::string cmd = std::string("'") + browser() + "' --headless" + sandbox +
                            " --disable-gpu --hide-scrollbars --no-first-run"
                            " --disable-background-networking --disable-component-update"
                            " --disable-sync --window-size=1200,3200 --user-data-dir='" +
                            dir.file("profile") + "' " + what + " 'file://" + page + "' >'" + out +
                            "' 2>/dev/null";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Geodetic latitude and longitude (degrees) below an earth-fixed position (km).
void below(const double pos[3], double& lat, double& lon) {
    double h = 0.0;
    GeographicLib::Geocentric::WGS84().Reverse(1000.0 * pos[0], 1000.0 * pos[1], 1000.0 * pos[2],
                                               lat, lon, h);
}

// A five-minute LAC pass on the night side, the instrument tilted aft
// after two minutes, with GPS fixes 40 km off along the track for twenty
// seconds, which the orbit fit leaves out; navigated on the sensor path.
class Report : public ::testing::Test {
protected:
    void SetUp() override {
        simulator::Options o;
        o.mode = simulator::Mode::lac;
        o.duration = 300.0;
        o.tilt_moves = {{120.0, simulator::TiltState::aft}};
        o.faults = {{simulator::FaultKind::gps_outlier, 1200, 1320}};
        o.gps_outlier_km = 40.0;
        std::string error;
        ASSERT_TRUE(simulator::simulate(o, pass_, error)) << error;
        ASSERT_TRUE(simulator::write_pass(o, pass_, dir_.path(), error)) << error;
        NavigateOptions n;
        n.frames = dir_.file("frames.bin");
        n.dirs = {dir_.path(), dir_.path(), dir_.path(), dir_.path()};
        n.out_prefix = dir_.file("nav");
        n.attitude = 1;
        n.truth = dir_.file("truth.csv");
        NavigateOutcome outcome;
        ::testing::internal::CaptureStdout();
        const bool ok = run_navigate(n, outcome);
        const std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok) << out;
        ASSERT_TRUE(outcome.comparison.has_value());
        comparison_ = *outcome.comparison;
    }
    testing::TempDir dir_;
    simulator::Pass pass_;
    Comparison comparison_;
};

TEST_F(Report, IsOneSelfContainedPageThatABrowserRendersWithItsLegendsAndLabels) {
    ReportOptions r;
    r.prefix = dir_.file("nav");
    r.truth = dir_.file("truth.csv");
    r.out = dir_.file("report.html");
    r.surface.name = "geoid";
    ASSERT_TRUE(write_report(r));
    const std::string html = slurp(r.out);
    // Five figures inline, whole, nothing to fetch or decode.
    EXPECT_EQ(count(html, "<svg"), 5u);
    EXPECT_EQ(count(html, "</svg>"), 5u);
    EXPECT_EQ(count(html, "<?xml"), 0u);
    EXPECT_EQ(count(html, "<img"), 0u);
    EXPECT_EQ(count(html, "base64"), 0u);
    EXPECT_EQ(count(html, "src=\"http"), 0u);
    EXPECT_NE(html.find("<td>centre pixel</td>"), std::string::npos);

    if (browser() == nullptr) GTEST_SKIP() << "no headless browser to render the page";
    // A screenshot of some size: the page loads and its figures render.
    const std::string shot = dir_.file("shot.png");
    ASSERT_TRUE(run_browser(dir_, r.out, "--screenshot='" + shot + "'", dir_.file("log")));
    const std::string png = slurp(shot);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // A blank page compresses to a few kilobytes; four figures do not.
    EXPECT_GT(png.size(), 100000u);

    // The page as the browser built it: the figures' labels are text.
    ASSERT_TRUE(run_browser(dir_, r.out, "--dump-dom", dir_.file("dom.html")));
    const std::string dom = slurp(dir_.file("dom.html"));
    ASSERT_EQ(count(dom, "<svg"), 5u);
    // Flag rows by the words' names; colours by the values' meanings.
    const std::string flags = figure(dom, "flags");
    for (const char* name :
         {"navigation failed", "no orbit", "no sun-sensor vector", "no horizon scanner",
          "attitude flagged", "time tag unusable", "tilt", "attitude degraded"})
        EXPECT_NE(text_of(flags).find(name), std::string::npos) << name;
    EXPECT_NE(text_of(flags).find("value 1: the row's condition holds"), std::string::npos);
    EXPECT_NE(text_of(flags).find("value 2: usable with care"), std::string::npos);
    EXPECT_EQ(dom.find("1 (red)"), std::string::npos);
    // Times in UTC on every strip chart.
    for (const char* id : {"attitude", "flags", "orbit-fit", "heights"}) {
        const std::string text = text_of(figure(dom, id));
        EXPECT_NE(text.find("UTC, from 2004-04-10 10:00:00 UTC"), std::string::npos) << id;
        EXPECT_TRUE(std::regex_search(text, std::regex("10:0[1-4]:[0-5][0-9]"))) << id;
    }
    // GPS residuals in the orbit's three directions.
    const std::string fit = text_of(figure(dom, "orbit-fit"));
    for (const char* axis : {"along track (m)", "cross track (m)", "radial (m)"})
        EXPECT_NE(fit.find(axis), std::string::npos) << axis;
    // The swath's heights on the geoid named in the report.
    const std::string heights = text_of(figure(dom, "heights"));
    EXPECT_NE(heights.find("height (m)"), std::string::npos);
    EXPECT_NE(heights.find("on the geoid ("), std::string::npos) << heights;
    // The map: the start named, longitudes as east or west of at most 180.
    const std::string track = figure(dom, "track");
    EXPECT_NE(text_of(track).find("start 10:00:00"), std::string::npos);
    const std::string labels = text_of(track);
    std::size_t longitudes = 0;
    const std::regex lon("([0-9]+)°([EW]?)");
    for (std::sregex_iterator it(labels.begin(), labels.end(), lon), end; it != end; ++it) {
        EXPECT_LE(std::stoi((*it)[1].str()), 180) << (*it)[0].str();
        longitudes += (*it)[2].length() > 0;
    }
    EXPECT_GE(longitudes, 2u);
}

// What the page says of the track, the tilt, the night and the edited
// fixes, against the truth; and that what the legends name is drawn.
TEST_F(Report, TrackTiltNightAndEditedFixesAgreeWithTheTruth) {
    ReportOptions r;
    r.prefix = dir_.file("nav");
    r.out = dir_.file("report.html");
    ASSERT_TRUE(write_report(r));
    const std::string html = slurp(r.out);

    // Start and end below the spacecraft, and the heading at the start.
    std::smatch m;
    const std::string place = "([0-9.]+)° ([NS]), ([0-9.]+)° ([EW])";
    ASSERT_TRUE(
        std::regex_search(html, m,
                          std::regex("starts at " + place +
                                     " flying (\\w+) \\(heading ([0-9.]+)°\\), ends at " + place)))
        << html.substr(0, 3000);
    auto signed_at = [&](int k, const char* negative) {
        return (m[k + 1].str() == negative ? -1.0 : 1.0) * std::stod(m[k].str());
    };
    const simulator::TruthRow &first = pass_.truth.front(), &last = pass_.truth.back();
    double lat = 0.0, lon = 0.0;
    below(first.ef, lat, lon);
    EXPECT_NEAR(signed_at(1, "S"), lat, 0.02);
    EXPECT_NEAR(signed_at(3, "W"), lon, 0.02);
    const double east = -std::sin(lon * kDeg) * first.ef[3] + std::cos(lon * kDeg) * first.ef[4];
    const double north = -std::sin(lat * kDeg) * std::cos(lon * kDeg) * first.ef[3] -
                         std::sin(lat * kDeg) * std::sin(lon * kDeg) * first.ef[4] +
                         std::cos(lat * kDeg) * first.ef[5];
    const double heading = std::fmod(std::atan2(east, north) / kDeg + 360.0, 360.0);
    EXPECT_NEAR(std::stod(m[6].str()), heading, 0.5);
    EXPECT_EQ(m[5].str(), std::fabs(heading - 180.0) < 45.0 ? "south" : "north");
    // Below the spacecraft, not where the tilted sensor looks.
    below(last.ef, lat, lon);
    EXPECT_NEAR(signed_at(7, "S"), lat, 0.02);
    EXPECT_NEAR(signed_at(9, "W"), lon, 0.02);

    // Tilted aft, the swath centre lies behind the spacecraft.
    ASSERT_TRUE(std::regex_search(
        html, m,
        std::regex("([0-9.]+) km (ahead|behind) at tilt ([-+0-9.]+)° at the first line, "
                   "([0-9.]+) km (ahead|behind) at tilt ([-+0-9.]+)° at the last")));
    EXPECT_LT(std::stod(m[1].str()), 2.0);
    EXPECT_EQ(m[5].str(), "behind");
    EXPECT_NEAR(std::stod(m[4].str()), 262.0, 8.0);
    EXPECT_NEAR(std::stod(m[6].str()), 20.0, 0.2);

    // The night and the earth's shadow, as the truth has them.
    std::size_t night = 0, shadow = 0;
    for (const simulator::TruthRow& t : pass_.truth) {
        below(t.ef, lat, lon);
        const double up[3] = {std::cos(lat * kDeg) * std::cos(lon * kDeg),
                              std::cos(lat * kDeg) * std::sin(lon * kDeg), std::sin(lat * kDeg)};
        night += up[0] * t.sun_ef[0] + up[1] * t.sun_ef[1] + up[2] * t.sun_ef[2] < 0.0;
        shadow += !t.sunlit;
    }
    const double lines = static_cast<double>(pass_.truth.size());
    ASSERT_TRUE(std::regex_search(
        html, m,
        std::regex("([0-9.]+) % of the lines at night below the spacecraft, ([0-9.]+) % with")));
    EXPECT_GT(shadow, 0u);
    EXPECT_NEAR(std::stod(m[1].str()), 100.0 * static_cast<double>(night) / lines, 0.5);
    EXPECT_NEAR(std::stod(m[2].str()), 100.0 * static_cast<double>(shadow) / lines, 0.5);
    // The same shares in navigate's comparison with the truth.
    EXPECT_NEAR(comparison_.night_share, static_cast<double>(night) / lines, 0.005);
    EXPECT_NEAR(comparison_.shadow_share, static_cast<double>(shadow) / lines, 0.005);

    // Where the sun sensors see nothing, the page says the shadow is why.
    ASSERT_TRUE(std::regex_search(
        html, m,
        std::regex("No sun-sensor vector on ([0-9.]+) % of the lines; ([0-9.]+) % of those lie in "
                   "the earth&apos;s shadow")));
    EXPECT_NEAR(std::stod(m[1].str()), 100.0 * static_cast<double>(shadow) / lines, 2.0);
    EXPECT_GT(std::stod(m[2].str()), 95.0);

    // What the map's legend names is drawn in its colour: the tracks as
    // long lines, the start and three arrowheads as filled marks.
    const std::string map = figure(html, "track");
    for (const char* what : {"sub-satellite track", "swath centre", "swath edges"})
        EXPECT_GE(long_lines(map, legend_colour(map, what), 100), 1u) << what;
    const std::string ink = legend_colour(map, "start of the file");
    EXPECT_EQ(ink, legend_colour(map, "flight direction"));
    EXPECT_EQ(count(map, "fill=\"" + ink + "\""), 4u);
    // The shaded night behind every strip chart.
    for (const char* id : {"attitude", "flags", "orbit-fit", "heights"}) {
        const std::string fig = figure(html, id);
        const std::string dark = legend_colour(fig, "night below, spacecraft in the earth");
        EXPECT_GE(count(fig, "fill=\"" + dark + "\""), 1u) << id;
    }

    // The fixes the fit left out, counted and marked in each of the
    // three components.
    ASSERT_TRUE(std::regex_search(html, m, std::regex("of which the fit left out ([0-9]+)")));
    const std::size_t edited = std::stoul(m[1].str());
    EXPECT_GE(edited, 10u);
    const std::string fit = figure(html, "orbit-fit");
    EXPECT_EQ(count(fit, "fill=\"" + legend_colour(fit, "fix the fit left out") + "\""),
              3 * edited);
}

TEST_F(Report, SaysHowTheOrbitWasDeterminedAndWhenItIsDegraded) {
    ReportOptions r;
    r.prefix = dir_.file("nav");
    r.out = dir_.file("report.html");
    ASSERT_TRUE(write_report(r));
    std::string html = slurp(r.out);
    const std::size_t row = html.find("<tr><th>orbit</th><td>fitted: ");
    ASSERT_NE(row, std::string::npos);
    EXPECT_NE(html.find(" GPS fixes kept, ", row), std::string::npos);
    EXPECT_NE(html.find(" iterations, residual ", row), std::string::npos);
    EXPECT_EQ(html.find("class=\"warning\""), std::string::npos);

    // Every fix refused: the orbit is the stored elements'.
    std::ofstream(dir_.file("nav.orbit.csv"), std::ios::trunc)
        << "orbit_source,gps_records,gps_fixes,fixes_used,iterations,residual_rms_m\n"
           "stored elements without fit,601,0,0,0,nan\n";
    ASSERT_TRUE(write_report(r));
    html = slurp(r.out);
    EXPECT_NE(html.find("<tr><th>orbit</th><td>stored elements without fit (0 GPS fixes accepted "
                        "from 601 records)</td></tr>"),
              std::string::npos);
    EXPECT_NE(html.find("<p class=\"warning\">The orbit of this file is degraded: it is the stored "
                        "elements&apos; without a fit"),
              std::string::npos);
    EXPECT_EQ(html.find("starting elements"), std::string::npos);

    // A file of a batch: where its starting elements came from.
    for (const char* source : {"tle", "gps"}) {
        std::ofstream(dir_.file("nav.orbit.csv"), std::ios::trunc)
            << "orbit_source,gps_records,gps_fixes,fixes_used,iterations,residual_rms_m,"
               "elements_source,elements_age_days\n"
               "fitted,601,601,601,2,17.1,"
            << source << ",0.4512\n";
        ASSERT_TRUE(write_report(r));
        html = slurp(r.out);
        const std::string what = std::string(source) == "tle"
                                     ? "the two-line element set of the data&apos;s day"
                                     : "a state from the file&apos;s own GPS fixes";
        EXPECT_NE(html.find("<tr><th>starting elements of the orbit fit</th><td>" + what +
                            ", 0.45 days before the data</td></tr>"),
                  std::string::npos)
            << source;
    }
}

TEST_F(Report, RefusesBlocksAndLinesThatDoNotMatch) {
    {
        std::ofstream cut(dir_.file("nav.navblk"), std::ios::binary | std::ios::app);
        cut << "x";
    }
    ReportOptions r;
    r.prefix = dir_.file("nav");
    r.out = dir_.file("report.html");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(write_report(r));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("nav.navblk: "), std::string::npos) << err;
    EXPECT_NE(err.find("is not a whole number of 140-byte blocks"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(r.out));
}

}  // namespace
}  // namespace zuzivurez::tool
