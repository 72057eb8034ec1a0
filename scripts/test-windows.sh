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

# Xvfb picks a free display itself and writes its number to fd 3, so that suites running
# side by side never race for one.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "test-windows: no Xvfb display could be started"
  echo "0 passed, 1 failed"
  exit 1
fi
export DISPLAY=":$(head -n 1 "$work/display")"

if ! timeout 180 "$wine" wineboot --init >/dev/null 2>&1; then
  echo "test-windows: wineboot failed or timed out"
  echo "0 passed, 1 failed"
  exit 1
fi
timeout 60 "$wineserver" -w >/dev/null 2>&1

# Copies, so that the tests run from inside the prefix's C: drive as a Windows program would.
bin="$WINEPREFIX/drive_c/cutloom-tests"
mkdir -p "$bin"
cp "$root/build/windows/cutloom_win32_tests.exe" "$root/build/windows/blender.exe" \
  "$root/build/windows/start_probe.exe" "$bin/"

log="$work/tests.log"
run_tests() {
  timeout 600 "$wine" 'C:\cutloom-tests\cutloom_win32_tests.exe' --gtest_color=no "$@" 2>&1 | tr -d '\r' | tee "$log"
  status=${PIPESTATUS[0]}
}
run_tests "$@"
# A program that never reached GoogleTest did not run at all (Wine could not start it);
# that is the machine, not a test: try once more, this time with Wine's error channel on.
if ! grep -q '^\[==========\]' "$log"; then
  echo "test-windows: the test program did not start (status $status); once more with Wine's errors shown"
  WINEDEBUG=err+all run_tests "$@"
fi

passed=$(grep -cE '^\[       OK \]' "$log")
failed=$(grep -E '^\[  FAILED  \] [A-Za-z0-9_/.]+\.[A-Za-z0-9_/]+ \([0-9]+ ms\)' "$log" | sort -u | wc -l)
if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
  echo "test-windows: the test program ended with status $status"
  failed=1
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
