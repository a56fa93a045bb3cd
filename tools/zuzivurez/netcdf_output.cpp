/*
 * Writes a NavigatedFile as one compressed netCDF-4 file. The table in netcdf_variables drives it:
 * definitions, attributes, storage and values are looked up from its entries, by shape and by
 * name. write_netcdf first deflates the pixel planes in memory, then defines and writes the rest
 * through a Writer, closes the file and only then adds the ready chunks by path. Writer remembers
 * the first failure, so long runs of calls can be checked once at their end. Compression runs
 * outside the process-wide lock, the library calls inside it.
 */
#include "netcdf_output.h"

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string_view>

#include "deflated_chunks.h"
#include "sibling/earth_time/daynum.h"

namespace zuzivurez::tool {

// The order here is the order of definition, and define_variables returns ids by the same index. A
// new entry also needs a source of values: a flag word, a name known to line_value or
// pixel_values, or a branch of its own in write_line_variables; without one the write fails with
// "no values for". The table is built once, at the first call, and shared afterwards.
const std::vector<NetcdfVariable>& netcdf_variables() {
    using T = NetcdfType;
    using S = NetcdfShape;
    // Pixel variables name the line's time and the pixel's ground point.
    const char* per_line = "time";
    const char* per_pixel = "time lat lon";
    const char* per_axis = "time xyz_label";
    // The entries are positional, so nullptr and {} hold the places of members that do not apply.
    // Flag words count from 1, which leaves 0 to mean that a variable comes from no flag word;
    // write_line_variables subtracts the 1 again. The line flags list values, while pixel_flag
    // lists masks because several of its bits may be set at once.
    static const std::vector<NetcdfVariable> variables = {
        {"time", T::float64, S::line, "time of the scan line", nullptr, "time"},
        {"xyz_label", T::string, S::xyz, "axis of the earth-fixed frame"},
        {"scan_angle", T::float32, S::pixel,
         "scan angle in the sensor's scan plane, from sensor axis 1", "degree"},
        {"sc_position", T::float32, S::line_xyz, "earth-fixed spacecraft position", "km", nullptr,
         per_axis},
        {"sun_vector", T::float32, S::line_xyz, "earth-fixed unit vector towards the sun", "1",
         nullptr, per_axis},
        {"yaw", T::float32, S::line, "yaw of the spacecraft from the orbit frame", "degree",
         nullptr, per_line},
        {"roll", T::float32, S::line, "roll of the spacecraft from the orbit frame", "degree",
         nullptr, per_line},
        {"pitch", T::float32, S::line, "pitch of the spacecraft from the orbit frame", "degree",
         nullptr, per_line},
        {"tilt", T::float32, S::line, "instrument tilt", "degree", nullptr, per_line},
        {"flag_navigation_failed",
         T::uint8,
         S::line,
         "navigation of the line failed or is unusable",
         nullptr,
         nullptr,
         per_line,
         {0, 1},
         {},
         "usable failed",
         1},
        {"flag_no_orbit",
         T::uint8,
         S::line,
         "no orbit for the line",
         nullptr,
         nullptr,
         per_line,
         {0, 1},
         {},
         "orbit_found no_orbit",
         2},
        {"flag_no_sun_sensor",
         T::uint8,
         S::line,
         "no sun-sensor vector for the line",
         nullptr,
         nullptr,
         per_line,
         {0, 1},
         {},
         "sun_vector_measured no_sun_vector",
         3},
        {"flag_no_horizon_scanner",
         T::uint8,
         S::line,
         "no usable horizon-scanner measurement for the line",
         nullptr,
         nullptr,
         per_line,
         {0, 1},
         {},
         "horizon_measured no_horizon_measurement",
         4},
        {"flag_attitude",
         T::uint8,
         S::line,
         "attitude flag",
         nullptr,
         nullptr,
         per_line,
         {0, 1},
         {},
         "attitude_good attitude_unusable",
         5},
        {"flag_time",
         T::uint8,
         S::line,
         "time tag unusable",
         nullptr,
         nullptr,
         per_line,
         {0, 1},
         {},
         "time_good time_unusable",
         6},
        {"flag_tilt",
         T::uint8,
         S::line,
         "tilt flag",
         nullptr,
         nullptr,
         per_line,
         {0, 1, 2},
         {},
         "fixed_tilt no_usable_tilt tilt_smoothed_across_change",
         7},
        {"flag_attitude_degraded",
         T::uint8,
         S::line,
         "attitude degraded",
         nullptr,
         nullptr,
         per_line,
         {0, 1},
         {},
         "attitude_not_degraded attitude_degraded",
         8},
        {"lat", T::float32, S::line_pixel, "geodetic latitude", "degrees_north", "latitude",
         per_line},
        {"lon", T::float32, S::line_pixel, "longitude", "degrees_east", "longitude", per_line},
        {"height", T::float32, S::line_pixel,
         "height of the ground point above the WGS84 ellipsoid", "m",
         "height_above_reference_ellipsoid", per_pixel},
        {"sensor_zenith", T::float32, S::line_pixel, "view zenith angle at the ground point",
         "degree", "sensor_zenith_angle", per_pixel},
        {"sensor_azimuth", T::float32, S::line_pixel,
         "view azimuth at the ground point, clockwise from north", "degree", "sensor_azimuth_angle",
         per_pixel},
        {"solar_zenith", T::float32, S::line_pixel, "sun zenith angle at the ground point",
         "degree", "solar_zenith_angle", per_pixel},
        {"solar_azimuth", T::float32, S::line_pixel,
         "sun azimuth at the ground point, clockwise from north", "degree", "solar_azimuth_angle",
         per_pixel},
        {"pixel_flag",
         T::uint8,
         S::line_pixel,
         "pixel geolocation flags",
         nullptr,
         nullptr,
         per_pixel,
         {},
         {ZZ_PIXEL_NAV_FAILED, ZZ_PIXEL_MISSES_EARTH, ZZ_PIXEL_BAD_INPUT,
          ZZ_PIXEL_ATTITUDE_DEGRADED, ZZ_PIXEL_DEM_FALLBACK, ZZ_PIXEL_LEFT_DEM},
         "navigation_failed misses_earth bad_input attitude_degraded on_geoid_without_dem_cell "
         "line_of_sight_left_dem"},
    };
    return variables;
}

// The slowest-varying dimension comes first, matching the line-by-line layout of the arrays.
// define_storage relies on "line" being in front to tell which variables it should chunk.
std::vector<std::string> dimension_names(NetcdfShape shape) {
    switch (shape) {
    case NetcdfShape::line:
        return {"line"};
    case NetcdfShape::pixel:
        return {"pixel"};
    case NetcdfShape::xyz:
        return {"xyz"};
    case NetcdfShape::line_xyz:
        return {"line", "xyz"};
    case NetcdfShape::line_pixel:
        return {"line", "pixel"};
    }
    return {};
}

// Finds a float grid by its variable name. pixel_flag is absent since it holds integers and is
// turned into bytes by deflate_pixel_variables; for a float variable, null means that the table
// and this list disagree.
const std::vector<float>* pixel_values(const Geolocation& g, std::string_view name) {
    const std::pair<std::string_view, const std::vector<float>*> grids[] = {
        {"lat", &g.lat},
        {"lon", &g.lon},
        {"height", &g.height},
        {"sensor_zenith", &g.senz},
        {"sensor_azimuth", &g.sena},
        {"solar_zenith", &g.solz},
        {"solar_azimuth", &g.sola},
    };
    for (const auto& [n, grid] : grids)
        if (n == name) return grid;
    return nullptr;
}

const std::vector<std::string>& xyz_labels() {
    static const std::vector<std::string> labels = {"x", "y", "z"};
    return labels;
}

namespace {

// Seconds since 00:00 UTC of (year, day of year) as an ISO 8601 UTC time
// to the millisecond.
std::string iso_time(int32_t year, int32_t day_of_year, double seconds) {
    constexpr int64_t kMsPerDay = 86400000;
    // Rounded to whole milliseconds before it is split, so that a carry reaches the higher fields:
    // 59.9996 s becomes 60000 ms and prints as 00:01:00.000, not as a 60th second.
    const auto ms = static_cast<int64_t>(std::llround(seconds * 1000.0));
    // Rounds down also for times before the epoch, which keeps of_day within 0 to 86399999. For ms
    // = -1, days is -1 and of_day 86399999, that is 23:59:59.999 of the day before; for ms =
    // -86400000, days is -1 and of_day 0.
    const int64_t days = ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);
    const int64_t of_day = ms - days * kMsPerDay;
    int32_t y = 0, month = 0, day = 0;
    // The day of the year is passed as a day of January, so day 32 comes out as 1 February, and
    // adding days carries over month and year ends.
    sibling::jddate(sibling::jd(year, 1, day_of_year) + static_cast<int32_t>(days), y, month, day);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", y, month, day,
                  static_cast<int>(of_day / 3600000), static_cast<int>(of_day / 60000 % 60),
                  static_cast<int>(of_day / 1000 % 60), static_cast<int>(of_day % 1000));
    return text;
}

