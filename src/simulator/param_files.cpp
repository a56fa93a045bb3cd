/*
 * Composes the texts of navctl.dat, navqc.dat, orbctl.nl and the horizon-scanner calibration, and
 * computes the window of accepted GPS magnitudes that orbctl.nl carries. Each text function
 * returns a complete file as a string and leaves writing it to the caller. The first two files are
 * built by chained ParamText calls; their values are known by position alone, so the order of the
 * calls is the file format. The orbit settings are a namelist, whose members are known by name,
 * and the calibration is a plain table.
 */
#include "simulator/param_files.h"

#include <cmath>
#include <cstdio>

namespace zuzivurez::simulator {
namespace {

// Lines of a parameter file: comments and one value per line, integers
// as (i12) and reals as (f12.4) read them.
class ParamText {
public:
    // Adds the text as it stands with a line end, so the caller must supply the leading '!';
    // without it the line would count as a value and shift those after it. Like the other adders
    // it returns the object, for chaining.
    ParamText& comment(const char* text) {
        text_ += text;
        text_ += '\n';
        return *this;
    }
    // Right-justified in the twelve columns that (i12) reads: 10 becomes ten blanks and "10". A
    // number of more than twelve characters would run past them.
    ParamText& integer(long v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%12ld\n", v);
        text_ += buf;
        return *this;
    }
    // The printed decimal point is what makes (f12.4) take the value literally: 25 is written as
    // 25.0000. Only four decimals survive, so 0.00004 becomes 0.0000, and 9999999.9999 is the
    // largest value that fits the twelve columns.
    ParamText& real(double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%12.4f\n", v);
        text_ += buf;
        return *this;
    }
    // A 3 x 3 matrix column by column.
    ParamText& matrix(const double m[3][3]) {
        // The column index runs in the outer loop: m[0][0], m[1][0], m[2][0], then m[0][1] and so
        // on. Adding 0.0 turns a negative zero, as a sign change in a rotation leaves, into a
        // plain one, so that it does not print as -0.0000.
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r) real(m[r][c] + 0.0);
        return *this;
    }
    std::string str() const { return text_; }

private:
    // Holds whole lines only, since each adder ends its text with a line end.
    std::string text_;
};

// Grid of the identity calibration: crossing angles -90 .. 450 degrees in
// whole degrees, 541 points.
constexpr int kCalPoints = 541;
constexpr int kCalFirstAngle = -90;

// The accepted GPS magnitudes: the pass's radii widened by the margin,
// rounded outward to whole steps.
constexpr double kGpsMagnitudeMarginKm = 10.0;
// Since the rounding goes outward, the window reaches at least the margin of 10 km and less than
// 20 km beyond the radii on each side.
constexpr double kGpsMagnitudeStepKm = 10.0;

}  // namespace

// Radii in km. For 7070.3 and 7102.6 the lower limit is floor(7060.3 / 10) x 10 = 7060 and the
// upper ceil(7112.6 / 10) x 10 = 7120. To cover several passes, give the least and greatest radius
// over all of them.
void gps_magnitude_window(double r_least, double r_greatest, double window[2]) {
    window[0] =
        std::floor((r_least - kGpsMagnitudeMarginKm) / kGpsMagnitudeStepKm) * kGpsMagnitudeStepKm;
    window[1] =
        std::ceil((r_greatest + kGpsMagnitudeMarginKm) / kGpsMagnitudeStepKm) * kGpsMagnitudeStepKm;
}

