#!/usr/bin/env python3
"""What a screen reader finds in every Velmora window, through AT-SPI as Orca reads it: the
program under Xvfb with a session bus and the accessibility bus, each window's tree dumped
and checked for the names of its controls. The program is ended through F10, which drops
down ファイル.

Usage: e2e_accessibility.py <build-dir> <artefact-dir>

Exits 77 (CTest's skip code) with the reason when no X server can be started here, or when
the AT-SPI tools (at-spi2-core, python3-pyatspi) are missing.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from xsession import SKIP, Failure, run, run_test

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"
PASSWORD = "Diary7x"

# Roles of what takes input; each must have a name. Qt's scroll bars speak through their box.
CONTROL_ROLES = {"push button", "text", "password text", "list", "menu bar", "menu",
                 "menu item", "check box", "radio button", "combo box", "table"}

# What each window must say, as (role, name) pairs found somewhere in its tree.
EXPECTED = {
    "First": [("password text", "パスワードを入力してください"),
              ("password text", "確認のため、もう一度、入力してください"),
              ("text", "注意"), ("push button", "キャンセル")],
    "Start": [("password text", "パスワードを入力してください"), ("text", "注意"),
              ("push button", "OK"), ("push button", "キャンセル")],
    "日記": [("text", "日記"), ("menu bar", "メニュー")],
    "カレンダー": [("label", "日曜日"), ("image", "前の月"), ("image", "次の月"),
               ("push button", "戻る")],
    "FontChenge": [("list", "フォント名を選んでください"), ("list", "サイズを選んでください"),
                   ("push button", "OK")],
    "Help": [("text", "使い方")],
    "Version": [("push button", "戻る")],
}


def dump(s, name, timeout=20):
    """The program's tree as a screen reader finds it; Qt joins the accessibility bus a moment
    after its first window appears, so an absent program is asked for again."""
    deadline = time.monotonic() + timeout
    while True:
        out = subprocess.run([PYTHON, os.path.join(HERE, "atspi_dump.py"), "Velmora"],
                             env=s.env, capture_output=True, text=True, timeout=60)
        if out.returncode == 0 or time.monotonic() > deadline:
            break
        time.sleep(0.5)
    if out.returncode != 0:
        raise Failure(f"no AT-SPI dump: {out.stderr.strip()[-1000:]}")
    with open(os.path.join(s.artefacts, f"atspi-{name}.json"), "w") as f:
        f.write(out.stdout)
    return json.loads(out.stdout)


def walk(entry):
    yield entry
    for child in entry["children"]:
        yield from walk(child)


def window(tree, title):
    # A top-level widget is a "frame", a "dialog" or a "filler", as Qt's bridge sees it.
    for child in tree["children"]:
        if child["name"] == title:
            return child
    return None


def check_window(s, title, name):
    """Dumps until the window is on the bus (Qt tells the bus of a new window a moment after
    it appears), then checks it."""
    deadline = time.monotonic() + 15
    while True:
        tree = dump(s, name)
        found = window(tree, title)
        if found is not None or time.monotonic() > deadline:
            break
        time.sleep(0.3)
    if found is None:
        raise Failure(f"the window '{title}' is not on the accessibility bus")
    pairs = {(e["role"], e["name"]) for e in walk(found)}
    missing = [p for p in EXPECTED[title] if p not in pairs]
    if missing:
        raise Failure(f"'{title}' lacks {missing}; it has {sorted(pairs)}")
    unnamed = [e["role"] for e in walk(found)
               if e["role"] in CONTROL_ROLES and e["showing"] and not e["name"].strip()]
    if unnamed:
        raise Failure(f"'{title}' has controls without a name: {unnamed}")


def open_from_menu(s, main, title, *route):
    s.focus(main)
    s.menu(*route)
    return s.find(title)


def scenario(s, folder):
    # First start: the first-run window.
    s.launch(folder)
    first = s.find("First")
    check_window(s, "First", "first-run")
    s.focus(first)
    s.type(PASSWORD)
    s.keys("Return")
    s.type(PASSWORD)
    s.keys("Return")
    main = s.find("日記")
    check_window(s, "日記", "diary")

    # Every modeless window, opened through the menus (日記を書く is off at first and is
    # passed over).
    open_from_menu(s, main, "カレンダー", "Right", "Right", "Down", "Return")
    open_from_menu(s, main, "FontChenge", "Right", "Right", "Right", "Right", "Down", "Return")
    open_from_menu(s, main, "Help", *["Right"] * 6, "Down", "Return")
    open_from_menu(s, main, "Version", *["Right"] * 6, "Down", "Down", "Return")
    s.shot("every-window")
    for title, name in (("カレンダー", "calendar"), ("FontChenge", "font"), ("Help", "help"),
                        ("Version", "version")):
        check_window(s, title, name)
    s.focus(main)
    s.keys("F10")  # ファイル drops down
    s.keys("Down", "Up", "Return")  # its first item, then round to 終了
    s.wait_exit()

    # Later start: the password window.
    s.launch(folder)
    start = s.find("Start")
    check_window(s, "Start", "password")
    s.focus(start)
    s.type(PASSWORD)
    s.keys("Return")
    main = s.find("日記")
    s.focus(main)
    s.keys("F10")
    s.keys("Down", "Up", "Return")
    s.wait_exit()


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    build_dir, artefacts = sys.argv[1:]
    launcher = "/usr/libexec/at-spi-bus-launcher"
    have_pyatspi = subprocess.run([PYTHON, "-c", "import pyatspi"],
                                  capture_output=True).returncode == 0
    if not os.path.exists(launcher) or not have_pyatspi or not shutil.which("dbus-daemon"):
        print("SKIP: AT-SPI needs at-spi2-core, python3-pyatspi and dbus-daemon")
        return SKIP

    def body(s):
        if "DBUS_SESSION_BUS_ADDRESS" not in s.env:
            raise Failure("no session bus for the accessibility bus to hang on")
        with tempfile.TemporaryDirectory(prefix="velmora-e2e-") as folder:
            s.install(folder)
            scenario(s, folder)

    # Qt's bridge speaks to the accessibility bus whether or not a screen reader runs.
    return run_test(build_dir, artefacts, body,
                    env={"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "NO_AT_BRIDGE": "0"})


if __name__ == "__main__":
    sys.exit(main())
