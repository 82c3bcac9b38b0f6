#!/usr/bin/env python3
"""What was typed survives a kill: the installed program in a real X server.

Usage: e2e_recovery.py <build-dir> <artefact-dir>

An entry is typed and the program killed with SIGKILL before any save; the next start
brings the entry back, and "日記を保存" then writes it to the month file byte for byte.
Then the month is shown, edited and the program killed again; the next start, under another
hash seed, brings the edit back, and "日記を上書き保存" writes it over the untouched month.
Exits 77 (CTest's skip code) with the reason when no X server can be started here.
Every wait is bounded and every process started here is ended by its PID.
"""
import datetime
import os
import signal
import sys
import tempfile
import time

from e2e import encode_password, expect_file, heading
from xsession import Failure, run_test

PASSWORD = "Kiroku5"
ENTRY = "今日は雨。Nothing lost, 3 pages!"
ADDED = "Added later."
COPY = ".Velmora-unsaved.txt"


def unlock(s):
    start = s.find("Start")
    s.focus(start)
    s.type(PASSWORD)
    s.keys("Return")
    return s.find("日記")


def copy_text(path):
    """The editor's text as the recovery copy holds it, or None while there is none."""
    if not os.path.exists(path):
        return None
    data = open(path, "rb").read()
    return data[data.index(b"\n\n") + 2:].decode("utf-8") if b"\n\n" in data else None


def type_edit(s, path, before):
    """Types ADDED at the caret and waits until the recovery copy holds the whole edit."""
    s.type(ADDED)
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        if copy_text(path) == before + ADDED:
            return
        time.sleep(0.2)
    raise Failure(f"the recovery copy never held the edit; it holds {copy_text(path)!r}")


def dismiss_restored(s):
    box = s.find("Velmora")  # the one message that the text is back
    s.shot("restored-message")
    s.focus(box)
    s.keys("Return")
    s.gone("Velmora")


def type_entry(s, path, first_line):
    """Types ENTRY under the heading and waits until the recovery copy holds it.

    xdotool remaps a spare key for each character outside the keyboard map, and now and then
    the program reads the key before the new mapping: a character is lost on the way in. Such
    a try is wiped with BackSpace and typed again; the program's part is judged on what it got.
    """
    for _ in range(3):
        for character in ENTRY:
            s.type(character)
        deadline = time.monotonic() + 15
        text = None
        while time.monotonic() < deadline:
            text = copy_text(path)
            if text is not None and text.startswith(first_line) and len(text) > len(first_line):
                time.sleep(2.5)  # typing has paused: the copy now holds the last character too
                text = copy_text(path)
                break
            time.sleep(0.2)
        if text is None:
            raise Failure(f"no recovery copy appeared at {path}")
        if text == first_line + ENTRY:
            return
        s.keys(*["BackSpace"] * (len(text) - len(first_line)))
    raise Failure(f"the typed entry never reached the editor whole; the copy holds {text!r}")


def scenario(s, folder):
    today = datetime.date.today()
    month_file = os.path.join(folder, today.strftime("%Y%m") + ".ntd")
    copy = os.path.join(folder, COPY)
    with open(os.path.join(folder, "Psword.psw"), "wb") as f:
        f.write(encode_password(PASSWORD))

    s.launch(folder)
    main = unlock(s)
    s.focus(main)
    type_entry(s, copy, heading(today) + "\r\n")
    s.shot("typed")
    if os.stat(copy).st_mode & 0o077:
        raise Failure(f"the recovery copy is readable by others: {oct(os.stat(copy).st_mode)}")

    # The power goes, or the program is killed: no handler of it runs.
    os.kill(s.app.pid, signal.SIGKILL)
    s.app.wait(timeout=10)
    if os.path.exists(month_file):
        raise Failure("a month file was written without a save command")

    s.launch(folder)
    main = unlock(s)
    dismiss_restored(s)
    s.shot("restored")

    s.focus(main)
    s.menu("Right", "Return")  # ファイル → (日記を書く is off) → 日記を保存
    s.confirm_saved()
    expect_file(month_file, (heading(today) + "\r\n" + ENTRY + "\r\n\r\n").encode("cp932"),
                "this month's file after the restored entry was saved")
    if os.path.exists(copy):
        raise Failure("the recovery copy stayed after the save")

    # The month shown and edited, then a kill: the edit comes back in a run whose hash seed
    # differs, bound to the same month, and overwrites it, as the month is untouched.
    saved = open(month_file, "rb").read()
    s.focus(main)
    s.menu("Down", "Return")  # ファイル → 今月の日記を表示
    shown = saved.decode("cp932")
    type_edit(s, copy, shown)
    s.shot("shown-edited")
    os.kill(s.app.pid, signal.SIGKILL)
    s.app.wait(timeout=10)
    expect_file(month_file, saved, "this month's file after the kill during an edit")

    s.launch(folder, QT_HASH_SEED="0")
    main = unlock(s)
    dismiss_restored(s)
    s.focus(main)
    s.menu("Down", "Down", "Return")  # first enabled is 他の月の日記を表示 → 日記を上書き保存
    s.confirm_saved()
    expect_file(month_file, saved + (ADDED + "\r\n").encode("cp932"),
                "this month's file after the restored edit was overwrite-saved")
    if os.path.exists(copy):
        raise Failure("the recovery copy stayed after the overwrite")

    s.focus(main)
    s.menu("Down", "Up", "Return")  # 終了
    s.wait_exit()


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    build_dir, artefacts = sys.argv[1], sys.argv[2]

    def body(s):
        with tempfile.TemporaryDirectory(prefix="velmora-e2e-recovery-") as folder:
            s.install(folder)
            scenario(s, folder)

    return run_test(build_dir, artefacts, body)


if __name__ == "__main__":
    sys.exit(main())
