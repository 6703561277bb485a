#!/usr/bin/env bash
# Builds the program and the benchmark, then runs the benchmark and prints
# its table. The benchmark lays out product directories of its own, so
# nothing left in build/product/ changes its figures. Arguments go to the
# benchmark (--frames: bytes per frame).
set -euo pipefail
cd "$(dirname "$0")/.."

# less is the comparator for waiting; ncurses for bytes.
scripts/ensure-packages.sh bench/run.sh cmake g++ libncurses-dev libvterm-dev less ncurses-base
# The window's part: the window's build, a display of its own, Xlib to read
# it and XTEST to type into it, a session bus of its own. Without them the
# benchmark skips the part and says why.
scripts/ensure-packages.sh "bench/run.sh (the window's part, skipped without them)" libsdl2-dev \
  console-setup-linux libx11-dev libxtst6 xvfb dbus-daemon || true

build=${BUILD_DIR:-build}
cmake --preset default -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target melquard_bench >/dev/null
# The same program without the window's code, for the terminal's start
# with and without it.
without=$build/bench-without-window
cmake -S . -B "$without" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELQUARD_WINDOW=OFF -DBUILD_TESTING=OFF \
  -DMELQUARD_FUZZ=OFF >/dev/null
cmake --build "$without" -j"$(nproc)" --target melquard >/dev/null
# Both as `cmake --install --strip` gives them to a user: a start from the
# disk reads the whole file where the disk reads far ahead (8 MB here), and
# the debugging symbols are most of an unstripped one.
installed=$build/bench-installed
mkdir -p "$installed/with" "$installed/without"
strip -o "$installed/with/melquard.exe" "$build/melquard.exe"
strip -o "$installed/without/melquard.exe" "$without/melquard.exe"
exec "$build/bench/melquard_bench" --program "$installed/with/melquard.exe" \
  --program-without-window "$installed/without/melquard.exe" "$@"
