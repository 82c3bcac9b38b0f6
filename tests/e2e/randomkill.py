#!/usr/bin/env python3
"""Kills Velmora at random moments of its saves, over and over.

Usage: randomkill.py <build-dir> [--runs N] [--mb M] [--seed S] [--keep DIR]

Installs the program from <build-dir> into a folder of its own with a password file and a
month of M MB (default 100) for today, then N times (default 200), under a private Xvfb:
starts the program, answers the password, checks that the start left no temporary file of an
earlier save behind, and makes one save, killing the program (SIGKILL) at a random moment of
it. The saves take turns: "日記を上書き保存" of the shown month (atomic replace), the same with
a second hard-linked name beside the month (rewritten in place), and "日記を保存" of a new
entry (an append). After each kill the month file must be wholly the old or wholly the new
content (and its second name the same file). Every third start first finds a stale side file
planted beside the month (a forged append note) and a file of the user's named like a side
file: the month must come through that start byte for byte, the user's file untouched, the
note kept aside. The moments are drawn from 0 to 1.5 times the time an unkilled save of that
kind takes, measured first. Not part of CTest: it takes about ten seconds a run. Exits 0 when
every run held, 1 on the first run that did not (the folder is kept).
"""
import argparse
import datetime
import hashlib
import os
import random
import re
import shutil
import signal
import sys
import tempfile
import time

from xsession import Failure, Session

PASSWORD = "Diary7x"
LINK = "nikki-link.ntd"
KINDS = ("overwrite", "inplace", "append")
# A file of the user's whose name looks like a side file's: no start may touch it.
LOOKALIKE = ".{month}.backup"
# Velmora's own temporary files: a dot, the name of the file they replace, a dot, more.
TEMPORARY = re.compile(r"^\.(\d{6}\.ntd|Psword\.psw)\..+$")
# The copy of unsaved text: a start that finds it puts the text back, which this script does
# not drive, so it goes before each start.
RECOVERY = re.compile(r"^\.Velmora-unsaved")


def encode_password(password):
    return b"".join(b" %d \r\n" % ((b + 4) * 5 + 53) for b in password.encode("cp932"))


