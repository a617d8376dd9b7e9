#!/usr/bin/env bash
# Frames per second of the boot harness (`zevrik --boot`), as multiples of
# real time (60 frames per second), on two discs: the demo disc (GTE, DMA
# ordering tables, CD-ROM, XA and SPU, polled vertical blank) and a disc
# booting the CPU-bound guest program cpu_loop. Each figure is the best of a
# few runs; the targets are 5x real time on the demo disc and 10x on the
# CPU-bound disc.
#   bench/harness_bench.sh [build folder] [frames] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
frames=${2:-600}
runs=${3:-3}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --parallel 4 --target zevrik zevrik_demo_disc guest_cpu_loop >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/files"
cp "$build/guest/cpu_loop.exe" "$work/files/LOOP.EXE"
printf 'BOOT = cdrom:\\LOOP.EXE;1\r\n' >"$work/files/SYSTEM.CNF"
python3 "$root/tools/mkdisc.py" --src "$work/files" --format iso "$work/cpu_loop.iso"

# Best frames per second of `runs` runs of `frames` frames.
best_fps() {
  local disc=$1 best=0 fps
  for _ in $(seq "$runs"); do
    fps=$(cd "$work" && "$build/cli/zevrik" --boot "$disc" --max-frames "$frames" 2>/dev/null |
      sed -n 's/.*\] wall .* s, \([0-9.]*\) frames\/s$/\1/p')
    [ -n "$fps" ] || { echo "harness_bench: no wall line for $disc" >&2; exit 1; }
    best=$(python3 -c "print(max($best, $fps))")
  done
  echo "$best"
}

report() {
  local name=$1 fps=$2 target=$3
  python3 - "$name" "$fps" "$target" <<'PY'
import sys
name, fps, target = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
times = fps / 60
verdict = "meets" if times >= target else "BELOW"
print("%-16s %8.1f frames/s  %5.2fx real time  (target %gx: %s)" % (name, fps, times, target, verdict))
PY
}

echo "zevrik --boot, $frames frames, best of $runs runs ($(basename "$build"))"
report "demo disc" "$(best_fps "$build/demo/demo.cue")" 5
report "cpu_loop disc" "$(best_fps "$work/cpu_loop.iso")" 10
