#include "driver/initnav.h"

#include "driver/params.h"
#include "orbit/orbcomp.h"
#include "sibling/earth_time/constants.h"

namespace zuzivurez::driver {

void initnav(Context& ctx, const navinput* records, int32_t nrec, navctl& ctl, navqc& qc,
             orbdata& orb, int32_t& ier) {
    sibling::cdata(ctx.gconst);
    readctl(ctl, ier);
    if (ier != 0) return;
    readqc(qc, ier);
    if (ier != 0) return;
    orbit::orbcomp(ctx.orbit, ctx.propagator, records, nrec, qc, orb, ier);
}

}  // namespace zuzivurez::driver
