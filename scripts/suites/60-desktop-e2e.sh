#!/usr/bin/env bash
# The program end to end under Xvfb with openbox, a tray (trayer), a notification server
# (dunst) and a private D-Bus session, all started here and stopped again: it starts
# hidden in the tray, a second start hands over and ends with code 0 (also while hostile
# clients sit on the single-instance socket), the switcher's shortcut shows the switcher
# centred and a focus loss hides it, SIGTERM, SIGINT and SIGHUP close the sessions as the tray's
# exit does, the pages answer through the real WebKitGTK bridge, also after their one web
# process was killed, and a project chosen in the switcher's page closes the running
# editor's session as "project" before the next tick resumes it under that project; the
# main page pairs with the test site, stays linked across a restart and signs out, the
# token held only by a gnome-keyring of this run. Self-update: a release signed here is
# installed at a start by hand (its start recorded), refused when its signature was
# edited, and only announced at a start at log-on. The main window's forms are filled with
# real key presses (settings, a session's trim, the library's and worksets' dialogs) and
# a copy of the store and a client PDF are saved through the GTK save dialog, each
# checked in the store or the file; a second tracker on the same store never starts;
# the WebKitGTK draw-time figures are printed.
# The program reads the process list, so the suite runs in a PID namespace of its own,
# beside foreign copies of the editors it starts running outside.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
own_pids="blender.exe EmberGen.exe Nuke14.0.exe reaper.exe"
source "$root/scripts/lib/suite.sh"
program="$root/build/cutloom-desktop"
probe="$root/build/cutloom-bridge-probe"
site_program="$root/build/e2e/cutloom-test-site"
[ -x "$program" ] || abort_suite "FAIL the program is not built"
poll_probe="$root/build/cutloom-poll-probe"
probe_pages="$root/build/cutloom-page-probe"

work=$suite_work
start_xvfb 1920x1080x24 || abort_suite "FAIL Xvfb did not start"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data"
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
eval "$(dbus-launch --sh-syntax)"
on_exit '[ -n "${DBUS_SESSION_BUS_PID:-}" ] && kill "$DBUS_SESSION_BUS_PID" 2>/dev/null'
# The Secret Service of this session: a gnome-keyring with a throw-away password whose
# "login" keyring is the default collection (the program never creates one).
mkdir -p "$XDG_DATA_HOME/keyrings"
printf login >"$XDG_DATA_HOME/keyrings/default"
printf cutloom-suite | gnome-keyring-daemon --unlock >/dev/null 2>&1
gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1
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

# Once the launcher has its data: part of a fake editor's name, then Enter, starts the
# editor and hides the palette. The editor is put into the library through the store.
store="$XDG_DATA_HOME/com.cutloom.desktop.app/cutloom.sqlite3"
if grep -q '"launcher_state"' "$root/src/desktop/command_table.cpp" && [ -x "$root/build/e2e/pid_window" ]; then
  mkdir -p "$work/launched"
  cp "$root/build/e2e/pid_window" "$work/launched/Nuke14.0.exe"
  sqlite3 -cmd ".timeout 5000" "$store" "UPDATE applications SET in_library = 1, \
    executable_path = '$work/launched/Nuke14.0.exe' WHERE id = 'nuke'"
  launched_pid() { pgrep -f "^$work/launched/Nuke14.0.exe" | head -n1; }
  editor_launched() { [ -n "$(launched_pid)" ]; }
  # On a loaded machine the first keys can reach the page before its answer has drawn the
  # list; the gesture is then made once more, as a user would, before it counts as failed.
  launch_by_keys() {
    xdotool key ctrl+k
    wait_for 50 launcher_active
    sleep 0.5
    xdotool type --delay 40 "nuk"
    sleep 0.5
    xdotool key Return
    wait_for 80 editor_launched && return 0
    xdotool key Escape
    wait_for 30 launcher_hidden
    return 1
  }
  check "part of an editor's name and Enter start it from the launcher" \
    eval 'launch_by_keys || launch_by_keys'
  check "the launcher hides once the editor started" wait_for 30 launcher_hidden
  started=$(launched_pid)
  [ -n "$started" ] && stop_on_exit "$started"
fi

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

# Clients of the same user on the single-instance socket that never finish a hand-over:
# a hundred silent ones and one that trickles a byte a second (reconnecting when it is
# dropped). Tracking goes on, the tray menu opens, and a second start still hands over
# within a second.
socket_path="$XDG_RUNTIME_DIR/com.cutloom.desktop.app-sic.sock"
python3 - "$socket_path" >"$work/hostile.log" 2>&1 <<'PY' &
import socket, sys, time
path = sys.argv[1]
def client():
    s = socket.socket(socket.AF_UNIX)
    s.connect(path)
    return s