// The attitude source and the sensor geometry fill in attsel, the tilt axis and angles, and the
// sensors' matrices, scales, sun biases and cone angles; the other values are fixed here. When a
// value is added, moved or removed, the reader's order must change with it, and the comment lines
// above it should follow.
std::string navctl_text(const SensorGeometry& g, AttitudeSource source) {
    ParamText t;
    t.comment("! navctl.dat: control parameters of scan-line navigation.")
        .comment("!")
        .comment("! One value per line, right- or left-justified in columns 1-12, in the")
        .comment("! fixed order below; lines starting with '!' in column 1 are comments.")
        .comment("! Integers are read as (i12), reals as (f12.4): write reals with a")
        .comment("! decimal point (25 without a point reads as 0.0025).  A blank line")
        .comment("! reads as 0.  Matrices are given column by column.")
        .comment("!")
        .comment("! Frames: body axis 1 = yaw (toward nadir), 2 = roll (along the track,")
        .comment("! pointing against the flight), 3 = pitch (normal to the orbit plane,")
        .comment("! along the orbital angular momentum); the instrument frame follows")
        .comment("! from the alignment matrix, the sensor frame from the tilt rotation.")
        .comment("!")
        .comment("! attsel: attitude source, 0 = attitude reported by the spacecraft,")
        .comment("! 1 = attitude determined from the sun sensors and horizon scanners.")
        .integer(source == AttitudeSource::sensors ? 1 : 0)
        .comment("! nyawit: iteration limit of the attitude estimator's yaw loop.")
        .integer(10)
        .comment("! yawtol: yaw convergence tolerance, degrees.")
        .real(0.01)
        .comment("! nfpear, nskear: smoothing window and step of the horizon-scanner")
        .comment("! data, telemetry lines (GAC; LAC uses 20 times as many).  Sensor data")
        .comment("! come only in every third frame, and a window is fitted only with at")
        .comment("! least four usable samples, two in each half: 18 lines hold six.")
        .integer(kSensorWindow)
        .integer(kSensorStep)
        .comment("! nfpsun, nsksun: smoothing window and step of the sun-sensor data.")
        .integer(kSensorWindow)
        .integer(kSensorStep)
        .comment("! algnmat: 3x3 alignment matrix from the body frame to the instrument")
        .comment("! frame, column by column (identity: instrument aligned with the body).");
    // The identity is the same by rows and by columns. Any other alignment must also be given as
    // m[row][column], for matrix() to write it in the order the file states.
    const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Continues the same text: the chain is broken into statements only to make room for the array
    // and the loops, and t gathers all of them in order.
    t.matrix(identity)
        .comment("! tiltaxis: axis of the instrument tilt rotation in the instrument")
        .comment("! frame.  The scan plane holds axes 1 and 3; tilting about axis 3")
        .comment("! turns it fore and aft along the track: a positive tilt about +3")
        .comment("! leans the line of sight toward axis 2, behind the spacecraft.")
        .real(g.tiltaxis[0])
        .real(g.tiltaxis[1])
        .real(g.tiltaxis[2])
        .comment("! ctlres: three reserved values, not used by navigation.")
        .real(0.0)
        .real(0.0)
        .real(0.0)
        .comment("! tiltfix: nominal tilt angles of fixed tilt states 1 and 2, degrees")
        .comment("! (positive = aft: state 1 looks behind, state 2 ahead along the")
        .comment("! flight).  The tilt linkage reaches at most about 19.9 degrees with")
        .comment("! both readings in range, so state 1 at +20 degrees reads about 0.1")
        .comment("! degree off its nominal angle (0.25 is accepted).")
        .real(g.tiltfix_deg[0])
        .real(g.tiltfix_deg[1])
        .comment("! sunmat: for sun sensors 1, 2, 3 in turn, the 3x3 matrix from the")
        .comment("! sensor frame to the body frame, column by column.  The columns are the")
        .comment("! sensor axes in body coordinates; sensor axis 1 is the boresight.")
        .comment("! Sensor 1 looks to the zenith (-1 body), sensor 2 aft (+2 body),")
        .comment("! sensor 3 ahead (-2 body).");
    const char* sensor_titles[3] = {"! Sun sensor 1:", "! Sun sensor 2:", "! Sun sensor 3:"};
    // Nine values per sensor, 27 in all. The title lines are comments and do not count as values.
    for (int s = 0; s < 3; ++s) t.comment(sensor_titles[s]).matrix(g.sunmat[s]);
    t.comment("! sunscl: scale factors of sun angles 1 and 2 of sensors 1, 2, 3")
        .comment("! (angle 1 of sensor 1, angle 2 of sensor 1, angle 1 of sensor 2, ...);")
        .comment("! scaled angles are the tangents of the sun's offsets from the")
        .comment("! boresight toward sensor axes 2 and 3.");
    // The sensor changes slowest: both angles of sensor 1, then both of sensor 2, then both of
    // sensor 3. The bias loop below has to keep this order, as each bias belongs to the scale at
    // the same place.
    for (int s = 0; s < 3; ++s) t.real(g.sunscl[s][0]).real(g.sunscl[s][1]);
    t.comment("! sunbias: biases subtracted from the scaled sun angles, same order.");
    for (int s = 0; s < 3; ++s) t.real(g.sunbias[s][0]).real(g.sunbias[s][1]);
    // The four horizon biases further down go by crossing first and scanner second, whereas the
    // channels in hs_cal_text() go by scanner first. Being all zero they hide the difference, but
    // a bias set here must follow the order of this file.
    t.comment("! hsmat: for horizon scanners 1 and 2, the 3x3 matrix from the scanner")
        .comment("! frame to the body frame, column by column.  Scanner axis 3 is the axis")
        .comment("! of its scan cone, scanner axis 1 the direction of phase 0.  Scanner 1")
        .comment("! scans about +3 body, scanner 2 about -3 body, phase 0 toward nadir.")
        .comment("! Horizon scanner 1:")
        .matrix(g.hsmat[0])
        .comment("! Horizon scanner 2:")
        .matrix(g.hsmat[1])
        .comment("! hscone: half-angles of the scan cones of scanners 1 and 2, degrees.")
        .real(g.hscone_deg[0])
        .real(g.hscone_deg[1])
        .comment("! hsbias: horizon biases, degrees, in the order: scanner 1 first")
        .comment("! crossing, scanner 2 first crossing, scanner 1 second crossing,")
        .comment("! scanner 2 second crossing.")
        .real(0.0)
        .real(0.0)
        .real(0.0)
        .real(0.0)
        .comment("! dbglvl: debug level; 0 = no debug files, 1 = kivnav.out, navblk.out")
        .comment("! and tilt.out in the working directory, 2 adds sun_bod.out and")
        .comment("! nad_bod.out, 3 adds the sensor routines' dumps.")
        .integer(0);
    return t.str();
}

