#!/usr/bin/env bash
# Builds everything and runs every test.  ZZ_SANITIZE=1 builds with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
dir=build
flags=()
if [ "${ZZ_SANITIZE:-0}" = 1 ]; then
  dir=build-sanitize
  flags=(-DZZ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
fi
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
