// A known orbit for the tests of orbit determination: mean elements
// seeded from an inertial state, propagated once, and read off at any
// time in the earth-fixed frame; and telemetry frames whose GPS fixes
// follow it.
#pragma once

#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "orbit/state.h"
#include "sibling/orbit_engine/element_store.h"
#include "sibling/orbit_engine/propagator.h"
#include "support/record_builder.h"
#include "time/calendar.h"
#include "zuzivurez.h"

namespace zuzivurez::testing {

// Mean elements of a sun-synchronous orbit at about 710 km altitude with
// a frozen-orbit eccentricity, so that the GPS position magnitudes stay
// inside the default 7070..7110 km.
constexpr double kTrueElements[6] = {7088.0, 0.0011, 98.2, 100.0, 90.0, 30.0};
constexpr double kDragCoefficient = 1.0;

// Epoch of the element sets the set-up scenarios start from: 2004 day
// 100, 10:00.
constexpr int kEpochYear = 2004;
constexpr int kEpochDay = 100;
constexpr double kEpochSec = 36000.0;
// Elements of that epoch about a kilometre off the truth: 0.4 km in a,
// 0.5 km across and 0.6 km along the track at the epoch.
constexpr double kDayOldElements[6] = {kTrueElements[0] + 0.4, kTrueElements[1],
                                       kTrueElements[2] + 0.004, kTrueElements[3] - 0.004,
                                       kTrueElements[4], kTrueElements[5] + 0.005};

// Writes a store at path holding the one element set elem (record 1).
inline bool write_store(const std::string& path, const double elem[6], int year, int day,
                        double sec) {
    sibling::ElementsRecord rec;
    rec.record = 1;
    rec.year = year;
    rec.day = day;
    rec.sec = sec;
    for (int i = 0; i < 6; ++i) rec.elem[i] = elem[i];
    rec.cdrg = kDragCoefficient;
    rec.init = 0;
    unsigned char bytes[sibling::kElementsRecordBytes];
    sibling::encode_record(rec, bytes);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    return static_cast<bool>(out);
}

// The orbit of an element set, propagated from its epoch with a finer
// geopotential (degree and order 36) than orbit determination uses.
class TruthOrbit {
public:
    TruthOrbit(const double elem[6], int year, int day, double sec, int minutes)
        : work_(std::make_unique<sibling::PropagatorWork>()),
          orbit_(std::make_unique<orbit::State>()), year_(year), day_(day), nstp_(minutes) {
        int32_t ier = 1;
        sibling::asaps(*work_, 36, 36, 0, elem, year, day, sec, nstp_, kDragCoefficient,
                       orbit_->tsap, orbit_->asap, ier);
        ok_ = ier == 0;
    }

    bool ok() const { return ok_; }

    // Earth-fixed states at times t (seconds from 00:00 of day (year, day)).
    std::vector<std::array<double, 6>> at(int year, int day, const std::vector<double>& t) {
        std::vector<std::array<double, 6>> out(t.size());
        const std::size_t chunk = kMaxFixes;
        for (std::size_t first = 0; first < t.size(); first += chunk) {
            const int n = static_cast<int>(std::min(chunk, t.size() - first));
            sibling::asap_rot_int(*work_, nstp_, year_, day_, orbit_->tsap, orbit_->asap, n, year,
                                  day, t.data() + first, orbit_->vecs);
            for (int k = 0; k < n; ++k)
                for (int i = 0; i < 6; ++i) out[first + k][i] = orbit_->vecs[k][i];
        }
        return out;
    }

private:
    static constexpr int kMaxFixes = 16000;
    std::unique_ptr<sibling::PropagatorWork> work_;
    std::unique_ptr<orbit::State> orbit_;
    int year_, day_;
    int nstp_;
    bool ok_ = false;
};

// Frames of a GAC (5 lines of 4/6 s) or LAC (1 line of 1/6 s) file from
// (year, day, start seconds) over `seconds`, every frame carrying the GPS
// solution of the last whole `fix_interval` seconds, with Gaussian noise
// of `noise_km` per position component.  Solutions before `first_fix`
// seconds of the file are left out (no satellites).
struct FileShape {
    bool gac = true;
    int year = 2004, day = 101;
    double start = 36000.0;  // seconds of day, a multiple of fix_interval
    double seconds = 6000.0;
    double fix_interval = 10.0;
    double noise_km = 0.015;
    int satellites = 6;
    int max_fixes = 1 << 30;  // solutions carried at most
};

inline double frame_interval(const FileShape& f) { return f.gac ? 5.0 * 4.0 / 6.0 : 1.0 / 6.0; }

// A 100-minute GAC file from 22:00 of the day after the epoch, a day and a
// half after it.
inline FileShape day_after_gac_file() {
    FileShape shape;
    shape.gac = true;
    shape.year = kEpochYear;
    shape.day = kEpochDay + 1;
    shape.start = 79200.0;
    shape.seconds = 6000.0;
    return shape;
}

inline std::vector<navinput> build_file(TruthOrbit& truth, const FileShape& f,
                                        unsigned seed = 1) {
    const double step = frame_interval(f);
    const int frames = static_cast<int>(std::floor(f.seconds / step + 1e-9)) + 1;
    std::vector<double> frame_time(frames), solution_time(frames);
    for (int i = 0; i < frames; ++i) {
        // The last frame ends the span exactly.
        frame_time[i] = i == frames - 1 ? f.start + f.seconds : f.start + i * step;
        solution_time[i] = f.start + std::floor((frame_time[i] - f.start) / f.fix_interval +
                                                1e-9) * f.fix_interval;
    }
    const auto states = truth.at(f.year, f.day, solution_time);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, f.noise_km);
    std::vector<navinput> records;
    double last_solution = -1.0;
    double offset[3] = {0, 0, 0};
    int solutions = 0;
    for (int i = 0; i < frames; ++i) {
        if (solution_time[i] != last_solution) {
            for (double& o : offset) o = noise(rng);
            last_solution = solution_time[i];
            ++solutions;
        }
        int month = 0, dom = 0;
        timing::yd2ymd(f.year, f.day, month, dom);
        const auto& s = states[i];
        RecordBuilder b;
        b.time(f.year, f.day, static_cast<int32_t>(std::llround(frame_time[i] * 1000.0)))
            .minor_frame(1)
            .gps_position(static_cast<float>(s[0] + offset[0]), static_cast<float>(s[1] + offset[1]),
                          static_cast<float>(s[2] + offset[2]))
            .gps_velocity(static_cast<float>(s[3]), static_cast<float>(s[4]),
                          static_cast<float>(s[5]))
            .gps_date(f.year, month, dom)
            .gps_time_of_day(solution_time[i])
            .gps_satellites(solutions <= f.max_fixes ? f.satellites : 0);
        if (f.gac) b.gac(); else b.lac();
        records.push_back(b.build());
    }
    return records;
}

}  // namespace zuzivurez::testing
