#!/usr/bin/env python3
"""Velmora as a user meets it: the installed program in a real X server, driven by keys.

Usage: e2e.py [--locale=LOCALE] <build-dir> <artefact-dir>
(--locale: run the program under LANG=LC_ALL=LOCALE, e.g. ja_JP.UTF-8; default C.UTF-8)

Exits 77 (CTest's skip code) with the reason when no X server can be started here.
Every wait is bounded and every process started here is ended by its PID.
"""
import datetime
import os
import subprocess
import sys
import tempfile
import time

from xsession import Failure, run, run_test

PASSWORD = "Diary7x"
ENTRY = "今日は晴れ。Good day, 2 walks!"


def encode_password(password):
    # " n " CR LF per character, n = (code + 4) * 5 + 53.
    return b"".join(b" %d \r\n" % ((b + 4) * 5 + 53) for b in password.encode("cp932"))


def heading(day):
    return f"{day.year}年{day.month}月{day.day}日"


def expect_file(path, expected, what):
    actual = open(path, "rb").read() if os.path.exists(path) else None
    if actual != expected:
        raise Failure(f"{what}: expected {expected!r}, found {actual!r}")


def scenario(s, folder):
    today = datetime.date.today()
    month_file = os.path.join(folder, today.strftime("%Y%m") + ".ntd")
    other_file = os.path.join(folder, "200001.ntd")
    other_text = "2000年1月1日\r\n古い日記です。\r\n".encode("cp932")
    with open(other_file, "wb") as f:
        f.write(other_text)

    # First start: the password is chosen, typed twice.
    s.launch(folder)
    first = s.find("First")
    s.shot("first-run")
    s.focus(first)
    s.type(PASSWORD)
    s.keys("Return")
    s.type(PASSWORD)
    s.keys("Return")
    main = s.find("日記")
    expect_file(os.path.join(folder, "Psword.psw"), encode_password(PASSWORD), "password file")

    # Today's entry under the heading, saved with 日記を保存 on the menu bar.
    s.focus(main)
    s.type(ENTRY)
    s.shot("entry")
    s.menu("Right", "Return")  # ファイル → (日記を書く is off) → 日記を保存
    s.confirm_saved()
    entry_bytes = (heading(today) + "\r\n" + ENTRY + "\r\n\r\n").encode("cp932")
    expect_file(month_file, entry_bytes, "this month's file after 日記を保存")

    # This month's file shown, edited at its end and saved over itself.
    s.focus(main)
    s.menu("Down", "Return")  # ファイル → 今月の日記を表示
    time.sleep(0.3)
    s.type("追記")
    s.shot("month-shown-and-edited")
    s.menu("Down", "Down", "Return")  # first enabled is 他の月の日記を表示 → 日記を上書き保存
    s.confirm_saved()
    shown = heading(today) + "\r\n" + ENTRY + "\r\n\r\n"
    expect_file(month_file, (shown + "追記\r\n").encode("cp932"),
                "this month's file after 日記を上書き保存")

    # Another month's file through the file dialog, written back unchanged.
    s.focus(main)
    s.menu("Down", "Down", "Return")  # 今月の日記を表示 → 他の月の日記を表示
    dialog = s.find_other({"日記"})
    time.sleep(0.3)
    s.focus(dialog)
    s.shot("file-dialog")
    s.type(other_file)
    s.keys("Return")
    s.closed(dialog)
    s.focus(main)
    s.shot("other-month-shown")
    s.menu("Down", "Down", "Down", "Return")  # → 日記を上書き保存
    s.confirm_saved()
    expect_file(other_file, other_text + b"\r\n", "the other month's file after 日記を上書き保存")

    # 終了 ends the program.
    s.focus(main)
    s.menu("Down", "Up", "Return")  # the menu wraps from its first item to 終了
    s.wait_exit()

    # Restart: a wrong password is refused, the right one opens the diary. This run also asks
    # for the IBus input method, whose Qt plugin must be found from the install folder.
    s.launch(folder, QT_IM_MODULE="ibus", QT_DEBUG_PLUGINS="1")
    start = s.find("Start")
    s.focus(start)
    s.type("wrong")
    s.keys("Return")
    time.sleep(0.3)
    s.shot("wrong-password")
    s.find("Start", timeout=2)
    s.type(PASSWORD)
    s.keys("Return")
    main = s.find("日記")
    s.shot("reopened")
    s.focus(main)
    s.menu("Down", "Up", "Return")
    s.wait_exit()
    expect_file(os.path.join(folder, "Psword.psw"), encode_password(PASSWORD),
                "password file after the second start")
    log = s.stderr()
    if not any("ibusplatforminputcontextplugin" in line and "loaded library" in line
               for line in log.splitlines()):
        raise Failure("the IBus input-method plugin was not loaded from the install folder")


def locale_exists(name):
    wanted = name.lower().replace("utf-8", "utf8")
    found = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    return wanted in (f.lower() for f in found)


def main():
    locales = [a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--locale=")]
    args = [a for a in sys.argv[1:] if not a.startswith("--locale=")]
    if len(args) != 2 or len(locales) > 1:
        print(__doc__)
        return 2
    build_dir, artefacts = args
    if locales and not locale_exists(locales[0]):
        print(f"FAIL: the locale {locales[0]} does not exist here (scripts/setup-locale-ja.sh makes it)")
        return 1

    def body(s):
        with tempfile.TemporaryDirectory(prefix="velmora-e2e-") as folder:
            s.install(folder)
            scenario(s, folder)

    env = dict(LANG=locales[0], LC_ALL=locales[0]) if locales else None
    return run_test(build_dir, artefacts, body, env)


if __name__ == "__main__":
    sys.exit(main())