std::string time_units(const NavigatedFile& file) {
    int32_t y = 0, month = 0, day = 0;
    sibling::jddate(sibling::jd(file.epoch_year, 1, file.epoch_day), y, month, day);
    char text[64];
    std::snprintf(text, sizeof text, "seconds since %04d-%02d-%02d 00:00:00", y, month, day);
    return text;
}

// Now, or SOURCE_DATE_EPOCH when it holds a time.
std::string creation_time() {
    std::time_t now = std::time(nullptr);
    if (const char* fixed = std::getenv("SOURCE_DATE_EPOCH"); fixed != nullptr) {
        char* end = nullptr;
        const long long seconds = std::strtoll(fixed, &end, 10);
        // The whole string has to be a number: an empty one leaves end at fixed and "12x" stops at
        // the x, and both leave the current time in place.
        if (end != fixed && *end == '\0') now = static_cast<std::time_t>(seconds);
    }
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// A path as the file names it: relative paths as given, an absolute one
// relative to the working folder when it lies below it, else its last
// name.
std::string portable_path(const std::string& given) {
    namespace fs = std::filesystem;
    const fs::path path(given);
    // An empty path is not absolute, so a directory that was not given stays empty in the
    // attributes.
    if (!path.is_absolute()) return given;
    std::error_code failed;
    const fs::path here = fs::current_path(failed);
    if (!failed) {
        // Purely textual, so links are not followed. From /data/run, /data/run/cfg/a becomes
        // cfg/a, while /data/other/a starts with .. and falls through to its last name, a.
        const fs::path below = path.lexically_normal().lexically_relative(here);
        if (!below.empty() && *below.begin() != "..") return below.string();
    }
    // A trailing slash leaves filename empty, so /x/cfg/ takes cfg from the parent path.
    const fs::path last = path.filename().empty() ? path.parent_path().filename() : path.filename();
    return last.string();
}

}  // namespace

