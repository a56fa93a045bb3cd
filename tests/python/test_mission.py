"""A simulated month reprocessed on local Dask clusters: thirty 30-minute GAC
files of one orbit over 30 days, the daily element files operations would
hold and a store seeded on day 1.  Every file gets a fitted orbit within
3 m of the truth whatever its distance from the store's epoch; the outputs
are the same bytes for 1 and 4 workers and any order of the files; chained
runs follow operations; a killed run resumes; a hung file ends by its
timeout; a killed worker loses nothing."""

import json
import os
import signal
import subprocess
import sys
import threading
import time

import cloudpickle
import numpy as np
import pandas
import pytest
import xarray as xr

import zuzivurez
from zuzivurez import mission as rp

distributed = pytest.importorskip("distributed")

TOOL = os.environ.get("ZZ_TOOL", "zuzivurez")
ANGLES = list(np.linspace(-45.0, 45.0, 16))
FILES, DAYS = 30, 30


@pytest.fixture(scope="module", autouse=True)
def one_creation_date():
    """Separate runs stamp one creation date, so that their files compare."""
    with pytest.MonkeyPatch.context() as patch:
        patch.setenv("SOURCE_DATE_EPOCH", "1081591200")
        yield


@pytest.fixture(scope="module")
def month(tmp_path_factory):
    root = tmp_path_factory.mktemp("month")
    subprocess.run([TOOL, "simulate", "--out", root, "--mission-days", str(DAYS),
                    "--mission-files", str(FILES), "--duration", "1800"],
                   check=True, stdout=subprocess.DEVNULL)
    files = sorted(root.glob("passes/*/*.bin"))
    assert len(files) == FILES
    return root, files


@pytest.fixture(scope="module")
def client():
    cluster = rp.local_cluster(4)
    with distributed.Client(cluster) as c:
        yield c
    cluster.close()


def run(month, out, client=None, files=None, **options):
    root, all_files = month
    options.setdefault("progress", False)
    return zuzivurez.reprocess(files or all_files, out, client=client, params=root,
                               norad=root / "NORAD", scan_angles=ANGLES, **options)


def outputs(out):
    return {p.name: p.read_bytes() for p in sorted(out.glob("*.nc"))}


def orbit_rms_m(output, truth):
    """RMS distance of the output's spacecraft positions from the truth's."""
    with xr.open_dataset(output) as ds:
        position = ds["sc_position"].values.astype(float)
    true = pandas.read_csv(truth)[["x_km", "y_km", "z_km"]].values
    return 1000.0 * np.sqrt(np.nanmean(((position - true) ** 2).sum(axis=1)))


def rms_by_file(month, out):
    return {f.stem: orbit_rms_m(out / rp.output_name(f), f.parent / "truth.csv")
            for f in month[1]}


@pytest.fixture(scope="module")
def independent(month, client, tmp_path_factory):
    """The month in the independent mode on four workers, files as given."""
    out = tmp_path_factory.mktemp("independent")
    store = (month[0] / "elements.dat").read_bytes()
    summary = run(month, out, client)
    assert (month[0] / "elements.dat").read_bytes() == store, "the shared store was written"
    return out, summary


def test_every_file_of_the_month_is_fitted_within_3_m(month, independent):
    out, summary = independent
    assert (summary["status"] == "done").all(), summary.to_string()
    assert (summary["error"] == "").all()
    assert (summary["orbit_source"] == "fitted").all()
    assert summary["lines"].dtype == np.int64 and (summary["lines"] == 2705).all()
    assert (summary["flagged_percent"] == 0.0).all()
    # The first file starts from the store seeded for it, the others from
    # fresher element sets of their day (the store is days older).
    assert list(summary["elements_source"]) == ["store"] + ["tle"] * (FILES - 1)
    assert (summary["elements_age_days"] < 1.0).all()
    rms = rms_by_file(month, out)
    assert max(rms.values()) < 3.0, rms
    with xr.open_dataset(out / rp.output_name(month[1][5])) as ds:
        assert ds.attrs["elements_source"] == "tle"
        assert ds.attrs["elements_store_updated"] == 0
        assert ds.attrs["orbit_source"] == "fitted"


def test_same_bytes_for_one_worker_and_the_files_in_another_order(month, independent, tmp_path):
    out, _ = independent
    shuffled = list(reversed(month[1][::2])) + month[1][1::2]
    # One worker compressing on every core writes what four on one each do.
    summary = run(month, tmp_path / "one", files=shuffled, workers=1, write_threads=0)
    assert list(summary["file"]) == [os.fspath(f) for f in shuffled]
    assert outputs(tmp_path / "one") == outputs(out)


