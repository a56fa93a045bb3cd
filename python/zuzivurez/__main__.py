"""python3 -m zuzivurez reprocess: mission reprocessing on a Dask cluster."""

import argparse
import sys


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m zuzivurez")
    commands = parser.add_subparsers(dest="command", required=True)
    run = commands.add_parser("reprocess", help="navigate files on a Dask cluster into netCDF files")
    run.add_argument("files", nargs="+", metavar="FILE", help="files of navinput records")
    run.add_argument("--out", required=True, metavar="DIR", help="directory of the netCDF files")
    run.add_argument("--scheduler", metavar="ADDRESS",
                     help="Dask scheduler to use (default: a local cluster for the run)")
    run.add_argument("--workers", type=int, metavar="N",
                     help="worker processes of the local cluster (default: one per core)")
    run.add_argument("--params", metavar="DIR",
                     help="directory of navctl.dat, navqc.dat and orbctl.nl (default: NAVCTL, ...)")
    run.add_argument("--elements", metavar="DIR",
                     help="directory of the elements store (default: ELEMENTS)")
    run.add_argument("--retries", type=int, default=1, metavar="N",
                     help="runs again of a task that raised (default 1)")
    args = parser.parse_args(argv)

    from .mission import reprocess

    summary = reprocess(args.files, args.out, client=args.scheduler, params=args.params,
                        elements=args.elements, workers=args.workers, retries=args.retries)
    print(summary.to_string(index=False))
    return 1 if summary["error"].notna().any() else 0


if __name__ == "__main__":
    sys.exit(main())
