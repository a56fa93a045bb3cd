"""Reprocessing a simulated month (run by hand, like the Google Benchmark
programs):

  PYTHONPATH=build/python /usr/bin/python3 bench/mission_bench.py --tool build/zuzivurez

1. Throughput of reprocess() on a local cluster of 1, 2, 4 and 8 worker
   processes (cluster start-up excluded), netCDF files of the full 1024
   pixels compressed on one thread per file (the default) and on every
   core: files per second, the speed-up over one worker, and what the
   workers spent: CPU seconds (theirs and their navigation processes') over
   wall seconds times workers, bytes written per second;
2. what limits it, measured: the same run with a navigation that only
   writes a byte (the scheduler's and the task's own cost per file), and
   the disk's rate for a file of an output's size written and synced;
3. the orbits of the month from each source of starting elements alone
   (the store, the daily element files, the files' GPS fixes) and from
   chained runs: RMS distance from the truth per file, and how far the
   sources' orbits lie from one another.
"""

import argparse
import os
import resource
import shutil
import subprocess
import tempfile
import time

import numpy as np
import pandas
import xarray as xr

import zuzivurez
from zuzivurez import mission


def usage():
    """CPU seconds of this process and of the children it waited for."""
    own = resource.getrusage(resource.RUSAGE_SELF)
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime


def write_a_byte(path, out_path, **options):
    """A navigation that costs nothing: the run's own cost per file."""
    with open(out_path, "wb") as f:
        f.write(b"\0")
    return zuzivurez.FileSummary(1, 0.0, 0.0, [], "fitted", 0, "store", 0.0)


def run_on(workers, files, root, out, angles, navigate=None, write_threads=1):
    import distributed

    with mission.local_cluster(workers) as cluster, distributed.Client(cluster) as client:
        client.run(lambda: __import__("zuzivurez"))
        before = sum(client.run(usage).values())
        start = time.perf_counter()
        summary = zuzivurez.reprocess(files, out, client=client, params=root,
                                      norad=os.path.join(root, "NORAD"), scan_angles=angles,
                                      progress=False, navigate=navigate,
                                      write_threads=write_threads)
        wall = time.perf_counter() - start
        cpu = sum(client.run(usage).values()) - before
    written = sum(os.path.getsize(os.path.join(out, n)) for n in os.listdir(out))
    failed = (summary["status"] == "failed").sum()
    shutil.rmtree(out)
    return wall, cpu, written, failed


def throughput(files, root, work, counts):
    angles = list(zuzivurez.files._zuzivurez.even_scan_angles(1024, 45.0))
    print(f"month of {len(files)} files of 100-minute GAC, 1024 pixels a line, "
          f"{os.cpu_count()} cores")
    for threads in (1, 0):
        print(f"threads compressing a file: {threads or 'one per core'}")
        print("workers  seconds  files/s  speed-up  CPU busy  written MB/s  failed")
        first = None
        for workers in counts:
            wall, cpu, written, failed = run_on(workers, files, root,
                                                os.path.join(work, "out"), angles,
                                                write_threads=threads)
            first = first or wall
            print(f"{workers:7d}  {wall:7.2f}  {len(files) / wall:7.2f}  {first / wall:8.2f}  "
                  f"{100.0 * cpu / (wall * workers):7.0f} %  {written / wall / 1e6:12.0f}  "
                  f"{failed:6d}")
    wall, _, _, _ = run_on(max(counts), files, root, os.path.join(work, "out"), angles,
                           navigate=write_a_byte)
    print(f"the run's own cost, {max(counts)} workers, navigation writing a byte: "
          f"{wall:.2f} s, {1000.0 * wall / len(files):.0f} ms a file")
    path = os.path.join(work, "disk.bin")
    block = os.urandom(1 << 24)
    start = time.perf_counter()
    with open(path, "wb") as f:
        for _ in range(16):
            f.write(block)
        f.flush()
        os.fsync(f.fileno())
    seconds = time.perf_counter() - start
    os.unlink(path)
    print(f"disk: 268 MB written and synced in {seconds:.2f} s, {268 / seconds:.0f} MB/s")


def rms_from_truth(out, files):
    rms = {}
    for f in files:
        with xr.open_dataset(os.path.join(out, mission.output_name(f))) as ds:
            position = ds["sc_position"].values.astype(float)
        truth = pandas.read_csv(os.path.join(os.path.dirname(f), "truth.csv"))
        d = position - truth[["x_km", "y_km", "z_km"]].values
        rms[os.path.basename(f)] = 1000.0 * np.sqrt(np.nanmean((d ** 2).sum(axis=1)))
    return rms


def sources(files, root, work):
    empty = os.path.join(work, "empty")
    os.mkdir(empty)
    norad = os.path.join(root, "NORAD")
    runs = {
        "store": dict(elements=root, norad=empty),
        "tle": dict(elements=empty, norad=norad),
        "gps": dict(elements=empty, norad=empty),
        "chosen": dict(elements=root, norad=norad),
        "chain": dict(elements=root, norad=norad, chain=True),
    }
    table, sources_used = {}, {}
    for name, options in runs.items():
        out = os.path.join(work, f"src-{name}")
        summary = zuzivurez.reprocess(files, out, params=root, scan_angles=[0.0], workers=4,
                                      progress=False, **options)
        done = summary["status"] == "done"
        if name in ("store", "tle", "gps"):
            done &= summary["elements_source"] == name
        table[name] = pandas.Series(rms_from_truth(out, [f for f, ok in zip(files, done) if ok]))
        sources_used[name] = summary["elements_source"].value_counts().to_dict()
    rms = pandas.DataFrame(table)
    print("orbit RMS from the truth per file (m); a blank: set-up refused that source")
    print(rms.round(2).to_string())
    print("RMS over the files (m):", rms.pow(2).mean().pow(0.5).round(2).to_dict())
    print("sources used:", sources_used)
    for name in ("tle", "gps", "chain"):
        positions = []
        for run in ("chosen", name):
            out = os.path.join(work, f"src-{run}")
            positions.append(np.concatenate([
                xr.open_dataset(os.path.join(out, mission.output_name(f)))["sc_position"].values
                for f in files]).astype(float))
        d = 1000.0 * np.sqrt(((positions[0] - positions[1]) ** 2).sum(axis=1))
        print(f"{name} against the chosen sources: largest {np.nanmax(d):.2f} m, "
              f"RMS {np.sqrt(np.nanmean(d ** 2)):.2f} m (single-precision positions)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", default="zuzivurez")
    parser.add_argument("--files", type=int, default=32)
    parser.add_argument("--days", type=int, default=30)
    parser.add_argument("--workers", type=int, nargs="+", default=[1, 2, 4, 8])
    parser.add_argument("--work", help="folder for the month and the outputs (default: a "
                        "temporary one)")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="zuzivurez-mission-", dir=args.work) as work:
        root = os.path.join(work, "month")
        os.mkdir(root)
        start = time.perf_counter()
        subprocess.run([args.tool, "simulate", "--out", root, "--mission-days", str(args.days),
                        "--mission-files", str(args.files)], check=True,
                       stdout=subprocess.DEVNULL)
        print(f"simulated in {time.perf_counter() - start:.1f} s")
        files = sorted(os.path.join(root, "passes", d, d + ".bin")
                       for d in os.listdir(os.path.join(root, "passes")))
        throughput(files, root, work, args.workers)
        sources(files, root, work)


if __name__ == "__main__":
    main()
