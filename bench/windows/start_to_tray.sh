#!/usr/bin/env bash
# Start to tray icon under Wine: the time from starting cutloom-desktop.exe --background
# to its icon being embedded in the X tray, beside the same time for tray_only.exe, a
# program that shows nothing but a tray icon, measured alternately in one Wine prefix on
# one Xvfb with trayer (Wine's notification area docks into it through XEmbed). Prints
# each program's median over the runs and the ratio of the two medians.
#
# Usage: bench/windows/start_to_tray.sh [runs]   (build/windows must hold both programs)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib/suite.sh"
runs=${1:-${BENCH_REPETITIONS:-5}}
wine=${WINE:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}
for exe in cutloom-desktop.exe tray_only.exe; do
  [ -f "$root/build/windows/$exe" ] || { echo "start_to_tray: no build/windows/$exe"; exit 1; }
done

export WINEPREFIX="$suite_work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
on_exit 'timeout 20 "$wineserver" -k >/dev/null 2>&1'
start_xvfb 1280x800x24 || { echo "start_to_tray: no Xvfb"; exit 1; }
trayer --edge top --align right --widthtype pixel --width 800 --height 24 >/dev/null 2>&1 &
stop_on_exit $!
timeout 180 "$wine" wineboot --init >/dev/null 2>&1 || { echo "start_to_tray: wineboot failed"; exit 1; }
bin="$WINEPREFIX/drive_c/bench"
mkdir -p "$bin"
cp "$root/build/windows/cutloom-desktop.exe" "$root/build/windows/tray_only.exe" "$bin/"

# Every icon is a window of Wine's explorer in trayer's panel; the icons of killed
# programs may stay, so a start counts from the number before it.
icons() {
  local panel
  panel=$(xdotool search --classname '^panel$' 2>/dev/null | head -n1)
  [ -n "$panel" ] || { echo 0; return; }
  xwininfo -id "$panel" -tree 2>/dev/null | grep -c '"explorer.exe"'
}

# time_to_tray exe args...: milliseconds from the start to one more icon; the program
# is killed afterwards.
time_to_tray() {
  local before start pid now
  before=$(icons)
  start=$(date +%s%N)
  "$wine" "$@" >/dev/null 2>&1 &
  pid=$!
  until [ "$(icons)" -gt "$before" ]; do
    sleep 0.01
    if (( ($(date +%s%N) - start) > 30000000000 )); then kill -KILL "$pid"; echo timeout; return; fi
  done
  now=$(date +%s%N)
  kill -KILL "$pid" 2>/dev/null
  { wait "$pid"; } 2>/dev/null
  echo $(( (now - start) / 1000000 ))
}

median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# The first start of each warms Wine (explorer, the loaded libraries) and is not counted.
time_to_tray 'C:\bench\tray_only.exe' >/dev/null
time_to_tray 'C:\bench\cutloom-desktop.exe' --background >/dev/null
baseline="" program=""
for ((i = 0; i < runs; i++)); do
  baseline+=" $(time_to_tray 'C:\bench\tray_only.exe')"
  program+=" $(time_to_tray 'C:\bench\cutloom-desktop.exe' --background)"
done
base_median=$(echo "$baseline" | median)
program_median=$(echo "$program" | median)
echo "tray_only.exe        start to tray icon, ms:$baseline (median $base_median)"
echo "cutloom-desktop.exe  start to tray icon, ms:$program (median $program_median)"
awk -v p="$program_median" -v b="$base_median" 'BEGIN { printf "ratio (program / tray only): %.2f\n", p / b }'
