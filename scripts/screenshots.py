#!/usr/bin/env python3
"""Photographs every Velmora window under Xvfb with the IPA fonts, for README.

Usage: scripts/screenshots.py [--locale=LOCALE] [--dark] [build-dir] [output-dir]
(defaults: build/release, docs/pictures). Build the program first, e.g. with
`cmake --preset release && cmake --build --preset release`.

--locale=ja_JP.UTF-8  runs the program as on a Japanese desktop (the locale must exist:
                      scripts/setup-locale-ja.sh makes it).
--dark                runs it under a dark desktop theme: Qt's GTK platform theme with GTK's
                      dark Adwaita (Debian: qt6-gtk-platformtheme), set only for this launch.
With either option each picture's name gets a suffix (main-window.ja_JP.png,
main-window.dark.png), so the ordinary pictures stay as they are.
"""
import os
import sys
import tempfile
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(root, "tests", "e2e"))
from xsession import Failure, Session, run  # noqa: E402

PASSWORD = "Diary7x"
ENTRY = "今日は朝から快晴。川沿いを散歩して、桜のつぼみを見つけた。"


def window_shot(s, title, name, out):
    window = s.find(title)
    time.sleep(0.6)
    stem, ext = os.path.splitext(name)
    run(["import", "-window", window, os.path.join(out, stem + suffix + ext)], env=s.env)
    return window


def desktop_options(argv):
    """The positional arguments, the environment of the desktop asked for, and the suffix."""
    env, suffix, args = {}, "", []
    for arg in argv:
        if arg.startswith("--locale="):
            locale = arg.split("=", 1)[1]
            env.update(LANG=locale, LC_ALL=locale)
            suffix += "." + locale.split(".")[0]
        elif arg == "--dark":
            env.update(QT_QPA_PLATFORMTHEME="gtk3", GTK_THEME="Adwaita:dark")
            suffix += ".dark"
        else:
            args.append(arg)
    return args, env, suffix


suffix = ""


def main():
    global suffix
    args, desktop, suffix = desktop_options(sys.argv[1:])
    build = os.path.abspath(args[0] if len(args) > 0 else os.path.join(root, "build", "release"))
    out = os.path.abspath(args[1] if len(args) > 1 else os.path.join(root, "docs", "pictures"))
    os.makedirs(out, exist_ok=True)
    s = Session(build, tempfile.mkdtemp(prefix="velmora-shots-"))
    try:
        if not s.start_x():
            raise Failure("Xvfb could not start")
        s.env.update(desktop)
        with tempfile.TemporaryDirectory(prefix="velmora-shots-") as folder:
            s.install(folder)
            s.launch(folder)
            first = window_shot(s, "First", "first-run.png", out)
            s.focus(first)
            s.type(PASSWORD)
            s.keys("Return")
            s.type(PASSWORD)
            s.keys("Return")
            main_window = s.find("日記")
            s.focus(main_window)
            s.type(ENTRY)
            window_shot(s, "日記", "main-window.png", out)

            s.menu("Right", "Return")  # 日記を保存
            box = window_shot(s, "Velmora", "saved-message.png", out)
            s.focus(box)
            s.keys("Return")
            s.gone("Velmora")

            # After a save the bar reads ファイル, 日記を書く, (日記を保存 off), カレンダー, ...
            s.focus(main_window)
            s.menu("Right", "Right", "Down", "Return")
            window_shot(s, "カレンダー", "calendar.png", out)

            s.focus(main_window)
            s.menu("Right", "Right", "Right", "Right", "Down", "Return")
            window_shot(s, "FontChenge", "font-chooser.png", out)

            s.focus(main_window)
            s.menu("Left", "Down", "Return")
            window_shot(s, "Help", "help.png", out)

            s.focus(main_window)
            s.menu("Left", "Down", "Down", "Return")
            window_shot(s, "Version", "version.png", out)

            s.focus(main_window)
            s.menu("Down", "Up", "Return")  # 終了
            s.wait_exit()

            s.launch(folder)
            window_shot(s, "Start", "password-entry.png", out)
    finally:
        s.stop()
    print(f"Pictures written to {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
