/*
 * Turns inertial states into the rotating earth-fixed frame and gives the earth-sun distance from
 * a short cosine series. eci2ecef derives the Greenwich hour angle from the day number and leaves
 * the rotation itself to ecef.
 */
#include "orbit/earth_fixed.h"

#include <cmath>

#include "sibling/earth_time/astro.h"
#include "sibling/earth_time/daynum.h"
#include "time/calendar.h"

namespace zuzivurez::orbit {

void eci2ecef(State& state, sibling::GConst& gconst, double julday, const double statein[6],
              double stateout[6]) {
    // ecef divides by radeg and reads rotrate, so the constants must be in place before the
    // rotation below.
    if (!state.constants_filled) {
        sibling::cdata(gconst);
        state.constants_filled = true;
    }
    int32_t year = 0;
    int32_t day = 0;
    double sec = 0.0;
    timing::jul2yds(julday, year, day, sec);
    double gha = 0.0;
    sibling::gha2000(year, day + sec / sibling::kSecondsPerDay, gha);
    ecef(gconst, gha, statein, statein + 3, stateout, stateout + 3);
}

void ecef(const sibling::GConst& gconst, double gha, const double posin[3],
          const double velin[3], double posout[3], double velout[3]) {
    const double theta = gha / gconst.radeg;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const double omega = gconst.rotrate;
    // Results stay in locals until every input is read, so outputs may overlay inputs. With gha =
    // 90, position (7000, 0, 0) becomes (0, -7000, 0).
    const double x = c * posin[0] + s * posin[1];
    const double y = c * posin[1] - s * posin[0];
    const double z = posin[2];
    // The frame's own motion is removed with the already rotated x and y, not posin.
    const double vx = c * velin[0] + s * velin[1] + omega * y;
    const double vy = c * velin[1] - s * velin[0] - omega * x;
    const double vz = velin[2];
    posout[0] = x;
    posout[1] = y;
    posout[2] = z;
    velout[0] = vx;
    velout[1] = vy;
    velout[2] = vz;
}

double earthsundist(int32_t day, double hour) {
    // Mean anomaly of the earth (degrees) and the first two terms of the
    // distance; the coefficients are the single-precision values of
    // 0.9856003, 3.4532869, 1.00014, 0.01671, 0.00014, 2 pi and 4 pi.
    const double g = 0.9856002926826477 * (day + hour / 24.0) - 3.45328688621521;
    // Day 4 at hour 0 gives g of about 0.49 degrees and a distance near 0.9833.
    return 1.0001399517059326 - 0.01671000011265278 * std::cos(6.2831854820251465 * g / 360.0) -
           0.00014000000373926014 * std::cos(12.566370964050293 * g / 360.0);
}

}  // namespace zuzivurez::orbit
