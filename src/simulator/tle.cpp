/*
 * Turns mean elements into the two text lines of an element set. The line format carries mean
 * motion, not semi-major axis, so make_tle searches for the motion whose recovered axis equals the
 * requested one. It then prints both lines and hands them to relabel_tle, which sets the number
 * and checksum last.
 */
#include "simulator/tle.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "orbit/getorbit.h"
#include "sibling/earth_time/daynum.h"
#include "sibling/orbit_engine/element_lines.h"

namespace zuzivurez::simulator {
namespace {

// Constants of the mean-motion recovery as the orbit-number entry uses them.
constexpr double kGm = orbit::kTwoLineEarth.gm;
constexpr double kRe = orbit::kTwoLineEarth.re;
constexpr double kJ2 = orbit::kTwoLineEarth.j2;
constexpr int kRecoveryIterations = 30;

// Semi-major axis (km) of mean motion n (rad/min), eccentricity e and
// inclination i (radians) through the mean-motion recovery.
double recovered_axis(double n, double e, double incl) {
    const double k = 60.0 * std::sqrt(kGm / (kRe * kRe * kRe));
    // Axis in earth radii, since k is the motion in rad/min at one earth radius; the return line
    // scales it back to km.
    const double a1 = std::pow(k / n, 2.0 / 3.0);
    const double c = std::cos(incl);
    const double b = 1.5 * std::fabs(0.5 * kJ2) * (3.0 * c * c - 1.0);
    const double beta = 1.0 - e * e;
    const double d1 = b / (a1 * a1 * std::sqrt(beta) * beta);
    const double a0 = a1 * (1.0 - d1 * (1.0 / 3.0 + d1 * (1.0 + 134.0 / 81.0 * d1)));
    return kRe * a0 / (1.0 - b / (beta * std::sqrt(beta) * a0 * a0));
}

}  // namespace

void make_tle(const double elem[6], int year, int day, double sec, int32_t revolution,
              std::string& line1, std::string& line2) {
    const double incl = elem[2] * std::numbers::pi / 180.0;
    double n = std::sqrt(kGm / (elem[0] * elem[0] * elem[0])) * 60.0;  // rad/min
    // Axis varies roughly as n^(-2/3), so a recovered axis that is too large raises n by the ratio
    // to the power 1.5. The count is fixed, with no convergence test.
    for (int it = 0; it < kRecoveryIterations; ++it)
        n *= std::pow(recovered_axis(n, elem[1], incl) / elem[0], 1.5);
    const double revs_per_day = n * sibling::kMinutesPerDay / (2.0 * std::numbers::pi);
    char l1[80], l2[80];
    // Day 4 with sec 43200 prints as 004.50000000; the closing blank holds the checksum's column.
    std::snprintf(l1, sizeof l1,
                  "1 %05dU 04001A   %02d%012.8f  .00000000  00000-0  00000-0 0  999 ",
                  kSimulatedCatalogNumber, year % 100, day + sec / sibling::kSecondsPerDay);
    // The decimal point is implied: 0.001 becomes 0010000.
    const long ecc = std::lround(elem[1] * 1.0e7);
    std::snprintf(l2, sizeof l2, "2 %05d %8.4f %8.4f %07ld %8.4f %8.4f %11.8f%5d ",
                  kSimulatedCatalogNumber, elem[2], elem[3], ecc, elem[4], elem[5], revs_per_day,
                  static_cast<int>(revolution % 100000));
    line1 = l1;
    line2 = l2;
    relabel_tle(line1, line2, kSimulatedCatalogNumber);
}

void relabel_tle(std::string& line1, std::string& line2, int32_t catalog) {
    char num[8];
    std::snprintf(num, sizeof num, "%05d", static_cast<int>(catalog % 100000));
    for (std::string* line : {&line1, &line2}) {
        // Fixes the length first, so that index 68 exists; the checksum must follow the number
        // change because it covers those digits.
        line->resize(69, ' ');
        line->replace(2, 5, num);
        (*line)[68] = static_cast<char>('0' + sibling::element_line_checksum(*line));
    }
}

}  // namespace zuzivurez::simulator
