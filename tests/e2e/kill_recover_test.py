#!/usr/bin/env python3
"""tovrel.exe killed at random moments of an update, then run again.

  kill_recover_test.py --server DIR [--runs N] [--seed S] [--work DIR] [--part K/N] RUNNER...

RUNNER is the command that runs a Windows program of the build (wine-run and
its state directory). DIR is the update server of e2e_server.py, already
running. Each run prepares a fresh installation of release 1.0.0 or 1.1.0,
serves a manifest (normal, padded so that its fetch takes a while, or self
with a new tovrel.exe), starts tovrel.exe and kills it with SIGKILL: after a
delay drawn over the span of an uninterrupted run or over the time before the
installation first changes, a moment after an update file was requested, or a
moment after the installation began to change. It then records where the kill
landed and what the installation holds (every file its old content, its new
content or missing; anything else is damage), runs tovrel.exe again and
requires the newest installation byte for byte and the main application
started. Exit 1 on any damage or failed recovery.

Kill points, from the server's log (a request cut off is logged with fewer
bytes than the file has) and the files:
  start        no manifest request yet
  fetch        the manifest request cut off
  read         manifest read, no update file requested
  download     an update file cut off, partial, or not yet used
  prepare      every requested file used, the installation untouched
  commit       the installation changing, updates/ still there
  finish       updates/ removed or the version file written
  done         the main application started
  self-commit  tovrel.exe moved to ~.tmp, its new version not yet in
  restart      the new tovrel.exe in place, its run not yet past the manifest
and, after a restart, the phases of the new starter's run marked so.
"""
import argparse
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import time

NEWEST = "1.2.0"
STARTS = ("1.0.0", "1.1.0")
RUN_LIMIT_S = 120  # one run of the starter, restart included
COMMIT_WINDOW_S = 0.8  # kills after the first change spread over this much
DOWNLOAD_WINDOW_S = 0.3  # and after a file request
MODES = ("spread", "early", "download", "commit")


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def tree(root, skip=()):
    """Relative path ('lib/core.dll') to contents of every file under root."""
    files = {}
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        dirnames[:] = [d for d in dirnames if os.path.normpath(os.path.join(rel_dir, d)) not in skip]
        for name in filenames:
            rel = os.path.normpath(os.path.join(rel_dir, name)).replace(os.sep, "/")
            if rel not in skip:
                data = read(os.path.join(dirpath, name))
                if data is not None:
                    files[rel] = data
    return files


def signature(root):
    """Cheap view of the installation (not updates/) to notice its first change."""
    sig = []
    for dirpath, dirnames, filenames in os.walk(root):
        if dirpath == root:
            dirnames[:] = [d for d in dirnames if d != "updates"]
        for name in filenames:
            try:
                st = os.stat(os.path.join(dirpath, name))
            except OSError:
                continue
            sig.append((dirpath, name, st.st_ino, st.st_size, st.st_mtime_ns))
    return sorted(sig)


