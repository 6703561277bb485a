#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in a
# build directory of its own (the sanitize preset) and runs the whole test
# suite there, the end-to-end tests included (they start the sanitized
# program).
#   scripts/sanitize.sh                 g++ (or $CXX), build-sanitize/
#   CXX=clang++ scripts/sanitize.sh     the same with clang++
#   scripts/sanitize.sh -L e2e          further arguments go to ctest
#   JOBS=6 scripts/sanitize.sh          parallel jobs (default: all cores)
# Any finding fails the run, leaks included (the sanitize test preset sets
# ASAN_OPTIONS, UBSAN_OPTIONS and LSAN_OPTIONS, the last with the
# suppressions of scripts/lsan-system-libraries.supp for what the system's
# libraries under SDL keep; options of your own in them win).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/ensure-packages.sh sanitize.sh cmake g++ libgtest-dev libvterm-dev
build=${SANITIZE_BUILD_DIR:-build-sanitize}
compiler=()
if [ -n "${CXX:-}" ]; then compiler=(-DCMAKE_CXX_COMPILER="$CXX"); fi

cmake --preset sanitize -B "$build" "${compiler[@]}" >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}"
ctest --preset sanitize --test-dir "$build" -j"${JOBS:-$(nproc)}" "$@"
