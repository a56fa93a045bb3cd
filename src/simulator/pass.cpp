#include "simulator/pass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>

#include "simulator/geometry.h"
#include "simulator/housekeeping.h"
#include "simulator/param_files.h"
#include "simulator/sensors.h"
#include "simulator/tle.h"
#include "simulator/truth.h"
#include "sibling/earth_time/daynum.h"
#include "sibling/orbit_engine/mean_elements.h"
#include "sibling/orbit_engine/propagator.h"

namespace zuzivurez::simulator {
namespace {

constexpr double kDay = sibling::kSecondsPerDay;
constexpr int64_t kDayMs = sibling::kMsecPerDay;
// The navigation adds one second to every frame tag: a tag is one second
// before the true time of the frame's first line.
constexpr double kTagOffset = 1.0;
// Time-tag faults: a year before every accepted one, day 0, a negative
// millisecond of day.
constexpr int16_t kBadTagYear = 1990;
constexpr int16_t kBadTagDay = 0;
constexpr int32_t kBadTagMsec = -5;
// Sun status of a sensor in its usable state, and of one switched off.
constexpr int8_t kSunUsable = 3;
constexpr int8_t kSunOff = 0;
// What a scanner reports without an earth chord: outside every limit.
constexpr float kNoEarthWidth = -1.0f;
constexpr float kNoEarthPhase = -999.0f;
// Tilt state codes of the three state bits.
constexpr int kTiltCodes[4] = {3, 6, 5, 7};  // nadir, fixed 1, fixed 2, moving

// Clock-correction windows: day-number form of start and end (exclusive),
// the error, and its growth per day from the window's start (the fifth's).
struct ClockWindow {
    double start, end, shift, drift_per_day;
};
// The windows are in ascending order and do not overlap, so at most one applies to a given time.
constexpr ClockWindow kClockWindows[5] = {
    {2450995.7, 2450996.65, 8.0, 0.0},       {2452544.625, 2452546.125, 8.0, 0.0},
    {2453807.74375, 2453809.075, -2.0, 0.0}, {2453985.85, 2453986.2, -3.0, 0.0},
    {2455255.0, 2455285.8, 0.0, 0.41},
};

// Deterministic normal deviates (splitmix64 and Box-Muller), the same on
// every platform for one seed.
class Noise {
public:
    // Equal seeds give equal sequences, but each value depends on all draws before it. An added,
    // removed or reordered call to gauss changes the noise of everything that follows.
    explicit Noise(uint64_t seed) : state_(seed) {}
    double gauss(double sigma) {
        // Returns before touching the generator, so setting one sigma to zero also shifts the
        // values that the other noise sources receive.
        if (sigma == 0.0) return 0.0;
        if (have_spare_) {
            have_spare_ = false;
            return sigma * spare_;
        }
        double u1 = 0.0;
        // Zero is a possible result of uniform, and its logarithm would be minus infinity, so it
        // is drawn again.
        do u1 = uniform();
        while (u1 <= 0.0);
        const double u2 = uniform();
        const double r = std::sqrt(-2.0 * std::log(u1));
        // One pair of uniform numbers gives two independent deviates. The second is kept unscaled,
        // because the call that uses it may have a different sigma.
        spare_ = r * std::sin(2.0 * std::numbers::pi * u2);
        have_spare_ = true;
        return sigma * r * std::cos(2.0 * std::numbers::pi * u2);
    }

private:
    // Returns a value from 0 up to but not including 1. The upper 53 bits of the mixed word are
    // kept, as many as a double holds exactly, and scaled by 2 to the power -53.
    double uniform() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return static_cast<double>(z >> 11) * 0x1.0p-53;
    }
    uint64_t state_;
    bool have_spare_ = false;
    double spare_ = 0.0;
};

// Stores the most significant byte first, whatever the byte order of the host: 36000000, which is
// hexadecimal 02255100, becomes the bytes 02 25 51 00. The shifts work on the unsigned copy, so a
// negative value comes out in two's complement.
void put_be32(int8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int b = 0; b < 4; ++b) p[b] = static_cast<int8_t>(u >> (24 - 8 * b));
}

