#!/usr/bin/env bash
# House rules, the first and quickest suite: the includes of src/ follow the layer table
# below (an include that runs up the layers is named with its file and line), only the
# platform and shell implementations see the operating system's and the toolkit's
# headers, and the C++ is formatted with the root .clang-format.
#
# clang-tidy is not run: neither Debian 12's clang-tidy (14) nor the newest it offers (16)
# can parse this code with g++ 12's standard library. Both reject -std=c++23, and under
# -std=c++2b they define __cpp_concepts as 201907, below what libstdc++'s <expected>
# requires, so std::expected, and with it every Result, does not exist for them.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib/suite.sh"
cd "$root" || abort_suite "house: $root is not readable"

# The layers, lowest first (DESIGN.md): a file may include headers of its own layer and
# the ones below, within what its row of the table allows.
declare -A layer=(
  [common]=1 [json]=2 [config]=2 [platform]=3
  [platform/linux]=3 [platform/win32]=3 [net/win32]=4
  [catalog]=4 [database]=4 [windows_host]=4 [net]=4 [library]=4 [tracker]=4 [recovery]=4
  [worksets]=4 [projects]=4 [session_projects]=4 [reports]=4 [account]=4 [updates]=4
  [commands]=5 [shell]=6 [shell/gtk]=6 [shell/win32]=6 [desktop]=7 [main.cpp]=7 [main_win32.cpp]=7
)

# Which folders (or single headers) the files of a folder may include besides their own.
# The back-end modules share the platform ports and the shell's port: the application
# handle the command bodies receive, the state registry, the notification type. catalog
# and windows_host are pure, database and net stand below the modules that use them; the
# port implementations are seen only by the wiring at the top.
base="common json config platform catalog database windows_host net"
modules="library tracker recovery worksets projects session_projects reports account updates"
shell_port="shell/app.h shell/state_registry.h shell/notification.h"
declare -A may_include=(
  [common]=""
  [json]="common"
  [config]="common json"
  [platform]="common"
  [platform/linux]="common platform"
  [platform/win32]="common platform"
  [catalog]="common json"
  [database]="common json catalog"
  [windows_host]="common platform catalog"
  [net]="common json config platform"
  [net/win32]="common json config platform net"
  [commands]="$base $modules $shell_port"
  [shell]="$base $modules commands"
  [shell/gtk]="$base $modules commands shell platform/linux"
  [shell/win32]="$base $modules commands shell platform/win32"
  [desktop]="$base $modules commands shell shell/gtk shell/win32 platform/linux platform/win32"
  [main.cpp]="$base $modules commands shell shell/gtk desktop platform/linux platform/win32"
  [main_win32.cpp]="$base $modules commands shell shell/win32 desktop platform/win32"
)
for module in $modules; do may_include[$module]="$base $modules $shell_port"; done

# Headers of the operating system and the toolkit, for the implementations only.
os_headers='^(gtk|gdk|glib|gio|gobject|webkit2|jsc|libsoup|X11|libsecret|libnotify|libayatana)[/-]|^(glib|keybinder|windows|shellapi|shlobj|shobjidl|tlhelp32|psapi|wincred|objbase|commdlg)\.h$'
os_allowed="platform/linux platform/win32 net/win32 shell/gtk shell/win32 main.cpp main_win32.cpp"

# The table's folder of a path under src/: a folder with its own row (platform/linux,
# shell/gtk), else its first component.
folder_of() {
  local path=$1
  case "$path" in
    platform/linux/* | platform/win32/* | net/win32/* | shell/gtk/* | shell/win32/*) echo "${path%/*}" | cut -d/ -f1-2 ;;
    */*) echo "${path%%/*}" ;;
    *) echo "$path" ;;
  esac
}

contains() {  # contains "list" word
  local word
  for word in $1; do [ "$word" = "$2" ] && return 0; done
  return 1
}

check_includes() {
  local bad=0 file line text header from to unknown=""
  while IFS=: read -r file line text; do
    from=$(folder_of "${file#src/}")
    if [ -z "${layer[$from]:-}" ]; then
      contains "$unknown" "$from" || {
        echo "$file: the folder $from is not in the include table of scripts/suites/05-house.sh"
        unknown="$unknown $from"
        bad=1
      }
      continue
    fi
    if [[ $text =~ \<([^\>]+)\> ]]; then
      header=${BASH_REMATCH[1]}
      if [[ $header =~ $os_headers ]] && ! contains "$os_allowed" "$from"; then
        echo "$file:$line: <$header> belongs to the platform and shell implementations, not $from"
        bad=1
      fi
      continue
    fi
    [[ $text =~ \"([^\"]+)\" ]] || continue
    header=${BASH_REMATCH[1]}
    [[ $header == */* ]] || continue  # beside the file itself
    to=$(folder_of "$header")
    [ "$to" = "$from" ] && continue
    contains "${may_include[$from]}" "$to" && continue
    contains "${may_include[$from]}" "$header" && continue
    if [ -n "${layer[$to]:-}" ] && [ "${layer[$to]}" -gt "${layer[$from]}" ]; then
      echo "$file:$line: upward include: $from (layer ${layer[$from]}) includes \"$header\" of $to (layer ${layer[$to]})"
    else
      echo "$file:$line: $from may not include \"$header\" (not in its row of the include table)"
    fi
    bad=1
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' src --include='*.cpp' --include='*.h' | sort -t: -k1,1 -k2,2n)
  return "$bad"
}

check_format() {
  local files
  mapfile -t files < <(find src tests bench fuzz win32 \( -name '*.cpp' -o -name '*.h' \) -type f | sort)
  # clang-format names each misformatted place with its file, line and column.
  clang-format --style=file --dry-run --Werror "${files[@]}" 2>&1 | grep -E '^[^ ].*: (error|warning):'
  [ "${PIPESTATUS[0]}" -eq 0 ]
}

check "the includes of src/ follow the layer table" check_includes
check "the C++ is formatted with the root .clang-format" check_format
suite_result
