#!/usr/bin/env python3
"""Answers no honest server gives, against `tovrel-tool update`: a manifest
and a file with bodies that do not end, a stalled manifest fetch while the
window is closed, and a resume refused with 416. Each run must end, keep its
memory and its partial files within the sizes it expects, and show progress
that never goes back or wraps round.

Usage: hostile_answers_test.py TOVREL_FEED TOOL_COMMAND...
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fault_feed_server import FaultFeedServer  # noqa: E402
from feed_fixture import Checks, install, make_releases, publish, run_tool, tree, write  # noqa: E402

FEED = sys.argv[1]
TOOL = sys.argv[2:]
MANIFEST = "/production/updates.json"
MANIFEST_CAP = 64 << 20
check = Checks()

UNITS = {"b": 1, "Kb": 1 << 10, "Mb": 1 << 20, "Gb": 1 << 30}
PROGRESS = re.compile(r"([\d.]+) (b|Kb|Mb|Gb)/([\d.]+) (b|Kb|Mb|Gb)$")


def progress_figures(out):
    """(done, total) in bytes of every progress line."""
    figures = []
    for line in out.splitlines():
        m = PROGRESS.search(line) if line.startswith("progress: ") else None
        if m:
            figures.append((float(m[1]) * UNITS[m[2]], float(m[3]) * UNITS[m[4]]))
    return figures


class LargestFile:
    """Watches the files of a folder tree in a thread (bounded) and keeps the
    largest size any of them had."""

    def __init__(self, root):
        self.root, self.largest, self._stop = root, {}, threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def _watch(self):
        for _ in range(60000):  # 10 minutes at most
            for base, _, names in os.walk(self.root):
                for name in names:
                    try:
                        size = os.path.getsize(os.path.join(base, name))
                    except OSError:
                        continue
                    key = os.path.relpath(os.path.join(base, name), self.root)
                    self.largest[key] = max(size, self.largest.get(key, 0))
            if self._stop.wait(0.01):
                return

    def stop(self):
        self._stop.set()
        self._thread.join()
        return self.largest


def main():
    work = tempfile.mkdtemp(prefix="tovrel-hostile-")
    www = os.path.join(work, "www")
    server = FaultFeedServer(www)
    try:
        releases = make_releases(os.path.join(work, "releases"))
        doc = publish(FEED, os.path.join(work, "releases"), os.path.join(www, "files"), server.url("files/"),
                      "--remove", "old.txt")
        # app.bin offered only whole, so its download is the one broken.
        app = next(e for e in doc["files"] if e["file"]["name"] == "app.bin")
        for key in [k for k in app if k != "file"]:
            del app[key]
        app_size = app["file"]["size"]
        app_uri = "/files/1.2.0/app.bin"
        write(os.path.join(www, "production", "updates.json"), json.dumps(doc).encode())
        newest = dict(releases["1.2.0"], version=b"1.2.0")
        old = dict(releases["1.0.0"])
        inst = os.path.join(work, "inst")
        url = server.url("production/")

        def run(what, faults_by_uri, *extra, expect="newest", timeout=600):
            install(inst, old, "1.0.0")
            server.clear()
            for uri, faults in faults_by_uri.items():
                server.plan(uri, faults)
            watch = LargestFile(os.path.join(inst, "updates"))
            try:
                outcome, out = run_tool(TOOL, work, "inst", url, *extra, timeout=timeout)
            except subprocess.TimeoutExpired:
                outcome, out = "no end within the time-out", ""
            largest = watch.stop()
            time.sleep(1)  # a request the tool left is logged when its handler sees that
            log = server.clear()
            if expect == "newest":
                check(outcome == "LaunchMain" and tree(inst) == newest,
                      f"{what}: the newest installation, got {outcome}\n{out}")
            else:
                check(outcome == expect, f"{what}: {expect}, got {outcome}\n{out}")
            return out, log, largest

        # A manifest followed by spaces that do not end (valid JSON as far as
        # it goes): the fetch stops at the cap, and the attempt after the
        # third such answer gets the manifest.
        endless = {"endless": 2 * MANIFEST_CAP}
        _, log, _ = run("endless manifest", {MANIFEST: [endless] * 3})
        fetches = [e for e in log if e[0] == MANIFEST]
        check(len(fetches) == 4, f"endless manifest: three refused fetches, then one: {len(fetches)}")
        check(all(e[3] < MANIFEST_CAP + (32 << 20) for e in fetches[:3]),
              f"endless manifest: each endless answer stopped near the cap: {[e[3] for e in fetches]}")

        # The file followed by more bytes than the manifest's size: the attempt
        # fails as they come, and the partial file never grows past the size.
        _, log, largest = run("endless file", {app_uri: [{"endless": 16 << 20}] * 2})
        app_files = {k: v for k, v in largest.items() if "app.bin" in k}
        check(app_files and max(app_files.values()) <= app_size,
              f"endless file: app.bin's download never past its {app_size} bytes: {app_files}")
        check(sum(1 for e in log if e[0] == app_uri) >= 3, "endless file: two refused attempts, then more")

        # A resume refused with 416: the partial data is dropped and fetched
        # again; the progress line never goes back nor past its total.
        out, _, _ = run("416 to the resume", {app_uri: [{"cut": app_size // 2}, {"status": 416}]})
        figures = progress_figures(out)
        check(figures and all(done <= total * 1.01 + 1024 for done, total in figures),
              f"416 to the resume: progress within its total: {[f for f in figures if f[0] > f[1]][:3]}")
        dones = [done for done, _ in figures]
        check(all(b >= a for a, b in zip(dones, dones[1:])), "416 to the resume: progress never goes back")

        # The window closed while the manifest stalls: the run ends then, not
        # when the fetch gives up a minute later.
        _, log, _ = run("closed during a stalled manifest fetch", {MANIFEST: [{"stall": 170, "cut": 0}]},
                        "--cancel-after", "1000", expect="DoNothing", timeout=45)
        check(sum(1 for e in log if e[0] == MANIFEST) == 1, "closed during a stalled manifest fetch: one fetch")
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)
    return check.summary()


sys.exit(main())
