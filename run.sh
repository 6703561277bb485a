#!/usr/bin/env bash
# Builds the program, lays out a product directory and runs it there.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-packages.sh run.sh cmake g++
build=${BUILD_DIR:-build}
# The first build takes a while; later ones only what changed.
if [ ! -x "$build/product/melquard.exe" ]; then
  echo "run.sh: building melquard.exe (first run, about 10 s)..." >&2
fi
cmake --preset default -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target product >/dev/null
cd "$build/product"
exec ./melquard.exe "$@"
