#!/usr/bin/env python3
"""tovrel-feed publish, checked with the real tools only.

Builds three small releases, publishes them, and checks the feed: every URL
names a file whose size and md5sum match its record, every archive holds its
entry (7zz), every patch chain applied with bspatch from every earlier content
ends at the newest file, the manifest has the document's shape, and the same
releases give the same manifest bytes. Then releases full of files of one base
name in different folders (twins_tree.py): path-based server names, the size
limit for patches, serial and parallel runs, the progress line. Then
signing (the times' form, where the key may lie), the usage requests and the
refusals, as tables.

Usage: feed_publish_test.py TOVREL_FEED [TOVREL_TOOL]
  TOVREL_TOOL defaults to tovrel-tool in the parent directory of TOVREL_FEED's.
"""
import fcntl
import hashlib
import json
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import release_trees  # noqa: E402
import twins_tree  # noqa: E402
from release_trees import tree, write  # noqa: E402

FEED = sys.argv[1]
TOOL = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(FEED))),
                                                          "tovrel-tool")
LINK = "http://127.0.0.1:8907/feed/"
failures = []
checks = [0]


def check(condition, what):
    checks[0] += 1
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def md5sum(path):
    out = subprocess.run(["md5sum", path], check=True, capture_output=True, text=True).stdout
    return out.split()[0]


def publish(releases, out, *extra):
    return subprocess.run([FEED, "publish", "--releases", releases, "--out", out, "--link", LINK, *extra],
                          capture_output=True, text=True)


def make_releases(root):
    """1.0.0 -> 1.1.0 -> 1.10.0 (numeric order, not name order)."""
    return release_trees.make_releases(root, ["1.0.0", "1.1.0", "1.10.0"], seed=7, program=("app.exe", 300_000),
                                       library=("lib/core.dll", 4000), starter=b"MZ starter\n",
                                       added={"new.txt": b"new in 1.10\n"})


def version_key(version):
    return tuple(int(part) for part in version.split("."))


def check_entries(root, out, doc, newest_version, newest, shared=False):
    """Every record of the manifest against the files under `out` and the
    releases under `root`; returns the entries' names in manifest order."""
    urls = {}  # every URL the manifest names, to its record

    def local(version, obj):
        """The file a URL names: link + version + "/" + name."""
        url = doc["link"] + version + "/" + obj["name"]
        check(url.startswith(LINK), "URL under link")
        record = (obj["size"], obj["md5"])
        check(urls.setdefault(url, record) == record, f"{url}: one URL, one record")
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
        check_record(newest_version, entry["file"], f"{name} file")
        check(entry["file"]["md5"] == hashlib.md5(newest[name]).hexdigest(), f"{name}: newest content")
        if "zip" in entry:
            check_record(newest_version, entry["zip"], f"{name} zip")
            if not shared:
                check(entry["zip"]["name"] == name + ".7z", f"{name}: archive named by the path")
            archive = local(newest_version, entry["zip"])
            listing = subprocess.run(["7zz", "l", "-slt", archive], capture_output=True, text=True).stdout
            check(f"Path = {name}\n" in listing, f"{name}: archive holds the entry under the path")
            data = subprocess.run(["7zz", "x", "-so", archive, name], capture_output=True).stdout
            check(data == newest[name], f"{name}: archive entry equals the file")
        earlier = {k: v for k, v in entry.items() if k not in ("file", "zip")}
        contents = [e["file"]["md5"] for e in earlier.values()] + [entry["file"]["md5"]]
        check(len(set(contents)) == len(contents), f"{name}: each content listed once")
        # Walk the chain with bspatch from every earlier content.
        for version, member in earlier.items():
            if "patch" in member:
                check(member["patch"]["name"] == name + ".patch", f"{name} {version}: patch named by the path")
            source = os.path.join(root, version, name)
            check(md5sum(source) == member["file"]["md5"], f"{name} {version}: listed under its oldest version")
            current, at, steps = source, version, 0
            work = tempfile.mkdtemp()
            while at != newest_version and steps < 10:
                patch = earlier.get(at, {}).get("patch")
                if patch is None:
                    break
                check_record(at, patch, f"{name} {at} patch")
                result = os.path.join(work, f"step{steps}")
                subprocess.run(["bspatch", current, result, local(at, patch)], check=True)
                digest, current, steps = md5sum(result), result, steps + 1
                at = next((k for k, v in earlier.items() if v["file"]["md5"] == digest),
                          newest_version if digest == entry["file"]["md5"] else None)
                check(at is not None, f"{name}: patch from {version} leads to a listed content")
            if "patch" in member:
                check(at == newest_version, f"{name}: chain from {version} reaches the newest file")
            shutil.rmtree(work)
    # Nothing on the server that the manifest does not name, no directory
    # left empty by a patch that was not worth it.
    published, empty = set(), []
    for directory, subdirs, filenames in os.walk(out):
        if not subdirs and not filenames:
            empty.append(directory)
        published.update(os.path.relpath(os.path.join(directory, f), out).replace(os.sep, "/") for f in filenames)
    named = {url[len(doc["link"]):] for url in urls} | {"updates.json"}
    check(published == named, f"published files are those named: {sorted(published ^ named)}")
    check(not empty, f"no empty directories: {empty}")
    return names


