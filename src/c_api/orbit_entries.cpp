// C entries of the orbit utilities.
#include "driver/context.h"
#include "orbit/earth_fixed.h"
#include "orbit/getorbit.h"
#include "orbit/orb_interp.h"
#include "zuzivurez.h"

extern "C" {

// Both end states and their times come from the caller and no context is involved, so this entry
// works without initnav.
ZZ_API void intpos(const double* t1, const float* pos1, const float* vel1, const double* t2,
                   const float* pos2, const float* vel2, const double* t, float* pos,
                   float* vel) {
    zuzivurez::orbit::intpos(*t1, pos1, vel1, *t2, pos2, vel2, *t, pos, vel);
}

ZZ_API void getorbit(const int32_t* year, const int32_t* day, const int32_t* msec,
                     int32_t* orbnum, int32_t* ierr, char* line1, char* line2) {
    // Works on the orbit state of the process context, which outlives the call. line1 and line2 go
    // through without a length, so the caller must size them for what orbit::getorbit writes.
    zuzivurez::orbit::getorbit(zuzivurez::process_context().orbit, *year, *day, *msec, *orbnum,
                               *ierr, line1, line2);
}

ZZ_API void eci2ecef(const double* julday, const double* statein, double* stateout) {
    // Held in one reference because the conversion needs two parts of the same context, its orbit
    // state and its constants.
    zuzivurez::Context& ctx = zuzivurez::process_context();
    zuzivurez::orbit::eci2ecef(ctx.orbit, ctx.gconst, *julday, statein, stateout);
}

// Takes gha from the caller where eci2ecef takes julday, so it needs only the constants and no
// orbit state.
ZZ_API void ecef(const double* gha, const double* posin, const double* velin, double* posout,
                 double* velout) {
    zuzivurez::orbit::ecef(zuzivurez::process_context().gconst, *gha, posin, velin, posout,
                           velout);
}

ZZ_API double earthsundist(const int32_t* day, const double* hour) {
    return zuzivurez::orbit::earthsundist(*day, *hour);
}

}  // extern "C"
