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
# Two runs: the pages under the policy, then the palettes and formats with the mock
# bridge (screenshots in build/screenshots). Their counts are added up.
for run in run palettes; do
  extra=()
  [ "$run" = palettes ] && extra=("$build/screenshots")
  log=$(mktemp)
  timeout 300 node "tests/browser/$run.mjs" "$build/pages-dist" "$build/generated/embedded_assets.json" \
    "$root/tests/fixtures/pages/content-security-policy.txt" "${extra[@]}" | tee "$log"
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$log" | tail -n 1)
  rm -f "$log"
  if [ -z "$line" ]; then
    echo "browser: $run ended without its counts"
    failed=$((failed + 1))
    continue
  fi
  read -r p _ f _ <<<"$line"
  passed=$((passed + p))
  failed=$((failed + f))
done
suite_result
exit 0
