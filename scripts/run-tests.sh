#!/usr/bin/env bash
# Builds both Linux builds and runs every suite in scripts/suites/ in name order. Each
# suite prints its own results and ends with a line "N passed, N failed"; this script
# adds them up and ends with the same line for all suites. A suite that ends without
# such a line counts as one failure.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/build.sh release || { echo "0 passed, 1 failed"; exit 1; }
scripts/build.sh asan || { echo "0 passed, 1 failed"; exit 1; }

passed=0
failed=0
for suite in scripts/suites/*.sh; do
  name=$(basename "$suite" .sh)
  echo "=== suite $name"
  log=$(mktemp)
  bash "$suite" 2>&1 | tee "$log"
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$log" | tail -n 1)
  rm -f "$log"
  if [ -z "$line" ]; then
    echo "=== suite $name ended without a result line"
    failed=$((failed + 1))
    continue
  fi
  p=$(echo "$line" | sed -E 's/^([0-9]+) passed, ([0-9]+) failed.*/\1/')
  f=$(echo "$line" | sed -E 's/^([0-9]+) passed, ([0-9]+) failed.*/\2/')
  passed=$((passed + p))
  failed=$((failed + f))
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
