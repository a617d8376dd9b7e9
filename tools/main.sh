#!/usr/bin/env bash
# The main job: sets up the machine, builds Zevrik and runs the demo disc
# headless (tools/demo.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec bash "$root/tools/demo.sh" "$@"