silent = [client() for _ in range(100)]
trickler = client()
end = time.time() + 12
while time.time() < end:
    try:
        trickler.send(b"x")
    except OSError:
        trickler = client()
    time.sleep(1)
PY
hostile_pid=$!
stop_on_exit "$hostile_pid"
sleep 1
checkpoint() { sqlite3 "$store" "SELECT max(checkpoint_at) FROM sessions WHERE application_id = 'embergen' AND ended_at IS NULL" 2>/dev/null; }
if [ -n "$editor_pid" ]; then
  before=$(checkpoint)
  sleep 5
  after=$(checkpoint)
  check "with hostile socket clients the tracker goes on ticking" test "${after:-0}" -ge $((${before:-0} + 4))
fi
menus_before=$(xdotool search --onlyvisible --classname '^cutloom-desktop$' 2>/dev/null | wc -l)
open_tray_menu() {
  local id
  id=$(tray_icon)
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xdotool mousemove $((X + 5)) $((Y + 5)) click 3
}
menu_open() { [ "$(xdotool search --onlyvisible --classname '^cutloom-desktop$' 2>/dev/null | wc -l)" -gt "$menus_before" ]; }
open_tray_menu
check "with hostile socket clients the tray menu opens" wait_for 30 menu_open
xdotool key Escape
sleep 0.3
started_ns=$(date +%s%N)
timeout 20 "$program" --background >"$work/second-hostile.log" 2>&1
second_code=$?
took_ms=$((($(date +%s%N) - started_ns) / 1000000))
echo "     the second start took ${took_ms} ms"
check "with hostile socket clients a second start hands over within a second" test "$second_code" -eq 0 -a "$took_ms" -le 1000
kill "$hostile_pid" 2>/dev/null
check "the program is still running after the hostile clients" kill -0 "$main_pid"

# The one web process of the pages ends (killed): the tray and the tracker go on, and the
# pages are loaded again in a new one.
web_process() { pgrep -P "$main_pid" -f WebKitWebProcess | head -n1; }
wait_for 100 test -n "$(web_process)"
old_web=$(web_process)
if [ -n "$old_web" ]; then
  kill -KILL "$old_web"
  new_web_process() { local now; now=$(web_process); [ -n "$now" ] && [ "$now" != "$old_web" ]; }
  check "after the web process was killed the pages get a new one" wait_for 100 new_web_process
  check "after the web process was killed the program runs on" kill -0 "$main_pid"
  if [ -n "$editor_pid" ]; then
    before=$(checkpoint)
    sleep 4.5
    after=$(checkpoint)
    check "after the web process was killed the tracker goes on ticking" test "${after:-0}" -ge $((${before:-0} + 2))
  fi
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

  # The end of the desktop session (SIGTERM), Ctrl+C (SIGINT) and a closed terminal
  # (SIGHUP) leave as the tray's exit item does: code 0, the editor's session closed "exit".
  for signal in TERM INT HUP; do
    "$program" --background >>"$work/program.log" 2>&1 &
    signal_pid=$!
    stop_on_exit "$signal_pid"
    newest_open() {
      [ "$(sqlite3 "$store" "SELECT ended_at IS NULL FROM sessions WHERE application_id = 'embergen' ORDER BY id DESC LIMIT 1" 2>/dev/null)" = 1 ]
    }
    wait_for 150 newest_open
    kill -"$signal" "$signal_pid"
    signal_ended() { ! kill -0 "$signal_pid" 2>/dev/null; }
    wait_for 100 signal_ended
    wait "$signal_pid"
    code=$?
    newest_reason=$(sqlite3 "$store" "SELECT close_reason FROM sessions WHERE application_id = 'embergen' ORDER BY id DESC LIMIT 1" 2>/dev/null)
    check "SIG$signal ends the program with code 0 and closes the session with the reason exit" test "$code" = 0 -a "$newest_reason" = exit
  done

  # The store has a guard of its own: a second tracker on the same data folder, started
  # without the runtime folder and so finding no first instance to hand over to, never
  # starts and never touches the first one's session.
  "$program" --background >>"$work/program.log" 2>&1 &
  first_pid=$!
  stop_on_exit "$first_pid"
  wait_for 150 newest_open
  first_session=$(sqlite3 "$store" "SELECT id FROM sessions WHERE application_id = 'embergen' ORDER BY id DESC LIMIT 1" 2>/dev/null)
  env -u XDG_RUNTIME_DIR TMPDIR="$work" timeout 30 "$program" --background >"$work/second-store.log" 2>&1
  code=$?
  still_open=$(sqlite3 "$store" "SELECT ended_at IS NULL FROM sessions WHERE id = $first_session" 2>/dev/null)
  check "a second tracker on the same store ends with code 101" test "$code" -eq 101
  check "its line says the store is in use" grep -q '^Cutloom Desktop initialization failed: another instance uses the store in ' "$work/second-store.log"
  check "the first tracker's session stays open" test "$still_open" = 1
  kill -TERM "$first_pid" 2>/dev/null
  wait "$first_pid"
  kill "$editor_pid" 2>/dev/null
