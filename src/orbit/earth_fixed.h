// The earth-fixed (rotating) frame and the earth-sun distance.
#pragma once

#include <cstdint>

#include "orbit/state.h"
#include "sibling/earth_time/constants.h"

namespace zuzivurez::orbit {

// Inertial state (position, velocity; z along the earth's axis) at the
// day-number time julday into the earth-fixed frame.  Fills the constants
// block on the first call.
void eci2ecef(State& state, sibling::GConst& gconst, double julday, const double statein[6],
              double stateout[6]);

// Rotation by the Greenwich hour angle gha (degrees) with the earth's
// rotation taken out of the velocity.  The outputs may be the inputs.
void ecef(const sibling::GConst& gconst, double gha, const double posin[3],
          const double velin[3], double posout[3], double velout[3]);

// Earth-sun distance (astronomical units) on day of year `day` at `hour`.
double earthsundist(int32_t day, double hour);

}  // namespace zuzivurez::orbit
