#!/usr/bin/env python3
"""An installation on a volume with too little room, against `tovrel-tool
update`. Each case installs release 1.0.0 on a fresh 20 MiB tmpfs (the feed
and the server's files stay on the normal disk) and runs the update once:
- a newest release with a new 30 MB file that cannot fit: nothing but the
  manifest is fetched, the installed program is launched with a version file
  (NoWriteAccess without one), and the installation is as it was;
- a newest release whose new 6 MB file fits, while another writer (this
  script) fills the volume during that file's download: the run ends the same
  way, takes back what it wrote (no partial download left) and, the filler
  removed, leaves at least the free space it found; a second run then
  installs the newest release.
Free space is statvfs's f_bavail * f_frsize of the volume.

Needs root to mount the tmpfs; without it the script says why and exits 77.

Usage: full_disk_test.py TOVREL_FEED TOOL_COMMAND...
"""
import errno
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fault_feed_server import FaultFeedServer  # noqa: E402
from feed_fixture import Checks, publish, tree, without_work_dir, write  # noqa: E402
from release_trees import make_releases  # noqa: E402  (on the path feed_fixture set)

FEED = sys.argv[1]
TOOL = sys.argv[2:]
SKIP = 77
VOLUME_SIZE = "20m"
MB = 1_000_000
TOO_LARGE = 30 * MB  # can never fit on the volume
FITS = 6 * MB  # fits with its working copy beside it
CUT = 1 << 20  # bytes of the fitting file sent before the transfer stalls
STALL_S = 10
STALLED = "/fit/files/1.1.0/media/intro.pak"
check = Checks()
figures = []


def free_bytes(path):
    volume = os.statvfs(path)
    return volume.f_bavail * volume.f_frsize


def mb(n):
    return f"{n / MB:.2f} MB"


def mount_volume(path):
    """A fresh tmpfs at path; the reason as text when it cannot be had."""
    os.makedirs(path, exist_ok=True)
    if os.geteuid() != 0:
        return "mounting a tmpfs needs root"
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={VOLUME_SIZE}", "tmpfs", path],
                       capture_output=True, text=True)
    return None if r.returncode == 0 else f"mount -t tmpfs failed: {r.stderr.strip() or r.returncode}"


def unmount_volume(path):
    """Unmounts path, waiting a little for a process that is just ending
    (Wine's server closes a run's files after the run); detached as the last
    resort so the script never leaves a mount behind."""
    for _ in range(20):
        if subprocess.run(["umount", path], capture_output=True).returncode == 0:
            return
        time.sleep(0.5)
    print(f"note: {path} still busy, detached with umount -l", flush=True)
    subprocess.run(["umount", "-l", path])


def fill_volume(path):
    """Writes `path` until the volume refuses more; returns its size."""
    written = 0
    with open(path, "wb", buffering=0) as f:
        for chunk in (1 << 20, 4096):
            block = b"\xff" * chunk
            for _ in range(100_000):  # far more than the volume holds
                try:
                    written += f.write(block)
                except OSError as e:
                    if e.errno != errno.ENOSPC:
                        raise
                    break
    return written


def wait_for_partial(root, name, size, running, limit_s=120):
    """Waits (bounded) until a partial download `name`.tmp under root holds
    `size` bytes: the stalled transfer has arrived. Returns whether it did;
    gives up early when `running()` says the run has ended."""
    for _ in range(int(limit_s / 0.05)):
        if not running():
            return False
        for base, _, names in os.walk(root):
            if name + ".tmp" in names:
                try:
                    if os.path.getsize(os.path.join(base, name + ".tmp")) >= size:
                        return True
                except OSError:
                    pass
        time.sleep(0.05)
    return False


def make_feed(work, www, server, label, new_size, whole_only):
    """Releases 1.0.0 and 1.1.0 under work/label, published under
    www/label: 1.1.0 changes app.bin and the library and adds
    media/intro.pak of `new_size` random bytes (they do not compress).
    `whole_only` offers the new file only whole, so its transfer is the one
    download of it. Returns (releases, manifest URL)."""
    rel = os.path.join(work, label)
    added = {"media/intro.pak": random.Random(5).randbytes(new_size)}
    releases = make_releases(rel, ["1.0.0", "1.1.0"], program=("app.bin", 1_000_000), added=added)
    # A large file the same in both releases: the installation is a few MB.
    base = random.Random(6).randbytes(2_000_000)
    for version, files in releases.items():
        files["data/base.pak"] = base
        write(os.path.join(rel, version, "data", "base.pak"), base)
    doc = publish(FEED, rel, os.path.join(www, label, "files"), server.url(f"{label}/files/"), "--remove", "old.txt")
    if whole_only:
        entry = next(e for e in doc["files"] if e["file"]["name"] == "media/intro.pak")
        for key in [k for k in entry if k != "file"]:
            del entry[key]
    write(os.path.join(www, label, "production", "updates.json"), json.dumps(doc).encode())
    return releases, server.url(f"{label}/production/")


