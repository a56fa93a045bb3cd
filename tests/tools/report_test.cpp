// The report of a navigated simulated pass: one self-contained page with
// its four figures embedded, which a browser renders; and the refusal of
// navigate outputs that do not fit together.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "simulator/pass.h"
#include "support/test_files.h"
#include "zuzivurez/navigate.h"
#include "zuzivurez/report.h"

namespace zuzivurez::tool {
namespace {

namespace fs = std::filesystem;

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

// A five-minute LAC pass with a tilt change, navigated.
class Report : public ::testing::Test {
protected:
    void SetUp() override {
        simulator::Options o;
        o.mode = simulator::Mode::lac;
        o.duration = 300.0;
        o.tilt_moves = {{120.0, simulator::TiltState::aft}};
        simulator::Pass pass;
        std::string error;
        ASSERT_TRUE(simulator::simulate(o, pass, error)) << error;
        ASSERT_TRUE(simulator::write_pass(o, pass, dir_.path(), error)) << error;
        NavigateOptions n;
        n.frames = dir_.file("frames.bin");
        n.dirs = {dir_.path(), dir_.path(), dir_.path(), dir_.path()};
        n.out_prefix = dir_.file("nav");
        NavigateOutcome outcome;
        ::testing::internal::CaptureStdout();
        const bool ok = run_navigate(n, outcome);
        const std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok) << out;
    }
    testing::TempDir dir_;
};

TEST_F(Report, IsOneSelfContainedPageThatABrowserRenders) {
    ReportOptions r;
    r.prefix = dir_.file("nav");
    r.truth = dir_.file("truth.csv");
    r.out = dir_.file("report.html");
    ASSERT_TRUE(write_report(r));
    const std::string html = slurp(r.out);
    EXPECT_EQ(count(html, "src=\"data:image/png;base64,iVBORw0KGgo"), 4u);  // PNG signature
    EXPECT_EQ(count(html, "src=\"http"), 0u);
    EXPECT_NE(html.find("<td>centre pixel</td>"), std::string::npos);

    // Rendered by headless Chromium into a screenshot of some size: the
    // page loads and its figures decode.
    const char* const browsers[] = {"/usr/bin/chromium", "/usr/bin/chromium-browser",
                                    "/usr/bin/google-chrome"};
    const char* browser = nullptr;
    for (const char* b : browsers)
        if (fs::exists(b)) browser = b;
    if (browser == nullptr) GTEST_SKIP() << "no headless browser to render the page";
    const std::string shot = dir_.file("shot.png");
    // The browser's own sandbox does not start for root, so it is turned
    // off only there; the network-facing background services stay off.
    const char* const sandbox = geteuid() == 0 ? " --no-sandbox" : "";
    const std::string cmd = std::string("'") + browser + "' --headless" + sandbox +
                            " --disable-gpu --hide-scrollbars --no-first-run"
                            " --disable-background-networking --disable-component-update"
                            " --disable-sync "
                            "--window-size=1200,3200 --user-data-dir='" +
                            dir_.file("profile") + "' --screenshot='" + shot + "' 'file://" +
                            r.out + "' >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
    const std::string png = slurp(shot);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // A blank page compresses to a few kilobytes; four figures do not.
    EXPECT_GT(png.size(), 100000u);
}

TEST_F(Report, SaysHowTheOrbitWasDeterminedAndWhenItIsDegraded) {
    ReportOptions r;
    r.prefix = dir_.file("nav");
    r.out = dir_.file("report.html");
    ASSERT_TRUE(write_report(r));
    std::string html = slurp(r.out);
    const std::size_t row = html.find("<tr><th>orbit</th><td>fitted: 301 of 301 GPS fixes kept, ");
    ASSERT_NE(row, std::string::npos);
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
                        "elements' without a fit"),
              std::string::npos);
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
