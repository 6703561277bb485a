#!/usr/bin/env bash
# ensure-libfuzzer.sh CALLER — installs libFuzzer's runtime for the clang++
# on the PATH (or names it, as ensure-packages.sh does). Debian ships that
# runtime in a package of its own for each clang version: libclang-rt-N-dev
# for clang N. Without clang++ there is nothing to install.
set -euo pipefail
major=$(clang++ --version 2>/dev/null | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1) || true
[ -n "$major" ] || exit 0
exec "$(dirname "$0")/ensure-packages.sh" "$1" "libclang-rt-$major-dev"
