/*
 * zuzivurez: navigation of the scanning radiometer's scan lines.
 *
 * Public records and entries, callable from C, C++ and Fortran (bind(C)).
 * Every record is a flat block of four-byte integers and single-precision
 * reals (doubles for times and the orbit table) in native byte order, laid
 * out exactly as Level-1 programs store them.  Arrays keep the Fortran
 * element order: a C array declared [n3][n2][n1] holds element (i1, i2, i3)
 * at [i3-1][i2-1][i1-1], so the first index runs fastest.
 *
 * Every entry takes all of its arguments by reference.  Text arguments are
 * blank-padded buffers of a fixed length; nothing beyond that length is
 * written and no terminator is added.
 *
 * Calls must not overlap: the entries share one process-wide working state.
 */
#ifndef ZUZIVUREZ_H
#define ZUZIVUREZ_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define ZZ_API __declspec(dllexport)
#else
#define ZZ_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Capacity of one segment (scan lines) and of the orbit table (vectors). */
#define ZZ_MAX_LINES 16000
#define ZZ_MAX_ORBIT 16000
#define ZZ_MAX_TILT_RANGES 20

/* ------------------------------------------------------------------------
 * navinput: one telemetry frame, 1208 bytes.
 * The time tags inside scdis (suntag, eartag) and gpsyear are stored most
 * significant byte first; everything else is native.
 * ---------------------------------------------------------------------- */
typedef struct navinput {
    int32_t recflag;        /* 0 = frame usable */
    int16_t mfword;         /* minor-frame word; mfword / 128 = minor frame */
    int16_t dtype;          /* 15 = GAC (five lines per frame), else LAC */
    int16_t iyear;          /* frame time tag: year */
    int16_t iday;           /* day of year */
    int32_t msec;           /* millisecond of day */
    float scana[40];        /* converted spacecraft telemetry (ZZ_SCANA_*) */
    int8_t scdis[40];       /* converted spacecraft discretes (ZZ_SCDIS_*) */
    float insana[5][40];    /* instrument analog telemetry of sample k: [k-1][j-1] */
    int8_t insdis[5][32];   /* instrument discretes of sample k: [k-1][j-1] */
    int32_t navflg[8];      /* navigation flag words of the frame */
} navinput;

/* Data type of GAC frames, which carry five scan lines each; a first
 * frame of any other type makes a LAC segment of one line per frame. */
#define ZZ_DTYPE_GAC 15
#define ZZ_GAC_LINES_PER_FRAME 5

/* Zero-based indices into navinput.scana. */
#define ZZ_SCANA_GPSPOS 0   /* 3 values: GPS position x, y, z */
#define ZZ_SCANA_GPSVEL 3   /* 3 values: GPS velocity x, y, z */
#define ZZ_SCANA_SCATT 6    /* 3 values: reported yaw, roll, pitch, degrees */
#define ZZ_SCANA_SUNANG 9   /* 6 values: angles 1, 2 of sun sensor s at 9 + 2(s-1) */
#define ZZ_SCANA_EARWP 15   /* 4 values: scanner s phase at 15 + 2(s-1), width next */
#define ZZ_SCANA_GPSFSEC 20 /* seconds added to the GPS solution time */
/* Zero-based indices into navinput.scdis. */
#define ZZ_SCDIS_SUNSTAT 0  /* 3 items: status of sun sensors 1..3 (3 = usable) */
#define ZZ_SCDIS_GPSNSAT 11 /* GPS satellites tracked */
#define ZZ_SCDIS_GPSYEAR 13 /* 2 bytes, most significant first */
#define ZZ_SCDIS_GPSMON 15
#define ZZ_SCDIS_GPSDOM 16
#define ZZ_SCDIS_GPSHOUR 17
#define ZZ_SCDIS_GPSMIN 18
#define ZZ_SCDIS_GPSSEC 19
#define ZZ_SCDIS_SUNTAG 20  /* 3 x 4 bytes: millisecond of day, most significant first */
#define ZZ_SCDIS_EARTAG 32  /* 2 x 4 bytes, same form */
/* Zero-based indices into a sample's insana and insdis blocks. */
#define ZZ_INSANA_TILT1 21  /* first tilt reading (value 22) */
#define ZZ_INSANA_TILT2 22  /* second tilt reading (value 23) */
#define ZZ_INSDIS_TILTSTATE 15 /* three tilt state bits (values 16, 17, 18) */

/* ------------------------------------------------------------------------
 * navblk: navigation of one scan line, 35 four-byte words (140 bytes).
 * ---------------------------------------------------------------------- */