fi

# Today's panels show StatusNotifierItems over D-Bus, not XEmbed icons. On a bus of its
# own with a watcher (tests/e2e/sni_watcher.c, what a panel does) the program registers its
# icon there, not on the XEmbed tray beside it, and publishes the tray's menu: the same
# entries with their current texts, a change announced, an entry clicked acting as in the
# XEmbed menu, a left click (Activate) showing the main window.
sni_watcher="$root/build/e2e/sni_watcher"
if [ -x "$sni_watcher" ]; then
  sni="$work/sni"
  mkdir -p "$sni/run" "$sni/data" "$sni/home"
  chmod 700 "$sni/run"
  dbus-daemon --session --nofork --print-address=3 3>"$sni/bus" >"$sni/dbus.log" 2>&1 &
  stop_on_exit $!
  wait_for 50 test -s "$sni/bus"
  sni_env=(DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$sni/bus")" HOME="$sni/home"
    XDG_RUNTIME_DIR="$sni/run" XDG_DATA_HOME="$sni/data")
  env "${sni_env[@]}" "$sni_watcher" watch >"$sni/watch.log" 2>&1 &
  stop_on_exit $!
  wait_for 50 grep -q '^ready$' "$sni/watch.log"
  env "${sni_env[@]}" "$program" --background >"$sni/program.log" 2>&1 &
  sni_pid=$!
  stop_on_exit "$sni_pid"
  sni_item() { sed -n 's/^registered //p' "$sni/watch.log" | head -n1; }
  sni_run() { env "${sni_env[@]}" "$sni_watcher" "$1" "$(sni_item)" "${@:2}"; }
  sni_registered() { [ -n "$(sni_item)" ]; }
  check "with a StatusNotifierWatcher on the bus, the icon registers there" wait_for 100 sni_registered
  sni_run item >"$sni/item.txt"
  item_described() {
    grep -qx 'Id cutloom' "$sni/item.txt" && grep -qx 'Title Cutloom Desktop' "$sni/item.txt" &&
      grep -qE '^IconPixmap( [0-9]+)+$' "$sni/item.txt"
  }
  check "the D-Bus icon has its id, title and images" item_described
  check "no XEmbed icon is made beside the D-Bus one" test -z "$(tray_icon)"
  # The top level of the menu, in order, after the two entries that say what is tracked
  # (disabled, with texts of the moment).
  top_level() { sni_run menu | grep -v '^ '; }
  expected_top=$'---\nГлавная\tenabled\nБиблиотека\tenabled\nБыстрый запуск\tenabled\nПроекты и наборы\tenabled\nПроект\tenabled\nПриостановить трекинг\tenabled\nПауза на время\tenabled\nНастройки\tenabled\n---\nВыход\tenabled'
  menu_as_in_tray() {
    local got first second
    got=$(top_level)
    first=$(echo "$got" | sed -n 1p)
    second=$(echo "$got" | sed -n 2p)
    [[ $first == ?*$'\t'disabled && $first != ---* && $second == "Сегодня: "?*$'\t'disabled ]] &&
      [ "$(echo "$got" | sed 1,2d)" = "$expected_top" ] && rm -f "$sni/menu-seen.txt" && return 0
    echo "$got" >"$sni/menu-seen.txt"
    return 1
  }
  check "the D-Bus menu holds the tray's 13 entries with their texts" wait_for 50 menu_as_in_tray
  [ -f "$sni/menu-seen.txt" ] && sed 's/^/     seen: /' "$sni/menu-seen.txt"
  has_entry() { sni_run menu | grep -qxF "$1"$'\t'enabled; }
  check "the D-Bus menu holds the submenus' entries" has_entry "  60 минут"
  updates_before=$(grep -c '^layout-updated ' "$sni/watch.log")
  sni_run click "Приостановить трекинг"
  check "an entry clicked in the D-Bus menu acts, and the menu shows the new text" \
    wait_for 50 has_entry "Возобновить трекинг"
  check "the change is announced to the host (LayoutUpdated)" \
    test "$(grep -c '^layout-updated ' "$sni/watch.log")" -gt "$updates_before"
  sni_run click "Возобновить трекинг"
  sni_run activate
  check "a left click on the D-Bus icon (Activate) shows the main window" wait_for 100 main_shown
  sni_run click "Выход"
  sni_ended() { ! kill -0 "$sni_pid" 2>/dev/null; }
  wait_for 100 sni_ended
  if sni_ended; then wait "$sni_pid"; code=$?; else code=running; fi
  check "the D-Bus menu's exit entry ends the program with code 0" test "$code" = 0
  check "with a tray host there is no line about a missing one" \
    eval '! grep -q "^Tray: " "$sni/program.log" "$work/program.log"'
  wait_for 50 eval '! main_shown'
