#!/usr/bin/env bash
# Builds the library and its tool, then shows them at work on the sample
# data in data/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZZ_BUILD_TESTS=OFF -DZZ_BUILD_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)"
build/zuzivurez demo data