def check_feed(root, out, files, shared=False):
    with open(os.path.join(out, "updates.json"), "rb") as f:
        manifest_bytes = f.read()
    doc = json.loads(manifest_bytes)
    check(doc["version"] == "1.10.0", "newest is 1.10.0 by number, not 1.1.0 by name")
    check(doc["link"] == LINK, "link as given")
    check(isinstance(doc["files"], list) and len(doc["files"]) == 5, "one entry per newest file")
    names = check_entries(root, out, doc, "1.10.0", files["1.10.0"], shared)
    check(names == sorted(names), "entries in path order")
    check("lib/core.dll" in names and "old.txt" not in names, "sub-directory kept, removed file gone")
    app = next(e for e in doc["files"] if e["file"]["name"] == "app.exe")
    check(set(app) == {"file", "zip", "1.0.0", "1.1.0"}, "app.exe: two earlier contents")
    check("patch" in app["1.0.0"] and "patch" in app["1.1.0"], "app.exe: both patched")
    core = next(e for e in doc["files"] if e["file"]["name"] == "lib/core.dll")
    check(set(core) == {"file", "zip", "1.0.0"}, "core.dll: the unchanged 1.1.0 content is not listed twice")
    check(core["1.0.0"].get("patch", {}).get("name") == "lib/core.dll.patch", "core.dll: patch under its folder")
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


def check_applies_what_it_verified(root, out):
    """check applies the very patch bytes it verified. The served manifest
    records, for app.exe from 1.0.0, a patch (made by bsdiff) to a content no
    release has; the server answers that URL with it once and with the
    published patch, which reaches the newest file, after that. The chain
    must be reported as leading nowhere, from one request of the URL."""
    import http.server
    import threading
    scratch = tempfile.mkdtemp(dir=os.path.dirname(out))
    name = "app.exe"
    newest = open(os.path.join(root, "1.10.0", name), "rb").read()
    stray = os.path.join(scratch, "stray")
    write(stray, newest[:-1] + bytes([newest[-1] ^ 1]))
    subprocess.run(["bsdiff", os.path.join(root, "1.0.0", name), stray, os.path.join(scratch, "stray.patch")],
                   check=True)
    stray_patch = open(os.path.join(scratch, "stray.patch"), "rb").read()
    doc = json.load(open(os.path.join(out, "updates.json")))
    entry = next(e for e in doc["files"] if e["file"]["name"] == name)
    entry["1.0.0"]["patch"].update(size=len(stray_patch), md5=hashlib.md5(stray_patch).hexdigest())
    uri = f"/1.0.0/{name}.patch"
    once = {uri: stray_patch}  # what the first request of a URI gets; later ones get the published file
    requests = []

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=out, **kwargs)

        def log_message(self, *args):
            pass

        def do_GET(self):
            requests.append(self.path)
            body = manifest if self.path == "/served/updates.json" else once.pop(self.path, None)
            if body is None:
                return super().do_GET()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    doc["link"] = f"http://127.0.0.1:{server.server_port}/"
    manifest = json.dumps(doc).encode()
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        r = feed_check(f"http://127.0.0.1:{server.server_port}/served/", "--releases", root)
    finally:
        server.shutdown()
        server.server_close()
        shutil.rmtree(scratch, ignore_errors=True)
    check(r.returncode != 0 and f"{name}: the patch of 1.0.0 leads to a content the manifest does not list" in r.stdout,
          f"check: the verified patch is the one applied: {r.stdout}")
    check(requests.count(uri) == 1, f"check: each patch fetched once: {requests.count(uri)} requests of {uri}")