fi

# Without any tray host (no watcher, no XEmbed tray on the display) the start says so in
# one line, and the program runs on; a panel that starts later (a watcher taking its name
# on the bus) gets the icon and its menu.
bare="$work/bare"
mkdir -p "$bare/run" "$bare/data" "$bare/home"
chmod 700 "$bare/run"
tray_display=$DISPLAY
if start_xvfb 800x600x24; then
  bare_display=$DISPLAY
  export DISPLAY=$tray_display
  # A bus of its own, with no watcher yet.
  dbus-daemon --session --nofork --print-address=3 3>"$bare/bus" >"$bare/dbus.log" 2>&1 &
  stop_on_exit $!
  wait_for 50 test -s "$bare/bus"
  bare_env=(DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$bare/bus")" DISPLAY="$bare_display"
    HOME="$bare/home" XDG_RUNTIME_DIR="$bare/run" XDG_DATA_HOME="$bare/data")
  env "${bare_env[@]}" "$program" --background >"$bare/program.log" 2>&1 &
  bare_pid=$!
  stop_on_exit "$bare_pid"
  no_host_line() { grep -q '^Tray: no tray host is running' "$bare/program.log"; }
  check "without any tray host the start says so in one line" wait_for 100 no_host_line
  check "it is the only line about the tray, and the program runs on" \
    test "$(grep -c '^Tray: ' "$bare/program.log")" -eq 1 -a -n "$(kill -0 "$bare_pid" 2>/dev/null && echo running)"
  if [ -x "$sni_watcher" ]; then
    env "${bare_env[@]}" "$sni_watcher" watch >"$bare/watch.log" 2>&1 &
    stop_on_exit $!
    late_item() { sed -n 's/^registered //p' "$bare/watch.log" | head -n1; }
    late_registered() { [ -n "$(late_item)" ]; }
    check "a watcher that appears after the start gets the icon" wait_for 100 late_registered
    late_menu() {
      env "${bare_env[@]}" "$sni_watcher" menu "$(late_item)" | grep -qxF "Выход"$'\t'enabled
    }
    check "and the tray's menu with it" wait_for 50 late_menu
    check "the move needs no further line about the tray" \
      test "$(grep -c '^Tray: ' "$bare/program.log")" -eq 1
  fi
  kill -TERM "$bare_pid" 2>/dev/null
else
  export DISPLAY=$tray_display
  check "a second X server for the run without a tray host started" false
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

# The lock is the guard: while another process holds it and nobody answers on the
# socket, a start never opens the store; after its bounded wait it ends with one line and
# code 101.
held="$work/held"
mkdir -p "$held/run" "$held/data"
chmod 700 "$held/run"
flock "$held/run/com.cutloom.desktop.app-sim.lock" sleep 60 &
stop_on_exit $!
sleep 0.3
XDG_RUNTIME_DIR="$held/run" XDG_DATA_HOME="$held/data" timeout 40 "$program" --background >"$work/held.log" 2>&1
code=$?
check "a start beside a held lock that does not answer ends with code 101" test "$code" -eq 101
check "its line says the hand-over was not taken" grep -q '^Single instance: another instance holds .* did not take the hand-over' "$work/held.log"
check "it never opened the store" test ! -e "$held/data/com.cutloom.desktop.app/cutloom.sqlite3"

# A runtime folder open to other users is not used: the guard moves to a private folder
# of its own in the data folder, and a second start still finds the first. The name it
# had under the shared temporary folder, taken first by someone else, changes nothing.
open_run="$work/open-run"
mkdir -p "$open_run/run" "$open_run/data" "$open_run/tmp/cutloom-$(id -u)"
chmod 755 "$open_run/run"
chmod 777 "$open_run/tmp/cutloom-$(id -u)"
TMPDIR="$open_run/tmp" XDG_RUNTIME_DIR="$open_run/run" XDG_DATA_HOME="$open_run/data" "$program" --background >"$work/open-run.log" 2>&1 &
open_pid=$!
stop_on_exit "$open_pid"
open_store_made() { test -e "$open_run/data/com.cutloom.desktop.app/cutloom.sqlite3"; }
wait_for 100 open_store_made
TMPDIR="$open_run/tmp" XDG_RUNTIME_DIR="$open_run/run" XDG_DATA_HOME="$open_run/data" timeout 20 "$program" --background >"$work/open-run-second.log" 2>&1
code=$?
check "with a runtime folder open to others, a second start still hands over" test "$code" -eq 0 -a ! -e "$open_run/run/com.cutloom.desktop.app-sic.sock"
private_mode=$(stat -c %a "$open_run/data/com.cutloom.desktop.app/cutloom-$(id -u)" 2>/dev/null)
check "the guard's own folder is private" test "$private_mode" = 700
kill -TERM "$open_pid" 2>/dev/null