typedef struct navblk {
    float scpos[3];   /* words 1-3: earth-fixed position, km */
    float nadvec[3];  /* words 4-6: nadir axis of the orbit frame, earth-fixed */
    float sundir[3];  /* words 7-9: earth-fixed unit vector to the sun */
    float att[3];     /* words 10-12: yaw, roll, pitch, degrees */
    float smat[9];    /* words 13-21: sensor matrix, column by column */
    float coef[6];    /* words 22-27: scan-path ellipse coefficients */
    int32_t navflg[8];/* words 28-35: flag words 1..8 (ZZ_FLAG_*) */
} navblk;

/* Zero-based indices of the flag words in navblk.navflg and navinput.navflg;
 * 0 = not flagged. */
#define ZZ_FLAG_FAILED 0    /* navigation of the line failed or is unusable */
#define ZZ_FLAG_NO_ORBIT 1  /* no orbit */
#define ZZ_FLAG_NO_SUN 2    /* no sun-sensor vector */
#define ZZ_FLAG_NO_EARTH 3  /* no usable horizon-scanner measurement */
#define ZZ_FLAG_ATTITUDE 4  /* attitude flag */
#define ZZ_FLAG_TIME 5      /* time tag unusable */
#define ZZ_FLAG_TILT 6      /* tilt flag: 0 fixed, 2 smoothed change, 1 no tilt */
#define ZZ_FLAG_DEGRADED 7  /* attitude degraded */

/* ------------------------------------------------------------------------
 * tiltblk: tilt of one segment, 64124 bytes.
 * ---------------------------------------------------------------------- */
typedef struct tiltblk {
    float tilt[ZZ_MAX_LINES];                  /* tilt of scan line L, degrees */
    int32_t ntlts;                             /* number of tilt ranges, 1..20 */
    int16_t tltstate[ZZ_MAX_TILT_RANGES];      /* -1 undetermined, 0 nadir, 1, 2 fixed, 3 moving */
    int16_t tltrange[ZZ_MAX_TILT_RANGES][2];   /* first and last scan line of range r */
} tiltblk;

/* ------------------------------------------------------------------------
 * navctl: control parameters, 88 words (352 bytes), file navctl.dat.
 * ---------------------------------------------------------------------- */
typedef struct navctl {
    int32_t attsel;          /* 0 = reported attitude, else sensor attitude */
    int32_t nyawit;          /* yaw-iteration limit of the estimator */
    float yawtol;            /* yaw convergence tolerance, degrees */
    int32_t nfpear;          /* horizon-scanner smoothing window */
    int32_t nskear;          /* horizon-scanner smoothing step */
    int32_t nfpsun;          /* sun-sensor smoothing window */
    int32_t nsksun;          /* sun-sensor smoothing step */
    float algnmat[3][3];     /* instrument alignment matrix, element (i,j) at [j-1][i-1] */
    float tiltaxis[3];       /* instrument tilt axis */
    float ctlres[3];         /* reserved */
    float tiltfix[2];        /* nominal angles of fixed tilt states 1 and 2, degrees */
    float sunmat[3][3][3];   /* sun sensor s to body, element (i,j,s) at [s-1][j-1][i-1] */
    float sunscl[3][2];      /* scale of sun angle k of sensor s at [s-1][k-1] */
    float sunbias[3][2];     /* bias of sun angle k of sensor s at [s-1][k-1] */
    float hsmat[2][3][3];    /* horizon scanner s to body, (i,j,s) at [s-1][j-1][i-1] */
    float hscone[2];         /* scan-cone half-angles, degrees */
    float hsbias[2][2];      /* horizon biases b(1,1), b(2,1), b(1,2), b(2,2) */
    int32_t dbglvl;          /* debug level */
} navctl;

/* ------------------------------------------------------------------------
 * navqc: quality-control limits, 25 words (100 bytes), file navqc.dat.
 * ---------------------------------------------------------------------- */
typedef struct navqc {
    float sunlim[4];     /* lower, upper limit of sun angle 1, then of sun angle 2 */
    float sundel[2];     /* change tolerance per line of sun angles 1 and 2 */
    float hslim[4];      /* lower, upper limit of width, then of phase, degrees */
    float hsdel[2];      /* change tolerance per line of width and phase */
    int32_t iyrmin;      /* earliest acceptable time-tag year */
    int32_t iyrmax;      /* latest acceptable time-tag year */
    float qcres[2];      /* reserved */
    float attlim[3][2];  /* [k-1][0] lower, [k-1][1] upper limit of yaw, roll, pitch */
    float attdel[3];     /* change tolerance per line of yaw, roll, pitch, degrees */
} navqc;

