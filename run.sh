#!/usr/bin/env bash
# Builds the program, lays out a product directory and runs it there.
set -euo pipefail
cd "$(dirname "$0")"
build=${BUILD_DIR:-build}
if ! command -v cmake >/dev/null || ! command -v g++ >/dev/null; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq cmake g++ >/dev/null
  else
    echo "run.sh: needs cmake and g++ (sudo apt-get install cmake g++)" >&2
    exit 1
  fi
fi
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target product >/dev/null
cd "$build/product"
exec ./melquard.exe "$@"
