#include "geometry/geolocate.h"
#include "geometry/folded_atan2.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace zuzivurez::geometry {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
bool all_finite(const float* v, int n) {
    for (int k = 0; k < n; ++k)
        if (!std::isfinite(v[k])) return false;
    return true;
}

bool nonzero(float x, float y, float z) { return x != 0.0f || y != 0.0f || z != 0.0f; }

// Every word of the block that the geolocation reads is finite, and the
// vectors it divides by are not zero: the sun vector (normalised), the
// position and the scan plane's axes (rows 1 and 3 of the sensor matrix),
// without which the ground point may be the earth's centre.
bool block_usable(const navblk& b) {
    return all_finite(b.scpos, 3) && all_finite(b.sundir, 3) && all_finite(b.smat, 9) &&
           all_finite(b.coef, 6) && nonzero(b.sundir[0], b.sundir[1], b.sundir[2]) &&
           nonzero(b.scpos[0], b.scpos[1], b.scpos[2]) &&
           nonzero(b.smat[0], b.smat[3], b.smat[6]) && nonzero(b.smat[2], b.smat[5], b.smat[8]);
}

}  // namespace

int32_t line_flags(const navblk& block) {
    int32_t bits = 0;
    if (block.navflg[ZZ_FLAG_FAILED] != 0) bits |= ZZ_PIXEL_NAV_FAILED;
    if (!block_usable(block)) bits |= ZZ_PIXEL_BAD_INPUT;
    // Inside the ellipsoid every ray meets it from within: no ground point.
    if (bits == 0 && !(block.coef[5] > 0.0f)) bits |= ZZ_PIXEL_MISSES_EARTH;
    return bits;
}

int32_t line_warnings(const navblk& block) {
    // A degraded attitude is a warning: the pixels keep their angles.
    return block.navflg[ZZ_FLAG_ATTITUDE] != 0 || block.navflg[ZZ_FLAG_DEGRADED] != 0
               ? ZZ_PIXEL_ATTITUDE_DEGRADED
               : 0;
}

void scan_directions(const sibling::GConst& g, const float* theta_deg, int32_t npix, double* u1,
                     double* u3) {
    for (int32_t k = 0; k < npix; ++k) {
        const double theta = static_cast<double>(theta_deg[k]) / g.radeg;
        u1[k] = std::isfinite(theta) ? std::cos(theta) : kNaN;
        u3[k] = std::isfinite(theta) ? std::sin(theta) : kNaN;
    }
}

// Also built for AVX-512 and AVX2, the one the processor has chosen at load
// time: the same IEEE operations in wider registers (no contraction), so
// every build gives the same bits.
__attribute__((target_clones("avx512f", "avx2", "default"))) void geolocate_line(
    const sibling::GConst& g, const navblk& block, const ScanDirections& dirs, int32_t npix,
    const PixelRow& out) {
    const int32_t warning_bits = line_warnings(block);
    const int32_t line_bits = line_flags(block);
    if (line_bits != 0) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (int32_t k = 0; k < npix; ++k) {
            out.lat[k] = out.lon[k] = out.senz[k] = out.sena[k] = out.solz[k] = out.sola[k] = nan;
            out.flags[k] = line_bits | warning_bits;
        }
        return;
    }

    const double rd = 1.0 / g.flatfac;
    const double c0 = static_cast<double>(block.coef[0]), c1 = static_cast<double>(block.coef[1]),
                 c2 = static_cast<double>(block.coef[2]);
    const double c3 = static_cast<double>(block.coef[3]), c4 = static_cast<double>(block.coef[4]),
                 qc = static_cast<double>(block.coef[5]);
    const double px = static_cast<double>(block.scpos[0]), py = static_cast<double>(block.scpos[1]),
                 pz = static_cast<double>(block.scpos[2]);
    // Rows 1 and 3 of the sensor matrix: the earth-fixed axes of the scan plane.
    const double a1x = static_cast<double>(block.smat[0]), a1y = static_cast<double>(block.smat[3]),
                 a1z = static_cast<double>(block.smat[6]);
    const double a3x = static_cast<double>(block.smat[2]), a3y = static_cast<double>(block.smat[5]),
                 a3z = static_cast<double>(block.smat[8]);
    double sx = static_cast<double>(block.sundir[0]), sy = static_cast<double>(block.sundir[1]),
           sz = static_cast<double>(block.sundir[2]);
    const double sun_norm = std::sqrt(sx * sx + sy * sy + sz * sz);
    sx /= sun_norm;
    sy /= sun_norm;
    sz /= sun_norm;
    const double radeg = g.radeg;

    // Local copies of the pointers, and no overlap between the inputs and
    // outputs of different pixels, so that the loop needs no alias checks.
    const double* const dir_u1 = dirs.u1;
    const double* const dir_u3 = dirs.u3;
    float* const lat_out = out.lat;
    float* const lon_out = out.lon;
    float* const senz_out = out.senz;
    float* const sena_out = out.sena;
    float* const solz_out = out.solz;
    float* const sola_out = out.sola;
    int32_t* const flags_out = out.flags;

    // Every pixel is computed in full and its results are replaced by NaN
    // where it is flagged, so that the loop runs without branches.