/* ------------------------------------------------------------------------
 * orbdata: the file's orbit table, one-minute earth-fixed vectors.
 * ---------------------------------------------------------------------- */
typedef struct orbdata {
    double orbtim[ZZ_MAX_ORBIT];     /* seconds from 00:00 UT of day (iyorb, idorb) */
    double orbpos[ZZ_MAX_ORBIT][3];  /* earth-fixed position, km */
    double orbvel[ZZ_MAX_ORBIT][3];  /* earth-fixed velocity, km/s */
    int32_t norb;                    /* number of vectors filled */
    int32_t iyorb;                   /* reference year */
    int32_t idorb;                   /* reference day of year */
} orbdata;

/* ------------------------------------------------------------------------
 * Entries.  Each is described in one manner: what is given, what is
 * returned (written through its pointers), and notes, with units and
 * frames.  Every argument is a pointer; "int32" is int32_t.  Unless a note
 * says otherwise an entry keeps nothing between calls.
 * ---------------------------------------------------------------------- */

/* ------------------------------------------------------------------------
 * Set-up and segment navigation.
 * ---------------------------------------------------------------------- */

/* initnav: set-up of one input file.
 *
 * Given:
 *   records  navinput[nrec]  every frame of the file
 *   nrec     int32           number of frames, at most 16000
 * Returned:
 *   ctl      navctl          control parameters, from $NAVCTL/navctl.dat
 *   qc       navqc           quality-control limits, from $NAVQC/navqc.dat
 *   orb      orbdata         the file's one-minute earth-fixed orbit table
 *   ier      int32           0 on success, else the first failing step's code
 * Notes:
 *   1. Fills the constants block, reads the two parameter files and the
 *      orbit namelist $ORBCTL/orbctl.nl, and determines the orbit from the
 *      stored elements ($ELEMENTS/elements.dat) and the frames' GPS fixes;
 *      improved elements go back to the store after a converged fit.
 *   2. After a failure the records a failed step did not reach keep what
 *      they held. */
ZZ_API void initnav(const navinput *records, const int32_t *nrec, navctl *ctl,
                    navqc *qc, orbdata *orb, int32_t *ier);

/* kivnav: navigation of one segment.
 *
 * Given:
 *   qc, ctl   navqc, navctl   the records initnav returned
 *   records   navinput[nrec]  the segment's frames
 *   nrec      int32           number of frames
 *   orb       orbdata         the orbit table initnav built
 * Returned:
 *   nlines    int32           scan lines: nrec (LAC) or 5 nrec (GAC)
 *   blocks    navblk[nlines]  navigation of every scan line (earth-fixed, km)
 *   tilt      tiltblk         per-line tilt (degrees) and the tilt ranges
 *   xnode     float           longitude of the descending node, degrees
 *   tnode_ms  int32           its time, milliseconds of the segment's reference
 *                             day (may exceed a day), truncated toward zero
 * Notes:
 *   1. The node is interpolated when the segment crosses the equator
 *      southwards, otherwise extrapolated along the orbit; a node that
 *      cannot be placed leaves tnode_ms as the caller had it.
 *   2. Words a failed stage does not reach keep what the caller's blocks
 *      held; after a failed time or orbit stage only the flag words are
 *      written.  A segment of more than ZZ_MAX_LINES lines is refused:
 *      nlines = 0 and no block is written. */
ZZ_API void kivnav(const navqc *qc, const navctl *ctl, const navinput *records,
                   const int32_t *nrec, const orbdata *orb, int32_t *nlines,
                   navblk *blocks, tiltblk *tilt, float *xnode, int32_t *tnode_ms);

/* getorbit: revolution number from two-line elements.
 *
 * Given:
 *   year, day  int32    year (four digits) and day of year
 *   msec       int32    millisecond of day, UTC
 * Returned:
 *   orbnum     int32    revolution number at that time
 *   ierr       int32    0 success, 1 failure, 2 element set without mean motion
 *   line1      char[69] first element line, blank-padded, no terminator
 *   line2      char[69] second element line
 * Notes:
 *   1. The element file is the latest of the last 30 days under $NORAD.
 *   2. On failure the lines are left untouched. */
ZZ_API void getorbit(const int32_t *year, const int32_t *day, const int32_t *msec,
                     int32_t *orbnum, int32_t *ierr, char *line1, char *line2);

