#!/usr/bin/env bash
# Starts the program on a private Xvfb display and keeps a screenshot of it.
set -euo pipefail
bin=$1 out=$2 camlib=${3:-}
work=$(mktemp -d)
cleanup() { [ -n "${app:-}" ] && kill "$app" 2>/dev/null; [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
for n in $(seq 90 130); do [ -e /tmp/.X$n-lock ] || { disp=:$n; break; }; done
Xvfb "$disp" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 & xvfb=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${disp#:}" ] && break; sleep 0.1; done
mkdir -p "$work/tmp" "$work/data/brevix-kv31"
# The camera stand-in, so no "Missing DLL" box covers the window.
[ -n "$camlib" ] && printf '[CONF]\ncam_lib=%s\n' "$camlib" >"$work/data/brevix-kv31/settings.ini"
(cd "$work" && DISPLAY=$disp QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software TMPDIR=$work/tmp BREVIX_DATA_DIR=$work/data "$bin" >"$work/app.log" 2>&1) & app=$!
for _ in $(seq 150); do grep -qs "event loop running." "$work"/tmp/brevix-kv31/*.log && break; sleep 0.1; done
sleep 1
DISPLAY=$disp import -window root "$out"
colours=$(convert "$out" -format %k info:)
echo "screenshot: $out ($colours colours)"
[ "$colours" -gt 2 ]
