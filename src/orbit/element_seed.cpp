/*
 * Checks an element pair, runs SGP4 to the wanted instant, turns the resulting state from TEME to
 * the earth-fixed frame and passes it with its epoch to the store writer; a failure on the way
 * returns before that last call.
 */
#include "orbit/element_seed.h"

#include <cstdint>

#include "orbit/sgp4.h"
#include "sibling/earth_time/daynum.h"
#include "sibling/earth_time/earth_frames.h"
#include "sibling/orbit_engine/element_seeding.h"
#include "time/calendar.h"

namespace zuzivurez::orbit {

bool seed_from_tle(const std::string& line1, const std::string& line2, const char* path,
                   std::string& error) {
    return seed_from_tle_at(line1, line2, 0.0, path, error);
}

bool seed_from_tle_at(const std::string& line1, const std::string& line2, double minutes,
                      const char* path, std::string& error) {
    int32_t year = 0, day = 0;
    double sec = 0.0;
    if (!sibling::check_element_set(line1, line2, year, day, sec, error)) return false;
    Sgp4 model;
    if (!model.init(line1, line2, error)) return false;
    double teme[6];
    if (model.propagate(minutes, teme, teme + 3) != Sgp4::ok) {
        error = "the element set's orbit lies inside the earth at its epoch";
        return false;
    }
    double ef[6];
    // The rotation needs the date of the state, not of the set's epoch: -720 minutes adds -0.5
    // day.
    sibling::teme_to_earth_fixed(model.epoch_jd1(),
                                 model.epoch_jd2() + minutes / sibling::kMinutesPerDay, teme, ef);
    // The calendar epoch moves by the same offset, in seconds (-720 minutes is -43200), or the
    // record would date the state wrongly.
    timing::ydsadd(year, day, sec, 0, 60.0 * minutes);
    return sibling::seed_from_state(year, day, sec, ef, true, sibling::kSeedAccuracy, path, error);
}

}  // namespace zuzivurez::orbit