/* ------------------------------------------------------------------------
 * Pixel geolocation.
 *
 * geoloc: for every line L = 1..nlines of blocks (as kivnav returns them)
 * and every scan angle theta(P), P = 1..npix, in degrees: the pixel looks
 * along u = (cos theta, 0, sin theta) in the sensor frame (the scan plane
 * of sensor axes 1 and 3; theta = 0 is sensor axis 1, the nadir at zero
 * attitude and tilt).  Its ground point is the nearer root of the line's
 * ellipse quadratic in coef; from it, on WGS84:
 *   lat, lon    geodetic latitude (degrees north) and longitude (degrees
 *               east, -180..180);
 *   senz, sena  view zenith and azimuth of the direction from the ground
 *               point to the spacecraft;
 *   solz, sola  sun zenith and azimuth, from the block's sun vector;
 *   pixflg      0, or the ZZ_PIXEL_* bits below.
 * Zenith angles are measured from the ellipsoid normal at the ground
 * point (0..180), azimuths clockwise from north towards east (-180..180),
 * all in degrees.  Every output is an array of npix * nlines values,
 * pixel index fastest: the value of (P, L) is at (L-1)*npix + (P-1).
 * A pixel with ZZ_PIXEL_NAV_FAILED, ZZ_PIXEL_MISSES_EARTH or
 * ZZ_PIXEL_BAD_INPUT set has no ground point and holds NaN in all six
 * angles.  ZZ_PIXEL_ATTITUDE_DEGRADED is a warning: the pixel keeps its
 * angles, computed from an attitude that failed its quality test.
 * Nothing is allocated; the blocks are only read.
 * ---------------------------------------------------------------------- */
/* ZZ_PIXEL_BAD_INPUT: a non-finite word in the block or scan angle, or a
 * zero sun vector, position or scan-plane axis (row 1 or 3 of smat). */
#define ZZ_PIXEL_NAV_FAILED 1        /* flag word 1 of the line's block is set */
#define ZZ_PIXEL_MISSES_EARTH 2      /* the look direction does not meet the earth */
#define ZZ_PIXEL_BAD_INPUT 4         /* the block or scan angle cannot be geolocated */
#define ZZ_PIXEL_ATTITUDE_DEGRADED 8 /* flag word 5 or 8 of the line's block is set */

ZZ_API void geoloc(const navblk* blocks, const int32_t* nlines, const float* theta,
                   const int32_t* npix, float* lat, float* lon, float* senz, float* sena,
                   float* solz, float* sola, int32_t* pixflg);

/* ------------------------------------------------------------------------
 * Pixel geolocation on the real surface.
 *
 * The sea lies on the geoid, up to about 100 m off the ellipsoid, and land
 * and lakes above it; at a view zenith of 50 degrees a height h moves the
 * ground point about 1.2 h across the scan.  A surface is opened once,
 * used for every segment of a file or of many, and closed:
 *   ellipsoid   the WGS84 ellipsoid: geoloc's results to the bit;
 *   geoid       EGM96 (egm96_15.gtx of Debian's proj-data, read once into
 *               memory, about 4 MB): the line of sight meets the ellipsoid
 *               raised to the geoid's height there, until the ground
 *               point lies within 1 cm of the geoid;
 *   dem:FILE    an elevation raster (any format GDAL reads, e.g. GeoTIFF,
 *               in any geographic or projected coordinate system) over
 *               the geoid: the line of sight is followed down from the
 *               highest ground to the first point where it meets the
 *               ground (a point behind a ridge is not chosen), between
 *               the cells' bilinear heights; where no finite cell covers
 *               the ground the geoid holds.
 * geoloc_surface gives, besides geoloc's outputs, each ground point's
 * height above the ellipsoid (height, metres); latitude and height are
 * geodetic, and the zenith angles are measured from the ellipsoid normal
 * at the ground point.  The two bits below are warnings like
 * ZZ_PIXEL_ATTITUDE_DEGRADED: they mark a pixel of an elevation model
 * that is on the geoid, and the pixel keeps its values.
 * ---------------------------------------------------------------------- */
#define ZZ_PIXEL_DEM_FALLBACK 16 /* no elevation-model cell under the ground point: on the geoid \
                                  */
#define ZZ_PIXEL_LEFT_DEM                                            \
    32 /* with DEM_FALLBACK: the line of sight passed over the model \
          and left it before meeting the ground */
/* Length of the text arguments of surface_open. */
#define ZZ_SURFACE_TEXT 256

/* A surface opened by surface_open. */
typedef struct zz_surface zz_surface;