class Wine:
    """Starts Windows programs through the runner; finds and ends the Wine
    processes that run programs of one installation."""

    def __init__(self, runner):
        self.runner = runner
        self.env = dict(os.environ)
        if "DISPLAY" not in self.env:
            for arg in runner:
                display = os.path.join(arg, "display")
                if os.path.isfile(display):
                    self.env["DISPLAY"] = open(display).read().strip()

    def start(self, install, main_log):
        env = dict(self.env, TOVREL_MAIN_LOG=main_log)
        return subprocess.Popen(self.runner + [os.path.join(install, "tovrel.exe")], cwd=install, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    @staticmethod
    def processes(install, names=("tovrel.exe", "tovrel.bin")):
        """PIDs of programs of `install` (Wine shows them by Unix or Z: path)."""
        forms = [install.lower().rstrip("/") + "/", ("z:" + install.replace("/", "\\")).lower().rstrip("\\") + "\\"]
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                first = open(f"/proc/{entry}/cmdline", "rb").read().split(b"\0")[0]
            except OSError:
                continue
            program = first.decode("utf-8", "replace").strip().lower()
            if any(program == form + n for form in forms for n in names):
                found.append(int(entry))
        return found

    def end_all(self, install, first=None, names=("tovrel.exe", "tovrel.bin")):
        """SIGKILLs `first` and every program of `install`, looking again for
        a moment for one being started just then."""
        killed = []
        deadline = time.monotonic() + 0.4
        pids = [first.pid] if first is not None and first.poll() is None else []
        while True:
            for pid in pids + self.processes(install, names):
                try:
                    os.kill(pid, signal.SIGKILL)
                    killed.append(pid)
                except ProcessLookupError:
                    pass
            pids = []
            if time.monotonic() > deadline:
                break
            time.sleep(0.05)
        if first is not None:
            try:
                first.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        return killed

    def error_boxes(self):
        """Captions of the visible message boxes of a starter (the starter's
        own window and the stand-in are titled without the trailing space)."""
        try:
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tovrel Downloader "],
                                 env=self.env, capture_output=True, text=True, timeout=10).stdout
        except (OSError, subprocess.TimeoutExpired):
            return []
        captions = []
        for wid in out.split():
            name = subprocess.run(["xdotool", "getwindowname", wid], env=self.env, capture_output=True, text=True,
                                  timeout=10).stdout.rstrip("\n")
            captions.append(name)
        return captions


class Server:
    def __init__(self, directory):
        self.dir = os.path.abspath(directory)
        self.www = os.path.join(self.dir, "www")
        self.log = os.path.join(self.dir, "access.log")

    def serve(self, manifest):
        shutil.copyfile(os.path.join(self.www, "manifests", manifest + ".json"),
                        os.path.join(self.www, "production", "updates.json"))
        open(self.log, "w").close()

    def requests(self):
        """(uri, status, bytes, complete) of every request since `serve`."""
        text = read(self.log) or b""
        found = []
        for line in text.decode().splitlines():
            uri, status, sent = line.split(" ")[:3]
            size = os.path.getsize(os.path.join(self.www, uri.lstrip("/"))) if status in ("200", "206") else 0
            found.append((uri, int(status), int(sent), int(sent) >= size))
        return found


class Releases:
    def __init__(self, server, kind):
        self.root = os.path.join(server.dir, "releases-self" if kind == "self" else "releases")
        self.trees = {v: tree(os.path.join(self.root, v)) for v in STARTS + (NEWEST,)}
        doc = json.loads(read(os.path.join(server.www, "manifests", kind + ".json")))
        self.link_path = "/" + doc["link"].split("/", 3)[3]
        self.names = [e["file"]["name"] for e in doc["files"]]


def classify_files(install, releases, start):
    """State of each installation file right after a kill."""
    old, new = releases.trees[start], releases.trees[NEWEST]
    got = tree(install, skip={"updates"})
    counts = {"same": 0, "old": 0, "new": 0, "missing": 0, "damaged": 0}
    states, notes = {}, []
    replaced = got.pop("~.tmp", None)
    version = got.pop("version", None)
    for name in sorted(set(old) | set(new)):
        have = got.pop(name, None)
        if have is not None and have == old.get(name) == new.get(name):
            states[name] = "same"  # a file the update does not change
        elif have is not None and have == old.get(name) or have is None and name not in old:
            states[name] = "old"  # as installed, or not there yet
        elif have is not None and have == new.get(name) or have is None and name not in new:
            states[name] = "new"  # replaced, or already removed
        elif have is None:
            states[name] = "missing"
            notes.append(f"missing {name}" + (" (old one in ~.tmp)" if replaced == old.get(name) else ""))
        else:
            states[name] = "damaged"
            notes.append(f"damaged {name}")
        counts[states[name]] += 1
    for name in sorted(got):
        counts["damaged"] += 1
        notes.append(f"extra {name}")
    tmp = "-"
    if replaced is not None:
        tmp = next((f"old {n}" for n, data in sorted(old.items()) if data == replaced), None) or \
            next((f"new {n}" for n, data in sorted(new.items()) if data == replaced), None) or "other"
    vstate = {None: "missing", start.encode(): "old", NEWEST.encode(): "new"}.get(version, "damaged")
    if vstate == "damaged":
        counts["damaged"] += 1
        notes.append(f"version file {version!r}")
    return {"counts": counts, "states": states, "notes": notes, "tmp": tmp, "version": vstate,
            "window": sum(1 for n in notes if n.endswith("(old one in ~.tmp)"))}


