// The segment entry: runs the navigation stages of one segment in order
// and turns a failed stage into flag words of the output blocks.
#include "driver/kivnav.h"

#include <cmath>
#include <limits>

#include "attitude/reported.h"
#include "attitude/sensor.h"
#include "driver/scan_geometry.h"
#include "orbit/orb_interp.h"
#include "sibling/text_io/fortran_io.h"
#include "telemetry/navtlm.h"
#include "tilt/tiltcomp.h"
#include "time/proctim2.h"

namespace zuzivurez::driver {
namespace {

// Input flag word 1 carries this value when the frame's navigation failed.
constexpr int32_t kInputNavFailed = 1;

constexpr const char* kSegmentReport =
    "(' kivnav: gaclac, ntim, nlines =',/,     3i7,//,"
    "'  reference time (year, day, sec)=',     /,3f12.4,/)";
constexpr const char* kLineTimeRecord = "(2x,i7,f14.4)";
constexpr const char* kNavblkRecord = "(2x,3f13.4,3f13.7)";
constexpr const char* kFittedAttitudeHeader = "(//,' Fitted yaw, roll, pitch follows')";
constexpr const char* kFittedAttitudeRecord = "(i7,3f12.7)";

// The working arrays hold ZZ_MAX_LINES lines; a larger segment is refused
// before anything else with no scan line, and no block is written: the
// caller's blocks may well be fewer than the count it claims.
bool refuse_oversized(const navinput* records, int32_t nrec, int32_t& nlines) {
    if (nrec < 1) return false;
    const int64_t nper = records[0].dtype == ZZ_DTYPE_GAC ? ZZ_GAC_LINES_PER_FRAME : 1;
    const int64_t lines = static_cast<int64_t>(nrec) * nper;
    if (lines <= ZZ_MAX_LINES) return false;
    fio::message_list({"KIVNAV: segment of", static_cast<long long>(lines),
                       "scan lines exceeds the capacity of", ZZ_MAX_LINES});
    nlines = 0;
    return true;
}

// Telemetry of the segment; a segment without records has none and is
// left to fail in time processing.
void extract_telemetry(Context& ctx, const navctl& ctl, const navinput* records,
                       int32_t nrec, tiltblk& tilt) {
    State& s = ctx.driver;
    if (nrec >= 1) {
        telemetry::navtlm(ctx.telemetry, ctx.gconst, records, nrec, ctl, s.gaclac, s.tlm,
                          tilt);
    } else {
        s.gaclac = 0;
        s.tlm.ntim = 0;
    }
    s.nper = s.gaclac == 1 ? ZZ_GAC_LINES_PER_FRAME : 1;
}

// Every line starts with the flags of its frame, replacing whatever the
// caller's block held.
void copy_input_flags(State& s, const navinput* records, int32_t nrec, navblk* blocks) {
    s.failflag = false;
    const int32_t lines = nrec * s.nper;
    for (int32_t l = 0; l < lines; ++l) {
        const navinput& frame = records[l / s.nper];
        for (int k = 0; k < 8; ++k) blocks[l].navflg[k] = frame.navflg[k];
        if (blocks[l].navflg[ZZ_FLAG_FAILED] == kInputNavFailed) s.failflag = true;
    }
    if (s.failflag) fio::message(" Navfail flag set in input data");
}

void flag_every_line(navblk* blocks, int32_t nlines, int reason) {
    for (int32_t l = 0; l < nlines; ++l) {
        blocks[l].navflg[ZZ_FLAG_FAILED] = 1;
        blocks[l].navflg[reason] = 1;
    }
}

void report_segment(const State& s, int32_t nlines, fio::RecordWriter& log) {
    const fio::Items shape = {s.gaclac, s.ntim, nlines, s.timref[0], s.timref[1],
                              s.timref[2]};
    fio::message_format(kSegmentReport, shape);
    if (!log.is_open()) return;
    log.write(kSegmentReport, shape);
    for (int32_t l = 1; l <= nlines; ++l) log.write(kLineTimeRecord, {l, s.time[l - 1]});
}

// The node time in milliseconds of the reference day, truncated toward
// zero; a node that could not be placed leaves the caller's value.
void set_node_time(double tnode, int32_t& tnode_ms) {
    const double ms = tnode * 1000.0;
    if (std::isfinite(ms) && std::fabs(ms) < std::numeric_limits<int32_t>::max()) {
        tnode_ms = static_cast<int32_t>(ms);
    }
}

// Tilt of every line from the instrument telemetry.
void determine_tilt(Context& ctx, const navqc& qc, int32_t nlines) {
    State& s = ctx.driver;
    tilt::tiltcomp(ctx.tilt, ctx.smoothing, nlines, s.tlm, s.timref, s.time, s.gaclac, qc,
                   s.tiltpr, s.tiltfl);
}

// Attitude from the spacecraft's own reports, then tilt and the geometry
// words of every block.  Without usable reports every line is flagged
// through its attitude flag, so that no attitude of an earlier segment
// reaches the blocks.
void reported_attitude(Context& ctx, const navqc& qc, const navctl& ctl, int32_t nlines,
                       navblk* blocks, fio::RecordWriter& log) {
    State& s = ctx.driver;
    fio::message(" KIVNAV: using S/C provided attitude");
    s.iret = 0;
    attitude::sc_att(s.gaclac, s.tlm, qc, s.att_ang, s.attangfl, s.iret);
    if (s.iret != 0) {
        for (int32_t l = 0; l < nlines; ++l) {
            s.att_ang[l][0] = s.att_ang[l][1] = s.att_ang[l][2] = 0.0f;
            s.attangfl[l] = 1;
        }
    }
    if (log.is_open()) {
        log.write(kFittedAttitudeHeader);
        for (int32_t l = 0; l < nlines; ++l) {
            log.write(kFittedAttitudeRecord,
                      {s.attangfl[l], s.att_ang[l][0], s.att_ang[l][1], s.att_ang[l][2]});
        }
    }
    determine_tilt(ctx, qc, nlines);
    scpar(ctx.gconst, ctx.sun, nlines, s.attxfm, s.att_ang, s.attangfl, s.timref, s.time, s.pos,
          s.tiltpr, s.tiltfl, ctl, blocks);
}

// Attitude from the sun sensors and horizon scanners, which also
// determines the tilt and fills the geometry words and flags of every
// block.
void sensor_attitude(Context& ctx, const navqc& qc, const navctl& ctl, int32_t nlines,
                     navblk* blocks) {
    State& s = ctx.driver;
    fio::message(" KIVNAV: determining attitude from sensor data");
    attitude::attcmp(ctx.attitude, ctx.tilt, ctx.smoothing, ctx.gconst, ctx.sun, nlines,
                     s.gaclac, s.tlm, s.pos, s.vel, s.timref, s.time, ctl, qc, s.attxfm, blocks,
                     s.tiltpr, s.tiltfl);
}

// Stages of the segment in order; returns at the first failed stage.
void navigate(Context& ctx, const navqc& qc, const navctl& ctl, const navinput* records,
              int32_t nrec, const orbdata& orb, int32_t& nlines, navblk* blocks,
              tiltblk& tilt, float& xnode, int32_t& tnode_ms, fio::RecordWriter& log) {
    State& s = ctx.driver;
    extract_telemetry(ctx, ctl, records, nrec, tilt);
    copy_input_flags(s, records, nrec, blocks);

    s.ntim = s.tlm.ntim;
    timing::proctim2(ctx.timing, records, nrec, qc, s.time, s.timref, nlines, s.iret);
    if (s.iret != 0) {
        flag_every_line(blocks, nlines, ZZ_FLAG_TIME);
        return;
    }
    report_segment(s, nlines, log);

    // Only the first and the last line decide whether the segment has an
    // orbit; lines without one inside it are left to the later stages.
    orbit::orb_interp(orb, nlines, s.timref, s.time, s.pos, s.vel, s.orbfl);
    if (s.orbfl[0] != 0 || s.orbfl[nlines - 1] != 0) {
        flag_every_line(blocks, nlines, ZZ_FLAG_NO_ORBIT);
        return;
    }

    get_node(ctx.gconst, nlines, s.timref, s.time, s.pos, s.vel, xnode, s.tnode);
    set_node_time(s.tnode, tnode_ms);
    cmpaxm(ctx.gconst, nlines, s.pos, s.vel, s.attxfm);

    if (ctl.attsel != 0) {
        sensor_attitude(ctx, qc, ctl, nlines, blocks);
    } else {
        reported_attitude(ctx, qc, ctl, nlines, blocks, log);
    }

    for (int32_t l = 0; l < nlines; ++l) {
        tilt.tilt[l] = s.tiltpr[l];
        for (int c = 0; c < 3; ++c) blocks[l].scpos[c] = s.pos[l][c];
    }
}

// Position, attitude and tilt of every line for inspection, whatever path
// the segment took.
void write_debug_files(int32_t nlines, const navblk* blocks, const tiltblk& tilt) {
    fio::RecordWriter out;
    if (out.open("navblk.out")) {
        for (int32_t l = 0; l < nlines; ++l) {
            const navblk& b = blocks[l];
            out.write(kNavblkRecord,
                      {b.scpos[0], b.scpos[1], b.scpos[2], b.att[0], b.att[1], b.att[2]});
        }
    }
    out.close();
    if (out.open("tilt.out")) {
        for (int32_t l = 1; l <= nlines; ++l) out.write_list({l, tilt.tilt[l - 1]});
    }
    out.close();
}

}  // namespace

void kivnav(Context& ctx, const navqc& qc, const navctl& ctl, const navinput* records,
            int32_t nrec, const orbdata& orb, int32_t& nlines,
            navblk* blocks, tiltblk& tilt, float& xnode, int32_t& tnode_ms) {
    if (refuse_oversized(records, nrec, nlines)) return;

    const bool debug = ctl.dbglvl > 0;
    fio::RecordWriter log;
    if (debug) log.open("kivnav.out");
    navigate(ctx, qc, ctl, records, nrec, orb, nlines, blocks, tilt, xnode, tnode_ms, log);
    log.close();
    if (debug) write_debug_files(nlines, blocks, tilt);
}

}  // namespace zuzivurez::driver
