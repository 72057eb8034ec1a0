#!/usr/bin/env bash
# Builds the Windows layer and its tests with mingw-w64 and runs them under Wine, in a
# fresh WINEPREFIX and on a private Xvfb display that this script starts and stops. Every
# Wine step is bounded by a timeout and the wineserver is killed at the end, so the suite
# cannot hang. Ends with the line "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/suite.sh"
wine=${WINE:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}

"$root/scripts/build-windows.sh" || abort_suite "test-windows: the Windows build failed"

work=$suite_work
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko installer prompts
on_exit 'timeout 20 "$wineserver" -k >/dev/null 2>&1'

start_xvfb 1280x800x24 || abort_suite "test-windows: no Xvfb display could be started"

timeout 180 "$wine" wineboot --init >/dev/null 2>&1 ||
  abort_suite "test-windows: wineboot failed or timed out"
timeout 60 "$wineserver" -w >/dev/null 2>&1

# Copies, so that the tests run from inside the prefix's C: drive as a Windows program would.
bin="$WINEPREFIX/drive_c/cutloom-tests"
mkdir -p "$bin"
cp "$root/build/windows/cutloom_win32_tests.exe" "$root/build/windows/blender.exe" \
  "$root/build/windows/start_probe.exe" "$root/build/windows/cutloom_core_tests.exe" "$bin/"

# The local HTTPS test site of the Linux build, for the WinHTTP client's tests (they skip
# without it): a release folder whose endpoint answers after 5 s, for the time-outs.
site_program="$root/build/e2e/cutloom-test-site"
if [ -x "$site_program" ]; then
  mkdir -p "$work/site/release"
  echo 9.9.9 >"$work/site/release/version"
  echo c2lnbmF0dXJl >"$work/site/release/signature"
  echo 5000 >"$work/site/release/delay_ms"
  "$site_program" "$work/site/log" "$work/site/release" >"$work/site/out" 2>"$work/site/err" &
  stop_on_exit $!
  for _ in $(seq 50); do [ "$(wc -l <"$work/site/out")" -ge 2 ] && break; sleep 0.1; done
  export CUTLOOM_TEST_SITE_PORT=$(sed -n 1p "$work/site/out")
  export CUTLOOM_TEST_CA_FILE="Z:$(sed -n 2p "$work/site/out")"
  export CUTLOOM_TEST_SITE_LOG="Z:$work/site/log" CUTLOOM_TEST_SITE_RELEASE="Z:$work/site/release"
else
  echo "test-windows: no $site_program (the Linux build makes it); the HTTPS client's tests skip"
fi

log="$work/tests.log"
run_tests() {
  timeout 600 "$wine" 'C:\cutloom-tests\cutloom_win32_tests.exe' --gtest_color=no "$@" 2>&1 | tr -d '\r' | tee "$log"
  status=${PIPESTATUS[0]}
}
run_tests "$@"
# A program that never reached GoogleTest did not run at all (Wine could not start it);
# that is the machine, not a test: try once more, this time with Wine's error channel on.
if ! grep -q '^\[==========\]' "$log"; then
  echo "test-windows: the test program did not start (status $status); once more with Wine's errors shown"
  WINEDEBUG=err+all run_tests "$@"
fi

add_gtest_results "$log" "$status"

# The back end's own suites, built from the Linux build's test sources. Left out here, each
# for its reason (the same behaviour on Windows is tested by win32/tests):
# - symbolic links, which Wine cannot make: LibraryTest.ExecutablePathsMust*,
#   RestoreSourceTest.TheLiveStore*, RestoreSourceTest.ListedName*;
# - a zone with daylight saving, which the Windows C runtime cannot be told:
#   LoadReportDays.DatesByTheClippedStart*, *AchievementsTest.NightHoursAndDatesFollowTheZonesShifts*;
# - a file name that is not UTF-8, which std::filesystem re-encodes in the test's own
#   fixture before the store sees it: SqliteTest.RefusesPathsThatCannotBePassedWhole.
core_skipped='LibraryTest.ExecutablePathsMust*:RestoreSourceTest.TheLiveStore*'
core_skipped+=':RestoreSourceTest.ListedName*:LoadReportDays.DatesByTheClippedStart*'
core_skipped+=':SqliteTest.RefusesPathsThatCannotBePassedWhole'
core_skipped+=':*AchievementsTest.NightHoursAndDatesFollowTheZonesShifts*'
core_log="$work/core-tests.log"
timeout 600 "$wine" 'C:\cutloom-tests\cutloom_core_tests.exe' --gtest_color=no \
  "--gtest_filter=-$core_skipped" 2>&1 | tr -d '\r' | tee "$core_log"
add_gtest_results "$core_log" "${PIPESTATUS[0]}"
suite_result
[ "$failed" -eq 0 ]
