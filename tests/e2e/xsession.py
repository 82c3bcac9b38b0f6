"""A Velmora session in a private X server, driven the way a person drives it.

Used by the end-to-end test and by the script that photographs every window. Every wait is
bounded and every process started here is ended by its PID.
"""
import os
import select
import subprocess
import time

class Failure(Exception):
    pass


def run(args, env=None, timeout=30, check=True):
    result = subprocess.run(args, env=env, timeout=timeout, capture_output=True, text=True)
    if check and result.returncode != 0:
        raise Failure(f"{' '.join(args)} failed: {result.stderr.strip()}")
    return result.stdout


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

    def launch(self, folder, **extra_env):
        # stderr goes to a file: a pipe nobody reads would stall a talkative program.
        self.log = open(os.path.join(self.artefacts, "velmora-stderr.txt"), "w+b")
        self.app = subprocess.Popen([os.path.join(folder, "velmora")], cwd="/",
                                    env=dict(self.env, **extra_env),
                                    stdout=subprocess.DEVNULL, stderr=self.log)

    def stderr(self):
        self.log.flush()
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def wait_exit(self, timeout=15):
        try:
            code = self.app.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end")
        if code != 0:
            raise Failure(f"the program ended with code {code}: {self.stderr()[-2000:]}")

    # --- windows and keys -----------------------------------------------------------------
    def xdo(self, *args):
        return run(["xdotool", *args], env=self.env)

    def visible(self, title):
        """The program's mapped windows whose title (as a window manager shows it) is title."""
        ids = run(["xdotool", "search", "--onlyvisible", "--class", "velmora"], env=self.env,
                  check=False).split()
        # A message box has no WM_NAME of its own, only _NET_WM_NAME, so --name misses it.
        return [i for i in ids
                if run(["xdotool", "getwindowname", i], env=self.env, check=False).strip() == title]

    def find(self, title, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.app.poll() is not None:
                raise Failure(f"the program ended (code {self.app.returncode}) while waiting for "
                              f"'{title}': {self.stderr()[-2000:]}")
            found = self.visible(title)
            if found:
                return found[0]
            time.sleep(0.1)
        raise Failure(f"no window '{title}' appeared")

    def find_other(self, known_titles, timeout=15):
        """A newly shown window of the program whose title is none of known_titles."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ids = run(["xdotool", "search", "--onlyvisible", "--class", "velmora"],
                      env=self.env, check=False).split()
            for i in ids:
                name = run(["xdotool", "getwindowname", i], env=self.env, check=False).strip()
                if name not in known_titles:
                    return i
            time.sleep(0.1)
        raise Failure(f"no window other than {known_titles} appeared")

    def closed(self, window, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ids = run(["xdotool", "search", "--onlyvisible", "--class", "velmora"],
                      env=self.env, check=False).split()
            if window not in ids:
                return
            time.sleep(0.1)
        raise Failure(f"window {window} stayed open")

    def gone(self, title, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.visible(title):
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
