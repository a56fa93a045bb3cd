/*
 * Simulates a series of passes over several days, all flown on one common orbit, and writes them
 * with their shared inputs into an existing folder. The orbit is made first and the daily element
 * sets are fitted to it; each pass then flies the same orbit through a view shifted to its own
 * start day and carries the set of that day. The parameter files follow the passes because the
 * orbit limits need the radius range of them all, and a JSON summary comes last. A failure stops
 * the run with a message and leaves what was already written.
 */
#include "simulator/mission.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>

#include "sibling/earth_time/daynum.h"
#include "sibling/orbit_engine/mean_elements.h"
#include "simulator/param_files.h"
#include "simulator/pass.h"
#include "simulator/tle.h"
#include "simulator/truth.h"

namespace zuzivurez::simulator {
namespace {

constexpr double kDay = sibling::kSecondsPerDay;
// Least time between the end of one file and the start of the next.
constexpr double kLeastGap = 1200.0;
constexpr double kMaxStagger = 0.25 * kDay;

// The mission's orbit seen from another day: times counted from 00:00 of
// a file's start day instead of the mission's.
class ShiftedOrbit final : public OrbitTruth {
public:
    // Keeps a reference, so base must outlive this object. The shift is in seconds: with 86400,
    // time 100 here is time 86500 of base.
    ShiftedOrbit(OrbitTruth& base, double shift) : base_(base), shift_(shift) {}
    void state(double t, double ef[6]) override { base_.state(t + shift_, ef); }
    const char* model() const override { return base_.model(); }

private:
    OrbitTruth& base_;
    double shift_;
};

// Closing before the test flushes the buffer, so a write that fails only then is still reported.
// The old content is gone as soon as the file opens, and error is touched only on failure.
bool write_text(const std::filesystem::path& path, const std::string& text, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) error = "cannot write " + path.string();
    return static_cast<bool>(out);
}

// One day's element set: fitted to the truth over the day from its epoch,
// as operations fit one each day.
struct DailySet {
    int year = 0, day = 0;
    TleFit fit;
};

// Takes the orbit's mean elements at t, seconds from 00:00 of day j0, and hands them recast to
// fit_tle. The year and day found here also name the element file later.
bool fit_daily_set(OrbitTruth& orbit, int32_t j0, double t, int32_t revolution, DailySet& set,
                   std::string& error) {
    double elem[6], sigma[6], sec = 0.0;
    if (!mean_elements_at(orbit, j0, t, 0.0, set.year, set.day, sec, elem, sigma)) {
        error = "the orbit has no mean elements on day " + std::to_string(set.day);
        return false;
    }
    if (!fit_tle(orbit, j0, t, recast_elements(elem, set.year, set.day, sec), revolution, set.fit,
                 error))
        return false;
    // Relabelled after the fit, so the NORAD file and the passes, which both copy these lines,
    // carry the same catalogue number.
    relabel_tle(set.fit.line1, set.fit.line2, kSimulatedCatalogNumber);
    return true;
}

}  // namespace

