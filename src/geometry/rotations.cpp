#include "geometry/rotations.h"

#include <cmath>

#include "sibling/numeric/vecmat.h"

namespace zuzivurez::geometry {

namespace {

// Degrees per radian as the attitude code has always used it in single
// precision (not gconst's radeg): the attitude matrices depend on it.
constexpr float kDegreesPerRadian = 57.29578f;

}  // namespace

void euler(const float a[3], float xm[9]) {
    const float yaw = a[0] / kDegreesPerRadian;
    const float roll = a[1] / kDegreesPerRadian;
    const float pitch = a[2] / kDegreesPerRadian;
    const float cy = std::cos(yaw), sy = std::sin(yaw);
    const float cr = std::cos(roll), sr = std::sin(roll);
    const float cp = std::cos(pitch), sp = std::sin(pitch);
    // Column by column.  X rotates the frame by +yaw about axis 1; Y and Z
    // carry the opposite sign convention for roll and pitch.
    const float x[9] = {1.0f, 0.0f, 0.0f, 0.0f, cy, -sy, 0.0f, sy, cy};
    const float y[9] = {cr, 0.0f, -sr, 0.0f, 1.0f, 0.0f, sr, 0.0f, cr};
    const float z[9] = {cp, sp, 0.0f, -sp, cp, 0.0f, 0.0f, 0.0f, 1.0f};
    float yz[9];
    sibling::matmpy(y, z, yz);
    sibling::matmpy(x, yz, xm);
}

void eaxis(const sibling::GConst& g, const float e[3], float ang, float xm[9]) {
    const double rad = static_cast<double>(ang) / g.radeg;
    const float c = static_cast<float>(std::cos(rad));
    const float s = static_cast<float>(std::sin(rad));
    const float v = 1.0f - c;
    const float x = e[0], y = e[1], z = e[2];
    xm[0] = x * x * v + c;
    xm[1] = x * y * v - s * z;
    xm[2] = x * z * v + s * y;
    xm[3] = x * y * v + s * z;
    xm[4] = y * y * v + c;
    xm[5] = y * z * v - s * x;
    xm[6] = x * z * v - s * y;
    xm[7] = y * z * v + s * x;
    xm[8] = z * z * v + c;
}

void ellxfm(const sibling::GConst& g, const float m[9], const float att[3], float tilt,
            const float pos[3], const navctl& ctl, float smat[9], float coef[6]) {
    const double rd = 1.0 / g.flatfac;
    float s1[9];
    float s2[9];
    float t[9];
    euler(att, s1);
    sibling::matmpy(s1, m, s2);
    sibling::matmpy(&ctl.algnmat[0][0], s2, s1);
    eaxis(g, ctl.tiltaxis, tilt, t);
    sibling::matmpy(t, s1, smat);

    // Rows 1 and 3 of smat span the scan plane.  The earth-fixed products
    // are single precision; the ellipsoid weighting is double precision.
    const float s11 = smat[0], s12 = smat[3], s13 = smat[6];
    const float s31 = smat[2], s32 = smat[5], s33 = smat[8];
    const float px = pos[0], py = pos[1], pz = pos[2];
    const float row1_xy = s11 * px + s12 * py;
    const float row3_xy = s31 * px + s32 * py;
    const float row1_z = s13 * pz;
    const float row3_z = s33 * pz;
    const float pxy2 = px * px + py * py;
    const float pz2 = pz * pz;
    const double s13d = static_cast<double>(s13), s33d = static_cast<double>(s33);
    coef[0] = static_cast<float>(1.0 + (rd - 1.0) * s13d * s13d);
    coef[1] = static_cast<float>(2.0 * (rd - 1.0) * s13d * s33d);
    coef[2] = static_cast<float>(1.0 + (rd - 1.0) * s33d * s33d);
    coef[3] =
        static_cast<float>(2.0 * (static_cast<double>(row1_xy) + rd * static_cast<double>(row1_z)));
    coef[4] =
        static_cast<float>(2.0 * (static_cast<double>(row3_xy) + rd * static_cast<double>(row3_z)));
    coef[5] =
        static_cast<float>(static_cast<double>(pxy2) + rd * static_cast<double>(pz2) - g.re * g.re);
}

void xpose(const float a[9], float b[9]) {
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) b[j + 3 * i] = a[i + 3 * j];
    }
}

float vmag(const float v[3]) { return std::sqrt(v[1] * v[1] + v[0] * v[0] + v[2] * v[2]); }

}  // namespace zuzivurez::geometry
