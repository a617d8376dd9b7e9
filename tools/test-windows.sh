#!/usr/bin/env bash
# Builds the Windows programs (tools/build-windows.sh) and tries them under
# Wine: the test programs (less tests/windows_skips.txt), a headless boot of
# the demo disc whose frame pictures must equal the native build's, the
# player for 60 frames without a window, the player's gpu renderer (Vulkan)
# whose pictures must equal the native player's, and launcher.exe's window and
# wrapper mode.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-windows}
host=${ZEVRIK_HOST_BUILD_DIR:-$root/build}
bash "$root/tools/build-windows.sh" "$out" -DZEVRIK_UNITY_TESTS=ON
# The native programs whose results the Windows ones must match.
cmake --build "$host" --parallel "$(nproc)" --target zevrik zevrik_sdl

work=$(mktemp -d)
export ZEVRIK_WINEPREFIX="$work/wine"
bridge="$work/bridge"
mkdir -p "$bridge"
"$root/tools/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1 || true  # make the prefix
# wineboot finishes setting the prefix up (its drivers, Vulkan's among them)
# in the background: wait for it before any test starts.
WINEPREFIX="$ZEVRIK_WINEPREFIX" /usr/lib/wine/wineserver -w 2>/dev/null || true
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

echo "windows: test programs under Wine"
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
# The native run only makes the reference pictures. Mesa's Vulkan driver, gone
# by the time a sanitized build's leak check runs, leaves allocations behind
# that the check would count against the player.
(cd "$work" && SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy ASAN_OPTIONS=detect_leaks=0 "$host/player/zevrik_sdl" \
  "$host/demo/demo.cue" "${gpu_run[@]}" --settings "$work/gpu-linux.json" --dump-dir gpu-linux >/dev/null 2>&1)
grep -q "renderer: SDL_gpu vulkan" "$work/gpu-win.log" || { echo "windows: no SDL_gpu device" >&2; exit 1; }
same_pictures gpu-linux gpu-win "gpu pictures"
echo "windows: 4 passed, 0 failed"

# launcher.exe under Wine on the private X display (Wine's OpenGL over Mesa):
# its window opens and draws, closes with Alt+F4 (Windows turns it into a
# close request) with exit code 0; then its wrapper mode runs a failing
# player (zevrik.exe on a missing disc, a path with spaces), keeps the
# player's standard error in the log, writes last_error.txt and starts the
# window again. The launcher's data folder is the prefix's APPDATA.
echo "windows: launcher.exe, its window and its wrapper mode under Xvfb"
appdata="$ZEVRIK_WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming"
[ -d "$appdata" ] || { echo "windows: no APPDATA folder in the Wine prefix ($appdata)" >&2; exit 1; }
# No release check: the launcher must not reach for the network here.
mkdir -p "$appdata/Zevrik"
printf '{"check_updates": false}' > "$appdata/Zevrik/launcher.json"
launcher_window() {  # the window's X id, once it has drawn for a moment
  local id=""
  for _ in $(seq 120); do
    id=$(xdotool search --name '^Zevrik$' 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && break
    sleep 0.25
  done
  [ -n "$id" ] || { echo "windows: the launcher window did not open" >&2; return 1; }
  sleep 2
  echo "$id"
}
launcher_close() {  # Alt+F4, then wait until the window is gone
  xdotool windowfocus --sync "$1" >/dev/null 2>&1 || true
  xdotool key --clearmodifiers alt+F4
  for _ in $(seq 80); do
    xdotool search --name '^Zevrik$' >/dev/null 2>&1 || return 0
    sleep 0.25
  done
  echo "windows: the launcher window did not close" >&2
  return 1
}
(cd "$work" && "$root/tools/wine-run.sh" "$out/launcher/launcher.exe" >/dev/null 2>&1; echo $? > "$work/launcher.code") &
launcher_pid=$!
window=$(launcher_window)
import -window "$window" "$work/launcher.png"
# The panel's background and the red Play button must both be there.
colours=$(convert "$work/launcher.png" -format %c histogram:info:-)
panel=$(sed -n 's/^ *\([0-9]*\): (7,7,11) .*/\1/p' <<<"$colours")
play=$(sed -n 's/^ *\([0-9]*\): (215,23,42) .*/\1/p' <<<"$colours")
if [ "${panel:-0}" -lt 100000 ] || [ "${play:-0}" -lt 10000 ]; then
  echo "windows: the launcher window did not draw its panel and Play button ($panel, $play pixels)" >&2
  exit 1
fi
launcher_close "$window"
wait "$launcher_pid"
[ "$(cat "$work/launcher.code")" = 0 ] || { echo "windows: launcher.exe ended with $(cat "$work/launcher.code")" >&2; exit 1; }

missing_disc='Z:\no such folder\disc.cue'
(cd "$work" && "$root/tools/wine-run.sh" "$out/launcher/launcher.exe" --run "Z:${out//\//\\}\\cli\\zevrik.exe" \
  --boot "$missing_disc" --max-frames 1 >/dev/null 2>&1) ||
  { echo "windows: the launcher's wrapper mode did not end with 0" >&2; exit 1; }
notice=$(cat "$appdata/Zevrik/logs/last_error.txt" 2>/dev/null || true)
if [ "$(head -n 1 <<<"$notice")" != "The game exited with code 1." ] || ! grep -qF "$missing_disc" <<<"$notice" ||
   ! grep -qF "$missing_disc" "$appdata/Zevrik/logs/zevrik_sdl.log"; then
  echo "windows: the wrapper's log or notice is wrong:" >&2
  echo "$notice" >&2
  exit 1
fi
window=$(launcher_window)  # started again by the wrapper
launcher_close "$window"
echo "windows launcher: 2 passed, 0 failed"
