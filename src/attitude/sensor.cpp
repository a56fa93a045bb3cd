#include "attitude/sensor.h"

#include <algorithm>
#include <cmath>

#include "attitude/earth_sensor.h"
#include "attitude/filter.h"
#include "attitude/sun.h"
#include "geometry/rotations.h"
#include "sibling/text_io/fortran_io.h"
#include "tilt/tiltcomp.h"
#include "time/calendar.h"

namespace zuzivurez::attitude {

namespace {

constexpr int32_t kFlagged = 1;
// Debug levels above which the per-line sensor files and the sensor
// routines' dumps are written.
constexpr int32_t kSensorFilesLevel = 1;
constexpr int32_t kDumpLevel = 2;
constexpr const char* kVectorRecord = "(2x,3f12.7,i7)";
// Attitude quality: the yaw variance (radians squared) must stay below
// this and yaw, roll and pitch within this many degrees of the orbit
// frame.  The spacecraft holds its attitude to a fraction of a degree: an
// estimate far outside that (a roll near 180 degrees from biased scanner
// readings, say) has converged on a wrong solution, whatever its variance.
constexpr float kMaxYawVariance = 1.0e-6f;
constexpr float kMaxAngle = 6.0f;

// The length is deduced from the array itself, so the one template serves the attitude, the matrix
// and the ellipse coefficients.
template <std::size_t N>
bool all_finite(const float (&v)[N]) {
    return std::all_of(v, v + N, [](float x) { return std::isfinite(x); });
}

bool poor_attitude(float yaw_variance, const float (&att)[3]) {
    return yaw_variance >= kMaxYawVariance ||
           std::any_of(att, att + 3, [](float a) { return std::fabs(a) > kMaxAngle; });
}

// A file that cannot be opened is skipped silently, so a debug output never stops the processing.
void write_vectors(const char* path, int32_t n, const float (*v)[3], const int32_t* fl) {
    fio::RecordWriter out;
    if (!out.open(path)) return;
    for (int32_t i = 0; i < n; ++i) out.write(kVectorRecord, {v[i][0], v[i][1], v[i][2], fl[i]});
}

// The sensor routines' list-directed dumps, one file per debug unit.
struct DumpUnits {
    fio::RecordWriter filter, sun, horizon;
    explicit DumpUnits(bool on) {
        if (!on) return;
        filter.open("fort.66");
        sun.open("fort.67");
        horizon.open("fort.68");
    }
};

}  // namespace

void attcmp(State& a, tilt::State& tilt_work, smoothing::State& smoother,
            const sibling::GConst& g, sibling::SunEphemeris& sun, int32_t n, int32_t gaclac,
            telemetry::Tlm& tlm, const float (*pos)[3], const float (*vel)[3],
            const double timref[3], const double* time, const navctl& ctl, const navqc& qc,
            const float (*attxfm)[9], navblk* blocks, float* tiltpr, int32_t* tiltfl) {
    SensorLines& s = a.lines;
    DumpUnits dumps(ctl.dbglvl > kDumpLevel);

    suncomp(a.sun, smoother, a.measlcl, tlm, time, n, gaclac, qc, ctl, s.sun_bod, s.sunbodfl,
            dumps.sun);
    if (ctl.dbglvl > kSensorFilesLevel) write_vectors("sun_bod.out", n, s.sun_bod, s.sunbodfl);
    earcomp(a.ear, smoother, a.measlcl, tlm, time, n, gaclac, qc, ctl, s.widphse, s.widphfl);
    tilt::tiltcomp(tilt_work, smoother, n, tlm, timref, time, gaclac, qc, tiltpr, tiltfl);

    const FilterSetting filter{a.filter, g, a.calcom, ctl, dumps.filter, dumps.horizon};
    auto geometry = [&](int32_t i, const float* sundir) {
        return LineGeometry{sundir, attxfm[i], pos[i], vel[i]};
    };
    auto measurements = [&s](int32_t i) {
        return LineMeasurements{s.widphse[0][i], s.widphfl[0][i], s.widphse[1][i],
                                s.widphfl[1][i], s.sun_bod[i],    s.sunbodfl[i]};
    };

    // Forward pass; the first estimated line starts the filter afresh.
    a.filter.resets = 0;
    float att_prev[3] = {0.0f, 0.0f, 0.0f};
    float covar[3] = {1.0f, 1.0f, 1.0f};
    bool first = true;
    for (int32_t i = 0; i < n; ++i) {
        navblk& b = blocks[i];
        int32_t year = static_cast<int32_t>(timref[0]);
        int32_t day = static_cast<int32_t>(timref[1]);
        double sec = timref[2];
        timing::ydsadd(year, day, sec, 0, time[i]);
        double sun_distance = 0.0;
        sun.direction(year, day, sec, b.sundir, sun_distance);
        for (int c = 0; c < 3; ++c) b.nadvec[c] = attxfm[i][3 * c];
        if (s.widphfl[0][i] != 0 && s.widphfl[1][i] != 0) b.navflg[ZZ_FLAG_NO_EARTH] = kFlagged;
        if (s.sunbodfl[i] != 0) b.navflg[ZZ_FLAG_NO_SUN] = kFlagged;
        if (b.navflg[ZZ_FLAG_NO_ORBIT] != 0) continue;

        // The step runs from the preceding scan line, estimated or not.
        const float delta_t = first ? 0.0f : static_cast<float>(time[i] - time[i - 1]);
        first = false;
        attdet(filter, geometry(i, b.sundir), measurements(i), {att_prev, delta_t},
               {b.att, s.nad_bod[i], covar});
        for (int c = 0; c < 3; ++c) {
            att_prev[c] = b.att[c];
            s.covpass1[i][c] = covar[c];
        }
    }
    if (poor_attitude(covar[0], blocks[n - 1].att)) {
        blocks[n - 1].navflg[ZZ_FLAG_ATTITUDE] = kFlagged;
        blocks[n - 1].navflg[ZZ_FLAG_DEGRADED] = kFlagged;
    }

    // Backward pass, continuing from where the forward pass left the
    // filter, and the two passes combined by their variances.
    for (int32_t i = n - 2; i >= 0; --i) {
        navblk& b = blocks[i];
        if (b.navflg[ZZ_FLAG_NO_ORBIT] != 0) continue;
        float back_att[3];
        const float delta_t = static_cast<float>(time[i] - time[i + 1]);
        attdet(filter, geometry(i, b.sundir), measurements(i), {att_prev, delta_t},
               {back_att, s.nad_bod[i], covar});
        for (int c = 0; c < 3; ++c) att_prev[c] = back_att[c];
        for (int k = 0; k < 3; ++k) {
            const float af = b.att[k], cf = s.covpass1[i][k];
            const float ab = back_att[k], cb = covar[k];
            b.att[k] = (af * cb + ab * cf) / (cf + cb);
            s.covpass1[i][k] = 1.0f / (1.0f / cb + 1.0f / cf);
        }
        if (poor_attitude(s.covpass1[i][0], b.att)) {
            b.navflg[ZZ_FLAG_ATTITUDE] = kFlagged;
            b.navflg[ZZ_FLAG_DEGRADED] = kFlagged;
        }
    }

    if (ctl.dbglvl > kSensorFilesLevel) {
        for (int32_t i = 0; i < n; ++i)
            s.nadbodfl[i] = s.widphfl[0][i] != 0 && s.widphfl[1][i] != 0 ? kFlagged : 0;
        write_vectors("nad_bod.out", n, s.nad_bod, s.nadbodfl);
    }

    for (int32_t i = 0; i < n; ++i) {
        navblk& b = blocks[i];
        b.navflg[ZZ_FLAG_TILT] = tiltfl[i];
        if (tiltfl[i] == tilt::kTiltUnusable) {
            b.navflg[ZZ_FLAG_FAILED] = kFlagged;
        } else if (tiltfl[i] == tilt::kTiltMoving) {
            b.navflg[ZZ_FLAG_DEGRADED] = kFlagged;
        }
        geometry::ellxfm(g, attxfm[i], b.att, tiltpr[i], pos[i], ctl, b.smat, b.coef);
        // An attitude that is not a number must not pass as navigation.
        if (!all_finite(b.att)) {
            b.navflg[ZZ_FLAG_FAILED] = kFlagged;
            b.navflg[ZZ_FLAG_ATTITUDE] = kFlagged;
        }
        if (!all_finite(b.smat) || !all_finite(b.coef)) b.navflg[ZZ_FLAG_FAILED] = kFlagged;
    }
}

}  // namespace zuzivurez::attitude