def on_terminal(argv, limit_seconds=300):
    """Runs a program with a pseudo-terminal as its standard streams; its exit
    code and everything it wrote."""
    master, slave = pty.openpty()
    # Wide enough that no progress line is cut to the width.
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 250, 0, 0))
    try:
        process = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave)
    finally:
        os.close(slave)
    output = b""
    deadline = time.monotonic() + limit_seconds
    try:
        for _ in range(100_000):
            if time.monotonic() > deadline:
                break
            ready, _, _ = select.select([master], [], [], 1)
            if not ready:
                if process.poll() is not None:
                    break
                continue
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the terminal's other end is closed: the program ended
                break
            if not chunk:
                break
            output += chunk
    finally:
        os.close(master)
    try:
        code = process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        code = process.wait(timeout=30)
    return code, output


def check_twins(work):
    """Files of one base name in different folders, across three releases:
    archives and patches named by the path, all distinct, each applying with
    bspatch and unpacking with 7zz; then the patch size limit, serial and
    parallel runs, and the progress line on a terminal."""
    root = os.path.join(work, "twins")
    versions = twins_tree.make_twins_releases(root)
    contents = twins_tree.twins_contents()
    newest_version = versions[-1]
    newest = contents[newest_version]
    out = os.path.join(work, "twins-out")
    r = publish(root, out)
    check(r.returncode == 0, f"twins: publish succeeds: {r.stderr}")
    if r.returncode != 0:
        return
    check("\r" not in r.stdout + r.stderr and "\x1b" not in r.stdout + r.stderr, "twins: plain output off a terminal")
    check(r.stderr == "", f"twins: nothing on stderr off a terminal: {r.stderr!r}")
    doc = json.load(open(os.path.join(out, "updates.json")))
    check(doc["version"] == newest_version, "twins: newest version")
    check_entries(root, out, doc, newest_version, newest)
    entries = {e["file"]["name"]: e for e in doc["files"]}
    check(set(entries) == set(newest), "twins: one entry per newest file")
    check(sum(name.endswith("/messages.dat") for name in entries) >= 30, "twins: thirty and more of one base name")
    check(twins_tree.REMOVED not in entries, "twins: the removed file is gone")

    server = []  # every archive and patch, as VERSION/NAME
    for name, entry in entries.items():
        if "zip" in entry:
            server.append(newest_version + "/" + entry["zip"]["name"])
        server += [version + "/" + member["patch"]["name"]
                   for version, member in entry.items() if version not in ("file", "zip") and "patch" in member]
    check(len(server) == len(set(server)), "twins: archive and patch names all distinct")
    for expected in (f"{newest_version}/locale/de/LC_MESSAGES/app.mo.7z", "1.0.0/locale/de/LC_MESSAGES/app.mo.patch",
                     "1.1.0/lang/de/messages.dat.patch", "1.0.0/lang/de/messages.dat.patch"):
        check(expected in server, f"twins: {expected} published")
    changed = sorted(set(twins_tree.CHANGED["1.1.0"] + twins_tree.CHANGED["1.2.0"]))
    for path in changed:
        patched = any("patch" in member for version, member in entries[path].items() if version not in ("file", "zip"))
        check(patched == (path != twins_tree.REWRITTEN), f"twins: changed {path} has a patch unless rewritten")
    # Its patch to the newest is not worth it, and the one before leads
    # only there: neither is left, nor the folders made for them.
    for version in versions[:-1]:
        folder = os.path.join(out, version, os.path.dirname(twins_tree.REWRITTEN))
        check(not os.path.exists(folder), f"twins: nothing left in {folder}")
    for path in twins_tree.ADDED:
        check(set(entries[path]) == {"file", "zip"}, f"twins: new {path} comes by archive")

    # Each patch, applied with bspatch to its release's file, gives the file
    # of the next listed content.
    scratch = os.path.join(work, "twins-scratch")
    os.makedirs(scratch, exist_ok=True)
    for name, entry in entries.items():
        earlier = sorted((k for k in entry if k not in ("file", "zip")), key=version_key)
        for i, version in enumerate(earlier):
            patch = entry[version].get("patch")
            if patch is None:
                continue
            target = earlier[i + 1] if i + 1 < len(earlier) else newest_version
            result = os.path.join(scratch, "result")
            subprocess.run(["bspatch", os.path.join(root, version, name), result,
                            os.path.join(out, version, patch["name"])], check=True)
            with open(result, "rb") as f:
                check(f.read() == contents[target][name], f"twins: {name} patch from {version} gives the {target} file")

    r = feed_check(out, "--releases", root)
    check(r.returncode == 0 and "0 problems" in r.stdout, f"twins: check passes: {r.stdout}")

    published = tree(out)
    for jobs in ("1", "4"):
        again = os.path.join(work, f"twins-jobs-{jobs}")
        r = publish(root, again, "--jobs", jobs)
        check(r.returncode == 0 and tree(again) == published,
              f"twins: --jobs {jobs} publishes the same bytes: {r.stderr}")

    # bsdiff failing for one file among others running at once: the run
    # fails, says why, and writes no manifest.
    fake = os.path.join(work, "failing-bsdiff")
    os.makedirs(fake)
    with open(os.path.join(fake, "bsdiff"), "w") as f:
        f.write('#!/bin/sh\ncase "$2" in */lang/it/*) echo "stand-in refuses $2" >&2; exit 3;; esac\n'
                f'exec {shutil.which("bsdiff")} "$@"\n')
    os.chmod(os.path.join(fake, "bsdiff"), 0o755)
    failing = os.path.join(work, "twins-failing")
    r = subprocess.run([FEED, "publish", "--releases", root, "--out", failing, "--link", LINK, "--jobs", "4"],
                       capture_output=True, text=True, timeout=300,
                       env=dict(os.environ, PATH=fake + os.pathsep + os.environ["PATH"]))
    check(r.returncode == 1 and "patching lang/it/messages.dat from 1.0.0: bsdiff failed" in r.stderr
          and "stand-in refuses" in r.stderr, f"twins: a failing bsdiff fails the run: {r.stderr}")
    check(not os.path.exists(os.path.join(failing, "updates.json")), "twins: no manifest after a failing bsdiff")

    # A limit of 1 KB leaves only the small help pages with patches.
    limited = os.path.join(work, "twins-limited")
    r = publish(root, limited, "--max-patch-size", "1K")
    check(r.returncode == 0, f"twins: --max-patch-size 1K: {r.stderr}")
    if r.returncode == 0:
        doc = json.load(open(os.path.join(limited, "updates.json")))
        check_entries(root, limited, doc, newest_version, newest)
        for entry in doc["files"]:
            name = entry["file"]["name"]
            sizes = [len(contents[v][name]) for v in versions if name in contents[v]]
            patched = any("patch" in m for k, m in entry.items() if k not in ("file", "zip"))
            if name == twins_tree.REWRITTEN:
                check(not patched, f"twins: rewritten {name} has no patch")
            elif name in changed and max(sizes) > 1024:
                check(not patched, f"twins: {name} above 1 KB has no patch")
                check(re.search(rf"^  no patch for {re.escape(name)} \(.* is above --max-patch-size 1 KB\)$",
                                r.stdout, re.M) is not None, f"twins: the summary says why {name} has no patch")
            elif name in changed:
                check(patched, f"twins: {name} within 1 KB keeps its patch")
        r = feed_check(limited, "--releases", root)
        check(r.returncode == 0 and "0 problems" in r.stdout, f"twins: limited feed passes the check: {r.stdout}")

    code, output = on_terminal([FEED, "publish", "--releases", root, "--out", out, "--link", LINK, "--force"])
    check(code == 0, f"twins: publish on a terminal succeeds: {output[-2000:]!r}")
    for step in (rb"measuring 1\.0\.0/\S+", rb"packing \S+", rb"patching \S+ from 1\.[01]\.0"):
        check(re.search(rb"\r\[\d+:\d\d\] \d+/\d+ " + step, output) is not None,
              f"twins: progress line for {step!r} on a terminal")
    check(b"\r\x1b[Kversion " + newest_version.encode() in output, "twins: progress line cleared before the summary")
    check(tree(out) == published, "twins: same feed on a terminal")


