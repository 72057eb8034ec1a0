#!/usr/bin/env bash
# The Windows layer, cross-compiled with mingw-w64 and run under Wine (scripts/test-windows.sh
# starts and stops Xvfb and a fresh Wine prefix itself).
root=$(cd "$(dirname "$0")/../.." && pwd)
exec timeout 900 "$root/scripts/test-windows.sh"
