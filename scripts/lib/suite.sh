# shellcheck shell=bash
# Sourced by the suites of scripts/suites/ (and scripts/test-windows.sh): the pass and
# fail counters with the result line every suite ends with, `check` and `wait_for`, the
# reading of a GoogleTest log, and the X server and window manager a suite runs against.
# Everything started through here is stopped again when the suite's shell exits, newest
# first, and the suite's work folder is removed.
#
#   source "$root/scripts/lib/suite.sh"
#   start_xvfb 1280x800x24 || abort_suite "my suite: no Xvfb display could be started"
#   start_wm
#   check "the window shows" wait_for 50 window_shown
#   suite_result
#
# Not a suite itself: it lives outside scripts/suites/, which run-tests.sh runs file by file.
#
# A suite that reads the machine's process list (through the Linux host: the host's own
# end-to-end test, the program and its probes) names the editors it stands in for before
# sourcing this file, own_pids="blender.exe EmberGen.exe". It is then run again in a PID
# namespace of its own (scripts/own-pids.sh), while a foreign process under each of those
# names runs outside, as another checkout's suite or a user's open editor would. Its first
# check is that none of them is in its process list.

if [ -n "${own_pids:-}" ] && [ "${suite_in_own_pids:-}" != 1 ]; then
  suite_foreign=$(mktemp -d "${TMPDIR:-/tmp}/cutloom-foreign.XXXXXX")
  suite_foreign_pids=()
  for suite_name in $own_pids; do
    cp "$(command -v sleep)" "$suite_foreign/$suite_name"
    "$suite_foreign/$suite_name" 7200 &
    suite_foreign_pids+=($!)
  done
  suite_in_own_pids=1 "$(dirname "${BASH_SOURCE[0]}")/../own-pids.sh" bash "$0" "$@"
  suite_status=$?
  kill "${suite_foreign_pids[@]}" 2>/dev/null
  wait "${suite_foreign_pids[@]}" 2>/dev/null
  rm -rf "$suite_foreign"
  exit "$suite_status"
fi

passed=0
failed=0
# A private folder for the suite's logs and files.
suite_work=$(mktemp -d "${TMPDIR:-/tmp}/cutloom-suite.XXXXXX")
suite_pids=()
suite_cleanups=()

# Whether a process has ended (gone, or a zombie waiting to be reaped).
suite_ended() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 0
  [[ $state == Z* ]]
}

# Asks each process to stop, newest first, gives them three seconds together, then
# ends what is left, so that a hung one cannot hold the suite.
suite_cleanup() {
  local i pid
  for ((i = ${#suite_cleanups[@]} - 1; i >= 0; i--)); do eval "${suite_cleanups[i]}"; done
  for ((i = ${#suite_pids[@]} - 1; i >= 0; i--)); do kill "${suite_pids[i]}" 2>/dev/null; done
  for pid in "${suite_pids[@]}"; do
    wait_for 30 suite_ended "$pid" || kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$suite_work"
}
trap suite_cleanup EXIT

# Stops a process the suite started (after $! of a background command) when it ends.
stop_on_exit() { suite_pids+=("$1"); }
# Runs a command line when the suite ends, before the processes are stopped.
on_exit() { suite_cleanups+=("$1"); }

# check "name" command...: runs the command and counts it as passed or failed.
check() {
  local name=$1
  shift
  if "$@"; then
    echo "ok   $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name"
    failed=$((failed + 1))
  fi
}

# wait_for tries command...: waits up to `tries` tenths of a second for the command to succeed.
wait_for() {
  local tries=$1 i
  shift
  for ((i = 0; i < tries; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# Whether a process runs under one of the names of $own_pids (as its executable's name).
suite_sees_an_editor() {
  local exe name
  for exe in /proc/[0-9]*/exe; do
    exe=$(readlink "$exe" 2>/dev/null) || continue
    for name in $own_pids; do [ "${exe##*/}" = "$name" ] && return 0; done
  done
  return 1
}

# The line run-tests.sh adds up: "N passed, N failed".
suite_result() { echo "$passed passed, $failed failed"; }

# Ends the suite early: the reason, then the result line with one more failure.
abort_suite() {
  echo "$1"
  failed=$((failed + 1))
  suite_result
  exit 1
}

# add_gtest_results log [status]: adds the tests a GoogleTest log shows as passed and
# failed. A log without GoogleTest's closing line (the program crashed, hung or never
# started) counts as one more failure; so does a failing exit status, when given, that no
# failed test explains.
add_gtest_results() {
  local log=$1 status=${2:-0} ok bad
  ok=$(grep -cE '^\[       OK \]' "$log")
  bad=$(grep -E '^\[  FAILED  \] [A-Za-z0-9_/.]+\.[A-Za-z0-9_/]+(, where .*)? \([0-9]+ ms\)$' "$log" |
    sort -u | wc -l)
  passed=$((passed + ok))
  failed=$((failed + bad))
  if ! grep -qE '^\[==========\] [0-9]+ tests? from .* ran' "$log"; then
    echo "the test program ended before its summary (crashed, timed out or did not start)"
    failed=$((failed + 1))
  elif [ "$status" -ne 0 ] && [ "$bad" -eq 0 ]; then
    echo "the test program ended with status $status"
    failed=$((failed + 1))
  fi
}

# start_xvfb [screen]: an X server on a display it picks itself (-displayfd, so suites
# running side by side never race for a number); exports DISPLAY.
start_xvfb() {
  local screen=${1:-1280x800x24} pid
  : >"$suite_work/display"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$suite_work/display" \
    >"$suite_work/xvfb.log" 2>&1 &
  pid=$!
  stop_on_exit "$pid"
  # Waits until the number is written or the server has given up.
  wait_for 100 eval '[ -s "$suite_work/display" ] || suite_ended "$pid"'
  [ -s "$suite_work/display" ] || return 1
  export DISPLAY=":$(head -n 1 "$suite_work/display")"
}

# start_wm: openbox on $DISPLAY, waited for until it announces itself (EWMH); the
# environment of the call is openbox's.
start_wm() {
  openbox >"$suite_work/openbox.log" 2>&1 &
  stop_on_exit $!
  wait_for 100 eval 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'
}

if [ -n "${own_pids:-}" ]; then
  check "the suite runs in a PID namespace of its own, without the editors outside" \
    eval '[ "$$" -eq 1 ] && ! suite_sees_an_editor'
fi
