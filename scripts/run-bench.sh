#!/usr/bin/env bash
# Runs every benchmark in build/bench/ with repetitions and prints medians, each in a
# D-Bus session with a gnome-keyring of its own (scripts/with-keyring.sh) for the ones
# that read stored accounts. Ends with one table of the figures the benchmarks hold
# against their targets (bench/figures.h: the median of each figure's values), and exits
# non-zero when a figure falls short of its target or a benchmark fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
export CUTLOOM_BENCH_FIGURES="$figures"
failed=()
for bench in "$root"/build/bench/*_bench; do
  echo "=== $(basename "$bench")"
  if ! "$root/scripts/with-keyring.sh" "$bench" --benchmark_repetitions="${BENCH_REPETITIONS:-10}" \
    --benchmark_report_aggregates_only=true --benchmark_display_aggregates_only=true "$@"; then
    failed+=("$(basename "$bench")")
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

# The Windows benchmark under Wine (the Win32 host's tick against a bare process walk).
if command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 && [ -x /usr/lib/wine/wine64 ]; then
  "$root/scripts/bench-windows.sh"
fi

# The Windows program's start to tray icon under Wine, beside a program that only shows
# a tray icon, when the Windows build is there.
if [ -f "$root/build/windows/cutloom-desktop.exe" ] && [ -f "$root/build/windows/tray_only.exe" ]; then
  echo "=== start to tray icon under Wine"
  "$root/bench/windows/start_to_tray.sh"
fi

# The table: figure | value | target | held, one row per figure.
short=0
echo
echo "| figure | value | target | held |"
echo "|---|---|---|---|"
if [ -s "$figures" ]; then
  while IFS='|' read -r name value target unit held; do
    echo "| $name | $value $unit | ≤ $target $unit | $held |"
    [ "$held" = yes ] || short=$((short + 1))
  done < <(python3 - "$figures" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1], encoding="utf-8"):
    name, value, target, unit = line.rstrip("\n").split("|")
    rows.setdefault(name, (float(target), unit, []))[2].append(float(value))
for name, (target, unit, values) in rows.items():
    median = statistics.median(values)
    print(f"{name}|{median:.3g}|{target:.3g}|{unit}|{'yes' if median <= target else 'no'}")
PY
)
fi
for name in "${failed[@]}"; do echo "| $name | failed | runs to the end | no |"; done
if [ "$short" -gt 0 ] || [ "${#failed[@]}" -gt 0 ]; then
  echo "run-bench: $short figure(s) short of their targets, ${#failed[@]} benchmark(s) failed" >&2
  exit 1
fi
