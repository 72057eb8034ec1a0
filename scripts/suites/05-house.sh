#!/usr/bin/env bash
# House rules, the first and quickest suite: the includes of src/ follow the module order
# of ARCHITECTURE.md (an include that runs up the order is named with its file and line),
# only the platform and shell implementations see the operating system's and the
# toolkit's headers, and the C++ is formatted with the root .clang-format.
#
# clang-tidy is not run: neither Debian 12's clang-tidy (14) nor the newest it offers (16)
# can parse this code with g++ 12's standard library. Both reject -std=c++23, and under
# -std=c++2b they define __cpp_concepts as 201907, below what libstdc++'s <expected>
# requires, so std::expected, and with it every Result, does not exist for them.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib/suite.sh"
cd "$root" || abort_suite "house: $root is not readable"

# The order of src/ is the table "Layers and module order" of ARCHITECTURE.md, read here so
# that the document and the check cannot drift. Its rows run lowest first; each names what
# its module stands on: modules of earlier rows, or single headers of a module above (the
# ports a higher layer implements and hands down). A file may include its own module, what
# its row names, and what those stand on in turn. A row that names a module not above it
# in the table fails, so no two modules can include each other.
table=ARCHITECTURE.md
declare -A row=() layer=() may_include=() os_allowed=()
modules=()   # in the table's order
nested=()    # the modules that are a folder within another (platform/linux, shell/gtk)

read_table() {
  local line in_section=0 module tokens token bad=0
  [ -r "$table" ] || { echo "$table: missing, the include table lives there"; return 1; }
  while IFS= read -r line; do
    case $line in
      "## Layers and module order"*) in_section=1; continue ;;
      "## "*) [ "$in_section" = 1 ] && break ;;
    esac
    [ "$in_section" = 1 ] || continue
    [[ $line =~ ^\|[[:space:]]*([0-9]+)[[:space:]]*\|[[:space:]]*\`([^\`]+)\`[[:space:]]*\|([^|]*)\|([^|]*)\| ]] || continue
    module=${BASH_REMATCH[2]}
    layer[$module]=${BASH_REMATCH[1]}
    tokens=$(grep -o '`[^`]*`' <<<"${BASH_REMATCH[3]}" | tr -d '`' | tr '\n' ' ')
    [[ ${BASH_REMATCH[4]} == *yes* ]] && os_allowed[$module]=1
    local allowed=""
    for token in $tokens; do
      if [[ $token == *.h ]]; then
        [ -f "src/$token" ] || { echo "$table: the row of $module names src/$token, which does not exist"; bad=1; }
        allowed="$allowed $token"
      elif [ -n "${row[$token]:-}" ]; then
        allowed="$allowed $token ${may_include[$token]}"
      else
        echo "$table: the row of $module names $token, which is not a module of an earlier row"
        bad=1
      fi
    done
    if [ ${#modules[@]} -gt 0 ] && [ "${layer[$module]}" -lt "${layer[${modules[-1]}]}" ]; then
      echo "$table: $module (layer ${layer[$module]}) follows a row of layer ${layer[${modules[-1]}]}"
      bad=1
    fi
    row[$module]=${#modules[@]}
    modules+=("$module")
    [[ $module == */* ]] && nested+=("$module")
    may_include[$module]=$(tr ' ' '\n' <<<"$allowed" | sort -u | tr '\n' ' ')
  done <"$table"
  [ ${#modules[@]} -gt 0 ] || { echo "$table: no rows under \"## Layers and module order\""; return 1; }
  return "$bad"
}

# Headers of the operating system and the toolkit, for the rows marked in the table only.
os_headers='^(gtk|gdk|glib|gio|gobject|webkit2|jsc|libsoup|X11|libsecret|libnotify|libayatana)[/-]|^(glib|keybinder|windows|shellapi|shlobj|shobjidl|tlhelp32|psapi|wincred|objbase|commdlg)\.h$'

# The module of a path under src/: a nested module's folder (platform/linux, shell/gtk),
# else its first component.
folder_of() {
  local path=$1 module
  for module in "${nested[@]}"; do
    [[ $path == "$module"/* ]] && { echo "$module"; return; }
  done
  echo "${path%%/*}"
}

contains() {  # contains "list" word
  local word
  for word in $1; do [ "$word" = "$2" ] && return 0; done
  return 1
}

check_includes() {
  read_table || return 1
  local bad=0 file line text header from to unknown="" key
  local -a includes=()
  declare -A first_include=()  # "from>to": the first file:line where from includes to
  mapfile -t includes < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' src --include='*.cpp' --include='*.h' | sort -t: -k1,1 -k2,2n)
  for text in "${includes[@]}"; do
    IFS=: read -r file line text <<<"$text"
    [[ $text =~ \"([^\"]+/[^\"]+)\" ]] || continue
    key="$(folder_of "${file#src/}")>$(folder_of "${BASH_REMATCH[1]}")"
    [ -n "${first_include[$key]:-}" ] || first_include[$key]="$file:$line"
  done
  for text in "${includes[@]}"; do
    IFS=: read -r file line text <<<"$text"
    from=$(folder_of "${file#src/}")
    if [ -z "${row[$from]:-}" ]; then
      contains "$unknown" "$from" || {
        echo "$file: the module $from has no row in the table of $table"
        unknown="$unknown $from"
        bad=1
      }
      continue
    fi
    if [[ $text =~ \<([^\>]+)\> ]]; then
      header=${BASH_REMATCH[1]}
      if [[ $header =~ $os_headers ]] && [ -z "${os_allowed[$from]:-}" ]; then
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
    if [ -n "${row[$to]:-}" ] && [ "${row[$to]}" -gt "${row[$from]}" ]; then
      echo -n "$file:$line: upward include: $from includes \"$header\" of $to, which stands above it in $table"
      if [ -n "${first_include[$to>$from]:-}" ]; then
        echo "; $to includes $from at ${first_include[$to>$from]}, so the two include each other"
      else
        echo
      fi
    else
      echo "$file:$line: $from may not include \"$header\": $to is not among what its row of $table stands on"
    fi
    bad=1
  done
  return "$bad"
}

check_format() {
  local files
  mapfile -t files < <(find src tests bench fuzz win32 \( -name '*.cpp' -o -name '*.h' \) -type f | sort)
  # clang-format names each misformatted place with its file, line and column.
  clang-format --style=file --dry-run --Werror "${files[@]}" 2>&1 | grep -E '^[^ ].*: (error|warning):'
  [ "${PIPESTATUS[0]}" -eq 0 ]
}

check "the includes of src/ follow the module order of ARCHITECTURE.md" check_includes
check "the C++ is formatted with the root .clang-format" check_format
suite_result
