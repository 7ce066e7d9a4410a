#!/usr/bin/env python3
"""tovrel-feed publish, checked with the real tools only.

Builds three small releases, publishes them, and checks the feed: every URL
names a file whose size and md5sum match its record, every archive holds its
entry (7zz), every patch chain applied with bspatch from every earlier content
ends at the newest file, the manifest has the document's shape, and the same
releases give the same manifest bytes. Then the refusals, as a table.

Usage: feed_publish_test.py TOVREL_FEED
"""
import hashlib
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

FEED = sys.argv[1]
LINK = "http://127.0.0.1:8907/feed/"
failures = []
checks = [0]


def check(condition, what):
    checks[0] += 1
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def md5sum(path):
    out = subprocess.run(["md5sum", path], check=True, capture_output=True, text=True).stdout
    return out.split()[0]


def publish(releases, out, *extra):
    return subprocess.run([FEED, "publish", "--releases", releases, "--out", out, "--link", LINK, *extra],
                          capture_output=True, text=True)


def make_releases(root):
    """1.0.0 -> 1.1.0 -> 1.10.0 (numeric order, not name order)."""
    rng = random.Random(7)
    base = bytes(rng.getrandbits(8) for _ in range(300_000))
    # app.exe changes every version: scattered edits, an insertion, a deletion.
    v1 = bytearray(base)
    v2 = bytearray(v1)
    for pos in range(1000, 300_000, 37_000):
        v2[pos:pos + 8] = b"EDITED!!"
    v2[150_000:150_000] = b"inserted block " * 50
    v3 = bytearray(v2)
    del v3[20_000:24_000]
    v3[-100:] = b"tail" * 25
    text = b"Tovrel Downloader library\n" * 4000
    files = {
        "1.0.0": {"app.exe": bytes(v1), "lib/core.dll": text, "old.txt": b"removed later\n", "empty.dat": b""},
        "1.1.0": {"app.exe": bytes(v2), "lib/core.dll": text, "old.txt": b"removed later\n", "empty.dat": b""},
        "1.10.0": {"app.exe": bytes(v3), "lib/core.dll": text + b"patched\n", "new.txt": b"new in 1.10\n",
                   "empty.dat": b""},
    }
    for version, tree in files.items():
        tree["tovrel.exe"] = b"MZ starter\n"
        for name, data in tree.items():
            write(os.path.join(root, version, name), data)
    return files


def check_feed(root, out, files):
    with open(os.path.join(out, "updates.json"), "rb") as f:
        manifest_bytes = f.read()
    doc = json.loads(manifest_bytes)
    check(doc["version"] == "1.10.0", "newest is 1.10.0 by number, not 1.1.0 by name")
    check(doc["link"] == LINK, "link as given")
    check(isinstance(doc["files"], list) and len(doc["files"]) == 5, "one entry per newest file")
    newest = files["1.10.0"]

    def local(version, obj):
        """The file a URL names: link + version + "/" + name."""
        url = doc["link"] + version + "/" + obj["name"]
        check(url.startswith(LINK), "URL under link")
        return os.path.join(out, version, obj["name"])

    def check_record(version, obj, what):
        check(set(obj) == {"name", "size", "md5"}, f"{what}: name, size, md5")
        check(isinstance(obj["size"], int) and obj["size"] >= 0, f"{what}: size is an unsigned integer")
        check(re.fullmatch(r"[0-9a-f]{32}", obj["md5"]) is not None, f"{what}: md5 is 32 lowercase hex digits")
        path = local(version, obj)
        check(os.path.isfile(path), f"{what}: {path} published")
        if os.path.isfile(path):
            check(os.path.getsize(path) == obj["size"], f"{what}: size matches")
            check(md5sum(path) == obj["md5"], f"{what}: md5sum matches")

    names = []
    for entry in doc["files"]:
        name = entry["file"]["name"]
        names.append(name)
        check(name in newest, f"{name} is a newest file")
        check_record("1.10.0", entry["file"], f"{name} file")
        check(entry["file"]["md5"] == hashlib.md5(newest[name]).hexdigest(), f"{name}: newest content")
        if "zip" in entry:
            check_record("1.10.0", entry["zip"], f"{name} zip")
            archive = local("1.10.0", entry["zip"])
            listing = subprocess.run(["7zz", "l", "-slt", archive], capture_output=True, text=True).stdout
            check(f"Path = {name}\n" in listing, f"{name}: archive holds the entry under the path")
            data = subprocess.run(["7zz", "x", "-so", archive, name], capture_output=True).stdout
            check(data == newest[name], f"{name}: archive entry equals the file")
        earlier = {k: v for k, v in entry.items() if k not in ("file", "zip")}
        contents = [e["file"]["md5"] for e in earlier.values()] + [entry["file"]["md5"]]
        check(len(set(contents)) == len(contents), f"{name}: each content listed once")
        # Walk the chain with bspatch from every earlier content.
        for version, member in earlier.items():
            source = os.path.join(root, version, name)
            check(md5sum(source) == member["file"]["md5"], f"{name} {version}: listed under its oldest version")
            current, at, steps = source, version, 0
            work = tempfile.mkdtemp()
            while at != "1.10.0" and steps < 10:
                patch = earlier.get(at, {}).get("patch")
                if patch is None:
                    break
                check_record(at, patch, f"{name} {at} patch")
                result = os.path.join(work, f"step{steps}")
                subprocess.run(["bspatch", current, result, local(at, patch)], check=True)
                digest, current, steps = md5sum(result), result, steps + 1
                at = next((k for k, v in earlier.items() if v["file"]["md5"] == digest),
                          "1.10.0" if digest == entry["file"]["md5"] else None)
                check(at is not None, f"{name}: patch from {version} leads to a listed content")
            if "patch" in member:
                check(at == "1.10.0", f"{name}: chain from {version} reaches the newest file")
            shutil.rmtree(work)
    check(names == sorted(names), "entries in path order")
    check("lib/core.dll" in names and "old.txt" not in names, "sub-directory kept, removed file gone")
    app = next(e for e in doc["files"] if e["file"]["name"] == "app.exe")
    check(set(app) == {"file", "zip", "1.0.0", "1.1.0"}, "app.exe: two earlier contents")
    check("patch" in app["1.0.0"] and "patch" in app["1.1.0"], "app.exe: both patched")
    core = next(e for e in doc["files"] if e["file"]["name"] == "lib/core.dll")
    check(set(core) == {"file", "zip", "1.0.0"}, "core.dll: the unchanged 1.1.0 content is not listed twice")
    return manifest_bytes