def month_bytes(megabytes, today):
    """Entries of a day each, in code page 932, up to the size asked for."""
    line = "今日は朝から快晴。川沿いを散歩して、桜のつぼみを見つけた。Walked 5 km.\r\n"
    entry = (f"{today.year}年{today.month}月1日\r\n" + line * 20 + "\r\n").encode("cp932")
    return entry * max(1, megabytes * 1024 * 1024 // len(entry))


def xxh64(data, seed=0):
    """XXH64, as the storage library hashes its side files."""
    p1, p2, p3 = 0x9E3779B185EBCA87, 0xC2B2AE3D27D4EB4F, 0x165667B19E3779F9
    p4, p5, m = 0x85EBCA77C2B2AE63, 0x27D4EB2F165667C5, (1 << 64) - 1
    rotl = lambda x, r: ((x << r) | (x >> (64 - r))) & m
    rnd = lambda acc, v: (rotl((acc + v * p2) & m, 31) * p1) & m
    word = lambda at, n: int.from_bytes(data[at:at + n], "little")
    n, at = len(data), 0
    if n >= 32:
        v = [(seed + p1 + p2) & m, (seed + p2) & m, seed, (seed - p1) & m]
        while at + 32 <= n:
            v = [rnd(v[i], word(at + 8 * i, 8)) for i in range(4)]
            at += 32
        h = (rotl(v[0], 1) + rotl(v[1], 7) + rotl(v[2], 12) + rotl(v[3], 18)) & m
        for x in v:
            h = ((h ^ rnd(0, x)) * p1 + p4) & m
    else:
        h = (seed + p5) & m
    h = (h + n) & m
    while at + 8 <= n:
        h = (rotl(h ^ rnd(0, word(at, 8)), 27) * p1 + p4) & m
        at += 8
    if at + 4 <= n:
        h = (rotl(h ^ (word(at, 4) * p1 & m), 23) * p2 + p3) & m
        at += 4
    while at < n:
        h = (rotl(h ^ (data[at] * p5 & m), 11) * p1) & m
        at += 1
    h ^= h >> 33
    h = h * p2 & m
    h ^= h >> 29
    h = h * p3 & m
    return h ^ (h >> 32)


def forged_note(month_name, size):
    """An append note, well formed, that claims the month's last bytes as part of an append
    they are not: a start that trusted it would cut the month."""
    claimed = b"forged\r\n" * 40
    text = (b"velmora-append-note 1\nstate a\nfile " + month_name.encode().hex().encode() +
            b"\nold %d\nnew %d\nbytes %d\n" % (size - 5, size - 5 + len(claimed), len(claimed)) +
            claimed + b"\n")
    return text + b"check %016x\n" % xxh64(text)


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def wait_idle(proc, quiet=0.3, timeout=120):
    """Until the program has used no CPU for `quiet` seconds: it has done what it was asked."""
    deadline = time.monotonic() + timeout
    last = cpu_ticks(proc.pid)
    while time.monotonic() < deadline:
        time.sleep(quiet)
        if proc.poll() is not None:
            raise Failure(f"the program ended (code {proc.returncode})")
        now = cpu_ticks(proc.pid)
        if now == last:
            return
        last = now
    raise Failure("the program stayed busy")


def stamp(path):
    st = os.stat(path)
    return st.st_ino, st.st_size, st.st_mtime_ns


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


class Run:
    def __init__(self, session, folder, month):
        self.s = session
        self.folder = folder
        self.month = month
        self.baseline = set(os.listdir(folder))

    def leftovers(self):
        return sorted(n for n in os.listdir(self.folder) if n not in self.baseline)

    def start(self):
        """Starts the program up to the diary window; returns what the start left behind."""
        self.s.launch(self.folder)
        gate = self.s.find("Start", timeout=60)
        self.s.focus(gate)
        self.s.type(PASSWORD)
        self.s.keys("Return")
        # Side files kept at start-up are told before the diary window opens.
        deadline = time.monotonic() + 60
        while not self.s.visible("日記"):
            for box in self.s.visible("Velmora"):
                self.s.focus(box)
                self.s.keys("Return")
            if time.monotonic() > deadline:
                raise Failure("no window '日記' appeared")
            time.sleep(0.2)
        main = self.s.find("日記", timeout=60)
        # A start that puts back unsaved text says so in a message box first.
        time.sleep(0.5)
        for box in self.s.visible("Velmora"):
            self.s.focus(box)
            self.s.keys("Return")
        return main

    def show_and_edit(self, main, line):
        self.s.focus(main)
        self.s.menu("Down", "Return")  # ファイル → 今月の日記を表示
        # A month far larger than any real one is loaded only after a question, whose
        # focused answer is "いいえ"; "はい" is the button before it.
        if os.path.getsize(self.month) > 64 * 1024 * 1024:
            box = self.s.find("Velmora", timeout=30)
            self.s.focus(box)
            self.s.keys("shift+Tab", "Return")
        wait_idle(self.s.app)
        # A long month loads under a progress window; without a window manager the focus
        # does not come back by itself when it closes.
        self.s.focus(main)
        self.s.type(line)
        # The save must start at its menu key, not wait for the showing or the typing.
        wait_idle(self.s.app)

    def overwrite(self):
        self.s.menu("Down", "Down", "Return")  # → 日記を上書き保存

    def write_entry(self, main, line):
        self.s.focus(main)
        self.s.type(line)
        wait_idle(self.s.app)

    def append(self):
        self.s.menu("Right", "Return")  # ファイル → (日記を書く is off) → 日記を保存


def entry_bytes(today, line):
    return f"{today.year}年{today.month}月{today.day}日\r\n{line}\r\n\r\n".encode("cp932")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build_dir")
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--mb", type=int, default=100)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--keep", default=None, help="work folder to use and keep")
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else int(time.time())
    rng = random.Random(seed)
    print(f"seed {seed}, {args.runs} runs, {args.mb} MB month", flush=True)

    work = args.keep or tempfile.mkdtemp(prefix="velmora-randomkill-")
    os.makedirs(work, exist_ok=True)
    folder = os.path.join(work, "app")
    artefacts = os.path.join(work, "artefacts")
    os.makedirs(artefacts, exist_ok=True)
    today = datetime.date.today()
    s = Session(os.path.abspath(args.build_dir), artefacts)
    ok = False
    try:
        if not s.start_x():
            raise Failure("Xvfb could not start an X server here")
        shutil.rmtree(folder, ignore_errors=True)
        s.install(folder)
        with open(os.path.join(folder, "Psword.psw"), "wb") as f:
            f.write(encode_password(PASSWORD))
        month = os.path.join(folder, today.strftime("%Y%m") + ".ntd")
        with open(month, "wb") as f:
            f.write(month_bytes(args.mb, today))
        run = Run(s, folder, month)

        # One save left to finish gives its length, and proves the expected new content.
        old = open(month, "rb").read()
        main_window = run.start()
        run.show_and_edit(main_window, "added 0")
        before = stamp(month)
        run.overwrite()
        began = time.monotonic()
        while stamp(month) == before:
            if time.monotonic() - began > 120:
                raise Failure("an unkilled overwrite-save did not replace the month file")
            time.sleep(0.01)
        save_s = time.monotonic() - began
        s.find("Velmora", timeout=120)  # the message that the save is done
        new = old + b"added 0\r\n"
        if open(month, "rb").read() != new:
            raise Failure("an unkilled overwrite-save did not write the shown text and the line")
        s.app.kill()
        s.app.wait(timeout=10)
        print(f"an unkilled save takes {save_s:.2f} s (from its menu key to the file replaced)",
              flush=True)
        main_window = run.start()
        run.write_entry(main_window, "appended 0")
        before = stamp(month)
        run.append()
        began = time.monotonic()
        while stamp(month) == before:
            if time.monotonic() - began > 120:
                raise Failure("an unkilled 日記を保存 did not grow the month file")
            time.sleep(0.005)
        append_s = max(time.monotonic() - began, 0.05)
        s.find("Velmora", timeout=120)
        if open(month, "rb").read() != new + entry_bytes(today, "appended 0"):
            raise Failure("an unkilled 日記を保存 did not append the entry")
        s.app.kill()
        s.app.wait(timeout=10)
        print(f"an unkilled append takes {append_s:.3f} s", flush=True)

        counts = {"old": 0, "new": 0, "leftovers removed at start": 0, "stale notes kept": 0}
        kinds = {kind: 0 for kind in KINDS}
        other_files = 0
        other_names = set()
        month_name = os.path.basename(month)
        lookalike = os.path.join(folder, LOOKALIKE.format(month=month_name))
        link = os.path.join(folder, LINK)
        for i in range(1, args.runs + 1):
            kind = KINDS[(i - 1) % len(KINDS)]
            kinds[kind] += 1
            if kind == "inplace" and not os.path.exists(link):
                os.link(month, link)
            elif kind != "inplace" and os.path.exists(link):
                os.remove(link)
            old = open(month, "rb").read()
            old_digest = hashlib.sha256(old).hexdigest()
            line = f"added {i}"  # ASCII: xdotool types it without remapping keys
            added = (entry_bytes(today, line) if kind == "append"
                     else (line + "\r\n").encode("cp932"))
            new_digest = hashlib.sha256(old + added).hexdigest()
            old_size = len(old)
            del old
            planted = i % 3 == 0
            if planted:
                with open(os.path.join(folder, ".velmora-append"), "wb") as f:
                    f.write(forged_note(month_name, old_size))
                with open(lookalike, "wb") as f:
                    f.write(b"the user's own copy")
                run.baseline.add(os.path.basename(lookalike))

            left = run.leftovers()
            temporaries = [n for n in left if TEMPORARY.match(n)]
            for name in left:
                if RECOVERY.match(name):
                    other_files += 1
                    other_names.add(name)
                    os.remove(os.path.join(folder, name))
            main_window = run.start()
            still = [n for n in run.leftovers() if TEMPORARY.match(n)]
            if still:
                raise Failure(f"run {i}: after the start, temporary files are left: {still}")
            if temporaries:
                counts["leftovers removed at start"] += 1
            if planted:
                if digest(month) != old_digest:
                    raise Failure(f"run {i}: a start with a forged append note changed the month")
                if open(lookalike, "rb").read() != b"the user's own copy":
                    raise Failure(f"run {i}: a start touched the user's {lookalike}")
                kept = [n for n in os.listdir(folder) if ".append-note-" in n]
                if not kept:
                    raise Failure(f"run {i}: the forged append note was not kept aside")
                for name in kept:
                    os.remove(os.path.join(folder, name))
                counts["stale notes kept"] += 1

            if kind == "append":
                run.write_entry(main_window, line)
                delay = rng.uniform(0, 1.5 * append_s)
                run.append()
            else:
                run.show_and_edit(main_window, line)
                delay = rng.uniform(0, 1.5 * save_s)
                run.overwrite()
            time.sleep(delay)
            s.app.send_signal(signal.SIGKILL)
            s.app.wait(timeout=30)

            now = digest(month)
            if kind == "inplace" and (not os.path.samefile(month, link) or
                                      os.stat(month).st_nlink != 2):
                raise Failure(f"run {i}: the month's second name is no longer the same file")
            if now == old_digest:
                counts["old"] += 1
            elif now == new_digest:
                counts["new"] += 1
            else:
                raise Failure(f"run {i}: killed {delay:.3f} s into the {kind}, the month file is "
                              f"neither wholly old nor wholly new ({os.path.getsize(month)} bytes)")
            print(f"run {i}: {kind}{' after a planted note' if planted else ''}, killed at "
                  f"{delay:.3f} s, file {'old' if now == old_digest else 'new'}, "
                  f"left {len(temporaries)} temporary file(s) before this start", flush=True)
        print(f"{args.runs} runs held ({kinds}): {counts['old']} old, {counts['new']} new; "
              f"{counts['stale notes kept']} starts kept a forged note and left the month whole; "
              f"{counts['leftovers removed at start']} starts found and removed temporary files; "
              f"{other_files} copies of unsaved text removed between runs {sorted(other_names)}")
        ok = True
    except Failure as failure:
        s.shot("failure")
        print(f"FAIL: {failure}\nFolder kept: {work}")
    finally:
        s.stop()
    if ok and not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
