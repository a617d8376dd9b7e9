#!/usr/bin/env bash
# Frames per second of zevrik_sdl on the demo disc with --unthrottled: the
# gpu renderer at scales 1, 2, 4 and 9 beside the software renderer at 1, 2
# and 4, in one run. Needs a build with the player and the demo disc
# (tools/build.sh); runs under the display in DISPLAY, or a private Xvfb.
#
#   bash bench/player_renderers_bench.sh [build folder] [frames]
set -euo pipefail

build=${1:-build}
frames=${2:-600}
player="$build/player/zevrik_sdl"
disc="$build/demo/demo.cue"
for f in "$player" "$disc"; do
  [ -e "$f" ] || { echo "missing $f (build the player and zevrik_demo_disc first)" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$work/display")"
fi
export SDL_AUDIO_DRIVER=dummy

run() {  # renderer scale
  local start end out present
  start=$(date +%s.%N)
  out=$("$player" "$disc" --settings "$work/settings.json" --hidden --unthrottled --frames "$frames" \
        --renderer "$1" --resolution-scale "$2" 2>&1)
  end=$(date +%s.%N)
  present=$(printf '%s\n' "$out" | sed -n 's/.*target), \([a-z]*\) present.*/\1/p' | head -1)
  if printf '%s\n' "$out" | grep -q "renderer unavailable"; then present="fell back to software"; fi
  awk -v r="$1" -v s="$2" -v f="$frames" -v a="$start" -v b="$end" -v p="$present" \
    'BEGIN { printf "%-9s %dx  %7.1f frames/s  %s\n", r, s, f / (b - a), p }'
}

echo "demo disc, $frames frames, --unthrottled ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
for s in 1 2 4 9; do run gpu "$s"; done
for s in 1 2 4; do run software "$s"; done
