// The C entries of the navigation driver.
#include "driver/context.h"
#include "driver/initnav.h"
#include "driver/kivnav.h"
#include "zuzivurez.h"

// Fills the gconst of the process context, which kivnav reads but does not fill itself, so this
// call has to come first.
extern "C" ZZ_API void initnav(const navinput* records, const int32_t* nrec, navctl* ctl, navqc* qc,
                               orbdata* orb, int32_t* ier) {
    zuzivurez::driver::initnav(zuzivurez::process_context(), records, *nrec, *ctl, *qc, *orb, *ier);
}

// blocks needs one element per record, or ZZ_GAC_LINES_PER_FRAME per record for GAC: at 5 lines a
// frame, 10 records fill 50 blocks.
extern "C" ZZ_API void kivnav(const navqc* qc, const navctl* ctl, const navinput* records,
                              const int32_t* nrec, const orbdata* orb, int32_t* nlines,
                              navblk* blocks, tiltblk* tilt, float* xnode,
                              int32_t* tnode_ms) {
    zuzivurez::driver::kivnav(zuzivurez::process_context(), *qc, *ctl, records, *nrec, *orb,
                              *nlines, blocks, *tilt, *xnode, *tnode_ms);
}
