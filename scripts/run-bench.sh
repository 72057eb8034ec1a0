#!/usr/bin/env bash
# Runs every benchmark in build/bench/ with repetitions and prints medians, each in a
# D-Bus session with a gnome-keyring of its own (scripts/with-keyring.sh) for the ones
# that read stored accounts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
for bench in "$root"/build/bench/*_bench; do
  echo "=== $(basename "$bench")"
  "$root/scripts/with-keyring.sh" "$bench" --benchmark_repetitions="${BENCH_REPETITIONS:-10}" \
    --benchmark_report_aggregates_only=true --benchmark_display_aggregates_only=true "$@"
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
