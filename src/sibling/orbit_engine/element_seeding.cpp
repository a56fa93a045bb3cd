// Seeding of a new elements store: a state vector at an epoch becomes the
// store's one record of mean elements; the lines of a two-line element
// set are checked and their epoch read.
#include "sibling/orbit_engine/element_seeding.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sibling/earth_time/constants.h"
#include "sibling/earth_time/daynum.h"
#include "sibling/earth_time/earth_frames.h"
#include "sibling/numeric/angles.h"
#include "sibling/orbit_engine/element_lines.h"
#include "sibling/orbit_engine/element_store.h"
#include "sibling/orbit_engine/mean_elements.h"
#include "sibling/orbit_engine/wgs72.h"
#include "sibling/text_io/fortran_io.h"

namespace zuzivurez::sibling {
namespace {

// Two-line element sets are mean elements of a theory built on the
// WGS-72 constants; their mean motion is recovered with these.
constexpr double kTleMu = kWgs72Gm;
constexpr double kTleRe = kWgs72Radius;
constexpr double kTleJ2 = kWgs72J2;
constexpr int32_t kTleCenturyPivot = 57;  // two-digit years below it are 20xx

// Gravitational parameter (km^3/s^2) and J2 of the mean-element conversion.
constexpr double kGe = kElementConstants.gm;
constexpr double kAj2 = kElementConstants.j2;

int32_t days_in_year(int32_t year) { return year % 4 == 0 ? 366 : 365; }

std::string trim_line_end(const std::string& line) {
    std::string s = line;
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// A numeric field that must be present.
bool tle_real(const std::string& line, std::size_t first, std::size_t last, int decimals,
              double& value) {
    const auto field = fio::columns(line, first, last);
    return !fio::blank(field) && fio::read_real(field, decimals, value);
}

bool check_tle_line(const std::string& line, char number, std::string& error) {
    const std::string name = std::string("line ") + number;
    if (line.size() < kElementLineColumns) {
        error = name + " is shorter than " + std::to_string(kElementLineColumns) + " characters";
        return false;
    }
    if (line[0] != number || line[1] != ' ') {
        error = name + " does not begin with \"" + number + " \"";
        return false;
    }
    if (!element_line_checked(line)) {
        error = name + " fails its checksum";
        return false;
    }
    return true;
}

// Semi-major axis (earth radii) of the unperturbed orbit of a Kozai mean
// motion n (rad/min).
double kozai_semi_major_axis(double n) {
    const double ke = 60.0 / std::sqrt(kTleRe * kTleRe * kTleRe / kTleMu);  // er^1.5/min
    return std::pow(ke / n, 2.0 / 3.0);
}

// Brouwer mean semi-major axis (km) of a Kozai mean motion n (rad/min)
// at eccentricity e and inclination incl (rad).
double tle_semi_major_axis(double n, double e, double incl) {
    const double k2 = 0.5 * kTleJ2;
    const double cosi = std::cos(incl);
    const double shape = 1.5 * k2 * (3.0 * cosi * cosi - 1.0) / std::pow(1.0 - e * e, 1.5);
    const double a1 = kozai_semi_major_axis(n);
    const double d1 = shape / (a1 * a1);
    const double a0 = a1 * (1.0 - d1 / 3.0 - d1 * d1 - 134.0 / 81.0 * d1 * d1 * d1);
    const double d0 = shape / (a0 * a0);
    return a0 / (1.0 - d0) * kTleRe;
}

}  // namespace

bool check_element_set(const std::string& line1_in, const std::string& line2_in, int32_t& year_out,
                       int32_t& day_out, double& sec_out, std::string& error) {
    const std::string line1 = trim_line_end(line1_in);
    const std::string line2 = trim_line_end(line2_in);
    if (!check_tle_line(line1, '1', error) || !check_tle_line(line2, '2', error)) return false;
    if (fio::columns(line1, 3, 7) != fio::columns(line2, 3, 7)) {
        error = "the two lines name different satellites";
        return false;
    }
    int32_t year2 = 0;
    double epoch_day = 0.0;
    const auto year_field = fio::columns(line1, 19, 20);
    if (fio::blank(year_field) || !fio::read_integer(year_field, year2) || year2 < 0 ||
        !tle_real(line1, 21, 32, 0, epoch_day)) {
        error = "line 1: the epoch (columns 19-32) is not a number";
        return false;
    }
    const int32_t year = year2 < kTleCenturyPivot ? 2000 + year2 : 1900 + year2;
    if (!(epoch_day >= 1.0 && epoch_day < days_in_year(year) + 1.0)) {
        error = "line 1: the epoch day " + std::string(fio::columns(line1, 21, 32)) +
                " is outside the year";
        return false;
    }
    struct Field {
        std::size_t first, last;
        int decimals;
        double low, high;
        const char* name;
    };
    // Inclination, node, eccentricity (decimal point implied), argument of
    // perigee, mean anomaly, mean motion (revolutions per day).
    const Field fields[6] = {
        {9, 16, 0, 0.0, 180.0, "inclination (columns 9-16)"},
        {18, 25, 0, 0.0, 360.0, "right ascension of the node (columns 18-25)"},
        {27, 33, 7, 0.0, 1.0, "eccentricity (columns 27-33)"},
        {35, 42, 0, 0.0, 360.0, "argument of perigee (columns 35-42)"},
        {44, 51, 0, 0.0, 360.0, "mean anomaly (columns 44-51)"},
        {53, 63, 0, 0.0, 20.0, "mean motion (columns 53-63)"},
    };
    double v[6];
    for (int k = 0; k < 6; ++k) {
        const Field& f = fields[k];
        const auto text = fio::columns(line2, f.first, f.last);
        const bool digits_only = f.decimals == 0 || text.find_first_not_of("0123456789") ==
                                                        std::string_view::npos;
        if (!digits_only || !tle_real(line2, f.first, f.last, f.decimals, v[k]) ||
            !(v[k] >= f.low && v[k] <= f.high) || (k == 5 && !(v[k] > 0.0))) {
            error = std::string("line 2: the ") + f.name + " \"" + std::string(text) +
                    "\" is not a valid value";
            return false;
        }
    }
    // Close to parabolic the recovery of the mean motion breaks down (and
    // can give an absurd axis with a perigee far out): the perigee of the
    // unperturbed orbit must lie above the surface as well.
    const double incl = v[0] / kDegreesPerRadian;
    const double motion = v[5] * 2.0 * std::numbers::pi / kMinutesPerDay;  // rad/min
    const double perigee_radii = kozai_semi_major_axis(motion) * (1.0 - v[2]);
    if (!(perigee_radii > 1.0) ||
        !(tle_semi_major_axis(motion, v[2], incl) * (1.0 - v[2]) > kTleRe)) {
        error = "line 2: the orbit's perigee lies below the earth's surface";
        return false;
    }
    year_out = year;
    day_out = static_cast<int32_t>(epoch_day);
    sec_out = (epoch_day - day_out) * kSecondsPerDay;
    return true;
}

bool seed_from_state(int32_t year, int32_t day, double sec, const double state[6], bool earth_fixed,
                     const StateAccuracy& accuracy, const char* path, std::string& error) {
    if (year < kFirstEpochYear || year > kLastEpochYear) {
        error = "the epoch year " + std::to_string(year) + " is outside " +
                std::to_string(kFirstEpochYear) + " .. " + std::to_string(kLastEpochYear);
        return false;
    }
    if (day < 1 || day > days_in_year(year)) {
        error = "the epoch day " + std::to_string(day) + " is outside the year";
        return false;
    }
    if (!(sec >= 0.0 && sec < kSecondsPerDay)) {
        error = "the epoch seconds must lie in 0 .. 86400";
        return false;
    }
    if (!std::all_of(state, state + 6, [](double x) { return std::isfinite(x); })) {
        error = "the state vector holds a value that is not a finite number";
        return false;
    }
    const double r = std::sqrt(state[0] * state[0] + state[1] * state[1] + state[2] * state[2]);
    if (!(r > GConst{}.re)) {
        error = "the position lies inside the earth (km expected)";
        return false;
    }
    double inertial[6];
    if (earth_fixed) {
        earth_fixed_to_inertial(year, day, sec, state, inertial);
    } else {
        std::copy(state, state + 6, inertial);
    }
    constexpr const char* kUnbound = "the state is not a bound orbit (km and km/s expected)";
    double guess[6];
    if (!state_to_elements(inertial, kGe, guess)) {
        error = kUnbound;
        return false;
    }
    ElementsRecord rec;
    int32_t ier = 0;
    vec2mean(inertial, kGe, kAj2, guess, rec.elem, ier);
    if (ier != 0 || !elements_finite(rec.elem, kSeedDragCoefficient, sec) ||
        !seeded_sigmas(inertial, accuracy, rec.sigma)) {
        error = kUnbound;
        return false;
    }
    rec.record = 1;
    rec.year = year;
    rec.day = day;
    rec.sec = sec;
    rec.cdrg = kSeedDragCoefficient;
    rec.init = 0;
    return replace_store(path, rec, error);
}

}  // namespace zuzivurez::sibling
