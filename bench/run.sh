#!/usr/bin/env bash
# Builds the program, its product directory and the benchmark, then runs
# the benchmark against a fresh copy of the product directory and prints
# its table. Arguments go to the benchmark (--frames: bytes per frame).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ libncurses-dev libvterm-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "bench/run.sh: missing Debian packages: ${missing[*]}" >&2
    echo "install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target product melquard_bench >/dev/null
exec "$build/bench/melquard_bench" --product "$build/product" "$@"