std::vector<NetcdfAttribute> variable_attributes(const NetcdfVariable& v,
                                                 const NavigatedFile& file) {
    std::vector<NetcdfAttribute> a;
    // netCDF wants _FillValue in the type of the variable, hence one branch in float and one in
    // double. Byte and string variables get none.
    if (v.type == NetcdfType::float32)
        a.push_back({"_FillValue", std::numeric_limits<float>::quiet_NaN()});
    if (v.type == NetcdfType::float64)
        a.push_back({"_FillValue", std::numeric_limits<double>::quiet_NaN()});
    if (v.standard_name != nullptr) a.push_back({"standard_name", v.standard_name});
    a.push_back({"long_name", v.long_name});
    if (std::string_view(v.name) == "time") {
        a.push_back({"units", time_units(file)});
        a.push_back({"calendar", "standard"});
    } else if (v.units != nullptr) {
        a.push_back({"units", v.units});
    }
    if (!v.flag_values.empty()) a.push_back({"flag_values", v.flag_values});
    if (!v.flag_masks.empty()) a.push_back({"flag_masks", v.flag_masks});
    if (v.flag_meanings != nullptr) a.push_back({"flag_meanings", v.flag_meanings});
    if (v.navblk_flag_word != 0)
        a.push_back({"navblk_flag_word", std::vector<int32_t>{v.navblk_flag_word}});
    if (v.coordinates != nullptr) a.push_back({"coordinates", v.coordinates});
    return a;
}

