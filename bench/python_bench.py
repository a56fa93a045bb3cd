"""Benchmarks of the Python package (run by hand, like the Google Benchmark
programs):

  PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py --tool build/zuzivurez

1. navigate() of a simulated 100-minute GAC file against the navigate command
   writing the same file's netCDF file (best of three runs each);
2. reprocess() of a simulated day of GAC (14 files of 100 minutes) on a local
   Dask cluster of one worker process and of two (cluster start-up excluded),
   with netCDF files of the full 1024 pixels a line (a quarter gigabyte each:
   the disk's share grows) and of 64.
Every run starts from a fresh copy of the elements store.
"""

import argparse
import os
import shutil
import subprocess
import tempfile
import time

import zuzivurez

FILE_SECONDS = 6000.0
DAY_FILES = 14


def best_of(runs, fn):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def fresh_store(pristine, folder):
    shutil.copyfile(pristine, os.path.join(folder, "elements.dat"))


def navigate_against_tool(tool, root, runs):
    folder = os.path.join(root, "gac")
    os.mkdir(folder)
    zuzivurez.simulate(folder, duration=FILE_SECONDS - 1.0)
    pristine = os.path.join(root, "gac-elements.dat")
    shutil.copyfile(os.path.join(folder, "elements.dat"), pristine)
    frames = os.path.join(folder, "frames.bin")

    def by_tool():
        fresh_store(pristine, folder)
        subprocess.run([tool, "navigate", frames, "--params", folder, "--netcdf",
                        os.path.join(folder, "nav.nc")], check=True, stdout=subprocess.DEVNULL)

    def by_python():
        fresh_store(pristine, folder)
        ds = zuzivurez.navigate(frames, params=folder, elements=folder, echo=False)
        ds["lat"].values.sum()

    tool_s, python_s = best_of(runs, by_tool), best_of(runs, by_python)
    print(f"navigate, 100-minute GAC file, 1024 pixels: tool {tool_s:.3f} s, "
          f"Python {python_s:.3f} s ({100.0 * (python_s / tool_s - 1.0):+.1f} %)")


def day_on_dask(root):
    day = os.path.join(root, "day")
    os.mkdir(day)
    first = os.path.join(day, "sim")
    os.mkdir(first)
    zuzivurez.simulate(first, start="2004-04-10T00:00:00", duration=FILE_SECONDS - 1.0)
    tle = [l for l in open(next(os.path.join(first, n) for n in os.listdir(first)
                                 if n.startswith("tle"))).read().splitlines() if l]
    files = []
    for k in range(DAY_FILES):
        sim = zuzivurez.simulate(start=f"2004-04-10T{k * 100 // 60:02d}:{k * 100 % 60:02d}:00",
                                 duration=FILE_SECONDS - 1.0, seed=k + 1, tle_line1=tle[0],
                                 tle_line2=tle[1])
        files.append(os.path.join(day, f"f{k:02d}.bin"))
        sim.frames.tofile(files[-1])
    for pixels in (1024, 64):
        angles = list(zuzivurez.files._zuzivurez.even_scan_angles(pixels, 45.0))
        seconds = {}
        for workers in (1, 2):
            out = os.path.join(day, f"out{pixels}-{workers}")
            seconds[workers] = reprocess_on(files, first, out, workers, angles)
        print(f"Dask speed-up on two workers, {pixels} pixels: {seconds[1] / seconds[2]:.2f}x")


def reprocess_on(files, params, out, workers, angles):
    """Seconds of one reprocessing run on a fresh local cluster."""
    import distributed

    with zuzivurez.mission.local_cluster(workers) as cluster, \
            distributed.Client(cluster) as client:
        client.run(lambda: __import__("zuzivurez"))
        start = time.perf_counter()
        summary = zuzivurez.reprocess(files, out, client=client, params=params,
                                      elements=params, scan_angles=angles)
        seconds = time.perf_counter() - start
        failed = (summary["status"] == "failed").sum()
    print(f"reprocess, day of 14 GAC files, {len(angles)} pixels, {workers} worker(s): "
          f"{seconds:.2f} s ({failed} failed)")
    shutil.rmtree(out)
    return seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", default="zuzivurez")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="zuzivurez-bench-") as root:
        navigate_against_tool(args.tool, root, args.runs)
        day_on_dask(root)


if __name__ == "__main__":
    main()
