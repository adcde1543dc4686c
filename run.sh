#!/usr/bin/env bash
# Builds the program and runs it against the simulated machine: the PLC
# simulator with its handler model on a pseudo-terminal, the programmer
# simulator, the camera library stand-in and the vision-service stand-in.
# The window opens on $DISPLAY, or on a private Xvfb display when there is none.
set -euo pipefail
cd "$(dirname "$0")"
top=$PWD
# BREVIX_BUILD_DIR: run the binaries of an existing build instead of building.
build=${BREVIX_BUILD_DIR:-}
if [ -z "$build" ]; then
  build=$top/build-run
  bash scripts/deps.sh
  cmake -S . -B build-run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVIX_TESTS=OFF >/dev/null
  cmake --build build-run -j"$(nproc)"
fi
bin=$build/bin

run=${BREVIX_RUN_DIR:-$top/.run}
mkdir -p "$run/data/brevix-kv31" "$run/tmp"
export BREVIX_DATA_DIR=$run/data
export TMPDIR=$run/tmp
prog_port=${BREVIX_PROG_PORT:-8080}
vision_port=${BREVIX_VISION_PORT:-9001}
link=$run/plc-port
scene=$run/head.txt

# Points the program at the simulators (only these keys are touched).
ini=$BREVIX_DATA_DIR/brevix-kv31/settings.ini
ini_set() {
  touch "$ini"
  grep -q '^\[CONF\]' "$ini" || printf '[CONF]\n' >>"$ini"
  if grep -q "^$1=" "$ini"; then
    sed -i "s|^$1=.*|$1=$2|" "$ini"
  else
    sed -i "/^\[CONF\]/a $1=$2" "$ini"
  fi
}
ini_set serial_port "$link"
ini_set peer "127.0.0.1:$prog_port"
ini_set kvcv "127.0.0.1:$vision_port"
ini_set cam_lib "$build/tools/camsim/libcamsim.so"

# A first run starts with every socket of the four sites enabled in the job's
# register image (the socket mode then masks them).
job_ini=$BREVIX_DATA_DIR/brevix-kv31/CopyCat/settings.ini
if [ ! -e "$job_ini" ]; then
  mkdir -p "$(dirname "$job_ini")"
  printf '[PLC]\nCR011=ff00\nCR021=ff00\nCR031=ff00\nCR041=ff00\n' >"$job_ini"
fi

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT INT TERM

"$bin/plcsim" --link "$link" --machine --scene "$scene" --baud 115200 --control "$run/plc-control" \
  >"$run/plcsim.log" 2>&1 </dev/null & pids+=($!)
"$bin/progsim" --port "$prog_port" --job-ms 4000 --codes A1=0,0,0,0 --codes A2=0,5,0,0 --codes B1=0,0,0,0 \
  --codes B2=0,0,7,0 >"$run/progsim.log" 2>&1 </dev/null & pids+=($!)
"$build/tools/visionsim/visionsim" --port "$vision_port" --scale 0.5 >"$run/visionsim.log" 2>&1 </dev/null & pids+=($!)
export BREVIX_CAMSIM_SCENE=$scene BREVIX_CAMSIM_TARGET="0 0" BREVIX_CAMSIM_SCALE=0.5
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done

if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 70 99); do [ -e /tmp/.X$n-lock ] || { export DISPLAY=:$n; break; }; done
  Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >"$run/xvfb.log" 2>&1 & pids+=($!)
  sleep 1
  export QT_QUICK_BACKEND=software
  echo "no display: the window runs on Xvfb $DISPLAY (screenshot: DISPLAY=$DISPLAY import -window root shot.png)"
fi

echo "simulators: PLC on $link, programmers on 127.0.0.1:$prog_port, vision on 127.0.0.1:$vision_port"
echo "PLC operator commands (e.g. 'alarm 0x0001 0', 'get DT 100'): echo CMD > $run/plc-control"
echo "data: $BREVIX_DATA_DIR   logs: $TMPDIR/brevix-kv31   simulator logs: $run/*.log"
(cd "$run" && "$bin/brevix-kv31" "$@") & app=$!
pids+=($app)
wait "$app"