def feed_check(feed, *extra):
    return subprocess.run([FEED, "check", feed, *extra], capture_output=True, text=True)


def check_the_checker(root, out):
    """tovrel-feed check: clean on a good feed, local or served; one line per problem."""
    r = feed_check(out, "--releases", root)
    check(r.returncode == 0 and "0 problems" in r.stdout, f"check: clean feed passes: {r.stdout}")

    import functools
    import http.server
    import threading
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    handler = functools.partial(Quiet, directory=out)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        # The manifest's link names the publisher's URL; point it at this server.
        doc = json.load(open(os.path.join(out, "updates.json")))
        served = os.path.join(out, "served")
        os.makedirs(served, exist_ok=True)
        doc["link"] = f"http://127.0.0.1:{server.server_port}/"
        with open(os.path.join(served, "updates.json"), "w") as f:
            json.dump(doc, f)
        r = feed_check(f"http://127.0.0.1:{server.server_port}/served/", "--releases", root)
        check(r.returncode == 0 and "0 problems" in r.stdout, f"check: served feed passes: {r.stdout}{r.stderr}")
    finally:
        server.shutdown()
        shutil.rmtree(os.path.join(out, "served"), ignore_errors=True)

    damaged = os.path.join(out, "1.10.0", "new.txt")
    original = open(damaged, "rb").read()
    write(damaged, b"damaged\n")
    r = feed_check(out)
    check(r.returncode != 0 and "new.txt" in r.stdout and "differs from its record" in r.stdout,
          f"check: damaged file reported: {r.stdout}")
    write(damaged, original)
    patch = os.path.join(out, "1.0.0", "app.exe.patch")
    original = open(patch, "rb").read()
    os.remove(patch)
    r = feed_check(out)
    check(r.returncode != 0 and "does not answer" in r.stdout, f"check: missing patch reported: {r.stdout}")
    write(patch, original)
    manifest = os.path.join(out, "updates.json")
    original = open(manifest, "rb").read()
    doc = json.loads(original)
    doc["files"] = [e for e in doc["files"] if e["file"]["name"] != "tovrel.exe"]
    write(manifest, json.dumps(doc).encode())
    r = feed_check(out)
    check(r.returncode != 0 and "tovrel.exe" in r.stdout, f"check: missing starter reported: {r.stdout}")
    write(manifest, b"{not json")
    r = feed_check(out)
    check(r.returncode != 0 and "does not load" in r.stdout, f"check: invalid manifest reported: {r.stdout}")
    write(manifest, original)