# The system refuses one of the program's own threads, in turn: the guard's, the task
# runtime's workers, the achievements' learner, the tracker thread, the backup thread, the
# start-up update thread. Each start ends with its one line and code 101, never with an
# abort; with every thread granted it runs.
refuse="$root/build/e2e/librefuse_threads.so"
if [ -f "$refuse" ]; then
  for n in 0 1 2 3 4 5 6; do
    refused="$work/refused-$n"
    mkdir -p "$refused/run" "$refused/data"
    chmod 700 "$refused/run"
    CUTLOOM_REFUSE_STD_THREAD=$n LD_PRELOAD="$refuse" XDG_RUNTIME_DIR="$refused/run" \
      XDG_DATA_HOME="$refused/data" timeout 30 "$program" --background >"$refused.log" 2>&1
    code=$?
    line=$(head -n1 "$refused.log")
    echo "     thread $n refused: $line"
    check "a refused thread ($n) ends start-up with its line and code 101" \
      test "$code" -eq 101 -a "$(grep -cE '^(Single instance|Cutloom Desktop initialization failed): ' "$refused.log")" -eq 1
  done
fi

if [ -x "$probe" ]; then
  # A stand-in editor for the probe's own tracker, whose project switch from the switcher
  # page is followed in its store.
  probe_store="$work/probe-store"
  mkdir -p "$probe_store"
  if [ -x "$root/build/e2e/pid_window" ]; then
    mkdir -p "$work/probe"
    cp "$root/build/e2e/pid_window" "$work/probe/EmberGen.exe"
    "$work/probe/EmberGen.exe" >"$work/probe-editor.log" 2>&1 &
    pids+=($!)
  fi
  CUTLOOM_PROBE_STORE="$probe_store" timeout 90 "$probe" >"$work/probe.log" 2>&1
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

# The main window's pages against the real commands, with a store of their own: a fresh
# store opens the first-run dialog and "Позже" records onboarding; after a restart the
# dialog stays away, a running stand-in editor named as a catalog executable joins the
# library and shows as running on home, in the library and on its page, and another
# program is added, renamed, run in a workset with it and removed.
main_window_probe="$root/build/cutloom-main-window-probe"
if [ -x "$main_window_probe" ] && [ -x "$root/build/e2e/pid_window" ]; then
  pages_run="$work/main-window"
  mkdir -p "$pages_run/run" "$pages_run/data" "$pages_run/editor" "$root/build/screenshots"
  chmod 700 "$pages_run/run"
  XDG_RUNTIME_DIR="$pages_run/run" XDG_DATA_HOME="$pages_run/data" timeout 120 \
    "$main_window_probe" first "$root/build/screenshots" >"$work/main-window-first.log" 2>&1
  code=$?
  cat "$work/main-window-first.log"
  check "a fresh store opens the first-run dialog and \"Позже\" records onboarding" test "$code" -eq 0
  cp "$root/build/e2e/pid_window" "$pages_run/editor/blender.exe"
  cp "$root/build/e2e/pid_window" "$pages_run/editor/my tool.exe"
  "$pages_run/editor/blender.exe" >"$work/main-window-editor.log" 2>&1 &
  pages_editor=$!
  stop_on_exit "$pages_editor"
  XDG_RUNTIME_DIR="$pages_run/run" XDG_DATA_HOME="$pages_run/data" timeout 170 \
    "$main_window_probe" again "$root/build/screenshots" "$pages_run/editor/blender.exe" \
    "$pages_run/editor/my tool.exe" >"$work/main-window-again.log" 2>&1
  code=$?
  cat "$work/main-window-again.log"
  check "after a restart the main window's pages work against the real commands" test "$code" -eq 0
  kill "$pages_editor" 2>/dev/null
fi

# The main window's forms and the GTK file dialogs, typed as a user types, on the same
# store: the settings form, the trim of the Blender session just tracked, a copy and a
# client PDF saved through the GTK save dialog, the library's and worksets' dialogs; with
# a project holding a year of sessions (250 days of four editors, finished) put into the
# store first, for its PDF and the draw-time figures in WebKitGTK.
dialogs_probe="$root/build/cutloom-main-window-dialogs-probe"
if [ -x "$dialogs_probe" ] && [ -x "$main_window_probe" ] && [ -x "$root/build/e2e/pid_window" ]; then
  mkdir -p "$pages_run/out"
  cp "$root/build/e2e/pid_window" "$pages_run/editor/keyed tool.exe"
  sqlite3 -cmd ".timeout 5000" "$pages_run/data/com.cutloom.desktop.app/cutloom.sqlite3" <<'SQL'
