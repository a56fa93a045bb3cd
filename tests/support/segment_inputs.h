// Inputs of a segment for tests and benchmarks: a one-minute table of a
// circular polar orbit, and quality limits the simulated frames pass.
#pragma once

#include <cmath>

#include "zuzivurez.h"

namespace zuzivurez::testing {

// One-minute table of `entries` vectors of a circular polar orbit
// (7078 km, 7.5 km/s) from `first_sec` of (year, day), crossing the
// equator southwards at longitude 0 at `node_sec`.
inline void circular_orbit(orbdata& orb, int year, int day, double first_sec, double node_sec,
                           int entries) {
    constexpr double kRadius = 7078.0, kSpeed = 7.5;
    orb.iyorb = year;
    orb.idorb = day;
    orb.norb = entries;
    for (int k = 0; k < entries; ++k) {
        const double t = first_sec + 60.0 * k;
        const double u = (t - node_sec) * kSpeed / kRadius;
        orb.orbtim[k] = t;
        orb.orbpos[k][0] = kRadius * std::cos(u);
        orb.orbpos[k][1] = 0.0;
        orb.orbpos[k][2] = -kRadius * std::sin(u);
        orb.orbvel[k][0] = -kSpeed * std::sin(u);
        orb.orbvel[k][1] = 0.0;
        orb.orbvel[k][2] = -kSpeed * std::cos(u);
    }
}

// Frame years from 1997 to 2030 accepted, every other limit zero.
inline navqc plausible_years() {
    navqc qc{};
    qc.iyrmin = 1997;
    qc.iyrmax = 2030;
    return qc;
}

// The same with reported attitude angles accepted within 5 degrees and
// changes of 0.05 degree a line between neighbouring reports.
inline navqc reported_attitude_limits() {
    navqc qc = plausible_years();
    for (auto& lim : qc.attlim) {
        lim[0] = -5.0f;
        lim[1] = 5.0f;
    }
    for (float& d : qc.attdel) d = 0.05f;
    return qc;
}

}  // namespace zuzivurez::testing