std::vector<NetcdfAttribute> global_attributes(const NavigatedFile& file,
                                               const NetcdfSources& sources) {
    // Asked for once, so that history and date_created cannot differ by a second.
    const std::string created = creation_time();
    const std::string frames = portable_path(sources.frames);
    std::vector<NetcdfAttribute> a = {
        {"Conventions", "CF-1.10, ACDD-1.3"},
        {"title", "Navigation and pixel geolocation of the scanner's scan lines"},
        {"source", std::string("zuzivurez ") + ZZ_VERSION},
        {"history", created + " zuzivurez " + ZZ_VERSION + " navigate " + frames},
        {"date_created", created},
        {"platform", "Vantris"},
        {"instrument", "Ondira"},
        {"processing_level", "Level 1 navigation and geolocation"},
        {"zuzivurez_version", ZZ_VERSION},
        {"input_frames", frames},
        {"navctl_directory", portable_path(sources.dirs.navctl)},
        {"navqc_directory", portable_path(sources.dirs.navqc)},
        {"orbctl_directory", portable_path(sources.dirs.orbctl)},
        {"elements_directory", portable_path(sources.dirs.elements)},
        {"data_type", file.gac ? "GAC" : "LAC"},
        {"attitude_source", file.ctl.attsel == 0 ? "spacecraft-reported" : "sensors"},
    };
    // Starting from an empty interval, plus to minus infinity, lets the first finite time set both
    // ends. If no line has a time, first stays above last and the coverage attributes are left
    // out.
    double first = std::numeric_limits<double>::infinity(), last = -first;
    for (double t : file.time)
        if (std::isfinite(t)) {
            first = std::min(first, t);
            last = std::max(last, t);
        }
    if (first <= last) {
        a.push_back({"time_coverage_start", iso_time(file.epoch_year, file.epoch_day, first)});
        a.push_back({"time_coverage_end", iso_time(file.epoch_year, file.epoch_day, last)});
    }
    // How set-up determined the orbit, and how well the fixes it kept fit it.
    const OrbitFit& fit = file.orbit_fit;
    a.push_back({"orbit_source", orbit_source_name(fit.source)});
    a.push_back({"orbit_gps_records", std::vector<int32_t>{file.gps_records}});
    a.push_back({"orbit_gps_fixes", std::vector<int32_t>{static_cast<int32_t>(fit.fixes.size())}});
    a.push_back({"orbit_fixes_used", std::vector<int32_t>{fit.fixes_used}});
    a.push_back({"orbit_fit_iterations", std::vector<int32_t>{fit.iterations}});
    a.push_back({"orbit_residual_rms_m", 1000.0 * residual_rms(file)});
    if (std::string warning = orbit_warning(file); !warning.empty())
        a.push_back({"orbit_warning", std::move(warning)});
    // store_updated alone is not enough: unless the orbit was fitted, the attribute says 0.
    const bool stored = sources.store_updated && fit.source == OrbitFit::Source::fitted;
    a.push_back({"elements_store_updated", std::vector<int32_t>{stored ? 1 : 0}});
    // Where set-up's starting elements came from, when chosen for the file.
    if (file.starting.source != StartingElements::Source::none) {
        a.push_back({"elements_source", starting_source_name(file.starting.source)});
        a.push_back({"elements_age_days", file.starting.age_days});
    }
    // The surface the pixels lie on: height is above the ellipsoid on all.
    const PixelGrid& pixels = file.pixels;
    a.push_back({"geolocation_surface", pixels.surface});
    if (!pixels.geoid_file.empty())
        a.push_back({"geolocation_geoid_grid", portable_path(pixels.geoid_file)});
    if (!pixels.dem_file.empty()) {
        a.push_back({"geolocation_dem", portable_path(pixels.dem_file)});
        a.push_back({"geolocation_dem_heights_above", pixels.dem_heights});
    }
    return a;
}

namespace {

// Lines per chunk of the line-dimensioned variables.
constexpr std::size_t kChunkLines = 512;

// Owns one open netCDF file and passes on the first error met on it. Copying is ruled out because
// two owners would close the same id twice.
class Writer {
public:
    explicit Writer(std::string& error) : error_(error) {}
    // Closes the file when write_netcdf returns early. After close the id is -1, so nothing is
    // closed twice; the status is dropped because by then an error has already been recorded.
    ~Writer() {
        if (ncid_ >= 0) nc_close(ncid_);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Records the first failure; every later call is skipped.
    bool ok(int status, const std::string& what) {
        // The library call sits in the argument and has already run at this point; what is skipped
        // is its status, so that a follow-up error cannot replace the message that explains the
        // failure.
        if (failed_) return false;
        if (status != NC_NOERR) {
            error_ = what + ": " + nc_strerror(status);
            failed_ = true;
        }
        return !failed_;
    }
    bool failed() const { return failed_; }

    // Every value is written, so the library need not fill first.
    bool create(const std::string& path) {
        int old_mode = 0;
        // NC_CLOBBER replaces an existing file. Without filling, a variable left unwritten would
        // hold undefined values, so each one in the table has to get its values.
        return ok(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &ncid_), path) &&
               ok(nc_set_fill(ncid_, NC_NOFILL, &old_mode), path);
    }
    int id() const { return ncid_; }
    // Closes the file; true when every step succeeded.
    bool close(const std::string& path) {
        const int status = nc_close(ncid_);
        ncid_ = -1;
        return ok(status, path);
    }

