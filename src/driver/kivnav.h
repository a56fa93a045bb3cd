// The segment entry: navigation of every scan line of one segment.
#pragma once

#include <cstdint>

#include "driver/context.h"
#include "zuzivurez.h"

namespace zuzivurez::driver {

// Navigates records[0 .. nrec): nlines blocks (nrec lines for LAC, 5 nrec
// for GAC), the per-line tilt and tilt ranges, and the node crossing.
// Words a failed stage does not reach keep what the caller's blocks held.
// A segment of more than ZZ_MAX_LINES lines is refused with one message:
// nlines = 0 and no block or other output is written.
void kivnav(Context& ctx, const navqc& qc, const navctl& ctl, const navinput* records,
            int32_t nrec, const orbdata& orb, int32_t& nlines, navblk* blocks,
            tiltblk& tilt, float& xnode, int32_t& tnode_ms);

}  // namespace zuzivurez::driver
