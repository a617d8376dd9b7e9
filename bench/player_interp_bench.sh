#!/usr/bin/env bash
# Frames per second of the player (`zevrik_sdl --unthrottled`) on the demo
# disc, with in-between pictures (--interp 120: two pictures a frame, one of
# them synthesized) beside one picture a frame (--interp 60). Runs without a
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

# Best frames per second of `runs` runs at one --interp rate.
best_fps() {
  local rate=$1 best=0 start end fps
  for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy "$build/player/zevrik_sdl" "$build/demo/demo.cue" \
      --hidden --unthrottled --frames "$frames" --interp "$rate" --settings "$work/settings.json" \
      >"$work/out.txt" 2>/dev/null
    end=$(date +%s.%N)
    fps=$(python3 -c "print($frames / ($end - $start))")
    best=$(python3 -c "print(max($best, $fps))")
  done
  echo "$best"
}

echo "zevrik_sdl --unthrottled, demo disc, $frames frames, best of $runs runs ($(basename "$build"))"
for rate in 60 120; do
  printf -- "--interp %-4s %8.1f frames/s\n" "$rate" "$(best_fps "$rate")"
  grep '^\[interp\]' "$work/out.txt" || true
done
