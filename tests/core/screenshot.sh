#!/usr/bin/env bash
# Starts the program on a private Xvfb display and keeps a screenshot of it.
# With the PLC and programmer simulators given, the window is taken after it
# has booted against them (port open, register image pushed, service running).
set -euo pipefail
bin=$1 out=$2 camlib=${3:-} plcsim=${4:-} progsim=${5:-}
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
for n in $(seq 90 130); do [ -e /tmp/.X$n-lock ] || { disp=:$n; break; }; done
Xvfb "$disp" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 & pids+=($!)
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${disp#:}" ] && break; sleep 0.1; done
mkdir -p "$work/tmp" "$work/data/brevix-kv31"
ini=$work/data/brevix-kv31/settings.ini
printf '[CONF]\n' >"$ini"
# The camera stand-in, so no "Missing DLL" box covers the window.
[ -n "$camlib" ] && printf 'cam_lib=%s\n' "$camlib" >>"$ini"
if [ -n "$plcsim" ]; then
  "$plcsim" --link "$work/plc" --machine >"$work/plcsim.log" 2>&1 </dev/null & pids+=($!)
  for _ in $(seq 50); do [ -e "$work/plc" ] && break; sleep 0.1; done
  printf 'serial_port=%s\n' "$work/plc" >>"$ini"
fi
if [ -n "$progsim" ]; then
  port=$((20000 + RANDOM % 20000))
  "$progsim" --port "$port" --quiet >"$work/progsim.log" 2>&1 </dev/null & pids+=($!)
  printf 'peer=127.0.0.1:%s\n' "$port" >>"$ini"
fi
(cd "$work" && DISPLAY=$disp QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software TMPDIR=$work/tmp BREVIX_DATA_DIR=$work/data "$bin" >"$work/app.log" 2>&1) & pids+=($!)
for _ in $(seq 150); do grep -qs "event loop running." "$work"/tmp/brevix-kv31/*.log && break; sleep 0.1; done
# The port opens and the image is pushed within a second or two.
sleep "${BREVIX_SHOT_SETTLE:-3}"
DISPLAY=$disp import -window root "$out"
colours=$(convert "$out" -format %k info:)
echo "screenshot: $out ($colours colours)"
[ "$colours" -gt 2 ]
