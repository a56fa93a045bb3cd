// The C++ face of pixel geolocation: the geometry stage over the caller's
// vectors, with the constants set-up would fill (WGS84).
#include "geometry/geolocate.h"
#include "sibling/earth_time/constants.h"
#include "zuzivurez.hpp"

namespace zuzivurez {

void geolocate(std::span<const navblk> blocks, std::span<const float> theta_deg, Geolocation& out) {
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
