// The C entries of the navigation driver.
#include "driver/context.h"
#include "driver/initnav.h"
#include "zuzivurez.h"

extern "C" ZZ_API void initnav(const navinput* records, const int32_t* nrec, navctl* ctl, navqc* qc,
                               orbdata* orb, int32_t* ier) {
    zuzivurez::driver::initnav(zuzivurez::process_context(), records, *nrec, *ctl, *qc, *orb, *ier);
}