std::string navqc_text() {
    ParamText t;
    // The limits per scan line bound how fast a simulated attitude can move before its data are
    // flagged. A sine of 1 degree amplitude and 600 s period changes by at most 2 pi / 600 x 0.667
    // = 0.007 degree per GAC line, well within attdel's 0.05; large amplitudes with short periods
    // exceed it.
    t.comment("! navqc.dat: quality-control limits of scan-line navigation.")
        .comment("!")
        .comment("! Same form as navctl.dat: one value per line in columns 1-12, in the")
        .comment("! fixed order below, comment lines starting with '!'.  Reals are read as")
        .comment("! (f12.4) (write them with a decimal point), the two years as (i12).")
        .comment("!")
        .comment("! sunlim: lower and upper limit of sun angle 1, then of sun angle 2,")
        .comment("! telemetered units (with unit scale, the tangents of the sun's offsets")
        .comment("! from the boresight; the sensors see up to 1.2).  A sensor that does")
        .comment("! not see the sun reports a value beyond them: 99, or 11.07, the top of")
        .comment("! the analog count, in raw housekeeping.")
        .real(-2.0)
        .real(2.0)
        .real(-2.0)
        .real(2.0)
        .comment("! sundel: largest change of sun angle 1 and of sun angle 2 per scan")
        .comment("! line, telemetered units.")
        .real(0.1)
        .real(0.1)
        .comment("! hslim: lower and upper limit of the horizon-scanner width, then of")
        .comment("! its phase, degrees.")
        .real(0.0)
        .real(180.0)
        .real(-180.0)
        .real(180.0)
        .comment("! hsdel: largest change of width and of phase per scan line, degrees.")
        .real(1.0)
        .real(1.0)
        .comment("! iyrmin, iyrmax: earliest and latest acceptable year of a time tag.")
        .integer(1997)
        .integer(2030)
        .comment("! qcres: two reserved values, not used by navigation (must be present).")
        .real(0.0)
        .real(0.0)
        .comment("! attlim: lower and upper limit of the reported yaw, then roll, then")
        .comment("! pitch, degrees.")
        .real(-5.0)
        .real(5.0)
        .real(-5.0)
        .real(5.0)
        .real(-5.0)
        .real(5.0)
        .comment("! attdel: largest change of reported yaw, roll and pitch per scan line,")
        .comment("! degrees.")
        .real(0.05)
        .real(0.05)
        .real(0.05);
    return t.str();
}

