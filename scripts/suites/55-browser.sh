#!/usr/bin/env bash
# The built pages in Debian's Chromium under the content security policy (headless,
# driven by playwright-core; the pages are served by the test itself).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build"
if ! command -v chromium >/dev/null 2>&1; then
  echo "browser: chromium is not on PATH (scripts/packages/pages.txt installs it)"
  echo "0 passed, 1 failed"
  exit 1
fi
if [ ! -f "$build/generated/embedded_assets.json" ]; then
  echo "browser: the pages are not built (build/generated/embedded_assets.json)"
  echo "0 passed, 1 failed"
  exit 1
fi
cd "$root/pages"
timeout 300 node tests/browser/run.mjs "$build/pages-dist" "$build/generated/embedded_assets.json" \
  "$root/tests/fixtures/pages/content-security-policy.txt"
status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then
  echo "browser: the test ended with status $status"
  echo "0 passed, 1 failed"
fi
exit 0
