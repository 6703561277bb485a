#!/usr/bin/env bash
# Builds everything and runs the whole test suite: one line per phase and a
# closing line in ctest's words; the output of whatever fails, in full.
#   ./test.sh                      everything, fuzzers included, in build/
#   ./test.sh --preset ci          a configure preset of CMakePresets.json,
#                                  in its own build-NAME/ (ci: warnings as errors)
#   ./test.sh -DMELQUARD_FUZZ=OFF  further arguments go to cmake (and stay in the cache)
#   JOBS=6 ./test.sh               parallel jobs (default: all cores)
# Each phase's full output stays in the build's test-logs/.
set -uo pipefail
cd "$(dirname "$0")"

# Debian packages the build and the tests need; clang and libFuzzer's
# runtime for the short fuzzing runs; dosbox, nasm and faketime for the DOS
# hand-over; SDL's headers and the console fonts for the window, Xvfb,
# xdotool and libxtst6 (the tests type keys through XTEST) for its tests on
# a display of their own (dbus-x11: SDL's D-Bus support would start a
# session bus there; dbus-daemon: the benchmark's tests start one of their
# own), sway and wtype for them on a Wayland compositor of
# their own; desktop-file-utils and GLib's gio to check and launch the
# desktop entry; mtools and dosfstools for the kaventir command's diskette
# images; dpkg-dev and lintian for the package; clang-format for the
# layout check.
scripts/ensure-packages.sh test.sh cmake g++ libgtest-dev libvterm-dev clang dosbox nasm faketime \
  libsdl2-dev console-setup-linux xvfb xdotool libxtst6 dbus-x11 sway wtype desktop-file-utils \
  libglib2.0-bin mtools dosfstools dpkg-dev lintian dbus-daemon clang-format &&
  scripts/ensure-libfuzzer.sh test.sh || exit 1

preset=default
if [ "${1:-}" = --preset ]; then
  preset=${2:?"--preset needs the name of a configure preset"}
  shift 2
fi
# Where the presets put their builds (binaryDir in CMakePresets.json).
if [ "$preset" = default ]; then build=${BUILD_DIR:-build}; else build=${BUILD_DIR:-build-$preset}; fi
jobs=${JOBS:-$(nproc)}
logs=$build/test-logs
mkdir -p "$logs"

# phase NAME COMMAND...: runs the command into NAME's log; true if it succeeded.
phase_seconds=0
phase() {
  local name=$1 start=$SECONDS
  shift
  "$@" >"$logs/$name.log" 2>&1
  local status=$?
  phase_seconds=$((SECONDS - start))
  return $status
}

report() { printf '%-10s %s\n' "$1" "$2"; }

if ! phase configure cmake --preset "$preset" -B "$build" "$@"; then
  report configure "FAILED"
  cat "$logs/configure.log"
  exit 1
fi
report configure "ok (${phase_seconds} s)"

if ! phase build cmake --build "$build" -j"$jobs"; then
  report build "FAILED"
  # Everything but the progress lines: the compiler's errors in full.
  grep -Ev '^\[ *[0-9]+%\] |^-- ' "$logs/build.log"
  echo "(the whole output: $logs/build.log)"
  exit 1
fi
report build "ok (${phase_seconds} s)"

# Every test carries one of the labels that the documents and the phases
# below select by; a test without one would be missed by `ctest -L`.
unlabelled=$(ctest --test-dir "$build" -N -LE '^(unit|e2e|dosbox|fuzz)$' | sed -n 's/^ *Test *#[0-9]*: //p')
if [ -n "$unlabelled" ]; then
  report labels "FAILED: these tests have none of the labels unit, e2e, dosbox, fuzz"
  echo "$unlabelled"
  exit 1
fi

passed=0
failed=0
# What the configure step said about tests that are not there.
why_none() {
  if [ "$1" = fuzz ] && grep -q '^MELQUARD_FUZZ:BOOL=OFF$' "$build/CMakeCache.txt"; then
    echo "MELQUARD_FUZZ=OFF"
  else
    grep -m 1 -E "not built|not found" "$logs/configure.log" || echo "see $logs/configure.log"
  fi
}
# run_tests NAME CTEST-ARGUMENTS...: runs those tests and reports them; the
# failing ones' output is printed in full.
run_tests() {
  local name=$1
  shift
  local count
  count=$(ctest --test-dir "$build" -N "$@" | sed -n 's/^Total Tests: \([0-9]*\)$/\1/p')
  if [ "${count:-0}" = 0 ]; then
    report "$name" "none: $(why_none "$name")"
    return
  fi
  phase "$name" ctest --test-dir "$build" --output-on-failure -j"$jobs" "$@"
  # A skipped test (one whose tools are missing) counts as passed, as in
  # ctest's own count.
  local bad skipped note=""
  bad=$(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*' "$logs/$name.log" | grep -vc '\*\*\*Skipped')
  skipped=$(grep -Ec '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*Skipped' "$logs/$name.log")
  if [ "$skipped" != 0 ]; then note=", $skipped skipped"; fi
  # A run that breaks off before its tests counts all of them as failed.
  if [ "$bad" = 0 ] && ! grep -q '^100% tests passed' "$logs/$name.log"; then bad=$count; fi
  passed=$((passed + count - bad))
  failed=$((failed + bad))
  if [ "$bad" = 0 ]; then
    report "$name" "ok, $count of $count$note (${phase_seconds} s)"
    sed -n '/^The following tests did not run:/,/^$/p' "$logs/$name.log"
  else
    report "$name" "FAILED, $bad of $count$note (${phase_seconds} s)"
    # All but the lines of the tests that passed, of the starts and of
    # ctest's own count, which the closing line below replaces.
    grep -Ev '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* +Passed +[0-9.]+ sec$|^ +Start +[0-9]+: |^[0-9]+% tests passed|^Total Test time|^Internal ctest|^Test project' \
      "$logs/$name.log"
  fi
}

run_tests tests -LE fuzz
run_tests fuzz -L fuzz

# ctest's own closing line, over both runs: rounded, and below 100 while
# anything failed.
total=$((passed + failed))
percent=0
if [ "$total" -gt 0 ]; then percent=$(((passed * 200 + total) / (2 * total))); fi
if [ "$failed" -gt 0 ] && [ "$percent" -gt 99 ]; then percent=99; fi
echo "${percent}% tests passed, $failed tests failed out of $total"
[ "$failed" = 0 ] && [ "$total" -gt 0 ]
