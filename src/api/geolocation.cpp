// The C++ face of pixel geolocation: the geometry stage over the caller's
// vectors, with the constants set-up would fill (WGS84).
#include <limits>
#include <stdexcept>

#include "geometry/geolocate.h"
#include "geometry/surface.h"
#include "sibling/earth_time/constants.h"
#include "zuzivurez.hpp"

namespace zuzivurez {

// Holds the geometry stage's surface behind a pointer, so that the public header need not know the
// geometry types.
struct Surface::Grids {
    std::unique_ptr<geometry::Surface> surface;
};

Surface::Surface() : grids_(std::make_unique<Grids>()) {
    grids_->surface = std::make_unique<geometry::Surface>();
}

// Opens the surface the settings describe, or throws. A constructed object therefore holds a
// surface, which lets the accessors below dereference it without a test.
Surface::Surface(const SurfaceSettings& settings) : grids_(std::make_unique<Grids>()) {
    geometry::SurfaceOptions options;
    options.name = settings.name;
    options.geoid_file = settings.geoid_file;
    // The public enumeration is translated value by value, so the two need not share numbering.
    // Anything other than geoid or ellipsoid becomes stated.
    options.dem_heights = settings.dem_heights == SurfaceSettings::DemHeights::geoid
                              ? geometry::DemHeights::geoid
                          : settings.dem_heights == SurfaceSettings::DemHeights::ellipsoid
                              ? geometry::DemHeights::ellipsoid
                              : geometry::DemHeights::stated;
    std::string error;
    grids_->surface = geometry::Surface::open(options, error);
    if (!grids_->surface) throw std::runtime_error(error);
}

// The destructor and the moves are defaulted here, where Grids is a complete type, since deleting
// it through its pointer requires that.
Surface::~Surface() = default;
// A move takes the grids along and leaves the source without them, so a moved-from Surface may
// only be destroyed or assigned to.
Surface::Surface(Surface&&) noexcept = default;
Surface& Surface::operator=(Surface&&) noexcept = default;

std::string Surface::description() const { return grids_->surface->description(); }
std::size_t Surface::bytes() const { return grids_->surface->bytes(); }
std::string Surface::kind() const {
    switch (grids_->surface->kind()) {
    case geometry::SurfaceKind::geoid:
        return "geoid";
    case geometry::SurfaceKind::dem:
        return "dem";
    case geometry::SurfaceKind::ellipsoid:
        break;
    }
    return "ellipsoid";
}
std::string Surface::geoid_file() const { return grids_->surface->geoid_file(); }
std::string Surface::dem_file() const { return grids_->surface->dem_file(); }
bool Surface::dem_above_geoid() const { return grids_->surface->dem_above_geoid(); }

void geolocate(std::span<const navblk> blocks, std::span<const float> theta_deg,
               const Surface& surface, Geolocation& out) {
    // The geometry stage counts lines and pixels in int32: a longer span
    // would be cut short, and part of the outputs left unwritten.
    constexpr std::size_t kMaxCount = std::numeric_limits<int32_t>::max();
    // Both counts are tested before out is touched, so a call that throws leaves the earlier
    // results as they were.
    if (blocks.size() > kMaxCount || theta_deg.size() > kMaxCount)
        throw std::invalid_argument("zuzivurez: more blocks or scan angles than one call takes");
    // One value per pair of block and scan angle: 3 blocks with 5 angles give 15 elements in each
    // output vector.
    const std::size_t n = blocks.size() * theta_deg.size();
    // Sizing must come before the data() pointers are taken below, because a resize can move the
    // storage. Vectors reused from call to call keep their capacity and need not allocate again.
    for (auto* v : {&out.lat, &out.lon, &out.senz, &out.sena, &out.solz, &out.sola, &out.height})
        v->resize(n);
    out.flags.resize(n);
    const sibling::GConst g;
    geometry::geolocate_lines(g, *surface.grids().surface, blocks.data(),
                              static_cast<int32_t>(blocks.size()), theta_deg.data(),
                              static_cast<int32_t>(theta_deg.size()),
                              {out.lat.data(), out.lon.data(), out.senz.data(), out.sena.data(),
                               out.solz.data(), out.sola.data(), out.flags.data()},
                              out.height.data());
}

void geolocate(std::span<const navblk> blocks, std::span<const float> theta_deg, Geolocation& out) {
    // Built on the first call and shared by later ones; C++ guarantees that the initialisation
    // happens once even if several threads arrive together.
    static const Surface ellipsoid;
    geolocate(blocks, theta_deg, ellipsoid, out);
}

}  // namespace zuzivurez
