#!/usr/bin/env bash
# The program end to end under Xvfb with openbox, a tray (trayer), a notification server
# (dunst) and a private D-Bus session, all started here and stopped again: it starts
# hidden in the tray, a second start hands over and ends with code 0, the switcher's
# shortcut shows the switcher centred and a focus loss hides it, the pages answer through
# the real WebKitGTK bridge.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib/suite.sh"
program="$root/build/cutloom-desktop"
probe="$root/build/cutloom-bridge-probe"
[ -x "$program" ] || abort_suite "FAIL the program is not built"

work=$suite_work
start_xvfb 1920x1080x24 || abort_suite "FAIL Xvfb did not start"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data"
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
eval "$(dbus-launch --sh-syntax)"
on_exit '[ -n "${DBUS_SESSION_BUS_PID:-}" ] && kill "$DBUS_SESSION_BUS_PID" 2>/dev/null'
export NO_AT_BRIDGE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
start_wm
trayer --edge top --align right --widthtype pixel --width 120 --height 24 >"$work/trayer.log" 2>&1 &
stop_on_exit $!
dunst >"$work/dunst.log" 2>&1 &
stop_on_exit $!
sleep 0.5

visible_windows() { xdotool search --onlyvisible --classname '^cutloom-desktop$' 2>/dev/null | wc -l; }
tray_icon() { xdotool search --classname '^cutloom$' 2>/dev/null | head -n1; }
tray_ready() { local id; id=$(tray_icon); [ -n "$id" ] && xwininfo -id "$id" | grep -q IsViewable; }

"$program" --background >"$work/program.log" 2>&1 &
main_pid=$!
stop_on_exit "$main_pid"
check "the tray icon is embedded on the X server" wait_for 200 tray_ready
check "started with --background, no window is shown" test "$(visible_windows)" -eq 0
check "the program keeps running in the tray" kill -0 "$main_pid"

timeout 20 "$program" --background >"$work/second.log" 2>&1
check "a second start hands over and ends with code 0" test $? -eq 0
main_window_id() {
  local id
  for id in $(xdotool search --onlyvisible --classname '^cutloom-desktop$' 2>/dev/null); do
    [ "$(xdotool getwindowname "$id")" = "Cutloom Desktop" ] && echo "$id" && return 0
  done
  return 1
}
main_shown() { main_window_id >/dev/null; }
check "the hand-over brings the main window forward" wait_for 50 main_shown

switcher_id() { xdotool search --onlyvisible --name '^Быстрый доступ Cutloom$' 2>/dev/null | head -n1; }
switcher_shown() { [ -n "$(switcher_id)" ]; }
switcher_hidden() { [ -z "$(switcher_id)" ]; }
xdotool mousemove 400 400
xdotool key ctrl+alt+k
check "the switcher's shortcut shows the switcher" wait_for 50 switcher_shown
centred() {
  local id geometry x y area
  id=$(switcher_id)
  [ -n "$id" ] || return 1
  geometry=$(xwininfo -id "$id")
  x=$(echo "$geometry" | awk '/Absolute upper-left X/ {print $4}')
  y=$(echo "$geometry" | awk '/Absolute upper-left Y/ {print $4}')
  read -r ax ay aw ah < <(xprop -root _NET_WORKAREA | sed -E 's/.*= //; s/,//g' | awk '{print $1, $2, $3, $4}')
  [ "$x" -eq $((ax + (aw - 540) / 2)) ] && [ "$y" -eq $((ay + (ah - 448) / 2)) ]
}
check "the switcher is centred in the monitor's work area" wait_for 20 centred
switcher_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$(switcher_id)" ]; }
check "the switcher has the focus" wait_for 30 switcher_active
xdotool windowactivate "$(main_window_id)" 2>/dev/null
check "a focus loss hides the switcher" wait_for 50 switcher_hidden
xdotool key ctrl+alt+k
wait_for 50 switcher_active
xdotool key ctrl+alt+k
check "pressed while the switcher has the focus, the shortcut hides it" wait_for 30 switcher_hidden
check "the program is still running" kill -0 "$main_pid"

