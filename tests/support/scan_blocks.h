// Navigation blocks of chosen geometry, as scan geometry writes them.
#pragma once

#include "geometry/rotations.h"
#include "sibling/earth_time/constants.h"
#include "support/truth_geometry.h"
#include "zuzivurez.h"

namespace zuzivurez::testing {

// A block of an orbit frame at p with the along-track direction `track`
// (nadir towards the centre of the earth), an attitude (yaw, roll, pitch,
// degrees), a tilt about sensor axis 3 and the sun at `sun`.
inline navblk make_block(const Vec& p, const Vec& track, const Vec& att, double tilt,
                         const Vec& sun) {
    const sibling::GConst g;
    const Vec x = unit({-p[0], -p[1], -p[2]});
    const Vec z = unit(cross(track, x));
    const Vec y = cross(z, x);
    float m[9];
    for (int j = 0; j < 3; ++j) {
        m[0 + 3 * j] = static_cast<float>(x[j]);
        m[1 + 3 * j] = static_cast<float>(y[j]);
        m[2 + 3 * j] = static_cast<float>(z[j]);
    }
    navctl ctl{};
    for (int i = 0; i < 3; ++i) ctl.algnmat[i][i] = 1.0f;
    ctl.tiltaxis[2] = 1.0f;
    navblk b{};
    const float a[3] = {static_cast<float>(att[0]), static_cast<float>(att[1]),
                        static_cast<float>(att[2])};
    for (int i = 0; i < 3; ++i) {
        b.scpos[i] = static_cast<float>(p[i]);
        b.nadvec[i] = static_cast<float>(x[i]);
        b.sundir[i] = static_cast<float>(sun[i]);
        b.att[i] = a[i];
    }
    geometry::ellxfm(g, m, a, static_cast<float>(tilt), b.scpos, ctl, b.smat, b.coef);
    return b;
}

}  // namespace zuzivurez::testing