// Ranges of the same kind may overlap, as one match is enough. A range whose first exceeds its
// last matches no frame.
bool in_fault(const Options& o, FaultKind kind, int frame) {
    for (const auto& f : o.faults)
        if (f.kind == kind && frame >= f.first && frame <= f.last) return true;
    return false;
}

// Splits t, in seconds from midnight of day j0, into year, day of year and second of day. Rounding
// down handles times before that midnight: t = -600 gives whole = -1, hence the previous day and
// 85800 seconds.
void split_day(int32_t j0, double t, int& year, int& day, double& sec) {
    const double whole = std::floor(t / kDay);
    int32_t y = 0, d = 0;
    sibling::jdate(j0 + static_cast<int32_t>(whole), y, d);
    year = y;
    day = d;
    sec = t - whole * kDay;
}

// Truth row of the line at true time t.
void truth_row(OrbitTruth& orbit, SunModel& sun, const Options& o, const SensorGeometry& g,
               int32_t j0, int line, double t, TruthRow& row, Tilt& tilt) {
    // The orbit, sun and attitude are taken at t itself, while the tilt schedule counts from the
    // start of the pass. The tilt is also handed back to the caller, which derives the tilt
    // telemetry from it.
    Instant in{};
    instant_at(orbit, sun, o, o.start_sec, t, in);
    tilt = tilt_at(o, g, t - o.start_sec);
    row.line = line;
    split_day(j0, t, row.year, row.day, row.sec);
    std::memcpy(row.ef, in.ef, sizeof row.ef);
    std::memcpy(row.ypr, in.ypr, sizeof row.ypr);
    row.tilt = tilt.angle_deg;
    row.tilt_state = tilt.state;
    std::memcpy(row.sun_ef, in.sun_ef, sizeof row.sun_ef);
    std::memcpy(row.sun_body, in.sun_body, sizeof row.sun_body);
    std::memcpy(row.nadir_body, in.nadir_body, sizeof row.nadir_body);
    row.sunlit = in.sunlit;
    // Centre pixel: sensor axis 1 of the tilted instrument (alignment identity).
    Mat3 tm;
    frame_rotation(g.tiltaxis, tilt.angle_deg, tm);
    // The first row of the tilt rotation is sensor axis 1 in instrument coordinates, which are
    // body coordinates here. The transposed body matrix then brings it into the earth-fixed frame
    // that look_point works in.
    const double look_body[3] = {tm[0][0], tm[0][1], tm[0][2]};
    double look[3];
    mat_t_vec(in.body, look_body, look);
    row.on_earth = look_point(in.ef, look, row.lat, row.lon);
    // Zero latitude and longitude are also a real place, so on_earth has to be consulted before
    // the position is used.
    if (!row.on_earth) row.lat = row.lon = 0.0;
}

}  // namespace

// Takes a day number with the day fraction and returns the clock error in seconds. Both window
// ends are exclusive. In the fifth window r = 2455265.0 gives 0 + 10 * 0.41 = 4.1 seconds; outside
// all windows the result is 0.
double clock_error(double r) {
    for (const auto& w : kClockWindows)
        if (r > w.start && r < w.end) return w.shift + (r - w.start) * w.drift_per_day;
    return 0.0;
}

// Windows are counted from 1, so k must lie between 1 and 5. For k = 1 the result is 2450996.175.
double clock_window_middle(int k) {
    const auto& w = kClockWindows[k - 1];
    return 0.5 * (w.start + w.end);
}

namespace {

// Seconds a pass placed across a midnight or a year end starts before it.
constexpr double kLeadBeforeMidnight = 600.0;

// Date of day number j.
void set_date(int32_t j, Options& o) {
    int32_t y = 0, m = 0, d = 0;
    sibling::jddate(j, y, m, d);
    o.year = y;
    o.month = m;
    o.day = d;
}

}  // namespace

void start_across_midnight(Options& o) {
    o.start_sec = sibling::kSecondsPerDay - kLeadBeforeMidnight;
}

void start_across_year_end(Options& o) {
    set_date(sibling::jd(o.year + 1, 1, 1) - 1, o);
    start_across_midnight(o);
}

