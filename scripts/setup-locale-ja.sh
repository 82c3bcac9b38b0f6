#!/usr/bin/env bash
# Makes the ja_JP.UTF-8 locale exist, as on a Japanese desktop: the tests run the program
# under it. Run by deps.sh after the packages (locales) are in; root commands go through
# $VELMORA_AS_ROOT, which deps.sh sets (sudo, or root itself).
set -euo pipefail
if locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'; then
    exit 0
fi
# Only the tests ask for the locale, and they bring the locales package; building and
# running Velmora needs neither.
if ! dpkg-query -W -f='${Status}' locales 2>/dev/null | grep -q 'install ok installed'; then
    exit 0
fi
as_root=(${VELMORA_AS_ROOT:-})
if [ -f /etc/locale.gen ]; then
    "${as_root[@]}" sed -i 's/^#[[:space:]]*\(ja_JP\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^ja_JP\.UTF-8 UTF-8' /etc/locale.gen ||
        "${as_root[@]}" sh -c "echo 'ja_JP.UTF-8 UTF-8' >> /etc/locale.gen"
    "${as_root[@]}" locale-gen
else
    "${as_root[@]}" localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi
