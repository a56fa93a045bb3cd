/*
 * Finds the exponential layer that holds a height in a table ordered by rising base, then decays
 * that layer's base density by the height above its base. The search and the formula share only
 * the constant table, so calls are independent of one another.
 */
#include "sibling/orbit_engine/atmosphere.h"

#include <cmath>
#include <iterator>

namespace zuzivurez::sibling {
namespace {

struct Layer {
    double base;     // km
    double density;  // kg/m^3 at the base
    double scale;    // scale height, km
};

constexpr Layer kLayers[] = {
    {0.0, 1.225, 7.249},        {25.0, 3.899e-2, 6.349},    {30.0, 1.774e-2, 6.682},
    {40.0, 3.972e-3, 7.554},    {50.0, 1.057e-3, 8.382},    {60.0, 3.206e-4, 7.714},
    {70.0, 8.770e-5, 6.549},    {80.0, 1.905e-5, 5.799},    {90.0, 3.396e-6, 5.382},
    {100.0, 5.297e-7, 5.877},   {110.0, 9.661e-8, 7.263},   {120.0, 2.438e-8, 9.473},
    {130.0, 8.484e-9, 12.636},  {140.0, 3.845e-9, 16.149},  {150.0, 2.070e-9, 22.523},
    {180.0, 5.464e-10, 29.740}, {200.0, 2.789e-10, 37.105}, {250.0, 7.248e-11, 45.546},
    {300.0, 2.418e-11, 53.628}, {350.0, 9.518e-12, 53.298}, {400.0, 3.725e-12, 58.515},
    {450.0, 1.585e-12, 60.828}, {500.0, 6.967e-13, 63.822}, {600.0, 1.454e-13, 71.835},
    {700.0, 3.614e-14, 88.667}, {800.0, 1.170e-14, 124.64}, {900.0, 5.245e-15, 181.05},
    {1000.0, 3.019e-15, 268.00},
};

}  // namespace

double atmospheric_density(double h) {
    int k = 0;
    const int top = static_cast<int>(std::size(kLayers)) - 1;
    while (k < top && h >= kLayers[k + 1].base) ++k;
    // At h = 420 the search stops at the 400 km layer: 3.725e-12 x exp(-20 / 58.515) gives about
    // 2.65e-12 kg/m^3.
    return kLayers[k].density * std::exp(-(h - kLayers[k].base) / kLayers[k].scale);
}

}  // namespace zuzivurez::sibling
