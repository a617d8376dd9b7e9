#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) into build-fuzz/ (or $FUZZ_BUILD_DIR), makes
# their seed corpora in a temporary folder and runs every target for a
# bounded time, as many at once as there are cores.
#
#   tools/fuzz.sh [--seconds N] [--skip NAME]... [NAME]...
#
# FUZZ_JOBS (default: the number of cores) bounds the build jobs and the
# targets run at once.
# NAME is a reader (fuzz/NAME.cpp); none given means all. A crash, a sanitizer
# report, a run of one input longer than 25 s (a hang) or an allocation over
# 1 GiB fails the target; the script then exits 1 after printing the end of
# that target's log. Inputs that failed are kept in build-fuzz/artifacts/ and
# replay with build-fuzz/fuzz/fuzz_NAME <file>.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=20
jobs=${FUZZ_JOBS:-$(nproc)}
skip=()
only=()
while (($#)); do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --skip) skip+=("$2"); shift 2 ;;
    *) only+=("$1"); shift ;;
  esac
done

bash "$root/tools/setup.sh"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DZEVRIK_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=Fuzz -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" >/dev/null
cmake --build "$build" --parallel "$jobs"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/fuzz/zevrik_fuzz_seeds" "$work/seeds"
artifacts="$build/artifacts"
mkdir -p "$artifacts"

names=()
for exe in "$build"/fuzz/fuzz_*; do
  name=${exe##*/fuzz_}
  if ((${#only[@]})) && [[ " ${only[*]} " != *" $name "* ]]; then continue; fi
  if [[ " ${skip[*]-} " == *" $name "* ]]; then echo "fuzz: $name skipped"; continue; fi
  names+=("$name")
done

# One run: new inputs go to a corpus folder of its own, the seeds are read only.
run_one() {
  local name=$1
  mkdir -p "$work/corpus/$name"
  timeout -k 10 $((seconds + 120)) "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=25 \
    -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1 -artifact_prefix="$artifacts/$name-" \
    "$work/corpus/$name" "$work/seeds/$name" >"$work/$name.log" 2>&1
  echo $? >"$work/$name.rc"
}
export -f run_one
export build work seconds artifacts
printf '%s\n' "${names[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

passed=0
failed=0
printf '%-14s %8s %8s %7s %6s %s\n' reader runs exec/s cov ft corpus
for name in "${names[@]}"; do
  log="$work/$name.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\/[0-9a-zA-Z]*\).*/\1/p' <<<"$last")
  printf '%-14s %8s %8s %7s %6s %s\n' "$name" "${runs:--}" "${speed:--}" "${cov:--}" "${ft:--}" "${corp:--}"
  if [ "$(cat "$work/$name.rc")" = 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "---- fuzz_$name failed (exit $(cat "$work/$name.rc")); end of its log:"
    grep -v '^#[0-9]' "$log" | tail -60
    echo "----"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" = 0 ]
