#!/usr/bin/env bash
# Runs a command in a D-Bus session of its own with a gnome-keyring of its own: a fresh
# HOME, a throw-away password, and its "login" keyring named the default collection (the
# program never creates one). The session ends with the command; the exit code is the
# command's. CUTLOOM_TEST_KEYRING=1 and CUTLOOM_TEST_KEYRING_PASSWORD tell tests that the
# bus is theirs.
#   scripts/with-keyring.sh COMMAND [ARGS...]
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/.local/share/keyrings" "$work/runtime"
chmod 700 "$work/runtime"
printf login >"$work/home/.local/share/keyrings/default"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/home/.local/share"
export CUTLOOM_TEST_KEYRING=1 CUTLOOM_TEST_KEYRING_PASSWORD=cutloom-test
dbus-run-session -- bash -c '
  printf %s "$CUTLOOM_TEST_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock >/dev/null 2>&1
  gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1
  exec "$@"
' keyring "$@"
