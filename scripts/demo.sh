#!/usr/bin/env bash
# Builds the library and its tool in build-demo/, then does the main job on
# simulated telemetry: a 15-minute day-side LAC pass with a tilt change and a
# 100-minute GAC orbit, navigated on both attitude paths, compared with the
# truth, written as netCDF files and reports (zuzivurez demo; arguments are
# passed on, e.g. --out DIR).  The folder is its own, so that the test
# command never inherits its settings.  ZZ_JOBS sets the parallel build
# jobs (all processors by default).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
dir=build-demo
# The optimised build without debug information: it compiles a fifth
# faster, and the code (and every result) is the same.
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DZZ_BUILD_TESTS=OFF -DZZ_BUILD_BENCH=OFF \
  -DZZ_BUILD_PYTHON=OFF >/dev/null
cmake --build "$dir" -j "${ZZ_JOBS:-$(nproc)}"
"$dir"/zuzivurez demo "$@"
