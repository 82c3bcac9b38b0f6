#!/usr/bin/env bash
# Installs whatever Velmora needs that this Debian 12 machine lacks. Extra package lists
# (for tests, benchmarks) may be named as arguments. Then runs each scripts/setup-*.sh (in
# name order), for what a package alone does not set up (a locale, say): such a script checks
# first and calls "$VELMORA_AS_ROOT <command>" only for what is still missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

# Root as itself, anyone else through sudo; the variable must survive sudo, which drops it.
if [ "$(id -u)" -eq 0 ]; then
    as_root=(env DEBIAN_FRONTEND=noninteractive)
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo env DEBIAN_FRONTEND=noninteractive)
else
    as_root=()
fi

need_root() {
    if [ ${#as_root[@]} -eq 0 ]; then
        echo "deps.sh: $1, which needs root, but this user is not root and sudo is missing." >&2
        echo "Either run, as root: $2" >&2
        echo "or install sudo as root (apt-get install sudo), add this user to the sudo group" >&2
        echo "(adduser $(id -un) sudo), log in again and rerun this command." >&2
        exit 1
    fi
}

# A setup script's root command where root cannot be had: say what to run, and fail.
if [ "${1:-}" = "--no-root" ]; then
    shift
    as_root=()
    need_root "A setup step must run $*" "$*"
fi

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

if [ ${#missing[@]} -gt 0 ]; then
    need_root "Packages are missing (${missing[*]})" \
        "apt-get update && apt-get install --no-install-recommends ${missing[*]}"
    echo "Installing: ${missing[*]}"
    "${as_root[@]}" apt-get update -qq
    "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

for hook in "$here"/setup-*.sh; do
    [ -e "$hook" ] || continue
    if [ ${#as_root[@]} -gt 0 ]; then
        VELMORA_AS_ROOT="${as_root[*]}" bash "$hook"
    else
        VELMORA_AS_ROOT="$here/deps.sh --no-root" bash "$hook"
    fi
done
