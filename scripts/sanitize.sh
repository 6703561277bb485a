#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in a
# build directory of its own and runs the whole test suite there, the
# end-to-end tests included (they start the sanitized program).
#   scripts/sanitize.sh                 g++ (or $CXX), build-sanitize/
#   CXX=clang++ scripts/sanitize.sh     the same with clang++
#   scripts/sanitize.sh -R EndToEnd     further arguments go to ctest
#   JOBS=6 scripts/sanitize.sh          parallel jobs (default: all cores)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/ensure-packages.sh sanitize.sh cmake g++ libgtest-dev libvterm-dev
build=${SANITIZE_BUILD_DIR:-build-sanitize}
compiler=()
if [ -n "${CXX:-}" ]; then compiler=(-DCMAKE_CXX_COMPILER="$CXX"); fi

# Any finding fails the run; leaks count as findings.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELQUARD_SANITIZE=ON \
  -DMELQUARD_FUZZ=OFF "${compiler[@]}" >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}"
ctest --test-dir "$build" --output-on-failure -j"${JOBS:-$(nproc)}" "$@"
