! Navigates a file of navinput records from Fortran: set-up of the file,
! then its segments of up to 400 frames.  Prints the lines navigated and
! the lines flagged as failed.  The parameter files and the elements store
! are found through NAVCTL, NAVQC, ORBCTL and ELEMENTS.
!
!   navigate_f FILE
program navigate
  use, intrinsic :: iso_c_binding
  use zuzivurez
  implicit none
  integer, parameter :: segment_frames = 400
  type(navinput), allocatable :: frames(:)
  type(navinput) :: one
  type(navctl) :: ctl
  type(navqc) :: qc
  type(orbdata), save :: orb
  type(navblk), save :: blocks(ZZ_MAX_LINES)
  type(tiltblk), save :: tilt
  integer(c_int32_t) :: nrec, n, nlines, ier, tnode_ms
  real(c_float) :: xnode
  character(len=4096) :: path
  integer :: unit, bytes, first, lines, failed

  call get_command_argument(1, path)
  open (newunit=unit, file=trim(path), access='stream', form='unformatted', status='old', action='read')
  inquire (unit=unit, size=bytes)
  nrec = int(bytes / (storage_size(one) / 8), c_int32_t)
  allocate (frames(nrec))
  read (unit) frames
  close (unit)

  ier = 0
  call initnav(frames, nrec, ctl, qc, orb, ier)
  if (ier /= 0) then
     print '(a,i0)', 'set-up failed with status ', ier
     stop 1
  end if

  lines = 0
  failed = 0
  do first = 1, nrec, segment_frames
     n = int(min(segment_frames, nrec - first + 1), c_int32_t)
     call kivnav(qc, ctl, frames(first:), n, orb, nlines, blocks, tilt, xnode, tnode_ms)
     lines = lines + nlines
     failed = failed + count(blocks(1:nlines)%navflg(ZZ_FLAG_FAILED) /= 0)
  end do
  print '(a,a,i0,a,i0,a)', trim(path), ': ', lines, ' lines, ', failed, ' failed'
end program navigate
