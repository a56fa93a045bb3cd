#include "netcdf_output.h"

#include <netcdf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "time/calendar.h"

namespace zuzivurez::tool {
namespace {

// The meaning of each flag word, as CF flag attributes.
struct FlagWord {
    const char* name;
    const char* long_name;
    std::vector<int32_t> values;
    const char* meanings;
};

const std::array<FlagWord, 8>& flag_words() {
    static const std::array<FlagWord, 8> words = {{
        {"flag_navigation_failed",
         "navigation of the line failed or is unusable",
         {0, 1},
         "usable failed"},
        {"flag_no_orbit", "no orbit for the line", {0, 1}, "orbit_found no_orbit"},
        {"flag_no_sun_sensor",
         "no sun-sensor vector for the line",
         {0, 1},
         "sun_vector_measured no_sun_vector"},
        {"flag_no_horizon_scanner",
         "no usable horizon-scanner measurement for the line",
         {0, 1},
         "horizon_measured no_horizon_measurement"},
        {"flag_attitude", "attitude flag", {0, 1}, "attitude_good attitude_unusable"},
        {"flag_time", "time tag unusable", {0, 1}, "time_good time_unusable"},
        {"flag_tilt",
         "tilt flag",
         {0, 1, 2},
         "fixed_tilt no_usable_tilt tilt_smoothed_across_change"},
        {"flag_attitude_degraded",
         "attitude degraded",
         {0, 1},
         "attitude_not_degraded attitude_degraded"},
    }};
    return words;
}

class Writer {
public:
    explicit Writer(std::string& error) : error_(error) {}
    ~Writer() {
        if (ncid_ >= 0) nc_close(ncid_);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Records the first failure; every later call is skipped.
    bool ok(int status, const char* what) {
        if (failed_) return false;
        if (status != NC_NOERR) {
            error_ = std::string(what) + ": " + nc_strerror(status);
            failed_ = true;
        }
        return !failed_;
    }
    bool failed() const { return failed_; }

    bool create(const std::string& path) {
        return ok(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &ncid_), path.c_str());
    }
    int id() const { return ncid_; }
    // Closes the file; true when every step succeeded.
    bool close(const std::string& path) {
        const int status = nc_close(ncid_);
        ncid_ = -1;
        return ok(status, path.c_str());
    }

