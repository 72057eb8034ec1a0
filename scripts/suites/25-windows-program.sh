#!/usr/bin/env bash
# The Windows program, cutloom-desktop.exe, end to end under Wine: on a private Xvfb with
# openbox and an X tray (trayer, where Wine's notification area docks through XEmbed), in
# a fresh Wine prefix. It starts hidden in the tray and its menu opens on a right click; a
# stand-in editor named blender.exe is tracked into the store under the prefix's local
# application data; a second start hands over and ends with code 0, and five at once
# leave one program; the switcher's global shortcut shows it centred and hides it again;
# the automatic backup is made; the tray's exit, a kill and the end of the session close
# the editor's session "exit", "recovered" and "exit". A Windows probe that runs the
# program's own setup (win32/tests/helpers/command_probe.cpp) then calls commands through
# the real command entry with their windows' permissions (a restore among them), and reads
# its own tray menu, opened by a real right click, for the entries' texts. Every Wine step
# has a timeout and the prefix's wineserver is killed at the end.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib/suite.sh"
wine=${WINE:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}

"$root/scripts/build-windows.sh" >"$suite_work/build.log" 2>&1 ||
  { tail -n 20 "$suite_work/build.log"; abort_suite "windows program: the Windows build failed"; }

export WINEPREFIX="$suite_work/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko installer prompts
on_exit 'timeout 20 "$wineserver" -k >/dev/null 2>&1'

start_xvfb 1280x800x24 || abort_suite "windows program: no Xvfb display could be started"
start_wm || abort_suite "windows program: openbox did not start"
trayer --edge top --align right --widthtype pixel --width 200 --height 24 >"$suite_work/trayer.log" 2>&1 &
stop_on_exit $!

timeout 180 "$wine" wineboot --init >/dev/null 2>&1 ||
  abort_suite "windows program: wineboot failed or timed out"

bin="$WINEPREFIX/drive_c/cutloom"
mkdir -p "$bin"
cp "$root/build/windows/cutloom-desktop.exe" "$root/build/windows/blender.exe" "$bin/"
program='C:\cutloom\cutloom-desktop.exe'
data="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/com.cutloom.desktop.app"
store="$data/cutloom.sqlite3"
sql() { sqlite3 -cmd ".timeout 5000" "$store" "$1" 2>/dev/null; }

# The tray's icons are windows of Wine's explorer embedded in trayer's panel.
tray_icon() {
  local panel
  panel=$(xdotool search --classname '^panel$' 2>/dev/null | head -n1)
  [ -n "$panel" ] || return 0
  xwininfo -id "$panel" -tree 2>/dev/null | awk '/"explorer.exe"/ { print $1; exit }'
}
tray_ready() { local id; id=$(tray_icon); [ -n "$id" ] && xwininfo -id "$id" | grep -q IsViewable; }
# The program's processes in this prefix (other suites may run Wine programs of the same
# name in prefixes of their own).
program_processes() {
  local pid count=0
  for pid in $(pgrep -f 'cutloom-desktop\.exe'); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" &&
      count=$((count + 1))
  done
  echo "$count"
}
visible_windows() { xdotool search --onlyvisible --classname '^cutloom-desktop\.exe$' 2>/dev/null | wc -l; }
window_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
program_ended() { [ "$(program_processes)" -eq 0 ]; }

start_program() {
  "$wine" "$program" "$@" >>"$suite_work/program.log" 2>&1 &
  main_pid=$!
  stop_on_exit "$main_pid"
}

