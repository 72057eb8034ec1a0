#!/usr/bin/env bash
# The Linux host layer against a real X server: starts its own Xvfb and openbox, runs the
# end-to-end program, and stops both again. Bounded by timeouts. It reads the process
# list, so it runs in a PID namespace of its own, beside a foreign blender.exe outside.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
own_pids="blender.exe"
source "$root/scripts/lib/suite.sh"
program="$root/build/asan/e2e/linux_host_e2e"
[ -x "$program" ] || abort_suite "linux host e2e: $program is missing"

start_xvfb 1280x800x24 || abort_suite "linux host e2e: no Xvfb display could be started"
HOME="$suite_work" XDG_CONFIG_HOME="$suite_work/config" start_wm

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
log="$suite_work/e2e.log"
timeout 180 "$program" 2>&1 | tee "$log"
add_gtest_results "$log"
suite_result
