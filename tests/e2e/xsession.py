"""A Velmora session in a private X server, driven the way a person drives it.

Used by the end-to-end test and by the script that photographs every window. Every wait is
bounded and every process started here is ended by its PID.
"""
import os
import select
import shutil
import subprocess
import time

# CTest's code for a test that cannot run here.
SKIP = 77


class Failure(Exception):
    pass


def read_line(fd, timeout):
    """One whole line from a pipe, without its newline, however many writes it took the
    writer; empty when no newline came before the deadline or the end of the pipe."""
    deadline = time.monotonic() + timeout
    data = b""
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            break
        chunk = os.read(fd, 256)
        if not chunk:
            break
        data += chunk
    if b"\n" not in data:
        return ""
    return data.split(b"\n", 1)[0].decode(errors="replace").strip()


def run(args, env=None, timeout=30, check=True, input=None):
    result = subprocess.run(args, env=env, timeout=timeout, capture_output=True, text=True,
                            input=input)
    if check and result.returncode != 0:
        raise Failure(f"{' '.join(args)} failed: {result.stderr.strip()}")
    return result.stdout


class Session:
    def __init__(self, build_dir, artefacts):
        self.build_dir = build_dir
        self.artefacts = artefacts
        self.step = 0
        self.xvfb = None
        self.bus = None
        self.app = None
        self.env = None
        self.bound_keys = {}
        self.free_keycodes = None

    # --- X server ---------------------------------------------------------------------------
    def start_x(self):
        """Starts a private Xvfb and a private session bus; False when no X server starts."""
        read_end, write_end = os.pipe()
        try:
            self.xvfb = subprocess.Popen(
                # -noreset: by default Xvfb resets when its last client leaves and refuses
                # connections meanwhile, so a program started just after another one ended
                # (a restart after a kill) would find no display. A desktop never does that:
                # its window manager stays connected.
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        finally:
            os.close(write_end)
        try:
            number = read_line(read_end, 15)
        finally:
            os.close(read_end)
        # Xvfb may write the number and its newline apart, and dies if the pipe is closed
        # between the two: only a whole line from a server still running counts.
        if not number.isdigit() or self.xvfb.poll() is not None:
            return False
        self.env = dict(os.environ, DISPLAY=f":{number}", QT_QPA_PLATFORM="xcb",
                        LC_ALL="C.UTF-8", LANG="C.UTF-8")
        self.env.pop("WAYLAND_DISPLAY", None)
        self.start_bus()
        return True

    def start_bus(self):
        """A session bus of its own, so that nothing the program asks of D-Bus (an input
        method, say) reaches the desktop of whoever runs the tests. Without dbus-daemon the
        program gets no session bus at all."""
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        if not shutil.which("dbus-daemon"):
            return
        read_end, write_end = os.pipe()
        try:
            self.bus = subprocess.Popen(
                ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                 f"--print-address={write_end}"],
                pass_fds=[write_end], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
        finally:
            os.close(write_end)
        try:
            address = read_line(read_end, 15)
        finally:
            os.close(read_end)
        if address and self.bus.poll() is None:
            self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        else:
            raise Failure("dbus-daemon started no session bus")

    def stop(self):
        for proc in (self.app, self.bus, self.xvfb):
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

    def windows(self):
        """The program's mapped windows as (id, title), leaving out open menus and tooltips:
        they are windows too, and a menu's title is the program's name, as a message box's is.
        """
        ids = run(["xdotool", "search", "--onlyvisible", "--class", "velmora"], env=self.env,
                  check=False).split()
        found = []
        for i in ids:
            kind = run(["xprop", "-id", i, "_NET_WM_WINDOW_TYPE"], env=self.env, check=False)
            if "MENU" in kind or "TOOLTIP" in kind:
                continue
            # A message box has no WM_NAME of its own, only _NET_WM_NAME, so --name misses it.
            found.append((i, run(["xdotool", "getwindowname", i], env=self.env,
                                 check=False).strip()))
        return found

    def visible(self, title):
        """The program's mapped windows whose title (as a window manager shows it) is title."""
        return [i for i, name in self.windows() if name == title]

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
            for i, name in self.windows():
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
        """Types the text. Each character the keyboard lacks gets a key of its own first: left
        to itself, xdotool maps a spare key to such a character and maps it back at once, and a
        program that reads the key press before the new map now and then loses the character.
        A key bound ahead, with time for every client to learn it, is read like any other."""
        piece = ""
        for c in text:
            if not self.bind_keys(piece + c):
                self.xdo("type", "--delay", "30", piece)
                piece = ""
                self.bind_keys(c)
            piece += c
        if piece:
            self.xdo("type", "--delay", "30", piece)
        time.sleep(0.2)

    def bind_keys(self, text):
        """Binds the text's characters outside the keyboard map to spare keys; False when the
        spare keys cannot hold them all at once."""
        wanted = [c for c in dict.fromkeys(text) if ord(c) > 0x7E]
        if self.free_keycodes is None:
            # Keys that type nothing, or only media and other XF86 functions no test uses.
            table = run(["xmodmap", "-pke"], env=self.env)
            self.free_keycodes = []
            for line in table.splitlines():
                code, _, syms = line.partition("=")
                if code.startswith("keycode") and all(
                        sym.startswith("XF86") or sym == "NoSymbol" for sym in syms.split()):
                    self.free_keycodes.append(int(code.split()[1]))
        if len(wanted) > len(self.free_keycodes):
            return False
        missing = [c for c in wanted if c not in self.bound_keys]
        if not missing:
            return True
        # Keys of characters this text does not need are taken back first.
        spare = [code for code in self.free_keycodes if code not in self.bound_keys.values()]
        for c in [c for c in self.bound_keys if c not in wanted]:
            if len(spare) >= len(missing):
                break
            spare.append(self.bound_keys.pop(c))
        lines = []
        for c in missing:
            code = spare.pop()
            self.bound_keys[c] = code
            lines.append(f"keycode {code} = U{ord(c):04X} U{ord(c):04X}")
        run(["xmodmap", "-"], env=self.env, input="\n".join(lines) + "\n")
        time.sleep(0.3)  # every client has the new map before the first key of it
        return True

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


def run_test(build_dir, artefacts, body, env=None):
    """Runs body(session) in a private X session, as an end-to-end test: returns 0 when it
    passes, 1 when it fails (screenshots of each step stay in artefacts), SKIP when no X
    session can be driven here. `env` is added to the program's environment."""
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
        if env:
            s.env.update(env)
        body(s)
    except (Failure, subprocess.TimeoutExpired) as failure:
        s.shot("failure")
        print(f"FAIL: {failure}\nScreenshots of each step: {artefacts}")
        return 1
    finally:
        s.stop()
    shutil.rmtree(artefacts, ignore_errors=True)
    print("1 passed, 0 failed")
    return 0
