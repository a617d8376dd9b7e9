#!/usr/bin/env bash
# Sets up the machine and builds Zevrik (the main job until the boot harness lands).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh" "$root/build"
