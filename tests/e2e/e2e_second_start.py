#!/usr/bin/env python3
"""A second start on a folder whose diary is open: with a password set, no password window
appears; the open diary comes to the front, the one message is shown, and the second start
ends. The first one carries on.

Usage: e2e_second_start.py <build-dir> <artefact-dir>

Exits 77 (CTest's skip code) with the reason when no X server can be started here.
"""
import os
import subprocess
import sys
import tempfile
import time

from xsession import Failure, run, run_test

PASSWORD = "Diary7x"
MESSAGE_WINDOW = "Velmora"


def encode_password(password):
    return b"".join(b" %d \r\n" % ((b + 4) * 5 + 53) for b in password.encode("cp932"))


def stacking(s):
    """The root's children, bottom first, as decimal window ids (xwininfo lists the top one
    first)."""
    out = run(["xwininfo", "-root", "-children"], env=s.env)
    ids = []
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("0x"):
            ids.append(int(line.split()[0], 16))
    return ids[::-1]


def scenario(s, folder):
    with open(os.path.join(folder, "Psword.psw"), "wb") as f:
        f.write(encode_password(PASSWORD))

    s.launch(folder)
    first_app = s.app
    start = s.find("Start")
    s.focus(start)
    s.type(PASSWORD)
    s.keys("Return")
    main = s.find("日記")

    # Another program's window over the diary, with the focus.
    cover = subprocess.Popen(["xmessage", "-geometry", "1000x800+0+0", "a window on top"],
                             env=s.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 10
        cover_id = None
        while time.monotonic() < deadline and cover_id is None:
            found = run(["xdotool", "search", "--onlyvisible", "--class", "xmessage"], env=s.env,
                        check=False).split()
            cover_id = found[0] if found else None
            time.sleep(0.1)
        if cover_id is None:
            raise Failure("the covering window did not appear")
        s.focus(cover_id)
        order = stacking(s)
        if order.index(int(cover_id)) < order.index(int(main)):
            raise Failure("the covering window is not above the diary")
        s.shot("diary-covered")

        # The second start.
        second_log = open(os.path.join(s.artefacts, "second-stderr.txt"), "w+b")
        second = subprocess.Popen([os.path.join(folder, "velmora")], cwd="/", env=s.env,
                                  stdout=subprocess.DEVNULL, stderr=second_log)
        deadline = time.monotonic() + 15
        box = None
        while time.monotonic() < deadline and box is None:
            if s.visible("Start"):
                raise Failure("the second start showed its password window")
            for i, name in s.windows():
                if name == MESSAGE_WINDOW:
                    box = i
            if second.poll() is not None:
                raise Failure(f"the second start ended (code {second.returncode}) without its message")
            time.sleep(0.05)
        if box is None:
            raise Failure("the second start showed no message")
        s.shot("second-start-message")
        order = stacking(s)
        if order.index(int(main)) < order.index(int(cover_id)):
            raise Failure("the open diary was not brought in front of the covering window")
        if s.visible("Start"):
            raise Failure("a password window appeared")

        s.focus(box)
        s.keys("Return")
        try:
            second.wait(timeout=15)
        except subprocess.TimeoutExpired:
            second.kill()
            raise Failure("the second start did not end after its message")
        if first_app.poll() is not None:
            raise Failure("the first Velmora ended too")
        if s.visible("日記") != [main]:
            raise Failure("the open diary's window is gone")
    finally:
        cover.kill()
        cover.wait(timeout=10)

    s.focus(main)
    s.menu("Down", "Up", "Return")  # 終了
    s.wait_exit()


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    build_dir, artefacts = sys.argv[1:]

    def body(s):
        with tempfile.TemporaryDirectory(prefix="velmora-e2e-") as folder:
            s.install(folder)
            scenario(s, folder)

    return run_test(build_dir, artefacts, body)


if __name__ == "__main__":
    sys.exit(main())
