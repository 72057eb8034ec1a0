#!/usr/bin/env bash
# own-pids.sh COMMAND...: runs a command in a PID namespace of its own with its own /proc,
# so that it, and everything it starts, sees only those processes: the editors another
# suite or the machine's user runs are not in its process list. When the command's first
# process ends, the kernel ends the rest of the namespace; so does an end of this script
# (a Ctrl-C or a timeout). /tmp (the X servers' sockets, the suites' folders) and the
# network stay shared. A user without the right to make one gets it inside a user
# namespace of their own, mapped to themselves.
set -euo pipefail
[ "$#" -gt 0 ] || { echo "usage: own-pids.sh COMMAND..." >&2; exit 2; }
pid_namespace=(--pid --fork --mount-proc --kill-child)
if unshare "${pid_namespace[@]}" true 2>/dev/null; then
  exec unshare "${pid_namespace[@]}" -- "$@"
fi
for mapping in --map-current-user --map-root-user; do
  if unshare --user "$mapping" "${pid_namespace[@]}" true 2>/dev/null; then
    exec unshare --user "$mapping" "${pid_namespace[@]}" -- "$@"
  fi
done
echo "own-pids: this system refuses a PID namespace (unshare --pid), also in a user namespace" >&2
exit 125
