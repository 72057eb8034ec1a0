#!/usr/bin/env bash
# The program end to end under Xvfb with openbox, a tray (trayer), a notification server
# (dunst) and a private D-Bus session, all started here and stopped again: it starts
# hidden in the tray, a second start hands over and ends with code 0, the switcher's
# shortcut shows the switcher centred and a focus loss hides it, the pages answer through
# the real WebKitGTK bridge.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program="$root/build/cutloom-desktop"
probe="$root/build/cutloom-bridge-probe"
poll_probe="$root/build/cutloom-poll-probe"
probe_pages="$root/build/cutloom-page-probe"
passed=0
failed=0
check() {  # check "name" command...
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
# Waits up to $1 tenths of a second for a command to succeed.
wait_for() {
  local tries=$1
  shift
  for ((i = 0; i < tries; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

if [ ! -x "$program" ]; then
  echo "FAIL the program is not built"
  echo "0 passed, 1 failed"
  exit 1
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  [ -n "${DBUS_SESSION_BUS_PID:-}" ] && kill "$DBUS_SESSION_BUS_PID" 2>/dev/null
  sleep 0.3
  rm -rf "$work"
}
trap cleanup EXIT

exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 100 test -s "$work/display" || { echo "FAIL Xvfb did not start"; echo "0 passed, 1 failed"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data"
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
eval "$(dbus-launch --sh-syntax)"
export NO_AT_BRIDGE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for 50 xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1
trayer --edge top --align right --widthtype pixel --width 120 --height 24 >"$work/trayer.log" 2>&1 &
pids+=($!)
dunst >"$work/dunst.log" 2>&1 &
pids+=($!)
sleep 0.5

visible_windows() { xdotool search --onlyvisible --classname '^cutloom-desktop$' 2>/dev/null | wc -l; }
tray_icon() { xdotool search --classname '^cutloom$' 2>/dev/null | head -n1; }
tray_ready() { local id; id=$(tray_icon); [ -n "$id" ] && xwininfo -id "$id" | grep -q IsViewable; }

"$program" --background >"$work/program.log" 2>&1 &
main_pid=$!
pids+=($main_pid)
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

launcher_id() { xdotool search --onlyvisible --name '^Быстрый запуск Cutloom$' 2>/dev/null | head -n1; }
launcher_shown() { [ -n "$(launcher_id)" ]; }
launcher_hidden() { [ -z "$(launcher_id)" ]; }
launcher_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$(launcher_id)" ]; }
xdotool key ctrl+k
check "the launcher's shortcut shows the launcher" wait_for 50 launcher_shown
check "the launcher has the focus" wait_for 30 launcher_active
sleep 0.5
xdotool type --delay 40 "blen"
if [ -x "$probe_pages" ]; then
  mkdir -p "$root/build/screenshots"
  "$probe_pages" grab "$(launcher_id)" "$root/build/screenshots/webkit-program-launcher.png" >/dev/null 2>&1
fi
xdotool key Escape
check "Esc hides the launcher" wait_for 30 launcher_hidden

# An editor running (a small X program under a catalog name, one that the other suites
# do not use, since suites of other checkouts may run at the same time) gets an open
# session.
store="$XDG_DATA_HOME/com.cutloom.desktop.app/cutloom.sqlite3"
editor_pid=""
if [ -x "$root/build/e2e/pid_window" ]; then
  cp "$root/build/e2e/pid_window" "$work/EmberGen.exe"
  "$work/EmberGen.exe" >"$work/editor.log" 2>&1 &
  editor_pid=$!
  pids+=($editor_pid)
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

if [ -x "$poll_probe" ]; then
  mkdir -p "$root/build/screenshots"
  CUTLOOM_SCREENSHOT="$root/build/screenshots/webkitgtk-main.png" timeout 90 "$poll_probe" \
    >"$work/poll-probe.log" 2>&1
  poll_code=$?
  grep -E '^(ok|FAIL) ' "$work/poll-probe.log"
  check "the main window polls only while shown" test "$poll_code" -eq 0
fi

# The pages in WebKitGTK: the format table on a test-only page, the Modal's Esc and the
# palettes with the mock bridge (served from a copy of the built pages), then the
# launcher in the program's own shell.
if [ -x "$probe_pages" ]; then
  site="$work/site"
  cp -r "$root/build/pages-dist" "$site"
  printf '<!doctype html><html lang="ru"><meta charset="utf-8"><title>format cases</title></html>\n' \
    >"$site/__format-cases.html"
  (cd "$root/pages" && node tests/browser/bundle.mjs "$work/bundles") >"$work/bundle.log" 2>&1
  exec 6>"$work/port"
  python3 -c '
import http.server, socketserver, sys, os
os.chdir(sys.argv[1])
server = socketserver.TCPServer(("127.0.0.1", 0), http.server.SimpleHTTPRequestHandler)
os.write(6, b"%d\n" % server.server_address[1])
server.serve_forever()' "$site" >"$work/site.log" 2>&1 &
  pids+=($!)
  wait_for 50 test -s "$work/port"
  mkdir -p "$root/build/screenshots"
  TZ=Europe/Berlin timeout 120 "$probe_pages" pages "http://127.0.0.1:$(head -n1 "$work/port")" \
    "$work/bundles" "$root/build/screenshots" >"$work/pages-probe.log" 2>&1
  pages_code=$?
  cat "$work/pages-probe.log"
  check "the pages pass their WebKitGTK checks" test "$pages_code" -eq 0
  timeout 60 "$probe_pages" shell "$root/build/screenshots" >"$work/shell-probe.log" 2>&1
  shell_code=$?
  cat "$work/shell-probe.log"
  check "the launcher passes its checks in the shell" test "$shell_code" -eq 0
fi

if [ "$failed" -ne 0 ]; then
  echo "--- program log"; tail -n 30 "$work/program.log"
fi
echo "$passed passed, $failed failed"