/* surface_open: read a surface's grids into memory.
 *
 * Given:
 *   name     char[256]    "ellipsoid", "geoid" or "dem:FILE", blank-padded
 *   geoid    char[256]    the geoid grid; blank for $ZUZIVUREZ_GEOID, and
 *                         when that is unset egm96_15.gtx of PROJ's data
 *                         directories (/usr/share/proj with proj-data)
 *   heights  int32        an elevation model's heights are above: 0 what
 *                         its coordinate system says (the geoid when it
 *                         names no vertical system, the ellipsoid for a
 *                         three-dimensional geographic one), 1 the geoid,
 *                         2 the ellipsoid
 * Returned:
 *   surface  zz_surface*  the surface, NULL on failure
 *   ier      int32        0 on success, 1 on failure
 *   message  char[256]    blank on success, else the one line saying why
 *                         (a missing or unreadable file, a raster of an
 *                         unknown coordinate system, an unknown name)
 * Notes:
 *   1. Nothing is printed.  The surface is only read by geoloc_surface:
 *      one surface serves any number of threads, except one of a raster
 *      in projected coordinates, which serves one thread at a time. */
ZZ_API void surface_open(const char* name, const char* geoid, const int32_t* heights,
                         zz_surface** surface, int32_t* ier, char* message);

/* geoloc_surface: geoloc on a surface.
 *
 * Given:
 *   surface  zz_surface*  from surface_open; NULL for the ellipsoid
 *   blocks, nlines, theta, npix   as geoloc
 * Returned:
 *   lat, lon, senz, sena, solz, sola, pixflg   as geoloc
 *   height   float[npix nlines]  height of the ground point above the
 *                                ellipsoid, metres; NaN where the angles are
 * Notes:
 *   1. Nothing is allocated and nothing is written past the outputs. */
ZZ_API void geoloc_surface(zz_surface* const* surface, const navblk* blocks, const int32_t* nlines,
                           const float* theta, const int32_t* npix, float* lat, float* lon,
                           float* height, float* senz, float* sena, float* solz, float* sola,
                           int32_t* pixflg);

/* surface_close: free a surface and set the handle to NULL; a NULL handle
 * is left alone. */
ZZ_API void surface_close(zz_surface** surface);

/* ------------------------------------------------------------------------
 * Housekeeping conversion.
 * ---------------------------------------------------------------------- */
/* conv_soh: state-of-health bytes (data, at least 632) to 40 values (ana)
 * and 40 discretes (dis); ana[38] and ana[39] are not written. */
ZZ_API void conv_soh(const uint8_t *data, float *ana, int8_t *dis);
/* conv_ins: instrument bytes of one scan line (data, at least 88) to 32
 * values (ana) and 22 bits (dis). */
ZZ_API void conv_ins(const uint8_t *data, float *ana, int8_t *dis);

/* ------------------------------------------------------------------------
 * Calendar and time.
 *
 * Times are year (four digits), day of year (1 = 1 January) and seconds of
 * day from 00:00 UT, or the day-number form julday: the integer day number
 * of the calendar day plus the elapsed fraction of that day (sec / 86400;
 * no half day is added).  Every day has 86400 seconds (no leap seconds).
 * A year is a leap year when divisible by 4: there is no century rule, so
 * the years 1901 to 2099 are right.  None of these checks its input.
 * ---------------------------------------------------------------------- */

/* ydsadd: add days and seconds to a time.
 *
 * Given and returned:
 *   year, day  int32   year and day of year
 *   sec        double  seconds of day
 * Given:
 *   delday     int32   days to add (may be negative)
 *   delsec     double  seconds to add (any sign or size)
 * Notes:
 *   1. The result is normalised: 0 <= sec < 86400, with day and year
 *      carried across month and year ends in either direction. */
ZZ_API void ydsadd(int32_t *year, int32_t *day, double *sec, const int32_t *delday,
                   const double *delsec);

/* jul2yds: day-number form to year, day and seconds.
 *
 * Given:
 *   julday     double  day number plus fraction of day
 * Returned:
 *   year, day  int32   year and day of year of the truncated day number
 *   sec        double  seconds of day: the fraction times 86400 */
ZZ_API void jul2yds(const double *julday, int32_t *year, int32_t *day, double *sec);

/* yds2jul: year, day and seconds to the day-number form.
 *
 * Given:
 *   year, day  int32   year and day of year (may run past the year's end)
 *   sec        double  seconds of day
 * Returned:
 *   julday     double  day number of (year, day) plus sec / 86400 */
ZZ_API void yds2jul(const int32_t *year, const int32_t *day, const double *sec,
                    double *julday);