def main():
    work = tempfile.mkdtemp(prefix="tovrel-feed-")
    try:
        root = os.path.join(work, "releases")
        files = make_releases(root)
        out = os.path.join(work, "out")
        r = publish(root, out, "--remove", "old.txt", "--run", "app.exe", "--prev", "1.1.0",
                    "--time", "20261224-180000")
        check(r.returncode == 0, f"publish succeeds: {r.stderr}")
        if r.returncode == 0:
            first = check_feed(root, out, files)
            check_the_checker(root, out)
            doc = json.loads(first)
            check(doc.get("remove") == ["old.txt"] and doc.get("run") == ["app.exe"], "remove and run lists")
            check(doc.get("prev") == "1.1.0" and doc.get("time") == "20261224-180000", "prev and time")
            check("from 1.0.0:" in r.stdout and "full size" in r.stdout, "summary per earlier version")
            again = os.path.join(work, "again")
            r2 = publish(root, again, "--remove", "old.txt", "--run", "app.exe", "--prev", "1.1.0",
                         "--time", "20261224-180000")
            with open(os.path.join(again, "updates.json"), "rb") as f:
                check(r2.returncode == 0 and f.read() == first, "same releases, same manifest bytes")
            r3 = publish(root, out, "--shared-archive", "all.7z", "--force")
            check(r3.returncode == 0, f"shared archive: {r3.stderr}")
            doc3 = json.load(open(os.path.join(out, "updates.json")))
            check({e["zip"]["name"] for e in doc3["files"]} == {"all.7z"}, "one shared archive")
            check_feed(root, out, files)
            r4 = publish(root, out, "--time", "now+2h", "--force")
            doc4 = json.load(open(os.path.join(out, "updates.json")))
            check(re.fullmatch(r"\d{8}-\d{6}", doc4.get("time", "")) is not None, "relative time resolved")

        # Refusals: (what, release trees, extra arguments, text expected in the message).
        big = os.path.join(work, "big")
        refusals = [
            ("version not a dotted number", {"1.0.beta": {"a": b"x"}}, [], "dotted number"),
            ("version without a dot", {"5": {"a": b"x"}}, [], "dotted number"),
            ("same version twice", {"1.0": {"a": b"x"}, "1.0.0": {"a": b"y"}}, [], "same version"),
            ("paths differing in case", {"1.0.0": {"App.dll": b"x", "app.dll": b"y"}}, [], "letter case"),
            ("non-ASCII path", {"1.0.0": {"caf\u00e9.txt": b"x"}}, [], "printable ASCII"),
            ("backslash in a name", {"1.0.0": {"a\\b": b"x"}}, [], "character"),
            ("drive-like colon", {"1.0.0": {"c:x": b"x"}}, [], "character"),
            ("device name", {"1.0.0": {"nul.txt": b"x"}}, [], "device name"),
            ("starter's own name", {"1.0.0": {"updates/x": b"x"}}, [], "keeps for itself"),
            ("same base name twice", {"1.0.0": {"a/x.dll": b"1", "b/x.dll": b"2"}}, [], "local file name"),
            ("run of a missing file", {"1.0.0": {"a": b"x"}}, ["--run", "b"], "not a file"),
            ("remove with ..", {"1.0.0": {"a": b"x"}}, ["--remove", "../a"], "'..'"),
            ("remove absolute", {"1.0.0": {"a": b"x"}}, ["--remove", "/etc/x"], "absolute"),
            ("link without /", {"1.0.0": {"a": b"x"}}, ["--link", "http://h/x"], "ending in '/'"),
            ("bad time", {"1.0.0": {"a": b"x"}}, ["--time", "tomorrow"], "--time"),
            ("4 GiB file", {"1.0.0": {"huge": 4 << 30}}, [], "4 GiB"),
        ]
        for what, trees, extra, expected in refusals:
            shutil.rmtree(big, ignore_errors=True)
            for version, tree in trees.items():
                for name, data in tree.items():
                    path = os.path.join(big, "rel", version, name)
                    if isinstance(data, int):  # a sparse file of that size
                        os.makedirs(os.path.dirname(path), exist_ok=True)
                        with open(path, "wb") as f:
                            f.truncate(data)
                    else:
                        write(path, data)
            r = publish(os.path.join(big, "rel"), os.path.join(big, "out"), *extra)
            check(r.returncode != 0, f"refuses: {what}")
            check(expected in r.stderr, f"{what}: message says '{expected}': {r.stderr.strip()}")
            check(not os.path.exists(os.path.join(big, "out", "updates.json")), f"{what}: no manifest written")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{checks[0]} checks, {len(failures)} failed")
    print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
    return 1 if failures else 0


sys.exit(main())
