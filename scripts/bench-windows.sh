#!/usr/bin/env bash
# The Windows benchmark: builds the Windows layer and runs host_tick_bench under Wine in
# a fresh WINEPREFIX (one tracker tick with 300 processes on the Win32 host against a bare
# process walk in the same run; the target is a ratio of at most 1.3). Every Wine step is
# bounded by a timeout and the prefix's wineserver is stopped at the end.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
wine=${WINE:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}

"$root/scripts/build-windows.sh" >/dev/null || { echo "bench-windows: the Windows build failed"; exit 1; }
work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'timeout 20 "$wineserver" -k >/dev/null 2>&1; rm -rf "$work"' EXIT

timeout 180 "$wine" wineboot --init >/dev/null 2>&1 || { echo "bench-windows: wineboot failed"; exit 1; }
timeout 60 "$wineserver" -w >/dev/null 2>&1
bin="$WINEPREFIX/drive_c/cutloom-bench"
mkdir -p "$bin"
cp "$root/build/windows/host_tick_bench.exe" "$root/build/windows/idle_process.exe" "$bin/"
echo "=== host_tick_bench (Wine)"
timeout 600 "$wine" 'C:\cutloom-bench\host_tick_bench.exe' "${BENCH_ROUNDS:-40}" 2>&1 | tr -d '\r'