def file_objects(doc, out=None, root=None):
    """(file object, where its bytes lie) for every file object of a manifest:
    the newest file and its archive (served), each earlier file (in the
    releases) and its patch (served)."""
    newest = doc["version"]
    for entry in doc["files"]:
        for key, value in entry.items():
            if key in ("file", "zip"):
                yield value, out and os.path.join(out, newest, value["name"])
            else:
                if "file" in value:
                    yield value["file"], root and os.path.join(root, key, value["file"]["name"])
                if "patch" in value:
                    yield value["patch"], out and os.path.join(out, key, value["patch"]["name"])


def check_signing(work, root):
    """keygen, publish --sign and check --public-key: the key file, SHA-256 in
    every file object, the signature of the exact manifest bytes, and what the
    checker refuses."""
    key, other = os.path.join(work, "feed.key"), os.path.join(work, "other.key")
    r = subprocess.run([FEED, "keygen", "--out", key], capture_output=True, text=True)
    public = r.stdout.strip()
    check(r.returncode == 0 and re.fullmatch(r"[0-9a-f]{64}", public) is not None, f"keygen prints a key: {r.stdout}")
    check(os.stat(key).st_mode & 0o777 == 0o600, f"the key file is its owner's only: {oct(os.stat(key).st_mode)}")
    before = open(key, "rb").read()
    r = subprocess.run([FEED, "keygen", "--out", key], capture_output=True, text=True)
    check(r.returncode != 0 and "never replaced" in r.stderr and open(key, "rb").read() == before,
          f"keygen never replaces a key file: {r.stderr}")
    other_public = subprocess.run([FEED, "keygen", "--out", other], capture_output=True, text=True).stdout.strip()

    out = os.path.join(work, "signed")
    r = publish(root, out, "--remove", "old.txt", "--sign", key)
    check(r.returncode == 0, f"publish --sign: {r.stderr}")
    manifest, signature = os.path.join(out, "updates.json"), os.path.join(out, "updates.json.sig")
    check(re.fullmatch(r"[0-9a-f]{128}\n", open(signature).read()) is not None, "updates.json.sig: 128 hex digits")
    doc = json.load(open(manifest))
    for obj, path in file_objects(doc, out, root):
        check(obj.get("sha256") == hashlib.sha256(open(path, "rb").read()).hexdigest(),
              f"sha256 of {path}: {obj.get('sha256')}")
    r = feed_check(out, "--releases", root, "--public-key", public)
    check(r.returncode == 0 and "0 problems" in r.stdout, f"check --public-key: a good signed feed: {r.stdout}")
    unsigned = json.load(open(os.path.join(work, "out", "updates.json")))
    check(not any("sha256" in obj for obj, _ in file_objects(unsigned)) and
          not os.path.exists(os.path.join(work, "out", "updates.json.sig")), "an unsigned feed has no SHA-256, no .sig")
    # When it was signed, in UTC: now unless --signed-at says; never in an
    # unsigned feed.
    check(re.fullmatch(r"\d{8}-\d{6}", doc.get("signed", "")) is not None and "signed" not in unsigned,
          f"\"signed\" in a signed feed only: {doc.get('signed')}")
    # Every time is YYYYMMDD-hhmmss or now[+-]N(s|m|h|d): the starter compares
    # them as text, so a "T" in the middle would sort after every "-" time.
    # (option, value, accepted, the manifest's field)
    times = [(option, value, ok, field)
             for option, field in (("--time", "time"), ("--expires", "expires"), ("--signed-at", "signed"))
             for value, ok in (("20260601-120000", True), ("now", True), ("now-1h", True), ("now+30d", True),
                               ("20260601T120000", False), ("20260601 120000", False), ("20260601_120000", False),
                               ("2026060-1120000", False), ("20260601-12000", False), ("noon", False),
                               ("now+-30d", False), ("now+ 30d", False), ("now+30", False), ("now+30d ", False),
                               ("now+99999999999d", False))]
    for option, when, ok, field in times:
        at = os.path.join(work, "times")
        shutil.rmtree(at, ignore_errors=True)
        r = publish(root, at, "--sign", key, option, when)
        written = json.load(open(os.path.join(at, "updates.json"))).get(field) if r.returncode == 0 else None
        what = f"{option} {when!r}: exit {r.returncode}, {field} {written}, {r.stderr.strip()}"
        if ok:
            check(r.returncode == 0 and re.fullmatch(r"\d{8}-\d{6}", written or "") is not None and
                  (when[0] != "2" or written == when), what)
        else:
            check(r.returncode != 0 and option in r.stderr and not os.path.exists(at), what)

    # (what, file to change, its new bytes or None to delete it, key, text expected in the problem)
    good_manifest, good_signature = open(manifest, "rb").read(), open(signature, "rb").read()
    app = os.path.join(out, "1.10.0", "app.exe")
    good_app = open(app, "rb").read()
    tampered = [
        ("manifest changed by one byte", manifest, good_manifest.replace(b'"1.10.0"', b'"1.10.1"', 1), public,
         "signature"),
        ("signature by another key", None, None, other_public, "signature"),
        ("no signature", signature, None, public, "no updates.json.sig"),
        ("empty signature", signature, b"", public, "signature"),
        ("truncated signature", signature, good_signature[:64], public, "signature"),
        ("a served file changed, size kept", app, bytes(b ^ 1 for b in good_app[:16]) + good_app[16:], public,
         "SHA-256"),
    ]
    for what, path, data, key_text, expected in tampered:
        if path and data is None:
            os.remove(path)
        elif path:
            write(path, data)
        r = feed_check(out, "--public-key", key_text)
        check(r.returncode != 0 and expected in r.stdout, f"check --public-key refuses: {what}: {r.stdout}")
        write(manifest, good_manifest)
        write(signature, good_signature)
        write(app, good_app)


