#!/usr/bin/env python3
"""Every state a power cut during a save can leave, and what Velmora's next start makes of it.

Usage: powercut.py --driver D --recorder R --work DIR [--program P] [--paths a,b]
                   [--models ext4,posix] [--seed S] [--limit N] [--samples N]
                   [--program-starts N] [--mutate NAME --expect-broken] [--show N]

For each save path (append, append-new, overwrite, inplace, password, recovery,
recovery-new) a small fixture folder is made and the driver saves once in it with the
recorder preloaded, which logs every file-system operation on the folder with its data.
Replaying the whole log must give the folder the save left: a check of the recorder itself.
From the log, every state that a power cut after each operation could leave on disk is
built under two models (README.md beside this file states their rules), or, where there are
more than --limit of them, a sample of --samples drawn with a printed seed. Each distinct
state is put on disk, with the files that still exist keeping their inode numbers (side
files record them), the driver runs the start-up repair on it, and the folder must then hold:
  - for every name the fixture or the save has (months, the password file, the recovery
    copy, the other month): its old bytes or its new bytes, one or the other, or absent
    where it was absent before or after;
  - for a power cut after the save returned: the new bytes of every one of them;
  - no other file (no temporary, append note or backup left behind).
For --program-starts states of each path and model the real program is also started
offscreen on the repaired folder (a hard link to it inside), and must still run, holding the
folder's lock, after a few seconds. It waits there at the password window, and is ended by
its process id.

--mutate drops syncs from the recording, as a protocol without them would have made it:
"no-dirsync-after-rename" drops the folder's sync after each rename, "no-temp-fsync" the
sync of each file that is later renamed, "drop-sync-N" the Nth sync (from 0) of each path:
which syncs a path needs. With --expect-broken the run passes only when
broken states are found: a check that the checker can fail.

Exits 0 when every state holds, 1 when one breaks (the first few are described).
"""
import argparse
import hashlib
import itertools
import os
import random
import shutil
import signal
import subprocess
import sys
import time

MONTH = "202612.ntd"
OTHER_MONTH = "202611.ntd"
LINK = "nikki-link.ntd"
PASSWORD_FILE = "Psword.psw"
RECOVERY = ".Velmora-unsaved.txt"
LOCK = ".Velmora.lock"
APPEND_NOTE = ".velmora-append"
PATHS = ["append", "append-new", "overwrite", "inplace", "password", "recovery", "recovery-new"]
MODELS = {"ext4": 4096, "posix": 512}  # model name and the unit a write can tear at


def encode_password(password):
    return b"".join(b" %d \r\n" % ((b + 4) * 5 + 53) for b in password.encode("cp932"))


def month_text(days, first=1):
    line = "今日は朝から快晴。川沿いを散歩して、桜のつぼみを見つけた。Walked 5 km.\r\n"
    return "".join(f"2026年12月{d}日\r\n" + line * 3 + "\r\n"
                   for d in range(first, first + days)).encode("cp932")


def fixture(path):
    """The folder before the save (name -> bytes; names listed in `links` share an inode)
    and the driver's input."""
    old_month = month_text(13)  # 3,031 bytes: an append or a rewrite crosses a 4 KiB page
    files = {OTHER_MONTH: month_text(2), PASSWORD_FILE: encode_password("Diary7x")}
    links = {}
    if path in ("append", "overwrite", "inplace"):
        files[MONTH] = old_month
    if path == "inplace":
        links[LINK] = MONTH
    if path in ("append", "append-new"):
        data = month_text(9, first=14)
    elif path in ("overwrite", "inplace"):
        data = old_month.replace("快晴".encode("cp932"), "小雨".encode("cp932")) + month_text(6, 14)
    elif path == "password":
        data = "Kiroku5-new".encode()
    else:
        data = ("書きかけの日記。" * 120 + "\r\n途中").encode()
    return files, links, data


# ---------------------------------------------------------------------------------------
# Recording


