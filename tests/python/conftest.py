"""Shared fixtures of the Python tests: the source tree's sample data and a
directory with copies of the sample parameter files."""

import os
import pathlib
import shutil

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("ZZ_SOURCE_DIR", pathlib.Path(__file__).parents[2]))


@pytest.fixture
def params_dir(tmp_path):
    """A directory holding copies of navctl.dat, navqc.dat and orbctl.nl."""
    for name in ("navctl.dat", "navqc.dat", "orbctl.nl"):
        shutil.copy(SOURCE_DIR / "data" / name, tmp_path / name)
    return tmp_path


@pytest.fixture
def fixed_creation_time(monkeypatch):
    """netCDF files made now and later name the same creation time, so
    that they can be compared byte for byte."""
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "1081591200")