#if defined(__clang__)
#pragma clang loop vectorize(assume_safety)
#else
#pragma GCC ivdep
#endif
    for (int32_t k = 0; k < npix; ++k) {
        const double u1 = dir_u1[k], u3 = dir_u3[k];
        // qa λ² + qb λ + qc = 0 along p + λ d.  Outside the earth qc > 0, and
        // a ray towards it has qb < 0, so both roots are positive and the
        // nearer one is 2 qc / (√disc − qb), free of cancellation.
        const double qa = c0 * u1 * u1 + c1 * u1 * u3 + c2 * u3 * u3;
        const double qb = c3 * u1 + c4 * u3;
        const double disc = qb * qb - 4.0 * qa * qc;
        const bool hits = disc >= 0.0 && qb < 0.0 && qa > 0.0;
        const double root = std::sqrt(hits ? disc : 0.0);
        const double denom = root - qb;
        const double lambda = 2.0 * qc / (hits ? denom : 1.0);
        const double dx = u1 * a1x + u3 * a3x, dy = u1 * a1y + u3 * a3y, dz = u1 * a1z + u3 * a3z;
        const double x = px + lambda * dx, y = py + lambda * dy, z = pz + lambda * dz;

        // On the ellipsoid the geodetic vertical is its gradient (x, y, rd z):
        // latitude and the local east, north and up follow from it exactly.
        const double rho2 = x * x + y * y;
        const double rho = std::sqrt(rho2);
        const double gz = rd * z;
        const double gnorm = std::sqrt(rho2 + gz * gz);
        const bool on_axis = !(rho > 0.0);
        const double safe_rho = on_axis ? 1.0 : rho;
        const double x_rho = x / safe_rho, y_rho = y / safe_rho;
        const double cos_lon = on_axis ? 1.0 : x_rho;
        const double sin_lon = on_axis ? 0.0 : y_rho;
        const double cos_lat = rho / gnorm, sin_lat = gz / gnorm;
        const double lat = atan2_folded(gz, rho) * radeg;
        const double lon = atan2_folded(y, x) * radeg;

        // Towards the spacecraft, back along the ray, and towards the sun.
        const double ve = dx * sin_lon - dy * cos_lon;
        const double vn = dx * sin_lat * cos_lon + dy * sin_lat * sin_lon - dz * cos_lat;
        const double vu = -(dx * cos_lat * cos_lon + dy * cos_lat * sin_lon + dz * sin_lat);
        const double se = -sx * sin_lon + sy * cos_lon;
        const double sn = -sx * sin_lat * cos_lon - sy * sin_lat * sin_lon + sz * cos_lat;
        const double su = sx * cos_lat * cos_lon + sy * cos_lat * sin_lon + sz * sin_lat;
        const double senz = atan2_folded(std::sqrt(ve * ve + vn * vn), vu) * radeg;
        const double sena = atan2_folded(ve, vn) * radeg;
        const double solz = atan2_folded(std::sqrt(se * se + sn * sn), su) * radeg;
        const double sola = atan2_folded(se, sn) * radeg;

        const bool bad = std::isnan(u1) || std::isnan(u3);
        const int32_t bits = bad ? ZZ_PIXEL_BAD_INPUT : hits ? 0 : ZZ_PIXEL_MISSES_EARTH;
        // NaN added to every angle of a pixel without a ground point.
        const double poison = bits == 0 ? 0.0 : kNaN;
        lat_out[k] = static_cast<float>(lat + poison);
        lon_out[k] = static_cast<float>(lon + poison);
        senz_out[k] = static_cast<float>(senz + poison);
        sena_out[k] = static_cast<float>(sena + poison);
        solz_out[k] = static_cast<float>(solz + poison);
        sola_out[k] = static_cast<float>(sola + poison);
        flags_out[k] = bits | warning_bits;
    }
}

void geolocate_lines(const sibling::GConst& g, const navblk* blocks, int32_t nlines,
                     const float* theta_deg, int32_t npix, const PixelRow& out) {
    constexpr int32_t kSlice = 512;
    double u1[kSlice], u3[kSlice];
    const ScanDirections dirs{u1, u3};
    // The slice is advanced by its own length, which stays within npix:
    // a count near the largest int32 does not overflow.
    for (int32_t first = 0, n = 0; first < npix; first += n) {
        n = std::min(npix - first, kSlice);
        scan_directions(g, theta_deg + first, n, u1, u3);
        for (int32_t line = 0; line < nlines; ++line) {
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(line) * npix + first;
            geolocate_line(g, blocks[line], dirs, n,
                           {out.lat + at, out.lon + at, out.senz + at, out.sena + at, out.solz + at,
                            out.sola + at, out.flags + at});
        }
    }
}

}  // namespace zuzivurez::geometry
