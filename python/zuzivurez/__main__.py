"""python3 -m zuzivurez reprocess: mission reprocessing on a Dask cluster."""

import argparse
import sys


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m zuzivurez")
    commands = parser.add_subparsers(dest="command", required=True)
    run = commands.add_parser("reprocess", help="navigate files on a Dask cluster into netCDF files")
    run.add_argument("files", nargs="+", metavar="FILE", help="files of navinput records")
    run.add_argument("--out", required=True, metavar="DIR", help="directory of the netCDF files")
    where = run.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="Dask scheduler to use (default: a local cluster for the run)")
    where.add_argument("--scheduler-file", metavar="FILE",
                       help="the file 'dask scheduler --scheduler-file' wrote")
    run.add_argument("--workers", type=int, metavar="N",
                     help="worker processes of the local cluster (default: one per core)")
    run.add_argument("--params", metavar="DIR",
                     help="directory of navctl.dat, navqc.dat and orbctl.nl (default: NAVCTL, ...)")
    run.add_argument("--elements", metavar="DIR",
                     help="directory of the elements store (default: ELEMENTS)")
    run.add_argument("--pixels", type=int, default=1024, metavar="N",
                     help="pixels per line in the netCDF files (default 1024)")
    run.add_argument("--half-swath", type=float, default=45.0, metavar="DEG",
                     help="scan angle of the outermost pixels, degrees either side (default 45)")
    run.add_argument("--retries", type=int, default=1, metavar="N",
                     help="runs again of a task that raised (default 1)")
    args = parser.parse_args(argv)

    from . import _zuzivurez
    from .mission import reprocess

    if not 1 <= args.pixels <= 8192 or not 0.0 <= args.half_swath <= 89.0:
        parser.error("--pixels must be 1 .. 8192 and --half-swath 0 .. 89")
    scan_angles = list(_zuzivurez.even_scan_angles(args.pixels, args.half_swath))

    client = args.scheduler
    if args.scheduler_file is not None:
        import distributed
        client = distributed.Client(scheduler_file=args.scheduler_file)
    try:
        summary = reprocess(args.files, args.out, client=client, params=args.params,
                            elements=args.elements, scan_angles=scan_angles,
                            workers=args.workers, retries=args.retries)
    finally:
        if args.scheduler_file is not None:
            client.close()
    print(summary.to_string(index=False))
    return 1 if summary["error"].notna().any() else 0


if __name__ == "__main__":
    sys.exit(main())
