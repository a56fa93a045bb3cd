! zuzivurez: navigation of the scanning radiometer's scan lines.
!
! Fortran interface to the library: the six records as interoperable
! derived types, laid out byte for byte as the C records of zuzivurez.h,
! and the entries as bind(C) interfaces.  Arrays have the Fortran shapes
! of the records (first index fastest), so a record read from or written
! to a Level-1 file is the same sequence of bytes in C and in Fortran.
!
! Every argument is passed by reference.  Text arguments are blank-padded
! buffers of a fixed length: a CHARACTER(69) variable may be passed where
! the interface shows character(kind=c_char) :: line(*); nothing beyond
! that length is written and no terminator is added.
!
! Index constants (ZZ_FLAG_*, ZZ_SCANA_*, ZZ_SCDIS_*, ZZ_INSANA_*,
! ZZ_INSDIS_*) are one-based Fortran subscripts: flag word k of a block is
! blk%navflg(k), and ZZ_FLAG_TILT = 7 names flag 7.  Each is one more than
! the zero-based C macro of the same name.
!
! Calls must not overlap: the entries share one process-wide working state.
!
! Each entry is described in full, with what it is given and returns,
! notes, units and frames, above its declaration in zuzivurez.h; the
! comments on the interfaces below are short reminders of those.
module zuzivurez
  use, intrinsic :: iso_c_binding, only: c_int8_t, c_int16_t, c_int32_t, c_float, &
       c_double, c_char, c_ptr
  implicit none
  private :: c_int8_t, c_int16_t, c_int32_t, c_float, c_double, c_char, c_ptr

  ! Capacity of one segment (scan lines) and of the orbit table (vectors).
  integer, parameter :: ZZ_MAX_LINES = 16000
  integer, parameter :: ZZ_MAX_ORBIT = 16000
  integer, parameter :: ZZ_MAX_TILT_RANGES = 20

  ! Data type of GAC frames, which carry five scan lines each; a first frame
  ! of any other type makes a LAC segment of one line per frame.
  integer, parameter :: ZZ_DTYPE_GAC = 15
  integer, parameter :: ZZ_GAC_LINES_PER_FRAME = 5

  ! Subscripts of navinput%scana.
  integer, parameter :: ZZ_SCANA_GPSPOS = 1   ! 3 values: GPS position x, y, z
  integer, parameter :: ZZ_SCANA_GPSVEL = 4   ! 3 values: GPS velocity x, y, z
  integer, parameter :: ZZ_SCANA_SCATT = 7    ! 3 values: reported yaw, roll, pitch, degrees
  integer, parameter :: ZZ_SCANA_SUNANG = 10  ! 6 values: angles 1, 2 of sun sensor s at 10 + 2(s-1)
  integer, parameter :: ZZ_SCANA_EARWP = 16   ! 4 values: scanner s phase at 16 + 2(s-1), width next
  integer, parameter :: ZZ_SCANA_GPSFSEC = 21 ! seconds added to the GPS solution time
  ! Subscripts of navinput%scdis.
  integer, parameter :: ZZ_SCDIS_SUNSTAT = 1  ! 3 items: status of sun sensors 1..3 (3 = usable)
  integer, parameter :: ZZ_SCDIS_GPSNSAT = 12 ! GPS satellites tracked
  integer, parameter :: ZZ_SCDIS_GPSYEAR = 14 ! 2 bytes, most significant first
  integer, parameter :: ZZ_SCDIS_GPSMON = 16
  integer, parameter :: ZZ_SCDIS_GPSDOM = 17
  integer, parameter :: ZZ_SCDIS_GPSHOUR = 18
  integer, parameter :: ZZ_SCDIS_GPSMIN = 19
  integer, parameter :: ZZ_SCDIS_GPSSEC = 20
  integer, parameter :: ZZ_SCDIS_SUNTAG = 21  ! 3 x 4 bytes: millisecond of day, most significant first
  integer, parameter :: ZZ_SCDIS_EARTAG = 33  ! 2 x 4 bytes, same form
  ! First subscripts of navinput%insana(:, k) and navinput%insdis(:, k).
  integer, parameter :: ZZ_INSANA_TILT1 = 22     ! first tilt reading
  integer, parameter :: ZZ_INSANA_TILT2 = 23     ! second tilt reading
  integer, parameter :: ZZ_INSDIS_TILTSTATE = 16 ! three tilt state bits, 16 to 18

  ! Flag numbers: subscripts of navblk%navflg and navinput%navflg; 0 = not flagged.
  integer, parameter :: ZZ_FLAG_FAILED = 1   ! navigation of the line failed or is unusable
  integer, parameter :: ZZ_FLAG_NO_ORBIT = 2 ! no orbit
  integer, parameter :: ZZ_FLAG_NO_SUN = 3   ! no sun-sensor vector
  integer, parameter :: ZZ_FLAG_NO_EARTH = 4 ! no usable horizon-scanner measurement
  integer, parameter :: ZZ_FLAG_ATTITUDE = 5 ! attitude flag
  integer, parameter :: ZZ_FLAG_TIME = 6     ! time tag unusable
  integer, parameter :: ZZ_FLAG_TILT = 7     ! tilt flag: 0 fixed, 2 smoothed change, 1 no tilt
  integer, parameter :: ZZ_FLAG_DEGRADED = 8 ! attitude degraded

  ! Bits of the pixel flags of geoloc (values, not subscripts); 0 = good.
  integer, parameter :: ZZ_PIXEL_NAV_FAILED = 1   ! flag word 1 of the line's block is set
  integer, parameter :: ZZ_PIXEL_MISSES_EARTH = 2 ! the look direction does not meet the earth
  integer, parameter :: ZZ_PIXEL_BAD_INPUT = 4    ! a non-finite word in the block or scan angle,
                                                  ! or a zero sun vector, position or scan-plane axis
  integer, parameter :: ZZ_PIXEL_ATTITUDE_DEGRADED = 8 ! flag word 5 or 8 of the line is set
  ! Of geoloc_surface on an elevation model; the pixel's values are given.
  integer, parameter :: ZZ_PIXEL_DEM_FALLBACK = 16 ! no model cell under the ground point: on the geoid
  integer, parameter :: ZZ_PIXEL_LEFT_DEM = 32     ! with DEM_FALLBACK: the line of sight passed
                                                   ! over the model and left it
  ! Length of the text arguments of surface_open.
  integer, parameter :: ZZ_SURFACE_TEXT = 256

  ! One telemetry frame, 1208 bytes.  The time tags inside scdis (suntag,
  ! eartag) and gpsyear are stored most significant byte first; everything
  ! else is native.
  type, bind(C) :: navinput
     integer(c_int32_t) :: recflag        ! 0 = frame usable
     integer(c_int16_t) :: mfword         ! minor-frame word; mfword / 128 = minor frame
     integer(c_int16_t) :: dtype          ! ZZ_DTYPE_GAC = GAC, else LAC
     integer(c_int16_t) :: iyear          ! frame time tag: year
     integer(c_int16_t) :: iday           ! day of year
     integer(c_int32_t) :: msec           ! millisecond of day
     real(c_float) :: scana(40)           ! converted spacecraft telemetry (ZZ_SCANA_*)
     integer(c_int8_t) :: scdis(40)       ! converted spacecraft discretes (ZZ_SCDIS_*)
     real(c_float) :: insana(40, 5)       ! instrument analog telemetry, value j of sample k at (j, k)
     integer(c_int8_t) :: insdis(32, 5)   ! instrument discretes, item j of sample k at (j, k)
     integer(c_int32_t) :: navflg(8)      ! navigation flag words of the frame
  end type navinput

  ! Navigation of one scan line, 35 four-byte words (140 bytes).
  type, bind(C) :: navblk
     real(c_float) :: scpos(3)            ! words 1-3: earth-fixed position, km
     real(c_float) :: nadvec(3)           ! words 4-6: nadir axis of the orbit frame, earth-fixed
     real(c_float) :: sundir(3)           ! words 7-9: earth-fixed unit vector to the sun
     real(c_float) :: att(3)              ! words 10-12: yaw, roll, pitch, degrees
     real(c_float) :: smat(3, 3)          ! words 13-21: sensor matrix, earth-fixed to sensor frame
     real(c_float) :: coef(6)             ! words 22-27: scan-path ellipse coefficients
     integer(c_int32_t) :: navflg(8)      ! words 28-35: flags 1..8 (ZZ_FLAG_*)
  end type navblk

  ! Tilt of one segment, 64124 bytes.
  type, bind(C) :: tiltblk
     real(c_float) :: tilt(ZZ_MAX_LINES)  ! tilt of scan line L, degrees
     integer(c_int32_t) :: ntlts          ! number of tilt ranges, 1..20
     integer(c_int16_t) :: tltstate(ZZ_MAX_TILT_RANGES) ! -1 undetermined, 0 nadir, 1, 2 fixed, 3 moving
     integer(c_int16_t) :: tltrange(2, ZZ_MAX_TILT_RANGES) ! first and last scan line of range r
  end type tiltblk

  ! Control parameters, 88 words (352 bytes), file navctl.dat.
  type, bind(C) :: navctl
     integer(c_int32_t) :: attsel         ! 0 = reported attitude, else sensor attitude
     integer(c_int32_t) :: nyawit         ! yaw-iteration limit of the estimator
     real(c_float) :: yawtol              ! yaw convergence tolerance, degrees
     integer(c_int32_t) :: nfpear         ! horizon-scanner smoothing window
     integer(c_int32_t) :: nskear         ! horizon-scanner smoothing step
     integer(c_int32_t) :: nfpsun         ! sun-sensor smoothing window
     integer(c_int32_t) :: nsksun         ! sun-sensor smoothing step
     real(c_float) :: algnmat(3, 3)       ! instrument alignment matrix
     real(c_float) :: tiltaxis(3)         ! instrument tilt axis
     real(c_float) :: ctlres(3)           ! reserved
     real(c_float) :: tiltfix(2)          ! nominal angles of fixed tilt states 1 and 2, degrees
     real(c_float) :: sunmat(3, 3, 3)     ! sun sensor s to body, element (i, j) at (i, j, s)
     real(c_float) :: sunscl(2, 3)        ! scale of sun angle k of sensor s at (k, s)
     real(c_float) :: sunbias(2, 3)       ! bias of sun angle k of sensor s at (k, s)
     real(c_float) :: hsmat(3, 3, 2)      ! horizon scanner s to body, element (i, j) at (i, j, s)
     real(c_float) :: hscone(2)           ! scan-cone half-angles, degrees
     real(c_float) :: hsbias(2, 2)        ! horizon biases
     integer(c_int32_t) :: dbglvl         ! debug level
  end type navctl

  ! Quality-control limits, 25 words (100 bytes), file navqc.dat.
  type, bind(C) :: navqc
     real(c_float) :: sunlim(4)           ! lower, upper limit of sun angle 1, then of sun angle 2
     real(c_float) :: sundel(2)           ! change tolerance per line of sun angles 1 and 2
     real(c_float) :: hslim(4)            ! lower, upper limit of width, then of phase, degrees
     real(c_float) :: hsdel(2)            ! change tolerance per line of width and phase
     integer(c_int32_t) :: iyrmin         ! earliest acceptable time-tag year
     integer(c_int32_t) :: iyrmax         ! latest acceptable time-tag year
     real(c_float) :: qcres(2)            ! reserved
     real(c_float) :: attlim(2, 3)        ! (1, k) lower, (2, k) upper limit of yaw, roll, pitch
     real(c_float) :: attdel(3)           ! change tolerance per line of yaw, roll, pitch, degrees
  end type navqc

  ! The file's orbit table, one-minute earth-fixed vectors (896016 bytes
  ! with the trailing padding that every C and Fortran compiler adds).
  type, bind(C) :: orbdata
     real(c_double) :: orbtim(ZZ_MAX_ORBIT)    ! seconds from 00:00 UT of day (iyorb, idorb)
     real(c_double) :: orbpos(3, ZZ_MAX_ORBIT) ! earth-fixed position, km
     real(c_double) :: orbvel(3, ZZ_MAX_ORBIT) ! earth-fixed velocity, km/s
     integer(c_int32_t) :: norb                ! number of vectors filled
     integer(c_int32_t) :: iyorb               ! reference year
     integer(c_int32_t) :: idorb               ! reference day of year
  end type orbdata

  interface

     ! ---------------------------------------------------------------------
     ! Set-up and segment navigation.
     ! ---------------------------------------------------------------------

     ! Set-up of one input file: constants, navctl.dat, navqc.dat, orbit.
     ! ier = 0 on success, non-zero on the first failing step; records the
     ! failed step did not reach keep what they held.
     subroutine initnav(records, nrec, ctl, qc, orb, ier) bind(C, name="initnav")
       import :: navinput, navctl, navqc, orbdata, c_int32_t
       type(navinput), intent(in) :: records(*)
       integer(c_int32_t), intent(in) :: nrec
       type(navctl), intent(inout) :: ctl
       type(navqc), intent(inout) :: qc
       type(orbdata), intent(inout) :: orb
       integer(c_int32_t), intent(out) :: ier
     end subroutine initnav

     ! Navigation of one segment of nrec records into nlines blocks, the
     ! per-line tilt and tilt ranges, and the node crossing.  After a failed
     ! time or orbit stage only the flag words of the blocks are written.
     subroutine kivnav(qc, ctl, records, nrec, orb, nlines, blocks, tilt, xnode, tnode_ms) &
          bind(C, name="kivnav")
       import :: navqc, navctl, navinput, orbdata, navblk, tiltblk, c_int32_t, c_float
       type(navqc), intent(in) :: qc
       type(navctl), intent(in) :: ctl
       type(navinput), intent(in) :: records(*)
       integer(c_int32_t), intent(in) :: nrec
       type(orbdata), intent(in) :: orb
       integer(c_int32_t), intent(inout) :: nlines
       type(navblk), intent(inout) :: blocks(*)
       type(tiltblk), intent(inout) :: tilt
       real(c_float), intent(inout) :: xnode
       integer(c_int32_t), intent(inout) :: tnode_ms
     end subroutine kivnav

     ! Revolution number at (year, day, msec) from the latest two-line
     ! element file of the last 30 days; line1 and line2 receive 69
     ! characters each (pass CHARACTER(69) variables).  ierr = 0 on success,
     ! 1 on failure (lines untouched), 2 for an element set without mean
     ! motion.
     subroutine getorbit(year, day, msec, orbnum, ierr, line1, line2) bind(C, name="getorbit")
       import :: c_int32_t, c_char
       integer(c_int32_t), intent(in) :: year, day, msec
       integer(c_int32_t), intent(inout) :: orbnum
       integer(c_int32_t), intent(out) :: ierr
       character(kind=c_char), intent(inout) :: line1(*), line2(*)
     end subroutine getorbit

     ! ---------------------------------------------------------------------
     ! Pixel geolocation.
     ! ---------------------------------------------------------------------

     ! For lines 1..nlines of blocks and scan angles theta(1..npix), degrees:
     ! pixel p looks along (cos theta, 0, sin theta) in the sensor frame and
     ! meets the earth at the nearer root of its line's ellipse quadratic.
     ! Outputs are dimensioned (npix, nlines): geodetic latitude and
     ! longitude (degrees north and east, -180..180) on WGS84, view zenith and
     ! azimuth towards the spacecraft, sun zenith and azimuth, pixel flag
     ! (0 or ZZ_PIXEL_* bits).  Zenith angles from the ellipsoid normal at
     ! the ground point, azimuths clockwise from north (-180..180), degrees.
     ! A pixel with ZZ_PIXEL_NAV_FAILED, ZZ_PIXEL_MISSES_EARTH or
     ! ZZ_PIXEL_BAD_INPUT holds NaN in all six angles; one with only
     ! ZZ_PIXEL_ATTITUDE_DEGRADED keeps them (a warning).
     subroutine geoloc(blocks, nlines, theta, npix, lat, lon, senz, sena, solz, sola, &
          pixflg) bind(C, name="geoloc")
       import :: navblk, c_int32_t, c_float
       integer(c_int32_t), intent(in) :: nlines, npix
       type(navblk), intent(in) :: blocks(nlines)
       real(c_float), intent(in) :: theta(npix)
       real(c_float), intent(out) :: lat(npix, nlines), lon(npix, nlines)
       real(c_float), intent(out) :: senz(npix, nlines), sena(npix, nlines)
       real(c_float), intent(out) :: solz(npix, nlines), sola(npix, nlines)
       integer(c_int32_t), intent(out) :: pixflg(npix, nlines)
     end subroutine geoloc

     ! A surface, opened once and used for every segment (zuzivurez.h says
     ! what each is).  name: 'ellipsoid', 'geoid' or 'dem:FILE'; geoid: the
     ! geoid grid, blank for $ZUZIVUREZ_GEOID or proj-data's egm96_15.gtx;
     ! heights of a model above: 0 as its file says, 1 the geoid, 2 the
     ! ellipsoid.  Both texts are blank-padded to ZZ_SURFACE_TEXT.  Returns
     ! the handle (c_null_ptr on failure), ier 0 or 1 and the message (blank,
     ! or the one line saying why).
     subroutine surface_open(name, geoid, heights, surface, ier, message) &
          bind(C, name="surface_open")
       import :: c_char, c_int32_t, c_ptr
       character(kind=c_char), intent(in) :: name(*), geoid(*)
       integer(c_int32_t), intent(in) :: heights
       type(c_ptr), intent(out) :: surface
       integer(c_int32_t), intent(out) :: ier
       character(kind=c_char), intent(out) :: message(*)
     end subroutine surface_open

     ! geoloc on a surface (c_null_ptr for the ellipsoid), with the height
     ! of each ground point above the ellipsoid, metres.
     subroutine geoloc_surface(surface, blocks, nlines, theta, npix, lat, lon, height, senz, &
          sena, solz, sola, pixflg) bind(C, name="geoloc_surface")
       import :: navblk, c_int32_t, c_float, c_ptr
       type(c_ptr), intent(in) :: surface
       integer(c_int32_t), intent(in) :: nlines, npix
       type(navblk), intent(in) :: blocks(nlines)
       real(c_float), intent(in) :: theta(npix)
       real(c_float), intent(out) :: lat(npix, nlines), lon(npix, nlines), height(npix, nlines)
       real(c_float), intent(out) :: senz(npix, nlines), sena(npix, nlines)
       real(c_float), intent(out) :: solz(npix, nlines), sola(npix, nlines)
       integer(c_int32_t), intent(out) :: pixflg(npix, nlines)
     end subroutine geoloc_surface

     ! Frees a surface and sets the handle to c_null_ptr.
     subroutine surface_close(surface) bind(C, name="surface_close")
       import :: c_ptr
       type(c_ptr), intent(inout) :: surface
     end subroutine surface_close

     ! ---------------------------------------------------------------------
     ! Housekeeping conversion.
     ! ---------------------------------------------------------------------

     ! State-of-health bytes (at least 632) to 40 values and 40 discretes;
     ! ana(39) and ana(40) are not written.
     subroutine conv_soh(data, ana, dis) bind(C, name="conv_soh")
       import :: c_int8_t, c_float
       integer(c_int8_t), intent(in) :: data(*)
       real(c_float), intent(inout) :: ana(40)
       integer(c_int8_t), intent(inout) :: dis(40)
     end subroutine conv_soh

     ! Instrument bytes of one scan line (at least 88) to 32 values, 22 bits.
     subroutine conv_ins(data, ana, dis) bind(C, name="conv_ins")
       import :: c_int8_t, c_float
       integer(c_int8_t), intent(in) :: data(*)
       real(c_float), intent(inout) :: ana(32)
       integer(c_int8_t), intent(inout) :: dis(22)
     end subroutine conv_ins

     ! ---------------------------------------------------------------------
     ! Calendar and time.  A year is a leap year when divisible by 4.
     ! ---------------------------------------------------------------------

     ! Adds delday days and delsec seconds to (year, day, sec), normalised
     ! so that 0 <= sec < 86400.
     subroutine ydsadd(year, day, sec, delday, delsec) bind(C, name="ydsadd")
       import :: c_int32_t, c_double
       integer(c_int32_t), intent(inout) :: year, day
       real(c_double), intent(inout) :: sec
       integer(c_int32_t), intent(in) :: delday
       real(c_double), intent(in) :: delsec
     end subroutine ydsadd

     ! Day number plus fraction of day to year, day of year, seconds of day.
     subroutine jul2yds(julday, year, day, sec) bind(C, name="jul2yds")
       import :: c_int32_t, c_double
       real(c_double), intent(in) :: julday
       integer(c_int32_t), intent(out) :: year, day
       real(c_double), intent(out) :: sec
     end subroutine jul2yds

     subroutine yds2jul(year, day, sec, julday) bind(C, name="yds2jul")
       import :: c_int32_t, c_double
       integer(c_int32_t), intent(in) :: year, day
       real(c_double), intent(in) :: sec
       real(c_double), intent(out) :: julday
     end subroutine yds2jul

     subroutine yd2ymd(year, day, month, dayofmonth) bind(C, name="yd2ymd")
       import :: c_int32_t
       integer(c_int32_t), intent(in) :: year, day
       integer(c_int32_t), intent(out) :: month, dayofmonth
     end subroutine yd2ymd

     subroutine ymd2day(year, month, dayofmonth, day) bind(C, name="ymd2day")
       import :: c_int32_t
       integer(c_int32_t), intent(in) :: year, month, dayofmonth
       integer(c_int32_t), intent(out) :: day
     end subroutine ymd2day

     ! 1 when year is a leap year, else 0.
     function leapchk(year) result(leap) bind(C, name="leapchk")
       import :: c_int32_t
       integer(c_int32_t), intent(in) :: year
       integer(c_int32_t) :: leap
     end function leapchk

     ! Spacecraft four-word time code to year, day of year, millisecond of day.
     subroutine sctime(sctag, year, day, msec) bind(C, name="sctime")
       import :: c_int16_t, c_int32_t
       integer(c_int16_t), intent(in) :: sctag(4)
       integer(c_int32_t), intent(out) :: year, day, msec
     end subroutine sctime

     ! ---------------------------------------------------------------------
     ! Orbit utilities.
     ! ---------------------------------------------------------------------

     ! One cubic Hermite step between (pos1, vel1) at t1 and (pos2, vel2)
     ! at t2, evaluated at t.
     subroutine intpos(t1, pos1, vel1, t2, pos2, vel2, t, pos, vel) bind(C, name="intpos")
       import :: c_double, c_float
       real(c_double), intent(in) :: t1, t2, t
       real(c_float), intent(in) :: pos1(3), vel1(3), pos2(3), vel2(3)
       real(c_float), intent(out) :: pos(3), vel(3)
     end subroutine intpos

     ! Inertial state (position, velocity) at day number julday to the
     ! earth-fixed frame.
     subroutine eci2ecef(julday, statein, stateout) bind(C, name="eci2ecef")
       import :: c_double
       real(c_double), intent(in) :: julday
       real(c_double), intent(in) :: statein(6)
       real(c_double), intent(out) :: stateout(6)
     end subroutine eci2ecef

     ! Rotation by the Greenwich hour angle gha (degrees), with the earth's
     ! rotation taken out of the velocity.
     subroutine ecef(gha, posin, velin, posout, velout) bind(C, name="ecef")
       import :: c_double
       real(c_double), intent(in) :: gha
       real(c_double), intent(in) :: posin(3), velin(3)
       real(c_double), intent(out) :: posout(3), velout(3)
     end subroutine ecef

     ! Earth-sun distance in astronomical units.
     function earthsundist(day, hour) result(dist) bind(C, name="earthsundist")
       import :: c_int32_t, c_double
       integer(c_int32_t), intent(in) :: day
       real(c_double), intent(in) :: hour
       real(c_double) :: dist
     end function earthsundist

     ! ---------------------------------------------------------------------
     ! Rotations and matrices (angles in degrees).
     ! ---------------------------------------------------------------------

     ! xm = X(yaw) . Y(roll) . Z(pitch) for a = (yaw, roll, pitch).
     subroutine euler(a, xm) bind(C, name="euler")
       import :: c_float
       real(c_float), intent(in) :: a(3)
       real(c_float), intent(out) :: xm(3, 3)
     end subroutine euler

     ! Frame rotation by ang about the axis e.
     subroutine eaxis(e, ang, xm) bind(C, name="eaxis")
       import :: c_float
       real(c_float), intent(in) :: e(3), ang
       real(c_float), intent(out) :: xm(3, 3)
     end subroutine eaxis

     ! Sensor matrix and the six scan-path ellipse coefficients of one line.
     subroutine ellxfm(m, att, tilt, pos, ctl, smat, coef) bind(C, name="ellxfm")
       import :: navctl, c_float
       real(c_float), intent(in) :: m(3, 3), att(3), tilt, pos(3)
       type(navctl), intent(in) :: ctl
       real(c_float), intent(out) :: smat(3, 3), coef(6)
     end subroutine ellxfm

     ! out = m . v
     subroutine matvec(m, v, out) bind(C, name="matvec")
       import :: c_float
       real(c_float), intent(in) :: m(3, 3), v(3)
       real(c_float), intent(out) :: out(3)
     end subroutine matvec

     ! c = a . b; with m <= 0 c is all zeros, with l <= 0 or n <= 0 nothing
     ! is written.
     subroutine dmatmp(a, b, c, l, m, n) bind(C, name="dmatmp")
       import :: c_int32_t, c_double
       integer(c_int32_t), intent(in) :: l, m, n
       real(c_double), intent(in) :: a(l, m), b(m, n)
       real(c_double), intent(inout) :: c(l, n)
     end subroutine dmatmp

     ! b = transpose of a; nothing is written when m <= 0 or n <= 0.
     subroutine dxpose(a, b, m, n) bind(C, name="dxpose")
       import :: c_int32_t, c_double
       integer(c_int32_t), intent(in) :: m, n
       real(c_double), intent(in) :: a(m, n)
       real(c_double), intent(inout) :: b(n, m)
     end subroutine dxpose

     ! b = transpose of a (3 x 3).
     subroutine xpose(a, b) bind(C, name="xpose")
       import :: c_float
       real(c_float), intent(in) :: a(3, 3)
       real(c_float), intent(out) :: b(3, 3)
     end subroutine xpose

     ! Length of v.
     function vmag(v) result(length) bind(C, name="vmag")
       import :: c_float
       real(c_float), intent(in) :: v(3)
       real(c_float) :: length
     end function vmag

  end interface

end module zuzivurez
