#!/usr/bin/env bash
# The pages' own tests: the TypeScript check and the Vitest tests (jsdom) of pages/.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root/pages"
passed=0
failed=0

if timeout 300 node node_modules/typescript/bin/tsc --noEmit -p .; then
  echo "typescript check: passed"
  passed=$((passed + 1))
else
  echo "typescript check: FAILED"
  failed=$((failed + 1))
fi

report=$(mktemp)
timeout 600 node node_modules/vitest/vitest.mjs run --reporter=default --reporter=json \
  --outputFile.json="$report"
counts=$(node -e '
  try {
    const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    const failed = r.numFailedTests + (r.numFailedTestSuites || 0);
    console.log(r.numPassedTests, failed);
  } catch { console.log(0, 1); }' "$report")
rm -f "$report"
read -r p f <<<"$counts"
echo "$((passed + p)) passed, $((failed + f)) failed"