INSERT INTO projects (id, name, client, hourly_rate_minor, currency, last_used_at)
VALUES ('year-report', 'Годовой отчёт «Север»', 'ООО «Север»', 250000, 'RUB', strftime('%s', 'now') * 1000);
CREATE TEMP TABLE editors AS
  SELECT id, row_number() OVER (ORDER BY id) - 1 AS k FROM applications
  WHERE from_catalog = 1 AND id <> 'blender' ORDER BY id LIMIT 4;
WITH RECURSIVE days(d) AS (SELECT 0 UNION ALL SELECT d + 1 FROM days WHERE d < 249)
INSERT INTO sessions (application_id, started_at, checkpoint_at, ended_at, total_seconds,
  active_seconds, idle_seconds, launch_source, close_reason, project_id)
SELECT id, at, at + 7200, at + 7200, 7200, 5400, 600, 'external', 'exit', 'year-report'
FROM (SELECT e.id AS id, CAST(strftime('%s', 'now') AS INTEGER) - d * 86400 - 36000 + e.k * 7200 AS at
      FROM days, editors e);
INSERT INTO session_intervals (session_id, started_at, ended_at, state)
SELECT id, started_at, started_at + 5400, 1 FROM sessions WHERE project_id = 'year-report'
UNION ALL SELECT id, started_at + 5400, started_at + 6000, 2 FROM sessions WHERE project_id = 'year-report'
UNION ALL SELECT id, started_at + 6000, started_at + 7200, 0 FROM sessions WHERE project_id = 'year-report';
SQL
  XDG_RUNTIME_DIR="$pages_run/run" XDG_DATA_HOME="$pages_run/data" timeout 260 \
    "$dialogs_probe" "$root/build/screenshots" "$pages_run/out" "$pages_run/editor/keyed tool.exe" \
    >"$work/main-window-dialogs.log" 2>"$work/main-window-dialogs.err"
  code=$?
  cat "$work/main-window-dialogs.log"
  check "the main window's forms and the GTK save dialog work against the real commands" test "$code" -eq 0
  pdf_info=$(pdfinfo "$pages_run/out/client-report.pdf" 2>&1)
  check "the client PDF saved through the GTK dialog is A4" grep -q '^Page size: *595.28 x 841.89 pts (A4)' <<<"$pdf_info"
  check "the client PDF has its title" grep -q '^Title: *[^ ]' <<<"$pdf_info"
  check "WebKitGTK reported no content-policy violation" test -z "$(grep -iE 'content.security.policy|Refused to' "$work/main-window-dialogs.err")"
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
server.serve_forever()' "$site" >"$work/pages-site.log" 2>&1 &
  stop_on_exit $!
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

# The account link from the main page against the test site.
if [ -x "$probe" ] && [ -x "$site_program" ]; then
  "$site_program" "$work/site.log" >"$work/site.out" 2>"$work/site.err" &
  stop_on_exit $!
  wait_for 100 test "$(wc -l <"$work/site.out" 2>/dev/null || echo 0)" -ge 2
  export CUTLOOM_TEST_SITE_PORT=$(sed -n 1p "$work/site.out")
  export CUTLOOM_TEST_CA_FILE=$(sed -n 2p "$work/site.out")
  target="Cutloom Desktop / cutloom.com"
  CUTLOOM_PROBE_ACCOUNT=pair timeout 60 "$probe" >"$work/account-pair.log" 2>&1
  code=$?
  cat "$work/account-pair.log"
  check "the main page pairs with the site and is linked" test "$code" -eq 0
  check "secret-tool finds the stored item" test -n "$(secret-tool search target "$target" 2>&1 | grep -i label)"
  CUTLOOM_PROBE_ACCOUNT=again timeout 60 "$probe" >"$work/account-again.log" 2>&1
  code=$?
  cat "$work/account-again.log"
  check "a second run is still linked and signs out" test "$code" -eq 0
  token=$(awk '$1 == "POST" || $4 == "" { next } { print $4; exit }' "$work/site.log")
  check "the site got the DELETE with the token" grep -qx "DELETE /api/desktop/profile Bearer $token" "$work/site.log"
  revoke_left() { secret-tool search --all xdg:schema com.cutloom.desktop.Credential 2>&1 | grep -q "/ revoke /"; }
  check "the queue entry left the keyring" wait_for 50 eval '! revoke_left'
  check "the token is in no file under the data folder or HOME, nor in an answer" \
    test -n "$token" -a -z "$(grep -rlF "$token" "$HOME" "$XDG_DATA_HOME" "$work"/account-*.log "$work/program.log" 2>/dev/null)"

  # A locked keyring: start-up still reaches the tray, nothing asks for a password, and
  # the main page learns of the failure from its first call.
  secret-tool lock --collection=login >/dev/null 2>&1
  locked="$work/locked"
  mkdir -p "$locked/run" "$locked/data"
  chmod 700 "$locked/run"
  XDG_RUNTIME_DIR="$locked/run" XDG_DATA_HOME="$locked/data" "$program" --background >"$work/locked.log" 2>&1 &
  locked_pid=$!
  stop_on_exit "$locked_pid"
  check "with the keyring locked, start-up reaches the tray" wait_for 200 tray_ready
  no_prompt() { ! pgrep -x gcr-prompter >/dev/null && ! pgrep -x gnome-keyring-prompt >/dev/null; }
  check "with the keyring locked, no password prompt appears" no_prompt
  kill -TERM "$locked_pid" 2>/dev/null
  wait "$locked_pid" 2>/dev/null
  CUTLOOM_PROBE_ACCOUNT=locked timeout 60 "$probe" >"$work/account-locked.log" 2>&1
  code=$?
  cat "$work/account-locked.log"
  check "with the keyring locked, the main page gets the credential store's message" test "$code" -eq 0
