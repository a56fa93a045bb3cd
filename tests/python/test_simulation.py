"""Simulated passes from Python: the same files as the tool's simulate
command, and a pass navigated back onto its truth."""

import os
import subprocess

import numpy as np
import pytest

import zuzivurez

TOOL = os.environ.get("ZZ_TOOL", "zuzivurez")


SETTINGS = [
    ({}, []),
    # Tilt moves, faults, the store seeded from the element set, an orbit
    # epoch, drag the navigation does not model and an older element set.
    (dict(tilt="fore", tilt_moves=[(60, "nadir"), (200.5, "aft")],
          faults=[("sun-dropout", 10, 20), ("gps-outlier", 5), ("tag-msec", 40, 41)],
          store="tle", orbit_epoch="2004-04-10T09:00:00Z", density_factor=1.5,
          element_epoch_lead_s=3000.0, gps_outlier_km=8.0),
     ["--tilt", "fore", "--tilt-move", "60:nadir", "--tilt-move", "200.5:aft",
      "--fault", "sun-dropout:10-20", "--fault", "gps-outlier:5", "--fault", "tag-msec:40-41",
      "--store", "tle", "--orbit-epoch", "2004-04-10T09:00:00Z", "--density-factor", "1.5",
      "--element-lead", "3000", "--gps-outlier-km", "8"]),
    (dict(attitude_source="sensors", horizon_surface="wgs84-raised",
          attitude_bias_deg=(0.1, -0.2, 0.05), sensor_lag_s=0.2, raw_housekeeping=True),
     ["--attitude-source", "sensors", "--horizon-surface", "wgs84-raised",
      "--attitude-bias", "0.1,-0.2,0.05", "--sensor-lag", "0.2", "--raw-housekeeping"]),
]


@pytest.mark.parametrize("settings, arguments", SETTINGS)
def test_files_equal_those_of_the_simulate_command(tmp_path, settings, arguments):
    mine, tools = tmp_path / "python", tmp_path / "tool"
    sim = zuzivurez.simulate(mine, start="2004-04-10T11:00:00", duration=300, mode="lac", seed=4,
                             **settings)
    subprocess.run([TOOL, "simulate", "--out", tools, "--start", "2004-04-10T11:00:00",
                    "--duration", "300", "--mode", "lac", "--seed", "4", *arguments], check=True,
                   stdout=subprocess.DEVNULL)
    names = sorted(p.name for p in tools.iterdir())
    assert sorted(p.name for p in mine.iterdir()) == names
    for name in names:
        assert (mine / name).read_bytes() == (tools / name).read_bytes(), name
    assert sim.frames.tobytes() == (mine / "frames.bin").read_bytes()
    assert len(sim.truth) == zuzivurez.scan_lines(sim.frames)


def test_start_placed_across_an_edge_or_in_a_clock_window_and_an_element_file(tmp_path):
    zuzivurez.simulate(tmp_path / "first", duration=60)
    tle = next((tmp_path / "first").glob("tle*.dat"))
    cases = [(dict(across="year-end"), ["--across", "year-end"]),
             (dict(clock_window=2), ["--clock-window", "2"]),
             (dict(tle=tle), ["--tle", tle])]
    for k, (settings, arguments) in enumerate(cases):
        sim = zuzivurez.simulate(duration=60, **settings)
        out = tmp_path / f"tool{k}"
        subprocess.run([TOOL, "simulate", "--out", out, "--duration", "60", *arguments],
                       check=True, stdout=subprocess.DEVNULL)
        assert sim.frames.tobytes() == (out / "frames.bin").read_bytes(), settings
        if "across" in settings:
            first = sim.truth.iloc[0]
            assert (first["year"], first["day"], first["sec"]) == (2004, 366, 86400.0 - 600.0)


@pytest.mark.parametrize("settings, error, message", [
    (dict(durration=300), TypeError, "durration"),
    (dict(duration=1.0), ValueError, "duration"),
    (dict(start="2004-02-31T10:00:00"), ValueError, "2004-02-31"),
    (dict(tilt="sideways"), ValueError, "nadir, fore, aft"),
    (dict(faults=[("sun-outage", 3)]), ValueError, "sun-dropout"),
    (dict(across="noon"), ValueError, "midnight or year-end"),
    (dict(across="midnight", start="2004-04-10T10:00:00"), ValueError, "contradicts"),
    (dict(across="midnight", clock_window=1), ValueError, "one of them"),
    (dict(clock_window=6), ValueError, "1 .. 5"),
    (dict(tle="elements.tle", altitude_km=800.0), ValueError, "altitude_km"),
])
def test_unknown_settings_and_bad_values_are_refused(settings, error, message):
    with pytest.raises(error, match=message):
        zuzivurez.simulate(**settings)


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


def test_truth_names_the_true_mean_elements_that_seed_the_store(tmp_path):
    """The store holds the true mean elements at their epoch, the mean
    anomaly moved along the track by element_offset_km."""
    import json
    import struct
    offset_km = 5.0
    zuzivurez.simulate(tmp_path, duration=60, mode="lac", element_offset_km=offset_km)
    store = json.loads((tmp_path / "truth.json").read_text())["elements_store"]
    record = (tmp_path / "elements.dat").read_bytes()
    year, day, sec = struct.unpack_from("<iid", record, 16)
    elements = struct.unpack_from("<6d", record, 32)
    assert store["epoch"] == {"year": year, "day": day, "sec": sec}
    true = store["true_mean_elements"]
    assert list(elements[:5]) == true[:5]
    moved = (true[5] + np.degrees(offset_km / true[0])) % 360.0
    assert elements[5] == pytest.approx(moved, abs=1e-12)
    assert store["along_track_offset_km"] == offset_km