/* yd2ymd: day of year to month and day of month.
 *
 * Given:
 *   year, day   int32  year and day of year, 1 .. 365 (366 in a leap year)
 * Returned:
 *   month       int32  1 .. 12
 *   dayofmonth  int32  1 .. 31
 * Notes:
 *   1. A day beyond the year's last day has no defined result. */
ZZ_API void yd2ymd(const int32_t *year, const int32_t *day, int32_t *month,
                   int32_t *dayofmonth);

/* ymd2day: month and day of month to day of year.
 *
 * Given:
 *   year, month, dayofmonth  int32  month 1 .. 12
 * Returned:
 *   day                      int32  day of year */
ZZ_API void ymd2day(const int32_t *year, const int32_t *month, const int32_t *dayofmonth,
                    int32_t *day);

/* leapchk: 1 when year is divisible by 4, else 0. */
ZZ_API int32_t leapchk(const int32_t *year);

/* sctime: the spacecraft's time code to year, day and millisecond.
 *
 * Given:
 *   sctag      int16[4]  four words of 10 bits each, w1 .. w4
 * Returned:
 *   year, day  int32     year and day of year
 *   msec       int32     millisecond of day
 * Notes:
 *   1. Days since the code's epoch are 8 w1 + w2 / 128; day 0 is
 *      13 January 1993.  The millisecond of day is
 *      ((w2 mod 128) 1024 + w3) 1024 + w4 (27 bits). */
ZZ_API void sctime(const int16_t *sctag, int32_t *year, int32_t *day, int32_t *msec);

/* ------------------------------------------------------------------------
 * Orbit utilities.
 * ---------------------------------------------------------------------- */

/* intpos: cubic Hermite interpolation of one state between two others.
 *
 * Given:
 *   t1          double    time of the first state, s (any common scale)
 *   pos1, vel1  float[3]  position (km) and velocity (km/s) at t1
 *   t2          double    time of the second state, s
 *   pos2, vel2  float[3]  position and velocity at t2
 *   t           double    time wanted, s
 * Returned:
 *   pos, vel    float[3]  position and velocity at t, in the frame of the inputs
 * Notes:
 *   1. The inputs are widened to double for the arithmetic; the four
 *      coefficients of the cubic are kept in single precision, the
 *      normalised time (t - t1) / (t2 - t1) in double, the results stored
 *      in single precision.
 *   2. t need not lie between t1 and t2: the cubic is then extrapolated.
 *   3. Any length unit serves, with that unit per second for velocity. */
ZZ_API void intpos(const double *t1, const float *pos1, const float *vel1,
                   const double *t2, const float *pos2, const float *vel2,
                   const double *t, float *pos, float *vel);

/* eci2ecef: an inertial state to the earth-fixed (rotating) frame.
 *
 * Given:
 *   julday    double     day-number form (day number plus fraction of day), UTC
 *   statein   double[6]  position (km) and velocity (km/s), true equator and
 *                        equinox of date
 * Returned:
 *   stateout  double[6]  position and velocity, earth-fixed; the velocity is
 *                        relative to the rotating earth
 * Notes:
 *   1. The rotation is the Greenwich apparent sidereal angle at julday
 *      about the z axis (the earth's axis), then as ecef; UT1 is taken
 *      equal to UTC and polar motion is ignored.
 *   2. The first call fills the constants block (degrees per radian, the
 *      earth's rotation rate); later calls leave it as it stands.
 *   3. Any length unit serves, with that unit per second for velocity. */
ZZ_API void eci2ecef(const double *julday, const double *statein, double *stateout);

/* ecef: rotation about the earth's axis by a Greenwich hour angle.
 *
 * Given:
 *   gha     double     Greenwich hour angle, degrees
 *   posin   double[3]  position (km), frame of the true equator and equinox
 *   velin   double[3]  velocity (km/s), same frame
 * Returned:
 *   posout  double[3]  position, earth-fixed: x' = c x + s y, y' = c y - s x
 *   velout  double[3]  velocity relative to the rotating earth: the rotated
 *                      velocity less omega x the rotated position
 * Notes:
 *   1. c and s are the cosine and sine of gha; omega is the earth's
 *      rotation rate of the constants block (7.2921158553e-5 rad/s).
 *   2. The outputs may be the inputs. */
ZZ_API void ecef(const double *gha, const double *posin, const double *velin,
                 double *posout, double *velout);

/* earthsundist: earth-sun distance, astronomical units, on day of year
 * `day` at `hour` (hours of day). */
ZZ_API double earthsundist(const int32_t *day, const double *hour);

