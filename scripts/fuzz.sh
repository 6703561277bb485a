#!/usr/bin/env bash
# Runs the fuzz targets for longer than the test suite does.
#   scripts/fuzz.sh            each target 300 s, one after the other
#   scripts/fuzz.sh 3600       each target an hour
# Builds them with the fuzz preset (clang++, or $CXX, in build-fuzz/); needs
# clang and libFuzzer's runtime for it, which it installs as root. Inputs
# that fail are kept in build-fuzz/artifacts/; the grown corpus in
# build-fuzz/corpus/. The settings file's inputs may reach a megabyte, so
# that first lines far longer than the five characters that count are tried.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
scripts/ensure-packages.sh fuzz.sh cmake clang
scripts/ensure-libfuzzer.sh fuzz.sh
build=${FUZZ_BUILD_DIR:-build-fuzz}
compiler=()
if [ -n "${CXX:-}" ]; then compiler=(-DCMAKE_CXX_COMPILER="$CXX"); fi
# A build-fuzz/ that this script once made of the fuzz folder alone is
# configured afresh from the top; its corpus stays.
fresh=()
if grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD/fuzz" "$build/CMakeCache.txt" 2>/dev/null; then fresh=(--fresh); fi
cmake --preset fuzz -B "$build" "${fresh[@]}" "${compiler[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target melquard_fuzzers
status=0
declare -A max_len=([key_decoder]=4096 [settings_file]=1048576)
for target in key_decoder settings_file; do
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
  echo "== fuzz_$target for $seconds s"
  "$build/fuzz/clang/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="${max_len[$target]}" -print_final_stats=1 -artifact_prefix="$build/artifacts/$target/" \
    "$build/corpus/$target" "fuzz/seeds/$target" || status=1
done
exit $status
