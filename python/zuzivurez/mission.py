"""Mission reprocessing on a Dask cluster.

Two modes.  Independent (the default): every file is one task that starts
from elements of its own time, whatever ran before it: the shared store's
when set-up accepts them for the file (no more than ndmax days older),
else, or when it is fresher, the two-line element file of the file's day
in the NORAD directory, else a state from the file's own GPS fixes; the
set-up fit follows as usual.  The outputs are then the same bytes for any
number of workers and any order of the files.  Chained (``chain=True``):
the files run in time order the way operations run them, each fit's
elements going into the store for the next file; chains separated by
more than a day (or cut at ``chain_files`` files) are independent tasks
that run side by side.  The shared store is read, never written, in both.

Every output of a run carries the run's creation date (its first part's,
when it resumes one; SOURCE_DATE_EPOCH when that is set), so that a file
done again is the same bytes.  Every output is written under a temporary
name in the output directory
and renamed into place only when complete, so that it is either whole or
absent.  A manifest in the output directory (manifest.jsonl, a line of
JSON appended whole as each file finishes) records every input's size and checksum, the
output's checksum, the status, the elements' source and age, the fit
residual, the seconds and the error; a rerun skips the files whose output
and entry are whole and match, and does the rest.  A task whose worker
dies is run again by the scheduler; a file that runs longer than
``timeout`` seconds is stopped and fails alone.

The parameter files, the store, the element files, the inputs and the
output directory must be reachable under the same names from every worker
(a shared file system); one run at a time writes into an output
directory.
"""

import ctypes
import hashlib
import json
import math
import os
import pathlib
import pickle
import select
import signal
import sys
import tempfile
import time
import uuid

import numpy as np

SUMMARY_COLUMNS = ("file", "status", "lines", "flagged_percent", "fit_residual_km",
                   "orbit_source", "elements_source", "elements_age_days", "seconds", "error")
MANIFEST = "manifest.jsonl"

_STORE = "elements.dat"
_PART = ".part"
_DAY_MS = 86_400_000
# Files further apart than this start a new chain.
_CHAIN_GAP_DAYS = 1.0


def output_name(path):
    """The netCDF file of an input file: its name with the suffix .nc."""
    return pathlib.Path(path).with_suffix(".nc").name


def _row(path, **values):
    row = {"file": os.fspath(path), "status": "failed", "lines": 0, "flagged_percent": math.nan,
           "fit_residual_km": math.nan, "orbit_source": "", "elements_source": "",
           "elements_age_days": math.nan, "seconds": math.nan, "error": "",
           "size": 0, "sha256": "", "output": output_name(path), "output_sha256": ""}
    row.update(values)
    return row


def _sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 22), b""):
            digest.update(block)
    return digest.hexdigest()


def _failure_text(failure):
    """What failed and why: a set-up failure's first line and the library's
    last message; any other failure's own error (a write error, not the
    library's last navigation message)."""
    from .navigator import SetupError

    first = str(failure).splitlines()[0].rstrip(":")
    if isinstance(failure, SetupError):
        last = [m.strip() for m in failure.messages if m.strip()][-1:]
        return ": ".join([first] + last)
    return failure.messages[0] if failure.messages and failure.messages[0] else first


def _navigate_here(path, part, settings, store_dir, starting, navigate):
    """Navigates path into part in this process; returns the row's values."""
    from .navigator import ZuzivurezError

    values = {"size": os.path.getsize(path), "sha256": _sha256(path)}
    # This is a process of its own: the creation date it stamps is the run's,
    # and it deflates on as many threads as the run gives each file.
    from . import _zuzivurez

    os.environ["SOURCE_DATE_EPOCH"] = settings["created"]
    _zuzivurez.set_deflate_threads(settings["write_threads"])
    try:
        with tempfile.TemporaryDirectory(prefix="zuzivurez-store-") as own:
            result = navigate(path, part, environment=settings["environment"],
                              scan_angles=settings["scan_angles"], store_copy=store_dir or own,
                              starting=starting)
    except ZuzivurezError as failure:
        return dict(values, error=_failure_text(failure))
    except OSError as failure:
        return dict(values, error=str(failure))
    values.update(status="done", lines=result.lines, flagged_percent=100.0 * result.flagged,
                  fit_residual_km=result.fit_residual_km, orbit_source=result.orbit_source,
                  elements_source=result.start_source,
                  elements_age_days=result.start_age_days, output_sha256=_sha256(part))
    return values


