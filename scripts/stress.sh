#!/usr/bin/env bash
# Runs the built test suite several rounds in a row with every core it uses
# kept busy by stress-ng at the tests' own priority, as on a loaded machine:
# a test that passes only on an idle machine fails here.
#   scripts/stress.sh                    5 rounds on all cores, build/
#   scripts/stress.sh --cpus 0,1 build-ci --rounds 3
# It stops at the first failing round; the load ends with the script,
# whatever the outcome.
set -uo pipefail
cd "$(dirname "$0")/.."
rounds=5 cpus="" build=build
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=${2:?}; shift 2 ;;
    --cpus) cpus=${2:?}; shift 2 ;;
    *) build=$1; shift ;;
  esac
done
scripts/ensure-packages.sh stress.sh stress-ng || exit 1
[ -f "$build/CTestTestfile.cmake" ] || { echo "stress.sh: $build is not a build (./test.sh first)" >&2; exit 1; }

pin=()
if [ -n "$cpus" ]; then pin=(taskset -c "$cpus"); fi
workers=$("${pin[@]}" nproc)
"${pin[@]}" stress-ng --cpu "$workers" --quiet &
load=$!
trap 'kill "$load" 2>/dev/null; wait "$load" 2>/dev/null' EXIT

for round in $(seq 1 "$rounds"); do
  log=$build/test-logs/stress-$round.log
  mkdir -p "$build/test-logs"
  start=$SECONDS
  if "${pin[@]}" ctest --test-dir "$build" --output-on-failure -j"$workers" -LE fuzz >"$log" 2>&1; then
    echo "round $round: $(grep -m1 'tests passed' "$log") ($((SECONDS - start)) s, $workers busy cores)"
  else
    echo "round $round: FAILED ($((SECONDS - start)) s); the output: $log"
    grep -E '\*\*\*|Failed|FAILED' "$log" | head -20
    exit 1
  fi
done
