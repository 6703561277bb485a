#!/usr/bin/env bash
# Builds the program, its product directory and the benchmark, then runs
# the benchmark against a fresh copy of the product directory and prints
# its table. Arguments go to the benchmark (--frames: bytes per frame).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/ensure-packages.sh bench/run.sh cmake g++ libncurses-dev libvterm-dev

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target product melquard_bench >/dev/null
exec "$build/bench/melquard_bench" --product "$build/product" "$@"
