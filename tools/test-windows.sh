#!/usr/bin/env bash
# Builds the Windows programs (tools/build-windows.sh) and tries them under
# Wine: the test programs (less tests/windows_skips.txt), a headless boot of
# the demo disc whose frame pictures must equal the native build's, the
# player for 60 frames without a window, and the player's gpu renderer
# (Vulkan) whose pictures must equal the native player's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-windows}
host=${ZEVRIK_HOST_BUILD_DIR:-$root/build}
bash "$root/tools/build-windows.sh" "$out"

work=$(mktemp -d)
export ZEVRIK_WINEPREFIX="$work/wine"
bridge="$work/bridge"
mkdir -p "$bridge"
"$root/tools/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1 || true  # make the prefix
python3 "$root/tools/host-bridge.py" "$bridge" "$ZEVRIK_WINEPREFIX" &
bridge_pid=$!
cleanup() {
  kill "$bridge_pid" 2>/dev/null || true
  WINEPREFIX="$ZEVRIK_WINEPREFIX" /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export ZEVRIK_HOST_BRIDGE="Z:${bridge//\//\\}"

# SDL_gpu under Wine: winevulkan reaches Mesa's Vulkan driver only through
# Wine's X11 driver, so the Windows programs get a private X server.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; cleanup' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "windows: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"

# same_pictures LINUX WINDOWS WHAT: every picture in $work/LINUX has a
# byte-equal one of the same name in $work/WINDOWS, and there is at least one.
same_pictures() {
  local count=0 picture
  for picture in "$work/$1"/*.png; do
    [ -f "$picture" ] || continue
    cmp -s "$picture" "$work/$2/$(basename "$picture")" || { echo "windows: $3: $(basename "$picture") differs" >&2; exit 1; }
    count=$((count + 1))
  done
  [ "$count" -gt 0 ] || { echo "windows: no $3 were written" >&2; exit 1; }
  echo "windows: $count $3 equal"
}

echo "windows: core tests under Wine"
ctest --test-dir "$out" --output-on-failure --parallel "$(nproc)"

echo "windows: demo disc, 120 frames, pictures against the native build"
frames=120
mkdir -p "$work/win" "$work/linux"
(cd "$work" && "$root/tools/wine-run.sh" "$out/cli/zevrik.exe" --boot "$host/demo/demo.cue" \
  --max-frames $frames --dump-frames win --every 30 >/dev/null)
(cd "$work" && "$host/cli/zevrik" --boot "$host/demo/demo.cue" --max-frames $frames \
  --dump-frames linux --every 30 >/dev/null)
same_pictures linux win "frame pictures"

echo "windows: zevrik_sdl.exe, 60 frames without a window"
(cd "$work" && SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy \
  "$root/tools/wine-run.sh" "$out/player/zevrik_sdl.exe" "$host/demo/demo.cue" --frames 60 --hidden \
  --settings "$work/settings.json" >/dev/null)

echo "windows: zevrik_sdl.exe --renderer gpu (Vulkan), pictures against the native player's"
mkdir -p "$work/gpu-win" "$work/gpu-linux"
gpu_run=(--frames 64 --hidden --unthrottled --renderer gpu --resolution-scale 2 --dump-from 30 --dump-to 60)
(cd "$work" && SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy "$root/tools/wine-run.sh" \
  "$out/player/zevrik_sdl.exe" "$host/demo/demo.cue" "${gpu_run[@]}" --settings "$work/gpu-win.json" \
  --dump-dir gpu-win >"$work/gpu-win.log" 2>&1)
(cd "$work" && SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy "$host/player/zevrik_sdl" \
  "$host/demo/demo.cue" "${gpu_run[@]}" --settings "$work/gpu-linux.json" --dump-dir gpu-linux >/dev/null 2>&1)
grep -q "renderer: SDL_gpu vulkan" "$work/gpu-win.log" || { echo "windows: no SDL_gpu device" >&2; exit 1; }
same_pictures gpu-linux gpu-win "gpu pictures"
echo "windows: 4 passed, 0 failed"
