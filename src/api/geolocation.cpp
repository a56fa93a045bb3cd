// The C++ face of pixel geolocation: the geometry stage over the caller's
// vectors, with the constants set-up would fill (WGS84).
#include <limits>
#include <stdexcept>

#include "geometry/geolocate.h"
#include "sibling/earth_time/constants.h"
#include "zuzivurez.hpp"

namespace zuzivurez {

void geolocate(std::span<const navblk> blocks, std::span<const float> theta_deg, Geolocation& out) {
    // The geometry stage counts lines and pixels in int32: a longer span
    // would be cut short, and part of the outputs left unwritten.
    constexpr std::size_t kMaxCount = std::numeric_limits<int32_t>::max();
    if (blocks.size() > kMaxCount || theta_deg.size() > kMaxCount)
        throw std::invalid_argument("zuzivurez: more blocks or scan angles than one call takes");
    const std::size_t n = blocks.size() * theta_deg.size();
    for (auto* v : {&out.lat, &out.lon, &out.senz, &out.sena, &out.solz, &out.sola}) v->resize(n);
    out.flags.resize(n);
    const sibling::GConst g;
    geometry::geolocate_lines(g, blocks.data(), static_cast<int32_t>(blocks.size()),
                              theta_deg.data(), static_cast<int32_t>(theta_deg.size()),
                              {out.lat.data(), out.lon.data(), out.senz.data(), out.sena.data(),
                               out.solz.data(), out.sola.data(), out.flags.data()});
}

}  // namespace zuzivurez
