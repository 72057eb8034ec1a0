#!/usr/bin/env bash
# The credential store against a real Secret Service: a gnome-keyring of its own, with
# a throw-away password and a fresh HOME, in a D-Bus session that dbus-run-session starts and
# ends with the run; then the account and keyring tests with CUTLOOM_TEST_KEYRING=1.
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

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The "login" keyring that --unlock makes is named the default collection up front: the
# program itself never creates one.
mkdir -p "$work/home/.local/share/keyrings" "$work/runtime"
printf login >"$work/home/.local/share/keyrings/default"
chmod 700 "$work/runtime"

log="$work/log"
HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/home/.local/share" \
  CUTLOOM_TEST_KEYRING=1 CUTLOOM_TEST_KEYRING_PASSWORD=cutloom-test TESTS="$tests" \
  timeout 300 dbus-run-session -- bash -c '
    printf %s "$CUTLOOM_TEST_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock >/dev/null 2>&1
    gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1
    "$TESTS" --gtest_filter="SecretCredentialsTest.*:AccountKeyring*" --gtest_brief=1
    # Locks the collection for good: last.
    "$TESTS" --gtest_filter="SecretCredentialsLockedTest.*" --gtest_brief=1
  ' >"$log" 2>&1
status=$?
cat "$log"
passed=$(grep -oE '\[  PASSED  \] [0-9]+' "$log" | grep -oE '[0-9]+$' | awk '{s+=$1} END {print s+0}')
failed=$(grep -E '^\[  FAILED  \] .*\(' "$log" | wc -l)
passed=${passed:-0}
failed=${failed:-0}
if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