def test_without_element_files_every_file_starts_from_its_gps_fixes(month, independent, client,
                                                                    tmp_path):
    root, files = month
    late = files[10:14]  # more than a week after the store's epoch
    (tmp_path / "none").mkdir()
    summary = zuzivurez.reprocess(late, tmp_path / "out", client=client, params=root,
                                  norad=tmp_path / "none", scan_angles=ANGLES, progress=False)
    assert (summary["elements_source"] == "gps").all(), summary.to_string()
    assert (summary["orbit_source"] == "fitted").all()
    for f in late:
        assert orbit_rms_m(tmp_path / "out" / rp.output_name(f), f.parent / "truth.csv") < 3.0

    # With neither, a file beyond the store's week fails alone, saying why.
    blind = tmp_path / "blind.bin"
    frames = np.fromfile(late[0], dtype=zuzivurez.NAVINPUT)
    frames["scdis"][:, 11] = 0  # no GPS satellites tracked
    frames.tofile(blind)
    summary = zuzivurez.reprocess([blind, late[1]], tmp_path / "out2", client=client,
                                  params=root, norad=tmp_path / "none", scan_angles=ANGLES,
                                  progress=False)
    assert list(summary["status"]) == ["failed", "done"]
    assert "no starting elements" in summary["error"][0]


def test_chained_month_follows_each_fit_and_stays_within_3_m(month, independent, client,
                                                             tmp_path):
    root, files = month
    chains = rp.chains(files)
    assert 1 < len(chains) < FILES and max(len(c) for c in chains) > 1
    summary = run(month, tmp_path / "chain", client, chain=True)
    assert (summary["status"] == "done").all(), summary.to_string()
    followers = {os.fspath(f) for c in chains for f in c[1:]}
    chained = summary[summary["file"].isin(followers)]
    assert len(chained) == len(followers)
    assert (chained["elements_source"] == "store").all()
    assert (chained["elements_age_days"] < 1.5).all()
    rms = rms_by_file(month, tmp_path / "chain")
    assert max(rms.values()) < 3.0, rms
    # The first file of each chain is the independent run's, byte for byte.
    heads = {rp.output_name(c[0]) for c in chains}
    ref = outputs(independent[0])
    got = outputs(tmp_path / "chain")
    assert {n: got[n] for n in heads} == {n: ref[n] for n in heads}


def test_a_killed_run_resumes_with_the_missing_files_only(month, independent, tmp_path,
                                                         monkeypatch):
    root, files = month
    out = tmp_path / "resumed"
    command = [sys.executable, "-m", "zuzivurez", "reprocess", "--out", out, "--params", root,
               "--norad", root / "NORAD", "--workers", "2", "--pixels", "16", *files]
    runner = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              start_new_session=True)
    deadline = time.monotonic() + 120
    done = {}
    while time.monotonic() < deadline and len(done) < FILES // 2:
        time.sleep(0.05)
        done = rp.read_manifest(out)[1]
    os.killpg(runner.pid, signal.SIGKILL)
    runner.wait()
    assert FILES // 2 <= len(done) < FILES, "the run was not stopped half-way"
    done = rp.read_manifest(out)[1]
    finished = sorted(f for f, e in done.items() if e["status"] == "done")
    # A line the killed run may have cut short counts for nothing.
    with open(out / rp.MANIFEST, "a") as f:
        f.write('{"file": "' + os.fspath(files[-1]) + '", "status": "do')
    # A damaged output is redone, whatever its manifest entry says.
    damaged = out / rp.output_name(finished[0])
    damaged.write_bytes(damaged.read_bytes()[:1000])

    summary = run(month, out)
    status = dict(zip(summary["file"], summary["status"]))
    assert status[finished[0]] == "done"
    assert {f for f, s in status.items() if s == "skipped"} == set(finished[1:])
    assert all(s in ("done", "skipped") for s in status.values())
    assert outputs(out) == outputs(independent[0])
    assert not list(out.glob(".*")), "temporary files were left"
    created, manifest = rp.read_manifest(out)
    assert created == "1081591200"
    entry = manifest[os.fspath(files[3])]
    assert entry["status"] == "done" and entry["elements_source"] == "tle"
    assert entry["size"] == files[3].stat().st_size
    assert len(entry["sha256"]) == len(entry["output_sha256"]) == 64

    # A file done again later carries the run's creation date, not its own.
    monkeypatch.delenv("SOURCE_DATE_EPOCH")
    again = out / rp.output_name(files[7])
    before = again.read_bytes()
    again.unlink()
    summary = run(month, out, files=files[7:8], workers=1)
    assert list(summary["status"]) == ["done"]
    assert again.read_bytes() == before


def hang_on_the_third(path, out_path, **options):
    """Navigation that never ends on one file, as a hung file would."""
    if "gac_2004103" in os.fspath(path):
        time.sleep(3600)
    return zuzivurez.navigate_to_netcdf(path, out_path, **options)


