"""python3 -m zuzivurez reprocess: mission reprocessing on a Dask cluster."""

import argparse
import os
import sys
import time


def _positive(kind):
    def parse(text):
        try:
            value = kind(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text!r} is not a number") from None
        if not value > 0:
            raise argparse.ArgumentTypeError(f"{text!r} is not above 0")
        return value
    return parse


def _not_negative(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number") from None
    if value < 0:
        raise argparse.ArgumentTypeError(f"{text!r} is below 0")
    return value


def _connect(args):
    """The client of the scheduler the options name, or None for a local
    cluster; exits with a message when the scheduler cannot be reached."""
    if args.scheduler is None and args.scheduler_file is None:
        return None
    import distributed

    # A scheduler starting beside the run writes its file a moment later.
    deadline = time.monotonic() + args.connect_timeout
    while args.scheduler_file is not None and not os.path.isfile(args.scheduler_file):
        if time.monotonic() > deadline:
            sys.exit(f"zuzivurez reprocess: the scheduler file {args.scheduler_file} did not "
                     f"appear within {args.connect_timeout:g} s (start the scheduler with "
                     "'dask scheduler --scheduler-file FILE')")
        time.sleep(0.1)
    where = args.scheduler or f"the scheduler of {args.scheduler_file}"
    try:
        if args.scheduler is not None:
            return distributed.Client(args.scheduler, timeout=args.connect_timeout)
        return distributed.Client(scheduler_file=args.scheduler_file,
                                  timeout=args.connect_timeout)
    except (OSError, ValueError, TypeError) as failure:
        sys.exit(f"zuzivurez reprocess: cannot reach {where} within {args.connect_timeout:g} s: "
                 f"{failure}")


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m zuzivurez")
    commands = parser.add_subparsers(dest="command", required=True)
    run = commands.add_parser("reprocess", help="navigate files on a Dask cluster into netCDF files")
    run.add_argument("files", nargs="+", metavar="FILE", help="files of navinput records")
    run.add_argument("--out", required=True, metavar="DIR",
                     help="directory of the netCDF files and the run's manifest.jsonl")
    where = run.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="Dask scheduler to use (default: a local cluster for the run)")
    where.add_argument("--scheduler-file", metavar="FILE",
                       help="the file 'dask scheduler --scheduler-file' wrote")
    run.add_argument("--connect-timeout", type=_positive(float), default=30.0, metavar="S",
                     help="seconds to wait for the scheduler and its file (default 30)")
    run.add_argument("--workers", type=_positive(int), metavar="N",
                     help="worker processes of the local cluster (default: one per core)")
    run.add_argument("--params", metavar="DIR",
                     help="directory of navctl.dat, navqc.dat, orbctl.nl and the elements store "
                          "(default: NAVCTL, ...)")
    run.add_argument("--elements", metavar="DIR",
                     help="directory of the elements store (default: --params, else ELEMENTS)")
    run.add_argument("--norad", metavar="DIR",
                     help="directory of the daily two-line element files (default: NORAD)")
    run.add_argument("--chain", action="store_true",
                     help="run the files in time order as operations do, each fit's elements "
                          "starting the next file; chains more than a day apart run side by side")
    run.add_argument("--chain-files", type=_positive(int), metavar="N",
                     help="with --chain, start a new chain after N files")
    run.add_argument("--timeout", type=_positive(float), metavar="S",
                     help="seconds after which a file is stopped and counts as failed")
    run.add_argument("--write-threads", type=_not_negative, default=1, metavar="N",
                     help="threads compressing one netCDF file (default 1, for a worker per "
                          "core; 0: every core)")
    run.add_argument("--pixels", type=int, default=1024, metavar="N",
                     help="pixels per line in the netCDF files (default 1024)")
    run.add_argument("--half-swath", type=float, default=45.0, metavar="DEG",
                     help="scan angle of the outermost pixels, degrees either side (default 45)")
    run.add_argument("--retries", type=_not_negative, default=1, metavar="N",
                     help="runs again of a task that raised (default 1)")
    args = parser.parse_args(argv)
    if args.chain_files is not None and not args.chain:
        parser.error("--chain-files belongs to --chain")
    if os.path.exists(args.out) and not os.path.isdir(args.out):
        parser.error(f"--out {args.out} is a file, not a folder")
    if not 1 <= args.pixels <= 8192 or not 0.0 <= args.half_swath <= 89.0:
        parser.error("--pixels must be 1 .. 8192 and --half-swath 0 .. 89")

    from . import _zuzivurez
    from .mission import reprocess

    scan_angles = list(_zuzivurez.even_scan_angles(args.pixels, args.half_swath))
    client = _connect(args)
    try:
        summary = reprocess(args.files, args.out, client=client, params=args.params,
                            elements=args.elements, norad=args.norad, scan_angles=scan_angles,
                            workers=args.workers, retries=args.retries, chain=args.chain,
                            chain_files=args.chain_files, timeout=args.timeout,
                            write_threads=args.write_threads)
    except (OSError, ValueError) as failure:
        sys.exit(f"zuzivurez reprocess: {failure}")
    finally:
        if client is not None:
            client.close()
    print(summary.to_string(index=False, float_format=lambda v: f"{v:.3f}"))
    failed = summary["status"] == "failed"
    print(f"{len(summary)} files: {(summary['status'] == 'done').sum()} navigated, "
          f"{(summary['status'] == 'skipped').sum()} skipped as done before, "
          f"{failed.sum()} failed", file=sys.stderr)
    return 1 if failed.any() else 0


if __name__ == "__main__":
    sys.exit(main())
