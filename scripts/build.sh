#!/usr/bin/env bash
# Configures and builds one of the Linux builds:
#   app      build/app/   the program and its pages, as users get them: no tests, probes or
#                         benchmarks, and none of the test seams (`make build`, `make run`)
#   release  build/       the program, the tests and the benchmarks (RelWithDebInfo)
#   asan     build/asan/  the tests under AddressSanitizer and UndefinedBehaviorSanitizer
# The two test builds compile the HTTP client's and the updater's test overrides
# (CUTLOOM_TEST_OVERRIDES), which the tests and suites need; the app build never does.
# Targets after the kind build only those (build.ninja: configure only).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
shift || true
targets=("$@")
jobs=${JOBS:-$(nproc)}
case "$kind" in
  app) dir="$root/build/app"
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCUTLOOM_TESTS=OFF -DCUTLOOM_BENCH=OFF -DCUTLOOM_TEST_OVERRIDES=OFF) ;;
  release) dir="$root/build"
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCUTLOOM_TESTS=ON -DCUTLOOM_BENCH=ON -DCUTLOOM_TEST_OVERRIDES=ON) ;;
  asan) dir="$root/build/asan"
    flags=(-DCMAKE_BUILD_TYPE=Debug -DCUTLOOM_SANITIZE=ON -DCUTLOOM_TESTS=ON -DCUTLOOM_BENCH=OFF -DCUTLOOM_TEST_OVERRIDES=ON) ;;
  *) echo "build.sh: unknown build '$kind'" >&2; exit 2 ;;
esac

# Configured again when the cache is missing or holds another value of one of the flags
# (a cache from before an option existed, or one changed by hand).
cache_matches() {
  local flag name value
  [ -f "$dir/build.ninja" ] && [ -f "$dir/CMakeCache.txt" ] || return 1
  for flag in "${flags[@]}"; do
    flag=${flag#-D}
    name=${flag%%=*}
    value=${flag#*=}
    grep -qE "^${name}:[A-Z]+=${value}\$" "$dir/CMakeCache.txt" || return 1
  done
}
if ! cache_matches; then
  cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
fi
cmake --build "$dir" -j "$jobs" ${targets[@]+--target "${targets[@]}"}