void start_in_clock_window(int k, Options& o) {
    const double r = clock_window_middle(k);
    const auto j = static_cast<int32_t>(std::floor(r));
    set_date(j, o);
    o.start_sec = std::round((r - j) * sibling::kSecondsPerDay);
}

// The day of year comes before the two-digit year: day 101 of 2004 gives tle10104.dat.
std::string tle_file_name(int year, int day) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "tle%03d%02d.dat", day, year % 100);
    return buf;
}

namespace {

// What the stages of one pass share: the options, the sensors, the truth
// orbit and sun, the noise and the start's day number.
struct PassModel {
    const Options& o;
    const SensorGeometry& g;
    OrbitTruth& orbit;
    SunModel& sun;
    Noise& noise;
    int32_t j0;
};

// The arrays of the pass, sized for its frames and lines.
void size_pass(const Options& o, Pass& pass) {
    const auto nf = static_cast<std::size_t>(frame_count(o));
    const auto lines = nf * static_cast<std::size_t>(lines_per_frame(o));
    pass.frames.assign(nf, navinput{});
    pass.truth.assign(lines, TruthRow{});
    pass.sensors.clear();
    pass.soh.assign(o.raw_housekeeping ? nf * kSohBytes : 0, 0);
    pass.ins.assign(o.raw_housekeeping ? lines * kInsBytes : 0, 0);
    pass.gps_radius_km[0] = HUGE_VAL;
    pass.gps_radius_km[1] = 0.0;
}

// The clock of frame i: its time tag, as the spacecraft's clock (with its
// correction-window error) stamps it, and the true time of its first line.
struct FrameClock {
    int64_t tag_ms = 0;        // from 00:00 of the start day
    int64_t day_start_ms = 0;  // 00:00 of the tag's day, from 00:00 of the start day
    double shift = 0.0;        // clock error, s
    double t_first = 0.0;      // true time of the first line, s from 00:00 of the start day
    int minor_frame = 1;       // 1, 2, 3 in turn
};

FrameClock stamp_frame(const PassModel& m, int i, navinput& rec) {
    FrameClock c;
    const double nominal = m.o.start_sec + i * frame_period(m.o);
    c.shift = clock_error(m.j0 + nominal / kDay);
    c.tag_ms = std::llround((nominal - kTagOffset - c.shift) * 1000.0);
    const int64_t day_off =
        c.tag_ms >= 0 ? c.tag_ms / kDayMs : -((-c.tag_ms + kDayMs - 1) / kDayMs);
    c.day_start_ms = day_off * kDayMs;
    int32_t ty = 0, td = 0;
    sibling::jdate(m.j0 + static_cast<int32_t>(day_off), ty, td);
    c.minor_frame = i % 3 + 1;
    std::memset(&rec, 0, sizeof rec);
    rec.recflag = 0;
    rec.mfword = static_cast<int16_t>(c.minor_frame * 128);
    rec.dtype = static_cast<int16_t>(m.o.mode == Mode::gac ? ZZ_DTYPE_GAC : 1);
    rec.iyear = static_cast<int16_t>(ty);
    rec.iday = static_cast<int16_t>(td);
    rec.msec = static_cast<int32_t>(c.tag_ms - c.day_start_ms);
    c.t_first = static_cast<double>(c.tag_ms) / 1000.0 + kTagOffset + c.shift;
    return c;
}

// The truth of the frame's lines and the tilt telemetry of its samples.
void simulate_lines(const PassModel& m, int i, const FrameClock& c, navinput& rec, Pass& pass) {
    const int nper = lines_per_frame(m.o);
    for (int k = 0; k < nper; ++k) {
        const double t = c.t_first + k * line_period(m.o);
        Tilt tilt;
        TruthRow& row = pass.truth[static_cast<std::size_t>(i * nper + k)];
        truth_row(m.orbit, m.sun, m.o, m.g, m.j0, i * nper + k + 1, t, row, tilt);
        // Tilt telemetry rides in two of every three samples.
        if ((k + c.minor_frame) % 3 == 2) continue;
        double v22, v23;
        tilt_readings(tilt.angle_deg, v22, v23);
        v22 += m.noise.gauss(m.o.noise_tilt_reading);
        v23 += m.noise.gauss(m.o.noise_tilt_reading);
        if (m.o.raw_housekeeping) quantize_tilt_readings(v22, v23);
        rec.insana[k][ZZ_INSANA_TILT1] = static_cast<float>(v22);
        rec.insana[k][ZZ_INSANA_TILT2] = static_cast<float>(v23);
        const int code = kTiltCodes[tilt.state];
        int8_t* bits = rec.insdis[k] + ZZ_INSDIS_TILTSTATE;
        bits[0] = static_cast<int8_t>((code >> 2) & 1);
        bits[1] = static_cast<int8_t>((code >> 1) & 1);
        bits[2] = static_cast<int8_t>(code & 1);
    }
}

// Reported attitude of the frame's first line.
void report_attitude(const PassModel& m, const TruthRow& first, navinput& rec) {
    for (int c = 0; c < 3; ++c)
        rec.scana[ZZ_SCANA_SCATT + c] =
            static_cast<float>(first.ypr[c] + m.noise.gauss(m.o.noise_attitude_deg));
}

// The GPS receiver: one solution every interval at its phase, the noise of
// a solution drawn once and kept until the next.
struct GpsReceiver {
    double last_solution = -1.0e300;
    double noise[6] = {};
};

// The receiver's latest solution at or before the tag, with its epoch in
// calendar form and the satellites tracked.
void report_gps(const PassModel& m, int i, const FrameClock& c, GpsReceiver& gps, navinput& rec,
                Pass& pass) {
    const Options& o = m.o;
    const double tag_s = static_cast<double>(c.tag_ms) / 1000.0;
    const double solution =
        std::floor((tag_s - o.gps_phase_s) / o.gps_interval_s) * o.gps_interval_s + o.gps_phase_s;
    if (solution != gps.last_solution) {
        for (int k = 0; k < 3; ++k) gps.noise[k] = m.noise.gauss(o.noise_gps_pos_km);
        for (int k = 3; k < 6; ++k) gps.noise[k] = m.noise.gauss(o.noise_gps_vel_kms);
        gps.last_solution = solution;
    }
    double s[6];
    m.orbit.state(solution, s);
    const double radius = norm(s);
    pass.gps_radius_km[0] = std::min(pass.gps_radius_km[0], radius);
    pass.gps_radius_km[1] = std::max(pass.gps_radius_km[1], radius);
    double shift_pos[3] = {0, 0, 0};
    if (in_fault(o, FaultKind::gps_outlier, i)) {
        double along[3] = {s[3], s[4], s[5]};
        unit(along);
        for (int k = 0; k < 3; ++k) shift_pos[k] = o.gps_outlier_km * along[k];
    }
    for (int k = 0; k < 3; ++k) {
        rec.scana[ZZ_SCANA_GPSPOS + k] = static_cast<float>(s[k] + gps.noise[k] + shift_pos[k]);
        rec.scana[ZZ_SCANA_GPSVEL + k] = static_cast<float>(s[3 + k] + gps.noise[3 + k]);
    }
    int gy, gdoy;
    double gsec;
    split_day(m.j0, solution, gy, gdoy, gsec);
    int32_t jy = 0, jm = 0, jdd = 0;
    sibling::jddate(sibling::jd(gy, 1, gdoy), jy, jm, jdd);
    const int whole = static_cast<int>(std::floor(gsec));
    rec.scdis[ZZ_SCDIS_GPSYEAR] = static_cast<int8_t>(static_cast<uint16_t>(jy) >> 8);
    rec.scdis[ZZ_SCDIS_GPSYEAR + 1] = static_cast<int8_t>(jy & 0xFF);
    rec.scdis[ZZ_SCDIS_GPSMON] = static_cast<int8_t>(jm);
    rec.scdis[ZZ_SCDIS_GPSDOM] = static_cast<int8_t>(jdd);
    rec.scdis[ZZ_SCDIS_GPSHOUR] = static_cast<int8_t>(whole / 3600);
    rec.scdis[ZZ_SCDIS_GPSMIN] = static_cast<int8_t>(whole / 60 % 60);
    rec.scdis[ZZ_SCDIS_GPSSEC] = static_cast<int8_t>(whole % 60);
    rec.scana[ZZ_SCANA_GPSFSEC] = static_cast<float>(gsec - whole);
    rec.scdis[ZZ_SCDIS_GPSNSAT] = static_cast<int8_t>(o.gps_satellites);
}

// Sun sensors and horizon scanners, measured sensor_lag_s before the tag,
// and what they saw in truth.
void measure_sensors(const PassModel& m, int i, const FrameClock& c, navinput& rec, Pass& pass) {
    const Options& o = m.o;
    const int64_t meas_ms = c.tag_ms - std::llround(o.sensor_lag_s * 1000.0);
    const auto meas_of_day = static_cast<int32_t>(meas_ms - c.day_start_ms);
    SensorTruth st;
    st.frame = i;
    st.measured_at = static_cast<double>(meas_ms) / 1000.0 + kTagOffset + c.shift;
    Instant in{};
    instant_at(m.orbit, m.sun, o, o.start_sec, st.measured_at, in);
    const bool sun_off = in_fault(o, FaultKind::sun_dropout, i);
    for (int sn = 0; sn < 3; ++sn) {
        double ang[2];
        st.sun_seen[sn] = sun_angles(m.g, sn, in.sun_body, in.sunlit, o.sun_fov_tangent, ang);
        float* out = rec.scana + ZZ_SCANA_SUNANG + 2 * sn;
        if (st.sun_seen[sn]) {
            st.sun_angles[sn][0] = ang[0];
            st.sun_angles[sn][1] = ang[1];
        }
        if (st.sun_seen[sn] && !sun_off) {
            out[0] = static_cast<float>(ang[0] + m.noise.gauss(o.noise_sun));
            out[1] = static_cast<float>(ang[1] + m.noise.gauss(o.noise_sun));
        } else {
            out[0] = out[1] = kSunNotSeen;
        }
        rec.scdis[ZZ_SCDIS_SUNSTAT + sn] = sun_off ? kSunOff : kSunUsable;
        put_be32(rec.scdis + ZZ_SCDIS_SUNTAG + 4 * sn, meas_of_day);
    }
    const HorizonEllipsoid surface =
        horizon_surface(o.horizon_surface, in.sun_ef[2], o.horizon_height_km);
    const bool earth_off = in_fault(o, FaultKind::horizon_dropout, i);
    for (int sn = 0; sn < 2; ++sn) {
        double w = 0.0, p = 0.0;
        st.earth_seen[sn] = horizon_width_phase(m.g, sn, in.ef, in.body, surface, w, p);
        st.width[sn] = w;
        st.phase[sn] = p;
        float* out = rec.scana + ZZ_SCANA_EARWP + 2 * sn;
        if (st.earth_seen[sn] && !earth_off) {
            out[0] = static_cast<float>(p + m.noise.gauss(o.noise_horizon_phase_deg));
            out[1] = static_cast<float>(w + m.noise.gauss(o.noise_horizon_width_deg));
        } else {
            out[0] = kNoEarthPhase;
            out[1] = kNoEarthWidth;
        }
        put_be32(rec.scdis + ZZ_SCDIS_EARTAG + 4 * sn, meas_of_day);
    }
    pass.sensors.push_back(st);
}

// The raw housekeeping bytes of the frame, whose conversion then replaces
// the frame's values.
void encode_housekeeping(const Options& o, int i, navinput& rec, Pass& pass) {
    const int nper = lines_per_frame(o);
    encode_soh(rec, pass.soh.data() + static_cast<std::size_t>(i) * kSohBytes);
    for (int k = 0; k < nper; ++k)
        encode_ins(rec, k, pass.ins.data() + static_cast<std::size_t>(i * nper + k) * kInsBytes);
}

// The faults of the frame, over what the telemetry says.
void inject_faults(const Options& o, int i, navinput& rec) {
    if (in_fault(o, FaultKind::tag_year, i)) rec.iyear = kBadTagYear;
    if (in_fault(o, FaultKind::tag_day, i)) rec.iday = kBadTagDay;
    if (in_fault(o, FaultKind::tag_msec, i)) rec.msec = kBadTagMsec;
    if (in_fault(o, FaultKind::unusable, i)) rec.recflag = 1;
}

// Two-line element set of the element file: the one given, or one fitted
// to the generated orbit from our mean elements recast.
bool element_set(const PassModel& m, Pass& pass, std::string& error) {
    if (!m.o.tle_line1.empty()) {
        pass.tle_line1 = m.o.tle_line1;
        pass.tle_line2 = m.o.tle_line2;
    } else {
        TleFit fit;
        const orbit::Sgp4::Elements start =
            recast_elements(pass.elements, pass.element_year, pass.element_day, pass.element_sec);
        if (!fit_tle(m.orbit, m.j0, element_epoch(m.o), start, m.o.revolution_at_epoch, fit, error))
            return false;
        pass.tle_line1 = fit.line1;
        pass.tle_line2 = fit.line2;
        pass.tle_fit = fit;
    }
    relabel_tle(pass.tle_line1, pass.tle_line2, kSimulatedCatalogNumber);
    return true;
}

}  // namespace