    int def_dim(const char* name, std::size_t len) {
        int dim = -1;
        // A length of 0 is NC_UNLIMITED to the library, so a file without scan angles gets an
        // unlimited pixel dimension that holds nothing.
        ok(nc_def_dim(ncid_, name, len, &dim), name);
        return dim;
    }

    void attribute(int var, const NetcdfAttribute& a) {
        const char* name = a.name.c_str();
        int status = NC_NOERR;
        // The type held by the value picks the call, and so the type in the file. Text is stored
        // by its length, without a terminating zero.
        if (const auto* text = std::get_if<std::string>(&a.value))
            status = nc_put_att_text(ncid_, var, name, text->size(), text->c_str());
        else if (const auto* real = std::get_if<double>(&a.value))
            status = nc_put_att_double(ncid_, var, name, NC_DOUBLE, 1, real);
        else if (const auto* single = std::get_if<float>(&a.value))
            status = nc_put_att_float(ncid_, var, name, NC_FLOAT, 1, single);
        else if (const auto* ints = std::get_if<std::vector<int32_t>>(&a.value))
            status = nc_put_att_int(ncid_, var, name, NC_INT, ints->size(), ints->data());
        else if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&a.value))
            status = nc_put_att_uchar(ncid_, var, name, NC_UBYTE, bytes->size(), bytes->data());
        ok(status, a.name);
    }

private:
    std::string& error_;
    int ncid_ = -1;
    bool failed_ = false;
};

nc_type nc_type_of(NetcdfType type) {
    switch (type) {
    case NetcdfType::float64:
        return NC_DOUBLE;
    case NetcdfType::float32:
        return NC_FLOAT;
    case NetcdfType::uint8:
        return NC_UBYTE;
    case NetcdfType::string:
        return NC_STRING;
    }
    return NC_NAT;
}

struct Dimensions {
    std::size_t lines = 0, pixels = 0;
    int line = -1, pixel = -1, xyz = -1;
};

Dimensions define_dimensions(Writer& w, const NavigatedFile& file) {
    Dimensions d;
    d.lines = file.blocks.size();
    // The scan angles decide the pixel count, so the grids in file.pixels have to hold lines times
    // this many values.
    d.pixels = file.pixels.theta.size();
    d.line = w.def_dim("line", d.lines);
    d.pixel = w.def_dim("pixel", d.pixels);
    d.xyz = w.def_dim("xyz", 3);
    return d;
}

// Variables along the lines are stored in chunks of kChunkLines whole
// lines, deflated (level 1, after byte shuffling): a file of pixels is a
// third of its raw size, and a chunk is read back by itself.
void define_storage(Writer& w, int var, const NetcdfVariable& v, const Dimensions& d) {
    const std::vector<std::string> dims = dimension_names(v.shape);
    // scan_angle and xyz_label are short and keep the default layout. Empty dimensions are left
    // out too, because a chunk length must be at least 1.
    if (dims.front() != "line" || d.lines == 0 ||
        (v.shape == NetcdfShape::line_pixel && d.pixels == 0))
        return;
    // A chunk may not be longer than a fixed dimension, hence the min. With 1300 lines and 248
    // pixels the chunks are 512 by 248, three of them, the last with 276 real lines. chunk[1] goes
    // unread for a variable along the lines only.
    std::size_t chunk[2] = {std::min(kChunkLines, d.lines), 0};
    if (v.shape == NetcdfShape::line_xyz) chunk[1] = 3;
    if (v.shape == NetcdfShape::line_pixel) chunk[1] = d.pixels;
    w.ok(nc_def_var_chunking(w.id(), var, NC_CHUNKED, chunk), v.name);
    // Shuffling has to agree with what deflate_planes produced, since its chunks arrive already
    // compressed and a reader undoes the filters declared here.
    w.ok(nc_def_var_deflate(w.id(), var, 1, 1, 1), v.name);
}

