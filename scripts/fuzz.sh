#!/usr/bin/env bash
# Runs the fuzz targets for longer than the test suite does.
#   scripts/fuzz.sh            each target 300 s, one after the other
#   scripts/fuzz.sh 3600       each target an hour
# Needs clang++ with libFuzzer (Debian: clang libclang-rt-14-dev). Inputs
# that fail are kept in build-fuzz/artifacts/; the grown corpus in
# build-fuzz/corpus/. The settings file's inputs may reach a megabyte, so
# that first lines far longer than the five characters that count are tried.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
scripts/ensure-packages.sh fuzz.sh cmake clang libclang-rt-14-dev
build=${FUZZ_BUILD_DIR:-build-fuzz}
cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER="${CXX:-clang++}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
status=0
declare -A max_len=([key_decoder]=4096 [settings_file]=1048576)
for target in key_decoder settings_file; do
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
  echo "== fuzz_$target for $seconds s"
  "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="${max_len[$target]}" \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target/" \
    "$build/corpus/$target" "fuzz/seeds/$target" || status=1
done
exit $status
