#!/usr/bin/env bash
# The credential store against a real Secret Service: a gnome-keyring of its own in a
# D-Bus session of its own (scripts/with-keyring.sh), then, in another session, a service
# that owns the bus name and never answers. No test talks to a bus it did not start.
# Bounded by timeouts.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib/suite.sh"
tests="$root/build/asan/cutloom_tests"
[ -x "$tests" ] || tests="$root/build/cutloom_tests"
[ -x "$tests" ] || abort_suite "keyring: the test binary is missing"
silent="$(dirname "$tests")/e2e/silent-secret-service"
[ -x "$silent" ] || silent="$root/build/e2e/silent-secret-service"

run_logged() {  # run_logged LOG COMMAND...: the command's output in LOG and here
  local log=$1
  shift
  "$@" >"$log" 2>&1
  local status=$?
  cat "$log"
  add_gtest_results "$log" "$status"
}

run_logged "$suite_work/keyring.log" timeout 300 "$root/scripts/with-keyring.sh" \
  "$tests" --gtest_filter='SecretCredentialsTest.*'
# Locks the collection for good, so in a keyring of its own.
run_logged "$suite_work/locked.log" timeout 300 "$root/scripts/with-keyring.sh" \
  "$tests" --gtest_filter='SecretCredentialsLockedTest.*'
export READY="$suite_work/silent-ready" SILENT="$silent" TESTS="$tests" CUTLOOM_TEST_SILENT_SERVICE=1
run_logged "$suite_work/silent.log" timeout 120 dbus-run-session -- bash -c '
    "$SILENT" >"$READY" 2>/dev/null &
    for _ in $(seq 1 100); do [ -s "$READY" ] && break; sleep 0.05; done
    "$TESTS" --gtest_filter="SecretCredentialsSilentTest.*"
    code=$?
    kill %1
    exit $code'
suite_result
