// Files of a simulated pass.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

#include "orbit/element_seed.h"
#include "simulator/geometry.h"
#include "simulator/param_files.h"
#include "simulator/pass.h"
#include "simulator/sensors.h"
#include "sibling/numeric/angles.h"
#include "sibling/orbit_engine/element_seeding.h"
#include "sibling/orbit_engine/element_store.h"
#include "sibling/text_io/regular_files.h"

namespace zuzivurez::simulator {
namespace {

using sibling::kDegreesPerRadian;

// The bytes as the whole file at path, which has either its old content
// or the new one whatever happens.
bool write_file(const std::string& path, std::string_view bytes, std::string& error) {
    // The result comes from commit alone, which runs even when no stream could be had, so a file
    // that could not be opened is reported through the same call and the same error text as one
    // that could not be finished.
    sibling::ReplacedFile out(path);
    if (std::FILE* f = out.stream()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    return out.commit(error);
}

// Shortest text that reads back as the same double.
std::string num(double v) {
    // Precision grows from 6 digits until the text reads back equal. %g drops trailing zeros, so
    // 0.1 stops at once as 0.1, while 1234567 gives 1.23457e+06 at 6 digits, fails the comparison
    // and is settled at 7. Seventeen significant digits are enough for any finite double, which
    // bounds the loop, and such a text takes at most 24 characters.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    double back = 0.0;
    for (int p = 6; p <= 17; ++p) {
        std::snprintf(buf, sizeof buf, "%.*g", p, v);
        if (std::sscanf(buf, "%lf", &back) == 1 && back == v) break;
    }
    return buf;
}

// The JSON texts are built by appending to one string: chains of
// std::string + draw a false "overlapping copy" warning from GCC 12 at -O3.
std::string quoted(const std::string& s) {
    // A quote or a backslash gets a backslash in front of it, so a"b comes out as "a\"b"; other
    // characters pass through unchanged.
    std::string out;
    out.reserve(s.size() + 2);
    out.push_back('"');
    for (char ch : s) {
        if (ch == '"' || ch == '\\') out.push_back('\\');
        out.push_back(ch);
    }
    out.push_back('"');
    return out;
}

// Reads exactly three values from v, so the caller must pass a pointer to at least that many.
std::string array3(const double* v) {
    std::string out("[");
    for (int k = 0; k < 3; ++k) out.append(k ? ", " : "").append(num(v[k]));
    out.push_back(']');
    return out;
}

// The outer array holds the rows: element [r][c] of the JSON is m[r][c].
std::string matrix_json(const double m[3][3]) {
    std::string out("[");
    for (int r = 0; r < 3; ++r) out.append(r ? ", " : "").append(array3(m[r]));
    out.push_back(']');
    return out;
}

// Header names, format fields and arguments are three parallel lists of 27 entries in the same
// order; a column added to or moved in one must be changed alike in the other two, since neither a
// reader nor the loop would notice a shift.
std::string truth_csv(const Pass& pass) {
    std::string text =
        "line,year,day,sec,x_km,y_km,z_km,vx_kms,vy_kms,vz_kms,yaw_deg,roll_deg,pitch_deg,"
        "tilt_deg,tilt_state,sun_x,sun_y,sun_z,sun_body_1,sun_body_2,sun_body_3,"
        "nadir_body_1,nadir_body_2,nadir_body_3,sunlit,lat_deg,lon_deg\n";
    // One row must fit here with its line end. snprintf cuts a longer one, which would lose the
    // newline and run two rows together, so further columns may need a larger buffer; 640 bytes
    // leave about 23 for each of the 27 fields.
    char buf[640];
    for (const TruthRow& r : pass.truth) {
        // Six decimals of a kilometre are a millimetre and nine decimals of km/s a micrometre per
        // second. A line whose look direction misses the earth gets not-a-number for latitude and
        // longitude, so the row keeps its full number of columns.
        std::snprintf(buf, sizeof buf,
                      "%d,%d,%d,%.6f,%.6f,%.6f,%.6f,%.9f,%.9f,%.9f,%.6f,%.6f,%.6f,%.6f,%d,"
                      "%.9f,%.9f,%.9f,%.9f,%.9f,%.9f,%.9f,%.9f,%.9f,%d,%.6f,%.6f\n",
                      r.line, r.year, r.day, r.sec, r.ef[0], r.ef[1], r.ef[2], r.ef[3], r.ef[4],
                      r.ef[5], r.ypr[0], r.ypr[1], r.ypr[2], r.tilt, r.tilt_state, r.sun_ef[0],
                      r.sun_ef[1], r.sun_ef[2], r.sun_body[0], r.sun_body[1], r.sun_body[2],
                      r.nadir_body[0], r.nadir_body[1], r.nadir_body[2], r.sunlit ? 1 : 0,
                      r.on_earth ? r.lat : std::nan(""), r.on_earth ? r.lon : std::nan(""));
        text += buf;
    }
    return text;
}

// Doubles go through num because a stream's default of six significant digits would lose part of
// the value, and names through quoted. Optional members write their own leading comma, so each can
// be left out without breaking the JSON around it. gps_magnitudes is passed in rather than
// computed here, so that it is the same window that write_pass puts into orbctl.nl.
std::string truth_json(const Options& o, const Pass& pass, const double gps_magnitudes[2]) {
    const SensorGeometry& g = default_geometry();
    std::ostringstream j;
    j << "{\n";
    j << "  \"pass\": {\"start\": {\"year\": " << o.year << ", \"month\": " << o.month
      << ", \"day\": " << o.day << ", \"sec\": " << num(o.start_sec)
      << "}, \"duration_s\": " << num(o.duration) << ", \"mode\": " << quoted(name(o.mode))
      << ", \"frames\": " << pass.frames.size() << ", \"lines\": " << pass.truth.size()
      << ", \"seed\": " << o.seed << "},\n";
    j << "  \"time\": {\"tag\": \"frame tag = true time of the frame's first line - 1 s - "
         "clock error, whole milliseconds\", \"clock_error\": \"the shift of the "
         "clock-correction window holding the frame, 0 outside them\"},\n";
    j << "  \"orbit\": {\"model\": " << quoted(pass.orbit_model)
      << ", \"density_factor\": " << num(o.density_factor);
    // The altitude, inclination and node options describe a generated orbit only. With an element
    // set given they did not shape the truth and are left out.
    if (o.tle_line1.empty()) {
        j << ", \"altitude_km\": " << num(o.altitude_km)
          << ", \"inclination_deg\": " << num(o.inclination_deg)
          << ", \"eccentricity\": " << num(o.eccentricity)
          << ", \"node_local_time_h\": " << num(o.node_local_time_h)
          << ", \"latitude_argument_deg\": " << num(o.latitude_argument_deg)
          << ", \"revolution_at_epoch\": " << o.revolution_at_epoch;
        if (o.orbit_epoch) {
            const UtcTime& e = *o.orbit_epoch;
            j << ", \"orbit_epoch\": {\"year\": " << e.year << ", \"month\": " << e.month
              << ", \"day\": " << e.day << ", \"sec\": " << num(e.sec)
              << ", \"meaning\": \"the mean elements, node time and argument of latitude hold "
                 "here\"}";
        }
    }
    // These are the lines held by the pass, not those of the options, so they agree with the
    // element file that write_pass writes from the same two strings.
    j << ", \"tle\": [" << quoted(pass.tle_line1) << ", " << quoted(pass.tle_line2) << "]"
      << ", \"tle_file\": "
      << quoted(pass.truth.empty() ? std::string()
                                   : tle_file_name(pass.truth[0].year, pass.truth[0].day));
    if (pass.tle_fit) {
        const TleFit& f = *pass.tle_fit;
        j << ", \"tle_fit\": {\"method\": \"least squares of the six mean elements of SGP4 "
             "(no drag term) to the truth's earth-fixed positions over the day from the epoch\""
          << ", \"samples\": " << f.samples << ", \"iterations\": " << f.iterations
          << ", \"rms_km\": " << num(f.rms_km)
          << ", \"error_at_epoch_km\": " << num(f.error_at_epoch_km)
          << ", \"error_one_day_after_epoch_km\": " << num(f.error_after_day_km) << "}";
    }
    j << ", \"earth_fixed\": \"true equator of date rotated by the sidereal angle, UT1 = UTC, "
         "no polar motion\"},\n";
    // The elements are listed before any displacement; a displaced store differs from them only in
    // the sixth, by the along-track offset given next as a distance.
    j << "  \"elements_store\": {\"epoch\": {\"year\": " << pass.element_year
      << ", \"day\": " << pass.element_day << ", \"sec\": " << num(pass.element_sec)
      << "}, \"true_mean_elements\": [" << num(pass.elements[0]) << ", " << num(pass.elements[1])
      << ", " << num(pass.elements[2]) << ", " << num(pass.elements[3]) << ", "
      << num(pass.elements[4]) << ", " << num(pass.elements[5])
      << "], \"seed\": " << quoted(name(o.store));
    if (o.store == StoreSeed::displaced)
        j << ", \"along_track_offset_km\": " << num(o.element_offset_km);
    else
        j << ", \"from\": \"the element set of the element file propagated by SGP4 to its "
             "epoch, as zuzivurez elements seed --tle seeds a store\"";
    j << ", \"fit\": \"orbctl.nl asks for a fit\"},\n";
    j << "  \"attitude\": {\"source\": " << quoted(name(o.attitude_source))
      << ", \"bias_deg\": " << array3(o.attitude_bias_deg.data())
      << ", \"amplitude_deg\": " << array3(o.attitude_amplitude_deg.data())
      << ", \"period_s\": " << array3(o.attitude_period_s.data())
      << ", \"model\": \"yaw, roll, pitch = bias + amplitude sin(2 pi (t - start) / period); "
         "reported in minor frame 1 for the frame's first line\"},\n";
    j << "  \"tilt\": {\"initial\": " << quoted(name(o.tilt_initial))
      << ", \"rate_deg_s\": " << num(o.tilt_rate_deg_s) << ", \"moves\": [";
    for (std::size_t k = 0; k < o.tilt_moves.size(); ++k)
        j << (k ? ", " : "") << "{\"at_s\": " << num(o.tilt_moves[k].at)
          << ", \"to\": " << quoted(name(o.tilt_moves[k].target)) << "}";
    j << "], \"readings\": \"the linkage inverted numerically on one path through the readings "
         "plane; no tilt telemetry in every third sample\"},\n";
    j << "  \"gps\": {\"interval_s\": " << num(o.gps_interval_s)
      << ", \"phase_s\": " << num(o.gps_phase_s) << ", \"satellites\": " << o.gps_satellites
      << ", \"outlier_km\": " << num(o.gps_outlier_km) << ", \"truth_radius_km\": ["
      << num(pass.gps_radius_km[0]) << ", " << num(pass.gps_radius_km[1])
      << "], \"accepted_magnitude_km\": [" << num(gps_magnitudes[0]) << ", "
      << num(gps_magnitudes[1]) << "]"
      << ", \"model\": \"latest solution at or before the frame tag, truth at the solution "
         "time plus noise, minor frame 1 only\"},\n";
    j << "  \"sensors\": {\"lag_s\": " << num(o.sensor_lag_s)
      << ", \"sun_fov_tangent\": " << num(o.sun_fov_tangent)
      << ", \"sun_not_seen_value\": " << num(static_cast<double>(kSunNotSeen))
      << ", \"horizon_surface\": " << quoted(name(o.horizon_surface))
      << ", \"horizon_height_km\": " << num(o.horizon_height_km) << ",\n";
    j << "    \"sunmat\": [" << matrix_json(g.sunmat[0]) << ", " << matrix_json(g.sunmat[1]) << ", "
      << matrix_json(g.sunmat[2]) << "],\n";
    j << "    \"hsmat\": [" << matrix_json(g.hsmat[0]) << ", " << matrix_json(g.hsmat[1])
      << "], \"hscone_deg\": [" << num(g.hscone_deg[0]) << ", " << num(g.hscone_deg[1])
      << "], \"tiltfix_deg\": [" << num(g.tiltfix_deg[0]) << ", " << num(g.tiltfix_deg[1])
      << "], \"tiltaxis\": " << array3(g.tiltaxis) << "},\n";
    j << "  \"noise\": {\"gps_position_km\": " << num(o.noise_gps_pos_km)
      << ", \"gps_velocity_kms\": " << num(o.noise_gps_vel_kms)
      << ", \"attitude_deg\": " << num(o.noise_attitude_deg) << ", \"sun\": " << num(o.noise_sun)
      << ", \"horizon_width_deg\": " << num(o.noise_horizon_width_deg)
      << ", \"horizon_phase_deg\": " << num(o.noise_horizon_phase_deg)
      << ", \"tilt_reading\": " << num(o.noise_tilt_reading) << "},\n";
    j << "  \"raw_housekeeping\": " << (o.raw_housekeeping ? "true" : "false") << ",\n";
    j << "  \"faults\": [";
    // A fault covers the frames first to last, both included. The requested range is written as
    // given, and frames_hit lists the frames in it that could really carry the fault.
    for (std::size_t k = 0; k < o.faults.size(); ++k) {
        const Fault& f = o.faults[k];
        j << (k ? ",\n    " : "\n    ") << "{\"kind\": " << quoted(name(f.kind))
          << ", \"first_frame\": " << f.first << ", \"last_frame\": " << f.last
          << ", \"frames_hit\": [";
        bool first = true;
        // These kinds act on data carried only by frames whose number is a multiple of 3. A GPS
        // outlier over frames 4 to 10 therefore hits 6 and 9, and one over 4 to 5 hits none and
        // yields an empty list. Other kinds list the whole range.
        const bool sensor_fault = f.kind == FaultKind::sun_dropout ||
                                  f.kind == FaultKind::horizon_dropout ||
                                  f.kind == FaultKind::gps_outlier;
        for (int i = f.first; i <= f.last; ++i) {
            if (sensor_fault && i % 3 != 0) continue;  // only minor frame 1 carries them
            j << (first ? "" : ", ") << i;
            first = false;
        }
        j << "]}";
    }
    // Without faults the bracket closes on the same line, giving an empty array; otherwise it goes
    // on a line of its own after the last entry.
    j << (o.faults.empty() ? "]\n" : "\n  ]\n");
    j << "}\n";
    return j.str();
}

// The two-line element file of the pass's first day.
std::string element_file_name(const Options& o, const Pass& pass) {
    // A pass without truth rows has no first day to take, so the name falls back to day 1 of the
    // options' year.
    return pass.truth.empty() ? tle_file_name(o.year, 1)
                              : tle_file_name(pass.truth[0].year, pass.truth[0].day);
}

}  // namespace

// The list repeats, in the same order, what write_pass writes, including the raw housekeeping
// condition. A file added to or dropped from one must be changed in the other too.
std::vector<std::string> pass_file_names(const Options& o, const Pass& pass) {
    std::vector<std::string> names{"frames.bin"};
    if (o.raw_housekeeping) names.insert(names.end(), {"soh.bin", "ins.bin"});
    names.insert(names.end(),
                 {"navctl.dat", "navqc.dat", "orbctl.nl", "hs_cal.dat", element_file_name(o, pass),
                  "truth.csv", "truth.json", "elements.dat"});
    return names;
}

// Files are written one after another and the first failure ends the call with its reason in
// error. Each file is replaced whole, but the set is not: files written before the failure stay,
// so a folder may then mix new files with old ones.
bool write_pass(const Options& o, const Pass& pass, const std::string& dir, std::string& error) {
    std::error_code ec;
    // The folder is required, not created. The overload with an error code does not throw, and a
    // path that cannot be examined is treated like a missing one.
    if (!std::filesystem::is_directory(dir, ec)) {
        error = "the output folder " + dir + " does not exist";
        return false;
    }
    const std::string base = dir + "/";
    // The frames go out as the plain memory image of the navinput array, so a reader needs the
    // same structure layout and byte order, and a change to that structure changes the file
    // format.
    if (!write_file(base + "frames.bin",
                    {reinterpret_cast<const char*>(pass.frames.data()),
                     pass.frames.size() * sizeof(navinput)},
                    error))
        return false;
    if (o.raw_housekeeping) {
        // The pairs hold pointers, so building this list does not copy the two byte buffers.
        for (const auto& [name, bytes] :
             {std::pair{"soh.bin", &pass.soh}, std::pair{"ins.bin", &pass.ins}})
            if (!write_file(base + name,
                            {reinterpret_cast<const char*>(bytes->data()), bytes->size()}, error))
                return false;
    }
    // Computed once and used twice below: orbctl.nl gets the window and truth.json records it, so
    // the two files cannot disagree.
    double gps_magnitudes[2];
    gps_magnitude_window(pass.gps_radius_km[0], pass.gps_radius_km[1], gps_magnitudes);
    // The chain stops at the first write that fails, so error keeps that file's reason and no
    // later call can overwrite it.
    if (!write_file(base + "navctl.dat", navctl_text(default_geometry(), o.attitude_source),
                    error) ||
        !write_file(base + "navqc.dat", navqc_text(), error) ||
        !write_file(base + "orbctl.nl", orbctl_text(gps_magnitudes), error) ||
        !write_file(base + "hs_cal.dat", hs_cal_text(), error) ||
        !write_file(base + element_file_name(o, pass),
                    pass.tle_line1 + "\n" + pass.tle_line2 + "\n", error) ||
        !write_file(base + "truth.csv", truth_csv(pass), error) ||
        !write_file(base + "truth.json", truth_json(o, pass, gps_magnitudes), error))
        return false;

    const std::string store = base + "elements.dat";
    // Here the store is seeded from the same two lines as the element file, and the along-track
    // offset plays no part. The code below serves the displaced store.
    if (o.store == StoreSeed::tle)
        return orbit::seed_from_tle(pass.tle_line1, pass.tle_line2, store.c_str(), error);
    // The true mean elements moved along the track.
    sibling::ElementsRecord rec;
    rec.record = 1;
    rec.year = pass.element_year;
    rec.day = pass.element_day;
    rec.sec = pass.element_sec;
    for (int k = 0; k < 6; ++k) rec.elem[k] = pass.elements[k];
    // Distance along the track divided by the semi-major axis is an angle in radians, turned into
    // degrees for the sixth element. An offset of 10 km at 7000 km adds 0.00143 rad, or 0.0819
    // degrees; a negative offset moves the spacecraft back.
    rec.elem[5] += o.element_offset_km / pass.elements[0] * kDegreesPerRadian;
    // Brings the angle back into one turn from 0 to 360 degrees. 360.03 becomes 0.03, and since
    // floor rounds downwards, -0.05 becomes 359.95 rather than staying negative.
    rec.elem[5] -= 360.0 * std::floor(rec.elem[5] / 360.0);
    // The drag coefficient is the constant of the seeding code, not a value from the pass.
    rec.cdrg = sibling::kSeedDragCoefficient;
    rec.init = 0;
    // The uncertainties are taken over unchanged; they are not widened for the offset added above.
    std::copy(pass.element_sigma, pass.element_sigma + 6, rec.sigma);
    return sibling::replace_store(store.c_str(), rec, error);
}

}  // namespace zuzivurez::simulator
