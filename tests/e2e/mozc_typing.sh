#!/usr/bin/env bash
# Types with the real Mozc input method into an installed Velmora, through IBus or Fcitx 5:
# にっき confirmed with Enter, then さくら left being composed when "日記を保存" is clicked.
# Checks that the month file and the editor each hold both words exactly once: the word being
# composed is saved, and the input method's own commit of it afterwards is not typed again.
# The editor's text is read from the clipboard after Ctrl+A, Ctrl+C.
#
# Needs Xvfb, xdotool, dbus-run-session, iconv, python3-xlib, python3-pyatspi, at-spi2-core
# and either ibus-mozc (Debian:
# ibus ibus-mozc) or fcitx5-mozc (fcitx5 fcitx5-mozc fcitx5-frontend-qt6); skips (77) without
# them. IBus and the Mozc server refuse to run as root, so as root it runs as a throwaway user
# that it creates and removes.
#
# Usage: tests/e2e/mozc_typing.sh [--fcitx5] <build-dir>
set -euo pipefail
self="$(readlink -f "$0")"

if [ "${1:-}" = "--in-session" ]; then
    method="$2"
    folder="$3"
    # The input method's settings and Mozc's dictionary go here, not to anybody's home.
    export HOME="$folder/home"
    mkdir -p "$HOME"
    pids=()
    # Each helper is waited for: one still ending may write into the folder being removed.
    cleanup() {
        for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
        for pid in "${pids[@]}"; do
            for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
            kill -KILL "$pid" 2>/dev/null || true
        done
    }
    trap cleanup EXIT
    shots="$folder/shots"
    mkdir -p "$shots"
    shot() { import -window root "$shots/$1.png" 2>/dev/null || true; }
    fail() {
        shot failure
        cp "$folder/stderr.txt" "$shots/" 2>/dev/null || true
        echo "FAIL ($method): $*"
        echo "Screenshots: $shots"
        exit 1
    }

    # A private X server; its display number is read up to the newline.
    exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset 2>/dev/null)
    pids+=($!)
    read -r -t 15 number <&3 || fail "Xvfb did not start"
    export DISPLAY=":$number"

    if [ "$method" = ibus ]; then
        ibus-daemon --xim --replace --panel=disable >/dev/null 2>&1 &
        pids+=($!)
        for _ in $(seq 100); do ibus list-engine 2>&1 | grep mozc-jp >/dev/null && break; sleep 0.1; done
        ibus list-engine 2>/dev/null | grep mozc-jp >/dev/null || fail "IBus has no Mozc"
        module=ibus
    else
        mkdir -p "$HOME/.config/fcitx5"
        cat >"$HOME/.config/fcitx5/profile" <<'PROFILE'
[Groups/0]
Name=Default
Default Layout=us
DefaultIM=mozc

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=mozc
Layout=

[GroupOrder]
0=Default
PROFILE
        fcitx5 --replace >"$folder/fcitx5.txt" 2>&1 &
        pids+=($!)
        for _ in $(seq 100); do fcitx5-remote >/dev/null 2>&1 && break; sleep 0.1; done
        fcitx5-remote >/dev/null 2>&1 || fail "Fcitx 5 did not start"
        module=fcitx
    fi

    # On this X server whatever the caller's environment says (the suite runs offscreen).
    env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb QT_IM_MODULE="$module" \
        QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 LANG=ja_JP.UTF-8 \
        "$folder/velmora" 2>"$folder/stderr.txt" &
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
        return 1
    }
    key() { xdotool key --delay 80 "$@"; sleep 0.3; }

    first="$(find_window First)" || fail "no window First"
    xdotool windowfocus --sync "$first"
    key Return Return # no password: OK, then OK again
    diary="$(find_window 日記)" || fail "no diary window"
    xdotool windowfocus --sync "$diary"
    sleep 0.5
    # The input method is chosen once a window of the program has an input context; Mozc
    # starts in direct input, and Hiragana is switched on with its own key.
    if [ "$method" = ibus ]; then
        ibus engine mozc-jp || true
        [ "$(ibus engine 2>/dev/null)" = mozc-jp ] || fail "Mozc could not be chosen"
    else
        fcitx5-remote -s mozc || true
        sleep 0.5
        [ "$(fcitx5-remote -n 2>/dev/null)" = mozc ] || fail "Mozc could not be chosen"
    fi
    key Hiragana_Katakana
    xdotool type --delay 120 nikki
    sleep 0.5
    key Return # confirmed
    xdotool type --delay 120 sakura
    sleep 0.8
    shot composing
    # 日記を保存 chosen on the menu bar as a click would, through the accessibility bus (the
    # menu bar's places depend on its fonts), with さくら still being composed.
    python3 - <<'CLICK' || fail "日記を保存 could not be chosen"
