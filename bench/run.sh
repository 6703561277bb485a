#!/usr/bin/env bash
# Builds the program and the benchmark, then runs the benchmark and prints
# its table. The benchmark lays out product directories of its own, so
# nothing left in build/product/ changes its figures. Arguments go to the
# benchmark (--frames: bytes per frame).
set -euo pipefail
cd "$(dirname "$0")/.."

# less is the comparator for waiting; ncurses for bytes.
scripts/ensure-packages.sh bench/run.sh cmake g++ libncurses-dev libvterm-dev less ncurses-base

build=${BUILD_DIR:-build}
cmake --preset default -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target melquard_bench >/dev/null
exec "$build/bench/melquard_bench" "$@"
