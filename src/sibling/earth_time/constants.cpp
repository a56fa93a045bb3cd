#include "sibling/earth_time/constants.h"

namespace zuzivurez::sibling {

// The block's initialisers are the WGS84 ellipsoid and rotation rate; set-up
// restores them so that a caller that changed the block starts afresh.
void cdata(GConst& g) { g = GConst{}; }

}  // namespace zuzivurez::sibling
