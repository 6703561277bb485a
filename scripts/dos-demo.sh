#!/usr/bin/env bash
# Builds the program, lays out build/dos-product/ with the DOS stand-in
# emulator and runs the program there: after Space the stand-in runs in a
# DOSBox window (a graphical session is needed for that window).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh dos-demo.sh cmake g++ nasm dosbox faketime
build=${BUILD_DIR:-build}
cmake --preset default -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target dos-product >/dev/null
cd "$build/dos-product"
exec ./melquard.exe "$@"