def working_copy_consumed(install, releases, uri):
    """Whether the last requested update file has been used: a patch applied
    to its working copy, an archive or whole file handed to it."""
    rel = uri[len(releases.link_path):]
    version, _, fname = rel.partition("/")
    for suffix in (".patch", ".7z", ""):
        if fname.endswith(suffix):
            base = fname[:len(fname) - len(suffix)] if suffix else fname
            break
    entry = next((n for n in releases.names if n.rsplit("/", 1)[-1] == base), None)
    if entry is None:
        return True
    copy = read(os.path.join(install, "updates", base))
    if copy is None:
        return False
    if fname.endswith(".patch"):
        return copy != releases.trees[version].get(entry)
    return copy == releases.trees[NEWEST].get(entry)


def kill_point(install, releases, requests, state, started_main):
    """Where the run was when it was killed, from what the server saw and
    what the installation and updates/ hold."""
    if started_main:
        return "done"
    # Requests by starter run: each begins with its manifest.
    rounds = []
    for r in requests:
        if r[0].endswith("/updates.json"):
            rounds.append((r, []))
        elif rounds:
            rounds[-1][1].append(r)
    suffix = ""
    states = dict(state["states"])
    if "releases-self" in releases.root:
        own = states.pop("tovrel.exe")
        if own == "missing":
            return "self-commit"
        if own == "new":
            if len(rounds) < 2 or not rounds[1][0][3]:
                return "restart"
            rounds, suffix = rounds[1:], " (restarted)"
    if not rounds:
        return "start"
    manifest, files = rounds[-1]
    if not manifest[3]:
        return "fetch" + suffix
    tmp = state["tmp"]
    if any(s not in ("same", "old") for s in states.values()) or state["version"] != "old" or \
            tmp != "-" and not (suffix and tmp.endswith(" tovrel.exe")):
        if state["version"] == "new" or not os.path.isdir(os.path.join(install, "updates")):
            return "finish" + suffix
        return "commit" + suffix
    if not files:
        return "read" + suffix
    partial = any(name.endswith(".tmp") for _, _, names in os.walk(os.path.join(install, "updates")) for name in names)
    if not files[-1][3] or partial or not working_copy_consumed(install, releases, files[-1][0]):
        return "download" + suffix
    return "prepare" + suffix


