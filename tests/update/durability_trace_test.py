#!/usr/bin/env python3
"""What reaches the disk before a power cut could undo it, read from a
system-call trace (strace) of `tovrel-tool update` (native build only).

A file renamed into place before its data reached the disk can read back as
zeros after a power cut. The trace of a complete update from 1.0.0 to 1.2.0
(and of a self-update) must show:
- every prepared file flushed (fsync) before the first file is moved into
  the installation;
- each move into place followed by a flush of the folder it went to, before
  the next move;
- the version file flushed after it is written, as the last thing.

Usage: durability_trace_test.py TOVREL_FEED TOOL_COMMAND...
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fault_feed_server import FaultFeedServer  # noqa: E402
from feed_fixture import Checks, install, make_releases, publish, tree, write  # noqa: E402

FEED = sys.argv[1]
TOOL = sys.argv[2:]
check = Checks()

# fsync(5</abs/path>) = 0
FSYNC = re.compile(r'^\d+\s+f(?:data)?sync\(\d+<(?P<path>[^>]*)>\)\s+=\s+0')
# rename("a", "b") = 0, renameat(AT_FDCWD, "a", AT_FDCWD, "b") = 0, link("a", "b") = 0, ...
MOVE = re.compile(r'^\d+\s+(?P<call>rename|renameat2?|link|linkat)\((?:[^"]*)"(?P<src>[^"]*)"(?:[^"]*)"(?P<dst>[^"]*)"'
                  r'.*\)\s+=\s+0')


def trace_run(work, inst, url):
    """Runs the tool under strace; returns (outcome, [(kind, a, b)] in order)."""
    log = os.path.join(work, "trace")
    r = subprocess.run(["strace", "-f", "-y", "-qq", "-o", log, "-e",
                        "trace=fsync,fdatasync,rename,renameat,renameat2,link,linkat",
                        *TOOL, "update", inst, url], cwd=work, capture_output=True, text=True, timeout=600,
                       # LeakSanitizer cannot run under ptrace; the other tests look for leaks.
                       env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
    outcome = next((line.split(": ", 1)[1] for line in r.stdout.splitlines() if line.startswith("outcome: ")), None)
    events = []
    with open(log) as f:
        for line in f:
            m = FSYNC.match(line)
            if m:
                events.append(("flush", os.path.normpath(m["path"]), None))
                continue
            m = MOVE.match(line)
            if m:
                absolute = [os.path.normpath(os.path.join(inst, p)) for p in (m["src"], m["dst"])]
                events.append(("move", *absolute))
    return outcome, events


def check_trace(what, inst, events):
    work_dir = os.path.join(inst, "updates") + os.sep
    into_place = [i for i, (kind, src, dst) in enumerate(events)
                  if kind == "move" and not dst.startswith(work_dir) and os.path.basename(dst) != "~.tmp"]
    check(into_place, f"{what}: files were moved into place")
    if not into_place:
        return
    first = into_place[0]
    flushed_before = {path for kind, path, _ in events[:first] if kind == "flush"}
    for i in into_place:
        _, src, dst = events[i]
        check(src in flushed_before, f"{what}: {os.path.relpath(src, inst)} flushed before the first move")
        later = next((e for e in events[i + 1:] if e[0] in ("flush", "move")), None)
        check(later is not None and later[0] == "flush" and later[1] == os.path.dirname(dst),
              f"{what}: the folder of {os.path.relpath(dst, inst)} flushed after its move, got {later}")
    version = os.path.join(inst, "version")
    flushes = [path for kind, path, _ in events[into_place[-1]:] if kind == "flush"]
    return version in flushes


def main():
    if shutil.which("strace") is None:
        print("strace is not installed: nothing to trace")
        return 77
    work = tempfile.mkdtemp(prefix="tovrel-durability-")
    www = os.path.join(work, "www")
    server = FaultFeedServer(www)
    try:
        for what, starter_changes, expected in (("update from 1.0.0", False, "LaunchMain"),
                                                ("self-update", True, "RestartStarter")):
            rel = os.path.join(work, what.replace(" ", "-"))
            releases = make_releases(rel, starter_changes=starter_changes)
            feed = os.path.join(www, "files")
            shutil.rmtree(feed, ignore_errors=True)
            doc = publish(FEED, rel, feed, server.url("files/"), "--remove", "old.txt")
            write(os.path.join(www, "production", "updates.json"), json.dumps(doc).encode())
            inst = install(os.path.join(work, "inst"), releases["1.0.0"], "1.0.0")
            outcome, events = trace_run(work, inst, server.url("production/"))
            check(outcome == expected, f"{what}: {expected}, got {outcome}")
            version_flushed = check_trace(what, inst, events)
            if expected == "LaunchMain":
                check(tree(inst) == dict(releases["1.2.0"], version=b"1.2.0"), f"{what}: the newest installation")
                check(version_flushed, f"{what}: the version file flushed after it was written")
            moves = sum(1 for e in events if e[0] == "move")
            flushes = sum(1 for e in events if e[0] == "flush")
            print(f"{what}: {outcome}; {moves} moves, {flushes} flushes traced", flush=True)
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)
    return check.summary()


sys.exit(main())