/* ------------------------------------------------------------------------
 * Rotations and matrices.
 *
 * 3 x 3 matrices are nine single-precision values column by column:
 * element (i, j) at [(i - 1) + 3 (j - 1)]; a general r-row matrix holds
 * (i, j) at [(i - 1) + r (j - 1)].  A matrix maps column vectors of the
 * frame on its right into the frame on its left.  Angles are degrees.
 * ---------------------------------------------------------------------- */

/* euler: attitude angles to a rotation matrix.
 *
 * Given:
 *   a   float[3]  yaw, roll, pitch, degrees
 * Returned:
 *   xm  float[9]  X(yaw) Y(roll) Z(pitch): orbit frame to spacecraft frame
 * Notes:
 *   1. X is the frame rotation about axis 1 by +yaw; Y and Z carry the
 *      opposite sign (+sin at (1,3) in Y and at (2,1) in Z).
 *   2. Angles are turned to radians with the single-precision 57.29578. */
ZZ_API void euler(const float *a, float *xm);

/* eaxis: frame rotation about an axis.
 *
 * Given:
 *   e    float[3]  rotation axis (expected of unit length; not normalised)
 *   ang  float     angle, degrees
 * Returned:
 *   xm   float[9]  the frame rotated by +ang about e (the transpose of the
 *                  right-handed rotation of a vector by ang about e)
 * Notes:
 *   1. The cosine and sine are formed in double precision with the degrees
 *      per radian of the constants block and stored in single precision. */
ZZ_API void eaxis(const float *e, const float *ang, float *xm);

/* ellxfm: sensor orientation and scan-path ellipse of one scan line.
 *
 * Given:
 *   m     float[9]  orbit-frame matrix: earth-fixed to orbit frame
 *   att   float[3]  yaw, roll, pitch, degrees
 *   tilt  float     tilt angle, degrees
 *   pos   float[3]  spacecraft position, earth-fixed, km
 *   ctl   navctl    of which algnmat (spacecraft to instrument) and
 *                   tiltaxis are read
 * Returned:
 *   smat  float[9]  eaxis(tiltaxis, tilt) algnmat euler(att) m: earth-fixed
 *                   to sensor frame; its rows are the sensor axes
 *   coef  float[6]  the ellipse coefficients c1 .. c6
 * Notes:
 *   1. For a look direction u = (u1, 0, u3) in the sensor frame the ray
 *      pos + lambda smat^T u meets the WGS-84 ellipsoid
 *      x^2 + y^2 + z^2 / (1 - f)^2 = re^2 (km) where
 *      (c1 u1^2 + c2 u1 u3 + c3 u3^2) lambda^2 + (c4 u1 + c5 u3) lambda
 *      + c6 = 0.
 *   2. The ellipsoid weighting is double precision, the products of smat
 *      and pos single precision; the coefficients are stored single. */
ZZ_API void ellxfm(const float *m, const float *att, const float *tilt, const float *pos,
                   const navctl *ctl, float *smat, float *coef);

/* matvec: out = m v, single precision, each sum in the order j = 1, 2, 3.
 * out must not be v. */
ZZ_API void matvec(const float *m, const float *v, float *out);

/* dmatmp: double-precision matrix product c = a b.
 *
 * Given:
 *   a        double[l m]  l x m, leading dimension l
 *   b        double[m n]  m x n, leading dimension m
 *   l, m, n  int32        the extents
 * Returned:
 *   c        double[l n]  l x n, leading dimension l
 * Notes:
 *   1. Each element is summed from zero in increasing k.
 *   2. With m <= 0 c is all zeros; with l <= 0 or n <= 0 nothing is
 *      written. */
ZZ_API void dmatmp(const double *a, const double *b, double *c, const int32_t *l,
                   const int32_t *m, const int32_t *n);

/* dxpose: double-precision transpose b = a^T.
 *
 * Given:
 *   a     double[m n]  m x n
 *   m, n  int32        the extents
 * Returned:
 *   b     double[n m]  n x m
 * Notes:
 *   1. Nothing is written when m <= 0 or n <= 0; b must not be a. */
ZZ_API void dxpose(const double *a, double *b, const int32_t *m, const int32_t *n);

/* xpose: transpose b = a^T of a 3 x 3 single-precision matrix; b must not
 * be a. */
ZZ_API void xpose(const float *a, float *b);

/* vmag: length of a single-precision 3-vector, sqrt(v2^2 + v1^2 + v3^2) in
 * that order. */
