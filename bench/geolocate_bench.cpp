// Pixel geolocation of a full segment (16000 lines of 1024 pixels across
// ±55 degrees) with latitude, longitude and the four angles, in ns per
// pixel; the heap allocations per call; and, for comparison, the share of
// the geocentric-to-geodetic conversion alone over the same ground points.
#include <benchmark/benchmark.h>

#include <GeographicLib/Geocentric.hpp>

#include <cmath>
#include <vector>

#include "allocation_counter.h"
#include "geometry/geolocate.h"
#include "geometry/rotations.h"

namespace zuzivurez::geometry {
namespace {

constexpr int kLines = ZZ_MAX_LINES;
constexpr int kPixels = 1024;
constexpr double kHalfSwathDeg = 55.0;

// Blocks of a polar circular orbit, one line every 1/6 s, with a small
// attitude and the sun in the orbit plane.
std::vector<navblk> segment_blocks() {
    const sibling::GConst g;
    navctl ctl{};
    for (int i = 0; i < 3; ++i) ctl.algnmat[i][i] = 1.0f;
    ctl.tiltaxis[2] = 1.0f;
    std::vector<navblk> blocks(kLines);
    for (int l = 0; l < kLines; ++l) {
        const double u = l * (7.5 / 7078.0) / 6.0;
        const float c = static_cast<float>(std::cos(u)), s = static_cast<float>(std::sin(u));
        navblk& b = blocks[static_cast<std::size_t>(l)];
        b.scpos[0] = 7078.0f * c;
        b.scpos[2] = -7078.0f * s;
        // Rows nadir, along track, orbit normal; column by column.
        const float m[9] = {-c, -s, 0.0f, 0.0f, 0.0f, -1.0f, s, -c, 0.0f};
        const float att[3] = {0.1f, -0.05f, 0.2f};
        ellxfm(g, m, att, 0.0f, b.scpos, ctl, b.smat, b.coef);
        b.sundir[0] = 0.6f;
        b.sundir[1] = 0.8f;
    }
    return blocks;
}

std::vector<float> scan_angles() {
    std::vector<float> theta(kPixels);
    for (int k = 0; k < kPixels; ++k)
        theta[static_cast<std::size_t>(k)] =
            static_cast<float>(-kHalfSwathDeg + 2.0 * kHalfSwathDeg * k / (kPixels - 1));
    return theta;
}

struct Outputs {
    Outputs()
        : lat(kPixels), lon(kPixels), senz(kPixels), sena(kPixels), solz(kPixels), sola(kPixels),
          flags(kPixels) {}
    std::vector<float> lat, lon, senz, sena, solz, sola;
    std::vector<int32_t> flags;
    PixelRow row() {
        return {lat.data(),  lon.data(),  senz.data(), sena.data(),
                solz.data(), sola.data(), flags.data()};
    }
};

void geolocate_segment(benchmark::State& state) {
    const sibling::GConst g;
    const auto blocks = segment_blocks();
    const auto theta = scan_angles();
    std::vector<double> u1(kPixels), u3(kPixels);
    scan_directions(g, theta.data(), kPixels, u1.data(), u3.data());
    const ScanDirections dirs{u1.data(), u3.data()};
    Outputs out;
    const PixelRow row = out.row();
    const long long before = bench::allocations();
    for (auto _ : state) {
        for (const navblk& b : blocks) {
            geolocate_line(g, b, dirs, kPixels, row);
            benchmark::ClobberMemory();
        }
    }
    const long long during = bench::allocations() - before;
    const double pixels = static_cast<double>(kLines) * kPixels;
    state.counters["ns_per_pixel"] =
        benchmark::Counter(pixels * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_call"] =
        static_cast<double>(during) / static_cast<double>(state.iterations());
    for (int32_t f : out.flags)
        if (f != 0) state.SkipWithError("a pixel did not geolocate");
}
BENCHMARK(geolocate_segment)->Unit(benchmark::kMillisecond);

// GeographicLib's conversion of the last line's ground points, repeated
// for as many points as the segment has.
void geocentric_reverse_only(benchmark::State& state) {
    const GeographicLib::Geocentric earth(6378.137, 1.0 / 298.257223563);
    std::vector<double> x(kPixels), y(kPixels), z(kPixels);
    for (int k = 0; k < kPixels; ++k) {
        const double t = (k - kPixels / 2) * 1e-3;
        x[static_cast<std::size_t>(k)] = 6378.0 * std::cos(t);
        y[static_cast<std::size_t>(k)] = 6378.0 * std::sin(t);
        z[static_cast<std::size_t>(k)] = 10.0 * k;
    }
    double lat = 0, lon = 0, h = 0;
    for (auto _ : state) {
        for (int l = 0; l < kLines; ++l) {
            for (std::size_t k = 0; k < x.size(); ++k) {
                earth.Reverse(x[k], y[k], z[k], lat, lon, h);
                benchmark::DoNotOptimize(lat);
                benchmark::DoNotOptimize(lon);
            }
        }
    }
    state.counters["ns_per_pixel"] = benchmark::Counter(
        static_cast<double>(kLines) * kPixels * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(geocentric_reverse_only)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zuzivurez::geometry
