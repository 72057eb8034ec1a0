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
