#!/usr/bin/env bash
# The user's build (scripts/build.sh app, what `make build` and `make run` make): it holds
# the program and its pages and nothing else, and none of the test seams. Quick: the
# build is only configured, and only the sources that name a seam are compiled and read.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib/suite.sh"
dir="$root/build/app"
JOBS=${JOBS:-$(nproc)} "$root/scripts/build.sh" app build.ninja >"$suite_work/configure.log" 2>&1 ||
  { cat "$suite_work/configure.log"; abort_suite "user build: it could not be configured"; }

# Everything the build links, against the program and the libraries it is made of.
only_program_targets() {
  local target bad=0
  local allowed=" cutloom-desktop libcutloom_core.a libcutloom_linux_platform.a libcutloom_embedded_assets.a libcutloom_shell_gtk.a libcutloom_program.a "
  while read -r target; do
    [[ $allowed == *" $target "* ]] && continue
    echo "user build: it links $target"
    bad=1
  done < <(ninja -C "$dir" -t targets all | sed -nE 's/^([^:]+): [A-Z_]+_LINKER__.*/\1/p')
  return "$bad"
}

no_test_sources() {
  ! grep -E '"file": "[^"]*/(tests|bench|fuzz)/' "$dir/compile_commands.json"
}

no_seam_definition() {
  ! grep -o -- '-DCUTLOOM_TEST_OVERRIDES[^ ]*' "$dir/compile_commands.json" | sort -u | grep .
}

# The sources that name a seam, compiled as the user's build compiles them (its own
# commands, the objects written here), hold none of its texts: the names of the variables
# a test build reads. A build of the whole program, when there is one, is read as well.
seam_commands() {  # seam_commands OUT SOURCE...: one shell line per source the build compiles
  python3 - "$dir/compile_commands.json" "$@" <<'PY'
import json, shlex, sys
database, out, wanted = sys.argv[1], sys.argv[2], set(sys.argv[3:])
for number, entry in enumerate(json.load(open(database))):
    if entry["file"] not in wanted:
        continue
    words, command = shlex.split(entry["command"]), []
    skip = False
    for word in words:
        if skip:
            skip = False
        elif word in ("-MT", "-MF", "-o"):
            skip = True
        elif word != "-MD":
            command.append(word)
    command += ["-o", f"{out}/{number}-{entry['file'].rsplit('/', 1)[-1]}.o"]
    print("cd " + shlex.quote(entry["directory"]) + " && " + shlex.join(command))
PY
}

seams_compiled_out() {
  local sources object bad=0
  mapfile -t sources < <(cd "$root" && grep -rl 'CUTLOOM_TEST_' src --include='*.cpp' | sed "s#^#$root/#")
  mkdir -p "$suite_work/objects"
  seam_commands "$suite_work/objects" "${sources[@]}" >"$suite_work/compile.lines"
  [ -s "$suite_work/compile.lines" ] || { echo "user build: it compiles none of the seam sources"; return 1; }
  tr '\n' '\0' <"$suite_work/compile.lines" |
    xargs -0 -P "${JOBS:-$(nproc)}" -n 1 bash -c >"$suite_work/compile.log" 2>&1 ||
    { tail -n 30 "$suite_work/compile.log"; return 1; }
  for object in "$suite_work"/objects/*.o "$dir/cutloom-desktop"; do
    [ -f "$object" ] || continue
    if grep -q 'CUTLOOM_TEST_' "$object"; then
      echo "user build: ${object##*/} holds $(grep -ao 'CUTLOOM_TEST_[A-Z_]*' "$object" | sort -u | tr '\n' ' ')"
      bad=1
    fi
  done
  return "$bad"
}

check "the user's build links only the program and its libraries" only_program_targets
check "the user's build compiles no test, benchmark or fuzz source" no_test_sources
check "the user's build is configured without the test seams" no_seam_definition
check "the user's build carries no text of a test seam" seams_compiled_out
suite_result