class ToolRun:
    """`tovrel-tool update` started in the background, so that a run the
    script gives up on can be ended by its process id."""

    def __init__(self, work, inst, url):
        self.started = time.monotonic()
        self.process = subprocess.Popen(TOOL + ["update", os.path.relpath(inst, work), url], cwd=work,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def running(self):
        return self.process.poll() is None

    def finish(self, timeout=600):
        """(outcome, output, seconds); the process is killed after `timeout`."""
        try:
            out, _ = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            return "no end within the time-out", "", time.monotonic() - self.started
        out = out.replace("\r", "")
        outcome = next((line.split(": ", 1)[1] for line in out.splitlines() if line.startswith("outcome: ")), None)
        return outcome, out, time.monotonic() - self.started

    def kill(self):
        if self.running():
            self.process.kill()
        self.process.communicate()


def run_case(case, work, vol, server, feeds):
    releases, url = feeds[case["feed"]]
    inst = os.path.join(vol, "inst")
    for name, data in releases["1.0.0"].items():
        write(os.path.join(inst, name), data)
    if case["version"]:
        write(os.path.join(inst, "version"), b"1.0.0")
    before_tree = tree(inst)
    server.clear()
    free_before = free_bytes(vol)
    filler = os.path.join(vol, "filler.bin")
    what = case["name"]

    if case["fill"] == "during":
        # The writer fills the volume once the fitting file's transfer has
        # stalled after its first bytes; the transfer then resumes.
        server.plan(STALLED, [{"stall": STALL_S, "cut": CUT}])
    run = ToolRun(work, inst, url)
    try:
        if case["fill"] == "during":
            arrived = wait_for_partial(os.path.join(inst, "updates"), "intro.pak", CUT, run.running)
            check(arrived, f"{what}: the stalled transfer arrived ({CUT} bytes on the volume)")
            filled = fill_volume(filler)
            line = f"{what}: filler of {mb(filled)} written, {free_bytes(vol)} bytes left free"
            print(line, flush=True)
            figures.append(line)
        outcome, out, elapsed = run.finish()
    finally:
        run.kill()  # nothing of ours goes on writing on the volume
    time.sleep(1)  # a request the tool left is logged when its handler sees that
    log = server.clear()
    after_tree = tree(inst)
    if os.path.exists(filler):
        os.remove(filler)
    free_after = free_bytes(vol)

    check(outcome == case["expect"], f"{what}: {case['expect']}, got {outcome}\n{out}")
    check(without_work_dir(after_tree) == before_tree, f"{what}: installation unchanged")
    check(free_after >= free_before, f"{what}: free space after {free_after} >= before {free_before}")
    files_asked = sorted({e[0] for e in log if not e[0].endswith("/updates.json")})
    if case["fill"] == "before":
        check(not files_asked, f"{what}: nothing but the manifest asked for: {files_asked}")
    else:
        left = [k for k in after_tree if k.startswith("updates/")]
        check(not left, f"{what}: no partial download left: {left}")
        starts = sorted({e[1] or 0 for e in log if e[0] == STALLED})
        # A full disk fails every attempt at its first write: the run stops
        # asking rather than going through all twenty attempts of each route.
        asked = sum(1 for e in log if e[0] == STALLED)
        check(asked <= 2, f"{what}: the file asked for {asked} times on a full disk")
        line = f"{what}: the filled-up file was asked for from byte {', '.join(map(str, starts))}"
        print(line, flush=True)
        figures.append(line)
    requests = {}
    for e in log:
        count, sent = requests.get(e[0], (0, 0))
        requests[e[0]] = (count + 1, sent + e[3])
    requests = ", ".join(f"{uri} x{count} ({sent} bytes)" for uri, (count, sent) in requests.items())
    line = (f"{what}: outcome {outcome}; free before {mb(free_before)}, after {mb(free_after)}; "
            f"run {elapsed:.1f} s; requests: {requests}")
    print(line, flush=True)
    figures.append(line)

    if case.get("again"):
        # The filler gone, the same installation: nothing was left broken.
        free_before = free_bytes(vol)
        outcome, out, elapsed = ToolRun(work, inst, url).finish()
        newest = dict(releases["1.1.0"], version=b"1.1.0")
        check(outcome == "LaunchMain" and tree(inst) == newest,
              f"{what}, run again: the newest installation, got {outcome}\n{out}")
        line = (f"{what}, run again: outcome {outcome}; free before {mb(free_before)}, "
                f"after {mb(free_bytes(vol))}; run {elapsed:.1f} s")
        print(line, flush=True)
        figures.append(line)
        server.clear()


CASES = [
    {"name": "no room from the start", "feed": "big", "version": True, "fill": "before", "expect": "LaunchMain"},
    {"name": "no room from the start, no version file", "feed": "big", "version": False, "fill": "before",
     "expect": "NoWriteAccess"},
    {"name": "volume filled during the download", "feed": "fit", "version": True, "fill": "during",
     "expect": "LaunchMain", "again": True},
]


def main():
    work = tempfile.mkdtemp(prefix="tovrel-full-disk-")
    vol = os.path.join(work, "vol")
    reason = mount_volume(vol)
    if reason:
        print(f"SKIP: {reason}")
        shutil.rmtree(work, ignore_errors=True)
        return SKIP
    unmount_volume(vol)
    www = os.path.join(work, "www")
    server = FaultFeedServer(www)
    try:
        feeds = {"big": make_feed(work, www, server, "big", TOO_LARGE, False),
                 "fit": make_feed(work, www, server, "fit", FITS, True)}
        for case in CASES:
            reason = mount_volume(vol)
            if not check(reason is None, f"{case['name']}: {reason}"):
                continue
            try:
                print(f"== {case['name']} ({mb(free_bytes(vol))} free on the empty volume)", flush=True)
                run_case(case, work, vol, server, feeds)
            finally:
                unmount_volume(vol)
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)
    print("== free space of the volume per case (MB = 10^6 bytes)")
    for line in figures:
        print("  " + line)
    return check.summary()


sys.exit(main())
