#!/usr/bin/env bash
# Cross-compiles the Windows layer and its tests with mingw-w64 into build/windows/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build/windows"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root/win32" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" >/dev/null
fi
cmake --build "$dir" -j "${JOBS:-$(nproc)}"
