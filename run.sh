#!/usr/bin/env bash
# Builds the program and runs it against the simulated machine: the PLC
# simulator with its handler model on a pseudo-terminal, the programmer
# simulator, the camera library stand-in and the vision-service stand-in.
# The window opens on $DISPLAY, or on a private Xvfb display when there is none.
# One run per run folder ($BREVIX_RUN_DIR, default .run): a second one is
# refused before it touches anything. Ctrl-C stops the program first, waits
# for its shut-down, then stops the simulators.
# BREVIX_RUN_BUILD=DIR runs the binaries of an existing build folder instead
# of building into build-run (no package check, no build).
# For benchmarks: BREVIX_PROG_JOB_MS sets the programmers' job length (default
# 4000), BREVIX_PLCSIM_OPTS adds options to the PLC simulator (its model
# timings, e.g. "--place-ms 100 --sort-ms 50").
set -euo pipefail
cd "$(dirname "$0")"
top=$PWD

run=${BREVIX_RUN_DIR:-$top/.run}
mkdir -p "$run"
# Held by this script and everything it starts, until the last of them ends.
exec 9>>"$run/run.lock"
if ! flock -n 9; then
  echo "run.sh: another run is using $run (pid $(cat "$run/run.pid" 2>/dev/null || echo '?')); stop it first (Ctrl-C there)." >&2
  exit 1
fi
echo $$ >"$run/run.pid"

if [ -n "${BREVIX_RUN_BUILD:-}" ]; then
  build=$(cd "$BREVIX_RUN_BUILD" && pwd)
else
  build=$top/build-run
  bash scripts/deps.sh
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVIX_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)"
fi
bin=$build/bin

mkdir -p "$run/data/brevix-kv31" "$run/tmp"
export BREVIX_DATA_DIR=$run/data
export TMPDIR=$run/tmp
prog_port=${BREVIX_PROG_PORT:-8080}
vision_port=${BREVIX_VISION_PORT:-9001}
link=$run/plc-port
scene=$run/head.txt
control=$run/plc-control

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

# A first run starts from a sample register image, pushed to the PLC at start,
# so that a new user sees a working machine: every socket of the four sites
# enabled (the socket mode then masks them), a tray of 4 rows and 5 columns,
# three taught tray places (X/Y in steps) in the job's file; the machine
# parameters at their "Defaults" in the global file, where they live.
# Words are stored low byte first: 1000 = 0x03e8 is "e803".
job_ini=$BREVIX_DATA_DIR/brevix-kv31/CopyCat/settings.ini
if [ ! -e "$job_ini" ]; then
  mkdir -p "$(dirname "$job_ini")"
  printf '%s\n' '[PLC]' CR011=ff00 CR021=ff00 CR031=ff00 CR041=ff00 \
    DD32580=0400 DD32581=0500 DD32586=0100 \
    DD32470=e803 DD32471=d007 DD32472=8813 DD32473=d007 DD32474=e803 DD32475=8813 >"$job_ini"
  if ! grep -q '^\[PLC\]' "$ini"; then
    printf '%s\n' '[PLC]' DD32450=0a00 DD32451=1400 DD32452=0a00 DD32453=1400 DD32454=c800 DD32455=c800 \
      DD32456=c800 DD32457=c800 DD32458=0000 DD32485=f401 DD32486=e803 DD32487=0200 DD32488=0200 \
      DD32489=0000 >>"$ini"
  fi
fi

