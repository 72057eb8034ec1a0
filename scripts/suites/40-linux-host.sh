#!/usr/bin/env bash
# The Linux host layer against a real X server: starts its own Xvfb and openbox on a free
# display, runs the end-to-end program, and stops both again. Bounded by timeouts.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program="$root/build/asan/e2e/linux_host_e2e"
if [ ! -x "$program" ]; then
  echo "linux host e2e: $program is missing"
  echo "0 passed, 1 failed"
  exit 1
fi

display=""
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "linux host e2e: no free display"; echo "0 passed, 1 failed"; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
HOME="$work" XDG_CONFIG_HOME="$work/config" openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
log="$work/e2e.log"
timeout 180 "$program" 2>&1 | tee "$log"
passed=$(grep -cE '^\[       OK \]' "$log")
failed=$(grep -cE '^\[  FAILED  \] [A-Za-z0-9_]+\.[A-Za-z0-9_]+ \(' "$log")
if ! grep -qE '^\[==========\] [0-9]+ tests? from .* ran' "$log"; then
  failed=$((failed + 1))  # crashed or timed out
fi
echo "$passed passed, $failed failed"
