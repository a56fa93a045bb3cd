! A Fortran Level-1 caller's view of the library: the records of the
! module must have the byte layout of the C records, and the entries must
! take their arguments as a Fortran program passes them.  Ends with
! error stop on the first run that finds any mismatch.
program layout_check
  use, intrinsic :: iso_c_binding
  use zuzivurez
  implicit none

  ! Rounding of single-precision sines and cosines of whole right angles.
  real(c_float), parameter :: rotation_tolerance = 1.0e-6

  type(navinput), target :: frames(2)
  type(navblk), target :: blocks(2)
  type(tiltblk), target :: tilt
  type(navctl), target :: ctl
  type(navqc), target :: qc
  type(orbdata), target :: orb
  integer :: failures = 0

  call check_sizes()
  call check_offsets()
  call check_calendar()
  call check_matrices()
  call check_control_record_crosses()
  call check_element_lines()
  call check_geolocation()

  if (failures /= 0) then
     print '(a,i0,a)', ' layout_check: ', failures, ' mismatches'
     error stop 1
  end if
  print '(a)', ' layout_check: all records and entries agree'

contains

  subroutine expect_int(what, got, expected)
    character(*), intent(in) :: what
    integer(c_intptr_t), intent(in) :: got
    integer, intent(in) :: expected
    if (got /= expected) then
       print '(a,a,a,i0,a,i0)', ' mismatch: ', what, ' is ', got, ', expected ', expected
       failures = failures + 1
    end if
  end subroutine expect_int

  subroutine expect_true(what, ok)
    character(*), intent(in) :: what
    logical, intent(in) :: ok
    if (.not. ok) then
       print '(a,a)', ' mismatch: ', what
       failures = failures + 1
    end if
  end subroutine expect_true

  ! Byte distance of a member from the start of its record.
  integer(c_intptr_t) function offset(base, member)
    type(c_ptr), intent(in) :: base, member
    offset = transfer(member, 0_c_intptr_t) - transfer(base, 0_c_intptr_t)
  end function offset

  subroutine check_sizes()
    call expect_int('c_sizeof(navinput)', int(c_sizeof(frames(1)), c_intptr_t), 1208)
    call expect_int('c_sizeof(navblk)', int(c_sizeof(blocks(1)), c_intptr_t), 140)
    call expect_int('c_sizeof(tiltblk)', int(c_sizeof(tilt), c_intptr_t), 64124)
    call expect_int('c_sizeof(navctl)', int(c_sizeof(ctl), c_intptr_t), 352)
    call expect_int('c_sizeof(navqc)', int(c_sizeof(qc), c_intptr_t), 100)
    call expect_int('c_sizeof(orbdata)', int(c_sizeof(orb), c_intptr_t), 896016)
    ! Arrays of records are passed to initnav and kivnav: no gap between them.
    call expect_int('navinput array stride', offset(c_loc(frames(1)), c_loc(frames(2))), 1208)
    call expect_int('navblk array stride', offset(c_loc(blocks(1)), c_loc(blocks(2))), 140)
  end subroutine check_sizes

  ! Offsets of the C records; the second element of an array member shows
  ! that its first index runs fastest.
  subroutine check_offsets()
    type(c_ptr) :: base

    base = c_loc(frames(1))
    call expect_int('navinput%mfword', offset(base, c_loc(frames(1)%mfword)), 4)
    call expect_int('navinput%dtype', offset(base, c_loc(frames(1)%dtype)), 6)
    call expect_int('navinput%iday', offset(base, c_loc(frames(1)%iday)), 10)
    call expect_int('navinput%msec', offset(base, c_loc(frames(1)%msec)), 12)
    call expect_int('navinput%scana', offset(base, c_loc(frames(1)%scana)), 16)
    call expect_int('navinput%scdis', offset(base, c_loc(frames(1)%scdis)), 176)
    call expect_int('navinput%insana', offset(base, c_loc(frames(1)%insana)), 216)
    call expect_int('navinput%insana(1,2)', offset(base, c_loc(frames(1)%insana(1, 2))), 376)
    call expect_int('navinput%insdis', offset(base, c_loc(frames(1)%insdis)), 1016)
    call expect_int('navinput%insdis(1,2)', offset(base, c_loc(frames(1)%insdis(1, 2))), 1048)
    call expect_int('navinput%navflg', offset(base, c_loc(frames(1)%navflg)), 1176)

    base = c_loc(blocks(1))
    call expect_int('navblk%sundir', offset(base, c_loc(blocks(1)%sundir)), 24)
    call expect_int('navblk%smat', offset(base, c_loc(blocks(1)%smat)), 48)
    call expect_int('navblk%smat(1,2)', offset(base, c_loc(blocks(1)%smat(1, 2))), 60)
    call expect_int('navblk%coef', offset(base, c_loc(blocks(1)%coef)), 84)
    call expect_int('navblk%navflg(ZZ_FLAG_FAILED)', &
         offset(base, c_loc(blocks(1)%navflg(ZZ_FLAG_FAILED))), 108)
    call expect_int('navblk%navflg(ZZ_FLAG_DEGRADED)', &
         offset(base, c_loc(blocks(1)%navflg(ZZ_FLAG_DEGRADED))), 136)

    base = c_loc(tilt)
    call expect_int('tiltblk%ntlts', offset(base, c_loc(tilt%ntlts)), 64000)
    call expect_int('tiltblk%tltstate', offset(base, c_loc(tilt%tltstate)), 64004)
    call expect_int('tiltblk%tltrange', offset(base, c_loc(tilt%tltrange)), 64044)
    call expect_int('tiltblk%tltrange(2,1)', offset(base, c_loc(tilt%tltrange(2, 1))), 64046)
    call expect_int('tiltblk%tltrange(1,2)', offset(base, c_loc(tilt%tltrange(1, 2))), 64048)

    base = c_loc(ctl)
    call expect_int('navctl%yawtol', offset(base, c_loc(ctl%yawtol)), 8)
    call expect_int('navctl%algnmat', offset(base, c_loc(ctl%algnmat)), 28)
    call expect_int('navctl%algnmat(1,2)', offset(base, c_loc(ctl%algnmat(1, 2))), 40)
    call expect_int('navctl%tiltaxis', offset(base, c_loc(ctl%tiltaxis)), 64)
    call expect_int('navctl%tiltfix', offset(base, c_loc(ctl%tiltfix)), 88)
    call expect_int('navctl%sunmat', offset(base, c_loc(ctl%sunmat)), 96)
    call expect_int('navctl%sunmat(1,1,2)', offset(base, c_loc(ctl%sunmat(1, 1, 2))), 132)
    call expect_int('navctl%sunscl', offset(base, c_loc(ctl%sunscl)), 204)
    call expect_int('navctl%sunscl(1,2)', offset(base, c_loc(ctl%sunscl(1, 2))), 212)
    call expect_int('navctl%sunbias', offset(base, c_loc(ctl%sunbias)), 228)
    call expect_int('navctl%hsmat', offset(base, c_loc(ctl%hsmat)), 252)
    call expect_int('navctl%hscone', offset(base, c_loc(ctl%hscone)), 324)
    call expect_int('navctl%hsbias', offset(base, c_loc(ctl%hsbias)), 332)
    call expect_int('navctl%dbglvl', offset(base, c_loc(ctl%dbglvl)), 348)

    base = c_loc(qc)
    call expect_int('navqc%hslim', offset(base, c_loc(qc%hslim)), 24)
    call expect_int('navqc%iyrmin', offset(base, c_loc(qc%iyrmin)), 48)
    call expect_int('navqc%qcres', offset(base, c_loc(qc%qcres)), 56)
    call expect_int('navqc%attlim', offset(base, c_loc(qc%attlim)), 64)
    call expect_int('navqc%attlim(1,2)', offset(base, c_loc(qc%attlim(1, 2))), 72)
    call expect_int('navqc%attdel', offset(base, c_loc(qc%attdel)), 88)

    base = c_loc(orb)
    call expect_int('orbdata%orbpos', offset(base, c_loc(orb%orbpos)), 128000)
    call expect_int('orbdata%orbpos(1,2)', offset(base, c_loc(orb%orbpos(1, 2))), 128024)
    call expect_int('orbdata%orbvel', offset(base, c_loc(orb%orbvel)), 512000)
    call expect_int('orbdata%norb', offset(base, c_loc(orb%norb)), 896000)
    call expect_int('orbdata%iyorb', offset(base, c_loc(orb%iyorb)), 896004)
    call expect_int('orbdata%idorb', offset(base, c_loc(orb%idorb)), 896008)
  end subroutine check_offsets

  subroutine check_calendar()
    integer(c_int32_t) :: month, dom, year, day
    real(c_double) :: sec

    call yd2ymd(2004_c_int32_t, 60_c_int32_t, month, dom)
    call expect_true('yd2ymd(2004, 60) = 2, 29', month == 2 .and. dom == 29)
    call yd2ymd(2003_c_int32_t, 60_c_int32_t, month, dom)
    call expect_true('yd2ymd(2003, 60) = 3, 1', month == 3 .and. dom == 1)

    call expect_true('leapchk(2004) = 1', leapchk(2004_c_int32_t) == 1)
    call expect_true('leapchk(2001) = 0', leapchk(2001_c_int32_t) == 0)
    call expect_true('leapchk(2100) = 1', leapchk(2100_c_int32_t) == 1)

    ! Forward over the end of a year, then back again.
    year = 2003
    day = 365
    sec = 86000.0_c_double
    call ydsadd(year, day, sec, 0_c_int32_t, 500.0_c_double)
    call expect_true('ydsadd over 31 December', year == 2004 .and. day == 1 .and. sec == 100.0_c_double)
    call ydsadd(year, day, sec, 0_c_int32_t, -200.0_c_double)
    call expect_true('ydsadd back over 1 January', &
         year == 2003 .and. day == 365 .and. sec == 86300.0_c_double)
  end subroutine check_calendar

  ! Two lines over the equator at longitude 0, looking down: the second is
  ! flagged.  Pixel 1 looks at the nadir, pixel 2 along the orbit normal,
  ! past the earth.  Outputs are (pixel, line) arrays.
  subroutine check_geolocation()
    use, intrinsic :: ieee_arithmetic, only: ieee_is_nan
    type(navctl) :: straight
    type(navblk) :: down(2)
    real(c_float) :: m(3, 3), theta(2)
    real(c_float), dimension(2, 2) :: lat, lon, senz, sena, solz, sola, glat, glon, height
    integer(c_int32_t) :: pixflg(2, 2), ier
    character(kind=c_char, len=ZZ_SURFACE_TEXT) :: name, geoid, message
    type(c_ptr) :: surface

    straight%algnmat = reshape([1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0], [3, 3])
    straight%tiltaxis = [0.0, 0.0, 1.0]
    ! Rows nadir (-1, 0, 0), along track (0, 1, 0), orbit normal (0, 0, -1).
    m = reshape([-1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, -1.0], [3, 3])
    down(1)%scpos = [7078.0, 0.0, 0.0]
    down(1)%sundir = [0.0, 1.0, 0.0]
    down(1)%navflg = 0
    call ellxfm(m, [0.0_c_float, 0.0_c_float, 0.0_c_float], 0.0_c_float, down(1)%scpos, &
         straight, down(1)%smat, down(1)%coef)
    down(2) = down(1)
    down(2)%navflg(ZZ_FLAG_FAILED) = 1
    theta = [0.0, 90.0]
    call geoloc(down, 2_c_int32_t, theta, 2_c_int32_t, lat, lon, senz, sena, solz, sola, pixflg)
    call expect_true('geoloc nadir pixel', pixflg(1, 1) == 0 .and. abs(lat(1, 1)) < 1e-4 .and. &
         abs(lon(1, 1)) < 1e-4 .and. abs(senz(1, 1)) < 1e-3 .and. abs(solz(1, 1) - 90.0) < 1e-3)
    call expect_true('geoloc sun in the east', abs(sola(1, 1) - 90.0) < 1e-3)
    call expect_true('geoloc ray past the earth', pixflg(2, 1) == ZZ_PIXEL_MISSES_EARTH .and. &
         ieee_is_nan(lat(2, 1)))
    call expect_true('geoloc flagged line', all(pixflg(:, 2) == ZZ_PIXEL_NAV_FAILED) .and. &
         all(ieee_is_nan(solz(:, 2))))

    ! The geoid through a handle: the nadir point lies on it, its height
    ! that of EGM96 off West Africa (about 17 m), within a few metres of
    ! the ellipsoid's.
    name = 'geoid'
    geoid = ' '
    call surface_open(name, geoid, 0_c_int32_t, surface, ier, message)
    call expect_true('surface_open geoid', ier == 0 .and. c_associated(surface) .and. &
         message(1:1) == ' ')
    call geoloc_surface(surface, down, 2_c_int32_t, theta, 2_c_int32_t, glat, glon, height, &
         senz, sena, solz, sola, pixflg)
    call expect_true('geoloc_surface geoid height', pixflg(1, 1) == 0 .and. &
         abs(height(1, 1) - 17.2) < 1.0 .and. abs(glat(1, 1) - lat(1, 1)) < 1e-4)
    call expect_true('geoloc_surface flagged line', all(pixflg(:, 2) == ZZ_PIXEL_NAV_FAILED) .and. &
         all(ieee_is_nan(height(:, 2))))
    call surface_close(surface)
    call expect_true('surface_close', .not. c_associated(surface))
    name = 'dem:/no/such/model.tif'
    call surface_open(name, geoid, 0_c_int32_t, surface, ier, message)
    call expect_true('surface_open missing model', ier == 1 .and. .not. c_associated(surface) &
         .and. index(message, 'no such file') > 0)
  end subroutine check_geolocation

  subroutine check_matrices()
    real(c_float) :: xm(3, 3), expected(3, 3)
    real(c_double) :: a(2, 3), b(3, 1), c(2, 1), at(3, 2)

    call expect_true('vmag(3, 4, 12) = 13', vmag([3.0_c_float, 4.0_c_float, 12.0_c_float]) == 13.0_c_float)

    ! A pitch of 90 degrees: rows (0, -1, 0), (1, 0, 0), (0, 0, 1).
    call euler([0.0_c_float, 0.0_c_float, 90.0_c_float], xm)
    expected = reshape([0.0, 1.0, 0.0, -1.0, 0.0, 0.0, 0.0, 0.0, 1.0], [3, 3])
    call expect_true('euler(0, 0, 90)', all(abs(xm - expected) <= rotation_tolerance))

    ! Non-square operands show that l, m, n are the Fortran extents.
    a = reshape([1d0, 4d0, 2d0, 5d0, 3d0, 6d0], [2, 3])
    b = reshape([1d0, 10d0, 100d0], [3, 1])
    c = -1d0
    call dmatmp(a, b, c, 2_c_int32_t, 3_c_int32_t, 1_c_int32_t)
    call expect_true('dmatmp 2x3 by 3x1', c(1, 1) == 321d0 .and. c(2, 1) == 654d0)
    call dxpose(a, at, 2_c_int32_t, 3_c_int32_t)
    call expect_true('dxpose 2x3', all(at == transpose(a)))
  end subroutine check_matrices

  ! With the orbit frame the identity, no attitude and no tilt the sensor
  ! matrix is the alignment matrix: the library must find algnmat where
  ! Fortran stored it, and return smat in the same element order.
  subroutine check_control_record_crosses()
    real(c_float) :: m(3, 3), smat(3, 3), coef(6)

    ctl%attsel = -7
    ctl%nyawit = -7
    ctl%yawtol = -7.0
    ctl%nfpear = -7
    ctl%nskear = -7
    ctl%nfpsun = -7
    ctl%nsksun = -7
    ctl%ctlres = -7.0
    ctl%tiltfix = -7.0
    ctl%sunmat = -7.0
    ctl%sunscl = -7.0
    ctl%sunbias = -7.0
    ctl%hsmat = -7.0
    ctl%hscone = -7.0
    ctl%hsbias = -7.0
    ctl%dbglvl = -7
    ! Rows (0, 1, 0), (0, 0, 1), (1, 0, 0): neither symmetric nor the identity.
    ctl%algnmat = reshape([0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0], [3, 3])
    ctl%tiltaxis = [0.0, 0.0, 1.0]
    m = reshape([1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0], [3, 3])
    call ellxfm(m, [0.0_c_float, 0.0_c_float, 0.0_c_float], 0.0_c_float, &
         [7000.0_c_float, 0.0_c_float, 0.0_c_float], ctl, smat, coef)
    call expect_true('ellxfm reads navctl%algnmat', all(smat == ctl%algnmat))
    call expect_true('ellxfm coef(2) of an equatorial look', coef(2) == 0.0)
  end subroutine check_control_record_crosses

  ! getorbit writes the 69 characters of each element line into the
  ! caller's CHARACTER variables and nothing past them.  The test runs
  ! with NORAD naming its working directory.
  subroutine check_element_lines()
    character(*), parameter :: first = &
         '1 99999U 97061A   98045.50000000  .00000092  00000-0  61646-4 0  9997'
    character(*), parameter :: second = &
         '2 99999  98.2000 120.0000 0001000  90.0000   0.0000 14.20000000 10007'
    character(69) :: line1
    character(80) :: line2
    integer(c_int32_t) :: orbnum, ierr
    integer :: unit

    open(newunit=unit, file='tle04598.dat', status='replace', action='write')
    write(unit, '(a)') first
    write(unit, '(a)') second
    close(unit)

    line1 = repeat('#', 69)
    line2 = repeat('#', 80)
    orbnum = -1
    ! At the epoch, a quarter revolution past the node.
    call getorbit(1998_c_int32_t, 45_c_int32_t, 43200000_c_int32_t, orbnum, ierr, line1, line2)
    call expect_true('getorbit status', ierr == 0)
    call expect_true('getorbit revolution', orbnum == 1000)
    call expect_true('getorbit line 1', line1 == first)
    call expect_true('getorbit line 2', line2(1:69) == second .and. line2(70:) == repeat('#', 11))
  end subroutine check_element_lines

end program layout_check