def record(args, path, root):
    """Makes the fixture, saves once under the recorder; returns the folder, the initial
    state (name -> inode, inode -> bytes) and the parsed log."""
    folder = os.path.join(root, "diary")
    os.makedirs(folder)
    files, links, data = fixture(path)
    for name, content in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)
    for name, target in links.items():
        os.link(os.path.join(folder, target), os.path.join(folder, name))
    input_file = os.path.join(root, "input")
    with open(input_file, "wb") as f:
        f.write(data)
    if path == "recovery":  # an earlier copy, as the program writes it
        run([args.driver, "save", "recovery", folder, input_file])
        with open(input_file, "wb") as f:
            f.write(data + "、続き".encode())
    names, contents = snapshot(folder)
    log = os.path.join(root, "log")
    env = dict(os.environ, LD_PRELOAD=args.recorder, POWERCUT_DIR=folder, POWERCUT_LOG=log)
    run([args.driver, "save", path, folder, input_file], env=env)
    with open(log) as f:
        ops = [line.split() for line in f if line.strip()]
    return folder, names, contents, ops


def run(command, env=None):
    done = subprocess.run(command, env=env, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({done.returncode}): {done.stderr.strip()}")


def snapshot(folder):
    names, contents = {}, {}
    for name in os.listdir(folder):
        full = os.path.join(folder, name)
        names[name] = os.lstat(full).st_ino
        with open(full, "rb") as f:
            contents[names[name]] = f.read()
    return names, contents


def mutate(ops, name):
    if name == "no-dirsync-after-rename":
        kept, after_rename = [], False
        for op in ops:
            if op[0] == "dirsync" and after_rename:
                after_rename = False
                continue
            after_rename = after_rename or op[0] == "rename"
            kept.append(op)
        return kept
    if name == "no-temp-fsync":
        renamed, live = set(), {}
        for op in ops:  # which inodes are renamed at some point
            if op[0] == "create":
                live[op[1]] = op[2]
            elif op[0] == "link":  # a file made without a name, then named
                live[op[2]] = op[1]
            elif op[0] == "rename" and op[1] in live:
                renamed.add(live[op[1]])
        return [op for op in ops if not (op[0] in ("fsync", "fdatasync") and op[1] in renamed)]
    if name.startswith("drop-sync-"):
        syncs = [i for i, op in enumerate(ops) if op[0] in ("fsync", "fdatasync", "dirsync")]
        n = int(name[len("drop-sync-"):])
        return [op for i, op in enumerate(ops) if n >= len(syncs) or i != syncs[n]]
    sys.exit(f"unknown mutation {name}")


# ---------------------------------------------------------------------------------------
# Events: the log with every name resolved to its inode and every write split into the
# pieces a power cut can keep or lose on their own.


class Event:
    def __init__(self, index, kind, **fields):
        self.index, self.kind = index, kind
        self.__dict__.update(fields)

    def __repr__(self):
        fields = {k: v for k, v in self.__dict__.items() if k not in ("index", "kind", "data")}
        if "data" in self.__dict__:
            fields["bytes"] = len(self.data)
        return f"#{self.index} {self.kind} {fields}"


DIR_EVENTS = ("create", "link", "unlink", "rename")


def events_of(ops, names, contents, unit):
    """The events, and each inode number's identity at the end: a number the file system
    gives again after its file is gone stands for a new file, (number, generation)."""
    live = dict(names)  # name -> inode, as the program saw the folder
    size = {ino: len(data) for ino, data in contents.items()}
    current = {ino: ino for ino in contents}
    events = []

    def made(number):
        ino = number if number not in current else (number, len(events))
        current[number] = ino
        size[ino] = 0
        return ino

    for index, op in enumerate(ops):
        kind = op[0]

        def add(k, **fields):
            events.append(Event(index, k, **fields))

        if kind == "create":
            ino = made(int(op[2]))
            live[op[1]] = ino
            add("create", name=op[1], ino=ino)
        elif kind == "tmpfile":
            made(int(op[1]))
        elif kind == "open":
            pass
        elif kind == "write":
            ino, at = current.get(int(op[1]), int(op[1])), int(op[2])
            data = bytes.fromhex(op[3]) if len(op) > 3 else b""
            end = at + len(data)
            cuts = {at, end} | set(range((at // unit + 1) * unit, end, unit))
            if at < size.get(ino, 0) < end:
                cuts.add(size[ino])  # what overwrites and what extends tear apart
            cuts = sorted(cuts)
            for a, b in zip(cuts, cuts[1:]):
                add("chunk", ino=ino, at=a, data=data[a - at:b - at], extends=b > size.get(ino, 0))
            size[ino] = max(size.get(ino, 0), end)
        elif kind == "trunc":
            ino = current.get(int(op[1]), int(op[1]))
            size[ino] = int(op[2])
            add("trunc", ino=ino, length=int(op[2]))
        elif kind in ("fsync", "fdatasync"):
            add("sync", ino=current.get(int(op[1]), int(op[1])))
        elif kind == "dirsync":
            add("dirsync")
        elif kind == "rename":
            ino, replaced = live.pop(op[1], None), live.get(op[2])
            live[op[2]] = ino
            add("rename", name=op[1], to=op[2], ino=ino, replaced=replaced)
        elif kind == "link":
            live[op[2]] = current.get(int(op[1]), int(op[1]))
            add("link", name=op[2], ino=live[op[2]])
        elif kind == "unlink":
            add("unlink", name=op[1], ino=live.pop(op[1], None))
        else:
            sys.exit(f"unknown operation in the log: {op}")
    return events, current


def touches(event, ino):
    return getattr(event, "ino", None) == ino or getattr(event, "replaced", None) == ino


def apply(names, contents, events, keep):
    """The folder after the events `keep` says persisted: name -> inode, inode -> bytes.
    keep(event) is True, False, or "zeros" (the length reached the disk, the bytes not)."""
    live = dict(names)
    data = {ino: bytearray(b) for ino, b in contents.items()}
    for e in events:
        k = keep(e)
        if not k:
            continue
        if e.kind == "create":
            live[e.name] = e.ino
            data.setdefault(e.ino, bytearray())
        elif e.kind == "link":
            live[e.name] = e.ino
        elif e.kind == "unlink":
            live.pop(e.name, None)
        elif e.kind == "rename":
            live.pop(e.name, None)
            live[e.to] = e.ino
        elif e.kind == "trunc":
            d = data.setdefault(e.ino, bytearray())
            del d[e.length:]
            d.extend(bytes(max(0, e.length - len(d))))
        elif e.kind == "chunk":
            d = data.setdefault(e.ino, bytearray())
            if len(d) < e.at:
                d.extend(bytes(e.at - len(d)))
            piece = bytes(len(e.data)) if k == "zeros" else e.data
            d[e.at:e.at + len(piece)] = piece
    return live, data


# ---------------------------------------------------------------------------------------
# The two models. A crash point is the number of operations issued; each model turns the
# events issued into a list of choices (one per piece that may or may not have persisted)
# and a function from one pick per choice to `keep`.


def last_sync(issued, ino):
    return max((e.index for e in issued if e.kind == "sync" and e.ino == ino), default=-1)


def ext4_choices(issued):
    """ext4, data=ordered, delayed allocation (the default mount)."""
    meta = [e for e in issued if e.kind in DIR_EVENTS or e.kind == "trunc"]
    # Rule 2: a sync commits the journal up to its object's latest change of metadata (for a
    # file, a write that grows it is one), and with it every change made before that.
    durable = -1
    for s in issued:
        if s.kind == "sync":
            durable = max([durable] + [e.index for e in issued if e.index <= s.index and (
                (e.kind in DIR_EVENTS or e.kind == "trunc") and touches(e, s.ino)
                or e.kind == "chunk" and e.extends and e.ino == s.ino)])
        elif s.kind == "dirsync":
            durable = max([durable] + [e.index for e in meta
                                       if e.index <= s.index and e.kind in DIR_EVENTS])
    open_meta = [e for e in meta if e.index > durable]
    synced = {}
    overwrites, appends = [], {}
    for e in issued:
        if e.kind != "chunk":
            continue
        if e.ino not in synced:
            synced[e.ino] = last_sync(issued, e.ino)
        if e.index <= synced[e.ino]:
            continue
        if e.extends:
            appends.setdefault(e.ino, []).append(e)
        else:
            overwrites.append(e)
    append_files = sorted(appends)
    choices = [len(open_meta) + 1] + [2] * len(overwrites) + \
              [len(appends[ino]) + 1 for ino in append_files]

    def keep_for(picks):
        cut = picks[0]
        kept_overwrites = {e for e, p in zip(overwrites, picks[1:]) if p}
        kept_appends = set()
        for ino, p in zip(append_files, picks[1 + len(overwrites):]):
            kept_appends.update(appends[ino][:p])
        # Rule 4: a rename over an existing file writes the renamed file's data first.
        for e in [e for e in meta if e.index <= durable] + open_meta[:cut]:
            if e.kind == "rename" and e.replaced is not None:
                for c in overwrites:
                    if c.ino == e.ino and c.index < e.index:
                        kept_overwrites.add(c)
                for c in appends.get(e.ino, []):
                    if c.index < e.index:
                        kept_appends.add(c)
        # Rule 3: a length that grows is journaled when its data is written back, after
        # every change of the metadata made before the write.
        latest = max((c.index for c in kept_appends), default=-1)
        if any(e.index < latest for e in open_meta[cut:]):
            return None
        kept_meta = set(id(e) for e in open_meta[:cut])

        def keep(e):
            if e.kind in DIR_EVENTS or e.kind == "trunc":
                return e.index <= durable or id(e) in kept_meta
            if e.kind == "chunk":
                return e.index <= synced[e.ino] or e in kept_overwrites or e in kept_appends
            return False
        return keep
    return choices, keep_for


def posix_choices(issued):
    """Only what POSIX fsync and a folder's fsync promise."""
    dirsynced = max((e.index for e in issued if e.kind == "dirsync"), default=-1)
    synced = {}
    free = []
    for e in issued:
        if e.kind in DIR_EVENTS:
            if e.index > dirsynced:
                free.append(e)
        elif e.kind in ("chunk", "trunc"):
            if e.ino not in synced:
                synced[e.ino] = last_sync(issued, e.ino)
            if e.index > synced[e.ino]:
                free.append(e)
    options = [[False, "zeros", True] if e.kind == "chunk" and e.extends else [False, True]
               for e in free]

    def keep_for(picks):
        kept = {id(e): options[i][p] for i, (e, p) in enumerate(zip(free, picks))}

        def keep(e):
            if id(e) in kept:
                return kept[id(e)]
            return e.kind in DIR_EVENTS or e.kind in ("chunk", "trunc")
        return keep
    return [len(o) for o in options], keep_for


CHOICES = {"ext4": ext4_choices, "posix": posix_choices}


def crash_states(events, op_count, model, limit, samples, rng):
    """Yields (crash point, picks, keep) for every state, or for a sample when there are
    more than `limit`. A crash point k means operations 0..k-1 were issued."""
    points = []
    for k in range(op_count + 1):
        choices, keep_for = CHOICES[model]([e for e in events if e.index < k])
        count = 1
        for c in choices:
            count *= c
        points.append((k, choices, keep_for, count))
    total = sum(p[3] for p in points)
    if total <= limit:
        for k, choices, keep_for, _ in points:
            for picks in itertools.product(*[range(c) for c in choices]):
                keep = keep_for(picks)
                if keep:
                    yield k, picks, keep
        return
    drawn = 0
    while drawn < samples:
        k, choices, keep_for, _ = rng.choice(points)
        picks = tuple(rng.randrange(c) for c in choices)
        keep = keep_for(picks)
        if keep:
            drawn += 1
            yield k, picks, keep


def state_count(events, op_count, model):
    total = 0
    for k in range(op_count + 1):
        choices, _ = CHOICES[model]([e for e in events if e.index < k])
        count = 1
        for c in choices:
            count *= c
        total += count
    return total


# ---------------------------------------------------------------------------------------
# Putting a state on disk, repairing it, and judging it.


class Stage:
    """The recording's folder, emptied, with the inodes that still exist kept aside in a
    pool, so that a state can reuse them and side files that name an inode stay true."""

    def __init__(self, folder, root, driver, current):
        self.folder, self.pool = folder, os.path.join(root, "pool")
        os.makedirs(self.pool)
        self.pooled = {}  # the events' identity of a file -> its real inode number
        for name in os.listdir(folder):
            number = os.lstat(os.path.join(folder, name)).st_ino
            if current.get(number, number) in self.pooled:
                os.unlink(os.path.join(folder, name))
            else:
                os.rename(os.path.join(folder, name), os.path.join(self.pool, str(number)))
                self.pooled[current.get(number, number)] = number
        self.numbers = set(self.pooled.values())
        self.repairer = subprocess.Popen([driver, "startup"], stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, text=True)

    def close(self):
        self.repairer.stdin.close()
        self.repairer.wait(timeout=30)

    def put(self, live, data):
        placed = {}
        for name, ino in sorted(live.items()):
            full = os.path.join(self.folder, name)
            if ino in placed:
                os.link(placed[ino], full)
                continue
            pooled = os.path.join(self.pool, str(self.pooled.get(ino)))
            if ino in self.pooled and os.path.exists(pooled):
                fd = os.open(pooled, os.O_WRONLY)
                os.ftruncate(fd, 0)
                os.write(fd, bytes(data.get(ino, b"")))
                os.close(fd)
                os.rename(pooled, full)
            else:
                fd = os.open(full, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
                os.write(fd, bytes(data.get(ino, b"")))
                os.close(fd)
            placed[ino] = full

    def repair(self):
        self.repairer.stdin.write(self.folder + "\n")
        self.repairer.stdin.flush()
        if self.repairer.stdout.readline().strip() != "ok":
            sys.exit("the start-up driver stopped")

    def read(self):
        found = {}
        for name in os.listdir(self.folder):
            full = os.path.join(self.folder, name)
            if os.path.isfile(full) and not os.path.islink(full):
                with open(full, "rb") as f:
                    found[name] = f.read()
            else:
                found[name] = b"<not a regular file>"
        return found

    def clear(self):
        for name in os.listdir(self.folder):
            full = os.path.join(self.folder, name)
            st = os.lstat(full)
            pooled = os.path.join(self.pool, str(st.st_ino))
            if st.st_ino in self.numbers and not os.path.exists(pooled):
                os.rename(full, pooled)
            elif os.path.isdir(full) and not os.path.islink(full):
                shutil.rmtree(full)
            else:
                os.unlink(full)


def judge(found, old, new, final):
    """What is wrong with the repaired folder, or None."""
    faults = []
    for name in sorted(set(old) | set(new)):
        got = found.get(name)
        if got is None and name == APPEND_NOTE:
            continue  # Velmora's own, and start-up removes it once it is idle
        allowed = [new.get(name)] if final else [old.get(name), new.get(name)]
        if got not in allowed:
            faults.append(f"{name}: {describe(got, old.get(name), new.get(name))}")
    for name in sorted(set(found) - set(old) - set(new)):
        faults.append(f"{name} left behind ({len(found[name])} bytes)")
    return "; ".join(faults) or None


def describe(got, old, new):
    if got is None:
        return "missing"
    parts = [f"{len(got)} bytes"]
    for label, ref in (("old", old), ("new", new)):
        if ref is not None:
            same = next((i for i, (a, b) in enumerate(zip(got, ref)) if a != b),
                        min(len(got), len(ref)))
            parts.append(f"{same} agree with the {label} {len(ref)}")
    return ", ".join(parts)


def start_program(program, folder, timeout=8.0):
    """Starts the real program on the folder; None when it runs and holds the lock."""
    binary = os.path.join(folder, "velmora")
    os.link(program, binary)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    proc = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, start_new_session=True)
    verdict = "it never took the folder's lock"
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            if proc.poll() is not None:
                verdict = f"it ended ({proc.returncode}): {proc.stderr.read().decode()[-300:]}"
                break
            if os.path.exists(os.path.join(folder, LOCK)):
                time.sleep(0.5)
                verdict = None if proc.poll() is None else f"it ended ({proc.returncode})"
                break
            time.sleep(0.1)
    finally:
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        proc.stderr.close()
    for name in (binary, os.path.join(folder, LOCK)):
        if os.path.lexists(name):
            os.unlink(name)
    return verdict


def check_path(args, path, rng, report):
    root = os.path.join(args.work, path)
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    folder, names, contents, ops = record(args, path, root)
    if args.mutate:
        ops = mutate(ops, args.mutate)
    old = {name: contents[ino] for name, ino in names.items()}
    new = {}
    real_names, real_contents = snapshot(folder)
    for name, ino in real_names.items():
        new[name] = real_contents[ino]
    # The recorder must have seen everything: replaying all of the log gives the real folder.
    events, current = events_of(ops, names, contents, 512)
    live, data = apply(names, contents, events, lambda e: True)
    replayed = {name: bytes(data[ino]) for name, ino in live.items()}
    if replayed != new and not args.mutate:
        sys.exit(f"{path}: replaying the log does not give the folder the save left: "
                 f"{sorted(replayed)} / {sorted(new)}")

    stage = Stage(folder, root, args.driver, current)
    broken_total = 0
    try:
        for model in args.models:
            events, _ = events_of(ops, names, contents, MODELS[model])
            possible = state_count(events, len(ops), model)
            judged = {}
            checked = broken = 0
            examples = []
            for k, picks, keep in crash_states(events, len(ops), model, args.limit,
                                               args.samples, rng):
                live, data = apply(names, contents, [e for e in events if e.index < k], keep)
                state = tuple(sorted((n, hashlib.sha1(bytes(data.get(i, b""))).hexdigest(), i)
                                     for n, i in live.items()))
                final = k == len(ops)
                key = (state, final)
                if key not in judged:
                    stage.put(live, data)
                    stage.repair()
                    judged[key] = judge(stage.read(), old, new, final)
                    if judged[key] is None and report["starts"].get((path, model), 0) < \
                            args.program_starts and args.program and 0 < k < len(ops):
                        report["starts"][(path, model)] = report["starts"].get((path, model), 0) + 1
                        verdict = start_program(args.program, folder)
                        if verdict is None:
                            verdict = judge(stage.read(), old, new, final)
                        if verdict:
                            judged[key] = "the program on the repaired folder: " + verdict
                    stage.clear()
                checked += 1
                if judged[key]:
                    broken += 1
                    if len(examples) < args.show:
                        before = ops[k - 1][0] if k else "-"
                        examples.append(f"    after op {k} ({before}), picks {list(picks)}: "
                                        f"{judged[key]}")
            print(f"{path:13} {model:6} operations {len(ops):3}  states {possible:>12,}  "
                  f"checked {checked:5}  distinct {len(judged):5}  broken {broken}")
            for line in examples:
                print(line)
            report["rows"].append((path, model, len(ops), checked, broken))
            broken_total += broken
    finally:
        stage.close()
    return broken_total


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--driver", required=True)
    parser.add_argument("--recorder", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--program")
    parser.add_argument("--paths", default=",".join(PATHS))
    parser.add_argument("--models", default=",".join(MODELS))
    parser.add_argument("--seed", type=int, default=20261213)
    parser.add_argument("--limit", type=int, default=100000,
                        help="check every state up to this many per path and model")
    parser.add_argument("--samples", type=int, default=1500,
                        help="states drawn when there are more than --limit")
    parser.add_argument("--program-starts", type=int, default=1)
    parser.add_argument("--mutate")
    parser.add_argument("--expect-broken", action="store_true")
    parser.add_argument("--show", type=int, default=3)
    args = parser.parse_args()
    args.models = args.models.split(",")
    args.work = os.path.abspath(args.work)
    print(f"seed {args.seed}" + (f", mutation {args.mutate}" if args.mutate else ""))
    rng = random.Random(args.seed)
    report = {"rows": [], "starts": {}}
    broken = sum(check_path(args, path, rng, report) for path in args.paths.split(","))
    starts = sum(report["starts"].values())
    print(f"program started on {starts} repaired folders")
    if args.expect_broken:
        print("broken states found, as expected" if broken else "no broken state found")
        return 0 if broken else 1
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
