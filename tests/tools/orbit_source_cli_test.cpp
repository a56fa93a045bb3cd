// What navigate tells of the orbit on a simulated 5-minute LAC pass at
// 800 km: the residual file written from the fixes set-up used, and a
// warning, the orbit files and the netCDF attributes when the orbit is
// degraded (fixes all refused, a fit that did not converge), with --strict
// failing the run.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "support/tool_run.h"
#include "zuzivurez/csv_table.h"

namespace zuzivurez::testing {
namespace {

namespace fs = std::filesystem;

ToolRun run_tool(const fs::path& dir, const std::string& args) {
    return run_tool_in(dir.string(), args, "NAVCTL NAVQC ORBCTL ELEMENTS");
}

std::string netcdf_text(const fs::path& path, const char* name) {
    int nc = -1;
    if (nc_open(path.c_str(), NC_NOWRITE, &nc) != NC_NOERR) return "<no file>";
    std::size_t len = 0;
    std::string v = "<missing>";
    if (nc_inq_attlen(nc, NC_GLOBAL, name, &len) == NC_NOERR) {
        v.assign(len, '\0');
        nc_get_att_text(nc, NC_GLOBAL, name, v.data());
    }
    nc_close(nc);
    return v;
}

// The pass and its parameter files; each test navigates a copy.
class OrbitSourceCli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pass_ = new TempDir;
        const ToolRun r = run_tool(pass_->path(),
                                   "simulate --out . --mode lac --duration 300 --altitude 800 "
                                   "--noise-gps-pos 0.015");
        ASSERT_EQ(r.status, 0) << r.err;
    }
    static void TearDownTestSuite() {
        delete pass_;
        pass_ = nullptr;
    }
    void SetUp() override { fresh_copy(); }
    // The pass's files alone in the test's directory.
    void fresh_copy() const {
        for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
        for (const auto& entry : fs::directory_iterator(pass_->path()))
            fs::copy_file(entry.path(), fs::path(dir_.path()) / entry.path().filename());
    }
    // Replaces what `pattern` matches in orbctl.nl.
    void set_orbctl(const std::string& pattern, const std::string& by) const {
        const std::string path = dir_.file("orbctl.nl");
        const std::string text = std::regex_replace(read_file(path), std::regex(pattern), by);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    tool::CsvTable orbit_csv() const {
        tool::CsvTable t;
        std::string error;
        EXPECT_TRUE(t.read(dir_.file("frames.orbit.csv"), error)) << error;
        return t;
    }
    std::string source() const {
        const tool::CsvTable t = orbit_csv();
        return t.rows() == 1 ? t.text(0, t.column({"orbit_source"})) : "<no row>";
    }

    static TempDir* pass_;
    TempDir dir_;
};
TempDir* OrbitSourceCli::pass_ = nullptr;

TEST_F(OrbitSourceCli, ResidualFileHoldsTheFixesTheFitUsedInTheOrbitsOwnDirections) {
    // The simulator accepts positions around its own 800 km orbit, beyond
    // the sample window of 7070 to 7110 km.
    ASSERT_NE(read_file(dir_.file("orbctl.nl")).find("pmaglm = 7170.0, 7200.0"), std::string::npos);
    const ToolRun r = run_tool(dir_.path(), "navigate frames.bin --params . --netcdf nav.nc");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("READ_GPS: +([0-9]+) +valid GPS vectors")));
    const int fixes = std::stoi(m[1]);
    EXPECT_EQ(fixes, 301);

    tool::CsvTable gps;
    std::string error;
    ASSERT_TRUE(gps.read(dir_.file("frames.gps.csv"), error)) << error;
    ASSERT_EQ(gps.rows(), static_cast<std::size_t>(fixes));
    int along = 0, cross = 0, radial = 0, total = 0, edited = 0;
    ASSERT_TRUE(gps.require({"along_m"}, along, error) && gps.require({"cross_m"}, cross, error) &&
                gps.require({"radial_m"}, radial, error) &&
                gps.require({"residual_m"}, total, error) && gps.require({"edited"}, edited, error))
        << error;
    double sum = 0.0, radial_sum = 0.0;
    int kept = 0;
    for (std::size_t k = 0; k < gps.rows(); ++k) {
        // The three directions split the residual, to the millimetres written.
        const double split = std::hypot(gps.at(k, along), gps.at(k, cross), gps.at(k, radial));
        EXPECT_NEAR(split, gps.at(k, total), 0.002) << k;
        if (gps.at(k, edited) != 0.0) continue;
        ++kept;
        sum += gps.at(k, total) * gps.at(k, total);
        radial_sum += gps.at(k, radial);
    }
    // GPS noise of 15 m per axis, the fit's own orbit through it.
    const double rms = std::sqrt(sum / kept);
    EXPECT_GT(rms, 20.0);
    EXPECT_LT(rms, 32.0);
    EXPECT_LT(std::fabs(radial_sum / kept), 3.0);

    const tool::CsvTable orbit = orbit_csv();
    ASSERT_EQ(orbit.rows(), 1u);
    EXPECT_EQ(source(), "fitted");
    EXPECT_EQ(orbit.at(0, orbit.column({"gps_fixes"})), fixes);
    EXPECT_EQ(orbit.at(0, orbit.column({"fixes_used"})), kept);
    EXPECT_NEAR(orbit.at(0, orbit.column({"residual_rms_m"})), rms, 0.01);
    EXPECT_EQ(netcdf_text(dir_.file("nav.nc"), "orbit_source"), "fitted");
    EXPECT_EQ(netcdf_text(dir_.file("nav.nc"), "orbit_warning"), "<missing>");
}

TEST_F(OrbitSourceCli, DegradedOrbitIsWarnedOfAndFailsUnderStrict) {
    struct Case {
        const char* what;
        const char* pattern;  // of orbctl.nl, and its replacement
        const char* by;
        const char* source;
        const char* warning;  // words of the warning on standard error
    };
    const Case cases[] = {
        {"every fix refused", "pmaglm = [^\n]*", "pmaglm = 7070.0, 7110.0",
         "stored elements without fit", "set-up accepted none"},
        {"no fit asked", "fit = F", "fit = T", "stored elements without fit",
         "no fit to the 301 GPS fixes"},
        // A tolerance below the elements' rounding is never met.
        {"fit that never converges", "updtol = [^\n]*",
         "updtol = 1e-14, 1e-14, 1e-14, 1e-14, 1e-14, 1e-14", "failed fit",
         "did not converge in 10 iterations"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_copy();
        set_orbctl(c.pattern, c.by);
        for (const bool strict : {false, true}) {
            SCOPED_TRACE(strict);
            fs::remove(dir_.file("frames.navblk"));
            const ToolRun r = run_tool(
                dir_.path(), std::string("navigate frames.bin --params . --netcdf nav.nc") +
                                 (strict ? " --strict" : ""));
            EXPECT_EQ(r.status, strict ? 1 : 0) << r.out << r.err;
            EXPECT_NE(r.err.find("zuzivurez navigate: warning: frames.bin: "), std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
            // The outputs are written all the same.
            EXPECT_TRUE(fs::exists(dir_.file("frames.navblk")));
            EXPECT_EQ(source(), c.source);
            EXPECT_EQ(netcdf_text(dir_.file("nav.nc"), "orbit_source"), c.source);
            EXPECT_NE(netcdf_text(dir_.file("nav.nc"), "orbit_warning").find(c.warning),
                      std::string::npos);
        }
    }
}

}  // namespace
}  // namespace zuzivurez::testing
