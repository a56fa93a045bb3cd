#include "starting_elements.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "driver/params.h"
#include "orbit/element_seed.h"
#include "orbit/orbcomp.h"
#include "orbit/read_gps.h"
#include "sibling/earth_time/constants.h"
#include "sibling/earth_time/daynum.h"
#include "sibling/orbit_engine/element_seeding.h"
#include "sibling/orbit_engine/element_store.h"
#include "sibling/orbit_engine/mean_elements.h"
#include "sibling/text_io/settings.h"
#include "sibling/text_io/site.h"
#include "time/calendar.h"

namespace zuzivurez::tool {
namespace {

constexpr double kDay = sibling::kSecondsPerDay;
// Set-up wants elements at least a minute before the data; a store made
// here starts two minutes before them.
constexpr double kEpochLead = 120.0;

// When the data start, and their GPS fixes, as set-up reads them.
struct FileTimes {
    int32_t year = 0, day = 0;
    double start = 0.0;  // seconds of (year, day)
    std::unique_ptr<orbit::GpsFixes> fixes = std::make_unique<orbit::GpsFixes>();
};

double age_of(int32_t year, int32_t day, double sec, const FileTimes& t) {
    return sibling::seconds_between(year, day, sec, t.year, t.day, t.start) / kDay;
}

// The newest valid record of the store at least a minute before the data.
bool newest_store_record(const std::string& path, const FileTimes& t,
                         sibling::ElementsRecord& newest) {
    sibling::ElementsReader store;
    if (store.open(path.c_str()) != sibling::ElementsReader::Open::ok) return false;
    bool found = false;
    double best_age = 0.0;
    for (int32_t slot = 1; slot <= store.slots(); ++slot) {
        sibling::SlotCheck check = sibling::SlotCheck::empty;
        sibling::ElementsRecord r;
        if (!store.read(slot, check, r) || check != sibling::SlotCheck::valid) continue;
        const double age = age_of(r.year, r.day, r.sec, t);
        if (age * kDay < 60.0 || (found && age >= best_age)) continue;
        newest = r;
        best_age = age;
        found = true;
    }
    return found;
}

// The spacecraft's element set in the element file of the data's day.
bool day_element_set(const std::string& norad_dir, const FileTimes& t, std::string& path,
                     std::string& line1, std::string& line2) {
    char name[32];
    const std::string_view prefix = sibling::tle_prefix();
    std::snprintf(name, sizeof name, "%.*s%03d%02d.dat", static_cast<int>(prefix.size()),
                  prefix.data(), t.day, t.year % 100);
    path = (std::filesystem::path(norad_dir) / name).string();
    std::ifstream in(path);
    char catalog[8];
    std::snprintf(catalog, sizeof catalog, "%5d", sibling::catalog_number());
    for (std::string first; std::getline(in, first);) {
        if (!first.empty() && first.back() == '\r') first.pop_back();
        if (first.rfind("1 ", 0) != 0 || first.compare(2, 5, catalog) != 0) continue;
        if (!std::getline(in, line2)) return false;
        if (!line2.empty() && line2.back() == '\r') line2.pop_back();
        line1 = first;
        return line2.rfind("2 ", 0) == 0;
    }
    return false;
}

// Earth-fixed acceleration of two-body motion with J2 and the frame's
// rotation (km/s^2): enough to carry a GPS state a few minutes.
void acceleration(const double s[6], double a[3]) {
    const auto& k = sibling::kElementConstants;
    const double w = sibling::kEarthRotationRate;
    const double r2 = s[0] * s[0] + s[1] * s[1] + s[2] * s[2];
    const double r = std::sqrt(r2);
    const double z2 = s[2] * s[2] / r2;
    const double j = 1.5 * k.j2 * k.radius * k.radius / r2;
    const double central = -k.gm / (r2 * r);
    a[0] = central * s[0] * (1.0 + j * (1.0 - 5.0 * z2)) + w * w * s[0] + 2.0 * w * s[4];
    a[1] = central * s[1] * (1.0 + j * (1.0 - 5.0 * z2)) + w * w * s[1] - 2.0 * w * s[3];
    a[2] = central * s[2] * (1.0 + j * (3.0 - 5.0 * z2));
}

// The state carried by dt seconds in fixed Runge-Kutta steps.
void carry(double s[6], double dt) {
    const int steps = std::max(1, static_cast<int>(std::ceil(std::fabs(dt) / 10.0)));
    const double h = dt / steps;
    auto derivative = [](const double x[6], double d[6]) {
        d[0] = x[3];
        d[1] = x[4];
        d[2] = x[5];
        acceleration(x, d + 3);
    };
    for (int n = 0; n < steps; ++n) {
        double k1[6], k2[6], k3[6], k4[6], x[6];
        derivative(s, k1);
        for (int c = 0; c < 6; ++c) x[c] = s[c] + 0.5 * h * k1[c];
        derivative(x, k2);
        for (int c = 0; c < 6; ++c) x[c] = s[c] + 0.5 * h * k2[c];
        derivative(x, k3);
        for (int c = 0; c < 6; ++c) x[c] = s[c] + h * k3[c];
        derivative(x, k4);
        for (int c = 0; c < 6; ++c) s[c] += h / 6.0 * (k1[c] + 2.0 * k2[c] + 2.0 * k3[c] + k4[c]);
    }
}

// The earliest fix that at least two others within 20 s agree with: each
// pair's positions a trapezoid of their velocities apart, within 50 m
// and what the receiver's noise adds.  A fix far off, or a receiver
// restarting, finds no agreeing neighbours.
int robust_fix(const orbit::GpsFixes& f) {
    constexpr double kSpan = 20.0, kTolerance = 0.05;
    constexpr int kAgreeing = 2;
    for (int i = 0; i < f.ngps; ++i) {
        int agreeing = 0;
        for (int k = 0; k < f.ngps; ++k) {
            const double dt = f.gpsec[k] - f.gpsec[i];
            if (k == i || std::fabs(dt) > kSpan || dt == 0.0) continue;
            double d2 = 0.0;
            for (int c = 0; c < 3; ++c) {
                const double d = f.gpsvec[k][c] - f.gpsvec[i][c] -
                                 0.5 * dt * (f.gpsvec[k][c + 3] + f.gpsvec[i][c + 3]);
                d2 += d * d;
            }
            agreeing += d2 < kTolerance * kTolerance;
        }
        if (agreeing >= kAgreeing) return i;
    }
    return -1;
}

}  // namespace

const char* starting_source_name(StartingElements::Source source) {
    switch (source) {
    case StartingElements::Source::store:
        return "store";
    case StartingElements::Source::two_line:
        return "tle";
    case StartingElements::Source::gps:
        return "gps";
    case StartingElements::Source::none:
        break;
    }
    return "none";
}

bool choose_starting_elements(const std::vector<navinput>& frames, const ElementChoice& choice,
                              const std::string& work_dir, StartingElements& chosen,
                              std::string& error,
                              const std::function<void(std::string_view)>& on_message) {
    chosen = {};
    sibling::Site site;
    site.set_variable("NAVQC", choice.navqc_dir);
    site.set_variable("ORBCTL", choice.orbctl_dir);
    site.set_message_handler([&on_message](std::string_view line) {
        if (on_message) on_message(line);
    });
    const sibling::SiteScope scope(site);

    // The limits set-up will apply: the age limit of the elements, the
    // GPS position scale and magnitude window, the plausible tag years.
    orbit::OrbCtl nl;
    const auto members = orbit::orbctl_members(nl);
    const std::string orbctl = (std::filesystem::path(choice.orbctl_dir) / "orbctl.nl").string();
    if (!fio::read_namelist(orbctl.c_str(), "orbctl", members)) {
        error = orbctl + ": cannot be read";
        return false;
    }
    navqc qc{};
    int32_t ier = 0;
    driver::readqc(qc, ier);
    if (ier != 0) {
        error = choice.navqc_dir + "/navqc.dat: cannot be read";
        return false;
    }
    FileTimes t;
    orbit::read_gps(frames.data(), static_cast<int32_t>(frames.size()), qc, nl.gps_scal_p,
                    nl.pmaglm, *t.fixes);
    t.year = t.fixes->year;
    t.day = t.fixes->day;
    t.start = t.fixes->secst;
    const std::string out = (std::filesystem::path(work_dir) / "elements.dat").string();

    // The store, when set-up accepts its elements.
    const std::string store =
        choice.store_dir.empty()
            ? std::string()
            : (std::filesystem::path(choice.store_dir) / "elements.dat").string();
    sibling::ElementsRecord record;
    const bool store_usable = !store.empty() && newest_store_record(store, t, record) &&
                              age_of(record.year, record.day, record.sec, t) <= nl.ndmax;
    const double store_age = store_usable ? age_of(record.year, record.day, record.sec, t) : 0.0;

    // The element file of the day.
    std::string tle_path, line1, line2;
    int32_t tle_year = 0, tle_day = 0;
    double tle_sec = 0.0;
    std::string tle_problem;
    const bool tle_usable =
        !choice.norad_dir.empty() && day_element_set(choice.norad_dir, t, tle_path, line1, line2) &&
        sibling::check_element_set(line1, line2, tle_year, tle_day, tle_sec, tle_problem);
    const double tle_age = tle_usable ? age_of(tle_year, tle_day, tle_sec, t) : 0.0;

    if (store_usable &&
        (choice.prefer_store || !tle_usable || store_age <= std::max(tle_age, 0.0))) {
        std::error_code ec;
        if (std::filesystem::path(store) != std::filesystem::path(out) &&
            !std::filesystem::copy_file(store, out,
                                        std::filesystem::copy_options::overwrite_existing, ec)) {
            error = store + ": cannot be copied: " + ec.message();
            return false;
        }
        chosen = {StartingElements::Source::store, store_age, store};
        return true;
    }
    if (tle_usable) {
        // A set whose epoch is not a minute before the data is carried
        // back to just before them.
        const double minutes =
            tle_age * kDay >= kEpochLead ? 0.0 : -(kEpochLead + tle_age * kDay) / 60.0;
        if (!orbit::seed_from_tle_at(line1, line2, minutes, out.c_str(), error)) {
            error = tle_path + ": " + error;
            return false;
        }
        chosen = {StartingElements::Source::two_line, tle_age - minutes / sibling::kMinutesPerDay,
                  tle_path};
        return true;
    }

    // A GPS state agreed by its neighbours, carried back to just before
    // the data.
    const orbit::GpsFixes& f = *t.fixes;
    const int k = robust_fix(f);
    if (k < 0) {
        error = "no starting elements: " +
                (store.empty() ? std::string("no store") : store + " holds none set-up accepts") +
                ", " +
                (tle_path.empty() ? std::string("no element file") : tle_path + " unusable") +
                " and no three GPS fixes agree";
        return false;
    }
    double state[6];
    for (int c = 0; c < 6; ++c) state[c] = f.gpsvec[k][c];
    const double epoch = t.start - kEpochLead;
    carry(state, epoch - f.gpsec[k]);
    int32_t year = t.year, day = t.day;
    double sec = 0.0;
    timing::ydsadd(year, day, sec, 0, epoch);
    if (!sibling::seed_from_state(year, day, sec, state, true, sibling::kSeedAccuracy, out.c_str(),
                                  error))
        return false;
    char from[64];
    std::snprintf(from, sizeof from, "GPS fix at %.3f s of %d-%03d", f.gpsec[k], t.year, t.day);
    chosen = {StartingElements::Source::gps, kEpochLead / kDay, from};
    return true;
}

}  // namespace zuzivurez::tool
