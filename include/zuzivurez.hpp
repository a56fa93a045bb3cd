// zuzivurez for C++: a navigator object that owns the whole working state
// of the library (parameter records, orbit table, filter state, scratch),
// so that separate navigators run on separate threads at the same time.
//
// Each navigator takes the directories of its parameter files and of the
// elements store, and the site settings, from its own settings; a name it
// is not given comes from the process environment at each use.  Its
// messages go to standard output as whole lines (the lines of one message
// stay together even while other navigators write theirs), or to its own
// message handler; its debug files go to its own debug directory.
//
// One navigator is used by one thread at a time.  Like the C entries, a
// navigator keeps from file to file what the library keeps between calls
// (the orbit namelist's values, the horizon-scanner calibration, the
// filter's covariance): a fresh navigator per file navigates each file as
// a fresh process would.  A moved-from navigator may only be destroyed or
// assigned to.  Navigators that share an elements store see each other's
// improved elements in whatever order their set-ups run; give each its own
// store when the results must not depend on that order.
//
// The C entries of zuzivurez.h keep their one process-wide state; they
// and the navigators never share anything.
#ifndef ZUZIVUREZ_HPP
#define ZUZIVUREZ_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zuzivurez.h"

namespace zuzivurez {

// Where a navigator finds its files and sends its messages.
struct NavigatorSettings {
    // Values of the environment variables the library reads, for this
    // navigator only: NAVCTL, NAVQC, ORBCTL, ELEMENTS, NORAD (directories)
    // and ZUZIVUREZ_TLE_PREFIX, ZUZIVUREZ_CATALOG_NUMBER,
    // ZUZIVUREZ_OPERATOR_URL (site settings).
    std::map<std::string, std::string> environment;
    // Directory of the debug files ("kivnav.out", ...); empty for the
    // working directory.
    std::string debug_directory;
    // Receives every message line, without its newline, in place of
    // standard output; it runs on the thread of the navigator's call.
    std::function<void(std::string_view line)> on_message;

    // NAVCTL, NAVQC and ORBCTL naming one directory of parameter files.
    NavigatorSettings& parameters_in(const std::string& dir) {
        environment["NAVCTL"] = dir;
        environment["NAVQC"] = dir;
        environment["ORBCTL"] = dir;
        return *this;
    }
    // ELEMENTS naming the directory of the elements store.
    NavigatorSettings& elements_in(const std::string& dir) {
        environment["ELEMENTS"] = dir;
        return *this;
    }
};

// Size, times and node crossing of a navigated segment.
struct Segment {
    int32_t nlines = 0;    // scan lines navigated
    float xnode = 0.0f;    // longitude of the node crossing, degrees
    int32_t tnode_ms = 0;  // time of the node crossing, milliseconds of the reference day
    // Whether time processing gave the lines their times, and the
    // reference time (year, day of year, seconds of day) they count from.
    bool time_ok = false;
    double timref[3] = {0.0, 0.0, 0.0};
};

// A GPS fix as set-up accepted it from the telemetry, and whether the
// orbit fit kept it.
struct GpsFix {
    double time = 0.0;        // seconds from 00:00 UTC of OrbitFit::year, day (may pass 86400)
    double position[3] = {};  // earth-fixed, km (scaled as orbctl.nl's gps_scal_p says)
    double velocity[3] = {};  // earth-fixed, relative to the rotating earth, km/s
    int32_t satellites = 0;   // tracked
    bool used = false;        // kept by the fit's last iteration; false when no fit ran
};

// How set-up determined the file's orbit (its messages say the same in
// passing).
struct OrbitFit {
    enum class Source {
        none,        // no orbit table: set-up stopped before building one
        stored,      // the stored elements propagated without a fit (orbctl.nl's fit = T,
                     // or fewer GPS fixes than nmin)
        fitted,      // the stored elements fitted to the fixes; improved elements stored
        failed_fit,  // the fit did not converge: the table of its last estimate, nothing
                     // stored, set-up's status 1
    };
    Source source = Source::none;
    int32_t iterations = 0;     // fit iterations made
    int32_t fixes_used = 0;     // fixes the last iteration kept
    int32_t year = 0, day = 0;  // the day the fix times count from
    std::vector<GpsFix> fixes;  // every fix set-up accepted, in the order of the records
};

// Pixel geolocation, as the C entry geoloc (zuzivurez.h says how each
// value is measured): every block's ground points for the scan angles
// theta_deg, with their geodetic latitude and longitude, view and sun
// zenith and azimuth (degrees) and ZZ_PIXEL_* flags, pixel index fastest
// (line * theta_deg.size() + pixel).  The vectors are resized to fit and
// keep their storage from call to call.  Reentrant: it shares nothing.
// Throws std::invalid_argument, and leaves out as it was, when blocks or
// theta_deg has more than INT32_MAX entries.
// height is each ground point's height above the ellipsoid (metres): 0 on
// the ellipsoid.
struct Geolocation {
    std::vector<float> lat, lon, senz, sena, solz, sola, height;
    std::vector<int32_t> flags;
};
ZZ_API void geolocate(std::span<const navblk> blocks, std::span<const float> theta_deg,
                      Geolocation& out);

// The surface the pixels lie on, as the C entry surface_open opens it.
struct SurfaceSettings {
    std::string name = "ellipsoid";  // "ellipsoid", "geoid" or "dem:FILE"
    // The geoid grid; empty for $ZUZIVUREZ_GEOID, else egm96_15.gtx of
    // PROJ's data directories.
    std::string geoid_file;
    // What an elevation model's heights are measured from.
    enum class DemHeights { stated, geoid, ellipsoid };
    DemHeights dem_heights = DemHeights::stated;
};

class ZZ_API Surface {
public:
    // The ellipsoid.
    Surface();
    // The surface of the settings, its grids read into memory.  Throws
    // std::runtime_error with one line saying why when a file is missing
    // or unusable or the name is not a surface.
    explicit Surface(const SurfaceSettings& settings);
    ~Surface();
    Surface(Surface&&) noexcept;
    Surface& operator=(Surface&&) noexcept;
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // Its name and the files it was read from.
    std::string description() const;
    // "ellipsoid", "geoid" or "dem"; the grids it was read from (empty
    // when none); whether the elevation model's heights are above the
    // geoid (else the ellipsoid).
    std::string kind() const;
    std::string geoid_file() const;
    std::string dem_file() const;
    bool dem_above_geoid() const;
    // Bytes of its grids in memory.
    std::size_t bytes() const;

