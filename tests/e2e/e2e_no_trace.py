#!/usr/bin/env python3
"""Velmora under the desktop's GTK platform theme (qt6-gtk-platformtheme, what a GNOME user
with Qt integration gets) with an empty home folder: a first start, another month shown
through the file dialog, a colour chosen, 終了. Afterwards the home folder is as empty as
before: no recent-files list, no dconf database, no settings file.

Usage: e2e_no_trace.py <build-dir> <artefact-dir>

Exits 77 (CTest's skip code) with the reason when no X server can be started here or the GTK
platform theme is not installed.
"""
import glob
import os
import sys
import tempfile
import time

from xsession import SKIP, Failure, run_test


def home_entries(home):
    found = []
    for top, dirs, files in os.walk(home):
        for name in dirs + files:
            found.append(os.path.relpath(os.path.join(top, name), home))
    return sorted(found)


def expect_empty(home, after):
    left = home_entries(home)
    if left:
        raise Failure(f"{after}, the home folder holds {left}")


def scenario(s, base, home):
    folder = os.path.join(base, "Velmora")
    s.install(folder)
    other_file = os.path.join(folder, "200001.ntd")
    with open(other_file, "wb") as f:
        f.write("2000年1月1日\r\n古い日記です。\r\n".encode("cp932"))

    s.launch(folder)
    first = s.find("First")
    s.focus(first)
    s.keys("Return", "Return")  # no password: OK, then OK again
    main = s.find("日記")

    s.focus(main)
    s.menu("Down", "Down", "Return")  # 今月の日記を表示 → 他の月の日記を表示
    dialog = s.find_other({"日記"})
    time.sleep(0.5)
    s.focus(dialog)
    s.shot("file-dialog")
    s.type(other_file)
    s.keys("Return")
    s.closed(dialog)
    s.focus(main)
    s.shot("other-month-shown")
    time.sleep(1)  # what a dialog writes may follow its closing
    expect_empty(home, "after the file dialog")

    # カラー変更: the colour dialog, confirmed with its default button.
    s.menu("Right", "Right", "Right", "Down", "Down", "Return")  # → フォント → カラー変更
    colour = s.find_other({"日記"})
    time.sleep(0.5)
    s.focus(colour)
    s.shot("colour-dialog")
    s.keys("Return")
    s.closed(colour)
    time.sleep(1)
    expect_empty(home, "after the colour dialog")

    s.focus(main)
    s.menu("Down", "Up", "Return")  # the menu wraps from its first item to 終了
    s.wait_exit()


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    build_dir, artefacts = sys.argv[1], sys.argv[2]
    if not glob.glob("/usr/lib/*/qt6/plugins/platformthemes/libqgtk3.so"):
        print("SKIP: qt6-gtk-platformtheme is not installed")
        return SKIP

    with tempfile.TemporaryDirectory(prefix="velmora-e2e-trace-") as base:
        home = os.path.join(base, "home")
        os.makedirs(home)
        # A desktop session has a runtime folder outside the home folder, where the session's
        # services (the accessibility bus, dconf's change flag) keep their sockets; without
        # one GLib puts them under ~/.cache.
        runtime = os.path.join(base, "runtime")
        os.makedirs(runtime, mode=0o700)
        # The session bus and whatever it starts (dconf's service) live in that home too.
        saved = {k: os.environ.get(k) for k in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                                "XDG_CACHE_HOME", "XDG_STATE_HOME",
                                                "XDG_RUNTIME_DIR")}
        for k in saved:
            os.environ.pop(k, None)
        os.environ["HOME"] = home
        os.environ["XDG_RUNTIME_DIR"] = runtime
        try:
            def body(s):
                scenario(s, base, home)
                expect_empty(home, "after the program ended")

            return run_test(build_dir, artefacts, body,
                            env={"QT_QPA_PLATFORMTHEME": "gtk3", "HOME": home})
        finally:
            for k, v in saved.items():
                if v is None:
                    os.environ.pop(k, None)
                else:
                    os.environ[k] = v


if __name__ == "__main__":
    sys.exit(main())
