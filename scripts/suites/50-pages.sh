#!/usr/bin/env bash
# The pages' own tests: the TypeScript check, the linter (TypeScript and hook rules; a
# disabling comment nobody needs is a finding too) and the Vitest tests (jsdom) of pages/.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib/suite.sh"
cd "$root/pages"

if timeout 300 node node_modules/typescript/bin/tsc --noEmit -p .; then
  echo "typescript check: passed"
  passed=$((passed + 1))
else
  echo "typescript check: FAILED"
  failed=$((failed + 1))
fi

if timeout 300 node node_modules/eslint/bin/eslint.js --max-warnings 0 --report-unused-disable-directives .; then
  echo "lint: passed"
  passed=$((passed + 1))
else
  echo "lint: FAILED"
  failed=$((failed + 1))
fi

report="$suite_work/vitest.json"
timeout 600 node node_modules/vitest/vitest.mjs run --reporter=default --reporter=json \
  --outputFile.json="$report"
counts=$(node -e '
  try {
    const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    const failed = r.numFailedTests + (r.numFailedTestSuites || 0);
    console.log(r.numPassedTests, failed);
  } catch { console.log(0, 1); }' "$report")
read -r p f <<<"$counts"
passed=$((passed + p))
failed=$((failed + f))
suite_result
