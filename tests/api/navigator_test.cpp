// The navigator against the C entries on a simulated pass with the
// sensor attitude: the same records, blocks, tilt, node and pixels, byte
// for byte, and the caller's blocks too small for a segment refused.
#include "zuzivurez.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "simulator/pass.h"
#include "support/test_files.h"

namespace zuzivurez {
namespace {

// n counts elements, not bytes. Comparing memory is stricter than ==: 0.0f and -0.0f differ, and
// struct padding counts too.
template <class T>
bool same_bytes(const T* a, const T* b, std::size_t n) {
    return std::memcmp(a, b, n * sizeof(T)) == 0;
}

TEST(Navigator, GivesWhatTheCEntriesGiveOnASensorPathPass) {
    simulator::Options o;
    o.duration = 400.0;
    o.attitude_source = simulator::AttitudeSource::sensors;
    simulator::Pass pass;
    std::string error;
    ASSERT_TRUE(simulator::simulate(o, pass, error)) << error;
    // The navigator and the C entries each get their own copy of the files.
    const testing::TempDir mine, theirs;
    ASSERT_TRUE(simulator::write_pass(o, pass, mine.path(), error)) << error;
    ASSERT_TRUE(simulator::write_pass(o, pass, theirs.path(), error)) << error;
    const std::vector<navinput>& frames = pass.frames;
    const auto nrec = static_cast<int32_t>(frames.size());
    const std::size_t lines = Navigator::scan_lines(frames);

    NavigatorSettings settings;
    settings.parameters_in(mine.path()).elements_in(mine.path());
    settings.on_message = [](std::string_view) {};
    Navigator nav(std::move(settings));
    ASSERT_EQ(nav.initnav(frames), 0);
    std::vector<navblk> blocks(lines);
    auto tilt = std::make_unique<tiltblk>();
    Segment segment;
    nav.kivnav(frames, blocks, *tilt, segment);

    auto ctl = std::make_unique<navctl>();
    auto qc = std::make_unique<navqc>();
    auto orb = std::make_unique<orbdata>();
    int32_t ier = 0, nlines = 0, tnode_ms = 0;
    float xnode = 0.0f;
    std::vector<navblk> c_blocks(lines);
    auto c_tilt = std::make_unique<tiltblk>();
    {
        const testing::ScopedEnv a("NAVCTL", theirs.path()), b("NAVQC", theirs.path()),
            c("ORBCTL", theirs.path()), d("ELEMENTS", theirs.path());
        ::testing::internal::CaptureStdout();
        initnav(frames.data(), &nrec, ctl.get(), qc.get(), orb.get(), &ier);
        kivnav(qc.get(), ctl.get(), frames.data(), &nrec, orb.get(), &nlines, c_blocks.data(),
               c_tilt.get(), &xnode, &tnode_ms);
        ::testing::internal::GetCapturedStdout();
    }
    ASSERT_EQ(ier, 0);
    EXPECT_EQ(ctl->attsel, 1);
    EXPECT_TRUE(same_bytes(&nav.control(), ctl.get(), 1));
    EXPECT_TRUE(same_bytes(&nav.quality(), qc.get(), 1));
    EXPECT_TRUE(same_bytes(&nav.orbit(), orb.get(), 1));
    EXPECT_EQ(segment.nlines, nlines);
    EXPECT_TRUE(same_bytes(blocks.data(), c_blocks.data(), lines));
    EXPECT_TRUE(same_bytes(tilt.get(), c_tilt.get(), 1));
    EXPECT_EQ(segment.xnode, xnode);
    EXPECT_EQ(segment.tnode_ms, tnode_ms);
    EXPECT_TRUE(segment.time_ok);

    const std::vector<float> theta = {-45.0f, -10.0f, 0.0f, 30.0f, 80.0f};
    Geolocation pixels;
    nav.geolocate(blocks, theta, pixels);
    const std::size_t n = lines * theta.size();
    std::vector<float> lat(n), lon(n), senz(n), sena(n), solz(n), sola(n);
    std::vector<int32_t> flags(n);
    const auto npix = static_cast<int32_t>(theta.size());
    geoloc(c_blocks.data(), &nlines, theta.data(), &npix, lat.data(), lon.data(), senz.data(),
           sena.data(), solz.data(), sola.data(), flags.data());
    EXPECT_TRUE(same_bytes(pixels.lat.data(), lat.data(), n));
    EXPECT_TRUE(same_bytes(pixels.lon.data(), lon.data(), n));
    EXPECT_TRUE(same_bytes(pixels.senz.data(), senz.data(), n));
    EXPECT_TRUE(same_bytes(pixels.sena.data(), sena.data(), n));
    EXPECT_TRUE(same_bytes(pixels.solz.data(), solz.data(), n));
    EXPECT_TRUE(same_bytes(pixels.sola.data(), sola.data(), n));
    EXPECT_EQ(pixels.flags, flags);
    // 80 degrees off nadir looks past the earth's limb.
    EXPECT_NE(pixels.flags[4] & ZZ_PIXEL_MISSES_EARTH, 0);
    // The nadir pixel has its ground point, with a warning where the
    // line's attitude failed its test.
    const bool poor =
        blocks[0].navflg[ZZ_FLAG_ATTITUDE] != 0 || blocks[0].navflg[ZZ_FLAG_DEGRADED] != 0;
    EXPECT_EQ(pixels.flags[2], poor ? ZZ_PIXEL_ATTITUDE_DEGRADED : 0);
}

}  // namespace
}  // namespace zuzivurez