class Campaign:
    def __init__(self, args):
        self.args = args
        self.server = Server(args.server)
        self.wine = Wine(args.runner)
        self.work = os.path.abspath(args.work)
        self.releases = {}
        self.spans = {}
        self.first_change = {}

    def fresh_installation(self, kind, start):
        run = os.path.join(self.work, "run")
        self.clean(run)
        install = os.path.join(run, "install")
        shutil.copytree(os.path.join(self.rel(kind).root, start), install)
        with open(os.path.join(install, "version"), "wb") as f:
            f.write(start.encode())
        return run, install

    def clean(self, run):
        install = os.path.join(run, "install")
        if os.path.isdir(install):
            self.wine.end_all(install)
        shutil.rmtree(run, ignore_errors=True)

    def rel(self, kind):
        if kind not in self.releases:
            self.releases[kind] = Releases(self.server, kind)
        return self.releases[kind]

    def run_to_end(self, kind, install, main_log):
        """Runs the starter until the stand-in has started and no starter of
        the installation is left. Returns (ok, text, seconds, seconds until
        the installation first changed)."""
        began = time.monotonic()
        first = self.wine.start(install, main_log)
        deadline = began + RUN_LIMIT_S
        launched_at = None
        next_box_check = began + 1
        before, changed_at = signature(install), None
        while time.monotonic() < deadline:
            if changed_at is None and signature(install) != before:
                changed_at = time.monotonic() - began
            log = read(main_log) or b""
            if launched_at is None and any(line.startswith(b"start\t") for line in log.splitlines()):
                launched_at = time.monotonic()
            starters = self.wine.processes(install, ("tovrel.exe",))
            if launched_at is not None and first.poll() is not None and not starters:
                return True, "launched", launched_at - began, changed_at
            if time.monotonic() >= next_box_check:
                next_box_check = time.monotonic() + 0.5
                boxes = self.wine.error_boxes()
                if boxes:
                    self.wine.end_all(install, first)
                    return False, "error box " + ", ".join(repr(b) for b in boxes), time.monotonic() - began, changed_at
            if launched_at is None and first.poll() is not None and not starters:
                # A restart may take a moment to show up as a process.
                time.sleep(1)
                if not self.wine.processes(install, ("tovrel.exe",)) and not read(main_log):
                    return False, "starter ended without starting tovrel.bin", time.monotonic() - began, changed_at
            time.sleep(0.05)
        self.wine.end_all(install, first)
        return False, f"not finished after {RUN_LIMIT_S} s", time.monotonic() - began, changed_at

    def check_newest(self, kind, install, main_log):
        want = dict(self.rel(kind).trees[NEWEST])
        want["version"] = NEWEST.encode()
        got = tree(install)
        problems = []
        # A restarted starter may leave its predecessor's image for the next run.
        if kind == "self" and got.get("~.tmp") in [t["tovrel.exe"] for t in self.rel(kind).trees.values()]:
            got.pop("~.tmp")
        for name in sorted(set(want) | set(got)):
            if name.startswith("updates/"):
                continue
            if name not in got:
                problems.append("missing " + name)
            elif name not in want:
                problems.append("extra " + name)
            elif got[name] != want[name]:
                problems.append("differing " + name)
        if os.path.isdir(os.path.join(install, "updates")):
            problems.append("updates/ left")
        if not read(main_log):
            problems.append("tovrel.bin not started")
        return problems

    def measure(self, kind):
        """One uninterrupted run: its span is what the kills spread over."""
        self.server.serve(kind)
        run, install = self.fresh_installation(kind, STARTS[0])
        main_log = os.path.join(run, "main.log")
        ok, text, seconds, changed_at = self.run_to_end(kind, install, main_log)
        problems = self.check_newest(kind, install, main_log) if ok else [text]
        self.clean(run)
        if problems:
            raise SystemExit(f"uninterrupted {kind} run failed: {'; '.join(problems)}")
        self.spans[kind], self.first_change[kind] = seconds, changed_at or seconds
        print(f"uninterrupted run, {kind} manifest: {seconds:.2f} s, first change after {changed_at:.2f} s",
              flush=True)

    def killed_run(self, index, rng):
        # Kills over the whole run; before the first change (the manifest
        # padded, to catch its fetch); a moment after one of the first update
        # files was requested; a moment after the installation began to change.
        mode = self.args.mode or MODES[index % len(MODES)]
        kind = "self" if index % 5 == 4 else "padded" if mode == "early" or rng.random() < 0.25 else "normal"
        kind = self.args.kind or kind
        start = self.args.start or STARTS[index % 2]
        if mode == "spread":
            delay = rng.uniform(0, self.spans[kind])
        elif mode == "early":
            delay = rng.uniform(0, self.first_change[kind])
        elif mode == "download":
            nth, delay = rng.randint(1, 3), rng.uniform(0, DOWNLOAD_WINDOW_S)
        else:
            delay = rng.uniform(0, COMMIT_WINDOW_S)
        if self.args.delay_ms is not None:
            delay = self.args.delay_ms / 1000
        self.server.serve(kind)
        run, install = self.fresh_installation(kind, start)
        main1, main2 = os.path.join(run, "main-1.log"), os.path.join(run, "main-2.log")

        began = time.monotonic()
        first = self.wine.start(install, main1)
        kill_at = began + delay
        if mode in ("download", "commit"):
            before = signature(install)
            kill_at = None
            limit = began + RUN_LIMIT_S
            while time.monotonic() < limit and kill_at is None and first.poll() is None:
                if mode == "commit" and signature(install) != before or \
                        mode == "download" and len(self.server.requests()) > nth:
                    kill_at = time.monotonic() + delay
                time.sleep(0.01)
            kill_at = kill_at or time.monotonic()
        while time.monotonic() < kill_at:
            time.sleep(min(0.01, max(0.0, kill_at - time.monotonic())))
        at_ms = (time.monotonic() - began) * 1000
        self.wine.end_all(install, first)
        time.sleep(0.3)  # nginx logs a request cut off when it next writes

        releases = self.rel(kind)
        state = classify_files(install, releases, start)
        started_main = bool(read(main1))
        requests = self.server.requests()
        phase = kill_point(install, releases, requests, state, started_main)
        if self.args.verbose:
            held = sorted(os.path.relpath(os.path.join(d, n), install) for d, _, names in
                          os.walk(os.path.join(install, "updates")) for n in names)
            print(f"  requests {requests}\n  updates/ {held}", flush=True)

        self.server.serve(kind)
        if not os.path.exists(os.path.join(install, "tovrel.exe")):
            ok, text = False, "cannot run again: tovrel.exe is missing"
        else:
            ok, text, _, _ = self.run_to_end(kind, install, main2)
            if ok:
                problems = self.check_newest(kind, install, main2)
                ok, text = not problems, "newest" if not problems else "; ".join(problems)
        self.clean(run)

        c = state["counts"]
        line = (f"run {index:2d}  from {start}  {kind:6s} {mode:8s} kill at {at_ms:6.0f} ms  {phase:22s} "
                f"same={c['same']} old={c['old']} new={c['new']} missing={c['missing']} damaged={c['damaged']} "
                f"version={state['version']} ~.tmp={state['tmp']}  -> {'ok' if ok else 'FAILED'}: {text}")
        if state["notes"]:
            line += "  [" + "; ".join(state["notes"]) + "]"
        print(line, flush=True)
        return {"phase": phase, "ok": ok and c["damaged"] == 0, "window": state["window"], "kind": kind}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--server", required=True, help="the running e2e_server.py directory")
    parser.add_argument("--runs", type=int, default=32)
    parser.add_argument("--seed", type=int, default=None, help="default: a fresh one, printed")
    parser.add_argument("--work", default="kill-recover", help="directory for the installations")
    parser.add_argument("--part", default="1/1",
                        help="K/N: only the runs whose number is K-1 modulo N (the parts of one campaign side by side)")
    # To repeat one kill: every run then uses these instead of drawn ones.
    parser.add_argument("--mode", choices=MODES)
    parser.add_argument("--kind", choices=("normal", "padded", "self"))
    parser.add_argument("--start", choices=STARTS)
    parser.add_argument("--delay-ms", type=float, help="after the start, the request or the first change")
    parser.add_argument("--verbose", action="store_true", help="print the requests and updates/ of each kill")
    parser.add_argument("runner", nargs="+", help="command that runs a Windows program")
    args = parser.parse_args()
    part, parts = (int(n) for n in args.part.split("/"))
    if not 1 <= part <= parts:
        parser.error("--part K/N needs 1 <= K <= N")
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 32)
    print(f"seed {seed}, {args.runs} runs, part {part} of {parts}", flush=True)
    rng = random.Random(seed)
    campaign = Campaign(args)
    began = time.monotonic()
    for kind in ("normal", "padded", "self"):
        if args.kind in (None, kind):
            campaign.measure(kind)
    # Every part draws for every run, so that one seed gives the same runs
    # whichever part runs them; the run number sets the kill's mode.
    results = []
    for i in range(args.runs):
        draws = random.Random(rng.getrandbits(64))
        if i % parts == part - 1:
            results.append(campaign.killed_run(i, draws))

    print("summary (kill point: runs, failed):")
    phases = {}
    for r in results:
        p = phases.setdefault(r["phase"], [0, 0])
        p[0] += 1
        p[1] += 0 if r["ok"] else 1
    for phase, (count, failed) in sorted(phases.items()):
        print(f"  {phase:22s} {count:3d} {failed:3d}")
    failed = sum(1 for r in results if not r["ok"])
    windows = sum(r["window"] for r in results)
    print(f"{len(results)} runs, {failed} failed, {windows} killed between moving a file to ~.tmp and its "
          f"replacement in, seed {seed}, {time.monotonic() - began:.0f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