bool mean_elements_at(OrbitTruth& orbit, int32_t j0, double t, double known_km, int& year, int& day,
                      double& sec, double elem[6], double sigma[6]) {
    split_day(j0, t, year, day, sec);
    double s[6];
    orbit.state(t, s);
    double inertial[6];
    sibling::earth_fixed_to_inertial(year, day, sec, s, inertial);
    int32_t ier = 0;
    const double no_update[6] = {};
    sibling::vec2mean(inertial, sibling::kElementConstants.gm, sibling::kElementConstants.j2,
                      no_update, elem, ier);
    const sibling::StateAccuracy known{std::max(sibling::kSeedAccuracy.position_km, known_km),
                                       sibling::kSeedAccuracy.velocity_kms};
    return ier == 0 && sibling::seeded_sigmas(inertial, known, sigma);
}

void simulate_telemetry(const Options& o, OrbitTruth& orbit, Pass& pass) {
    const int32_t j0 = sibling::jd(o.year, o.month, o.day);
    pass.orbit_model = orbit.model();
    SunModel sun(j0);
    Noise noise(o.seed);
    const PassModel m{o, default_geometry(), orbit, sun, noise, j0};

    size_pass(o, pass);
    GpsReceiver gps;
    for (int i = 0; i < frame_count(o); ++i) {
        navinput& rec = pass.frames[static_cast<std::size_t>(i)];
        const FrameClock clock = stamp_frame(m, i, rec);
        simulate_lines(m, i, clock, rec, pass);
        // The spacecraft's own attitude, GPS and the sensors come with
        // every third frame.
        if (clock.minor_frame == 1) {
            report_attitude(m, pass.truth[static_cast<std::size_t>(i * lines_per_frame(o))], rec);
            report_gps(m, i, clock, gps, rec, pass);
            measure_sensors(m, i, clock, rec, pass);
        }
        if (o.raw_housekeeping) encode_housekeeping(o, i, rec, pass);
        inject_faults(o, i, rec);
    }
}

bool simulate(const Options& o, Pass& pass, std::string& error) {
    if (error = check(o); !error.empty()) return false;
    const int32_t j0 = sibling::jd(o.year, o.month, o.day);
    auto orbit = make_orbit(o, j0, error);
    if (!orbit) return false;
    simulate_telemetry(o, *orbit, pass);
    // The truth's mean elements at the element epoch and the uncertainty a
    // store seeded from them records.
    if (!mean_elements_at(*orbit, j0, element_epoch(o), std::fabs(o.element_offset_km),
                          pass.element_year, pass.element_day, pass.element_sec, pass.elements,
                          pass.element_sigma)) {
        error = "the orbit at the element epoch has no mean elements";
        return false;
    }
    SunModel sun(j0);
    Noise noise(o.seed);
    return element_set({o, default_geometry(), *orbit, sun, noise, j0}, pass, error);
}

}  // namespace zuzivurez::simulator
