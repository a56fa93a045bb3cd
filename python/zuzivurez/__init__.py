"""Navigation of the Ondira scanner's scan lines: set-up of a file, navigation
of its segments, whole files into xarray Datasets or netCDF files, mission
reprocessing on Dask, and the library's records as numpy structured dtypes."""

from .files import FileSummary, OrbitWarning, geolocate, navigate, navigate_to_netcdf
from .navigator import Navigator, Segment, SetupError, ZuzivurezError
from .mission import reprocess
from .simulation import Simulation, simulate
from .records import (DTYPES, FLAG_ATTITUDE, FLAG_DEGRADED, FLAG_FAILED, FLAG_NO_EARTH,
                      FLAG_NO_ORBIT, FLAG_NO_SUN, FLAG_TILT, FLAG_TIME, MAX_LINES,
                      MAX_ORBIT, NAVBLK, NAVCTL, NAVINPUT, NAVQC, ORBDATA,
                      PIXEL_ATTITUDE_DEGRADED, PIXEL_BAD_INPUT, PIXEL_MISSES_EARTH,
                      PIXEL_NAV_FAILED, TILTBLK, scan_lines)

__all__ = [
    "Navigator", "Segment", "Simulation", "simulate", "navigate", "navigate_to_netcdf",
    "geolocate", "FileSummary", "OrbitWarning", "reprocess", "SetupError", "ZuzivurezError", "DTYPES", "NAVBLK", "NAVCTL",
    "NAVINPUT", "NAVQC", "ORBDATA", "TILTBLK", "MAX_LINES", "MAX_ORBIT", "scan_lines",
    "FLAG_FAILED", "FLAG_NO_ORBIT", "FLAG_NO_SUN", "FLAG_NO_EARTH", "FLAG_ATTITUDE",
    "FLAG_TIME", "FLAG_TILT", "FLAG_DEGRADED", "PIXEL_NAV_FAILED", "PIXEL_MISSES_EARTH",
    "PIXEL_BAD_INPUT", "PIXEL_ATTITUDE_DEGRADED",
]
