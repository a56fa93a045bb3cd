"""Simulated telemetry with known truth, from the library's simulator."""

import datetime
import os
from typing import NamedTuple, Optional

import numpy as np

from . import _zuzivurez
from .records import NAVINPUT


class Simulation(NamedTuple):
    frames: np.ndarray        # NAVINPUT, one per telemetry frame
    truth: "pandas.DataFrame"  # one row per scan line at its true time
    directory: Optional[str]  # where the files were written, or None


def simulate(out_dir=None, *, start=None, mode="gac", attitude_source="reported",
             no_noise=False, **options):
    """Simulates one pass, as ``zuzivurez simulate`` does.

    start is a ``datetime`` or text such as "2004-04-10T10:00:00" (UTC);
    mode "gac" or "lac"; attitude_source "reported" or "sensors".  The other
    keywords are the simulator's settings by name (duration, altitude_km,
    inclination_deg, node_local_time_h, attitude_bias_deg, noise_gps_pos_km,
    seed, element_offset_km, ...); no_noise sets every noise level to 0.
    With out_dir (an existing folder) the frames, the parameter files, the
    elements store and the truth are written there: frames.bin,
    navctl.dat, navqc.dat, orbctl.nl, hs_cal.dat, the two-line element
    file, elements.dat, truth.csv and truth.json.
    """
    import pandas

    o = _zuzivurez.SimOptions()
    if start is not None:
        when = start if isinstance(start, datetime.datetime) else \
            datetime.datetime.fromisoformat(str(start))
        o.year, o.month, o.day = when.year, when.month, when.day
        o.start_sec = when.hour * 3600.0 + when.minute * 60.0 + when.second + when.microsecond * 1e-6
    o.mode = getattr(_zuzivurez.SimMode, mode)
    o.attitude_source = getattr(_zuzivurez.SimAttitudeSource, attitude_source)
    if no_noise:
        for name in dir(o):
            if name.startswith("noise_"):
                setattr(o, name, 0.0)
    for name, value in options.items():
        if name.startswith("_") or not hasattr(o, name):
            raise TypeError(f"simulate() has no setting {name!r}")
        setattr(o, name, value)
    directory = None if out_dir is None else os.fspath(out_dir)
    frames, truth = _zuzivurez.simulate(o, directory or "")
    records = np.frombuffer(frames, dtype=NAVINPUT)
    return Simulation(records, pandas.DataFrame(truth), directory)
