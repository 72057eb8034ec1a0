#!/usr/bin/env bash
# The user's build (scripts/build.sh app, what `make build` and `make run` make): it holds
# the program and its pages and nothing else, and none of the test seams. Quick: the
# build is configured, and only the sources that name a seam are compiled and read.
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

# The sources that name a seam, compiled in the user's build, hold none of its texts
# (the names of the variables a test build reads). A newer build of the whole program,
# when there is one, is read as well.
seams_compiled_out() {
  local file objects=() object bad=0
  while read -r file; do
    object=$(ninja -C "$dir" -t targets all | sed -nE "s#^(CMakeFiles/[^/]+\.dir/${file//./\\.}\.o): .*#\1#p")
    [ -n "$object" ] && objects+=("$object")
  done < <(cd "$root" && grep -rl 'CUTLOOM_TEST_' src --include='*.cpp')
  [ "${#objects[@]}" -gt 0 ] || { echo "user build: no object names a seam source"; return 1; }
  ninja -C "$dir" -j "${JOBS:-$(nproc)}" "${objects[@]}" >"$suite_work/objects.log" 2>&1 ||
    { tail -n 30 "$suite_work/objects.log"; return 1; }
  for object in "${objects[@]}" cutloom-desktop; do
    [ -f "$dir/$object" ] || continue
    if grep -q 'CUTLOOM_TEST_' "$dir/$object"; then
      echo "user build: $object holds $(grep -ao 'CUTLOOM_TEST_[A-Z_]*' "$dir/$object" | sort -u | tr '\n' ' ')"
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
