#include "orbit/getorbit.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <numbers>
#include <string_view>

#include "sibling/earth_time/daynum.h"
#include "sibling/numeric/angles.h"
#include "sibling/orbit_engine/element_lines.h"
#include "sibling/text_io/files.h"
#include "sibling/text_io/fortran_io.h"
#include "sibling/text_io/settings.h"

namespace zuzivurez::orbit {

namespace {

constexpr int kSearchDays = 30;              // element files older than this are stale
constexpr double kMinMeanMotion = 1e-10;     // rev/day; below it the set has no orbit
constexpr int32_t kJ2000DayNumber = 2451545; // day number of 2000 January 1 (12:00 UT)
// Faster than this (rev/day) an orbit would lie inside the earth.
constexpr double kMaxMeanMotion = 20.0;
// The epoch day of year with its fraction lies in [kFirstEpochDay, kEndEpochDay).
constexpr double kFirstEpochDay = 1.0;
constexpr double kEndEpochDay = 367.0;
// Requested times: calendar years, days of year and milliseconds of day
// (a leap second included) that the day numbers are computed for.
constexpr int32_t kFirstYear = 1;
constexpr int32_t kLastYear = 9999;
constexpr int32_t kMaxDayOfYear = 366;
constexpr int32_t kMaxMsecOfDay = 86401000;

constexpr double kPi2 = 2.0 * std::numbers::pi;
using sibling::kDegreesPerRadian;

// Kepler iteration: at most this many Newton steps, stopped when a step
// changes the anomaly by no more than the tolerance (radians).
constexpr int kKeplerSteps = 12;
constexpr double kKeplerTolerance = 5e-16;

// The fields of one element set that the orbit number needs.
struct ElementSet {
    int32_t epoch_year = 0;  // four digits
    double epoch_day = 0.0;  // day of year with fraction
    double inclination = 0.0;
    double eccentricity = 0.0;
    double perigee = 0.0;       // argument of perigee, degrees
    double mean_anomaly = 0.0;  // degrees
    double mean_motion = 0.0;   // rev/day
    int32_t revolution = 0;     // revolution number at epoch
};

bool catalogue_number(std::string_view line1, int32_t& number) {
    return fio::read_integer(fio::columns(line1, 3, 7), number);
}

// A field of an element line that must be present: a blank one would
// read as 0.
template <typename Read>
bool present(std::string_view field, Read read) {
    return !fio::blank(field) && read(field);
}

// Whether every decimal point of a line stands in its column, as element
// lines always write them: a field moved by a column or two would still
// read as a number, but another one.
bool points_in_place(std::string_view line, std::initializer_list<std::size_t> columns) {
    for (std::size_t column : columns) {
        if (line.size() < column || line[column - 1] != '.') return false;
    }
    return true;
}

// Decodes the fields of the pair; false when a line is incomplete, fails
// its checksum or has its fields out of their columns, when the lines name
// different satellites, when a field is blank or not a number, or when the
// epoch day, the mean motion or the eccentricity is impossible.  A mean
// motion at or below kMinMeanMotion is left to the caller (no orbit).
bool decode(std::string_view line1, std::string_view line2, ElementSet& set) {
    if (!sibling::element_line_checked(line1) || !sibling::element_line_checked(line2) ||
        !points_in_place(line1, {24}) || !points_in_place(line2, {12, 21, 38, 47, 55}) ||
        fio::columns(line1, 3, 7) != fio::columns(line2, 3, 7))
        return false;
    int32_t year2 = 0;
    int32_t eccentricity = 0;
    double ascending_node = 0.0;
    auto integer = [](int32_t& value) {
        return [&value](std::string_view f) { return fio::read_integer(f, value); };
    };
    auto real = [](int decimals, double& value) {
        return [decimals, &value](std::string_view f) { return fio::read_real(f, decimals, value); };
    };
    const bool ok = present(fio::columns(line1, 19, 20), integer(year2)) &&
                    present(fio::columns(line1, 21, 32), real(8, set.epoch_day)) &&
                    present(fio::columns(line2, 8, 16), real(4, set.inclination)) &&
                    present(fio::columns(line2, 17, 25), real(4, ascending_node)) &&
                    present(fio::columns(line2, 26, 33), integer(eccentricity)) &&
                    present(fio::columns(line2, 34, 42), real(4, set.perigee)) &&
                    present(fio::columns(line2, 43, 51), real(4, set.mean_anomaly)) &&
                    present(fio::columns(line2, 52, 63), real(8, set.mean_motion)) &&
                    present(fio::columns(line2, 64, 68), integer(set.revolution));
    if (!ok || year2 < 0 || year2 > 99) return false;
    // Two-digit years below 50 belong to 2000-2049.
    set.epoch_year = year2 < 50 ? 2000 + year2 : 1900 + year2;
    set.eccentricity = eccentricity * 1e-7;
    return set.epoch_day >= kFirstEpochDay && set.epoch_day < kEndEpochDay &&
           set.mean_motion <= kMaxMeanMotion && set.eccentricity >= 0.0 &&
           set.eccentricity < 1.0;
}

// Whether the requested time is one the day-number arithmetic can hold.
bool time_in_range(int32_t year, int32_t day, int32_t msec) {
    return year >= kFirstYear && year <= kLastYear && day >= 1 && day <= kMaxDayOfYear &&
           msec >= 0 && msec < kMaxMsecOfDay;
}

// Semi-major axis (km) from the mean motion, recovering the original mean
// motion of the published SGP4 initialisation.
double semimajor_axis(double mean_motion, double eccentricity, double cosio) {
    const double xn = kPi2 * mean_motion / sibling::kMinutesPerDay;
    const double re = kTwoLineEarth.re;
    const double k = 60.0 * std::sqrt(kTwoLineEarth.gm / (re * re * re));
    const double a1 = std::pow(k / xn, 2.0 / 3.0);
    const double b = 1.5 * std::fabs(0.5 * kTwoLineEarth.j2) * (3.0 * (cosio * cosio) - 1.0);
    const double beta = 1.0 - eccentricity * eccentricity;
    const double d1 = b / (a1 * a1 * std::sqrt(beta) * beta);
    const double a0 = a1 * (1.0 - d1 * (1.0 / 3.0 + d1 * (1.0 + 134.0 / 81.0 * d1)));
    return re * a0 / (1.0 - b / (beta * std::sqrt(beta) * (a0 * a0)));
}

// Days from 2000 January 1 12:00 UT.
double days_from_j2000(int32_t year, int32_t day, double seconds) {
    return (sibling::jd(year, 1, day) - kJ2000DayNumber) +
           (seconds - 43200.0) / sibling::kSecondsPerDay;
}

void report_missing_file() {
    fio::message("");
    fio::message("                  ERROR  ");
    fio::message("");
    fio::message(" RECENT NORAD TWO LINE ELEMENT FILE NOT FOUND");
    fio::message("               FOR VANTRIS: ");
    fio::message(" File does not exist or most recent file");
    fio::message("          exceeds 1 month old");
    fio::message("       Obtain updated element file");
}

// The element file's name for the day in a blank-padded name of len
// characters.
void element_file_name(int32_t year, int32_t day, char* name, std::size_t len) {
    char text[kElementFileNameLength + 1];
    const std::string_view prefix = sibling::tle_prefix();
    std::snprintf(text, sizeof text, "$NORAD/%.*s%03d%02d.dat", static_cast<int>(prefix.size()),
                  prefix.data(), day, year % 100);
    fio::set_padded(name, len, text);
    sibling::filenv(name, name, len);
}

}  // namespace

void selfilnm(int32_t year, int32_t day, char name[kElementFileNameLength]) {
    element_file_name(year, day, name, kElementFileNameLength);
}

double dkeplr(double m, double e) {
    double ea = 0.0;
    if (m != 0.0) {
        ea = m + e * std::sin(m);
        for (int step = 0; step < kKeplerSteps; ++step) {
            const double f = ea - e * std::sin(ea) - m;
            const double next = ea - f / (1.0 - e * std::cos(ea - f / 2.0));
            if (std::fabs(next - ea) <= kKeplerTolerance) break;
            ea = next;
        }
    }
    return std::fmod(ea, kPi2);
}

void getorbit(State& state, int32_t year, int32_t day, int32_t msec, int32_t& orbnum,
              int32_t& ierr, char line1[kElementLineLength], char line2[kElementLineLength]) {
    ierr = 0;
    if (!time_in_range(year, day, msec)) {
        fio::message_list({"GETORBIT: requested time out of range:", year, day, msec});
        ierr = 1;
        return;
    }

    // The newest element file of the last kSearchDays days, counting back
    // over the start of the year.
    char name[sibling::kLongestFileName];
    char path[sibling::kLongestFileName + 1];
    const std::size_t name_length = sibling::file_name_length(kElementFileNameLength);
    fio::RecordReader file;
    int32_t file_year = year;
    int32_t file_day = day;
    for (int attempt = 0; attempt < kSearchDays && !file.is_open(); ++attempt) {
        element_file_name(file_year, file_day, name, name_length);
        const std::string_view trimmed = fio::trimmed(name, name_length);
        std::memcpy(path, trimmed.data(), trimmed.size());
        path[trimmed.size()] = '\0';
        if (file.open(path)) break;
        if (--file_day == 0) {
            --file_year;
            file_day = file_year % 4 == 0 ? 366 : 365;
        }
    }
    if (!file.is_open()) {
        report_missing_file();
        ierr = 1;
        return;
    }

    // The file name follows the text directly, as one item of the line.
    auto read_error = [&] {
        constexpr std::string_view kReadError = "Error reading ";
        char line[kReadError.size() + sibling::kLongestFileName];
        const std::string_view file_name(path);
        kReadError.copy(line, kReadError.size());
        file_name.copy(line + kReadError.size(), file_name.size());
        fio::message_list({std::string_view(line, kReadError.size() + file_name.size())});
        ierr = 1;
    };

    // The spacecraft's pair: a line beginning with "1" followed by one
    // beginning with "2"; a "1" line without its "2" line is skipped and
    // the line after it examined afresh.
    const int32_t catalog = sibling::catalog_number();
    char first[kElementLineLength];
    char second[kElementLineLength];
    ElementSet set;
    for (;;) {
        fio::RecordReader::Status status = file.next(first, sizeof first);
        if (status == fio::RecordReader::Status::ok && first[0] == '1')
            status = file.next(second, sizeof second);
        if (status == fio::RecordReader::Status::end_of_file) {
            fio::message_list({"Vantris not found in NORAD TLE file..."});
            ierr = 1;
            return;
        }
        if (status == fio::RecordReader::Status::error) return read_error();
        if (first[0] != '1') continue;
        if (second[0] != '2') {
            file.step_back();
            continue;
        }
        int32_t number = 0;
        const std::string_view line1_text(first, sizeof first);
        if (!catalogue_number(line1_text, number)) return read_error();
        if (number != catalog) continue;
        if (!decode(line1_text, std::string_view(second, sizeof second), set))
            return read_error();
        break;
    }
    file.close();

    if (set.mean_motion > kMinMeanMotion) {
        const double cosio = std::cos(set.inclination / kDegreesPerRadian);
        const double a = semimajor_axis(set.mean_motion, set.eccentricity, cosio);
        if (!(a > 0.0 && std::isfinite(a))) return read_error();
        state.tle_semimajor = a;
        state.tle_cosio = cosio;
        state.tle_kept = true;
    } else {
        ierr = 2;
    }
    std::memcpy(line1, first, kElementLineLength);
    std::memcpy(line2, second, kElementLineLength);
    if (!state.tle_kept) {
        orbnum = 0;
        return;
    }

    const double a = state.tle_semimajor;
    const double cosio = state.tle_cosio;
    const double re_a = kTwoLineEarth.re / a;
    const double period =
        kPi2 * std::sqrt(a * a * a / kTwoLineEarth.gm) *
        (1.0 - 1.5 * kTwoLineEarth.j2 * (re_a * re_a) * (4.0 * (cosio * cosio) - 1.0));

    const double t_data = days_from_j2000(year, day, msec / 1000.0);
    const int32_t epoch_whole_day = static_cast<int32_t>(set.epoch_day);
    const double t_epoch =
        days_from_j2000(set.epoch_year, epoch_whole_day,
                        (set.epoch_day - epoch_whole_day) * sibling::kSecondsPerDay);

    const double ea = dkeplr(set.mean_anomaly / kDegreesPerRadian, set.eccentricity);
    double nu = 2.0 *
                std::atan(std::tan(ea / 2.0) /
                          std::sqrt((1.0 - set.eccentricity) / (1.0 + set.eccentricity))) *
                kDegreesPerRadian;
    if (nu < 0.0) nu += 360.0;

    const double revolutions = (nu + set.perigee) / 360.0 + set.revolution +
                               (t_data - t_epoch) * sibling::kSecondsPerDay / period;
    if (!(std::fabs(revolutions) < 2147483647.0)) return read_error();
    orbnum = static_cast<int32_t>(revolutions);
}

}  // namespace zuzivurez::orbit
