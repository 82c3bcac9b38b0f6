#!/usr/bin/env bash
# Installs what is missing, builds Velmora in Release, places it in its own folder outside the
# build tree and starts it from there. The diary is kept in that folder (default ~/Velmora;
# choose another with VELMORA_HOME=/some/folder), so it survives a clean rebuild.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
home="${VELMORA_HOME:-$HOME/Velmora}"

"$root/scripts/deps.sh"
build="$root/build/release"
(cd "$root" && cmake --preset release -B "$build" >/dev/null)
cmake --build "$build" --parallel "$(nproc)"
cmake --install "$build" --prefix "$home" >/dev/null
echo "Velmora is installed in $home; its diary files are kept there."
exec "$home/velmora"
