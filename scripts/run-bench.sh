#!/usr/bin/env bash
# Runs every benchmark in build/bench/ with repetitions, each in a D-Bus session with a
# gnome-keyring of its own (scripts/with-keyring.sh) for the ones that read stored
# accounts. Every benchmark appends its targets' rows (bench/targets.h) to one file; the
# run ends with their table and fails when a target is not held, or a benchmark did not
# finish.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
table=$(mktemp)
trap 'rm -f "$table"' EXIT
export CUTLOOM_BENCH_TABLE="$table"
for bench in "$root"/build/bench/*_bench; do
  echo "=== $(basename "$bench")"
  if ! "$root/scripts/with-keyring.sh" "$bench" --benchmark_repetitions="${BENCH_REPETITIONS:-10}" \
    --benchmark_report_aggregates_only=true --benchmark_display_aggregates_only=true "$@"; then
    printf '%s\t%s\t%s\t%s\n' "$(basename "$bench") run" "ended with an error" "finishes" "no" >>"$table"
  fi
done

# The main window's page figures in Chromium, when the pages are built.
if [ -f "$root/build/generated/embedded_assets.json" ] && command -v chromium >/dev/null 2>&1; then
  node "$root/pages/tests/bench/main-window.mjs" "$root/build/pages-dist" \
    "$root/build/generated/embedded_assets.json" "$root/tests/fixtures/pages/content-security-policy.txt"
fi

# The launcher page in Chromium with the mock bridge answering at once.
if [ -f "$root/build/generated/embedded_assets.json" ] && command -v chromium >/dev/null 2>&1; then
  echo "=== launcher page (Chromium)"
  (cd "$root/pages" && node tests/browser/palettes.mjs "$root/build/pages-dist" \
    "$root/build/generated/embedded_assets.json" "$root/tests/fixtures/pages/content-security-policy.txt" \
    "$root/build/screenshots" --bench)
fi

# The Windows benchmark under Wine: the Win32 host's tick with 300 processes against a
# bare process walk of the same run.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 && [ -x /usr/lib/wine/wine64 ]; then
  out=$("$root/scripts/bench-windows.sh" 2>&1) || true
  echo "$out"
  ratio=$(sed -n 's/^ratio \([0-9.]*\) .*/\1/p' <<<"$out")
  held=no
  if [ -n "$ratio" ]; then
    held=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.3) ? "yes" : "no" }')
    ratio="${ratio}x"
  else
    ratio="not measured"
  fi
  printf '%s\t%s\t%s\t%s\n' "Windows tick, 300 processes (Wine)" "$ratio" \
    "<= 1.3x BareToolhelpWalk" "$held" >>"$table"
fi

# The Windows program's start to tray icon under Wine, beside a program that only shows
# a tray icon (shown; no target).
if [ -f "$root/build/windows/cutloom-desktop.exe" ] && [ -f "$root/build/windows/tray_only.exe" ]; then
  echo "=== start to tray icon under Wine"
  out=$("$root/bench/windows/start_to_tray.sh" 2>&1) || true
  echo "$out"
  ratio=$(sed -n 's/^ratio (program \/ tray only): \([0-9.]*\)$/\1/p' <<<"$out")
  printf '%s\t%s\t%s\t%s\n' "Windows start to tray icon / a tray-only program (Wine)" \
    "${ratio:-not measured}x" "(shown)" "-" >>"$table"
fi

echo
echo "figure | value | target | held"
echo "--- | --- | --- | ---"
awk -F'\t' '{ printf "%s | %s | %s | %s\n", $1, $2, $3, $4 }' "$table"
if [ ! -s "$table" ] || grep -q $'\tno$' "$table"; then
  echo "run-bench: targets not held" >&2
  exit 1
fi
