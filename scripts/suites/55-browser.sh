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
# Two runs: the pages under the policy, then the palettes and formats with the mock
# bridge (screenshots in build/screenshots). Their counts are added up.
passed=0
failed=0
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
echo "$passed passed, $failed failed"
exit 0