def check_key_placement(work):
    """--sign with a key that publishing would delete (in --out, which --force
    empties) or publish (in --releases) is refused, links resolved, before
    anything is written; a key others may read signs, with a warning."""
    base = os.path.join(work, "placement")
    # (what, where keygen puts the key, links made (link: target), --sign, --out, text expected)
    placements = [
        ("a key in --out", "out/feed.key", {}, "out/feed.key", "out", "inside --out"),
        ("a key in --out by a linked folder", "out/feed.key", {"keys": "out"}, "keys/feed.key", "out",
         "inside --out"),
        ("--out named through a linked folder", "out/feed.key", {"to-base": "."}, "out/feed.key", "to-base/out",
         "inside --out"),
        ("--out the key itself", "keys/feed.key", {}, "keys/feed.key", "keys/feed.key", "inside --out"),
        ("a key in a release", "rel/1.0.0/feed.key", {}, "rel/1.0.0/feed.key", "new-out", "inside --releases"),
        ("a key in --releases beside the releases", "rel/feed.key", {}, "rel/feed.key", "new-out",
         "inside --releases"),
        ("a key in a release by a linked folder", "rel/1.0.0/feed.key", {"keys": "rel/1.0.0"}, "keys/feed.key",
         "new-out", "inside --releases"),
    ]
    for what, key, links, sign, out, expected in placements:
        shutil.rmtree(base, ignore_errors=True)
        release_trees.write_releases(os.path.join(base, "rel"), {"1.0.0": {"tovrel.exe": b"MZ 1\n", "a": b"a"},
                                                                 "1.1.0": {"tovrel.exe": b"MZ 2\n", "a": b"b"}})
        r = publish(os.path.join(base, "rel"), os.path.join(base, "out"))  # an earlier feed in out/
        os.makedirs(os.path.dirname(os.path.join(base, key)), exist_ok=True)
        made = subprocess.run([FEED, "keygen", "--out", os.path.join(base, key)], capture_output=True, text=True)
        for link, target in links.items():
            os.symlink(os.path.join(base, target), os.path.join(base, link))
        before = tree(base)
        r = publish(os.path.join(base, "rel"), os.path.join(base, out), "--force", "--sign", os.path.join(base, sign))
        check(made.returncode == 0 and r.returncode != 0 and expected in r.stderr,
              f"--sign refuses {what}: exit {r.returncode}, {r.stderr.strip()}")
        check(tree(base) == before, f"{what}: nothing written or deleted")

    # The key is used whatever its mode; one others may read is named.
    for mode, warned in ((0o600, False), (0o400, False), (0o640, True), (0o604, True), (0o660, True)):
        shutil.rmtree(base, ignore_errors=True)
        release_trees.write_releases(os.path.join(base, "rel"), {"1.0.0": {"tovrel.exe": b"MZ\n"}})
        key = os.path.join(base, "feed.key")
        subprocess.run([FEED, "keygen", "--out", key], capture_output=True, check=True)
        os.chmod(key, mode)
        r = publish(os.path.join(base, "rel"), os.path.join(base, "out"), "--sign", key)
        said = "warning" in r.stderr and key in r.stderr and "chmod 600" in r.stderr
        check(r.returncode == 0 and os.path.isfile(os.path.join(base, "out", "updates.json.sig")) and
              said == warned and (warned or r.stderr == ""),
              f"a key of mode {oct(mode)}: signed, {'a' if warned else 'no'} warning: {r.stderr.strip()}")


