#!/usr/bin/env bash
# Frames per second of zevrik_sdl on the demo disc with --unthrottled: the
# gpu renderer at scales 1, 2, 4 and 9 beside the software renderer at 1, 2
# and 4, in one run. Needs a build with the player and the demo disc
# (tools/build.sh); runs under the display in DISPLAY, or a private Xvfb.
#
#   bash bench/player_renderers_bench.sh [build folder] [frames] [renderers]
#
# Each row runs the player twice, for `frames` and for twice as many frames.
# "whole run" is frames / time of the first run, start-up (window, the host's
# GL driver, boot) included; "steady" is frames / the difference of the two
# run times, the rate once everything is up. `renderers` picks rows: "gpu",
# "software" or "gpu software" (the default). SDL's own SDL_RENDER_DRIVER
# (for instance "software") is passed through to the player.
set -euo pipefail

build=${1:-build}
frames=${2:-600}
renderers=${3:-gpu software}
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

# Seconds one run of the player takes: renderer scale frames.
run_seconds() {
  local start end
  start=$(date +%s.%N)
  "$player" "$disc" --settings "$work/settings.json" --hidden --unthrottled --frames "$3" \
    --renderer "$1" --resolution-scale "$2" >"$work/out.txt" 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
}

run() {  # renderer scale
  local once twice present
  once=$(run_seconds "$1" "$2" "$frames")
  twice=$(run_seconds "$1" "$2" $((2 * frames)))
  present=$(sed -n 's/.*target), \([a-z]*\) present.*/\1/p' "$work/out.txt" | head -1)
  if grep -q "renderer unavailable" "$work/out.txt"; then present="fell back to software"; fi
  awk -v r="$1" -v s="$2" -v f="$frames" -v a="$once" -v b="$twice" -v p="$present" \
    'BEGIN { d = b - a; st = d > 0 ? sprintf("%.1f", f / d) : "-"
             printf "%-9s %dx  whole run %7.1f frames/s  steady %7s frames/s  %s\n", r, s, f / a, st, p }'
}

echo "demo disc, $frames and $((2 * frames)) frames, --unthrottled ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)," \
  "SDL_RENDER_DRIVER=${SDL_RENDER_DRIVER:-default})"
for r in $renderers; do
  case $r in
  gpu) for s in 1 2 4 9; do run gpu "$s"; done ;;
  software) for s in 1 2 4; do run software "$s"; done ;;
  *) echo "unknown renderer $r (gpu or software)" >&2; exit 1 ;;
  esac
done
