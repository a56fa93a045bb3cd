"""Simulated passes from Python: the same files as the tool's simulate
command, and a pass navigated back onto its truth."""

import os
import subprocess

import numpy as np
import pytest

import zuzivurez

TOOL = os.environ.get("ZZ_TOOL", "zuzivurez")


def test_files_equal_those_of_the_simulate_command(tmp_path):
    mine, tools = tmp_path / "python", tmp_path / "tool"
    mine.mkdir()
    tools.mkdir()
    sim = zuzivurez.simulate(mine, start="2004-04-10T11:00:00", duration=300, mode="lac", seed=4)
    subprocess.run([TOOL, "simulate", "--out", tools, "--start", "2004-04-10T11:00:00",
                    "--duration", "300", "--mode", "lac", "--seed", "4"], check=True)
    for name in ("frames.bin", "elements.dat", "navctl.dat", "truth.csv"):
        assert (mine / name).read_bytes() == (tools / name).read_bytes(), name
    assert sim.frames.tobytes() == (mine / "frames.bin").read_bytes()
    assert len(sim.truth) == zuzivurez.scan_lines(sim.frames)


def test_unknown_settings_and_bad_values_are_refused():
    with pytest.raises(TypeError):
        zuzivurez.simulate(durration=300)
    with pytest.raises(ValueError, match="duration"):
        zuzivurez.simulate(duration=1.0)


def test_navigated_pass_follows_its_truth(tmp_path):
    sim = zuzivurez.simulate(tmp_path, duration=1200, seed=2)
    nav = zuzivurez.Navigator(params=tmp_path, elements=tmp_path, echo=False)
    nav.initnav(sim.frames)
    segment = nav.kivnav(sim.frames)
    assert segment.nlines == len(sim.truth)
    good = segment.blocks["navflg"][:, zuzivurez.FLAG_FAILED] == 0
    assert good.mean() > 0.99
    truth = sim.truth[["x_km", "y_km", "z_km"]].to_numpy()
    error_km = np.linalg.norm(segment.blocks["scpos"].astype(np.float64) - truth, axis=1)
    assert np.median(error_km[good]) < 0.05