    struct Grids;
    const Grids& grids() const { return *grids_; }

private:
    std::unique_ptr<Grids> grids_;
};

// geolocate on a surface: the C entry geoloc_surface.  Reentrant; a
// surface of a projected raster serves one thread at a time.
ZZ_API void geolocate(std::span<const navblk> blocks, std::span<const float> theta_deg,
                      const Surface& surface, Geolocation& out);

class ZZ_API Navigator {
public:
    explicit Navigator(NavigatorSettings settings = {});
    ~Navigator();
    Navigator(Navigator&&) noexcept;
    Navigator& operator=(Navigator&&) noexcept;
    Navigator(const Navigator&) = delete;
    Navigator& operator=(const Navigator&) = delete;

    // Set-up of one file, as the entry initnav: reads the parameter files
    // into control() and quality() and determines the orbit of every
    // frame of the file into orbit().  Returns the status, 0 on success.
    int32_t initnav(std::span<const navinput> records);

    // Navigation of one segment of the file, as the entry kivnav, with the
    // records that set-up filled: one block per scan line (5 per GAC
    // frame, 1 per LAC frame) and the segment's tilt record.  Words a
    // failed stage does not reach keep what the caller's blocks held; the
    // node crossing keeps segment's values when it is not reached.
    // Throws std::invalid_argument when blocks has fewer than
    // scan_lines(records) entries.
    void kivnav(std::span<const navinput> records, std::span<navblk> blocks, tiltblk& tilt,
                Segment& segment);

    // Geolocation of blocks this navigator navigated: the function
    // geolocate above, which needs nothing of the navigator's state.
    void geolocate(std::span<const navblk> blocks, std::span<const float> theta_deg,
                   Geolocation& out) const {
        zuzivurez::geolocate(blocks, theta_deg, out);
    }

    // What the last initnav did to determine the orbit; fit's vector is
    // resized to the fixes and keeps its storage from call to call.
    void orbit_fit(OrbitFit& fit) const;

    // Seconds of every line of the last segment from its reference time
    // (meaningful when its time_ok is set).
    std::span<const double> line_times() const;

    // Scan lines of a segment of these frames.
    static std::size_t scan_lines(std::span<const navinput> records);

    // The parameter records and orbit table that set-up filled; a caller
    // may change them before navigating segments.
    navctl& control();
    navqc& quality();
    orbdata& orbit();
    const navctl& control() const;
    const navqc& quality() const;
    const orbdata& orbit() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zuzivurez

#endif
