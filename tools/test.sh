#!/usr/bin/env bash
# Sets up the machine, builds Zevrik with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-test/ (or $BUILD_DIR) and runs its
# test suite there. The test programs are compiled from combined sources
# (ZEVRIK_UNITY_TESTS), which keeps a full build short. Extra arguments go to
# CMake's configure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-test}
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh" "$build" -DZEVRIK_SANITIZE=ON -DZEVRIK_WERROR=ON -DZEVRIK_UNITY_TESTS=ON "$@"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
