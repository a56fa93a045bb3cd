#include "driver/initnav.h"

#include "driver/params.h"
#include "orbit/orbcomp.h"
#include "orbit/read_gps.h"
#include "sibling/earth_time/constants.h"
#include "sibling/text_io/fortran_io.h"

namespace zuzivurez::driver {

void initnav(Context& ctx, const navinput* records, int32_t nrec, navctl& ctl, navqc& qc,
             orbdata& orb, int32_t& ier) {
    sibling::cdata(ctx.gconst);
    // The fix and span screens of set-up hold orbit::kMaxFixes records; a
    // larger count is refused before any record or file is read.
    if (nrec > orbit::kMaxFixes) {
        fio::message_list({"INITNAV: file of", nrec, "records exceeds the capacity of",
                           orbit::kMaxFixes});
        ier = 1;
        return;
    }
    readctl(ctl, ier);
    if (ier != 0) return;
    readqc(qc, ier);
    if (ier != 0) return;
    orbit::orbcomp(ctx.orbit, ctx.propagator, records, nrec, qc, orb, ier);
}

}  // namespace zuzivurez::driver