// The caller's list is cleared only once the daily sets are written, so an earlier failure leaves
// it as it was; a later one leaves the passes finished so far.
bool write_mission(const MissionOptions& m, const std::string& dir, std::vector<MissionFile>& files,
                   std::string& error) {
    const Options& first = m.pass;
    // This assignment also empties error when the options are good.
    if (error = check(first); !error.empty()) return false;
    if (m.files < 1 || m.days < 1) {
        error = "a mission needs at least one file and one day";
        return false;
    }
    // Seconds from one file's nominal start to the next: two files in one day are 43200 s apart,
    // which leaves room for passes of up to 42000 s.
    const double spacing = m.days * kDay / m.files;
    if (spacing < first.duration + kLeastGap) {
        error = "the files overlap: " + std::to_string(m.files) + " files of " +
                std::to_string(static_cast<int>(first.duration)) + " s do not fit into " +
                std::to_string(m.days) + " days with 20 minutes between them";
        return false;
    }
    const std::filesystem::path root(dir);
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) {
        error = "the output folder " + dir + " does not exist";
        return false;
    }
    std::filesystem::create_directories(root / "NORAD", ec);
    std::filesystem::create_directories(root / "passes", ec);
    if (ec) {
        error = "cannot create the folders of " + dir + ": " + ec.message();
        return false;
    }

    // One orbit for the whole mission, from the first file's element epoch
    // to a day past the last day, over which the last set is fitted.
    const int32_t j0 = sibling::jd(first.year, first.month, first.day);
    Options span = first;
    span.duration = (m.days + 1) * kDay;
    auto orbit = make_orbit(span, j0, error);
    if (!orbit) return false;

    double elem[6], sigma[6], sec = 0.0;
    int year = 0, doy = 0;
    const double t_store = element_epoch(first);
    if (!mean_elements_at(*orbit, j0, t_store, 0.0, year, doy, sec, elem, sigma)) {
        error = "the orbit at the element epoch has no mean elements";
        return false;
    }
    // Kepler's third law with elem[0] as the semi-major axis; it serves only to count revolutions
    // for the element sets.
    const double period = 2.0 * std::numbers::pi *
                          std::sqrt(elem[0] * elem[0] * elem[0] / sibling::kElementConstants.gm);

    // The daily element files: the first at the store's epoch, the others
    // at 00:00 of their day.
    std::vector<DailySet> daily(static_cast<std::size_t>(m.days + 1));
    // Runs through m.days inclusive, one set more than there are days, because a late start or
    // stagger can carry a pass into the day after the last.
    for (int d = 0; d <= m.days; ++d) {
        const double t = d == 0 ? t_store : d * kDay;
        // Whole revolutions since the store's epoch: 86400 s at a period of 5900 s adds 14. Day 0
        // keeps revolution_at_epoch itself.
        const auto revolution =
            static_cast<int32_t>(first.revolution_at_epoch + std::floor((t - t_store) / period));
        DailySet& set = daily[static_cast<std::size_t>(d)];
        if (!fit_daily_set(*orbit, j0, t, revolution, set, error)) return false;
        if (!write_text(root / "NORAD" / tle_file_name(set.year, set.day),
                        set.fit.line1 + "\n" + set.fit.line2 + "\n", error))
            return false;
    }

    // The files, each a pass of its own folder flown on the mission's
    // orbit, evenly spaced and each staggered by up to a quarter of a day
    // (golden-ratio steps), as contacts with the ground drift.
    files.clear();
    // Starting from infinity and zero lets the first pass set both ends of the range.
    double radius[2] = {HUGE_VAL, 0.0};
    // Not negative, thanks to the spacing check above. As a stagger stays below this, neighbouring
    // files keep kLeastGap between them, apart from the rounding of starts to whole minutes.
    const double free = std::min(spacing - first.duration - kLeastGap, kMaxStagger);
    for (int k = 0; k < m.files; ++k) {
        const double stagger = k == 0 ? 0.0 : std::fmod(k * 0.6180339887498949, 1.0) * free;
        // With spacing 43200, free 21600 and start_sec 36000, file 1 is staggered by 13349.5 s,
        // its offset rounds to 56520 and t is 92520: day_offset 1, start 6120 s or 01:42:00.
        const double t = first.start_sec + std::round((k * spacing + stagger) / 60.0) * 60.0;
        const auto day_offset = static_cast<int32_t>(std::floor(t / kDay));
        Options o = first;
        int32_t y = 0, mo = 0, dd = 0;
        sibling::jddate(j0 + day_offset, y, mo, dd);
        o.year = y;
        o.month = mo;
        o.day = dd;
        o.start_sec = t - day_offset * kDay;
        // Each pass has its own seed, and file 0 keeps the one given.
        o.seed = first.seed + static_cast<uint64_t>(k);
        // Checked again because the date, start and seed have changed; success also leaves error
        // empty, which the folder message below relies on.
        if (error = check(o); !error.empty()) return false;

        // The pass counts time from 00:00 of its own day, so the shift must match the day_offset
        // added to j0 below.
        ShiftedOrbit flown(*orbit, day_offset * kDay);
        Pass pass;
        simulate_telemetry(o, flown, pass);
        if (!mean_elements_at(flown, j0 + day_offset, element_epoch(o),
                              std::fabs(o.element_offset_km), pass.element_year, pass.element_day,
                              pass.element_sec, pass.elements, pass.element_sigma)) {
            error = "the orbit at a file's element epoch has no mean elements";
            return false;
        }
        // The clamp keeps the index inside daily, whose last entry is m.days.
        const DailySet& set = daily[static_cast<std::size_t>(std::min(day_offset, m.days))];
        pass.tle_line1 = set.fit.line1;
        pass.tle_line2 = set.fit.line2;

        MissionFile f;
        // The date comes from the first simulated line, so pass.truth must not be empty here.
        f.year = pass.truth.front().year;
        f.day = pass.truth.front().day;
        f.sec = o.start_sec;
        f.lines = static_cast<int>(pass.truth.size());
        char name[48];
        std::snprintf(name, sizeof name, "%s_%04d%03d_%02d%02d%02d",
                      o.mode == Mode::gac ? "gac" : "lac", f.year, f.day,
                      static_cast<int>(o.start_sec) / 3600, static_cast<int>(o.start_sec) / 60 % 60,
                      static_cast<int>(o.start_sec) % 60);
        f.name = name;
        const std::filesystem::path folder = root / "passes" / f.name;
        std::filesystem::create_directories(folder, ec);
        if (ec || !write_pass(o, pass, folder.string(), error)) {
            // write_pass has its own message; an empty error means that the folder could not be
            // made.
            if (error.empty()) error = "cannot create " + folder.string();
            return false;
        }
        // Gives the frames a name that stays distinct outside their folder. It must follow
        // write_pass, and the summary below refers to the new name.
        std::filesystem::rename(folder / "frames.bin", folder / (f.name + ".bin"), ec);
        if (ec) {
            error = "cannot rename the frames of " + folder.string() + ": " + ec.message();
            return false;
        }
        radius[0] = std::min(radius[0], pass.gps_radius_km[0]);
        radius[1] = std::max(radius[1], pass.gps_radius_km[1]);
        if (k == 0) {
            // The store is seeded once, as the first file's pass seeds it.
            std::filesystem::copy_file(folder / "elements.dat", root / "elements.dat",
                                       std::filesystem::copy_options::overwrite_existing, ec);
            if (ec) {
                error = "cannot copy the elements store: " + ec.message();
                return false;
            }
        }
        // Added only when all the steps of the pass have succeeded.
        files.push_back(f);
    }

    double window[2];
    gps_magnitude_window(radius[0], radius[1], window);
    // The chain stops at the first file that fails, so error describes that one.
    if (!write_text(root / "navctl.dat", navctl_text(default_geometry(), first.attitude_source),
                    error) ||
        !write_text(root / "navqc.dat", navqc_text(), error) ||
        !write_text(root / "orbctl.nl", orbctl_text(window), error) ||
        !write_text(root / "hs_cal.dat", hs_cal_text(), error))
        return false;

    std::ostringstream j;
    // The default of six digits would cut a time such as 43210.25 to 43210.2.
    j.precision(10);
    j << "{\n  \"orbit\": \"" << orbit->model()
      << "\", \"density_factor\": " << first.density_factor << ", \"days\": " << m.days
      << ",\n  \"store_epoch\": {\"year\": " << year << ", \"day\": " << doy << ", \"sec\": " << sec
      << "}, \"store_seed\": \"" << name(first.store) << "\",\n  \"element_files\": [";
    for (std::size_t d = 0; d < daily.size(); ++d) {
        const DailySet& s = daily[d];
        // The comma goes before every entry but the first, since JSON allows none after the last.
        j << (d ? ",\n    " : "\n    ") << "{\"file\": \"NORAD/" << tle_file_name(s.year, s.day)
          << "\", \"rms_km\": " << s.fit.rms_km
          << ", \"error_at_epoch_km\": " << s.fit.error_at_epoch_km
          << ", \"error_one_day_after_epoch_km\": " << s.fit.error_after_day_km << "}";
    }
    j << "\n  ],\n  \"files\": [";
    for (std::size_t k = 0; k < files.size(); ++k) {
        const MissionFile& f = files[k];
        j << (k ? ",\n    " : "\n    ") << "{\"name\": \"" << f.name << "\", \"frames\": \"passes/"
          << f.name << "/" << f.name << ".bin\", \"year\": " << f.year << ", \"day\": " << f.day
          << ", \"sec\": " << f.sec << ", \"lines\": " << f.lines << "}";
    }
    j << "\n  ]\n}\n";
    return write_text(root / "mission.json", j.str(), error);
}

}  // namespace zuzivurez::simulator
