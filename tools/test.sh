#!/usr/bin/env bash
# Sets up the machine, builds Zevrik and runs its test suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh" "$build" -DZEVRIK_WERROR=ON "$@"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
