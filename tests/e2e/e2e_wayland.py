#!/usr/bin/env python3
"""Velmora under a Wayland compositor, as a GNOME or KDE Wayland session starts it: a headless
weston, no X display at all; the first window appears, drawn by Qt's Wayland platform, and a
screenshot shows it (its yellow notice box, a colour nothing else on the screen has).

Usage: e2e_wayland.py <build-dir> <artefact-dir>

Exits 77 (CTest's skip code) with the reason when weston or Qt's Wayland platform is missing.
Every wait is bounded and every process started here is ended by its PID.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from xsession import SKIP, Failure, run

PLUGIN = "/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so"
NOTICE = "FFFFC0"  # the first-run window's notice box, &H00C0FFFF
SOCKET = "velmora-e2e"


def notice_pixels(picture):
    """How many pixels of the picture have the notice box's colour."""
    histogram = run(["convert", picture, "-format", "%c", "histogram:info:-"], timeout=60)
    for line in histogram.splitlines():
        if f"#{NOTICE}" in line.upper():
            return int(line.split(":")[0].strip())
    return 0


def screenshot(env, folder):
    """A picture of the whole output through weston's screenshooter; its path."""
    before = set(os.listdir(folder))
    subprocess.run(["weston-screenshooter"], env=env, cwd=folder, timeout=30,
                   capture_output=True)
    made = sorted(set(os.listdir(folder)) - before)
    return os.path.join(folder, made[-1]) if made else None


def scenario(build_dir, artefacts):
    runtime = tempfile.mkdtemp(prefix="velmora-wayland-")
    os.chmod(runtime, 0o700)
    compositor = app = None
    try:
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                            "DBUS_SESSION_BUS_ADDRESS")}
        env.update(XDG_RUNTIME_DIR=runtime, LC_ALL="C.UTF-8", LANG="C.UTF-8")
        log = open(os.path.join(artefacts, "weston.log"), "w")
        # --debug lets a client other than weston's own take screenshots.
        compositor = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", f"--socket={SOCKET}",
             "--width=1024", "--height=768", "--idle-time=0", "--debug"],
            env=env, stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        while not os.path.exists(os.path.join(runtime, SOCKET)):
            if compositor.poll() is not None or time.monotonic() > deadline:
                raise Failure("weston did not start (see weston.log)")
            time.sleep(0.1)

        client_env = dict(env, WAYLAND_DISPLAY=SOCKET, XDG_SESSION_TYPE="wayland")
        shots = os.path.join(artefacts, "shots")
        os.makedirs(shots)
        baseline = screenshot(client_env, shots)
        if baseline is None:
            raise Failure("weston's screenshooter took no picture")
        if notice_pixels(baseline):
            raise Failure("the notice's colour is on the screen before Velmora starts")

        with tempfile.TemporaryDirectory(prefix="velmora-e2e-") as folder:
            run(["cmake", "--install", build_dir, "--prefix", folder], timeout=120)
            app_log = open(os.path.join(artefacts, "velmora-stderr.txt"), "w+b")
            app = subprocess.Popen([os.path.join(folder, "velmora")], cwd="/", env=client_env,
                                   stdout=subprocess.DEVNULL, stderr=app_log)
            deadline = time.monotonic() + 30
            drawn = 0
            while drawn < 5000:
                if app.poll() is not None:
                    app_log.seek(0)
                    raise Failure(f"Velmora ended (code {app.returncode}): "
                                  f"{app_log.read().decode(errors='replace')[-2000:]}")
                if time.monotonic() > deadline:
                    raise Failure(f"no first window drawn ({drawn} pixels of its notice)")
                time.sleep(0.5)
                picture = screenshot(client_env, shots)
                drawn = notice_pixels(picture) if picture else 0
            # Qt drew it through Wayland, not through an X server it found somewhere.
            maps = open(f"/proc/{app.pid}/maps").read()
            if "libqwayland" not in maps:
                raise Failure("Velmora did not use Qt's Wayland platform")
            if "libqxcb" in maps:
                raise Failure("Velmora loaded the X platform under Wayland")
            shutil.copy(picture, os.path.join(artefacts, "first-window.png"))
            app.terminate()
            app.wait(timeout=15)
            app = None
    finally:
        for proc in (app, compositor):
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait(timeout=10)
        shutil.rmtree(runtime, ignore_errors=True)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    build_dir, artefacts = sys.argv[1:]
    for tool in ("weston", "weston-screenshooter", "convert"):
        if not shutil.which(tool):
            print(f"SKIP: {tool} is not installed (packages weston, imagemagick)")
            return SKIP
    if not os.path.exists(PLUGIN):
        print("SKIP: Qt's Wayland platform is not installed (package qt6-wayland)")
        return SKIP
    shutil.rmtree(artefacts, ignore_errors=True)
    os.makedirs(artefacts)
    try:
        scenario(build_dir, artefacts)
    except (Failure, subprocess.TimeoutExpired) as failure:
        print(f"FAIL: {failure}\nWhat was seen: {artefacts}")
        return 1
    shutil.rmtree(artefacts, ignore_errors=True)
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