def check_usage():
    """--help and -h print the usage on stdout with success; wrong usage
    prints it on stderr with failure."""
    usages = [  # (program, arguments, exit code, text of the usage)
        (FEED, ["--help"], 0, "usage: tovrel-feed publish"),
        (FEED, ["-h"], 0, "usage: tovrel-feed publish"),
        (FEED, ["publish", "--help"], 0, "--max-patch-size SIZE"),
        (FEED, ["publish", "-h"], 0, "--jobs N"),
        (FEED, ["check", "--help"], 0, "tovrel-feed check FEED"),
        (FEED, [], 2, "usage: tovrel-feed publish"),
        (FEED, ["publish", "--bogus"], 2, "usage: tovrel-feed publish"),
        (FEED, ["frobnicate"], 2, "usage: tovrel-feed publish"),
        (TOOL, ["--help"], 0, "usage: tovrel-tool COMMAND"),
        (TOOL, ["-h"], 0, "md5 PATH"),
        (TOOL, [], 1, "usage: tovrel-tool COMMAND"),
        (TOOL, ["frobnicate"], 1, "usage: tovrel-tool COMMAND"),
    ]
    for program, args, code, text in usages:
        what = f"{os.path.basename(program)} {' '.join(args)}"
        if not os.path.isfile(program):
            check(False, f"{what}: {program} not built (pass TOVREL_TOOL)")
            continue
        r = subprocess.run([program, *args], capture_output=True, text=True, timeout=60)
        check(r.returncode == code, f"{what}: exit code {r.returncode}, expected {code}")
        shown, silent = (r.stdout, r.stderr) if code == 0 else (r.stderr, r.stdout)
        check(text in shown and silent == "", f"{what}: usage on {'stdout' if code == 0 else 'stderr'}: {shown!r}")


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
            check_applies_what_it_verified(root, out)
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
            check_feed(root, out, files, shared=True)
            # Each file in a block of its own, so that extracting one decodes
            # no other file.
            listing = subprocess.run(["7zz", "l", "-slt", os.path.join(out, "1.10.0", "all.7z")],
                                     capture_output=True, text=True).stdout
            blocks = re.search(r"^Blocks = (\d+)$", listing, re.M)
            stored = sum(1 for data in files["1.10.0"].values() if data)
            check(blocks is not None and int(blocks.group(1)) == stored and "Solid = -" in listing,
                  f"shared archive: one block per file ({stored}): {blocks and blocks.group(0)}")
            r4 = publish(root, out, "--time", "now+2h", "--force")
            check(r4.returncode == 0, f"relative time: {r4.stderr}")
            doc4 = json.load(open(os.path.join(out, "updates.json")))
            check(re.fullmatch(r"\d{8}-\d{6}", doc4.get("time", "")) is not None, "relative time resolved")

        check_twins(work)
        check_usage()
        check_signing(work, root)
        check_key_placement(work)

        # Refusals: (what, release trees, extra arguments, text expected in the message).
        # A ("symlink", target) in a tree is a symbolic link.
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
            ("the record of a starter with a key", {"1.0.0": {"Version.Floor": b"x"}}, [], "keeps for itself"),
            ("a file named as another's archive", {"1.0.0": {"x.dll": b"1", "x.dll.7z": b"2"}}, [],
             "would both be 1.0.0/x.dll.7z on the server"),
            ("an archive name in another case", {"1.0.0": {"x": b"1", "X.7z": b"2"}}, [], "on the server"),
            ("a file named as the shared archive", {"1.0.0": {"all.7z": b"x"}}, ["--shared-archive", "all.7z"],
             "on the server"),
            ("an archive where a folder must be", {"1.0.0": {"x": b"1", "x.7z/y": b"2"}}, [], "needs a directory"),
            ("a patch where a folder must be",
             {"1.0.0": {"a": b"1", "a.patch/b": b"2"}, "1.1.0": {"a": b"11", "a.patch/b": b"22"}}, [],
             "needs a directory"),
            ("a file link", {"1.0.0": {"sbin/x": b"x"}, "1.1.0": {"sbin/y": b"y", "sbin/x": ("symlink", "y")}}, [],
             "1.1.0/sbin/x is a symbolic link: Windows installations hold no links; replace it with the file"),
            ("a directory link", {"1.0.0": {"real/f": b"x", "data": ("symlink", "real")}}, [],
             "1.0.0/data is a symbolic link: Windows installations hold no links; replace it with the directory"),
            ("a dangling link", {"1.0.0": {"a": b"x", "gone": ("symlink", "nowhere")}}, [], "is a symbolic link"),
            ("patch size not a size", {"1.0.0": {"a": b"x"}}, ["--max-patch-size", "12X"], "--max-patch-size"),
            ("no jobs", {"1.0.0": {"a": b"x"}}, ["--jobs", "0"], "--jobs"),
            ("run of a missing file", {"1.0.0": {"a": b"x"}}, ["--run", "b"], "not a file"),
            ("remove with ..", {"1.0.0": {"a": b"x"}}, ["--remove", "../a"], "'..'"),
            ("remove absolute", {"1.0.0": {"a": b"x"}}, ["--remove", "/etc/x"], "absolute"),
            ("link without /", {"1.0.0": {"a": b"x"}}, ["--link", "http://h/x"], "ending in '/'"),
            ("bad time", {"1.0.0": {"a": b"x"}}, ["--time", "tomorrow"], "--time"),
            ("4 GiB file", {"1.0.0": {"huge": 4 << 30}}, [], "4 GiB"),
        ]
        for what, trees, extra, expected in refusals:
            shutil.rmtree(big, ignore_errors=True)
            for version, files in trees.items():
                for name, data in files.items():
                    path = os.path.join(big, "rel", version, name)
                    if isinstance(data, tuple):
                        os.makedirs(os.path.dirname(path), exist_ok=True)
                        os.symlink(data[1], path)
                    elif isinstance(data, int):  # a sparse file of that size
                        os.makedirs(os.path.dirname(path), exist_ok=True)
                        with open(path, "wb") as f:
                            f.truncate(data)
                    else:
                        write(path, data)
            r = publish(os.path.join(big, "rel"), os.path.join(big, "out"), *extra)
            check(r.returncode != 0, f"refuses: {what}")
            check(expected in r.stderr, f"{what}: message says '{expected}': {r.stderr.strip()}")
            check(not os.path.exists(os.path.join(big, "out", "updates.json")), f"{what}: no manifest written")
            check(not os.path.exists(os.path.join(big, "out")), f"{what}: nothing written to --out")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{checks[0]} checks, {len(failures)} failed")
    print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
    return 1 if failures else 0


sys.exit(main())