# The simulators and Xvfb run in sessions of their own: the terminal's Ctrl-C
# reaches only this script and the program, so they outlive its shut-down.
sims=()
app=
stopping=
stop_all() {
  [ -n "$stopping" ] && return
  stopping=1
  trap '' INT TERM
  if [ -n "$app" ] && kill -0 "$app" 2>/dev/null; then
    echo "run.sh: stopping the program ..."
    kill -TERM "$app" 2>/dev/null || true
    for _ in $(seq 300); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app" 2>/dev/null && { echo "run.sh: the program did not end; killing it" >&2; kill -KILL "$app" 2>/dev/null || true; }
  fi
  [ -n "$app" ] && { wait "$app" 2>/dev/null || true; }
  if [ ${#sims[@]} -gt 0 ]; then
    echo "run.sh: stopping the simulators ..."
    for p in "${sims[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
    for p in "${sims[@]}"; do wait "$p" 2>/dev/null || true; done
  fi
  echo "run.sh: stopped."
}
trap stop_all EXIT
trap 'stop_all; exit 130' INT
trap 'stop_all; exit 143' TERM

# shellcheck disable=SC2086  # BREVIX_PLCSIM_OPTS is a list of options
setsid "$bin/plcsim" --link "$link" --machine --scene "$scene" --baud 115200 --control "$control" ${BREVIX_PLCSIM_OPTS:-} \
  >"$run/plcsim.log" 2>&1 </dev/null & sims+=($!)
# What the simulated programmers answer to Connect: the job's mode and name and a
# few keys for the production page's configuration box.
printf '%s\n' '{"mode":"S4","name":"CopyCat","device":"SPI flash 64 Mbit","image":"demo-image.bin","checksum":"0x3F2A51C0","verify":"on"}' >"$run/progsim-conf.json"
setsid "$bin/progsim" --port "$prog_port" --job-ms "${BREVIX_PROG_JOB_MS:-4000}" --codes A1=0,0,0,0 --codes A2=0,5,0,0 --codes B1=0,0,0,0 \
  --codes B2=0,0,7,0 --conf "$run/progsim-conf.json" >"$run/progsim.log" 2>&1 </dev/null & sims+=($!)
setsid "$build/tools/visionsim/visionsim" --port "$vision_port" --scale 0.5 >"$run/visionsim.log" 2>&1 </dev/null & sims+=($!)
echo "${sims[*]}" >"$run/sims.pid"
export BREVIX_CAMSIM_SCENE=$scene BREVIX_CAMSIM_TARGET="0 0" BREVIX_CAMSIM_SCALE=0.5
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done

shot=
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 70 99); do [ -e /tmp/.X$n-lock ] || { export DISPLAY=:$n; break; }; done
  setsid Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >"$run/xvfb.log" 2>&1 </dev/null & sims+=($!)
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.1; done
  export QT_QUICK_BACKEND=software
  echo "${sims[*]}" >"$run/sims.pid"
  shot="  no display here: the window runs on Xvfb $DISPLAY; screenshot: DISPLAY=$DISPLAY import -window root shot.png"
fi

cat <<EOF
The simulated machine:
  PLC simulator on $link (log $run/plcsim.log)
  programmer simulator on 127.0.0.1:$prog_port (log $run/progsim.log)
  vision stand-in on 127.0.0.1:$vision_port (log $run/visionsim.log); camera stand-in loaded by the program
Operating the machine from the window:
  1. Connect (tool bar) contacts the programmers, saves their configuration and pushes
     the register image to the PLC; the programmer service starts at the end of the push.
  2. Automatic shows the production page: Start runs automatic processing, Stop ends it;
     each socket's lamp turns orange while it is programmed, then green (pass) or red.
  3. Position shows the teaching page: jog X/Y/Z, probe heights, teach the socket
     positions with the camera image.
  Errors show in the error popup (one title per source: Machine, Automatic, Device, Eye,
  Vision; CLOSE empties it); the PLC's alarms show as labels in the tool bar.
Simulators' control files:
  $control   PLC operator commands (a FIFO: every line is carried out, in order), e.g.
      echo 'alarm 0x0001 0' > $control; echo 'get DT 100' > $control
    (WR 4 / WR 5 alarm words, 'alarm 0 0' clears; 'set AREA ADDR VALUE', 'bit AREA ADDR BIT 0|1',
    'quit'); the answers go to $run/plcsim.log.
  $scene   head position "x y z", written by the PLC simulator, read by the camera stand-in.
Data: $BREVIX_DATA_DIR   program logs: $TMPDIR/brevix-kv31
Ctrl-C stops the program, waits for its shut-down, then stops the simulators.
EOF
[ -n "$shot" ] && echo "$shot"

(cd "$run" && exec "$bin/brevix-kv31" "$@") & app=$!
# A signal ends this wait early; the traps then stop everything in order.
rc=0
wait "$app" || rc=$?
exit "$rc"
