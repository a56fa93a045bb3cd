#!/usr/bin/env bash
# Builds the library and its tool in build-demo/, then shows them at work
# on the sample data in data/.  The folder is its own, so that the test
# command never inherits its settings.  ZZ_JOBS sets the parallel build
# jobs (all processors by default).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
dir=build-demo
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZZ_BUILD_TESTS=OFF -DZZ_BUILD_BENCH=OFF -DZZ_BUILD_PYTHON=OFF >/dev/null
cmake --build "$dir" -j "${ZZ_JOBS:-$(nproc)}"
"$dir"/zuzivurez demo data
