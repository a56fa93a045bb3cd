// The set-up of a file and the navigation of one of its segments, end to
// end: the sample parameter files, a store holding elements from the day
// before, and a simulated 100-minute GAC file whose GPS fixes follow a
// known orbit.
#include "driver/initnav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "driver/kivnav.h"
#include "support/orbit_truth.h"
#include "support/test_files.h"
#include "sibling/earth_time/daynum.h"
#include "sibling/orbit_engine/element_store.h"

namespace zuzivurez::driver {
namespace {

using zuzivurez::testing::kEpochDay;
using zuzivurez::testing::kEpochSec;
using zuzivurez::testing::kEpochYear;
using zuzivurez::testing::RecordBuilder;
using zuzivurez::testing::SampleSettings;
using zuzivurez::testing::TruthOrbit;

constexpr int kTruthMinutes = 3 * 1440;

// Accuracy wanted of the fitted orbit, from GPS fixes with 15 m noise.
constexpr double kPositionToleranceKm = 0.025;
// The reported attitude is smoothed, not reproduced to the bit.
constexpr float kAttitudeToleranceDeg = 1.0e-4f;
// Time processing puts every line one second after its tag.
constexpr double kLineTimeOffset = 1.0;
constexpr double kGacLineStep = 4.0 / 6.0;
constexpr int kGacLinesPerFrame = 5;

constexpr float kYaw = 0.1f, kRoll = -0.2f, kPitch = 0.05f;

template <typename Real>
double distance_km(const Real* pos, const std::array<double, 6>& truth) {
    double d2 = 0.0;
    for (int c = 0; c < 3; ++c) {
        const double d = static_cast<double>(pos[c]) - truth[c];
        d2 += d * d;
    }
    return std::sqrt(d2);
}

TEST(InitnavEndToEnd, SampleSettingsFitDayOldElementsAndSegmentLinesFollowTheTruth) {
    const SampleSettings settings(ZZ_SOURCE_DIR "/data");
    ASSERT_TRUE(settings.ok());

    TruthOrbit truth(zuzivurez::testing::kTrueElements, kEpochYear, kEpochDay, kEpochSec,
                     kTruthMinutes);
    ASSERT_TRUE(truth.ok());
    const std::string store = settings.dir().file("elements.dat");
    ASSERT_TRUE(zuzivurez::testing::write_store(store, zuzivurez::testing::kDayOldElements,
                                                kEpochYear, kEpochDay, kEpochSec));

    const auto shape = zuzivurez::testing::day_after_gac_file();
    auto records = zuzivurez::testing::build_file(truth, shape, 7);
    float nadir22 = 0.0f, nadir23 = 0.0f;
    ASSERT_TRUE(zuzivurez::testing::tilt_readings_for(sibling::GConst{}, 0.0f, nadir22, nadir23));
    for (navinput& r : records) {
        r = RecordBuilder(r)
                .attitude(kYaw, kRoll, kPitch)
                .tilt_all(zuzivurez::testing::kTiltNadir, nadir22, nadir23)
                .build();
    }

    auto ctx = make_context();
    navctl ctl{};
    navqc qc{};
    auto orb = std::make_unique<orbdata>();
    int32_t ier = 0;
    ::testing::internal::CaptureStdout();
    initnav(*ctx, records.data(), static_cast<int32_t>(records.size()), ctl, qc, *orb, ier);
    const std::string setup_out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(ier, 0) << setup_out;
    EXPECT_EQ(setup_out.find("MAX ITERATIONS"), std::string::npos) << setup_out;
    EXPECT_EQ(ctl.attsel, 0);
    EXPECT_EQ(ctl.dbglvl, 0);
    EXPECT_EQ(qc.iyrmin, 1997);
    EXPECT_EQ(qc.iyrmax, 2030);

    // The fit ran and its improved elements went to the store.
    EXPECT_FALSE(ctx->orbit.orbctl.fit);
    sibling::ElementsReader reader;
    ASSERT_EQ(reader.open(store.c_str()), sibling::ElementsReader::Open::ok);
    EXPECT_GE(reader.slots(), 2);

    // The table: one-minute vectors from one to two minutes before the
    // first tag to 88 to 89 minutes after the last, the epoch's day as
    // reference; every vector over the data within the tolerance.
    ASSERT_GT(orb->norb, 0);
    EXPECT_EQ(orb->iyorb, kEpochYear);
    const double day_offset = 86400.0 * (sibling::jd(shape.year, 1, shape.day) -
                                         sibling::jd(orb->iyorb, 1, orb->idorb));
    const double first_tag = records.front().msec / 1000.0 + day_offset;
    const double last_tag = records.back().msec / 1000.0 + day_offset;
    EXPECT_GE(first_tag - orb->orbtim[0], 60.0);
    EXPECT_LE(first_tag - orb->orbtim[0], 120.0);
    EXPECT_GE(orb->orbtim[orb->norb - 1] - last_tag, 88.0 * 60.0);
    EXPECT_LE(orb->orbtim[orb->norb - 1] - last_tag, 89.0 * 60.0);
    std::vector<double> table_times(orb->orbtim, orb->orbtim + orb->norb);
    const auto table_truth = truth.at(orb->iyorb, orb->idorb, table_times);
    double table_max_km = 0.0;
    for (int k = 0; k < orb->norb; ++k) {
        if (k > 0) {
            ASSERT_EQ(orb->orbtim[k] - orb->orbtim[k - 1], 60.0) << k;
        }
        if (orb->orbtim[k] > last_tag + 120.0) break;
        table_max_km = std::max(table_max_km, distance_km(orb->orbpos[k], table_truth[k]));
    }
    EXPECT_LT(table_max_km, kPositionToleranceKm);

    // One segment from the middle of the file, with the reported attitude.
    constexpr int kFirstFrame = 600;
    constexpr int kFrames = 400;
    std::vector<navblk> blocks(ZZ_MAX_LINES);
    auto tilt = std::make_unique<tiltblk>();
    int32_t nlines = 0;
    float xnode = 0.0f;
    int32_t tnode_ms = 0;
    ::testing::internal::CaptureStdout();
    kivnav(*ctx, qc, ctl, records.data() + kFirstFrame, kFrames, *orb, nlines, blocks.data(),
           *tilt, xnode, tnode_ms);
    const std::string segment_out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(nlines, kFrames * kGacLinesPerFrame) << segment_out;
    EXPECT_NE(segment_out.find(" KIVNAV: using S/C provided attitude\n"), std::string::npos);

    std::vector<double> line_times;
    for (int f = kFirstFrame; f < kFirstFrame + kFrames; ++f)
        for (int j = 0; j < kGacLinesPerFrame; ++j)
            line_times.push_back(records[f].msec / 1000.0 + j * kGacLineStep + kLineTimeOffset);
    const auto line_truth = truth.at(shape.year, shape.day, line_times);
    double line_max_km = 0.0;
    for (int32_t l = 0; l < nlines; ++l) {
        const navblk& b = blocks[l];
        for (int k = 0; k < 8; ++k) ASSERT_EQ(b.navflg[k], 0) << "line " << l << " flag " << k;
        line_max_km = std::max(line_max_km, distance_km(b.scpos, line_truth[l]));
        ASSERT_NEAR(b.att[0], kYaw, kAttitudeToleranceDeg) << l;
        ASSERT_NEAR(b.att[1], kRoll, kAttitudeToleranceDeg) << l;
        ASSERT_NEAR(b.att[2], kPitch, kAttitudeToleranceDeg) << l;
    }
    EXPECT_LT(line_max_km, kPositionToleranceKm);
    RecordProperty("table_max_m", std::to_string(table_max_km * 1000.0));
    RecordProperty("line_max_m", std::to_string(line_max_km * 1000.0));
}

}  // namespace
}  // namespace zuzivurez::driver
