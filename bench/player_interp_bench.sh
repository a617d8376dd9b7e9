#!/usr/bin/env bash
# Frames per second of the player (`zevrik_sdl --unthrottled`) on the demo
# disc, with in-between pictures (--interp 120: two pictures a frame, one of
# them synthesized) beside one picture a frame (--interp 60), with the
# software renderer and with the gpu renderer at scale 1. Runs without a
# display (SDL's offscreen video driver, dummy audio); each figure is the best
# of a few runs. The [interp] line gives the synthesis time per picture.
#   bench/player_interp_bench.sh [build folder] [frames] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
frames=${2:-1200}
runs=${3:-3}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --parallel 3 --target zevrik_sdl zevrik_demo_disc >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Best frames per second of `runs` runs of one renderer at one --interp rate.
best_fps() {
  local renderer=$1 rate=$2 best=0 start end fps
  for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy "$build/player/zevrik_sdl" "$build/demo/demo.cue" \
      --hidden --unthrottled --frames "$frames" --interp "$rate" --renderer "$renderer" --resolution-scale 1 --settings "$work/settings.json" \
      >"$work/out.txt" 2>&1
    end=$(date +%s.%N)
    fps=$(python3 -c "print($frames / ($end - $start))")
    best=$(python3 -c "print(max($best, $fps))")
  done
  echo "$best"
}

echo "zevrik_sdl --unthrottled, demo disc, $frames frames, best of $runs runs ($(basename "$build"))"
for renderer in software gpu; do
  for rate in 60 120; do
    printf -- "%-8s --interp %-4s %8.1f frames/s\n" "$renderer" "$rate" "$(best_fps "$renderer" "$rate")"
    grep -E '^\[interp\]|renderer unavailable' "$work/out.txt" || true
  done
done
