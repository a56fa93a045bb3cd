#!/usr/bin/env bash
# Builds everything and runs every test.  ZZ_SANITIZE=1 builds with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/;
# ZZ_CLANG=1 builds with clang in build-clang/ (without the benchmarks).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
dir=build
flags=()
if [ "${ZZ_SANITIZE:-0}" = 1 ]; then
  dir=build-sanitize
  flags=(-DZZ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
elif [ "${ZZ_CLANG:-0}" = 1 ]; then
  dir=build-clang
  flags=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZZ_BUILD_BENCH=OFF
         -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
fi
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
