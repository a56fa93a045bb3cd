"""Mission reprocessing on a local Dask cluster of two worker processes:
four simulated files of one orbit, one worker killed while it writes an
output.  Every output equals a serial run's, none is left half-written,
and the summary has a row per file."""

import os
import pathlib
import shutil
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import zuzivurez
from zuzivurez import mission as rp

distributed = pytest.importorskip("distributed")

START_HOURS = (10, 11, 12, 13)


@pytest.fixture(scope="module")
def day(tmp_path_factory):
    """Four GAC files of one orbit, their parameter files and a store."""
    root = tmp_path_factory.mktemp("day")
    first = root / "sim0"
    first.mkdir()
    sims = [zuzivurez.simulate(first, start="2004-04-10T10:00:00", duration=900, seed=1)]
    tle = next(first.glob("tle*.dat")).read_text().splitlines()
    for k, hour in enumerate(START_HOURS[1:], start=2):
        sims.append(zuzivurez.simulate(start=f"2004-04-10T{hour}:00:00", duration=900, seed=k,
                                       tle_line1=tle[0], tle_line2=tle[1]))
    files = []
    for k, sim in enumerate(sims):
        files.append(root / f"file{k}.bin")
        sim.frames.tofile(files[-1])
    params = root / "params"
    params.mkdir()
    for name in ("navctl.dat", "navqc.dat", "orbctl.nl", "elements.dat"):
        shutil.copy(first / name, params / name)
    return root, files, params


def serial_run(files, params, out):
    """The tasks' own function, one file after the other in this process."""
    out.mkdir()
    settings = rp._settings(params, params, None, None, None, "independent")
    starting = {"norad": "", "store": os.fspath(params)}
    return [rp.navigate_file(os.fspath(f), os.fspath(out), settings, "", starting, "ref")
            for f in files]


def kill_a_writing_worker(client, out, killed):
    """Kills a worker that has a task in hand as soon as an output is being
    written under its temporary name."""
    pids = client.run(os.getpid)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        if any(out.glob(".*.part")):
            busy = [addr for addr, tasks in client.processing().items() if tasks]
            if busy:
                os.kill(pids[busy[0]], signal.SIGKILL)
                killed.append(busy[0])
                return
        time.sleep(0.002)


def test_outputs_survive_a_killed_worker_and_equal_a_serial_run(day, tmp_path,
                                                               fixed_creation_time):
    root, files, params = day
    reference = serial_run(files, params, tmp_path / "serial")
    assert all(r["error"] == "" for r in reference)

    out = tmp_path / "dask"
    out.mkdir()
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=None)
    killed = []
    with distributed.Client(cluster) as client:
        killer = threading.Thread(target=kill_a_writing_worker, args=(client, out, killed))
        killer.start()
        summary = zuzivurez.reprocess(files, out, client=client, params=params, elements=params)
        killer.join()
    cluster.close()

    assert killed, "no worker was killed while writing"
    assert list(summary["file"]) == [os.fspath(f) for f in files]
    assert (summary["error"] == "").all(), summary.to_string()
    assert (summary["lines"] == 1355).all()
    assert (summary["fit_residual_km"] < 0.05).all()
    assert sorted(p.name for p in out.iterdir()) == [f"file{k}.nc" for k in range(4)] + [
        rp.MANIFEST]
    for f in files:
        name = rp.output_name(f)
        assert (out / name).read_bytes() == (tmp_path / "serial" / name).read_bytes(), name
    # The store was read, not written.
    assert (params / "elements.dat").read_bytes() == (root / "sim0" / "elements.dat").read_bytes()


def test_command_reports_a_bad_file_and_does_the_others(day, tmp_path):
    root, files, params = day
    bad = tmp_path / "cut.bin"
    bad.write_bytes(files[0].read_bytes()[:1208 * 3 + 5])
    run = subprocess.run([sys.executable, "-m", "zuzivurez", "reprocess", "--out",
                          tmp_path / "out", "--params", params, "--elements", params,
                          "--workers", "1", bad, files[1]], capture_output=True, text=True)
    assert run.returncode == 1, run.stderr
    assert "cut.bin: truncated" in run.stdout
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == ["file1.nc", rp.MANIFEST]
    with pytest.raises(ValueError, match="would both write"):
        zuzivurez.reprocess([files[0], tmp_path / "x" / "file0.bin"], tmp_path / "o")
