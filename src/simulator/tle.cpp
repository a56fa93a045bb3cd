#include "simulator/tle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <numbers>
#include <vector>

#include "orbit/getorbit.h"
#include "sibling/earth_time/daynum.h"
#include "sibling/earth_time/earth_frames.h"
#include "sibling/numeric/angles.h"
#include "sibling/numeric/vecmat.h"
#include "sibling/orbit_engine/element_lines.h"
#include "sibling/text_io/regular_files.h"
#include "simulator/truth.h"

namespace zuzivurez::simulator {
namespace {

using sibling::kRadiansPerDegree;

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

double wrap_degrees(double d) { return d - 360.0 * std::floor(d / 360.0); }

// An angle in [0, 360) as its four-decimal column holds it.
double angle_column(double deg) {
    constexpr double kUnits = 1.0e4;  // four decimals
    double units = std::round(wrap_degrees(deg) * kUnits);
    if (units >= 360.0 * kUnits) units -= 360.0 * kUnits;
    return units / kUnits;
}

// The fit: the day after the epoch sampled every five minutes, ends
// included.
constexpr double kFitSampleInterval = 300.0;
constexpr int kFitMaxIterations = 30;
// A step that does not lower the RMS is halved, at most this often in a
// row (a thousandth of the step).
constexpr int kFitMaxHalvings = 10;
// Converged when the last correction moves no sample by more than this (km).
constexpr double kFitConvergedKm = 1.0e-6;

// Coordinates of the fit, equinoctial: nonsingular on circular and on
// equatorial orbits.  With the retrograde factor r (+1 below 90 degrees
// of inclination, -1 above): mean motion (rev/day), e cos and e sin of
// the perigee's longitude perigee + r node, tan(i/2)^r cos and sin of the
// node, mean longitude mean anomaly + perigee + r node (degrees).  The
// drag term stays zero: above the lowest orbits a day's arc does not fix
// it, and fitted it takes up other along-track forces and spoils the
// prediction.
enum Coordinate { kMotion, kEcosLongitude, kEsinLongitude, kNodeCos, kNodeSin, kLongitude, kCount };
static_assert(kCount == 6, "the fit solves the six-element normal equations of the sibling layer");
// Steps of the central differences: a metre or a few along the orbit
// over the day (a mean motion step of 1e-7 rev/day moves it 4 m).
constexpr double kDifferenceStep[kCount] = {1.0e-7, 1.0e-6, 1.0e-6, 1.0e-7, 1.0e-7, 1.0e-5};

struct Equinoctial {
    double x[kCount];
    int retrograde;  // the factor r: +1 or -1
};

Equinoctial equinoctial_of(const orbit::Sgp4::Elements& el) {
    Equinoctial q{};
    q.retrograde = el.inclination_deg > 90.0 ? -1 : 1;
    const double r = q.retrograde;
    const double half = 0.5 * el.inclination_deg * kRadiansPerDegree;
    const double tilt = q.retrograde > 0 ? std::tan(half) : 1.0 / std::tan(half);
    const double longitude = (el.perigee_deg + r * el.node_deg) * kRadiansPerDegree;
    q.x[kMotion] = el.mean_motion_rev_day;
    q.x[kEcosLongitude] = el.eccentricity * std::cos(longitude);
    q.x[kEsinLongitude] = el.eccentricity * std::sin(longitude);
    q.x[kNodeCos] = tilt * std::cos(el.node_deg * kRadiansPerDegree);
    q.x[kNodeSin] = tilt * std::sin(el.node_deg * kRadiansPerDegree);
    q.x[kLongitude] = el.mean_anomaly_deg + el.perigee_deg + r * el.node_deg;
    return q;
}

// The fields of the coordinates x, epoch and drag term those of `el`.
orbit::Sgp4::Elements fields_of(const double x[kCount], int retrograde, orbit::Sgp4::Elements el) {
    const double r = retrograde;
    const double tilt = std::hypot(x[kNodeCos], x[kNodeSin]);
    const double half = retrograde > 0 ? std::atan(tilt) : std::atan2(1.0, tilt);
    el.mean_motion_rev_day = x[kMotion];
    el.inclination_deg = 2.0 * half / kRadiansPerDegree;
    const double node = tilt > 0.0 ? std::atan2(x[kNodeSin], x[kNodeCos]) / kRadiansPerDegree : 0.0;
    el.node_deg = wrap_degrees(node);
    el.eccentricity = std::hypot(x[kEcosLongitude], x[kEsinLongitude]);
    const double longitude =
        el.eccentricity > 0.0 ? std::atan2(x[kEsinLongitude], x[kEcosLongitude]) / kRadiansPerDegree
                              : 0.0;
    el.perigee_deg = wrap_degrees(longitude - r * node);
    el.mean_anomaly_deg = wrap_degrees(x[kLongitude] - longitude);
    return el;
}

// A value in the eight columns of an element set's exponent field: sign,
// five digits after an implied decimal point, the power of ten, e.g.
// " 12345-4" for 0.12345e-4.
std::string exponent_column(double v) {
    constexpr double kDigits = 1.0e5;
    constexpr double kSmallest = 1.0e-10;  // below this the field reads zero
    if (!(std::fabs(v) >= kSmallest)) return " 00000-0";
    int power = static_cast<int>(std::floor(std::log10(std::fabs(v)))) + 1;
    long mantissa = std::lround(std::fabs(v) / std::pow(10.0, power) * kDigits);
    if (mantissa >= static_cast<long>(kDigits)) {
        mantissa /= 10;
        ++power;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%c%05ld%c%1d", v < 0.0 ? '-' : ' ', mantissa,
                  power < 0 ? '-' : '+', std::abs(power) % 10);
    return buf;
}

// Earth-fixed truth positions at the sample times and their Julian dates.
struct Samples {
    std::vector<double> jd1, jd2;
    std::vector<std::array<double, 3>> truth;
};

// Earth-fixed positions of the model at the samples; false when it
// breaks down at one of them.
bool sgp4_positions(orbit::Sgp4& model, const Samples& s, std::vector<std::array<double, 3>>& out,
                    std::string& error) {
    out.resize(s.truth.size());
    for (std::size_t j = 0; j < s.truth.size(); ++j) {
        const double minutes = ((s.jd1[j] - model.epoch_jd1()) + (s.jd2[j] - model.epoch_jd2())) *
                               sibling::kMinutesPerDay;
        double teme[6], ef[6];
        if (model.propagate(minutes, teme, teme + 3) != orbit::Sgp4::ok) {
            error = "the fitted element set's orbit breaks down within a day of its epoch";
            return false;
        }
        sibling::teme_to_earth_fixed(s.jd1[j], s.jd2[j], teme, ef);
        out[j] = {ef[0], ef[1], ef[2]};
    }
    return true;
}

bool sgp4_positions(const orbit::Sgp4::Elements& el, const Samples& s,
                    std::vector<std::array<double, 3>>& out, std::string& error) {
    orbit::Sgp4 model;
    return model.init(el, error) && sgp4_positions(model, s, out, error);
}

double distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

double rms_distance(const std::vector<std::array<double, 3>>& a,
                    const std::vector<std::array<double, 3>>& b) {
    double sum = 0.0;
    for (std::size_t j = 0; j < a.size(); ++j) sum += distance(a[j], b[j]) * distance(a[j], b[j]);
    return std::sqrt(sum / static_cast<double>(a.size()));
}

// Gauss-Newton from the coordinates `fit`, the fields' epoch that of
// `epoch`, a step that does not lower the RMS halved: `fit` becomes the
// least-squares fit.
bool gauss_newton(const Samples& s, const orbit::Sgp4::Elements& epoch, Equinoctial& fit,
                  int& iterations, std::string& error) {
    double* x = fit.x;
    std::vector<std::array<double, 3>> model, plus, minus;
    // Partials of the positions, three rows a sample.
    std::vector<std::array<double, kCount>> rows(3 * s.truth.size());
    double accepted[kCount] = {}, step[kCount] = {};
    double accepted_rms = HUGE_VAL;
    int halvings = 0;
    for (iterations = 1;; ++iterations) {
        if (iterations > kFitMaxIterations) {
            error = "the fit of an element set to the orbit does not converge";
            return false;
        }
        std::string why;
        const bool modelled = sgp4_positions(fields_of(x, fit.retrograde, epoch), s, model, why);
        const double rms = modelled ? rms_distance(model, s.truth) : HUGE_VAL;
        if (accepted_rms == HUGE_VAL && !(rms < HUGE_VAL)) {
            error = modelled ? "the element set to start the fit from gives no orbit" : why;
            return false;
        }
        if (!(rms <= accepted_rms)) {
            // The step overshot: back to half of it.  When no part of it
            // lowers the RMS the fit stands where it is (near an inclination
            // of 180 degrees, where SGP4's long-period terms diverge).
            if (++halvings > kFitMaxHalvings) {
                std::copy(accepted, accepted + kCount, x);
                return true;
            }
            for (int c = 0; c < kCount; ++c) {
                step[c] *= 0.5;
                x[c] = accepted[c] + step[c];
            }
            continue;
        }
        halvings = 0;
        accepted_rms = rms;
        std::copy(x, x + kCount, accepted);
        for (int c = 0; c < kCount; ++c) {
            double up[kCount], down[kCount];
            std::copy(x, x + kCount, up);
            std::copy(x, x + kCount, down);
            up[c] += kDifferenceStep[c];
            down[c] -= kDifferenceStep[c];
            if (!sgp4_positions(fields_of(up, fit.retrograde, epoch), s, plus, error) ||
                !sgp4_positions(fields_of(down, fit.retrograde, epoch), s, minus, error))
                return false;
            for (std::size_t j = 0; j < s.truth.size(); ++j)
                for (int r = 0; r < 3; ++r)
                    rows[3 * j + r][c] = (plus[j][r] - minus[j][r]) / (2.0 * kDifferenceStep[c]);
        }
        double n[kCount][kCount] = {}, b[kCount] = {};
        for (std::size_t j = 0; j < s.truth.size(); ++j)
            for (int r = 0; r < 3; ++r) {
                const auto& row = rows[3 * j + r];
                const double residual = s.truth[j][r] - model[j][r];
                for (int p = 0; p < kCount; ++p) {
                    b[p] += row[p] * residual;
                    for (int q = 0; q < kCount; ++q) n[p][q] += row[p] * row[q];
                }
            }
        if (!sibling::solve_normal_equations(n, b, step, nullptr)) {
            error = "the fit of an element set to the orbit is singular";
            return false;
        }
        double largest_move = 0.0;
        for (const auto& row : rows) {
            double move = 0.0;
            for (int c = 0; c < kCount; ++c) move += row[c] * step[c];
            largest_move = std::max(largest_move, std::fabs(move));
        }
        for (int c = 0; c < kCount; ++c) x[c] += step[c];
        if (largest_move < kFitConvergedKm) return true;
    }
}

}  // namespace

orbit::Sgp4::Elements recast_elements(const double elem[6], int year, int day, double sec) {
    const double incl = elem[2] * kRadiansPerDegree;
    double n = std::sqrt(kGm / (elem[0] * elem[0] * elem[0])) * 60.0;  // rad/min
    for (int it = 0; it < kRecoveryIterations; ++it)
        n *= std::pow(recovered_axis(n, elem[1], incl) / elem[0], 1.5);
    orbit::Sgp4::Elements el;
    el.epoch_year = year;
    char epoch[32];
    std::snprintf(epoch, sizeof epoch, "%.8f", day + sec / sibling::kSecondsPerDay);
    el.epoch_day = std::strtod(epoch, nullptr);
    el.inclination_deg = elem[2];
    el.node_deg = elem[3];
    el.eccentricity = elem[1];
    el.perigee_deg = elem[4];
    el.mean_anomaly_deg = elem[5];
    el.mean_motion_rev_day = n * sibling::kMinutesPerDay / (2.0 * std::numbers::pi);
    return el;
}

void format_tle(const orbit::Sgp4::Elements& el, int32_t revolution, std::string& line1,
                std::string& line2) {
    char l1[128], l2[128];
    std::snprintf(l1, sizeof l1, "1 %05dU 04001A   %02d%012.8f  .00000000  00000-0 %s 0  999 ",
                  kSimulatedCatalogNumber, el.epoch_year % 100, el.epoch_day,
                  exponent_column(el.bstar).c_str());
    constexpr long kLargestEccentricity = 9999999;  // seven digits after the point
    const long ecc = std::min(std::lround(el.eccentricity * 1.0e7), kLargestEccentricity);
    std::snprintf(l2, sizeof l2, "2 %05d %8.4f %8.4f %07ld %8.4f %8.4f %11.8f%5d ",
                  kSimulatedCatalogNumber, el.inclination_deg, angle_column(el.node_deg), ecc,
                  angle_column(el.perigee_deg), angle_column(el.mean_anomaly_deg),
                  el.mean_motion_rev_day, static_cast<int>(revolution % 100000));
    line1 = l1;
    line2 = l2;
    relabel_tle(line1, line2, kSimulatedCatalogNumber);
}

bool fit_tle(OrbitTruth& truth, int32_t day_number, double t_epoch,
             const orbit::Sgp4::Elements& start, int32_t revolution, TleFit& fit,
             std::string& error) {
    Samples s;
    const int count = static_cast<int>(std::lround(kTleFitSpan / kFitSampleInterval)) + 1;
    for (int j = 0; j < count; ++j) {
        const double t = t_epoch + j * kFitSampleInterval;
        double jd1 = 0.0, jd2 = 0.0, ef[6];
        utc_julian(day_number, t, jd1, jd2);
        truth.state(t, ef);
        s.jd1.push_back(jd1);
        s.jd2.push_back(jd2);
        s.truth.push_back({ef[0], ef[1], ef[2]});
    }

    Equinoctial q = equinoctial_of(start);
    if (!gauss_newton(s, start, q, fit.iterations, error)) return false;

    // How the set as written, at the precision of its columns, follows the truth.
    format_tle(fields_of(q.x, q.retrograde, start), revolution, fit.line1, fit.line2);
    orbit::Sgp4 written;
    std::vector<std::array<double, 3>> model;
    if (!written.init(fit.line1, fit.line2, error) || !sgp4_positions(written, s, model, error))
        return false;
    fit.samples = static_cast<int>(s.truth.size());
    fit.rms_km = rms_distance(model, s.truth);
    fit.error_at_epoch_km = distance(model.front(), s.truth.front());
    fit.error_after_day_km = distance(model.back(), s.truth.back());
    return true;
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

bool read_element_set(const std::string& path, std::string& line1, std::string& line2,
                      std::string& error) {
    // A named pipe in the file's place is refused, not waited on.
    std::string bytes;
    if (!sibling::read_regular_file(path, bytes, error)) {
        error = "cannot read the two-line element file " + error;
        return false;
    }
    std::istringstream in(bytes);
    auto chomp = [](std::string& s) {
        if (!s.empty() && s.back() == '\r') s.pop_back();
    };
    std::string line;
    while (std::getline(in, line)) {
        chomp(line);
        if (line.rfind("1 ", 0) != 0) continue;
        line1 = line;
        if (!std::getline(in, line2)) line2.clear();
        chomp(line2);
        if (line2.rfind("2 ", 0) == 0) return true;
        error = path + ": line 1 of the element set has no line 2 after it";
        return false;
    }
    error = path + " holds no element set (no line beginning \"1 \")";
    return false;
}

}  // namespace zuzivurez::simulator
