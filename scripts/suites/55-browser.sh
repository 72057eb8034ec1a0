#!/usr/bin/env bash
# The built pages in Debian's Chromium under the content security policy (headless,
# driven by playwright-core; the pages are served by the test itself).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib/suite.sh"
build="$root/build"
command -v chromium >/dev/null 2>&1 ||
  abort_suite "browser: chromium is not on PATH (scripts/packages/pages.txt installs it)"
[ -f "$build/generated/embedded_assets.json" ] ||
  abort_suite "browser: the pages are not built (build/generated/embedded_assets.json)"
cd "$root/pages"
timeout 300 node tests/browser/run.mjs "$build/pages-dist" "$build/generated/embedded_assets.json" \
  "$root/tests/fixtures/pages/content-security-policy.txt"
status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then
  echo "browser: the test ended with status $status"
  failed=1
  suite_result
fi
exit 0