open_tray_menu() {
  local id
  id=$(tray_icon)
  [ -n "$id" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xdotool mousemove $((X + 5)) $((Y + 5)) click 3
}

# --- 1: the program starts hidden in the tray, and its menu opens on a right click.
start_program --background
check "the tray icon is embedded in the X tray" wait_for 300 tray_ready
check "started with --background, no window is shown" test "$(visible_windows)" -eq 0
check "the store is made in the prefix's local application data" test -f "$store"
# The open menu: a window of the program without a title.
menu_window() {
  local id
  for id in $(xdotool search --onlyvisible --classname '^cutloom-desktop\.exe$' 2>/dev/null); do
    [ -z "$(xdotool getwindowname "$id" 2>/dev/null)" ] && { echo "$id"; return; }
  done
}
menu_shown() { [ -n "$(menu_window)" ]; }
menu_closed() { [ -z "$(menu_window)" ]; }
open_tray_menu
check "a right click on the icon opens the tray menu" wait_for 50 menu_shown
# Wine gives the keyboard to a menu only when one of the program's windows has the X
# focus, which a program in the tray has not: the menu is driven with the mouse here.
xdotool mousemove 300 500 click 1
check "a click elsewhere closes the tray menu" wait_for 30 menu_closed

# --- 2: a stand-in editor brought to the front is tracked.
"$wine" 'C:\cutloom\blender.exe' >"$suite_work/editor.log" 2>&1 &
editor_pid=$!
stop_on_exit "$editor_pid"
editor_window() { xdotool search --onlyvisible --classname '^blender\.exe$' 2>/dev/null | head -n1; }
wait_for 100 eval '[ -n "$(editor_window)" ]' && xdotool windowactivate "$(editor_window)" 2>/dev/null
open_session() { [ "$(sql "SELECT count(*) FROM sessions WHERE application_id = 'blender' AND ended_at IS NULL")" = 1 ]; }
check "the running blender.exe is tracked as an open session" wait_for 150 open_session
seconds() { sql "SELECT total_seconds FROM sessions WHERE application_id = 'blender' AND ended_at IS NULL"; }
before=$(seconds)
grows() { [ "$(seconds)" -gt "${before:-0}" ]; }
check "the open session's time grows while the editor runs" wait_for 100 grows

# --- 3: second starts hand over and end; the first keeps tracking.
timeout 60 "$wine" "$program" >>"$suite_work/program.log" 2>&1
check "a second start ends with code 0" test $? -eq 0
main_shown() { [ -n "$(window_named 'Cutloom Desktop')" ]; }
check "the second start brought the main window forward" wait_for 50 main_shown
check "the first program is still running" test "$(program_processes)" -eq 1
starts=()
for _ in 1 2 3 4 5; do
  timeout 90 "$wine" "$program" --background >>"$suite_work/program.log" 2>&1 &
  starts+=($!)
done
codes=""
for pid in "${starts[@]}"; do
  wait "$pid"
  codes+="$?"
done
check "five starts at once all hand over with code 0" test "$codes" = 00000
check "five starts at once leave exactly one program" test "$(program_processes)" -eq 1
before=$(seconds)
check "the first program keeps tracking" wait_for 100 grows

# The store's own guard: the probe runs the program's setup without the single-instance
# guard, as a second tracker that found no first instance would, and is refused before it
# opens the store.
cp "$root/build/windows/command_probe.exe" "$bin/"
timeout 120 "$wine" 'C:\cutloom\command_probe.exe' main overview '{}' >"$suite_work/guarded.log" 2>&1
check "a second tracker on the same store is refused" test $? -eq 100
check "it is refused with the store guard's text" \
  grep -q '^setup: another instance uses the store in .*cutloom\.lock)' "$suite_work/guarded.log"
check "the first program still tracks after the refusal" test "$(program_processes)" -eq 1

# --- 5: the switcher's global shortcut shows it centred in the work area, and hides it.
main_window=$(window_named 'Cutloom Desktop')
[ -n "$main_window" ] && xdotool windowminimize "$main_window" 2>/dev/null
switcher() { window_named 'Быстрый доступ Cutloom'; }
switcher_shown() { [ -n "$(switcher)" ]; }
switcher_hidden() { [ -z "$(switcher)" ]; }
# Wine hands a key to its hot keys only while one of its own windows has the X focus (on
# Windows they are global): minimizing the main window leaves the focus wherever openbox
# puts it, so a Wine window, the editor's, is given it before each press.
editor_focused() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$(editor_window)" ]; }
focus_editor() {
  xdotool windowactivate "$(editor_window)" 2>/dev/null
  wait_for 50 editor_focused && sleep 0.3
}
xdotool mousemove 640 400
focus_editor
xdotool key ctrl+alt+k
# A press that shows nothing says where the X focus was, for the log.
shown_by_the_press() {
  wait_for 50 switcher_shown && return 0
  echo "     the X focus was on: $(xdotool getactivewindow getwindowname 2>&1)"
  return 1
}
check "the switcher's shortcut shows the switcher" shown_by_the_press
centred() {
  local id
  id=$(switcher)
  [ -n "$id" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$id")"
  # The work area is the screen less trayer's 24 pixels at the top.
  local dx=$((X + WIDTH / 2 - 640)) dy=$((Y + HEIGHT / 2 - (24 + 776 / 2)))
  [ "${dx#-}" -le 16 ] && [ "${dy#-}" -le 16 ]
}
check "the switcher is centred in the work area under the cursor" centred
xdotool key ctrl+alt+k
check "the shortcut pressed again hides the switcher" wait_for 50 switcher_hidden
focus_editor
xdotool key ctrl+alt+k
check "the shortcut pressed a third time shows the switcher again" shown_by_the_press
xdotool windowactivate "$(editor_window)" 2>/dev/null
check "the switcher hides when another window takes the focus" wait_for 50 switcher_hidden

# --- 6: the automatic backup of the day is made and is a whole store.
backup() { ls "$data/backups"/auto-*.sqlite3 2>/dev/null | head -n1; }
check "the automatic backup is made" wait_for 100 eval '[ -n "$(backup)" ]'
check "the backup is a whole store" test "$(sqlite3 "$(backup)" 'PRAGMA integrity_check' 2>/dev/null)" = ok

# --- 4: the tray's exit, a kill and the end of the session. The stand-in lives a minute
# at most: a fresh one runs through this part.
start_editor() {
  "$wine" 'C:\cutloom\blender.exe' >>"$suite_work/editor.log" 2>&1 &
  editor_pid=$!
  stop_on_exit "$editor_pid"
  wait_for 100 eval '[ -n "$(editor_window)" ]' && xdotool windowactivate "$(editor_window)" 2>/dev/null
}
kill -KILL "$editor_pid" 2>/dev/null
{ wait "$editor_pid"; } 2>/dev/null
start_editor
wait_for 150 open_session
exit_from_tray() {
  open_tray_menu || return 1
  wait_for 50 menu_shown || return 1
  # The menu's last entry, a few pixels above its bottom edge.
  eval "$(xdotool getwindowgeometry --shell "$(menu_window)")"
  xdotool mousemove $((X + 30)) $((Y + HEIGHT - 8)) click 1
}
exit_from_tray
check "the tray's Выход ends the program" wait_for 150 program_ended
reason() { sql "SELECT close_reason FROM sessions WHERE application_id = 'blender' ORDER BY id DESC LIMIT 1"; }
check "the tray's Выход closes the open session \"exit\"" test "$(reason)" = exit

start_program --background
check "started again, the editor gets a new open session" wait_for 150 open_session
kill -KILL "$main_pid" 2>/dev/null
{ wait "$main_pid"; } 2>/dev/null
check "the killed program is gone" wait_for 100 program_ended
start_program --background
recovered() { [ "$(sql "SELECT count(*) FROM sessions WHERE application_id = 'blender' AND close_reason = 'recovered'")" -ge 1 ]; }
check "a killed program's session is closed \"recovered\" at the next start" wait_for 150 recovered
check "and the editor is tracked again" wait_for 150 open_session

timeout 60 "$wine" wineboot --end-session >/dev/null 2>&1
check "the end of the session ends the program" wait_for 150 program_ended
check "the end of the session closes the open session \"exit\"" test "$(reason)" = exit

# --- 7: commands through the program's own command entry and setup (a Windows probe),
# each with the permissions of the window it names. The editor's arguments are the
# library's; a restore puts the automatic backup back in place of the store.
kill -KILL "$editor_pid" 2>/dev/null
{ wait "$editor_pid"; } 2>/dev/null
sql "UPDATE applications SET args = '[\"shown\",\"--probe-arg\",\"two words\"]' WHERE id = 'blender'"
sql "INSERT INTO categories (id, name, color) VALUES ('probe-marker', 'marker', '#000000')"
sql "INSERT INTO projects (id, name, client) VALUES ('probe-project', 'Ролик', 'Студия')"
sql "UPDATE sessions SET project_id = 'probe-project' WHERE application_id = 'blender'"
backup_id=$(basename "$(backup)")
# The started editor's command line, read while the probe runs: after the probe has
# ended, the stand-in it started is not found running under Wine any more.
( for _ in $(seq 1 300); do
    pgrep -af 'blender\.exe' >"$suite_work/editor-processes" && grep -q -- '--probe-arg' "$suite_work/editor-processes" && break
    sleep 0.1
  done ) &
watcher=$!
# The local HTTPS test site of the Linux build offers a release; the probe's client is
# pointed at it with the test CA (test builds only).
site_program="$root/build/e2e/cutloom-test-site"
site_checks=0
if [ -x "$site_program" ]; then
  mkdir -p "$suite_work/site/release"
  echo 9.9.9 >"$suite_work/site/release/version"
  echo c2lnbmF0dXJl >"$suite_work/site/release/signature"
  "$site_program" "$suite_work/site/log" "$suite_work/site/release" >"$suite_work/site/out" 2>"$suite_work/site/err" &
  stop_on_exit $!
  wait_for 50 eval '[ "$(wc -l <"$suite_work/site/out")" -ge 2 ]'
  export CUTLOOM_TEST_SITE_PORT=$(sed -n 1p "$suite_work/site/out")
  export CUTLOOM_TEST_CA_FILE="Z:$(sed -n 2p "$suite_work/site/out")"
  site_checks=1
else
  echo "windows program: no $site_program (the Linux build makes it); the update check is not run"
fi
# Another program holds one of the switcher's three combinations.
"$wine" 'C:\cutloom\command_probe.exe' --hold-hotkey Ctrl+Alt+F9 60 >"$suite_work/holder.log" 2>&1 &
holder=$!
stop_on_exit "$holder"
wait_for 100 grep -qs held "$suite_work/holder.log"
timeout 180 "$wine" 'C:\cutloom\command_probe.exe' --wait 2 \
  main set_global_shortcut '{"shortcut":"Ctrl+Alt+F9"}' \
  main overview '{}' \
  main set_global_shortcut '{"shortcut":"Ctrl+Alt+Space"}' \
  main set_global_shortcut '{"shortcut":"Ctrl+Alt+K"}' \
  main library '{}' \
  main account_connection '{}' \
  main check_desktop_update '{}' \
  launcher restore_backup "{\"id\":\"$backup_id\"}" \
  main restore_backup '{"path":"C:\\cutloom\\blender.exe"}' \
  main export_project '{"id":"probe-project","from":0,"to":4102444800,"path":"C:\\cutloom\\Ролик.csv"}' \
  main activate_application '{"id":"blender"}' \
  - sleep 4 \
  launcher launcher_state '{}' \
  main restore_backup "{\"id\":\"$backup_id\"}" 2>"$suite_work/probe.err" | tr -d '\r' >"$suite_work/probe.log"
answer() { grep -m1 "^$1 $2 " "$suite_work/probe.log"; }
kill "$holder" 2>/dev/null
check "a combination another program holds is refused" \
  eval 'answer set_global_shortcut error | grep -q "Не удалось зарегистрировать Ctrl+Alt+F9. Возможно, сочетание уже занято."'
check "and the switcher keeps its shortcut" eval 'answer overview ok | grep -q "\"globalShortcut\":\"Ctrl+Alt+K\""'
check "a free choice and the way back are taken" test "$(grep -c '^set_global_shortcut ok' "$suite_work/probe.log")" -eq 2
check "overview answers with the live state" eval 'answer overview ok | grep -q "\"live\""'
check "library lists the detected editor" eval 'answer library ok | grep -q "\"id\":\"blender\""'
check "account_connection reads the Credential Manager: signed out" eval 'answer account_connection ok | grep -q signedOut'
if [ "$site_checks" = 1 ]; then
  check "check_desktop_update finds the test site's release over HTTPS" \
    eval 'answer check_desktop_update ok | grep -q 9.9.9'
fi
check "the launcher window may not restore a backup" eval 'answer restore_backup error | grep -qi "not allowed\|permission\|denied"'
check "a file that is no store is refused for a restore" test "$(grep -c '^restore_backup error' "$suite_work/probe.log")" -eq 2
check "no other command is refused" test "$(grep -c ' error ' "$suite_work/probe.log")" -eq 3
check "export_project writes the project's sessions as CSV" \
  eval 'answer export_project ok >/dev/null && [ "$(grep -c Blender "$bin/Ролик.csv" 2>/dev/null)" -ge 1 ]'
check "activate_application starts the library's editor" eval 'answer activate_application ok >/dev/null'
wait "$watcher"
editor_arguments() { grep -q -- 'blender\.exe shown --probe-arg two words' "$suite_work/editor-processes"; }
check "the editor was started with the library's arguments" editor_arguments
check "launcher_state sees the started editor running" eval 'answer launcher_state ok | grep -q "\"running\":\[\"blender\"\]"'
check "a restore from the automatic backup is answered" eval 'answer restore_backup ok >/dev/null'
check "the restore replaced the store" test "$(sql "SELECT count(*) FROM categories WHERE id = 'probe-marker'")" = 0
pkill -KILL -f 'C:\\cutloom\\blender\.exe' 2>/dev/null
[ "$failed" -eq 0 ] || { cat "$suite_work/probe.log" "$suite_work/probe.err" | cut -c1-300; }

# --- 1, the menu's texts: a real right click on the icon two seconds after the start, and
# the open native menu read inside the process that runs the program's setup (the probe):
# the thirteen entries with their texts, the status line already the tracker's.
probe_started=$(date +%s%N)
"$wine" 'C:\cutloom\command_probe.exe' --read-tray-menu 30 >"$suite_work/menu.log" 2>&1 &
menu_probe=$!
stop_on_exit "$menu_probe"
wait_for 300 tray_ready
sleep "$(awk -v now="$(date +%s%N)" -v t="$probe_started" 'BEGIN { s = 2 - (now - t) / 1e9; print (s > 0 ? s : 0) }')"
open_tray_menu
wait "$menu_probe"
tr -d '\r' <"$suite_work/menu.log" | sed -n 's/^entry 0 //p' >"$suite_work/menu.top"
status_line=$(head -n1 "$suite_work/menu.top")
cat >"$suite_work/menu.expected" <<'MENU'
Сегодня: 0 мин
-
Главная
Библиотека
Быстрый запуск
Проекты и наборы
Проект
Приостановить трекинг
Пауза на время
Настройки
-
Выход
MENU
check "the right click opened the tray menu" grep -q '^menu [0-9]' "$suite_work/menu.log"
check "the menu has its thirteen entries with their texts" \
  diff <(tail -n +2 "$suite_work/menu.top" | sed 's/^Сегодня: .*/Сегодня: 0 мин/') "$suite_work/menu.expected"
check "the timed pause offers 15, 30 and 60 minutes" \
  eval 'tr -d "\r" <"$suite_work/menu.log" | grep -c "^entry 1 \(15\|30\|60\) минут$" | grep -qx 3'
check "two seconds after the start the status line is the tracker's ($status_line)" \
  test -n "$status_line" -a "$status_line" != "Трекер запускается…"

grep -v '^$' "$suite_work/program.log" | head -n 20
suite_result
[ "$failed" -eq 0 ]