import sys, time
import pyatspi
def find(node, name, role, depth=0):
    if node is None or depth > 12:
        return None
    try:
        if node.name == name and node.getRoleName() == role:
            return node
        for i in range(node.childCount):
            found = find(node.getChildAtIndex(i), name, role, depth + 1)
            if found:
                return found
    except Exception:
        return None
    return None
deadline = time.monotonic() + 10
while time.monotonic() < deadline:
    for app in pyatspi.Registry.getDesktop(0):
        if app and app.name.lower() == "velmora":
            item = find(app, "日記を保存", "menu item")
            if item:
                try:
                    item.queryAction().doAction(0)
                except Exception:
                    pass  # no reply while the command's message box is open
                sys.exit(0)
    time.sleep(0.2)
sys.exit(1)
CLICK
    sleep 1
    shot saved
    key Return # the message box, which has the focus
    sleep 1
    xdotool windowfocus --sync "$diary"
    sleep 1 # time for a late commit from the input method to arrive
    shot after-save

    month="$folder/$(date +%Y%m).ntd"
    [ -f "$month" ] || fail "no month file"
    saved="$(iconv -f CP932 -t UTF-8 "$month")"
    key ctrl+a ctrl+c
    shown="$(python3 - <<'READ'
import sys, time
from Xlib import X, display
d = display.Display()
w = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
w.convert_selection(d.intern_atom("CLIPBOARD"), d.intern_atom("UTF8_STRING"),
                    d.intern_atom("VELMORA_CLIPBOARD"), X.CurrentTime)
d.flush()
deadline = time.monotonic() + 5
while time.monotonic() < deadline:
    while d.pending_events():
        if d.next_event().type == X.SelectionNotify:
            prop = w.get_full_property(d.intern_atom("VELMORA_CLIPBOARD"), X.AnyPropertyType)
            sys.stdout.write(prop.value.decode("utf-8") if prop else "")
            sys.exit(0)
    time.sleep(0.05)
sys.exit(1)
READ
)" || fail "the clipboard could not be read"
    count() { grep -o "$1" <<<"$2" | wc -l; }
    for word in にっき さくら; do
        [ "$(count "$word" "$saved")" -eq 1 ] || fail "$word is not once in the month file: $saved"
        [ "$(count "$word" "$shown")" -eq 1 ] || fail "$word is not once in the editor: $shown"
    done
    echo "1 passed, 0 failed: with $method, にっき and the unconfirmed さくら are once in $(basename "$month") and once in the editor"
    exit 0
fi

method=ibus
if [ "${1:-}" = "--fcitx5" ]; then
    method=fcitx5
    shift
fi
build="$(cd "${1:?usage: mozc_typing.sh [--fcitx5] <build-dir>}" && pwd)"
for tool in Xvfb xdotool dbus-run-session iconv; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
/usr/bin/python3 -c "import Xlib, pyatspi" 2>/dev/null ||
    { echo "SKIP: python3-xlib or python3-pyatspi is not installed"; exit 77; }
locale -a | grep -qi '^ja_JP.utf8$' || { echo "SKIP: the ja_JP.UTF-8 locale is missing"; exit 77; }
if [ "$method" = ibus ]; then
    command -v ibus-daemon >/dev/null || { echo "SKIP: ibus is not installed"; exit 77; }
    [ -x /usr/lib/ibus-mozc/ibus-engine-mozc ] || { echo "SKIP: ibus-mozc is not installed"; exit 77; }
else
    command -v fcitx5 >/dev/null || { echo "SKIP: fcitx5 is not installed"; exit 77; }
    ls /usr/lib/*/fcitx5/fcitx5-mozc.so >/dev/null 2>&1 || { echo "SKIP: fcitx5-mozc is not installed"; exit 77; }
    ls /usr/lib/*/qt6/plugins/platforminputcontexts/libfcitx5platforminputcontextplugin.so \
        >/dev/null 2>&1 || { echo "SKIP: fcitx5-frontend-qt6 is not installed"; exit 77; }
fi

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
    [ -z "${VELMORA_KEEP_SHOTS:-}" ] || trap 'cp -r "$home/Velmora/shots" "$VELMORA_KEEP_SHOTS" 2>/dev/null; remove_user' EXIT
    home="$(getent passwd "$user" | cut -d: -f6)"
    cmake --install "$build" --prefix "$home/Velmora" >/dev/null
    chown -R "$user:" "$home/Velmora"
    runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME="$home" \
        dbus-run-session -- bash "$self" --in-session "$method" "$home/Velmora"
else
    folder="$(mktemp -d)"
    # An input method the session's bus started on demand may still be writing its address
    # file into the folder's home for a moment after the session ends.
    remove_folder() {
        for _ in 1 2 3 4 5 6 7 8 9 10; do
            rm -rf "$folder" 2>/dev/null && return 0
            sleep 0.5
        done
        rm -rf "$folder" || true
    }
    trap remove_folder EXIT
    cmake --install "$build" --prefix "$folder" >/dev/null
    dbus-run-session -- bash "$self" --in-session "$method" "$folder"
fi
