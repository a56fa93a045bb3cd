// The navigate command on a 20-minute GAC file whose GPS fixes follow a
// known orbit: outputs, the netCDF file's conventions, segmenting, and the
// inputs it refuses before navigating.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/orbit_truth.h"
#include "support/record_builder.h"
#include "support/test_files.h"
#include "support/tool_run.h"

namespace zuzivurez::testing {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened yields an empty string and no exception, so a missing output shows
// up as a failed comparison in the test that reads it. Binary mode keeps the bytes as stored,
// which the frame file needs when it is cut by byte count.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// With NAVCTL and friends unset, so that only the options name the
// parameter directories.
ToolRun run_tool(const fs::path& dir, const std::string& args) {
    // The listed variables are cleared for the child run. Without that, a developer's own NAVCTL
    // setting could stand in for --params, and the run without that option would not be refused.
    return run_tool_in(dir.string(), args, "NAVCTL NAVQC ORBCTL ELEMENTS");
}

// Counts newline characters, so a last line without one is not counted. The comparison of each
// character adds 0 or 1.
std::size_t count_lines(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// The parameter files, an elements store a day old and a 20-minute GAC
// file with a steady reported attitude and the instrument at nadir.
class NavigateCli : public ::testing::Test {
protected:
    // Runs once for the suite, so the tests share one folder and one frames.bin. Each test that
    // writes outputs gives them names of its own (frames and nav.nc, abs, short, unmade); a new
    // test should do the same, or it may read what another one left.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        for (const char* name : {"navctl.dat", "navqc.dat", "orbctl.nl"})
            fs::copy_file(fs::path(ZZ_SOURCE_DIR) / "data" / name, dir_->file(name));
        // The store's epoch is the same epoch the truth orbit below starts from, while the shape
        // of the file places its frames a day later. Set-up therefore has to carry the elements
        // forward before it can use the GPS fixes.
        ASSERT_TRUE(write_store(dir_->file("elements.dat"), kDayOldElements, kEpochYear, kEpochDay,
                                kEpochSec));
        TruthOrbit truth(kTrueElements, kEpochYear, kEpochDay, kEpochSec, 3 * 1440);
        ASSERT_TRUE(truth.ok());
        FileShape shape = day_after_gac_file();
        shape.seconds = 1200.0;
        const sibling::GConst g;
        // The pair of readings that stands for a tilt angle of zero. Every frame gets the same
        // pair, so the tilt never changes within the file.
        float nadir[2] = {0.0f, 0.0f};
        ASSERT_TRUE(tilt_readings_for(g, 0.0f, nadir[0], nadir[1]));
        std::ofstream out(dir_->file("frames.bin"), std::ios::binary);
        // The builder's records already hold times and GPS fixes from the truth orbit; only the
        // attitude and tilt are replaced here.
        for (const navinput& r : build_file(truth, shape)) {
            const navinput f = RecordBuilder(r)
                                   .attitude(0.05f, -0.02f, 0.01f)
                                   .tilt_all(kTiltNadir, nadir[0], nadir[1])
                                   .build();
            // The tool reads frames as raw structs, so the record goes out byte for byte with no
            // header or separator. The file's size is then a whole multiple of the frame size,
            // which the tool checks before navigating.
            out.write(reinterpret_cast<const char*>(&f), sizeof f);
            // The tests derive their expected line, block and segment counts from this count, not
            // from the duration.
            ++frames_;
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    static fs::path dir() { return dir_->path(); }

    static TempDir* dir_;
    static int frames_;
};
TempDir* NavigateCli::dir_ = nullptr;
int NavigateCli::frames_ = 0;

// One run of the tool feeds all the checks: first the flat files, by size and content, then the
// netCDF file's attributes, types, storage and values. Most netCDF inquiries below go unchecked on
// purpose of brevity in the test body: their results start at values the expectations reject, such
// as NC_NAT or -1.
TEST_F(NavigateCli, WritesBlocksTiltRecordsCsvAndCfNetcdf) {
    const ToolRun r = run_tool(dir(), "navigate frames.bin --params . --netcdf nav.nc --pixels 64");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Each GAC frame holds five scan lines, and each line gives one block and one CSV row.
    const std::size_t lines = static_cast<std::size_t>(frames_) * 5;
    EXPECT_NE(r.out.find(" " + std::to_string(lines) + " lines navigated"), std::string::npos)
        << r.out;
    EXPECT_EQ(fs::file_size(dir() / "frames.navblk"), lines * sizeof(navblk));
    EXPECT_EQ(fs::file_size(dir() / "frames.tiltblk"), sizeof(tiltblk));  // one segment
    const std::string csv = slurp(dir() / "frames.csv");
    // One row for each line plus the heading.
    EXPECT_EQ(count_lines(csv), lines + 1);
    // A search limited to position 0 is a prefix test: it gives 0 on a match and npos otherwise.
    EXPECT_EQ(csv.rfind("line,year,day,sec,x_km", 0), 0u);
    EXPECT_GT(count_lines(slurp(dir() / "frames.gps.csv")), 100u);

    // The blocks as stored: every line navigated, the centre of the scan
    // on the ground below the spacecraft.
    std::vector<navblk> blocks(lines);
    // The size check above matters to this read: a short file would leave zeroed blocks at the
    // end, and their failed flag would read as 0.
    std::ifstream(dir() / "frames.navblk", std::ios::binary)
        .read(reinterpret_cast<char*>(blocks.data()),
              static_cast<std::streamsize>(lines * sizeof(navblk)));
    for (const navblk& b : blocks) ASSERT_EQ(b.navflg[ZZ_FLAG_FAILED], 0);

    int nc = -1;
    ASSERT_EQ(nc_open((dir() / "nav.nc").c_str(), NC_NOWRITE, &nc), NC_NOERR);
    // An absent attribute comes back as a marker text, so an equality check fails with a readable
    // value and a presence check can compare against the marker. The length is asked for first
    // because netCDF does not promise a terminating null in text attributes.
    auto text_att = [&](int var, const char* name) {
        std::size_t len = 0;
        if (nc_inq_attlen(nc, var, name, &len) != NC_NOERR) return std::string("<missing>");
        std::string v(len, '\0');
        nc_get_att_text(nc, var, name, v.data());
        return v;
    };
    // A failed lookup marks the test as failed but lets it go on. The id then stays -1, which is
    // also NC_GLOBAL, so later attribute messages for that name may describe the global
    // attributes.
    auto var_id = [&](const char* name) {
        int id = -1;
        EXPECT_EQ(nc_inq_varid(nc, name, &id), NC_NOERR) << name;
        return id;
    };
    int format = 0;
    nc_inq_format(nc, &format);
    EXPECT_EQ(format, NC_FORMAT_NETCDF4);
    EXPECT_EQ(text_att(NC_GLOBAL, "Conventions"), "CF-1.10, ACDD-1.3");
    EXPECT_EQ(text_att(NC_GLOBAL, "input_frames"), "frames.bin");
    EXPECT_EQ(text_att(NC_GLOBAL, "zuzivurez_version").empty(), false);
    const std::string created = text_att(NC_GLOBAL, "date_created");
    EXPECT_EQ(created.size(), 20u) << created;  // 2027-01-03T06:58:47Z
    // The history must open with the very stamp of date_created, so both have to come from one
    // reading of the clock.
    EXPECT_EQ(text_att(NC_GLOBAL, "history").rfind(created + " zuzivurez ", 0), 0u);
    EXPECT_NE(text_att(NC_GLOBAL, "history").find(" navigate frames.bin"), std::string::npos);
    // The file starts at 22:00:01 of the 10th and lasts 20 minutes.
    EXPECT_EQ(text_att(NC_GLOBAL, "time_coverage_start"), "2004-04-10T22:00:01.000Z");
    // Kept until the time variable has been read, since the expected text is built from the last
    // line's time.
    const std::string coverage_end = text_att(NC_GLOBAL, "time_coverage_end");
    EXPECT_EQ(text_att(var_id("time"), "units"), "seconds since 2004-04-10 00:00:00");
    EXPECT_EQ(text_att(var_id("lat"), "units"), "degrees_north");
    EXPECT_EQ(text_att(var_id("lon"), "units"), "degrees_east");
    // Values given per line name only time as coordinate, vectors add the label of their axis, and
    // per-pixel values add lat and lon.
    EXPECT_EQ(text_att(var_id("yaw"), "coordinates"), "time");
    EXPECT_EQ(text_att(var_id("sc_position"), "coordinates"), "time xyz_label");
    EXPECT_EQ(text_att(var_id("solar_zenith"), "coordinates"), "time lat lon");

    // The flag words as bytes, their values of the same type.
    const struct {
        const char* name;
        std::vector<unsigned char> values;
    } flags[] = {
        {"flag_navigation_failed", {0, 1}}, {"flag_no_orbit", {0, 1}},
        {"flag_no_sun_sensor", {0, 1}},     {"flag_no_horizon_scanner", {0, 1}},
        {"flag_attitude", {0, 1}},          {"flag_time", {0, 1}},
        {"flag_tilt", {0, 1, 2}},           {"flag_attitude_degraded", {0, 1}},
    };
    // CF asks that flag_values have the type of the variable itself, so both types are checked.
    // The vector takes its length from the attribute, which makes a surplus or missing value fail
    // the comparison too. Only flag_tilt has a third state.
    for (const auto& f : flags) {
        SCOPED_TRACE(f.name);
        const int id = var_id(f.name);
        nc_type type = NC_NAT, att_type = NC_NAT;
        std::size_t len = 0;
        nc_inq_vartype(nc, id, &type);
        EXPECT_EQ(type, NC_UBYTE);
        ASSERT_EQ(nc_inq_att(nc, id, "flag_values", &att_type, &len), NC_NOERR);
        EXPECT_EQ(att_type, NC_UBYTE);
        std::vector<unsigned char> values(len);
        nc_get_att_uchar(nc, id, "flag_values", values.data());
        EXPECT_EQ(values, f.values);
        EXPECT_NE(text_att(id, "flag_meanings"), "<missing>");
    }
    nc_type pixel_flag_type = NC_NAT;
    nc_inq_vartype(nc, var_id("pixel_flag"), &pixel_flag_type);
    EXPECT_EQ(pixel_flag_type, NC_UBYTE);
    // The pixel flag is described by masks, since its bits can be set together, unlike the
    // exclusive values of the line flags.
    EXPECT_NE(text_att(var_id("pixel_flag"), "flag_masks"), "<missing>");

    // Pixels in chunks of 512 whole lines, shuffled and deflated at level 1.
    for (const char* name : {"lat", "solar_azimuth", "pixel_flag"}) {
        SCOPED_TRACE(name);
        int storage = -1, shuffle = 0, deflate = 0, level = 0;
        std::size_t chunk[2] = {};
        nc_inq_var_chunking(nc, var_id(name), &storage, chunk);
        EXPECT_EQ(storage, NC_CHUNKED);
        EXPECT_EQ(chunk[0], 512u);
        // The chunk's width equals the 64 pixels asked for on the command line, so a chunk never
        // splits a line.
        EXPECT_EQ(chunk[1], 64u);
        nc_inq_var_deflate(nc, var_id(name), &shuffle, &deflate, &level);
        EXPECT_EQ(shuffle, 1);
        EXPECT_EQ(deflate, 1);
        EXPECT_EQ(level, 1);
    }
    std::size_t npix = 0, nlines = 0;
    int dim = -1;
    nc_inq_dimid(nc, "pixel", &dim);
    nc_inq_dimlen(nc, dim, &npix);
    nc_inq_dimid(nc, "line", &dim);
    nc_inq_dimlen(nc, dim, &nlines);
    EXPECT_EQ(npix, 64u);
    EXPECT_EQ(nlines, lines);
    std::vector<float> lat(npix * nlines), solz(npix * nlines);
    nc_get_var_float(nc, var_id("lat"), lat.data());
    nc_get_var_float(nc, var_id("solar_zenith"), solz.data());
    std::vector<double> time(nlines);
    nc_get_var_double(nc, var_id("time"), time.data());
    // Closed before the value checks, because a failing ASSERT returns from the test at once.
    nc_close(nc);
    // Rebuilds the end of coverage from seconds of the day. A last line at 80400.333 s gives hour
    // 22, a remainder of 1200.333 s and so minute 20, then 00.333, hence 22:20:00.333. The width
    // of six pads the seconds with a zero. The fixed date holds because the file ends before
    // midnight.
    char last_line[32];
    std::snprintf(last_line, sizeof last_line, "2004-04-10T%02d:%02d:%06.3fZ",
                  static_cast<int>(time.back() / 3600.0),
                  static_cast<int>(std::fmod(time.back(), 3600.0) / 60.0),
                  std::fmod(time.back(), 60.0));
    EXPECT_EQ(coverage_end, last_line);
    // The conditions are written so that NaN fails them, and netCDF's default fill value lies far
    // outside both ranges. An unwritten or unlocated pixel is therefore caught.
    for (std::size_t k = 0; k < lat.size(); ++k) {
        ASSERT_TRUE(std::fabs(lat[k]) <= 90.0f) << k;
        ASSERT_TRUE(solz[k] >= 0.0f && solz[k] <= 180.0f) << k;
    }
    // Lines 2/3 s apart from 22:00 plus a second.
    EXPECT_NEAR(time[0], 79201.0, 1e-6);
    EXPECT_NEAR(time[5] - time[0], 5 * 4.0 / 6.0, 1e-3);  // tags in whole ms
}

// The file names its inputs relative to the working folder, or by their
// last name when they lie outside it: never by the machine's absolute path.
TEST_F(NavigateCli, NetcdfNamesNoAbsolutePath) {
    // A folder below the data, so that the second case has its inputs outside the working folder.
    fs::create_directories(dir() / "elsewhere");
    // Every path on the command line starts with this text, so finding it in an attribute means
    // that an absolute path got through.
    const std::string here = fs::absolute(dir()).string();
    const struct {
        fs::path cwd;
        const char* frames;
        const char* params;
    } cases[] = {
        {dir(), "frames.bin", "."},
        {dir() / "elsewhere", "frames.bin", nullptr},  // the folder's own name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cwd.string());
        const ToolRun r =
            run_tool(c.cwd, "navigate " + here + "/frames.bin --params " + here + " --out " + here +
                                "/abs --netcdf " + here + "/abs.nc --pixels 2");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        int nc = -1;
        ASSERT_EQ(nc_open((dir() / "abs.nc").c_str(), NC_NOWRITE, &nc), NC_NOERR);
        int natts = 0;
        nc_inq_natts(nc, &natts);
        std::map<std::string, std::string> text;
        // Goes through all global attributes instead of a fixed list, so one added later is
        // checked as well. Other types are passed over because nc_get_att_text reads character
        // data only.
        for (int k = 0; k < natts; ++k) {
            char name[NC_MAX_NAME + 1] = {};
            nc_type type = NC_NAT;
            std::size_t len = 0;
            nc_inq_attname(nc, NC_GLOBAL, k, name);
            nc_inq_att(nc, NC_GLOBAL, name, &type, &len);
            if (type != NC_CHAR) continue;
            std::string v(len, '\0');
            nc_get_att_text(nc, NC_GLOBAL, name, v.data());
            EXPECT_EQ(v.find(here), std::string::npos) << name << ": " << v;
            text[name] = v;
        }
        nc_close(nc);
        // Looking up an attribute that was not found gives an empty string, which fails the
        // comparison.
        EXPECT_EQ(text["input_frames"], c.frames);
        EXPECT_EQ(text["navctl_directory"],
                  c.params != nullptr ? c.params : fs::path(here).filename().string());
    }
}

// Segments hold whole frames: 503 lines at five a frame come to 100 frames, with the odd three
// lines dropped.
TEST_F(NavigateCli, ShortSegmentsGiveOneTiltRecordEach) {
    const ToolRun r =
        run_tool(dir(), "navigate frames.bin --params . --segment-lines 503 --out short");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::size_t lines = static_cast<std::size_t>(frames_) * 5;
    // Rounds up, so that a shorter last segment counts: 360 frames would give (360 + 99) / 100 = 4
    // segments, the last with 60 frames.
    const std::size_t segments = (static_cast<std::size_t>(frames_) + 99) / 100;  // 100 frames
    EXPECT_EQ(fs::file_size(dir() / "short.tiltblk"), segments * sizeof(tiltblk));
    EXPECT_EQ(fs::file_size(dir() / "short.navblk"), lines * sizeof(navblk));
}

TEST_F(NavigateCli, RefusesMissingEmptyAndTruncatedFilesAndSurfacesBeforeNavigating) {
    std::ofstream(dir() / "empty.bin").close();
    const std::string frames = slurp(dir() / "frames.bin");
    // Three frames less 7 bytes is 3624 - 7 = 3617 bytes, the number the message must quote: two
    // whole frames and part of a third.
    std::ofstream(dir() / "cut.bin", std::ios::binary) << frames.substr(0, 3 * 1208 - 7);
    const struct {
        const char* file;
        const char* says;
    } cases[] = {
        {"absent.bin", "absent.bin: No such file or directory"},
        {"empty.bin", "empty.bin: empty"},
        {"cut.bin", "cut.bin: truncated, 3617 bytes is not a multiple of the 1208-byte frame"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ToolRun r = run_tool(dir(), std::string("navigate ") + c.file + " --params .");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");  // the library was never called
    }
    // A surface that cannot be opened: one line, and no output begun.
    const struct {
        const char* surface;
        const char* says;
    } surfaces[] = {
        {"--surface dem:absent.tif",
         "surface dem:absent.tif: elevation model absent.tif: no such file"},
        {"--surface geoid --geoid absent.gtx",
         "surface geoid: geoid grid absent.gtx: no such file"},
        {"--surface sea", "surface sea: unknown surface 'sea': ellipsoid, geoid or dem:FILE"},
    };
    for (const auto& c : surfaces) {
        SCOPED_TRACE(c.surface);
        // No other test uses the name unmade, so a file of that name could only come from these
        // runs. It must not exist afterwards, which shows that the surface is opened before any
        // output is created.
        const ToolRun r = run_tool(dir(), std::string("navigate frames.bin --params . --out unmade "
                                                      "--netcdf unmade.nc ") +
                                              c.surface);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(count_lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir() / "unmade.nc"));
        EXPECT_FALSE(fs::exists(dir() / "unmade.navblk"));
    }
    // With no --params and the variables cleared by run_tool, nothing names a parameter directory.
    const ToolRun no_params = run_tool(dir(), "navigate frames.bin");
    EXPECT_EQ(no_params.status, 1);
    EXPECT_NE(no_params.err.find("no directory for NAVCTL"), std::string::npos) << no_params.err;
}

TEST_F(NavigateCli, HelpShowsAnExample) {
    const ToolRun r = run_tool(dir(), "navigate --help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Example:"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace zuzivurez::testing
