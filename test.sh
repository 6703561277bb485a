#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"

# Debian packages the build and the tests need (clang and its runtime for the
# short fuzzing runs; dosbox, nasm and faketime for the DOS hand-over).
scripts/ensure-packages.sh test.sh cmake g++ libgtest-dev libvterm-dev clang libclang-rt-14-dev dosbox nasm faketime

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
