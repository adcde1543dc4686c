#!/usr/bin/env bash
# Memory over a shift: runs the real program in production against the
# simulated machine (run.sh's simulators, short jobs, a shortened site-worker
# second) until SITE_RUNS site runs are done, sampling its resident memory;
# with --heaptrack it also records the heap after warm-up and prints what is
# still held by call stack. Figures and how to read them: README.md here.
#
#   tools/bench/shift.sh [SITE_RUNS=7000] [--heaptrack]
#
# Needs a test build (BREVIX_TEST_BUILD=ON) in build/ or $BREVIX_BENCH_BUILD.
# Results go to $SHIFT_OUT (default <build>/shift): samples.csv (one line every
# 5 s), summary.txt, and with --heaptrack heaptrack.zst and heaptrack.txt.
# The bench ends by itself after SHIFT_TIMEOUT_S (default 5400 s); the timeout
# here only backs that up.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${BREVIX_BENCH_BUILD:-$top/build}" && pwd)
runs=7000
profile=
for a in "$@"; do
  case $a in
    --heaptrack) profile=1 ;;
    *[!0-9]* | '') echo "usage: $0 [SITE_RUNS] [--heaptrack]" >&2; exit 2 ;;
    *) runs=$a ;;
  esac
done
out=${SHIFT_OUT:-$build/shift}
mkdir -p "$out"
export SHIFT_TIMEOUT_S=${SHIFT_TIMEOUT_S:-5400}
export SHIFT_NAME=${SHIFT_NAME:-shift-$(basename "$out")}

cmake --build "$build" -j4 --target shift_bench brevix-kv31 plcsim progsim visionsim camsim uiprobe >/dev/null

args=("$runs" "$out/samples.csv")
if [ -n "$profile" ]; then
  rm -f "$out"/heaptrack.zst "$out"/heaptrack.gz
  args+=("$out/heaptrack")
fi
echo "shift.sh: $runs site runs, results in $out (load: $(cut -d' ' -f1-3 /proc/loadavg))"
rc=0
timeout --signal=TERM --kill-after=120 $((SHIFT_TIMEOUT_S + 600)) "$build/bin/shift_bench" "${args[@]}" \
  | tee "$out/summary.txt" || rc=$?

if [ -n "$profile" ]; then
  data=$(ls "$out"/heaptrack.zst "$out"/heaptrack.gz 2>/dev/null | head -1 || true)
  if [ -z "$data" ]; then
    echo "shift.sh: no heaptrack recording (see $out/heaptrack.log)" >&2
    exit 1
  fi
  # Held at the end of the recording, by call stack: what grew after warm-up.
  heaptrack_print -f "$data" --print-leaks -n 20 -s 3 >"$out/heaptrack.txt" 2>&1 || true
  echo
  grep -E '^(total runtime|calls to allocation|temporary memory|peak heap memory|peak RSS|total memory leaked)' \
    "$out/heaptrack.txt" || true
  echo "shift.sh: call stacks in $out/heaptrack.txt"
fi
exit "$rc"
