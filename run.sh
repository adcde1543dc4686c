#!/usr/bin/env bash
# Builds the program and runs it against the simulated machine.
# The window opens on $DISPLAY, or on a private Xvfb display when there is none.
set -euo pipefail
cd "$(dirname "$0")"
top=$PWD
bash scripts/deps.sh
cmake -S . -B build-run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVIX_TESTS=OFF >/dev/null
cmake --build build-run -j"$(nproc)"

run=${BREVIX_RUN_DIR:-$top/.run}
mkdir -p "$run/data" "$run/tmp"
export BREVIX_DATA_DIR=${BREVIX_DATA_DIR:-$run/data}
export TMPDIR=$run/tmp

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT INT TERM

if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 70 99); do [ -e /tmp/.X$n-lock ] || { export DISPLAY=:$n; break; }; done
  Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >"$run/xvfb.log" 2>&1 & pids+=($!)
  sleep 1
  export QT_QUICK_BACKEND=software
  echo "no display: the window runs on Xvfb $DISPLAY (screenshot: DISPLAY=$DISPLAY import -window root shot.png)"
fi

echo "data: $BREVIX_DATA_DIR   logs: $TMPDIR/brevix-kv31"
(cd "$run" && "$top/build-run/bin/brevix-kv31" "$@") & app=$!
pids+=($app)
wait "$app"
