#!/usr/bin/env bash
# Starts the desktop program from the release build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program="$root/build/cutloom-desktop"
if [ ! -x "$program" ]; then
  echo "The desktop program is not there yet: this build has the back end and its tests only."
  exit 0
fi
exec "$program" "$@"