fi

# Self-update against a release made here: a fresh minisign key (the program, built with
# the test overrides, checks signatures with it), an installer signed for 0.9.0 that the
# test site offers (the manifest answered after 3 s, so the editor's session is open by
# then), and the installer's start recorded instead of run. Each run has a store of its
# own; a stand-in editor under a catalog name no other scenario uses gets the session.
if [ -x "$site_program" ] && [ -x "$root/build/e2e/pid_window" ] && command -v minisign >/dev/null; then
  up="$work/update"
  mkdir -p "$up/release" "$up/editor"
  minisign -G -W -f -p "$up/key.pub" -s "$up/key.sec" >"$up/minisign.log" 2>&1
  { printf 'MZ'; head -c 300000 /dev/urandom; } >"$up/installer.exe"
  minisign -S -s "$up/key.sec" -m "$up/installer.exe" -x "$up/installer.minisig" \
    -t "version:0.9.0" >>"$up/minisign.log" 2>&1
  cp "$up/installer.exe" "$up/release/installer"
  printf '0.9.0\n' >"$up/release/version"
  base64 -w0 "$up/installer.minisig" >"$up/release/signature"
  printf '3000\n' >"$up/release/delay_ms"
  "$site_program" "$up/site.log" "$up/release" >"$up/site.out" 2>"$up/site.err" &
  stop_on_exit $!
  wait_for 100 test "$(wc -l <"$up/site.out" 2>/dev/null || echo 0)" -ge 2
  up_env=(CUTLOOM_TEST_SITE_PORT="$(sed -n 1p "$up/site.out")"
    CUTLOOM_TEST_CA_FILE="$(sed -n 2p "$up/site.out")"
    CUTLOOM_TEST_UPDATE_PUBKEY="$(base64 -w0 "$up/key.pub")"
    CUTLOOM_TEST_INSTALLER_RECORD="$up/record")
  cp "$root/build/e2e/pid_window" "$up/editor/Audacity.exe"
  "$up/editor/Audacity.exe" >"$up/editor.log" 2>&1 &
  up_editor=$!
  stop_on_exit "$up_editor"
  # Starts the program on a store of its own (run NAME ARGUMENTS...): update_pid, its store.
  start_update_run() {
    local name=$1
    shift
    mkdir -p "$up/$name/run" "$up/$name/data"
    chmod 700 "$up/$name/run"
    up_store="$up/$name/data/com.cutloom.desktop.app/cutloom.sqlite3"
    env "${up_env[@]}" XDG_RUNTIME_DIR="$up/$name/run" XDG_DATA_HOME="$up/$name/data" \
      "$program" "$@" >"$up/$name.log" 2>&1 &
    update_pid=$!
    stop_on_exit "$update_pid"
  }
  update_ended() { ! kill -0 "$update_pid" 2>/dev/null; }
  editor_session() {
    sqlite3 -cmd ".timeout 5000" "$up_store" "SELECT coalesce(close_reason, 'open'), \
      ended_at = checkpoint_at FROM sessions WHERE application_id = 'audacity' ORDER BY id DESC LIMIT 1" 2>/dev/null
  }
  startup_shown() { [ -n "$(xdotool search --onlyvisible --name '^Запуск Cutloom$' 2>/dev/null)" ]; }

  # Started by hand with 0.9.0 offered: the start-up window, the installer started with
  # its switches, the session closed as "update" at its checkpoint, code 0.
  start_update_run by-hand
  check "update by hand: the \"Запуск Cutloom\" window appears" wait_for 30 startup_shown
  wait_for 150 update_ended
  if update_ended; then
    wait "$update_pid"
    code=$?
  else
    code=running
  fi
  check "update by hand: the program ends with code 0 once the installer started" test "$code" = 0
  check "update by hand: the installer got /P /UPDATE" \
    test "$(tail -n +2 "$up/record/argv" 2>/dev/null | tr '\n' ' ')" = "/P /UPDATE "
  check "update by hand: the installer started is the signed file" cmp -s "$up/record/installer" "$up/installer.exe"
  check "update by hand: the editor's session was closed as update at its checkpoint" \
    test "$(editor_session)" = "update|1"

  # A signature whose trusted comment was edited: refused, the main window opens and the
  # session stays open.
  base64 -w0 <(sed 's/^trusted comment: version:0.9.0$/trusted comment: version:0.9.1/' \
    "$up/installer.minisig") >"$up/release/signature"
  rm -rf "$up/record"
  start_update_run edited
  refused_line() { grep -qx 'Startup update: The signature verification failed' "$up/edited.log"; }
  check "edited signature: the refusal is on standard error" wait_for 100 refused_line
  check "edited signature: the main window is shown" wait_for 50 main_shown
  check "edited signature: the editor's session stays open and nothing started" \
    test "$(editor_session | cut -d'|' -f1)" = open -a ! -e "$up/record"
  edited_pid=$update_pid
  kill -TERM "$update_pid" 2>/dev/null
  wait_for 100 update_ended

  # Started at log-on (--background): one notification, no window, nothing installed.
  base64 -w0 "$up/installer.minisig" >"$up/release/signature"
  rm -f "$up/release/delay_ms"
  dbus-monitor "interface='org.freedesktop.Notifications',member='Notify'" >"$up/notify.log" 2>&1 &
  monitor_pid=$!
  stop_on_exit "$monitor_pid"
  sleep 0.3
  xdotool mousemove 400 400  # no tooltip of a tray icon under the pointer
  start_update_run background --background
  announced() { grep -q 'Доступна версия 0.9.0' "$up/notify.log"; }
  check "update at log-on: the offer is announced" wait_for 100 announced
  sleep 1
  notifications=$(grep -c 'member=Notify' "$up/notify.log")
  echo "     notifications seen at log-on: $notifications, windows shown: $(visible_windows)"
  for id in $(xdotool search --onlyvisible --classname '^cutloom-desktop$' 2>/dev/null); do
    echo "     shown: '$(xdotool getwindowname "$id")' of $(xdotool getwindowpid "$id" 2>/dev/null) (edited run $edited_pid, log-on run $update_pid)"
  done
  check "update at log-on: one notification" test "$notifications" -eq 1
  check "update at log-on: no window, nothing installed" test "$(visible_windows)" -eq 0 -a ! -e "$up/record"
  check "update at log-on: the program keeps running" kill -0 "$update_pid"
  kill -TERM "$update_pid" "$monitor_pid" 2>/dev/null
  wait_for 100 update_ended

  # The settings page's update dialog in WebKitGTK against the real commands: the page's
  # channel delivers the download's reports (the installer sent in slow pieces), the
  # dialog shows its percentages rising, and the installer's start ends the run with 0.
  main_window_probe="$root/build/cutloom-main-window-probe"
  if [ -x "$main_window_probe" ]; then
    printf '150\n' >"$up/release/piece_delay_ms"
    rm -rf "$up/record"
    mkdir -p "$up/settings/run" "$up/settings/data" "$root/build/screenshots"
    chmod 700 "$up/settings/run"
    env "${up_env[@]}" XDG_RUNTIME_DIR="$up/settings/run" XDG_DATA_HOME="$up/settings/data" \
      timeout 120 "$main_window_probe" update "$root/build/screenshots" >"$up/settings.log" 2>&1
    code=$?
    grep -E '^(ok|FAIL) ' "$up/settings.log"
    dialog_rose() {
      [ "$code" -eq 0 ] && ! grep -q '^FAIL' "$up/settings.log" &&
        grep -q "^ok   the dialog shows the download's percentages rising" "$up/settings.log"
    }
    check "the settings page's dialog shows the install's progress and the run ends with 0" dialog_rose
    check "the settings page's install started the signed file" cmp -s "$up/record/installer" "$up/installer.exe"
  fi
  kill -TERM "$up_editor" 2>/dev/null
fi

# Each start above wrote its own log: none may show GDK thawing updates it never froze
# (once a line of most starts, from the tray icon realised anew while it was embedded).
logs=$(find "$work" -name '*.log' | wc -l)
thawed=$(grep -rl --include='*.log' 'gdk_window_thaw_toplevel_updates' "$work" 2>/dev/null)
[ -n "$thawed" ] && echo "     thawed in: $thawed"
check "none of the $logs logs of this run shows a Gdk-CRITICAL on thawing updates" test -z "$thawed"

if [ "$failed" -ne 0 ]; then
  echo "--- program log"; tail -n 30 "$work/program.log"
fi
suite_result
