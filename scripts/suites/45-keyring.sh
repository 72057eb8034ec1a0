#!/usr/bin/env bash
# The credential store against a real Secret Service: a gnome-keyring of its own in a
# D-Bus session of its own (scripts/with-keyring.sh), then the keyring tests.
# No test talks to a bus it did not start. Bounded by a timeout.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tests="$root/build/asan/cutloom_tests"
[ -x "$tests" ] || tests="$root/build/cutloom_tests"
if [ ! -x "$tests" ]; then
  echo "keyring: the test binary is missing"
  echo "0 passed, 1 failed"
  exit 1
fi

log=$(mktemp)
ready=$(mktemp)
trap 'rm -f "$log" "$ready"' EXIT
TESTS="$tests" timeout 300 "$root/scripts/with-keyring.sh" bash -c '
  "$TESTS" --gtest_filter="SecretCredentialsTest.*:AccountKeyring*" --gtest_brief=1
  first=$?
  # Locks the collection for good: last.
  "$TESTS" --gtest_filter="SecretCredentialsLockedTest.*" --gtest_brief=1 && exit $first
' >"$log" 2>&1
status=$?
# A service that owns the name and never answers, in a session of its own.
silent="$(dirname "$tests")/e2e/silent-secret-service"
[ -x "$silent" ] || silent="$root/build/e2e/silent-secret-service"
READY="$ready" SILENT="$silent" TESTS="$tests" CUTLOOM_TEST_SILENT_SERVICE=1 timeout 120 dbus-run-session -- bash -c '
  "$SILENT" >"$READY" 2>/dev/null &
  for _ in $(seq 1 100); do [ -s "$READY" ] && break; sleep 0.05; done
  "$TESTS" --gtest_filter="SecretCredentialsSilentTest.*" --gtest_brief=1
  code=$?
  kill %1
  exit $code
' >>"$log" 2>&1 || status=1
cat "$log"
passed=$(grep -oE '\[  PASSED  \] [0-9]+' "$log" | grep -oE '[0-9]+$' | awk '{s+=$1} END {print s+0}')
failed=$(grep -E '^\[  FAILED  \] .*\(' "$log" | wc -l)
passed=${passed:-0}
failed=${failed:-0}
if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
