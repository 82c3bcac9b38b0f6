#!/usr/bin/env bash
# Installs whatever Velmora needs that this Debian 12 machine lacks. Extra package lists
# (for tests, benchmarks) may be named as arguments.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

wanted=()
for list in "$here/packages.txt" "$@"; do
    while read -r pkg; do
        [ -n "$pkg" ] && wanted+=("$pkg")
    done < <(grep -v '^\s*#' "$list")
done

missing=()
for pkg in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
