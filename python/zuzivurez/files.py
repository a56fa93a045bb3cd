"""Whole files: navigate a file into an xarray Dataset or a netCDF file,
geolocate blocks at any scan angles."""

import math
import operator
import os
import shutil
import tempfile
import warnings
from typing import NamedTuple

import numpy as np

from . import _zuzivurez
from .navigator import SetupError, ZuzivurezError
from .records import MAX_LINES, NAVBLK

#: Pixels across the swath and the scan angle of the outermost ones
#: (degrees either side of sensor axis 1), as the navigate command uses them.
DEFAULT_PIXELS = 1024
DEFAULT_HALF_SWATH = 45.0



class OrbitWarning(UserWarning):
    """A file's orbit is degraded: its GPS records gave no fix set-up
    accepted, no fit was made, or the fit did not converge (the Dataset's
    orbit_source and orbit_warning attributes say which)."""


class FileSummary(NamedTuple):
    lines: int
    flagged: float          # share of lines with flag word 1 set
    fit_residual_km: float  # RMS residual of the fixes the fit kept, NaN without fixes
    messages: list
    orbit_source: str = ""  # fitted, stored elements without fit, failed fit
    fixes_used: int = 0     # GPS fixes the orbit fit kept
    # Where set-up's starting elements came from when chosen for the file
    # (store, tle, gps; "none" when the store was used as it stood) and
    # their age at the data's start, days.
    start_source: str = "none"
    start_age_days: float = math.nan


def _dirs(params, elements, environment):
    env = dict(os.environ)
    env.update(environment or {})
    d = _zuzivurez.ParameterDirs()
    d.navctl = os.fspath(params) if params is not None else env.get("NAVCTL", "")
    d.navqc = os.fspath(params) if params is not None else env.get("NAVQC", "")
    d.orbctl = os.fspath(params) if params is not None else env.get("ORBCTL", "")
    d.elements = os.fspath(elements) if elements is not None else env.get("ELEMENTS", "")
    return d


def _store_copy(store_dir, into):
    """A copy of the elements store of store_dir in the directory into."""
    source = os.path.join(os.fspath(store_dir), "elements.dat")
    if os.path.exists(source):
        shutil.copyfile(source, os.path.join(into, "elements.dat"))
    return into


def _scan_angles(scan_angles):
    if scan_angles is None:
        return list(_zuzivurez.even_scan_angles(DEFAULT_PIXELS, DEFAULT_HALF_SWATH))
    return [float(a) for a in np.asarray(scan_angles, dtype=np.float32).reshape(-1)]


def _segment_lines(segment_lines):
    """Scan lines per segment: a whole number from 1 to MAX_LINES."""
    try:
        lines = operator.index(segment_lines)
    except TypeError:
        raise TypeError(f"segment_lines must be a whole number, not {segment_lines!r}") from None
    if not 1 <= lines <= MAX_LINES:
        raise ValueError(f"segment_lines must be from 1 to {MAX_LINES}, not {lines}")
    return lines


def _surface(surface, geoid, dem_heights):
    """The library's surface of a name: 'ellipsoid', 'geoid' or 'dem:FILE'."""
    if surface is None or (surface == "ellipsoid" and geoid is None):
        return None
    try:
        return _zuzivurez.Surface(os.fspath(surface), os.fspath(geoid or ""), dem_heights)
    except (RuntimeError, ValueError) as e:
        raise ZuzivurezError(f"surface {os.fspath(surface)}", -1, [str(e)]) from None


def _run(path, params, elements, environment, scan_angles, segment_lines, netcdf, echo,
         store_copy="", starting=None, surface=None):
    segment_lines = _segment_lines(segment_lines)
    choose = starting is not None
    starting = starting or {}
    result = _zuzivurez.navigate_file(os.fspath(path), _dirs(params, elements, environment),
                                      os.fspath(store_copy), scan_angles, segment_lines, netcdf,
                                      echo, choose, os.fspath(starting.get("store") or ""),
                                      os.fspath(starting.get("norad") or ""),
                                      bool(starting.get("prefer_store", False)), surface)
    if not result["ok"]:
        if result["setup_status"] == -1 and result["error"]:
            raise SetupError("choice of starting elements", -1, [result["error"]])
        if result["setup_status"] != 0:
            raise SetupError("initnav", result["setup_status"], result["messages"])
        raise ZuzivurezError(f"navigation of {os.fspath(path)}", -1,
                             [result["error"]] + result["messages"])
    if result["orbit_warning"]:
        warnings.warn(f"{os.fspath(path)}: {result['orbit_warning']}", OrbitWarning,
                      stacklevel=3)
    return result


def _summary(result):
    blocks = result["blocks"].view(NAVBLK)
    flagged = float((blocks["navflg"][:, 0] != 0).mean()) if len(blocks) else math.nan
    chosen = result["start_source"] != "none"
    return FileSummary(len(blocks), flagged, result["orbit_residual_km"], result["messages"],
                       result["orbit_source"], result["orbit_fixes_used"],
                       result["start_source"], result["start_age_days"] if chosen else math.nan)


