#!/usr/bin/env bash
# Makes the ja_JP.UTF-8 locale exist, as on a Japanese desktop: the tests run the program
# under it. Needs the locales package; uses sudo when not run as root.
set -euo pipefail
if locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'; then
    exit 0
fi
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "locale-ja.sh: ja_JP.UTF-8 is missing; run this as root or install sudo" >&2; exit 1; }
    sudo="sudo"
fi
if [ -f /etc/locale.gen ]; then
    $sudo sed -i 's/^#[[:space:]]*\(ja_JP\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^ja_JP\.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
    $sudo locale-gen
else
    $sudo localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi
