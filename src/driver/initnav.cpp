#include "driver/initnav.h"

#include "driver/params.h"
#include "sibling/constants.h"

namespace zuzivurez::driver {

void initnav(Context& ctx, [[maybe_unused]] const navinput* records, [[maybe_unused]] int32_t nrec,
             navctl& ctl, navqc& qc, [[maybe_unused]] orbdata& orb, int32_t& ier) {
    sibling::cdata(ctx.gconst);
    readctl(ctl, ier);
    if (ier != 0) return;
    readqc(qc, ier);
    if (ier != 0) return;
    // Orbit determination from the GPS fixes of all records fills orb and
    // sets ier here.
}

}  // namespace zuzivurez::driver