ZZ_API float vmag(const float *v);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ------------------------------------------------------------------------
 * The layout is binding: Level-1 programs store these records as they are.
 * ---------------------------------------------------------------------- */
#ifdef __cplusplus
#define ZZ_STATIC_ASSERT static_assert
#else
#define ZZ_STATIC_ASSERT _Static_assert
#endif
ZZ_STATIC_ASSERT(sizeof(navinput) == 1208, "navinput is 1208 bytes");
ZZ_STATIC_ASSERT(offsetof(navinput, mfword) == 4, "navinput.mfword");
ZZ_STATIC_ASSERT(offsetof(navinput, msec) == 12, "navinput.msec");
ZZ_STATIC_ASSERT(offsetof(navinput, scana) == 16, "navinput.scana");
ZZ_STATIC_ASSERT(offsetof(navinput, scdis) == 176, "navinput.scdis");
ZZ_STATIC_ASSERT(offsetof(navinput, insana) == 216, "navinput.insana");
ZZ_STATIC_ASSERT(offsetof(navinput, insdis) == 1016, "navinput.insdis");
ZZ_STATIC_ASSERT(offsetof(navinput, navflg) == 1176, "navinput.navflg");
ZZ_STATIC_ASSERT(sizeof(navblk) == 140, "navblk is 35 words");
ZZ_STATIC_ASSERT(offsetof(navblk, sundir) == 24, "navblk.sundir");
ZZ_STATIC_ASSERT(offsetof(navblk, smat) == 48, "navblk.smat");
ZZ_STATIC_ASSERT(offsetof(navblk, coef) == 84, "navblk.coef");
ZZ_STATIC_ASSERT(offsetof(navblk, navflg) == 108, "navblk.navflg");
ZZ_STATIC_ASSERT(sizeof(tiltblk) == 64124, "tiltblk is 64124 bytes");
ZZ_STATIC_ASSERT(offsetof(tiltblk, ntlts) == 64000, "tiltblk.ntlts");
ZZ_STATIC_ASSERT(offsetof(tiltblk, tltstate) == 64004, "tiltblk.tltstate");
ZZ_STATIC_ASSERT(offsetof(tiltblk, tltrange) == 64044, "tiltblk.tltrange");
ZZ_STATIC_ASSERT(sizeof(navctl) == 352, "navctl is 88 words");
ZZ_STATIC_ASSERT(offsetof(navctl, algnmat) == 28, "navctl.algnmat");
ZZ_STATIC_ASSERT(offsetof(navctl, tiltfix) == 88, "navctl.tiltfix");
ZZ_STATIC_ASSERT(offsetof(navctl, sunmat) == 96, "navctl.sunmat");
ZZ_STATIC_ASSERT(offsetof(navctl, sunscl) == 204, "navctl.sunscl");
ZZ_STATIC_ASSERT(offsetof(navctl, hsmat) == 252, "navctl.hsmat");
ZZ_STATIC_ASSERT(offsetof(navctl, hscone) == 324, "navctl.hscone");
ZZ_STATIC_ASSERT(offsetof(navctl, hsbias) == 332, "navctl.hsbias");
ZZ_STATIC_ASSERT(offsetof(navctl, dbglvl) == 348, "navctl.dbglvl");
ZZ_STATIC_ASSERT(sizeof(navqc) == 100, "navqc is 25 words");
ZZ_STATIC_ASSERT(offsetof(navqc, iyrmin) == 48, "navqc.iyrmin");
ZZ_STATIC_ASSERT(offsetof(navqc, qcres) == 56, "navqc.qcres");
ZZ_STATIC_ASSERT(offsetof(navqc, attlim) == 64, "navqc.attlim");
ZZ_STATIC_ASSERT(offsetof(navqc, attdel) == 88, "navqc.attdel");
ZZ_STATIC_ASSERT(offsetof(orbdata, orbpos) == 128000, "orbdata.orbpos");
ZZ_STATIC_ASSERT(offsetof(orbdata, orbvel) == 512000, "orbdata.orbvel");
ZZ_STATIC_ASSERT(offsetof(orbdata, norb) == 896000, "orbdata.norb");
ZZ_STATIC_ASSERT(offsetof(orbdata, iyorb) == 896004, "orbdata.iyorb");
ZZ_STATIC_ASSERT(offsetof(orbdata, idorb) == 896008, "orbdata.idorb");
/* 896012 bytes of members, padded to a multiple of 8 as any C or bind(C)
 * compiler lays it out. */
ZZ_STATIC_ASSERT(sizeof(orbdata) == 896016, "orbdata size");

#endif /* ZUZIVUREZ_H */
