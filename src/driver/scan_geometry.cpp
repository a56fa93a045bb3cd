#include "driver/scan_geometry.h"

#include <algorithm>
#include <cmath>

#include "geometry/rotations.h"
#include "sibling/earth_time/astro.h"
#include "sibling/numeric/vecmat.h"
#include "smoothing/flags.h"
#include "time/calendar.h"

namespace zuzivurez::driver {

namespace {

using smoothing::kUnusable;

float norm(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

template <std::size_t N>
bool all_finite(const float (&v)[N]) {
    return std::all_of(v, v + N, [](float x) { return std::isfinite(x); });
}

}  // namespace

void cmpaxm(const sibling::GConst& g, int32_t nlines, const float (*pos)[3],
            const float (*vel)[3], float (*attxfm)[9]) {
    const double omega = g.rotrate;
    for (int32_t i = 0; i < nlines; ++i) {
        const float* p = pos[i];
        const float* v = vel[i];
        // Inertial velocity: the earth-fixed one plus the earth's rotation.
        const float vi[3] = {static_cast<float>(static_cast<double>(v[0]) - static_cast<double>(p[1]) * omega),
                             static_cast<float>(static_cast<double>(v[1]) + static_cast<double>(p[0]) * omega),
                             v[2]};
        // Scaling the equatorial components by t turns the geocentric
        // direction into the ellipsoid normal at the surface and fades
        // back towards the geocentric one with altitude.
        const float r = norm(p);
        const double rd = static_cast<double>(r);
        const float t = static_cast<float>((g.flatfac * g.rmean + rd - g.rmean) / rd);
        const float m = std::sqrt(t * t * (p[0] * p[0] + p[1] * p[1]) + p[2] * p[2]);
        const float x[3] = {-(t * p[0]) / m, -(t * p[1]) / m, -p[2] / m};

        float on[3];
        sibling::crossp(vi, x, on);
        const float onmag = norm(on);
        const float z[3] = {on[0] / onmag, on[1] / onmag, on[2] / onmag};
        float y[3];
        sibling::crossp(z, x, y);

        float* a = attxfm[i];
        for (int c = 0; c < 3; ++c) {
            a[0 + 3 * c] = x[c];
            a[1 + 3 * c] = y[c];
            a[2 + 3 * c] = z[c];
        }
    }
}

void get_node(const sibling::GConst& g, int32_t nlines, const double timref[3],
              const double* time, const float (*pos)[3], const float (*vel)[3], float& xnode,
              double& tnode) {
    const int32_t n = nlines;
    if (pos[0][2] > 0.0f && pos[n - 1][2] < 0.0f) {
        // Crossing inside the segment: interpolate between the lines around it.
        int32_t k = 1;
        while (pos[k][2] > 0.0f) ++k;
        const float* p0 = pos[k - 1];
        const float* p1 = pos[k];
        const float f = p0[2] / (p0[2] - p1[2]);
        const float gw = 1.0f - f;
        const float x = gw * p0[0] + f * p1[0];
        const float y = gw * p0[1] + f * p1[1];
        xnode = static_cast<float>(static_cast<double>(std::atan2(y, x)) * g.radeg);
        tnode = static_cast<double>(f) * time[k] + static_cast<double>(gw) * time[k - 1] + timref[2];
        return;
    }

    // Otherwise follow the orbit (the earth's rotation ignored) forwards
    // from the last line or backwards from the first.
    const bool forward = pos[n - 1][2] > 0.0f;
    const int32_t i = forward ? n - 1 : 0;
    const float* p = pos[i];
    const float* v = vel[i];
    const float pmag = norm(p);
    const float vmag = norm(v);
    float on[3];
    sibling::crossp(p, v, on);
    // The orbit descends through the equatorial plane along (on2, -on1, 0).
    xnode = static_cast<float>(static_cast<double>(std::atan2(-on[0], on[1])) * g.radeg);
    const float cosa = (on[1] * p[0] - on[0] * p[1]) / (std::sqrt(on[0] * on[0] + on[1] * on[1]) * pmag);
    // Rounding can push the cosine of a line at the node just past 1.
    const float a = std::acos(std::clamp(cosa, -1.0f, 1.0f));
    const float dt = a * pmag / vmag;
    tnode = forward ? time[n - 1] + static_cast<double>(dt) + timref[2]
                    : time[0] - static_cast<double>(dt) + timref[2];
}

void scpar(const sibling::GConst& g, sibling::SunEphemeris& sun, int32_t nlines,
           const float (*attxfm)[9], const float (*att_ang)[3], const int32_t* attangfl,
           const double timref[3], const double* time, const float (*pos)[3],
           const float* tiltpr, const int32_t* tiltfl, const navctl& ctl, navblk* blocks) {
    for (int32_t i = 0; i < nlines; ++i) {
        navblk& b = blocks[i];
        int32_t year = static_cast<int32_t>(timref[0]);
        int32_t day = static_cast<int32_t>(timref[1]);
        double sec = timref[2];
        for (int c = 0; c < 3; ++c) b.nadvec[c] = attxfm[i][3 * c];

        timing::ydsadd(year, day, sec, 0, time[i]);
        double sun_distance = 0.0;
        sun.direction(year, day, sec, b.sundir, sun_distance);

        b.navflg[ZZ_FLAG_ATTITUDE] = attangfl[i];
        b.navflg[ZZ_FLAG_TILT] = tiltfl[i];
        if (attangfl[i] == kUnusable || tiltfl[i] == kUnusable) b.navflg[ZZ_FLAG_FAILED] = kUnusable;

        geometry::ellxfm(g, attxfm[i], att_ang[i], tiltpr[i], pos[i], ctl, b.smat, b.coef);
        for (int c = 0; c < 3; ++c) b.att[c] = att_ang[i][c];

        // A line without an orbit inside the segment, or a failed stage,
        // shows up here as values that are not numbers.
        if (!all_finite(b.nadvec) || !all_finite(b.sundir) || !all_finite(b.att) ||
            !std::isfinite(tiltpr[i]) || !all_finite(b.smat) || !all_finite(b.coef))
            b.navflg[ZZ_FLAG_FAILED] = kUnusable;
    }
}

}  // namespace zuzivurez::driver
