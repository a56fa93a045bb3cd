"""Mission reprocessing on a Dask cluster.

Every file is one task: a worker sets the file up, navigates it and writes
its netCDF file into the output directory under a temporary name that is
renamed into place only when complete, so that an output is either whole
or absent.  A task whose worker dies is run again on another worker by the
scheduler.  The elements store is read, not updated: every task starts from
a copy of the store as it was when the run began, so that the results do
not depend on which worker takes which file when.

The parameter files, the store, the inputs and the output directory must be
reachable under the same names from every worker (a shared file system).
"""

import math
import os
import pathlib
import shutil
import tempfile
import time
import uuid

SUMMARY_COLUMNS = ("file", "lines", "flagged", "fit_residual_km", "orbit_source", "seconds",
                   "error")

# Environment variables a task takes from the submitting process when they
# are not given: the parameter and element-file directories and the site
# settings.
_FORWARDED = ("NAVCTL", "NAVQC", "ORBCTL", "NORAD", "ZUZIVUREZ_TLE_PREFIX",
              "ZUZIVUREZ_CATALOG_NUMBER", "ZUZIVUREZ_OPERATOR_URL")
_STORE = "elements.dat"
_PART = ".part"


def output_name(path):
    """The netCDF file of an input file: its name with the suffix .nc."""
    return pathlib.Path(path).with_suffix(".nc").name


def _row(path, **values):
    row = {"file": os.fspath(path), "lines": 0, "flagged": math.nan,
           "fit_residual_km": math.nan, "orbit_source": "", "seconds": math.nan, "error": None}
    row.update(values)
    return row


def navigate_file(path, out_dir, environment, store_snapshot, scan_angles, run_id):
    """One task: path navigated into out_dir; returns its summary row.

    The task works on its own copy of the snapshot of the store, so that a
    task run again after its worker died starts from the same elements."""
    from .files import navigate_to_netcdf
    from .navigator import ZuzivurezError

    start = time.perf_counter()
    final = pathlib.Path(out_dir) / output_name(path)
    part = final.with_name(f".{final.name}.{run_id}.{uuid.uuid4().hex}{_PART}")
    row = _row(path)
    with tempfile.TemporaryDirectory(prefix="zuzivurez-store-") as store:
        if store_snapshot is not None:
            shutil.copyfile(store_snapshot, os.path.join(store, _STORE))
        try:
            result = navigate_to_netcdf(path, part, environment=environment,
                                        scan_angles=scan_angles, store_copy=store)
            # A whole file takes its name in one step; a process that dies
            # before leaves only the temporary name, which the run removes.
            os.replace(part, final)
            row.update(lines=result.lines, flagged=result.flagged,
                       fit_residual_km=result.fit_residual_km,
                       orbit_source=result.orbit_source)
        except ZuzivurezError as failure:
            # The first line says what failed, the library's last message why.
            last = [m.strip() for m in failure.messages if m.strip()][-1:]
            row["error"] = ": ".join([str(failure).splitlines()[0].rstrip(":")] + last)
        except OSError as failure:
            row["error"] = str(failure)
        finally:
            if part.exists():
                part.unlink()
    row["seconds"] = time.perf_counter() - start
    return row


def _environment(params, store_dir):
    env = {name: os.environ[name] for name in _FORWARDED if name in os.environ}
    if params is not None:
        for name in ("NAVCTL", "NAVQC", "ORBCTL"):
            env[name] = os.path.abspath(os.fspath(params))
    if store_dir is not None:
        env["ELEMENTS"] = os.path.abspath(store_dir)
    return env


def reprocess(files, out_dir, client=None, *, params=None, elements=None, scan_angles=None,
              workers=None, retries=1):
    """Navigates files on a Dask cluster into out_dir; returns the summary.

    Each file's netCDF file is out_dir/NAME.nc, NAME the file's name
    without its suffix (two files of one name are refused).
    client is a ``distributed.Client`` (or a scheduler address); without
    one, a local cluster of ``workers`` processes (default: one per core)
    is started for the run, whose processes import the calling program's
    main module: call it under ``if __name__ == "__main__":``.  params is the directory of the parameter
    files, elements that of the elements store (else NAVCTL, NAVQC, ORBCTL
    and ELEMENTS of this process).  scan_angles (degrees) are the pixels of
    the netCDF files, by default 1024 over +-45 degrees.  retries is how often a task that
    raised is run again; a task whose worker dies is rescheduled by the
    scheduler up to its ``allowed-failures`` setting.  The summary is a
    pandas DataFrame with one row per file, in the order given: file,
    lines, flagged (share of lines with flag word 1 set), fit_residual_km
    (RMS residual of the GPS fixes the orbit fit kept, NaN without fixes),
    orbit_source (fitted, stored elements without fit, failed fit), seconds,
    error (None on success).
    """
    import distributed
    import pandas

    files = [os.path.abspath(os.fspath(f)) for f in files]
    outputs = {}
    for f in files:
        other = outputs.setdefault(output_name(f), f)
        if other != f:
            raise ValueError(f"{other} and {f} would both write {output_name(f)}")
    out = pathlib.Path(out_dir).absolute()
    out.mkdir(parents=True, exist_ok=True)
    run_id = uuid.uuid4().hex[:12]
    store_dir = os.fspath(elements) if elements is not None else os.environ.get("ELEMENTS")
    environment = _environment(params, store_dir)
    snapshot_dir = out / f".zuzivurez-{run_id}"
    snapshot = None
    if store_dir is not None and os.path.exists(os.path.join(store_dir, _STORE)):
        snapshot_dir.mkdir()
        snapshot = os.fspath(snapshot_dir / _STORE)
        shutil.copyfile(os.path.join(store_dir, _STORE), snapshot)

    cluster = own_client = None
    if client is None:
        cluster = distributed.LocalCluster(n_workers=workers, threads_per_worker=1,
                                           processes=True, dashboard_address=None)
        client = own_client = distributed.Client(cluster)
    elif isinstance(client, str):
        client = own_client = distributed.Client(client)
    try:
        futures = client.map(navigate_file, files, out_dir=os.fspath(out),
                             environment=environment, store_snapshot=snapshot,
                             scan_angles=scan_angles, run_id=run_id, pure=False,
                             retries=retries, key=[f"navigate-{run_id}-{k}" for k in range(len(files))])
        rows = []
        for path, future in zip(files, futures):
            try:
                rows.append(future.result())
            except Exception as failure:  # the task could not be run at all
                rows.append(_row(path, error=f"task failed: {failure!r}"))
    finally:
        if own_client is not None:
            own_client.close()
        if cluster is not None:
            cluster.close()
        for leftover in out.glob(f".*.{run_id}.*{_PART}"):
            leftover.unlink()
        shutil.rmtree(snapshot_dir, ignore_errors=True)
    return pandas.DataFrame(rows, columns=SUMMARY_COLUMNS)
