"""The records of the library as numpy structured dtypes.

Each dtype lays its record out byte for byte as the C header does (native
byte order, C alignment), so that arrays of these dtypes are handed to the
library and read back without copies, and files of records written by
Level-1 programs load with ``numpy.fromfile(path, dtype=NAVINPUT)``.
Array members keep the shapes of the C declarations: a member declared
``float m[3][3]`` holding element (i, j) at ``[j-1][i-1]`` is ``m[j-1, i-1]``.
"""

import numpy as np

from . import _zuzivurez

MAX_LINES = _zuzivurez.MAX_LINES
MAX_ORBIT = _zuzivurez.MAX_ORBIT
MAX_TILT_RANGES = _zuzivurez.MAX_TILT_RANGES
DTYPE_GAC = _zuzivurez.DTYPE_GAC
GAC_LINES_PER_FRAME = _zuzivurez.GAC_LINES_PER_FRAME


def _record(members):
    return np.dtype(members, align=True)


#: One telemetry frame (1208 bytes).
NAVINPUT = _record([
    ("recflag", np.int32), ("mfword", np.int16), ("dtype", np.int16),
    ("iyear", np.int16), ("iday", np.int16), ("msec", np.int32),
    ("scana", np.float32, (40,)), ("scdis", np.int8, (40,)),
    ("insana", np.float32, (5, 40)), ("insdis", np.int8, (5, 32)),
    ("navflg", np.int32, (8,)),
])

#: Navigation of one scan line (35 words, 140 bytes).
NAVBLK = _record([
    ("scpos", np.float32, (3,)), ("nadvec", np.float32, (3,)),
    ("sundir", np.float32, (3,)), ("att", np.float32, (3,)),
    ("smat", np.float32, (9,)), ("coef", np.float32, (6,)),
    ("navflg", np.int32, (8,)),
])

#: Tilt of one segment (64124 bytes).
TILTBLK = _record([
    ("tilt", np.float32, (MAX_LINES,)), ("ntlts", np.int32),
    ("tltstate", np.int16, (MAX_TILT_RANGES,)),
    ("tltrange", np.int16, (MAX_TILT_RANGES, 2)),
])

#: Control parameters of navctl.dat (88 words).
NAVCTL = _record([
    ("attsel", np.int32), ("nyawit", np.int32), ("yawtol", np.float32),
    ("nfpear", np.int32), ("nskear", np.int32), ("nfpsun", np.int32),
    ("nsksun", np.int32), ("algnmat", np.float32, (3, 3)),
    ("tiltaxis", np.float32, (3,)), ("ctlres", np.float32, (3,)),
    ("tiltfix", np.float32, (2,)), ("sunmat", np.float32, (3, 3, 3)),
    ("sunscl", np.float32, (3, 2)), ("sunbias", np.float32, (3, 2)),
    ("hsmat", np.float32, (2, 3, 3)), ("hscone", np.float32, (2,)),
    ("hsbias", np.float32, (2, 2)), ("dbglvl", np.int32),
])

#: Quality-control limits of navqc.dat (25 words).
NAVQC = _record([
    ("sunlim", np.float32, (4,)), ("sundel", np.float32, (2,)),
    ("hslim", np.float32, (4,)), ("hsdel", np.float32, (2,)),
    ("iyrmin", np.int32), ("iyrmax", np.int32), ("qcres", np.float32, (2,)),
    ("attlim", np.float32, (3, 2)), ("attdel", np.float32, (3,)),
])

#: The file's orbit table: one-minute earth-fixed vectors.
ORBDATA = _record([
    ("orbtim", np.float64, (MAX_ORBIT,)), ("orbpos", np.float64, (MAX_ORBIT, 3)),
    ("orbvel", np.float64, (MAX_ORBIT, 3)), ("norb", np.int32),
    ("iyorb", np.int32), ("idorb", np.int32),
])

#: Zero-based indices of the eight flag words of navblk and navinput.
FLAG_FAILED, FLAG_NO_ORBIT, FLAG_NO_SUN, FLAG_NO_EARTH = 0, 1, 2, 3
FLAG_ATTITUDE, FLAG_TIME, FLAG_TILT, FLAG_DEGRADED = 4, 5, 6, 7

#: Bits of the pixel flags of geolocation.  The first three leave a pixel
#: without a ground point (NaN angles); a degraded attitude (flag word 5 or
#: 8 of the line) is a warning and the pixel keeps its angles.
PIXEL_NAV_FAILED = _zuzivurez.PIXEL_NAV_FAILED
PIXEL_MISSES_EARTH = _zuzivurez.PIXEL_MISSES_EARTH
PIXEL_BAD_INPUT = _zuzivurez.PIXEL_BAD_INPUT
PIXEL_ATTITUDE_DEGRADED = _zuzivurez.PIXEL_ATTITUDE_DEGRADED
#: Warnings of an elevation model's pixel on the geoid: no model cell under
#: its ground point, and (with it) a line of sight that passed over the
#: model and left it.
PIXEL_DEM_FALLBACK = _zuzivurez.PIXEL_DEM_FALLBACK
PIXEL_LEFT_DEM = _zuzivurez.PIXEL_LEFT_DEM

DTYPES = {"navinput": NAVINPUT, "navblk": NAVBLK, "tiltblk": TILTBLK,
          "navctl": NAVCTL, "navqc": NAVQC, "orbdata": ORBDATA}


def scan_lines(records):
    """Scan lines of a segment of these frames: 5 per GAC frame, else 1."""
    if len(records) == 0:
        return 0
    per_frame = GAC_LINES_PER_FRAME if records[0]["dtype"] == DTYPE_GAC else 1
    return len(records) * per_frame