// Defines every variable of the table with its attributes; returns their
// ids in the table's order.
std::vector<int> define_variables(Writer& w, const NavigatedFile& file, const Dimensions& d) {
    std::vector<int> ids;
    for (const NetcdfVariable& v : netcdf_variables()) {
        std::vector<int> dims;
        for (const std::string& name : dimension_names(v.shape))
            dims.push_back(name == "line" ? d.line : name == "pixel" ? d.pixel : d.xyz);
        int var = -1;
        w.ok(nc_def_var(w.id(), v.name, nc_type_of(v.type), static_cast<int>(dims.size()),
                        dims.data(), &var),
             v.name);
        define_storage(w, var, v, d);
        for (const NetcdfAttribute& a : variable_attributes(v, file)) w.attribute(var, a);
        // Added even when a definition failed, which keeps ids in step with the table; the failure
        // itself stays in the writer.
        ids.push_back(var);
    }
    return ids;
}

// The value of a float variable of one line (component c of an xyz one).
using LineValue = float (*)(const NavigatedFile& file, std::size_t line, std::size_t c);

LineValue line_value(std::string_view name) {
    // The lambdas capture nothing, so they turn into plain function pointers. Those with one value
    // a line ignore c, and att is ordered yaw, roll, pitch.
    static const std::pair<std::string_view, LineValue> values[] = {
        {"sc_position",
         [](const NavigatedFile& f, std::size_t l, std::size_t c) { return f.blocks[l].scpos[c]; }},
        {"sun_vector", [](const NavigatedFile& f, std::size_t l,
                          std::size_t c) { return f.blocks[l].sundir[c]; }},
        {"yaw",
         [](const NavigatedFile& f, std::size_t l, std::size_t) { return f.blocks[l].att[0]; }},
        {"roll",
         [](const NavigatedFile& f, std::size_t l, std::size_t) { return f.blocks[l].att[1]; }},
        {"pitch",
         [](const NavigatedFile& f, std::size_t l, std::size_t) { return f.blocks[l].att[2]; }},
        {"tilt", [](const NavigatedFile& f, std::size_t l, std::size_t) { return f.tilt[l]; }},
    };
    for (const auto& [n, value] : values)
        if (n == name) return value;
    return nullptr;
}

// Time, scan angles, axis labels and every per-line variable.
void write_line_variables(Writer& w, const NavigatedFile& file, const std::vector<int>& ids) {
    const std::size_t nlines = file.blocks.size();
    std::vector<float> reals(nlines * 3);
    std::vector<int32_t> flags(nlines);
    const std::vector<NetcdfVariable>& table = netcdf_variables();
    for (std::size_t k = 0; k < table.size(); ++k) {
        const NetcdfVariable& v = table[k];
        const std::string_view name = v.name;
        if (name == "time") {
            w.ok(nc_put_var_double(w.id(), ids[k], file.time.data()), v.name);
        } else if (name == "scan_angle") {
            w.ok(nc_put_var_float(w.id(), ids[k], file.pixels.theta.data()), v.name);
        } else if (name == "xyz_label") {
            std::vector<const char*> labels;
            for (const std::string& label : xyz_labels()) labels.push_back(label.c_str());
            w.ok(nc_put_var_string(w.id(), ids[k], labels.data()), v.name);
        } else if (v.navblk_flag_word != 0) {
            for (std::size_t l = 0; l < nlines; ++l)
                flags[l] = file.blocks[l].navflg[v.navblk_flag_word - 1];
            w.ok(nc_put_var_int(w.id(), ids[k], flags.data()), v.name);
        } else if (const LineValue value = line_value(name); value != nullptr) {
            const std::size_t width = v.shape == NetcdfShape::line_xyz ? 3 : 1;
            for (std::size_t l = 0; l < nlines; ++l)
                for (std::size_t c = 0; c < width; ++c) reals[l * width + c] = value(file, l, c);
            w.ok(nc_put_var_float(w.id(), ids[k], reals.data()), v.name);
        } else if (v.shape != NetcdfShape::line_pixel) {
            // Pixel variables pass by in silence because their chunks come later. Anything else
            // without a source is turned into an error, as it would otherwise stay undefined in
            // the file.
            w.ok(NC_EINVAL, std::string("no values for ") + v.name);
        }
    }
}

