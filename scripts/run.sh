#!/usr/bin/env bash
# Starts the desktop program from the user's build, build/app (`make run ARGS=--background`
# keeps it hidden in the tray). It needs a graphical session: DISPLAY must name an X server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program="$root/build/app/cutloom-desktop"
if [ ! -x "$program" ]; then
  echo "run: $program is missing; build it with 'make build'." >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "run: no DISPLAY: start the program inside an X session (or under Xvfb)." >&2
  exit 1
fi
exec "$program" "$@"
