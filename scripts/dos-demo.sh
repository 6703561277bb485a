#!/usr/bin/env bash
# Builds the program, lays out build/dos-product/ with the DOS stand-in
# emulator and runs the program there: after Space the stand-in runs in a
# DOSBox window (a graphical session is needed for that window), stays
# resident and leaves the DOS prompt to the user (CHECK asks for it, EXIT
# leaves). With Program Type Self-Booting it reboots the DOS machine into
# the project's own disk in drive A:, whose boot sector says whether the
# resident stand-in answered. KAVENTIR_DRIVE_A, when set, names another
# disk.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh dos-demo.sh cmake g++ nasm dosbox faketime
build=${BUILD_DIR:-build}
cmake --preset default -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target dos-product >/dev/null
cd "$build/dos-product"
export KAVENTIR_DRIVE_A=${KAVENTIR_DRIVE_A:-$PWD/BOOTDISK.IMG}
exec ./melquard.exe "$@"