// The pixel variables of the table compressed chunk by chunk on every
// core, the pixel flags as bytes.
bool deflate_pixel_variables(const NavigatedFile& file, std::vector<DeflatedPlane>& deflated,
                             std::string& error, Progress progress, void* progress_sink) {
    // Runs before the file is created, so a failure here leaves an earlier file of that name
    // untouched.
    const std::size_t nlines = file.blocks.size();
    const std::size_t npix = file.pixels.theta.size();
    if (nlines == 0 || npix == 0) return true;
    std::vector<uint8_t> flags(file.pixels.flags.size());
    for (std::size_t k = 0; k < flags.size(); ++k) {
        // Checked first because the cast would wrap: 256 would turn into 0, a pixel with no flag
        // set.
        if (file.pixels.flags[k] < 0 || file.pixels.flags[k] > 255) {
            error = "pixel_flag " + std::to_string(file.pixels.flags[k]) + " does not fit a byte";
            return false;
        }
        flags[k] = static_cast<uint8_t>(file.pixels.flags[k]);
    }
    // The planes store addresses of these two values, of flags and of the grids, so all of them
    // have to live until deflate_planes returns.
    static const float no_value = std::numeric_limits<float>::quiet_NaN();
    static const uint8_t no_flag = 0;
    std::vector<PixelPlane> planes;
    for (const NetcdfVariable& v : netcdf_variables()) {
        if (v.shape != NetcdfShape::line_pixel) continue;
        if (v.type == NetcdfType::uint8) {
            planes.push_back({v.name, flags.data(), 1, &no_flag});
        } else if (const auto* values = pixel_values(file.pixels, v.name); values != nullptr) {
            planes.push_back({v.name, values->data(), sizeof(float), &no_value});
        } else {
            error = std::string("no values for ") + v.name;
            return false;
        }
    }
    // deflate_planes reports a fraction alone, so this pair carries the caller's callback and sink
    // through its untyped pointer, and the lambda adds the text. The lambda captures nothing,
    // which lets the + make it a function pointer.
    struct Sink {
        Progress progress;
        void* sink;
    } sink{progress, progress_sink};
    return deflate_planes(
        planes, nlines, npix, std::min(kChunkLines, nlines), deflated, error,
        progress == nullptr ? nullptr : +[](void* s, double fraction) {
            const auto* to = static_cast<Sink*>(s);
            to->progress(to->sink, fraction, "netCDF file");
        },
        &sink);
}

// netCDF-C and HDF5 keep process-wide tables of open files: one file is
// written at a time, whatever the threads.
std::mutex netcdf_writing;

}  // namespace

bool write_netcdf(const std::string& path, const NavigatedFile& file, const NetcdfSources& sources,
                  std::string& error, Progress progress, void* progress_sink) {
    std::vector<DeflatedPlane> pixels;
    if (!deflate_pixel_variables(file, pixels, error, progress, progress_sink)) return false;
    // Taken after the compression, so that several files can be compressed side by side, and held
    // until the chunks are in.
    const std::lock_guard<std::mutex> one_writer(netcdf_writing);
    Writer w(error);
    if (!w.create(path)) return false;
    const Dimensions dims = define_dimensions(w, file);
    for (const NetcdfAttribute& a : global_attributes(file, sources)) w.attribute(NC_GLOBAL, a);
    const std::vector<int> ids = define_variables(w, file, dims);
    // Ends define mode, after which values are written. Errors of the many definitions above went
    // into the writer and are asked for once, just below.
    w.ok(nc_enddef(w.id()), "definitions");
    if (w.failed()) return false;
    write_line_variables(w, file, ids);
    // The order matters: the file has to be closed before the chunks are added to it by path, and
    // a failed close skips them. The lines per chunk have to equal those used in define_storage
    // and deflate_pixel_variables, or the chunks would not fit the declared layout.
    return w.close(path) &&
           write_deflated_chunks(path, pixels, std::min(kChunkLines, file.blocks.size()), error);
}

}  // namespace zuzivurez::tool
