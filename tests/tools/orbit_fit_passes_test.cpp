// Set-up's orbit fit on simulated passes with a numerical truth orbit and
// GPS noise of 15 m per axis, from the stores operations start from: seeded
// from an element set two hours or two days old, and fitted to a 100-minute
// pass a day earlier.  The true atmosphere is denser than the model's, so
// that stored elements age as real ones do.  Every pass must end its fit
// within five iterations with the residual the fixes support, follow the
// truth, and leave elements that predict the next day at least as well as
// those it started from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "orbit/orb_interp.h"
#include "sibling/earth_time/daynum.h"
#include "sibling/orbit_engine/element_store.h"
#include "sibling/orbit_engine/mean_elements.h"
#include "simulator/pass.h"
#include "support/test_files.h"
#include "zuzivurez/navigation.h"

namespace zuzivurez::tool {
namespace {

namespace fs = std::filesystem;

constexpr double kDay = sibling::kSecondsPerDay;
// What every pass must meet.
constexpr int kMaxIterations = 5;
constexpr double kResidualExcess = 1.10;  // over the residual of the unweighted fit
constexpr double kGacOrbitRmsM = 3.0;
constexpr double kLacOrbitRmsM = 2.0;
// The true atmosphere over the model's: drag the fit's prediction of the
// stored elements must allow for.
constexpr double kDensityFactor = 1.5;
// A stored record's own uncertainty this many times over may stand in for
// "at least as good as the start" when the start was already better than
// the file can tell (a 5-minute file gives the semi-major axis to about
// 2 m, some 300 m along the track a day later).
constexpr double kStatedSigmas = 3.0;

enum class Start { element_set_2h, element_set_2d, fitted_day_before };

struct FitCase {
    const char* name;
    simulator::Mode mode;
    double minutes;
    Start start;
    bool outliers;  // fixes 40 km off along the track in some frames
};
void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

// The UTC date and time t seconds after 00:00 of the passes' first day.
simulator::UtcTime utc(double t) {
    const simulator::Options defaults;
    const int32_t j0 = sibling::jd(defaults.year, defaults.month, defaults.day);
    const auto days = static_cast<int32_t>(std::floor(t / kDay));
    simulator::UtcTime u;
    sibling::jddate(j0 + days, u.year, u.month, u.day);
    u.sec = t - days * kDay;
    return u;
}

// A pass of the one orbit whose mean elements hold at orbit_epoch (s after
// 00:00 of the first day), starting `day` days after the default start,
// its store's epoch `lead` seconds before it.
simulator::Options pass_options(simulator::Mode mode, double minutes, int day, double orbit_epoch,
                                double lead, simulator::StoreSeed store) {
    simulator::Options o;
    const simulator::UtcTime start = utc(day * kDay + o.start_sec);
    o.year = start.year;
    o.month = start.month;
    o.day = start.day;
    o.start_sec = start.sec;
    o.mode = mode;
    o.duration = 60.0 * minutes;
    o.noise_gps_pos_km = 0.015;
    o.density_factor = kDensityFactor;
    o.orbit_epoch = utc(orbit_epoch);
    o.element_epoch_lead_s = lead;
    o.store = store;
    return o;
}

bool write_pass(const simulator::Options& o, const std::string& dir, simulator::Pass& pass,
                std::string& error) {
    return simulator::simulate(o, pass, error) && simulator::write_pass(o, pass, dir, error);
}

NavigatedFile navigate(const std::string& dir, const std::string& store_dir,
                       const std::vector<navinput>& frames, std::string& out) {
    NavigatedFile file;
    file.frames = frames;
    NavigateRequest request;
    request.dirs = {dir, dir, dir, store_dir};
    ::testing::internal::CaptureStdout();
    navigate_frames(file, request);
    out = ::testing::internal::GetCapturedStdout();
    return file;
}

// RMS distance (m) of the orbit table from the truth at the scan lines.
double orbit_rms_m(const NavigatedFile& file, const std::vector<simulator::TruthRow>& truth) {
    const orbdata& orb = *file.orbit;
    double sum = 0.0;
    int n = 0;
    for (const simulator::TruthRow& row : truth) {
        const double t =
            sibling::seconds_between(orb.iyorb, orb.idorb, 0.0, row.year, row.day, row.sec);
        double pos[3], vel[3];
        if (!orbit::orbit_state_at(orb, t, pos, vel)) return HUGE_VAL;
        for (int c = 0; c < 3; ++c) sum += 1e6 * (pos[c] - row.ef[c]) * (pos[c] - row.ef[c]);
        ++n;
    }
    return n > 0 ? std::sqrt(sum / n) : HUGE_VAL;
}

void replace_in_file(const std::string& path, const std::string& pattern, const std::string& by) {
    const std::string text = std::regex_replace(testing::read_file(path), std::regex(pattern), by);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Every record of the store at path.
std::vector<sibling::ElementsRecord> records(const std::string& path) {
    std::vector<sibling::ElementsRecord> out;
    sibling::ElementsReader store;
    if (store.open(path.c_str()) != sibling::ElementsReader::Open::ok) return out;
    for (int32_t slot = 1; slot <= store.slots(); ++slot) {
        sibling::SlotCheck check = sibling::SlotCheck::empty;
        sibling::ElementsRecord r;
        if (store.read(slot, check, r) && check == sibling::SlotCheck::valid) out.push_back(r);
    }
    return out;
}

// The store at `from` rewritten into `to` with every record known to
// nothing: the fit of it weighs the fixes alone.
void unknown_store(const std::string& from, const std::string& to) {
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    for (sibling::ElementsRecord r : records(from)) {
        std::fill(r.sigma, r.sigma + 6, 1e30);
        unsigned char bytes[sibling::kElementsRecordBytes];
        sibling::encode_record(r, bytes);
        out.seekp(static_cast<std::streamoff>(r.record - 1) * sibling::kElementsRecordBytes);
        out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
}

class OrbitFitPasses : public ::testing::TestWithParam<FitCase> {
protected:
    // The store of a 100-minute GAC pass a day before the passes, fitted
    // from its displaced seed: the store of the day-old fitted cases.
    static void SetUpTestSuite() {
        fitted_ = new testing::TempDir;
        const simulator::Options defaults;
        const double epoch = defaults.start_sec - kDay - 600.0;
        const simulator::Options o = pass_options(simulator::Mode::gac, 100.0, -1, epoch, 600.0,
                                                  simulator::StoreSeed::displaced);
        simulator::Pass pass;
        std::string error, out;
        ASSERT_TRUE(write_pass(o, fitted_->path(), pass, error)) << error;
        const NavigatedFile file = navigate(fitted_->path(), fitted_->path(), pass.frames, out);
        ASSERT_EQ(file.orbit_fit.source, OrbitFit::Source::fitted) << out;
    }
    static void TearDownTestSuite() {
        delete fitted_;
        fitted_ = nullptr;
    }
    static testing::TempDir* fitted_;
};
testing::TempDir* OrbitFitPasses::fitted_ = nullptr;

TEST_P(OrbitFitPasses, FitConvergesOnTheFixesAndStoresElementsNoWorseThanItsStart) {
    const FitCase& c = GetParam();
    const simulator::Options defaults;
    const double start = defaults.start_sec;
    double lead = 0.0, orbit_epoch = 0.0;
    switch (c.start) {
    case Start::element_set_2h:
        lead = 7200.0;
        break;
    case Start::element_set_2d:
        lead = 2.0 * kDay;
        break;
    case Start::fitted_day_before:
        lead = kDay + 600.0;
        break;
    }
    orbit_epoch = start - lead;
    const bool fitted_start = c.start == Start::fitted_day_before;
    simulator::Options o =
        pass_options(c.mode, c.minutes, 0, orbit_epoch, lead,
                     fitted_start ? simulator::StoreSeed::displaced : simulator::StoreSeed::tle);
    if (c.outliers) {
        o.faults = {{simulator::FaultKind::gps_outlier, 100, 130}};
        o.gps_outlier_km = 40.0;
    }
    const testing::TempDir dir, first, unweighted;
    simulator::Pass pass;
    std::string error, out;
    ASSERT_TRUE(write_pass(o, dir.path(), pass, error)) << error;
    if (fitted_start)
        fs::copy_file(fitted_->file("elements.dat"), dir.file("elements.dat"),
                      fs::copy_options::overwrite_existing);
    fs::copy_file(dir.file("elements.dat"), first.file("elements.dat"));

    const NavigatedFile file = navigate(dir.path(), dir.path(), pass.frames, out);
    const OrbitFit& fit = file.orbit_fit;
    ASSERT_EQ(file.setup_status, 0) << out;
    EXPECT_EQ(fit.source, OrbitFit::Source::fitted) << out;
    EXPECT_LE(fit.iterations, kMaxIterations) << out;
    // Frames 100 to 130 carry five solutions or more.
    if (c.outliers) {
        EXPECT_GE(static_cast<int32_t>(fit.fixes.size()) - fit.fixes_used, 5) << out;
    }

    // The same fixes fitted alone, to convergence: the residual they support.
    unknown_store(first.file("elements.dat"), unweighted.file("elements.dat"));
    for (const char* name : {"navctl.dat", "navqc.dat", "orbctl.nl"})
        fs::copy_file(dir.file(name), unweighted.file(name));
    replace_in_file(unweighted.file("orbctl.nl"), "updtol = [^\n]*",
                    "updtol = 0.0002, 1.0e-6, 0.0001, 0.0001, 0.01, 0.0001");
    std::string unweighted_out;
    const NavigatedFile alone =
        navigate(unweighted.path(), unweighted.path(), pass.frames, unweighted_out);
    ASSERT_EQ(alone.orbit_fit.source, OrbitFit::Source::fitted) << unweighted_out;
    EXPECT_LT(residual_rms(file), kResidualExcess * residual_rms(alone))
        << residual_rms(file) << " km against " << residual_rms(alone);

    EXPECT_LT(orbit_rms_m(file, pass.truth),
              c.mode == simulator::Mode::gac ? kGacOrbitRmsM : kLacOrbitRmsM);

    // A 10-minute pass of the next day, navigated without a fit from the
    // store the file started from and from the one it left.
    const testing::TempDir next;
    simulator::Options n = pass_options(simulator::Mode::lac, 10.0, 1, orbit_epoch, kDay + lead,
                                        simulator::StoreSeed::displaced);
    simulator::Pass next_pass;
    ASSERT_TRUE(write_pass(n, next.path(), next_pass, error)) << error;
    replace_in_file(next.file("orbctl.nl"), "fit = F", "fit = T");
    const double before =
        orbit_rms_m(navigate(next.path(), first.path(), next_pass.frames, out), next_pass.truth);
    const double after =
        orbit_rms_m(navigate(next.path(), dir.path(), next_pass.frames, out), next_pass.truth);
    // What the stored elements say of themselves a day on: their
    // semi-major axis's uncertainty carried along the track.
    const sibling::ElementsRecord last = records(dir.file("elements.dat")).back();
    const double a = last.elem[0];
    const double along_per_km = 1.5 * std::sqrt(sibling::kElementConstants.gm / (a * a * a)) * kDay;
    const double stated_m = kStatedSigmas * along_per_km * last.sigma[0] * 1000.0;
    EXPECT_TRUE(after <= before || after <= stated_m)
        << "a day on: " << after << " m from the stored elements, " << before
        << " m from those the file started from, " << stated_m << " m stated";
}

INSTANTIATE_TEST_SUITE_P(
    Passes, OrbitFitPasses,
    ::testing::Values(
        FitCase{"lac_5_element_set_2h", simulator::Mode::lac, 5, Start::element_set_2h, false},
        FitCase{"lac_10_element_set_2h", simulator::Mode::lac, 10, Start::element_set_2h, false},
        FitCase{"lac_15_element_set_2h", simulator::Mode::lac, 15, Start::element_set_2h, false},
        FitCase{"lac_20_element_set_2h", simulator::Mode::lac, 20, Start::element_set_2h, false},
        FitCase{"gac_100_element_set_2h", simulator::Mode::gac, 100, Start::element_set_2h, false},
        FitCase{"lac_5_element_set_2d", simulator::Mode::lac, 5, Start::element_set_2d, false},
        FitCase{"lac_10_element_set_2d", simulator::Mode::lac, 10, Start::element_set_2d, false},
        FitCase{"lac_15_element_set_2d", simulator::Mode::lac, 15, Start::element_set_2d, false},
        FitCase{"lac_20_element_set_2d", simulator::Mode::lac, 20, Start::element_set_2d, false},
        FitCase{"gac_100_element_set_2d", simulator::Mode::gac, 100, Start::element_set_2d, false},
        FitCase{"lac_5_fitted", simulator::Mode::lac, 5, Start::fitted_day_before, false},
        FitCase{"lac_10_fitted", simulator::Mode::lac, 10, Start::fitted_day_before, false},
        FitCase{"lac_15_fitted", simulator::Mode::lac, 15, Start::fitted_day_before, false},
        FitCase{"lac_20_fitted", simulator::Mode::lac, 20, Start::fitted_day_before, false},
        FitCase{"gac_100_fitted", simulator::Mode::gac, 100, Start::fitted_day_before, false},
        FitCase{"lac_10_element_set_2h_outliers", simulator::Mode::lac, 10, Start::element_set_2h,
                true},
        FitCase{"gac_100_element_set_2d_outliers", simulator::Mode::gac, 100, Start::element_set_2d,
                true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace zuzivurez::tool
