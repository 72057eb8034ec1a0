#!/usr/bin/env bash
# Installs what the build and the tests need and is missing: Debian packages from
# scripts/debian-packages.txt and, when pages/ exists, the npm packages of its lock file.
# Idempotent: a machine that has everything installs nothing. Runs apt as root directly,
# otherwise through sudo.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

mapfile -t wanted < <(cat "$here"/packages/*.txt | grep -vE '^\s*(#|$)' | awk '{print $1}' | sort -u)
missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]})); then
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ -f "$root/pages/package-lock.json" ]; then
  stamp="$root/pages/node_modules/.install-stamp"
  if [ ! -f "$stamp" ] || [ "$root/pages/package-lock.json" -nt "$stamp" ]; then
    echo "install-deps: npm ci in pages/"
    (cd "$root/pages" && npm ci --no-audit --no-fund --loglevel=error)
    touch "$stamp"
  fi
fi
