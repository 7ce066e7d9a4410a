#!/usr/bin/env python3
"""Interrupted and refused transfers during a full update.

A server of our own (fault_feed_server) serves a feed made by `tovrel-feed`
and breaks one kind of download on plan: the manifest, a patch, an archive
or a whole file. Each run starts from an earlier installation, runs
`tovrel-tool update` once and checks that the run ends with the newest
installation byte for byte — or, where no route is left, with the installed
program launched unchanged — and that the bytes sent never exceed the sizes
of the files fetched plus what the faulty answers sent.

Usage: fault_injection_test.py [--seed N] [--cuts N] [--quick] [--part K/N] TOVREL_FEED TOOL_COMMAND...
  --cuts   connection cuts per kind of download (default 13: 52 runs)
  --quick  fewer runs and no full stall (for the Windows build under Wine)
  --part   only the K-th of every N faulty runs (1/3, 2/3, 3/3 together make
           the whole campaign, each with a server of its own, side by side)
"""
import argparse
import json
import os
import random
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fault_feed_server import FaultFeedServer  # noqa: E402
from feed_fixture import Checks, install, make_releases, publish, run_tool, tree, without_work_dir, write  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--seed", type=int, default=20261212)
parser.add_argument("--cuts", type=int, default=13)
parser.add_argument("--quick", action="store_true")
parser.add_argument("--part", default="1/1")
parser.add_argument("feed")
parser.add_argument("tool", nargs=argparse.REMAINDER)
args = parser.parse_args()
if args.quick and args.cuts == 13:
    args.cuts = 2
part, parts = (int(n) for n in args.part.split("/"))
if not 1 <= part <= parts:
    parser.error("--part K/N needs 1 <= K <= N")
check = Checks()
rng = random.Random(args.seed)
MANIFEST = "/production/updates.json"


def main():
    work = tempfile.mkdtemp(prefix="tovrel-faults-")
    www = os.path.join(work, "www")
    server = FaultFeedServer(www)
    try:
        return campaign(work, www, server)
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)


def campaign(work, www, server):
    releases = make_releases(os.path.join(work, "releases"))
    doc = publish(args.feed, os.path.join(work, "releases"), os.path.join(www, "files"), server.url("files/"),
                  "--remove", "old.txt")
    # The same feed with app.bin offered only whole.
    whole_doc = json.loads(json.dumps(doc))
    app = next(e for e in whole_doc["files"] if e["file"]["name"] == "app.bin")
    for key in [k for k in app if k != "file"]:
        del app[key]
    newest = dict(releases["1.2.0"], version=b"1.2.0")
    old = dict(releases["1.0.0"])
    no_app = {k: v for k, v in old.items() if k != "app.bin"}
    inst = os.path.join(work, "inst")

    # kind -> (manifest, installation before, the extension of the URI to break)
    kinds = {
        "manifest": (doc, old, "updates.json"),
        "patch": (doc, old, ".patch"),
        "archive": (doc, no_app, ".7z"),
        "whole": (whole_doc, no_app, "/app.bin"),
    }

    def serve(manifest):
        write(os.path.join(www, "production", "updates.json"), json.dumps(manifest).encode())

    def size_of(uri):
        path = os.path.join(www, uri.lstrip("/"))
        return os.path.getsize(path) if os.path.isfile(path) else 0

    planned = [0]

    def one_run(kind, faults, always=False, uri=None, expect="newest"):
        # Every part draws the same campaign and runs its own share of it.
        planned[0] += 1
        if (planned[0] - 1) % parts != part - 1:
            return []
        manifest, files, _ = kinds[kind]
        serve(manifest)
        install(inst, files, "1.0.0")
        before = tree(inst)
        server.clear()
        uri = uri or targets[kind]
        server.plan(uri, faults, always)
        started = time.monotonic()
        outcome, out = run_tool(args.tool, work, "inst", server.url("production/"), timeout=900)
        seconds = time.monotonic() - started
        log = server.clear()
        what = f"{kind} {uri} {faults}{' always' if always else ''}"
        got = tree(inst)
        check(outcome == "LaunchMain", f"{what}: LaunchMain, got {outcome}\n{out}")
        if expect == "newest":
            check(got == newest, f"{what}: newest installation byte for byte "
                                 f"(differing {sorted(k for k in set(got) | set(newest) if got.get(k) != newest.get(k))})")
        else:
            check(without_work_dir(got) == before, f"{what}: installation unchanged")
        sent = sum(entry[3] for entry in log)
        # What the answers cut short sent; a whole file sent in answer to a
        # Range request counts as the file.
        faulty = sum(entry[3] for entry in log if entry[4] and "cut" in entry[4])
        allowed = sum(size_of(u) for u in {entry[0] for entry in log}) + faulty
        check(sent <= allowed, f"{what}: {sent} bytes sent, at most {allowed} allowed")
        hits = sum(1 for entry in log if entry[0] == uri)
        if always:
            # A file refused every time is asked for 20 times (one Download's
            # attempts), the manifest too, and not once more.
            check(hits == 20, f"{what}: 20 attempts, got {hits}")
        print(f"{kind:8} {str(faults):34} {'always ' if always else ''}requests of it {hits:2}  "
              f"bytes {sent:7} (files {allowed - faulty}, faulty answers {faulty})  {seconds:5.1f} s  {outcome}",
              flush=True)
        return log

    # One clean run per kind names the URI each kind breaks.
    targets = {}
    for kind, (manifest, files, ending) in kinds.items():
        serve(manifest)
        install(inst, files, "1.0.0")
        server.clear()
        outcome, _ = run_tool(args.tool, work, "inst", server.url("production/"))
        log = server.clear()
        check(outcome == "LaunchMain" and tree(inst) == newest, f"clean run for {kind}")
        candidates = sorted({entry[0] for entry in log if entry[0].endswith(ending)})
        if not check(candidates, f"clean run for {kind} fetched a {ending}: {[e[0] for e in log]}"):
            return check.summary()
        targets[kind] = max(candidates, key=size_of)

    runs = 0
    for kind in kinds:
        size = size_of(targets[kind])
        for offset in sorted(rng.randrange(0, size) for _ in range(args.cuts)):
            one_run(kind, [{"cut": offset}])
            runs += 1
    for kind in ("patch", "archive", "whole"):
        size = size_of(targets[kind])
        cut = rng.randrange(1, size)
        # A short stall that ends in a close, then the rest.
        one_run(kind, [{"stall": 2, "cut": cut}])
        # 200 with the whole file to the Range request that resumes.
        one_run(kind, [{"cut": cut}, {"norange": True}])
        # 416 to the Range request: the partial data is dropped, and the
        # next attempt starts from the beginning.
        one_run(kind, [{"cut": cut}, {"status": 416}])
        runs += 3
        if args.quick:
            break
    if not args.quick:
        # A stall that lasts until the client gives up.
        one_run("whole", [{"stall": 170, "cut": rng.randrange(1, size_of(targets["whole"]))}])
        runs += 1

    # One file refused on every request. A refused patch or archive leaves
    # the next route; a refused whole file with no other route, or a refused
    # manifest, leaves the installed program to be launched unchanged.
    one_run("patch", {"status": 404}, always=True)
    runs += 1
    if not args.quick:
        one_run("archive", {"status": 500}, always=True)
        one_run("whole", {"status": 404}, always=True, expect="unchanged")
        one_run("manifest", {"status": 500}, always=True, expect="unchanged")
        runs += 3
    print(f"{runs} runs with faults planned, part {part} of {parts}, seed {args.seed}")
    return check.summary()


sys.exit(main())
