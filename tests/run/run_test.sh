#!/usr/bin/env bash
# run.sh on this build's binaries, with no display: the vision stand-in needs
# none, a second run is refused before it touches anything, and Ctrl-C (SIGINT
# to the run's process group, as a terminal sends it) stops the program first
# and waits for it, then the simulators.
set -euo pipefail
src=$1 build=$2
work=$(mktemp -d)
run=$work/run
fail() { echo "FAIL: $*" >&2; exit 1; }
# Bounded wait: until "$@" succeeds or $1 tenths of a second have passed.
wait_for() { local n=$1; shift; for _ in $(seq "$n"); do "$@" && return 0; sleep 0.1; done; "$@"; }
free_port() {
  local p
  for _ in $(seq 50); do
    p=$((20000 + RANDOM % 30000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
  return 1
}
first=
sims=
cleanup() {
  [ -n "$first" ] && kill -KILL -- "-$first" 2>/dev/null || true
  # The simulators the run started, by the ids it wrote down.
  for p in $sims $(cat "$run/sims.pid" 2>/dev/null); do kill -KILL "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

export BREVIX_RUN_DIR=$run BREVIX_RUN_BUILD=$build
export BREVIX_PROG_PORT=$(free_port) BREVIX_VISION_PORT=$(free_port)
unset DISPLAY QT_QPA_PLATFORM QT_QUICK_BACKEND
set -m  # the run gets a process group of its own, as a terminal's job would
bash "$src/run.sh" >"$work/first.out" 2>&1 &
first=$!
set +m

app_log() { cat "$run"/tmp/brevix-kv31/*.log 2>/dev/null; }
running() { app_log | grep -q "event loop running."; }
wait_for 600 running || { cat "$work/first.out"; fail "the program did not come up"; }
wait_for 50 grep -q "listening" "$run/visionsim.log" || fail "vision stand-in: $(cat "$run/visionsim.log")"
sims=$(cat "$run/sims.pid")

banner=$(cat "$work/first.out")
for want in "Connect" "Automatic" "Start" "Position" "error popup" "$run/plc-control" "$run/head.txt" "Ctrl-C"; do
  grep -qF -- "$want" <<<"$banner" || fail "banner lacks '$want'"
done

# A second run: refused at once, nothing of the first touched.
# The first run's logs may grow meanwhile, but never lose what they held; the
# port link stays the same link.
mkdir "$work/before"
cp "$run"/*.log "$work/before/"
link_before=$(stat -c '%i %Y' "$run/plc-port")-$(readlink "$run/plc-port")
untouched() {
  for f in "$work"/before/*.log; do
    cmp -s -n "$(stat -c %s "$f")" "$f" "$run/$(basename "$f")" || { echo "$(basename "$f") lost its text"; return 1; }
  done
  [ "$(stat -c '%i %Y' "$run/plc-port")-$(readlink "$run/plc-port")" = "$link_before" ] || { echo "port link replaced"; return 1; }
}
set +e
timeout 60 bash "$src/run.sh" >"$work/second.out" 2>&1
rc=$?
set -e
[ "$rc" -ne 0 ] && [ "$rc" -ne 124 ] || fail "second run ended with $rc"
grep -q "another run is using $run" "$work/second.out" || fail "second run: $(cat "$work/second.out")"
untouched || fail "the second run touched the first one's files"
running || fail "the first run's program is gone"

# Ctrl-C.
kill -INT -- "-$first"
wait_for 600 bash -c "! kill -0 $first 2>/dev/null" || fail "run.sh did not end"
wait "$first" || true
first=
log=$(app_log)
grep -q "termination signal" <<<"$log" || fail "the program got no signal"
grep -q "Released properly." <<<"$log" || fail "the program did not shut down in order"
! grep -q "Serial port" <<<"$log" || fail "serial errors in the log: $(grep "Serial port" <<<"$log")"
! grep -hs "\[error\]" "$run"/tmp/brevix-kv31/inner/rw-*.txt || fail "errors on the rw logger"
out=$(cat "$work/first.out")
grep -q "stopping the simulators" <<<"$out" || fail "simulators not stopped: $out"
for p in $sims; do ! kill -0 "$p" 2>/dev/null || fail "simulator $p left running"; done
echo "run.sh: display-free start, refused second run and ordered stop all hold"
