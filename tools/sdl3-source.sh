#!/usr/bin/env bash
# Unpacks Debian's SDL3 3.2.10 source package into the folder given as $1.
# Debian 12 has no SDL3; its next release (trixie) carries the 3.2.10 source.
set -euo pipefail
exec bash "$(dirname "$0")/debian-source.sh" trixie libsdl3 3.2.10 "$1"
