#!/usr/bin/env bash
# Cross-compiles the Windows layer and its tests with mingw-w64 into build/windows/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build/windows"
# The HTTP client's test overrides are compiled in, as in the Linux builds: the tests and
# the suites point the client at the local test site. Configured again when the cache
# predates that setting.
if [ ! -f "$dir/build.ninja" ] || ! grep -q '^CUTLOOM_TEST_OVERRIDES:BOOL=ON' "$dir/CMakeCache.txt"; then
  cmake -S "$root/win32" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCUTLOOM_TEST_OVERRIDES=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" >/dev/null
fi
cmake --build "$dir" -j "${JOBS:-$(nproc)}"
