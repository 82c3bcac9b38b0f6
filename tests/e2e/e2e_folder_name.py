#!/usr/bin/env python3
"""Velmora unpacked into a folder whose name is Shift_JIS bytes, as an archive made on Windows
often leaves it: the program says in one message which folder cannot be used and why, ends when
the message is closed, and writes nothing anywhere.

Usage: e2e_folder_name.py <build-dir> <artefact-dir>

Exits 77 (CTest's skip code) with the reason when no X server can be started here.
"""
import os
import subprocess
import sys
import tempfile

from xsession import Failure, run_test

FOLDER = "日記".encode("cp932")  # b"\x93\xfa\x8b\x4c": not UTF-8
MESSAGE = "の名前が文字化けしているため、起動できません。"


def tree(path):
    """Every entry under path (bytes), with its size and modification time."""
    entries = {}
    for top, dirs, files in os.walk(path):
        for name in dirs + files:
            full = os.path.join(top, name)
            st = os.lstat(full)
            entries[full] = (st.st_size, st.st_mtime_ns)
    return entries


def root_entries():
    return set(os.listdir(b"/"))


def scenario(s, base):
    installed = os.path.join(base, b"install")
    s.install(installed.decode())
    folder = os.path.join(base, FOLDER)
    os.rename(installed, folder)
    home = os.path.join(base, b"home")
    work = os.path.join(base, b"work")
    os.makedirs(home)
    os.makedirs(work)

    watched = [folder, home, work]
    before = {w: tree(w) for w in watched}
    before_root = root_entries()

    env = {k: v for k, v in s.env.items() if k not in ("XDG_CONFIG_HOME", "XDG_DATA_HOME")}
    env["HOME"] = home.decode()
    s.log = open(os.path.join(s.artefacts, "velmora-stderr.txt"), "w+b")
    s.app = subprocess.Popen([os.path.join(folder, b"velmora")], cwd=work, env=env,
                             stdout=subprocess.DEVNULL, stderr=s.log)
    box = s.find("Velmora")
    s.shot("unusable-folder-message")
    if s.visible("First") or s.visible("Start") or s.visible("日記"):
        raise Failure("a diary window opened beside the message")
    s.focus(box)
    s.keys("Return")
    try:
        code = s.app.wait(timeout=15)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end after its message")
    if code == 0:
        raise Failure("the program ended as if it had run normally")
    if MESSAGE not in s.stderr():
        raise Failure(f"the message is missing from the error output: {s.stderr()[-1000:]}")
    # The folder is named as a file manager shows a name it cannot read.
    named = "「" + os.path.join(base, FOLDER).decode(errors="replace") + "」"
    if named not in s.stderr():
        raise Failure(f"the message does not name {named}: {s.stderr()[-1000:]}")

    for w in watched:
        after = tree(w)
        if after != before[w]:
            changed = sorted(set(after.items()) ^ set(before[w].items()))
            raise Failure(f"files changed under {w!r}: {changed}")
    new_root = root_entries() - before_root
    if new_root:
        raise Failure(f"new entries in /: {sorted(new_root)}")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    build_dir, artefacts = sys.argv[1], sys.argv[2]

    def body(s):
        with tempfile.TemporaryDirectory(prefix="velmora-e2e-folder-") as base:
            scenario(s, os.fsencode(base))

    return run_test(build_dir, artefacts, body)


if __name__ == "__main__":
    sys.exit(main())