// Joins a fixed head, the one line that depends on the mission and a fixed tail. As members left
// out keep their value from the previous set-up in the same process, dropping a line here makes
// the result depend on what was set up before.
std::string orbctl_text(const double gps_magnitude_km[2]) {
    std::string text =
        "! Orbit determination settings, read at every set-up from $ORBCTL/orbctl.nl.\n"
        "! Members left out keep their previous value (the built-in default at the\n"
        "! first set-up of a process).  Names are not case-sensitive; \"!\" starts a\n"
        "! comment.\n"
        "&orbctl\n"
        "  ! Convergence tolerance of the correction of each element per iteration:\n"
        "  ! semi-major axis (km), eccentricity, inclination, node, perigee and\n"
        "  ! mean anomaly (degrees).  500 times a tolerance is the largest step.\n"
        "  updtol = 0.002, 1.0e-5, 0.001, 0.001, 0.1, 0.001\n"
        "  ! A-priori weights of the six elements, read for older settings files: the\n"
        "  ! fit weighs the stored elements by the uncertainty their record carries\n"
        "  ! and by their age instead (docs/elements.md).\n"
        "  s0 = 10000.0, 4000000.0, 4000000.0, 400000.0, 400000.0, 400000.0\n"
        "  ! Scale of the GPS positions (1.0 when the receiver reports km).\n"
        "  gps_scal_p = 1.0\n"
        "  ! T: use the stored elements as they are; F: fit them to the GPS fixes.\n"
        "  ! GAC files longer than 99 minutes are always fitted, files with fewer\n"
        "  ! than nmin fixes never.\n"
        "  fit = F\n"
        "  ! Fewest GPS fixes for a fit.\n"
        "  nmin = 3\n"
        "  ! Diagnostic switch of the propagator (0 = quiet).\n"
        "  iplt = 0\n"
        "  ! Accepted magnitude of a GPS position, km (lower, upper).\n";
    char pmaglm[64];
    // One decimal loses nothing for limits from gps_magnitude_window(), which are whole tens of
    // km: 7060 and 7120 give "pmaglm = 7060.0, 7120.0".
    std::snprintf(pmaglm, sizeof pmaglm, "  pmaglm = %.1f, %.1f\n", gps_magnitude_km[0],
                  gps_magnitude_km[1]);
    text += pmaglm;
    // Ends with the "/" that closes the namelist, so further members belong before it.
    text +=
        "  ! Degree and order of the geopotential of the propagator.\n"
        "  li = 21\n"
        "  mi = 21\n"
        "  ! Stored elements more than this many days older than the data are refused.\n"
        "  ndmax = 7\n"
        "/\n";
    return text;
}

// An identity table: every measured angle maps to itself in all four channels, so the calibration
// leaves the crossing angles as they are.
std::string hs_cal_text() {
    // One record per grid point: the measured crossing angle and the
    // calibrated angle of the four channels (scanner 1 first and second
    // crossing, scanner 2 first and second crossing), here all equal.
    std::string text;
    char buf[64];
    for (int j = 0; j < kCalPoints; ++j) {
        // The angle stays an integer and the format supplies the ".0", so the grid is exact. It
        // runs from -90 at j = 0 to 450 at j = 540.
        const int a = kCalFirstAngle + j;
        // Each field is seven characters wide, five for the integer and two for ".0"; with four
        // blanks and the line end a record takes 40 characters of the buffer's 64.
        std::snprintf(buf, sizeof buf, "%5d.0 %5d.0 %5d.0 %5d.0 %5d.0\n", a, a, a, a, a);
        text += buf;
    }
    return text;
}

}  // namespace zuzivurez::simulator