def test_a_hung_file_ends_by_its_timeout_and_the_others_finish(month, client, tmp_path):
    cloudpickle.register_pickle_by_value(sys.modules[__name__])
    files = month[1][:4]
    assert "gac_2004103" in files[2].name
    summary = run(month, tmp_path / "out", client, files=files, timeout=8.0,
                  navigate=hang_on_the_third)
    assert list(summary["status"]) == ["done", "done", "failed", "done"], summary.to_string()
    assert "stopped after the timeout of 8 s" in summary["error"][2]
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == sorted(
        [rp.MANIFEST] + [rp.output_name(f) for f in files[:2] + files[3:]])


def test_a_killed_worker_loses_nothing_of_the_month(month, independent, tmp_path):
    from test_reprocess import kill_a_writing_worker

    out = tmp_path / "out"
    out.mkdir()
    cluster = rp.local_cluster(2)
    killed = []
    with distributed.Client(cluster) as c:
        killer = threading.Thread(target=kill_a_writing_worker, args=(c, out, killed))
        killer.start()
        summary = run(month, out, c)
        killer.join()
    cluster.close()
    assert killed, "no worker was killed while writing"
    assert (summary["status"] == "done").all(), summary.to_string()
    assert outputs(out) == outputs(independent[0])


def test_local_cluster_listens_on_the_loopback_only():
    cluster = rp.local_cluster(1)
    try:
        addresses = [cluster.scheduler_address] + list(cluster.scheduler.workers)
        assert all(a.startswith("tcp://127.0.0.1:") for a in addresses), addresses
        services = cluster.scheduler.services
        for server in services.values():
            assert all(s.getsockname()[0] == "127.0.0.1" for s in server._sockets.values())
    finally:
        cluster.close()


def test_progress_one_line_per_file_on_standard_error(month, tmp_path, capsys):
    files = month[1][:3]
    run(month, tmp_path, files=files, workers=1, progress=True)
    lines = [line for line in capsys.readouterr().err.splitlines()
             if line.startswith("zuzivurez reprocess: [")]
    assert [line.split()[2] for line in lines] == ["[1/3]", "[2/3]", "[3/3]"]
    assert sorted(line.split()[3] for line in lines) == sorted(f"{f.name}:" for f in files)
    assert all(", 2705 lines, elements of the " in line for line in lines)


def write_to_a_full_device(path, out_path, **options):
    return zuzivurez.navigate_to_netcdf(path, "/dev/full", **options)


def test_a_failed_write_reports_the_write_error(month, tmp_path):
    root, files = month
    settings = rp._settings(root, None, root / "NORAD", [0.0], None, "independent")
    starting = {"norad": os.fspath(root / "NORAD"), "store": os.fspath(root)}
    row = rp.navigate_file(os.fspath(files[0]), os.fspath(tmp_path), settings, "", starting,
                           "run", navigate=write_to_a_full_device)
    assert row["status"] == "failed"
    assert row["error"].startswith("/dev/full: "), row["error"]
    assert not list(tmp_path.iterdir())


@pytest.mark.parametrize("options, status, message", [
    (["--workers", "0"], 2, "--workers: '0' is not above 0"),
    (["--workers", "-1"], 2, "--workers: '-1' is not above 0"),
    (["--scheduler-file", "missing.json", "--connect-timeout", "1"], 1,
     "scheduler file missing.json did not appear within 1 s"),
    (["--scheduler-file", "dead.json", "--connect-timeout", "1"], 1, "cannot reach"),
    (["--chain-files", "3"], 2, "--chain-files belongs to --chain"),
    (["--timeout", "0"], 2, "--timeout: '0' is not above 0"),
])
def test_command_refuses_bad_options_without_waiting(month, tmp_path, options, status, message):
    (tmp_path / "dead.json").write_text(json.dumps({"address": "tcp://127.0.0.1:9",
                                                    "type": "Scheduler", "id": "x"}))
    began = time.monotonic()
    result = subprocess.run([sys.executable, "-m", "zuzivurez", "reprocess", "--out", "o",
                             *options, month[1][0]], cwd=tmp_path, capture_output=True,
                            text=True, timeout=60)
    assert result.returncode == status, result.stderr
    assert message in result.stderr
    assert "Traceback" not in result.stderr
    assert time.monotonic() - began < 30


def test_command_names_an_output_folder_that_is_a_file(month, tmp_path):
    (tmp_path / "taken").write_text("")
    result = subprocess.run([sys.executable, "-m", "zuzivurez", "reprocess", "--out",
                             tmp_path / "taken", month[1][0]], capture_output=True, text=True)
    assert result.returncode == 2
    assert "is a file, not a folder" in result.stderr and "Traceback" not in result.stderr
