#!/usr/bin/env bash
# Builds the Windows layer and its tests with mingw-w64 and runs them under Wine, in a
# fresh WINEPREFIX and on a private Xvfb display that this script starts and stops. Every
# Wine step is bounded by a timeout and the wineserver is killed at the end, so the suite
# cannot hang. Ends with the line "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
wine=${WINE:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}

if ! "$root/scripts/build-windows.sh"; then
  echo "0 passed, 1 failed"
  exit 1
fi

work=$(mktemp -d /tmp/cutloom-wine.XXXXXX)
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko installer prompts
xvfb_pid=""

cleanup() {
  timeout 20 "$wineserver" -k >/dev/null 2>&1
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody uses: Xvfb refuses one that is taken, so try a few.
for display in $(seq 90 130); do
  [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] && continue
  Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  sleep 0.5
  if kill -0 "$xvfb_pid" 2>/dev/null; then
    export DISPLAY=":$display"
    break
  fi
  xvfb_pid=""
done
if [ -z "$xvfb_pid" ]; then
  echo "test-windows: no Xvfb display could be started"
  echo "0 passed, 1 failed"
  exit 1
fi

if ! timeout 180 "$wine" wineboot --init >/dev/null 2>&1; then
  echo "test-windows: wineboot failed or timed out"
  echo "0 passed, 1 failed"
  exit 1
fi
timeout 60 "$wineserver" -w >/dev/null 2>&1

# Copies, so that the tests run from inside the prefix's C: drive as a Windows program would.
bin="$WINEPREFIX/drive_c/cutloom-tests"
mkdir -p "$bin"
cp "$root/build/windows/cutloom_win32_tests.exe" "$root/build/windows/blender.exe" "$bin/"

log="$work/tests.log"
timeout 300 "$wine" 'C:\cutloom-tests\cutloom_win32_tests.exe' --gtest_color=no "$@" 2>&1 | tr -d '\r' | tee "$log"
status=${PIPESTATUS[0]}

passed=$(grep -cE '^\[       OK \]' "$log")
failed=$(grep -E '^\[  FAILED  \] [A-Za-z0-9_/.]+\.[A-Za-z0-9_/]+ \([0-9]+ ms\)' "$log" | sort -u | wc -l)
if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
  echo "test-windows: the test program ended with status $status"
  failed=1
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
