#!/bin/sh
# Makes the desktop know Velmora from the folder this script sits in: a menu entry and its
# icon under ~/.local/share. Run it again after moving the folder.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
data="${XDG_DATA_HOME:-$HOME/.local/share}"

mkdir -p "$data/applications"
# Exec and Path name this folder, so the diary stays beside the program it belongs to.
sed -e "s|^Exec=.*|Exec=\"$here/velmora\"|" \
    -e "/^Exec=/a Path=$here" \
    "$here/velmora.desktop" > "$data/applications/velmora.desktop"

for size in 16 32 48 256; do
    mkdir -p "$data/icons/hicolor/${size}x${size}/apps"
    cp "$here/icons/hicolor/${size}x${size}/apps/velmora.png" \
       "$data/icons/hicolor/${size}x${size}/apps/velmora.png"
done
command -v update-desktop-database >/dev/null 2>&1 &&
    update-desktop-database -q "$data/applications" 2>/dev/null || true
echo "Velmora is in the desktop's menu (Office), started from $here."
