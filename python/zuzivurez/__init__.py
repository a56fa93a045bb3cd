"""Navigation of the Ondira scanner's scan lines: set-up of a file, navigation
of its segments, whole files into xarray Datasets or netCDF files, mission
reprocessing on Dask, and the library's records as numpy structured dtypes."""

import sys

from ._build import PYTHON as _BUILT_FOR, PYTHON_VERSION as _BUILT_FOR_VERSION
from ._build import VERSION as __version__


def _built_for_another(what):
    """Why an interpreter the package was not built for cannot import it."""
    return (f"zuzivurez {__version__} was built for {_BUILT_FOR} (Python {_BUILT_FOR_VERSION}); "
            f"{sys.executable} (Python {sys.version_info[0]}.{sys.version_info[1]}) cannot "
            f"import {what}. Run {_BUILT_FOR}, or build the package for this interpreter "
            f"(cmake -DZZ_PYTHON={sys.executable}, or pip install from the source tree)")


try:
    import numpy  # noqa: F401  (every part of the package works on numpy arrays)
except ModuleNotFoundError as missing:
    raise ImportError(_built_for_another("numpy")) from missing
try:
    from . import _zuzivurez  # noqa: F401
except ImportError as missing:
    raise ImportError(_built_for_another("the extension module _zuzivurez")) from missing

from .files import FileSummary, OrbitWarning, geolocate, navigate, navigate_to_netcdf
from .navigator import Navigator, Segment, SetupError, ZuzivurezError
from .mission import reprocess
from .simulation import Simulation, simulate
from .records import (DTYPES, FLAG_ATTITUDE, FLAG_DEGRADED, FLAG_FAILED, FLAG_NO_EARTH,
                      FLAG_NO_ORBIT, FLAG_NO_SUN, FLAG_TILT, FLAG_TIME, MAX_LINES,
                      MAX_ORBIT, NAVBLK, NAVCTL, NAVINPUT, NAVQC, ORBDATA,
                      PIXEL_ATTITUDE_DEGRADED, PIXEL_BAD_INPUT, PIXEL_DEM_FALLBACK,
                      PIXEL_LEFT_DEM, PIXEL_MISSES_EARTH, PIXEL_NAV_FAILED, TILTBLK, scan_lines)

__all__ = [
    "__version__", "Navigator", "Segment", "Simulation", "simulate", "navigate", "navigate_to_netcdf",
    "geolocate", "FileSummary", "OrbitWarning", "reprocess", "SetupError", "ZuzivurezError", "DTYPES", "NAVBLK", "NAVCTL",
    "NAVINPUT", "NAVQC", "ORBDATA", "TILTBLK", "MAX_LINES", "MAX_ORBIT", "scan_lines",
    "FLAG_FAILED", "FLAG_NO_ORBIT", "FLAG_NO_SUN", "FLAG_NO_EARTH", "FLAG_ATTITUDE",
    "FLAG_TIME", "FLAG_TILT", "FLAG_DEGRADED", "PIXEL_NAV_FAILED", "PIXEL_MISSES_EARTH",
    "PIXEL_BAD_INPUT", "PIXEL_ATTITUDE_DEGRADED", "PIXEL_DEM_FALLBACK", "PIXEL_LEFT_DEM",
]