    int def_dim(const char* name, std::size_t len) {
        int dim = -1;
        ok(nc_def_dim(ncid_, name, len, &dim), name);
        return dim;
    }
    int def_var(const char* name, nc_type type, std::vector<int> dims) {
        int var = -1;
        ok(nc_def_var(ncid_, name, type, static_cast<int>(dims.size()), dims.data(), &var), name);
        return var;
    }
    void text(int var, const char* name, const std::string& value) {
        ok(nc_put_att_text(ncid_, var, name, value.size(), value.c_str()), name);
    }
    void floats(int var, const char* name, std::vector<float> values) {
        ok(nc_put_att_float(ncid_, var, name, NC_FLOAT, values.size(), values.data()), name);
    }
    void ints(int var, const char* name, const std::vector<int32_t>& values) {
        ok(nc_put_att_int(ncid_, var, name, NC_INT, values.size(), values.data()), name);
    }
    void real(int var, const char* name, double value) {
        ok(nc_put_att_double(ncid_, var, name, NC_DOUBLE, 1, &value), name);
    }
    // A float variable of unit `units` with its long name, missing values NaN.
    int float_var(const char* name, std::vector<int> dims, const char* units, const char* long_name,
                  const char* standard_name = nullptr) {
        const int var = def_var(name, NC_FLOAT, std::move(dims));
        const float fill = std::numeric_limits<float>::quiet_NaN();
        ok(nc_def_var_fill(ncid_, var, 0, &fill), name);
        text(var, "units", units);
        text(var, "long_name", long_name);
        if (standard_name != nullptr) text(var, "standard_name", standard_name);
        return var;
    }
    void put(int var, const float* data, const char* what) {
        ok(nc_put_var_float(ncid_, var, data), what);
    }

private:
    std::string& error_;
    int ncid_ = -1;
    bool failed_ = false;
};

std::string iso_day(int32_t year, int32_t day_of_year) {
    int32_t month = 0, day = 0;
    timing::yd2ymd(year, day_of_year, month, day);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d 00:00:00", year, month, day);
    return text;
}

}  // namespace

bool write_netcdf(const std::string& path, const NavigatedFile& file, const NetcdfSources& sources,
                  std::string& error, Progress progress, void* progress_sink) {
    Writer w(error);
    if (!w.create(path)) return false;
    const std::size_t nlines = file.blocks.size();
    const std::size_t npix = file.pixels.theta.size();
    const int line = w.def_dim("line", nlines);
    const int pixel = w.def_dim("pixel", npix);
    const int xyz = w.def_dim("xyz", 3);

    const int g = NC_GLOBAL;
    w.text(g, "Conventions", "CF-1.10");
    w.text(g, "title", "Navigation and pixel geolocation of the scanner's scan lines");
    w.text(g, "source", std::string("zuzivurez ") + ZZ_VERSION);
    w.text(g, "zuzivurez_version", ZZ_VERSION);
    w.text(g, "input_frames", sources.frames);
    w.text(g, "navctl_directory", sources.dirs.navctl);
    w.text(g, "navqc_directory", sources.dirs.navqc);
    w.text(g, "orbctl_directory", sources.dirs.orbctl);
    w.text(g, "elements_directory", sources.dirs.elements);
    w.text(g, "data_type", file.gac ? "GAC" : "LAC");
    w.text(g, "attitude_source", file.ctl.attsel == 0 ? "spacecraft-reported" : "sensors");
    // How set-up determined the orbit, and how well the fixes it kept fit it.
    const OrbitFit& fit = file.orbit_fit;
    w.text(g, "orbit_source", orbit_source_name(fit.source));
    w.ints(g, "orbit_gps_records", {file.gps_records});
    w.ints(g, "orbit_gps_fixes", {static_cast<int32_t>(fit.fixes.size())});
    w.ints(g, "orbit_fixes_used", {fit.fixes_used});
    w.ints(g, "orbit_fit_iterations", {fit.iterations});
    w.real(g, "orbit_residual_rms_m", 1000.0 * residual_rms(file));
    if (const std::string warning = orbit_warning(file); !warning.empty())
        w.text(g, "orbit_warning", warning);

    const int time = w.def_var("time", NC_DOUBLE, {line});
    w.text(time, "standard_name", "time");
    w.text(time, "long_name", "time of the scan line");
    w.text(time, "units", "seconds since " + iso_day(file.epoch_year, file.epoch_day));
    w.text(time, "calendar", "standard");
    const double time_fill = std::numeric_limits<double>::quiet_NaN();
    w.ok(nc_def_var_fill(w.id(), time, 0, &time_fill), "time");

    const int scan = w.float_var("scan_angle", {pixel}, "degree",
                                 "scan angle in the sensor's scan plane, from sensor axis 1");
    const int scpos =
        w.float_var("sc_position", {line, xyz}, "km", "earth-fixed spacecraft position");
    const int sundir =
        w.float_var("sun_vector", {line, xyz}, "1", "earth-fixed unit vector towards the sun");
    const int yaw =
        w.float_var("yaw", {line}, "degree", "yaw of the spacecraft from the orbit frame");
    const int roll =
        w.float_var("roll", {line}, "degree", "roll of the spacecraft from the orbit frame");
    const int pitch =
        w.float_var("pitch", {line}, "degree", "pitch of the spacecraft from the orbit frame");
    const int tilt = w.float_var("tilt", {line}, "degree", "instrument tilt");

    std::array<int, 8> flag_vars{};
    for (std::size_t k = 0; k < 8; ++k) {
        const FlagWord& f = flag_words()[k];
        flag_vars[k] = w.def_var(f.name, NC_INT, {line});
        w.text(flag_vars[k], "long_name", f.long_name);
        w.ints(flag_vars[k], "flag_values", f.values);
        w.text(flag_vars[k], "flag_meanings", f.meanings);
        w.ints(flag_vars[k], "navblk_flag_word", {static_cast<int32_t>(k + 1)});
    }

    const int lat =
        w.float_var("lat", {line, pixel}, "degrees_north", "geodetic latitude", "latitude");
    const int lon = w.float_var("lon", {line, pixel}, "degrees_east", "longitude", "longitude");
    const char* const angle_names[4][3] = {
        {"sensor_zenith", "view zenith angle at the ground point", "sensor_zenith_angle"},
        {"sensor_azimuth", "view azimuth at the ground point, clockwise from north",
         "sensor_azimuth_angle"},
        {"solar_zenith", "sun zenith angle at the ground point", "solar_zenith_angle"},
        {"solar_azimuth", "sun azimuth at the ground point, clockwise from north",
         "solar_azimuth_angle"},
    };
    std::array<int, 4> angle_vars{};
    for (std::size_t k = 0; k < 4; ++k) {
        angle_vars[k] = w.float_var(angle_names[k][0], {line, pixel}, "degree", angle_names[k][1],
                                    angle_names[k][2]);
        w.text(angle_vars[k], "coordinates", "lat lon");
    }
    const int pixflg = w.def_var("pixel_flag", NC_INT, {line, pixel});
    w.text(pixflg, "long_name", "pixel geolocation flags");
    w.ints(pixflg, "flag_masks",
           {ZZ_PIXEL_NAV_FAILED, ZZ_PIXEL_MISSES_EARTH, ZZ_PIXEL_BAD_INPUT,
            ZZ_PIXEL_ATTITUDE_DEGRADED});
    w.text(pixflg, "flag_meanings", "navigation_failed misses_earth bad_input attitude_degraded");
    w.text(pixflg, "coordinates", "lat lon");
    w.ok(nc_enddef(w.id()), "definitions");
    if (w.failed()) return false;

    w.ok(nc_put_var_double(w.id(), time, file.time.data()), "time");
    w.put(scan, file.pixels.theta.data(), "scan_angle");
    std::vector<float> per_line(nlines * 3);
    auto put_lines = [&](int var, std::size_t width, auto member) {
        for (std::size_t l = 0; l < nlines; ++l)
            for (std::size_t c = 0; c < width; ++c)
                per_line[l * width + c] = member(file.blocks[l], c);
        w.put(var, per_line.data(), "per-line values");
    };
    put_lines(scpos, 3, [](const navblk& b, std::size_t c) { return b.scpos[c]; });
    put_lines(sundir, 3, [](const navblk& b, std::size_t c) { return b.sundir[c]; });
    put_lines(yaw, 1, [](const navblk& b, std::size_t) { return b.att[0]; });
    put_lines(roll, 1, [](const navblk& b, std::size_t) { return b.att[1]; });
    put_lines(pitch, 1, [](const navblk& b, std::size_t) { return b.att[2]; });
    w.put(tilt, file.tilt.data(), "tilt");
    std::vector<int32_t> flags(nlines);
    for (std::size_t k = 0; k < 8; ++k) {
        for (std::size_t l = 0; l < nlines; ++l) flags[l] = file.blocks[l].navflg[k];
        w.ok(nc_put_var_int(w.id(), flag_vars[k], flags.data()), flag_words()[k].name);
    }
    // The pixel variables in slabs of lines, so that a long file shows its
    // progress.
    constexpr std::size_t kSlabLines = 1000;
    const std::vector<float>* pixel_values[6] = {&file.pixels.lat,  &file.pixels.lon,
                                                 &file.pixels.senz, &file.pixels.sena,
                                                 &file.pixels.solz, &file.pixels.sola};
    const int pixel_vars[6] = {lat,           lon,           angle_vars[0],
                               angle_vars[1], angle_vars[2], angle_vars[3]};
    for (std::size_t first = 0; npix > 0 && first < nlines; first += kSlabLines) {
        const std::size_t start[2] = {first, 0};
        const std::size_t count[2] = {std::min(kSlabLines, nlines - first), npix};
        for (int k = 0; k < 6; ++k)
            w.ok(nc_put_vara_float(w.id(), pixel_vars[k], start, count,
                                   pixel_values[k]->data() + first * npix),
                 "pixel values");
        w.ok(nc_put_vara_int(w.id(), pixflg, start, count, file.pixels.flags.data() + first * npix),
             "pixel_flag");
        if (progress != nullptr)
            progress(progress_sink,
                     static_cast<double>(first + count[0]) / static_cast<double>(nlines),
                     "netCDF file");
    }
    return w.close(path);
}

}  // namespace zuzivurez::tool
