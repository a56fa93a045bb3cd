#!/usr/bin/env bash
# Lays out the C and C++ sources as .clang-format says, on the lines changed
# since a base: ZZ_FORMAT_BASE, else where this branch left main, else (on
# main itself) the previous commit.  Uncommitted changes count as changed.
#   scripts/format.sh          reformats those lines in place
#   scripts/format.sh --check  only reports them and fails if there are any
# Older code keeps its hand layout until a change touches it.
set -euo pipefail
cd "$(dirname "$0")/.."
paths=(src tools tests bench include)

base=${ZZ_FORMAT_BASE:-}
if [ -z "$base" ]; then
  base=$(git merge-base HEAD main 2>/dev/null || true)
  if [ -z "$base" ] || [ "$base" = "$(git rev-parse HEAD)" ]; then
    base=$(git rev-parse --verify --quiet HEAD~1 || true)
  fi
fi
if [ -z "$base" ]; then
  echo "format: no base commit to compare with, nothing checked"
  exit 0
fi

if [ "${1:-}" = --check ]; then
  out=$(git clang-format --diff "$base" -- "${paths[@]}")
  case "$out" in
    "" | *"did not modify any files"* | *"no modified files to format"*) exit 0 ;;
  esac
  printf '%s\n' "$out"
  echo "format: the lines above are not laid out as .clang-format says (run scripts/format.sh)"
  exit 1
fi
git clang-format --force "$base" -- "${paths[@]}"
