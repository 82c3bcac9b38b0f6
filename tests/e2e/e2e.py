#!/usr/bin/env python3
"""Velmora as a user meets it: the installed program in a real X server, driven by keys.

Usage: e2e.py <build-dir> <artefact-dir>

Exits 77 (CTest's skip code) with the reason when no X server can be started here.
Every wait is bounded and every process started here is ended by its PID.
"""
import datetime
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
PASSWORD = "Diary7x"
ENTRY = "今日は晴れ。Good day, 2 walks!"


class Failure(Exception):
    pass


def run(args, env=None, timeout=30, check=True):
    result = subprocess.run(args, env=env, timeout=timeout, capture_output=True, text=True)
    if check and result.returncode != 0:
        raise Failure(f"{' '.join(args)} failed: {result.stderr.strip()}")
    return result.stdout


def encode_password(password):
    # " n " CR LF per character, n = (code + 4) * 5 + 53.
    return b"".join(b" %d \r\n" % ((b + 4) * 5 + 53) for b in password.encode("cp932"))


def heading(day):
    return f"{day.year}年{day.month}月{day.day}日"


class Session:
    def __init__(self, build_dir, artefacts):
        self.build_dir = build_dir
        self.artefacts = artefacts
        self.step = 0
        self.xvfb = None
        self.app = None
        self.env = None

    # --- X server -------------------------------------------------------------------------
    def start_x(self):
        read_end, write_end = os.pipe()
        try:
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                 "-nolisten", "tcp"],
                pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        finally:
            os.close(write_end)
        ready, _, _ = select.select([read_end], [], [], 15)
        number = os.read(read_end, 32).decode().strip() if ready else ""
        os.close(read_end)
        if not number:
            return False
        self.env = dict(os.environ, DISPLAY=f":{number}", QT_QPA_PLATFORM="xcb",
                        LC_ALL="C.UTF-8", LANG="C.UTF-8")
        self.env.pop("WAYLAND_DISPLAY", None)
        return True

    def stop(self):
        for proc in (self.app, self.xvfb):
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait(timeout=10)

    # --- the program ----------------------------------------------------------------------
    def install(self, prefix):
        run(["cmake", "--install", self.build_dir, "--prefix", prefix], timeout=120)
        if not os.path.exists(os.path.join(prefix, "velmora")):
            raise Failure("cmake --install placed no velmora executable")

    def launch(self, folder):
        self.app = subprocess.Popen([os.path.join(folder, "velmora")], cwd="/", env=self.env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def wait_exit(self, timeout=15):
        try:
            code = self.app.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end")
        if code != 0:
            raise Failure(f"the program ended with code {code}: {self.app.stderr.read()}")

    # --- windows and keys -----------------------------------------------------------------
    def xdo(self, *args):
        return run(["xdotool", *args], env=self.env)

    def find(self, title, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.app.poll() is not None:
                raise Failure(f"the program ended while waiting for '{title}'")
            found = run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                        env=self.env, check=False).split()
            if found:
                return found[0]
            time.sleep(0.1)
        raise Failure(f"no window '{title}' appeared")

    def gone(self, title, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                        env=self.env, check=False).split()
            if not found:
                return
            time.sleep(0.1)
        raise Failure(f"window '{title}' stayed open")

    def focus(self, window):
        # Without a window manager the focus goes to the root window when a modal closes.
        self.xdo("windowfocus", "--sync", window)
        time.sleep(0.2)

    def type(self, text):
        self.xdo("type", "--delay", "30", text)
        time.sleep(0.2)

    def keys(self, *names):
        for name in names:
            self.xdo("key", "--delay", "60", name)
            time.sleep(0.15)

    def menu(self, *route):
        """Alt reaches the menu bar; the route's keys go from there."""
        self.keys("alt")
        time.sleep(0.2)
        self.keys(*route)

    def confirm_saved(self):
        box = self.find("Velmora")
        self.shot("saved-message")
        self.focus(box)
        self.keys("Return")
        self.gone("Velmora")

    def shot(self, name):
        self.step += 1
        path = os.path.join(self.artefacts, f"{self.step:02d}-{name}.png")
        run(["import", "-window", "root", path], env=self.env, check=False)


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
    time.sleep(0.8)
    dialog = run(["xdotool", "getwindowfocus"], env=s.env).strip()
    s.shot("file-dialog")
    s.type(other_file)
    s.keys("Return")
    time.sleep(0.5)
    s.focus(main)
    s.shot("other-month-shown")
    s.menu("Down", "Down", "Down", "Return")  # → 日記を上書き保存
    s.confirm_saved()
    expect_file(other_file, other_text + b"\r\n", "the other month's file after 日記を上書き保存")
    del dialog

    # 終了 ends the program.
    s.focus(main)
    s.menu("Down", "Up", "Return")  # the menu wraps from its first item to 終了
    s.wait_exit()

    # Restart: a wrong password is refused, the right one opens the diary.
    s.launch(folder)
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


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    build_dir, artefacts = sys.argv[1], sys.argv[2]
    for tool in ("Xvfb", "xdotool", "import"):
        if not shutil.which(tool):
            print(f"SKIP: {tool} is not installed, so no X session can be driven here")
            return SKIP
    shutil.rmtree(artefacts, ignore_errors=True)
    os.makedirs(artefacts)

    s = Session(build_dir, artefacts)
    try:
        if not s.start_x():
            print("SKIP: Xvfb could not start an X server here")
            return SKIP
        with tempfile.TemporaryDirectory(prefix="velmora-e2e-") as folder:
            s.install(folder)
            scenario(s, folder)
    except (Failure, subprocess.TimeoutExpired) as failure:
        s.shot("failure")
        print(f"FAIL: {failure}\nScreenshots of each step: {artefacts}")
        return 1
    finally:
        s.stop()
    shutil.rmtree(artefacts, ignore_errors=True)
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