# An editor running (a small X program under a catalog name, one that the other suites
# do not use, since suites of other checkouts may run at the same time) gets an open
# session.
store="$XDG_DATA_HOME/com.cutloom.desktop.app/cutloom.sqlite3"
editor_pid=""
if [ -x "$root/build/e2e/pid_window" ]; then
  cp "$root/build/e2e/pid_window" "$work/EmberGen.exe"
  "$work/EmberGen.exe" >"$work/editor.log" 2>&1 &
  editor_pid=$!
  stop_on_exit "$editor_pid"
  open_session() {
    [ "$(sqlite3 "$store" "SELECT count(*) FROM sessions WHERE application_id = 'embergen' AND ended_at IS NULL" 2>/dev/null)" = 1 ]
  }
  check "a running editor is tracked as an open session" wait_for 150 open_session
fi

# The tray's last item ends the program: right click, then the menu's last entry.
exit_from_tray() {
  local id
  id=$(tray_icon)
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xdotool mousemove $((X + 5)) $((Y + 5)) click 3
  sleep 0.8
  xdotool key Up Return
}
exit_from_tray
ended() { ! kill -0 "$main_pid" 2>/dev/null; }
wait_for 100 ended
if ended; then
  wait "$main_pid"
  code=$?
else
  code=running
  kill "$main_pid" 2>/dev/null
fi
check "the tray's exit item ends the program with code 0" test "$code" = 0
if [ -n "$editor_pid" ]; then
  closed_on_exit() {
    [ "$(sqlite3 "$store" "SELECT close_reason FROM sessions WHERE application_id = 'embergen'" 2>/dev/null)" = exit ]
  }
  check "the exit closed the editor's session with the reason exit" closed_on_exit
  kill "$editor_pid" 2>/dev/null
fi

# A store made by a newer version ends start-up: one line and code 101, no window.
newer="$work/newer"
mkdir -p "$newer/run" "$newer/data/com.cutloom.desktop.app"
chmod 700 "$newer/run"
sqlite3 "$newer/data/com.cutloom.desktop.app/cutloom.sqlite3" "PRAGMA user_version = 99;"
XDG_RUNTIME_DIR="$newer/run" XDG_DATA_HOME="$newer/data" timeout 30 "$program" >"$work/newer.log" 2>&1
code=$?
check "a store of a newer version ends start-up with code 101" test "$code" -eq 101
check "the failure line names the initialization" grep -q '^Cutloom Desktop initialization failed: ' "$work/newer.log"

if [ -x "$probe" ]; then
  timeout 60 "$probe" >"$work/probe.log" 2>&1
  probe_code=$?
  cat "$work/probe.log"
  check "the pages answer through the WebKitGTK bridge" test "$probe_code" -eq 0
fi

# The launcher starts an editor: the program's setup with a store of its own, an editor
# (the X program under a catalog name no other suite uses) in a folder with a space.
launch_probe="$root/build/cutloom-launch-probe"
if [ -x "$launch_probe" ] && [ -x "$root/build/e2e/pid_window" ]; then
  launch="$work/launch"
  mkdir -p "$launch/run" "$launch/data" "$launch/REAPER Folder"
  chmod 700 "$launch/run"
  cp "$root/build/e2e/pid_window" "$launch/REAPER Folder/reaper.exe"
  XDG_RUNTIME_DIR="$launch/run" XDG_DATA_HOME="$launch/data" \
    timeout 120 "$launch_probe" "$launch/REAPER Folder/reaper.exe" >"$work/launch.log" 2>&1
  launch_code=$?
  cat "$work/launch.log"
  check "the launcher starts a library editor and then brings it forward" test "$launch_code" -eq 0
fi

if [ "$failed" -ne 0 ]; then
  echo "--- program log"; tail -n 30 "$work/program.log"
fi
suite_result
