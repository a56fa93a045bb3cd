// A store seeded from a two-line element set starts where the element
// set's own model puts the spacecraft: propagated two hours by our
// propagator it stays within a kilometre of SGP4 of the set.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "driver/context.h"
#include "orbit/element_seed.h"
#include "orbit/sgp4.h"
#include "sibling/earth_time/earth_frames.h"
#include "sibling/orbit_engine/element_store.h"
#include "sibling/orbit_engine/propagator.h"
#include "support/test_files.h"

namespace zuzivurez::orbit {
namespace {

// A sun-synchronous set at about 700 km with a moderate drag term, and
// the period of the comparison.
const std::string kLine1 = "1 99999U 24001A   24045.50000000  .00000100  00000-0  12345-4 0   993";
const std::string kLine2 = "2 99999  98.2000 123.4567 0001234  90.1234 270.5678 14.57123456123451";
constexpr int kMinutes = 120;
constexpr double kAgreementKm = 1.0;

double distance(const double a[3], const double b[3]) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

TEST(ElementSeed, StorePropagatedTwoHoursStaysWithinAKilometreOfSgp4) {
    testing::TempDir dir;
    const std::string store = dir.file("elements.dat");
    std::string error;
    ASSERT_TRUE(seed_from_tle(kLine1, kLine2, store.c_str(), error)) << error;
    sibling::ElementsReader reader;
    ASSERT_EQ(reader.open(store.c_str()), sibling::ElementsReader::Open::ok);
    sibling::SlotCheck check = sibling::SlotCheck::empty;
    sibling::ElementsRecord rec;
    ASSERT_TRUE(reader.read(1, check, rec));
    ASSERT_EQ(check, sibling::SlotCheck::valid);
    EXPECT_EQ(rec.year, 2024);
    EXPECT_EQ(rec.day, 45);
    EXPECT_EQ(rec.sec, 43200.0);

    // Our propagation of the store with the zonal field that SGP4 models
    // (degree 4, order 0; with sun, moon and drag): 0.12 km after two
    // hours.  With set-up's full 21 x 21 field the tesseral terms, which
    // SGP4 leaves out, take the two apart by up to 1.24 km an orbit later.
    auto ctx = make_context();
    int32_t ier = 1;
    sibling::asaps(ctx->propagator, 4, 0, 0, rec.elem, rec.year, rec.day, rec.sec, kMinutes + 1,
                   rec.cdrg, ctx->orbit.tsap, ctx->orbit.asap, ier);
    ASSERT_EQ(ier, 0);
    sibling::asap_rots(rec.year, rec.day, ctx->orbit.tsap, ctx->orbit.asap, kMinutes + 1,
                       ctx->orbit.vecs);

    Sgp4 model;
    ASSERT_TRUE(model.init(kLine1, kLine2, error)) << error;
    double worst = 0.0;
    for (int k = 0; k <= kMinutes; ++k) {
        double teme[6], ef[6];
        ASSERT_EQ(model.propagate(k, teme, teme + 3), Sgp4::ok);
        sibling::teme_to_earth_fixed(model.epoch_jd1(), model.epoch_jd2() + k / 1440.0, teme, ef);
        worst = std::max(worst, distance(ef, ctx->orbit.vecs[k]));
    }
    EXPECT_LT(worst, kAgreementKm);
}

TEST(ElementSeed, ElementSetWithoutAnOrbitLeavesTheStore) {
    testing::TempDir dir;
    const std::string store = dir.write("elements.dat", "kept");
    // A wrong checksum, and an eccentricity the lunar-solar terms push out of range.
    const std::string bad_checksum = kLine2.substr(0, 68) + "2";
    const std::string deep1 =
        "1 33334U 78066F   06174.85818871  .00000620  00000-0  10000-3 0  6809";
    const std::string deep2 =
        "2 33334  68.4714 236.1303 5602877 123.7484 302.5767  0.00001000 67521";
    std::string error;
    EXPECT_FALSE(seed_from_tle(kLine1, bad_checksum, store.c_str(), error));
    EXPECT_NE(error.find("checksum"), std::string::npos) << error;
    EXPECT_FALSE(seed_from_tle(deep1, deep2, store.c_str(), error));
    EXPECT_FALSE(error.empty());
    std::ifstream in(store);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "kept");
}

}  // namespace
}  // namespace zuzivurez::orbit
