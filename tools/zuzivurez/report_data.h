// What the report shows of a navigated file: navigate's outputs read back
// (PREFIX.navblk, .csv, .orbit.csv, .gps.csv), the simulator's truth when
// given, and what follows from them per line: the sub-satellite point,
// the swath and whether the ground below is dark.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "navigation.h"
#include "truth.h"

namespace zuzivurez::tool {

// Latitudes and longitudes of one point of every line, degrees; NaN where
// the line has none.  Longitudes in -180 .. 180.
struct Track {
    std::vector<double> lat, lon;
};

// A GPS fix set-up accepted, against the orbit it determined.
struct FixOffset {
    double time = 0.0;                                    // as ReportData::file.time
    double along_m = 0.0, cross_m = 0.0, radial_m = 0.0;  // fix minus orbit
    bool edited = false;                                  // the fit left it out
};

// How set-up determined the orbit (PREFIX.orbit.csv).
struct OrbitSummary {
    std::string source;  // "fitted", "failed fit", "stored elements without fit"
    double gps_records = 0.0, gps_fixes = 0.0, fixes_used = 0.0, iterations = 0.0,
           residual_rms_m = 0.0;
    // Where set-up's starting elements came from when chosen for the file
    // (store, tle, gps; empty or "none": the store as it stood) and their
    // age at the data's start, days.
    std::string elements_source;
    double elements_age_days = 0.0;
};

struct ReportData {
    NavigatedFile file;  // blocks, per-line time (seconds from the epoch day) and tilt
    std::vector<float> centre_lat, centre_lon;  // as navigate wrote them
    Track sub_satellite, centre, edges[2];      // edges at -half_swath and +half_swath
    // Heights above the ellipsoid (metres) of the ground points of the
    // swath's edges and centre pixel on the report's surface, per line.
    std::vector<double> heights[3];  // -half_swath, centre, +half_swath
    std::string surface = "ellipsoid";
    std::vector<Light> light;
    double first_time = 0.0, last_time = 0.0;  // of the timed lines
    std::optional<OrbitSummary> orbit;
    std::vector<FixOffset> fixes;
    std::vector<TruthLine> truth;
    std::vector<double> truth_time;  // as file.time
};

// Reads the navigated file at prefix and, unless truth is empty, the
// truth; the swath edges at scan angles of +-half_swath degrees, and
// the heights of the swath on the surface.  False
// with a message naming the file when a required output is missing or
// the outputs do not fit together.
bool load_report_data(const std::string& prefix, const std::string& truth, float half_swath,
                      const Surface& surface, ReportData& d, std::string& error);

// Signed distance (km) of the centre pixel from the sub-satellite point
// of line l along the flight: positive ahead, negative behind; NaN where
// either point or the direction of flight is unknown.
double centre_ahead_km(const ReportData& d, std::size_t l);

// The calendar time (UTC) t seconds after 00:00 UTC of the file's epoch
// day: "2004-04-10 10:00:00 UTC", or "10:00:00" without the date.
std::string utc_text(const ReportData& d, double t, bool with_date = true);

// Direction of flight over the ground at line l, degrees clockwise from
// north; NaN where unknown.
double track_azimuth_deg(const ReportData& d, std::size_t l);

}  // namespace zuzivurez::tool