def _bounded(work, timeout):
    """work() in a child process of this one, stopped after timeout seconds
    (None: no limit); a child that dies or hangs is this file's failure.
    (A forked child: a worker process may be a daemon, which the
    multiprocessing module forbids to have children.)"""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(read_end)
            # Ends with the worker that started it, so that no orphan writes on.
            try:
                ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
            except (OSError, AttributeError):
                pass
            try:
                payload = pickle.dumps(work())
            except BaseException as failure:  # anything else is this file's failure
                payload = pickle.dumps({"error": f"{type(failure).__name__}: {failure}"})
            with os.fdopen(write_end, "wb") as sink:
                sink.write(payload)
        finally:
            os._exit(0)
    os.close(write_end)
    deadline = None if timeout is None else time.monotonic() + timeout
    chunks = []
    with os.fdopen(read_end, "rb", buffering=0) as source:
        while True:
            left = None if deadline is None else deadline - time.monotonic()
            if left is not None and left <= 0:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                return {"error": f"stopped after the timeout of {timeout:g} s"}
            if not select.select([source], [], [], left)[0]:
                continue
            chunk = source.read(1 << 16)
            if not chunk:
                break
            chunks.append(chunk)
    _, status = os.waitpid(pid, 0)
    if chunks:
        return pickle.loads(b"".join(chunks))
    how = (f"signal {os.WTERMSIG(status)}" if os.WIFSIGNALED(status)
           else f"exit status {os.WEXITSTATUS(status)}")
    return {"error": f"the navigation process died ({how})"}


def _complete(path, final, entry, fingerprint):
    """Whether a manifest entry says the file is done and its output and
    input are still the ones it records."""
    try:
        return (entry is not None and entry.get("status") == "done"
                and entry.get("fingerprint") == fingerprint
                and os.path.getsize(path) == entry.get("size")
                and final.is_file() and _sha256(final) == entry.get("output_sha256")
                and _sha256(path) == entry.get("sha256"))
    except OSError:
        return False


def navigate_file(path, out_dir, settings, store_dir, starting, run_id, entry=None,
                  navigate=None):
    """One file: path navigated into out_dir; returns its summary row.

    With a manifest entry that still matches (input and output whole and
    unchanged), the file is skipped.  store_dir is the directory set-up
    reads and writes the store in: the task's own, or its chain's."""
    from .files import navigate_to_netcdf

    start = time.perf_counter()
    final = pathlib.Path(out_dir) / output_name(path)
    if _complete(path, final, entry, settings["fingerprint"]):
        return _row(path, **dict(entry, file=os.fspath(path), status="skipped"))
    part = final.with_name(f".{final.name}.{run_id}.{uuid.uuid4().hex}{_PART}")
    try:
        values = _bounded(lambda: _navigate_here(path, part, settings, store_dir, starting,
                                                 navigate or navigate_to_netcdf),
                          settings["timeout"])
        if values.get("status") == "done":
            # A whole file takes its name in one step; a process that dies
            # before leaves only the temporary name, which the run removes.
            os.replace(part, final)
    except OSError as failure:
        values = {"error": str(failure)}
    finally:
        if part.exists():
            part.unlink()
    row = _row(path, **values)
    row["seconds"] = time.perf_counter() - start
    return row


def navigate_chain(paths, out_dir, settings, starting, run_id, entries, navigate=None):
    """Files of one chain in time order, each starting from the store the
    one before it left; returns their rows.  A chain any of whose files is
    not complete runs again whole, since each file depends on the fits
    before it."""
    finals = [pathlib.Path(out_dir) / output_name(p) for p in paths]
    if all(_complete(p, f, e, settings["fingerprint"])
           for p, f, e in zip(paths, finals, entries)):
        return [navigate_file(p, out_dir, settings, "", starting, run_id, e, navigate)
                for p, e in zip(paths, entries)]
    rows = []
    with tempfile.TemporaryDirectory(prefix="zuzivurez-chain-") as store:
        for k, path in enumerate(paths):
            # The first file chooses its elements as an independent one; the
            # others take the chain's store whenever set-up accepts it.
            own = dict(starting, prefer_store=k > 0,
                       store=store if k > 0 else starting.get("store"))
            rows.append(navigate_file(path, out_dir, settings, store, own, run_id, None,
                                      navigate))
    return rows


def _times(path):
    """Day number and millisecond of the first and last frames' tags."""
    from .records import NAVINPUT

    frames = np.memmap(path, dtype=NAVINPUT, mode="r")

    def ms(f):
        days = (int(f["iyear"]) - 1) * 365 + (int(f["iyear"]) - 1) // 4 + int(f["iday"])
        return days * _DAY_MS + int(f["msec"])
    return (ms(frames[0]), ms(frames[-1])) if len(frames) else (0, 0)


def chains(files, chain_files=None):
    """The files in time order, cut into chains wherever more than a day
    passes between one file's end and the next one's start, or after
    chain_files files."""
    timed = sorted((_times(f), f) for f in files)
    out, last_end = [], None
    for (begin, end), f in timed:
        if (last_end is None or begin - last_end > _CHAIN_GAP_DAYS * _DAY_MS
                or (chain_files and len(out[-1]) >= chain_files)):
            out.append([])
        out[-1].append(f)
        last_end = end
    return out


