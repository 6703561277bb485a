#!/usr/bin/env bash
# format-check.sh [FILE...] — do the C++ files follow .clang-format? Prints
# each file that clang-format would change with the number of its lines that
# would change, and fails when there is any; all the project's C++ files
# when none are named. `git clang-format` formats only what you changed.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh format-check.sh clang-format || exit 1

if (($#)); then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi
differing=0
lines=0
for f in "${files[@]}"; do
  n=$(clang-format --style=file "$f" | diff -- "$f" - | grep -c '^<')
  if ((n)); then
    printf '%s: %d lines\n' "$f" "$n"
    differing=$((differing + 1))
    lines=$((lines + n))
  fi
done
if ((differing)); then
  echo "format-check.sh: $differing of ${#files[@]} files differ from .clang-format ($lines lines)"
  exit 1
fi
echo "format-check.sh: ${#files[@]} files as .clang-format lays them out"
