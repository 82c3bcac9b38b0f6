#!/usr/bin/env bash
# Types にっき with the real Mozc input method through IBus into an installed Velmora, saves it
# with "日記を保存" and checks that the month file holds it. For a developer, not for CTest: it
# needs ibus-mozc, dbus and xdotool (Debian: ibus-mozc ibus dbus-x11 xdotool xvfb), and IBus
# refuses to run as root, so as root it runs as a throwaway user that it creates and removes.
#
# Usage: tests/e2e/mozc_typing.sh <build-dir>
set -euo pipefail
self="$(readlink -f "$0")"

if [ "${1:-}" = "--in-session" ]; then
    folder="$2"
    pids=()
    cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
    trap cleanup EXIT

    # A private X server; its display number is read up to the newline.
    exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset 2>/dev/null)
    pids+=($!)
    read -r -t 15 number <&3 || { echo "FAIL: Xvfb did not start"; exit 1; }
    export DISPLAY=":$number"

    ibus-daemon --xim --replace --panel=disable >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do ibus list-engine 2>&1 | grep mozc-jp >/dev/null && break; sleep 0.1; done
    ibus list-engine 2>/dev/null | grep mozc-jp >/dev/null || { echo "FAIL: IBus has no Mozc"; exit 1; }

    QT_IM_MODULE=ibus LANG=ja_JP.UTF-8 "$folder/velmora" 2>"$folder/stderr.txt" &
    pids+=($!)
    find_window() {
        for _ in $(seq 150); do
            if id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) &&
                [ -n "$id" ]; then
                echo "$id"
                return 0
            fi
            sleep 0.1
        done
        echo "FAIL: no window $1" >&2
        return 1
    }
    key() { xdotool key --delay 80 "$@"; sleep 0.3; }

    first="$(find_window First)"
    xdotool windowfocus --sync "$first"
    key Return Return # no password: OK, then OK again
    diary="$(find_window 日記)"
    xdotool windowfocus --sync "$diary"
    sleep 0.5
    # The engine is set once a window of the program has an input context.
    ibus engine mozc-jp || true
    [ "$(ibus engine 2>/dev/null)" = mozc-jp ] || { echo "FAIL: Mozc could not be chosen"; exit 1; }
    # Mozc starts in direct input; Hiragana is switched on with its own key.
    key Hiragana_Katakana
    xdotool type --delay 120 nikki
    sleep 0.5
    key Return # commit the composition
    key alt Right Return # 日記を保存
    sleep 1
    key Return # the message box
    month="$folder/$(date +%Y%m).ntd"
    if [ -f "$month" ] && iconv -f CP932 -t UTF-8 "$month" | grep 'にっき' >/dev/null; then
        echo "1 passed, 0 failed: Mozc's にっき is in $(basename "$month")"
        exit 0
    fi
    echo "FAIL: the month file holds: $( [ -f "$month" ] && iconv -f CP932 -t UTF-8 "$month" || echo nothing)"
    exit 1
fi

build="$(cd "${1:?usage: mozc_typing.sh <build-dir>}" && pwd)"
for tool in Xvfb xdotool ibus-daemon dbus-run-session iconv; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -x /usr/lib/ibus-mozc/ibus-engine-mozc ] || { echo "SKIP: ibus-mozc is not installed"; exit 77; }

if [ "$(id -u)" -eq 0 ]; then
    user="velmora-im-$$"
    useradd --create-home --shell /bin/bash "$user"
    # The session's helpers (dconf, accessibility bus) outlive it; they go with their user.
    remove_user() {
        local pids
        pids="$(ps -u "$user" -o pid= | tr '\n' ' ')"
        [ -z "${pids// /}" ] || kill -KILL $pids 2>/dev/null || true
        sleep 0.5
        userdel --remove "$user" 2>/dev/null || true
    }
    trap remove_user EXIT
    home="$(getent passwd "$user" | cut -d: -f6)"
    cmake --install "$build" --prefix "$home/Velmora" >/dev/null
    chown -R "$user:" "$home/Velmora"
    runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME="$home" \
        dbus-run-session -- bash "$self" --in-session "$home/Velmora"
else
    folder="$(mktemp -d)"
    trap 'rm -rf "$folder"' EXIT
    cmake --install "$build" --prefix "$folder" >/dev/null
    dbus-run-session -- bash "$self" --in-session "$folder"
fi