def local_cluster(workers=None):
    """A cluster of worker processes on this machine for one run: the
    scheduler, the workers and the dashboard listen on 127.0.0.1 only."""
    import distributed

    return distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                    host="127.0.0.1", dashboard_address="127.0.0.1:0")


def read_manifest(out_dir):
    """The creation date and the entries (by input file) of the manifest
    in out_dir: the last whole line of each file; a line cut short by a
    run that was killed while writing it counts for nothing."""
    created, entries = None, {}
    try:
        with open(pathlib.Path(out_dir) / MANIFEST) as f:
            lines = f.read().splitlines()
    except OSError:
        return created, entries
    for line in lines:
        try:
            record = json.loads(line)
        except ValueError:
            continue
        if isinstance(record, dict) and "created" in record:
            created = str(record["created"])
        elif isinstance(record, dict) and isinstance(record.get("file"), str):
            entries[record["file"]] = record
    return created, entries


class _Manifest:
    """The run's record in the output directory: one line of JSON per
    finished file, appended whole, so that recording a file costs the same
    however many came before it."""

    def __init__(self, out):
        self.path = out / MANIFEST
        self.created, self.entries = read_manifest(out)
        # A line cut short stays alone on its line.
        try:
            with open(self.path, "rb+") as f:
                if f.seek(0, os.SEEK_END) > 0 and f.seek(-1, os.SEEK_END) >= 0 \
                        and f.read(1) != b"\n":
                    f.write(b"\n")
        except FileNotFoundError:
            pass

    def _append(self, record):
        with open(self.path, "a") as f:
            f.write(json.dumps(record, sort_keys=True) + "\n")

    def start(self, created):
        if created != self.created:
            self._append({"created": created})
        self.created = created

    def record(self, row, fingerprint):
        entry = {k: (None if isinstance(v, float) and math.isnan(v) else v)
                 for k, v in row.items()}
        entry["fingerprint"] = fingerprint
        if entry["status"] == "skipped":
            entry["status"] = "done"
        self.entries[row["file"]] = entry
        self._append(entry)


def _say(done, total, row):
    name = pathlib.Path(row["file"]).name
    if row["status"] == "failed":
        text = f"failed: {row['error']}"
    else:
        text = (f"{row['status']}, {row['lines']} lines, elements of the "
                f"{row['elements_source'] or 'store'}, {row['seconds']:.1f} s")
    print(f"zuzivurez reprocess: [{done}/{total}] {name}: {text}", file=sys.stderr, flush=True)


def _settings(params, elements, norad, scan_angles, timeout, mode, created=None,
              write_threads=1):
    env = {}
    for name in ("NAVCTL", "NAVQC", "ORBCTL", "ELEMENTS", "NORAD"):
        if name in os.environ:
            env[name] = os.environ[name]
    if params is not None:
        for name in ("NAVCTL", "NAVQC", "ORBCTL", "ELEMENTS"):
            env[name] = os.path.abspath(os.fspath(params))
    if elements is not None:
        env["ELEMENTS"] = os.path.abspath(os.fspath(elements))
    if norad is not None:
        env["NORAD"] = os.path.abspath(os.fspath(norad))
    angles = None if scan_angles is None else [float(a) for a in scan_angles]
    fingerprint = hashlib.sha256(json.dumps([mode, angles]).encode()).hexdigest()[:16]
    return {"environment": env, "scan_angles": angles, "timeout": timeout,
            "fingerprint": fingerprint, "write_threads": write_threads,
            "created": created or os.environ.get("SOURCE_DATE_EPOCH") or str(int(time.time()))}


def reprocess(files, out_dir, client=None, *, params=None, elements=None, norad=None,
              scan_angles=None, workers=None, retries=1, chain=False, chain_files=None,
              timeout=None, progress=True, navigate=None, write_threads=1):
    """Navigates files on a Dask cluster into out_dir; returns the summary.

    Each file's netCDF file is out_dir/NAME.nc, NAME the file's name
    without its suffix (two files of one name are refused).
    client is a ``distributed.Client`` (or a scheduler address); without
    one, a local cluster of ``workers`` processes (default: one per core)
    listening on 127.0.0.1 is started for the run, whose processes import
    the calling program's main module: call it under
    ``if __name__ == "__main__":``.  params is the directory of the
    parameter files and, unless elements names another, of the elements
    store (else NAVCTL, NAVQC, ORBCTL and ELEMENTS of this process); norad
    that of the daily two-line element files (else NORAD).  scan_angles
    (degrees) are the pixels of the netCDF files, by default 1024 over
    +-45 degrees.  chain runs the files as chains in time order (see the
    module's description); chain_files cuts chains at that many files.
    timeout (seconds) stops a file that runs longer.  retries is how often
    a task that raised is run again; a task whose worker dies is
    rescheduled by the scheduler up to its ``allowed-failures`` setting.
    progress writes one line per finished file on standard error.
    write_threads is the threads that compress one netCDF file (0: one per
    core of the worker's machine); the default, one, suits a cluster of a
    worker per core, each writing a file of its own.
    navigate is the function that navigates one file into a netCDF file
    (by default ``navigate_to_netcdf``, whose keywords it takes).

    The summary is a pandas DataFrame with one row per file, in the order
    given: file; status (done, skipped: done by an earlier run and
    unchanged, failed); lines; flagged_percent (lines with flag word 1
    set, percent); fit_residual_km (RMS residual of the GPS fixes the
    orbit fit kept, NaN without fixes); orbit_source (fitted, stored
    elements without fit, failed fit); elements_source (store, tle, gps:
    where set-up's starting elements came from) and elements_age_days
    (their age at the data's start); seconds; error (empty on success).
    """
    import distributed
    import pandas

    if workers is not None and (not isinstance(workers, int) or workers < 1):
        raise ValueError(f"workers must be a whole number of at least 1, not {workers!r}")
    if not isinstance(retries, int) or retries < 0:
        raise ValueError(f"retries must be a whole number of at least 0, not {retries!r}")
    if timeout is not None and not timeout > 0:
        raise ValueError(f"timeout must be a positive number of seconds, not {timeout!r}")
    if chain_files is not None and (not isinstance(chain_files, int) or chain_files < 1):
        raise ValueError(f"chain_files must be a whole number of at least 1, not {chain_files!r}")
    files = [os.path.abspath(os.fspath(f)) for f in files]
    outputs = {}
    for f in files:
        other = outputs.setdefault(output_name(f), f)
        if other != f:
            raise ValueError(f"{other} and {f} would both write {output_name(f)}")
    out = pathlib.Path(out_dir).absolute()
    if out.exists() and not out.is_dir():
        raise NotADirectoryError(f"the output folder {out} is a file")
    out.mkdir(parents=True, exist_ok=True)
    # What a run that was killed left under temporary names (one run at a
    # time writes into an output folder).
    for stale in out.glob(f".*{_PART}"):
        stale.unlink()
    run_id = uuid.uuid4().hex[:12]
    mode = ["chain", chain_files] if chain else "independent"
    manifest = _Manifest(out)
    # Every output of the run, and of its reruns, carries one creation date.
    created = os.environ.get("SOURCE_DATE_EPOCH") or manifest.created
    if not isinstance(write_threads, int) or write_threads < 0:
        raise ValueError(f"write_threads must be a whole number of at least 0, not "
                         f"{write_threads!r}")
    settings = _settings(params, elements, norad, scan_angles, timeout, mode, created,
                         write_threads)
    manifest.start(settings["created"])
    env = settings["environment"]
    starting = {"norad": env.get("NORAD", ""), "store": env.get("ELEMENTS", "")}

    cluster = own_client = None
    if client is None:
        cluster = local_cluster(workers)
        client = own_client = distributed.Client(cluster)
    elif isinstance(client, str):
        client = own_client = distributed.Client(client)
    rows = {}
    try:
        if chain:
            groups = chains(files, chain_files)
            futures = [client.submit(navigate_chain, group, os.fspath(out), settings, starting,
                                     run_id, [manifest.entries.get(f) for f in group], navigate,
                                     pure=False, retries=retries, key=f"chain-{run_id}-{k}")
                       for k, group in enumerate(groups)]
            inputs = {f: group for f, group in zip(futures, groups)}
        else:
            futures = [client.submit(navigate_file, f, os.fspath(out), settings, "", starting,
                                     run_id, manifest.entries.get(f), navigate, pure=False,
                                     retries=retries, key=f"navigate-{run_id}-{k}")
                       for k, f in enumerate(files)]
            inputs = {fut: [f] for fut, f in zip(futures, files)}
        for future in distributed.as_completed(futures):
            try:
                result = future.result()
                done = result if chain else [result]
            except Exception as failure:  # the task could not be run at all
                done = [_row(f, error=f"task failed: {failure!r}") for f in inputs[future]]
            for row in done:
                rows[row["file"]] = row
                manifest.record(row, settings["fingerprint"])
                if progress:
                    _say(len(rows), len(files), row)
    finally:
        if own_client is not None:
            own_client.close()
        if cluster is not None:
            cluster.close()
        for leftover in out.glob(f".*.{run_id}.*{_PART}"):
            leftover.unlink()
    summary = pandas.DataFrame([rows[f] for f in files], columns=SUMMARY_COLUMNS)
    return summary.astype({"lines": "int64", "flagged_percent": "float64",
                           "fit_residual_km": "float64", "elements_age_days": "float64",
                           "seconds": "float64"})
