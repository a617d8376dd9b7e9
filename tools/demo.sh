#!/usr/bin/env bash
# Builds Zevrik and its demo disc, boots the disc headless for ten seconds of
# guest time and says where the pictures and the sound went.
#   tools/demo.sh [build folder] [output folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${2:-$build/demo-run}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --parallel 4 --target zevrik zevrik_demo_disc
mkdir -p "$out/frames"
"$build/cli/zevrik" --boot "$build/demo/demo.cue" --max-frames 600 \
  --press cross@240 --press circle@300 --press right@360+60 \
  --dump-frames "$out/frames" --every 60 --dump-audio "$out/demo.wav" \
  --dump-vram "$out/vram.png" --dump-ram "$out/ram.bin"
echo
echo "Frames (PNG, every 60th frame): $out/frames"
echo "Sound (WAV, 44.1 kHz stereo):   $out/demo.wav"
echo "VRAM picture at the end:        $out/vram.png"
