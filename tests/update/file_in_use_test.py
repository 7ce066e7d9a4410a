#!/usr/bin/env python3
"""Files another program holds open without sharing them, through
`tovrel-tool update` under Wine.

A second Windows process (hold-file.exe) opens a file the update will move
or replace with no sharing at all, as a virus scanner or an indexer does. To
take the file at a known point before anything is put in place, one
download of the run stalls on plan; when that request reaches the server
the test lets the holder (started beforehand, ready and waiting) take the
file. Cases:
- a file held for about three seconds past the stall (an installed file, a
  working copy prepared earlier in the run, the starter during its own
  update): the run waits for it and completes;
- a file held until the run has ended: nothing is moved, the installed
  program is launched and the installation with its version file stays as
  it was; the next run, with the file free, completes;
- the version file held until the run has ended: every file goes in, the
  new version cannot be recorded, and the run ends with NoWriteAccess (302);
  the next run records it.

Usage: file_in_use_test.py --holder HOLD_FILE_EXE TOVREL_FEED TOOL_COMMAND...
(the tool command is the emulator and tovrel-tool.exe; the holder runs
through the same emulator, so both share one Wine session)
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fault_feed_server import FaultFeedServer  # noqa: E402
from feed_fixture import (Checks, install, make_releases, publish, read, run_tool, tree,  # noqa: E402
                          without_work_dir, write)

if len(sys.argv) < 5 or sys.argv[1] != "--holder":
    sys.exit(__doc__)
HOLDER = sys.argv[2]
FEED = sys.argv[3]
TOOL = sys.argv[4:]
HOLD = TOOL[:-1] + [HOLDER]
check = Checks()

# Long enough for the holder to take the file while the download waits,
# however busy the machine.
STALL_S = 3
# Held this long from the stall on: about three seconds past it, well inside
# the run's ten seconds of waiting.
ACROSS_MS = STALL_S * 1000 + 3000
RUN_LIMIT_S = 300
WAIT_LIMIT_S = 120


class WatchedServer(FaultFeedServer):
    """The feed server, telling the test when the planned stall begins and
    ends: its log has a request only once the answer is over."""

    def __init__(self, root):
        self.stall_began = threading.Event()
        self.stall_ended = threading.Event()
        super().__init__(root)

    def clear(self):
        self.stall_began.clear()
        self.stall_ended.clear()
        return super().clear()

    def _next_fault(self, uri):
        fault = super()._next_fault(uri)
        if fault and "stall" in fault:
            self.stall_began.set()
        return fault

    def _record(self, *entry):
        super()._record(*entry)
        if entry[4] and "stall" in entry[4]:
            self.stall_ended.set()


def wait_until(done, limit_s, step_s=0.05):
    deadline = time.monotonic() + limit_s
    while not done():
        if time.monotonic() >= deadline:
            return False
        time.sleep(step_s)
    return True


def stop(process):
    if process is not None and process.poll() is None:
        process.kill()
        process.wait(timeout=30)


def main():
    work = tempfile.mkdtemp(prefix="tovrel-inuse-")
    server = WatchedServer(os.path.join(work, "www"))
    try:
        cases(work, server)
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)
    return check.summary()


def cases(work, server):
    www = os.path.join(work, "www")
    feeds = {}
    for feed, starter_changes in (("main", False), ("self", True)):
        rel = os.path.join(work, "releases-" + feed)
        releases = make_releases(rel, starter_changes=starter_changes)
        doc = publish(FEED, rel, os.path.join(www, feed, "files"), server.url(feed + "/files/"), "--remove", "old.txt")
        write(os.path.join(www, feed, "production", "updates.json"), json.dumps(doc).encode())
        feeds[feed] = releases
    old = dict(feeds["main"]["1.0.0"], version=b"1.0.0")
    newest = dict(feeds["main"]["1.2.0"], version=b"1.2.0")
    new_starter = dict(old, **{"tovrel.exe": feeds["self"]["1.2.0"]["tovrel.exe"]})
    inst = os.path.join(work, "inst")

    def verify(what, outcome, out, expected, files):
        check(outcome == expected, f"{what}: outcome {expected}, got {outcome}\n{out}")
        # A run that completes leaves no working folder; one that stopped
        # short keeps what it prepared for the next run.
        got = tree(inst)
        if files is not newest:
            got = without_work_dir(got)
        check(got == files, f"{what}: installation as expected (differing "
                            f"{sorted(k for k in set(got) | set(files) if got.get(k) != files.get(k))})")

    # Each stalled download is the last of its run, so the file is held
    # before anything is put in place: the patch of lib/core.dll comes after
    # app.bin has been prepared in updates/, and the starter's archive is
    # the one download of a self-update.
    core_patch = "1.0.0/lib/core.dll.patch"
    starter_archive = "1.2.0/tovrel.exe.7z"
    # (what, feed, held file, stalled download, held for ms or None for
    #  until the run has ended, outcome, installation, then: outcome and
    #  installation of the next run without the holder, or None)
    table = [
        ("installed file held across the commit", "main", "lib/core.dll", core_patch, ACROSS_MS,
         "LaunchMain", newest, None),
        ("installed file held throughout", "main", "lib/core.dll", core_patch, None,
         "LaunchMain", old, ("LaunchMain", newest)),
        ("prepared file held across the commit", "main", "updates/app.bin", core_patch, ACROSS_MS,
         "LaunchMain", newest, None),
        ("starter held across its commit", "self", "tovrel.exe", starter_archive, ACROSS_MS,
         "RestartStarter", new_starter, None),
        ("starter held throughout", "self", "tovrel.exe", starter_archive, None,
         "LaunchMain", old, ("RestartStarter", new_starter)),
        # Every file goes in, but the record of the new version cannot be
        # written: the next run would take the installation for a broken
        # one, so the run says so (302); that run then writes it.
        ("version file held throughout", "main", "version", core_patch, None,
         "NoWriteAccess", dict(newest, version=b"1.0.0"), ("LaunchMain", newest)),
    ]
    for n, (what, feed, held, stalled, hold_ms, expected, files, then) in enumerate(table):
        marks = os.path.join(work, "marks", str(n))
        os.makedirs(marks)
        install(inst, feeds[feed]["1.0.0"], "1.0.0")
        server.clear()
        uri = f"/{feed}/files/{stalled}"
        size = os.path.getsize(os.path.join(www, uri.lstrip("/")))
        server.plan(uri, [{"stall": STALL_S, "cut": size // 2}])
        outcome, out, elapsed, released_at_end = held_run(what, work, marks, server, feed, held, hold_ms)
        requests = [e[0] for e in server.clear()]
        check(requests and requests[-1] == uri, f"{what}: {uri} fetched last ({requests})")
        verify(what, outcome, out, expected, files)
        marker = os.path.join(marks, "hold")
        if hold_ms is None:
            check(not released_at_end, f"{what}: the file was held until the run had ended")
        else:
            # Released while the run went on: the run waited for the file.
            check(released_at_end, f"{what}: the file was released before the run ended")
            if files is newest:
                released, version = marker + ".released", os.path.join(inst, "version")
                check(os.path.exists(released) and os.path.exists(version)
                      and os.stat(released).st_mtime_ns < os.stat(version).st_mtime_ns,
                      f"{what}: the version file was written after the file was released")
        print(f"{what}: {outcome} in {elapsed:.1f} s from the tool's start to its end, "
              f"file released {'during' if released_at_end else 'after'} the run", flush=True)
        if then is not None:
            expected, files = then
            started = time.monotonic()
            outcome, out = run_tool(TOOL, work, "inst", server.url(feed + "/production/"), timeout=RUN_LIMIT_S)
            elapsed = time.monotonic() - started
            verify(what + ", next run", outcome, out, expected, files)
            print(f"{what}, next run with the file free: {outcome} in {elapsed:.1f} s", flush=True)


def held_run(what, work, marks, server, feed, held, hold_ms):
    """One update run while hold-file.exe takes `held` (relative to the
    installation) as the planned stall begins. Returns (outcome, output,
    seconds from the tool's start to its end, whether the file had been
    released when the tool ended)."""
    relative = os.path.relpath(marks, work)
    trigger = os.path.join(marks, "trigger")
    marker = os.path.join(marks, "hold")
    holder = tool = None
    try:
        with open(os.path.join(marks, "holder.log"), "wb") as log:
            holder = subprocess.Popen(HOLD + ["inst/" + held, str(hold_ms or 0), relative + "/trigger",
                                              relative + "/hold"], cwd=work, stdout=log, stderr=subprocess.STDOUT)
        # A Wine process takes a while to start: the holder is waiting
        # before the run begins.
        check(wait_until(lambda: os.path.exists(marker + ".ready") or holder.poll() is not None, WAIT_LIMIT_S)
              and holder.poll() is None, f"{what}: holder ready")
        output = os.path.join(marks, "tool.out")
        with open(output, "wb") as out:
            started = time.monotonic()
            tool = subprocess.Popen(TOOL + ["update", "inst", server.url(feed + "/production/")], cwd=work,
                                    stdout=out, stderr=subprocess.STDOUT)
        if check(wait_until(lambda: server.stall_began.is_set() or tool.poll() is not None, WAIT_LIMIT_S)
                 and server.stall_began.is_set(), f"{what}: the planned stall began"):
            check(os.path.exists(os.path.join(work, "inst", held)),
                  f"{what}: {held} there to be held when the stall began")
            write(trigger, b"")
            check(wait_until(lambda: os.path.exists(marker + ".held") or holder.poll() is not None, WAIT_LIMIT_S)
                  and os.path.exists(marker + ".held"), f"{what}: {held} held")
            # Taken while the stalled download was still waiting: before
            # anything could be put in place.
            check(not server.stall_ended.is_set(), f"{what}: held before the stall ended")
        else:
            stop(holder)
        try:
            tool.wait(timeout=RUN_LIMIT_S)
        except subprocess.TimeoutExpired:
            check(False, f"{what}: the run ended within {RUN_LIMIT_S} s")
        elapsed = time.monotonic() - started
        released_at_end = os.path.exists(marker + ".released")
        if hold_ms is None:
            write(marker + ".release", b"")
        try:
            code = holder.wait(timeout=WAIT_LIMIT_S)
            check(code == 0, f"{what}: holder exit code 0, got {code} "
                             f"({read(os.path.join(marks, 'holder.log')).decode(errors='replace').strip()})")
        except subprocess.TimeoutExpired:
            check(False, f"{what}: holder ended within {WAIT_LIMIT_S} s")
        text = read(output).decode(errors="replace").replace("\r", "")
        outcome = next((line.split(": ", 1)[1] for line in text.splitlines() if line.startswith("outcome: ")), None)
        return outcome, text, elapsed, released_at_end
    finally:
        stop(tool)
        stop(holder)


sys.exit(main())
