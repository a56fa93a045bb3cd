#!/usr/bin/env bash
# Runs the README's two commands, scripts/demo.sh and scripts/test.sh, on
# fresh clones in both orders, and fails unless each run ends well: the
# demo prints its comparisons with the truth and the test command runs a non-empty
# suite without failure.  Checks the committed revision REV (HEAD by
# default).  Takes a few minutes: it builds the project four times.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
rev=$(git -C "$repo" rev-parse "${1:-HEAD}")
work=$(mktemp -d "${TMPDIR:-/tmp}/zz-readme-XXXXXX")
trap 'rm -rf "$work"' EXIT

run() {  # run CLONE SCRIPT: the script's output in CLONE.SCRIPT.log
  local clone=$1 script=$2 log="$work/$1.$2.log"
  if ! (cd "$work/$clone" && "scripts/$script.sh") >"$log" 2>&1; then
    echo "FAIL: $clone: scripts/$script.sh exited with an error; its last lines:" >&2
    tail -n 20 "$log" >&2
    return 1
  fi
  case $script in
    demo)
      grep -q 'against the truth' "$log" && grep -q ' Done in ' "$log" ||
        { echo "FAIL: $clone: the demo printed no comparison with the truth" >&2; return 1; } ;;
    test)
      if ! grep -Eq '^100% tests passed, 0 tests failed out of [1-9][0-9]*$' "$log"; then
        echo "FAIL: $clone: scripts/test.sh ran no test or not all passed:" >&2
        grep -E 'tests passed|No tests were found' "$log" >&2 || true
        return 1
      fi ;;
  esac
  echo "ok: $clone: scripts/$script.sh"
}

status=0
for order in "demo test" "test demo"; do
  clone=${order// /-then-}
  git clone -q --no-checkout "$repo" "$work/$clone"
  git -C "$work/$clone" checkout -q "$rev"
  for script in $order; do
    run "$clone" "$script" || { status=1; break; }
  done
done
exit $status
