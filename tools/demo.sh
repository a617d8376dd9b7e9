#!/usr/bin/env bash
# The main job on a fresh machine: installs what is missing, builds Zevrik and
# its demo disc, then plays the disc in a window when a display is present.
# Without a display it boots the disc headless for ten seconds of guest time
# with scripted pad presses and says where the pictures and the sound went.
#   tools/demo.sh [build folder] [output folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
out=${2:-$build/demo-run}

bash "$root/tools/setup.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --parallel 4 --target zevrik zevrik_demo_disc

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && cmake --build "$build" --parallel 4 --target zevrik_sdl >/dev/null 2>&1; then
  echo "Playing the demo disc in a window (arrows, X/Z/S/A, Esc to quit)."
  exec "$build/player/zevrik_sdl" "$build/demo/demo.cue"
fi
echo "No display found: running the demo disc headless."

out=$(realpath -m "$out")
rm -rf "$out"
mkdir -p "$out/frames"
# zevrik keeps its zevrik_config.json in the folder it runs in.
cd "$out"
"$build/cli/zevrik" --boot "$build/demo/demo.cue" --max-frames 600 \
  --input-script "$root/guest/programs/demo/input_script.txt" \
  --dump-frames "$out/frames" --every 30 --dump-audio "$out/demo.wav" \
  --dump-vram "$out/vram.png" >"$out/harness.log"

grep -E 'first|STOP|wall' "$out/harness.log" || true
echo
echo "Frames (PNG, every 30th frame): $out/frames"
echo "Sound (WAV, 44.1 kHz stereo):   $out/demo.wav"
echo "VRAM picture at the end:        $out/vram.png"
echo "Harness report:                 $out/harness.log"