def navigate(path, scan_angles=None, *, params=None, elements=None, environment=None,
             segment_lines=MAX_LINES, echo=True, update_store=True, surface="ellipsoid",
             geoid=None, dem_heights="stated"):
    """Navigates a file of navinput records into an xarray Dataset.

    The Dataset has the variables, dimensions, units and CF attributes of
    the netCDF file that ``zuzivurez navigate --netcdf`` writes, decoded as
    ``xarray.open_dataset`` decodes that file: per line time, position, sun
    vector, yaw, roll, pitch, tilt and the eight flag words; per pixel
    latitude, longitude, height above the ellipsoid, view and sun angles
    and pixel flags.  scan_angles (degrees) default to the command's 1024
    pixels over +-45 degrees.  surface is what the pixels lie on, as the
    command's --surface: 'ellipsoid', 'geoid' (EGM96; geoid names another
    grid) or 'dem:FILE' (an elevation raster over the geoid, its heights
    above what dem_heights says: 'stated' by the file, 'geoid' or
    'ellipsoid'); a surface that cannot be opened raises ZuzivurezError.
    params names the directory of the parameter files, elements that of
    the elements store (else NAVCTL, NAVQC, ORBCTL, ELEMENTS of
    environment or of the process).  Raises SetupError on a failed set-up;
    warns with OrbitWarning when the orbit is degraded (the attributes
    orbit_source, orbit_fixes_used and orbit_residual_rms_m say how it was
    determined).
    Like set-up in any Level-1 program, a converged orbit fit writes its
    improved elements into the elements store, so that the next file
    starts from them; with update_store false the store is left as it was
    (set-up works on a private copy).  The Dataset's attribute
    elements_store_updated says whether the store took new elements (1)
    or not (0).
    The arrays are the library's own, not copies.
    """
    import xarray as xr

    with tempfile.TemporaryDirectory(prefix="zuzivurez-store-") as scratch:
        store_copy = ""
        if not update_store:
            store_copy = _store_copy(_dirs(params, elements, environment).elements, scratch)
        result = _run(path, params, elements, environment, _scan_angles(scan_angles),
                      segment_lines, "", echo, store_copy,
                      surface=_surface(surface, geoid, dem_heights))
    blocks = result["blocks"].view(NAVBLK)
    values = {
        "time": result["time"],
        "xyz_label": np.array(result["xyz_labels"], dtype=object),
        "scan_angle": result["scan_angle"],
        "sc_position": blocks["scpos"],
        "sun_vector": blocks["sundir"],
        "yaw": blocks["att"][:, 0],
        "roll": blocks["att"][:, 1],
        "pitch": blocks["att"][:, 2],
        "tilt": result["tilt"],
    }
    variables = {}
    for name, dims, dtype, attrs in result["variables"]:
        if dims == ["line", "pixel"]:
            values[name] = result[name]
        if "navblk_flag_word" in attrs:
            values[name] = blocks["navflg"][:, int(attrs["navblk_flag_word"]) - 1]
        if name not in values:
            raise ZuzivurezError("navigate", -1, [f"no values for the netCDF variable {name}"])
        # Views where the types agree; the flag words are stored as bytes.
        variables[name] = xr.Variable(dims, values[name].astype(dtype, copy=False), attrs)
    return xr.decode_cf(xr.Dataset(variables, attrs=result["attributes"]))


def navigate_to_netcdf(path, out_path, *, params=None, elements=None, environment=None,
                       scan_angles=None, segment_lines=MAX_LINES, echo=False, store_copy="",
                       starting=None, surface="ellipsoid", geoid=None, dem_heights="stated"):
    """Navigates a file into the netCDF file that ``zuzivurez navigate
    --netcdf`` writes; returns its FileSummary.  With store_copy, set-up
    reads and writes the elements store in that directory instead of
    elements (which the file still names).  With starting (a dict: store,
    the directory of the store to start from, by default elements; norad,
    the directory of the daily element files; prefer_store) the elements
    set-up starts from are chosen for the file and written into
    store_copy: the store's when set-up accepts them, else (or when
    fresher, unless prefer_store) the element file of the data's day,
    else a state from the file's GPS fixes.  surface, geoid and
    dem_heights as navigate's."""
    result = _run(path, params, elements, environment, _scan_angles(scan_angles), segment_lines,
                  os.fspath(out_path), echo, store_copy, starting,
                  _surface(surface, geoid, dem_heights))
    return _summary(result)


def geolocate(blocks, scan_angles, *, surface="ellipsoid", geoid=None, dem_heights="stated"):
    """Ground points, view and sun angles of every pixel of the blocks.

    blocks is an array of NAVBLK records (as kivnav returns them), scan
    angles in degrees, surface, geoid and dem_heights as navigate's.
    Returns a dict of arrays of shape (lines, pixels): lat, lon, height
    (metres above the ellipsoid), sensor_zenith, sensor_azimuth,
    solar_zenith, solar_azimuth (degrees) and pixel_flag (the PIXEL_*
    bits; NaN values where NAV_FAILED, MISSES_EARTH or BAD_INPUT is set).
    """
    b = np.ascontiguousarray(blocks)
    if b.dtype != NAVBLK:
        raise TypeError(f"blocks must have the NAVBLK dtype, not {b.dtype}")
    if scan_angles is None:
        raise TypeError("scan_angles must be scan angles in degrees, not None")
    theta = np.ascontiguousarray(scan_angles, dtype=np.float32).reshape(-1)
    return _zuzivurez.geolocate(b.reshape(-1), theta, _surface(surface, geoid, dem_heights))
