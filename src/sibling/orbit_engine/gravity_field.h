// The earth's gravity field: JGM-3 spherical harmonics to degree and
// order 36 (src/sibling/jgm3_coefficients.inc), with the model's own GM
// and reference radius.
#pragma once

namespace zuzivurez::sibling {

constexpr int kFieldDegree = 36;                 // highest degree and order shipped
constexpr double kFieldGM = 398600.4415;         // km^3/s^2
constexpr double kFieldRadius = 6378.1363;       // km

class GravityField {
public:
    // Unnormalises the shipped coefficients and tabulates the recursion
    // factors.
    GravityField();

    // Acceleration (km/s^2) at the earth-fixed position r (km) of the
    // field truncated to degree `degree` and order `order` (clamped to
    // 0 .. kFieldDegree, order to at most degree); degree 0 is the
    // central term alone.  Cunningham's recursion of the solid spherical
    // harmonics V(n,m), W(n,m).
    void acceleration(int degree, int order, const double r[3], double a[3]) const;

private:
    static constexpr int kRows = kFieldDegree + 2;  // V, W are needed to one degree more
    double c_[kRows][kRows] = {};     // unnormalised C(n,m); C(0,0) = 1
    double s_[kRows][kRows] = {};     // unnormalised S(n,m)
    double zonal_a_[kRows] = {};      // (2n-1)/n and (n-1)/n of the zonal recursion
    double zonal_b_[kRows] = {};
    double tess_a_[kRows][kRows] = {};  // (2n-1)/(n-m) and (n+m-1)/(n-m)
    double tess_b_[kRows][kRows] = {};
};

}  // namespace zuzivurez::sibling
