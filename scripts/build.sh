#!/usr/bin/env bash
# Configures and builds one of the two Linux builds:
#   release  build/       the program, the tests and the benchmarks (RelWithDebInfo)
#   asan     build/asan/  the tests under AddressSanitizer and UndefinedBehaviorSanitizer
# Both compile the HTTP client's test overrides, which the tests and suites need.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
jobs=${JOBS:-$(nproc)}
case "$kind" in
  release) dir="$root/build"; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCUTLOOM_BENCH=ON -DCUTLOOM_TEST_OVERRIDES=ON) ;;
  asan) dir="$root/build/asan"; flags=(-DCMAKE_BUILD_TYPE=Debug -DCUTLOOM_SANITIZE=ON -DCUTLOOM_BENCH=OFF -DCUTLOOM_TEST_OVERRIDES=ON) ;;
  *) echo "build.sh: unknown build '$kind'" >&2; exit 2 ;;
esac
# Configured again when the cache predates a setting the flags carry (the test overrides).
if [ ! -f "$dir/build.ninja" ] || ! grep -q '^CUTLOOM_TEST_OVERRIDES:BOOL=ON' "$dir/CMakeCache.txt"; then
  cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
fi
cmake --build "$dir" -j "$jobs"
