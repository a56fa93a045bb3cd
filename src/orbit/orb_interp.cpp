#include "orbit/orb_interp.h"

#include <algorithm>
#include <cstddef>

#include "sibling/earth_time/daynum.h"
#include "sibling/text_io/fortran_io.h"

namespace zuzivurez::orbit {

namespace {

// The cubic through (x0, u0) at tau0 and (x1, u1) at tau1 of one
// component, in the normalised time s = (tau - tau0) / dt.  Coef is the
// precision in which the coefficients are kept.
template <typename Coef>
struct Cubic {
    Coef a0, a1, a2, a3;

    static Cubic through(double x0, double u0, double x1, double u1, double dt) {
        return {static_cast<Coef>(x0), static_cast<Coef>(u0 * dt),
                static_cast<Coef>(3.0 * (x1 - x0) - 2.0 * u0 * dt - u1 * dt),
                static_cast<Coef>(2.0 * (x0 - x1) + u0 * dt + u1 * dt)};
    }

    double position(double s) const {
        double s2 = s * s;
        return static_cast<double>(a0) + static_cast<double>(a1) * s +
               static_cast<double>(a2) * s2 + static_cast<double>(a3) * (s2 * s);
    }

    double velocity(double s, double dt) const {
        return (static_cast<double>(a1) + 2.0 * static_cast<double>(a2) * s +
                3.0 * static_cast<double>(a3) * (s * s)) / dt;
    }
};

void no_orbit(float pos[3], float vel[3], int32_t& flag) {
    for (int c = 0; c < 3; ++c) pos[c] = vel[c] = 0.0f;
    flag = 1;
}

// A line after the table leaves the whole segment without orbit.
void after_the_table(int32_t nlines, float (*pos)[3], float (*vel)[3], int32_t* orbfl) {
    fio::message_list({"Scan line times after available orbit data"});
    for (int32_t k = 0; k < nlines; ++k) no_orbit(pos[k], vel[k], orbfl[k]);
}

}  // namespace

void orb_interp(const orbdata& orb, int32_t nlines, const double timref[3], const double* time,
                float (*pos)[3], float (*vel)[3], int32_t* orbfl) {
    if (nlines <= 0) return;
    // Without two vectors there is no interval to interpolate in, and a
    // count beyond the table's capacity cannot be trusted: every line is
    // after the usable table, as the operators' log checks know it.
    if (orb.norb < 2 || orb.norb > ZZ_MAX_ORBIT) {
        after_the_table(nlines, pos, vel, orbfl);
        return;
    }

    const double day_offset =
        sibling::seconds_between(orb.iyorb, orb.idorb, 0.0, static_cast<int32_t>(timref[0]),
                                 static_cast<int32_t>(timref[1]), 0.0);
    auto table_time = [&](int32_t k) { return time[k] + timref[2] + day_offset; };

    int32_t k = 0;
    for (; k < nlines && table_time(k) < orb.orbtim[0]; ++k) {
        no_orbit(pos[k], vel[k], orbfl[k]);
        fio::message_list({"Scan line times before available orbit data"});
    }
    if (k == nlines) return;

    // The interval [ind, ind + 1] only moves forward; its cubics are formed
    // again only when it moves.
    const int32_t last = orb.norb - 1;
    int32_t ind = 0;
    bool first = true;
    Cubic<double> cubic[3];
    double dt = 0.0;
    for (; k < nlines; ++k) {
        const double t = table_time(k);
        if (first || t > orb.orbtim[ind + 1]) {
            if (t > orb.orbtim[last]) {
                after_the_table(nlines, pos, vel, orbfl);
                return;
            }
            while (t > orb.orbtim[ind + 1]) ++ind;
            dt = orb.orbtim[ind + 1] - orb.orbtim[ind];
            for (int c = 0; c < 3; ++c)
                cubic[c] = Cubic<double>::through(orb.orbpos[ind][c], orb.orbvel[ind][c],
                                                  orb.orbpos[ind + 1][c],
                                                  orb.orbvel[ind + 1][c], dt);
            first = false;
        }
        const double s = (t - orb.orbtim[ind]) / dt;
        for (int c = 0; c < 3; ++c) {
            pos[k][c] = static_cast<float>(cubic[c].position(s));
            vel[k][c] = static_cast<float>(cubic[c].velocity(s, dt));
        }
        orbfl[k] = 0;
    }
}

bool orbit_state_at(const orbdata& orb, double t, double pos[3], double vel[3]) {
    if (orb.norb < 2 || orb.norb > ZZ_MAX_ORBIT || !(t >= orb.orbtim[0]) ||
        !(t <= orb.orbtim[orb.norb - 1]))
        return false;
    const double* first = orb.orbtim;
    const double* last = orb.orbtim + orb.norb - 1;
    // The interval [ind, ind + 1] holding t; its end point stays in it.
    const auto ind = static_cast<int32_t>(
        std::max<std::ptrdiff_t>(std::lower_bound(first, last, t) - first - 1, 0));
    const double dt = orb.orbtim[ind + 1] - orb.orbtim[ind];
    const double s = (t - orb.orbtim[ind]) / dt;
    for (int c = 0; c < 3; ++c) {
        const auto cubic =
            Cubic<double>::through(orb.orbpos[ind][c], orb.orbvel[ind][c], orb.orbpos[ind + 1][c],
                                   orb.orbvel[ind + 1][c], dt);
        pos[c] = cubic.position(s);
        vel[c] = cubic.velocity(s, dt);
    }
    return true;
}

void intpos(double t1, const float pos1[3], const float vel1[3], double t2, const float pos2[3],
            const float vel2[3], double t, float pos[3], float vel[3]) {
    const double dt = t2 - t1;
    // Two states at one time span no interval: the first one stands.
    if (dt == 0.0) {
        for (int c = 0; c < 3; ++c) {
            pos[c] = pos1[c];
            vel[c] = vel1[c];
        }
        return;
    }
    const double s = (t - t1) / dt;
    for (int c = 0; c < 3; ++c) {
        const Cubic<float> cubic =
            Cubic<float>::through(static_cast<double>(pos1[c]), static_cast<double>(vel1[c]),
                                  static_cast<double>(pos2[c]), static_cast<double>(vel2[c]), dt);
        pos[c] = static_cast<float>(cubic.position(s));
        vel[c] = static_cast<float>(cubic.velocity(s, dt));
    }
}

}  // namespace zuzivurez::orbit
