"""The navigator: one file's set-up and the navigation of its segments."""

import os
from typing import NamedTuple

import numpy as np

from . import _zuzivurez
from .records import NAVBLK, NAVCTL, NAVINPUT, NAVQC, ORBDATA, TILTBLK, scan_lines


class ZuzivurezError(RuntimeError):
    """A failure of the library, with its status and its own messages."""

    def __init__(self, what, status, messages):
        text = f"{what} failed with status {status}"
        if messages:
            text += ":\n" + "\n".join(messages)
        super().__init__(text)
        self.status = status
        self.messages = list(messages)


class SetupError(ZuzivurezError):
    """Set-up of a file failed (parameter files, elements store or orbit)."""


class Segment(NamedTuple):
    blocks: np.ndarray  # NAVBLK, one per scan line
    tilt: np.ndarray    # TILTBLK, zero-dimensional
    nlines: int
    xnode: float        # longitude of the node crossing, degrees (NaN when not reached)
    tnode_ms: int       # time of the node crossing, milliseconds of the reference day


def _frames(records):
    frames = np.ascontiguousarray(records)
    if frames.dtype != NAVINPUT:
        raise TypeError(f"records must have the NAVINPUT dtype, not {frames.dtype}")
    return frames.reshape(-1)


class Navigator:
    """A navigator with its own working state, parameter files and messages.

    params names the directory of navctl.dat, navqc.dat and orbctl.nl;
    elements the directory of the elements store; norad that of the
    two-line element files; environment gives any other of the library's
    environment variables (or overrides these).  Names not given come from
    the process environment.  Messages are echoed to standard output unless
    echo is false; those of the last call are in ``messages``.  Separate
    navigators run on separate threads at the same time (the calls release
    the interpreter lock).
    """

    def __init__(self, params=None, elements=None, norad=None, environment=None,
                 debug_dir=None, echo=True):
        env = {}
        if params is not None:
            for name in ("NAVCTL", "NAVQC", "ORBCTL"):
                env[name] = os.fspath(params)
        if elements is not None:
            env["ELEMENTS"] = os.fspath(elements)
        if norad is not None:
            env["NORAD"] = os.fspath(norad)
        env.update({k: os.fspath(v) for k, v in (environment or {}).items()})
        self._core = _zuzivurez.Navigator(env, os.fspath(debug_dir or ""), bool(echo))

    def _record(self, name, dtype):
        return self._core.record_bytes(name).view(dtype).reshape(())

    @property
    def control(self):
        """The navctl record set-up read (a writable view)."""
        return self._record("navctl", NAVCTL)

    @property
    def quality(self):
        """The navqc record set-up read (a writable view)."""
        return self._record("navqc", NAVQC)

    @property
    def orbit(self):
        """The orbit table set-up determined (a writable view)."""
        return self._record("orbdata", ORBDATA)

    @property
    def messages(self):
        """The message lines of the last call."""
        return self._core.messages

    def initnav(self, records):
        """Set-up of a file from all of its frames; raises SetupError."""
        status = self._core.initnav(_frames(records))
        if status != 0:
            raise SetupError("initnav", status, self._core.messages)

    def kivnav(self, records, blocks=None, tilt=None):
        """Navigation of one segment of frames.

        blocks (NAVBLK, at least one per scan line) and tilt (TILTBLK) may be
        given to be written in place; by default fresh zeroed ones are made.
        """
        frames = _frames(records)
        lines = scan_lines(frames)
        if blocks is None:
            blocks = np.zeros(lines, dtype=NAVBLK)
        if tilt is None:
            tilt = np.zeros((), dtype=TILTBLK)
        for name, array, dtype in (("blocks", blocks, NAVBLK), ("tilt", tilt, TILTBLK)):
            if array.dtype != dtype or not array.flags.c_contiguous:
                raise TypeError(f"{name} must be a contiguous {dtype} array")
        nlines, xnode, tnode_ms = self._core.kivnav(frames, blocks.reshape(-1),
                                                    tilt.reshape(-1), float("nan"), 0)
        return Segment(blocks[:lines], tilt.reshape(()), nlines, xnode, tnode_ms)
