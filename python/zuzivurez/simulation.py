"""Simulated telemetry with known truth, from the library's simulator."""

import datetime
import os
from typing import NamedTuple, Optional

import numpy as np

from . import _zuzivurez
from .records import NAVINPUT

# Settings that give the generated orbit; an element file (tle=) gives it instead.
_ORBIT_SETTINGS = ("altitude_km", "inclination_deg", "eccentricity", "node_local_time_h",
                   "latitude_argument_deg", "density_factor")


class Simulation(NamedTuple):
    frames: np.ndarray        # NAVINPUT, one per telemetry frame
    truth: "pandas.DataFrame"  # one row per scan line at its true time
    directory: Optional[str]  # where the files were written, or None


def _utc(when):
    """A UtcTime of a datetime (naive ones are UTC) or of text read as the
    tool reads its times."""
    if isinstance(when, datetime.datetime):
        if when.tzinfo is not None:
            when = when.astimezone(datetime.timezone.utc)
        return _zuzivurez.UtcTime(when.year, when.month, when.day,
                                  when.hour * 3600.0 + when.minute * 60.0 + when.second
                                  + when.microsecond * 1e-6)
    return _zuzivurez.utc_time(str(when))


def _choice(enum, value, setting):
    try:
        return getattr(enum, str(value).replace("-", "_"))
    except AttributeError:
        names = ", ".join(name.replace("_", "-") for name in enum.__members__)
        raise ValueError(f"{setting} is one of {names}, not {value!r}") from None


def simulate(out_dir=None, *, start=None, mode="gac", attitude_source="reported",
             no_noise=False, tilt="nadir", tilt_moves=(), faults=(), store="displaced",
             orbit_epoch=None, horizon_surface="model", across=None, clock_window=None,
             tle=None, **options):
    """Simulates one pass, as ``zuzivurez simulate`` does, with the same
    settings.

    start is a ``datetime`` (naive ones are UTC) or text such as
    "2004-04-10T10:00:00Z"; mode "gac" or "lac"; attitude_source
    "reported" or "sensors".  tilt is the state at the start ("nadir",
    "fore", "aft"), tilt_moves pairs (seconds after the start, state);
    faults triples (kind, first frame, last frame) or pairs (kind, frame)
    of the kinds tag-year, tag-day, tag-msec, unusable, sun-dropout,
    horizon-dropout and gps-outlier, frames from 0.  store "displaced"
    (the true elements moved by element_offset_km) or "tle" (seeded from
    the element set); orbit_epoch the time the generated orbit's elements
    hold at; horizon_surface "model" or "wgs84-raised"; across "midnight"
    or "year-end", or clock_window 1 .. 5, place the start instead of
    start; tle names a two-line element file whose first set gives the
    orbit.  The other keywords are the simulator's settings by name
    (duration, altitude_km, inclination_deg, node_local_time_h,
    attitude_bias_deg, noise_gps_pos_km, seed, element_offset_km,
    element_epoch_lead_s, density_factor, gps_outlier_km, ...); no_noise
    sets every noise level to 0.
    With out_dir (made with its parents when missing) the frames, the
    parameter files, the elements store and the truth are written there:
    frames.bin, navctl.dat, navqc.dat, orbctl.nl, hs_cal.dat, the two-line
    element file, elements.dat, truth.csv and truth.json.
    """
    import pandas

    if (across or clock_window) and start is not None:
        raise ValueError("start contradicts across and clock_window, which choose the start")
    if across and clock_window:
        raise ValueError("across and clock_window each choose the start; give one of them")
    if tle is not None:
        given = [name for name in _ORBIT_SETTINGS if name in options]
        if given or orbit_epoch is not None:
            raise ValueError(f"tle gives the orbit; it contradicts "
                             f"{', '.join(given) or 'orbit_epoch'}")
    o = _zuzivurez.SimOptions()
    if start is not None:
        when = _utc(start)
        o.year, o.month, o.day, o.start_sec = when.year, when.month, when.day, when.sec
    if orbit_epoch is not None:
        o.orbit_epoch = _utc(orbit_epoch)
    o.mode = _choice(_zuzivurez.SimMode, mode, "mode")
    o.attitude_source = _choice(_zuzivurez.SimAttitudeSource, attitude_source,
                                "attitude_source")
    o.store = _choice(_zuzivurez.SimStore, store, "store")
    o.horizon_surface = _choice(_zuzivurez.SimHorizonSurface, horizon_surface,
                                "horizon_surface")
    o.tilt_initial = _choice(_zuzivurez.SimTiltState, tilt, "tilt")
    o.tilt_moves = [_zuzivurez.SimTiltMove(float(at), _choice(_zuzivurez.SimTiltState, state,
                                                              "a tilt move's state"))
                    for at, state in tilt_moves]
    o.faults = [_zuzivurez.SimFault(_choice(_zuzivurez.SimFaultKind, kind, "a fault's kind"),
                                    int(frames[0]), int(frames[-1]))
                for kind, *frames in faults]
    if no_noise:
        for name in dir(o):
            if name.startswith("noise_"):
                setattr(o, name, 0.0)
    for name, value in options.items():
        if name.startswith("_") or not hasattr(o, name):
            raise TypeError(f"simulate() has no setting {name!r}")
        setattr(o, name, value)
    o = _zuzivurez.placed(o, across or "", clock_window or 0)
    if tle is not None:
        o.tle_line1, o.tle_line2 = _zuzivurez.element_set(os.fspath(tle))
    directory = None if out_dir is None else os.fspath(out_dir)
    if directory:
        os.makedirs(directory, exist_ok=True)
    frames, truth = _zuzivurez.simulate(o, directory or "")
    records = np.frombuffer(frames, dtype=NAVINPUT)
    return Simulation(records, pandas.DataFrame(truth), directory)
