#!/usr/bin/env bash
# Builds everything and runs every test.  ZZ_SANITIZE=1 builds with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/;
# ZZ_CLANG=1 builds with clang in build-clang/ (without the benchmarks and
# the Python package, which the other runs cover).
# Every option the run relies on is set here (warnings are errors),
# whatever an earlier configuration of the folder left in its cache, and a
# run that finds no test fails.  ZZ_JOBS sets the parallel jobs (all
# processors by default).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --tests
dir=build
flags=(-DZZ_SANITIZE=OFF -DZZ_TSAN=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZZ_WERROR=ON)
parts=(-DZZ_BUILD_BENCH=ON -DZZ_BUILD_PYTHON=ON)
if [ "${ZZ_SANITIZE:-0}" = 1 ]; then
  dir=build-sanitize
  flags=(-DZZ_SANITIZE=ON -DZZ_TSAN=OFF -DCMAKE_BUILD_TYPE=Debug -DZZ_WERROR=ON)
elif [ "${ZZ_CLANG:-0}" = 1 ]; then
  dir=build-clang
  flags+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
  parts=(-DZZ_BUILD_BENCH=OFF -DZZ_BUILD_PYTHON=OFF)
fi
jobs=${ZZ_JOBS:-$(nproc)}
cmake -S . -B "$dir" "${flags[@]}" -DZZ_BUILD_TESTS=ON "${parts[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs"
