#!/usr/bin/env python3
"""A release tree shaped like a real application's: many files of one base
name in different folders (translations, one messages.dat per language, help
pages), published by `tovrel-feed` and updated through `tovrel-tool update`
from each earlier release and from an empty folder. Then two large files of
one name: a download of one cut off and resumed in the next run, without the
other's download ever taking its partial data. And a feed named the way the
earlier publisher named patches and archives (by base name) still works.

Usage: twins_update_test.py TOVREL_FEED TOOL_COMMAND...
"""
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tools"))
import twins_tree  # noqa: E402
from feed_fixture import Checks, Nginx, install, make_releases, publish, run_tool, tree, write  # noqa: E402

FEED = sys.argv[1]
TOOL = sys.argv[2:]
check = Checks()
figures = []


def routes(requests):
    """Bytes the server sent per route, the manifest left out."""
    kinds = {"patch": 0, "archive": 0, "whole": 0}
    for uri, _, size in requests:
        if not uri.endswith("updates.json"):
            kinds["patch" if uri.endswith(".patch") else "archive" if uri.endswith(".7z") else "whole"] += size
    return kinds


def install_from(work, files, version_text):
    return install(os.path.join(work, "inst"), files, version_text)


def run_with_restart(work, url):
    outcome, out = run_tool(TOOL, work, "inst", url)
    if outcome == "RestartStarter":
        outcome, more = run_tool(TOOL, work, "inst", url)
        out += more
    return outcome, out


def differences(got, want):
    return (f"extra {sorted(set(got) - set(want))[:5]}, missing {sorted(set(want) - set(got))[:5]}, "
            f"differing {sorted(k for k in want if k in got and got[k] != want[k])[:5]}")


def updates_from_each_release(work, nginx):
    rel = os.path.join(work, "releases")
    versions = twins_tree.make_twins_releases(rel)
    releases = twins_tree.twins_contents()
    newest_version = versions[-1]
    feed_dir = os.path.join(nginx.www, "files")
    doc = publish(FEED, rel, feed_dir, nginx.url("files/"), "--remove", twins_tree.REMOVED)
    r = subprocess.run([FEED, "check", feed_dir, "--releases", rel], capture_output=True, text=True)
    check(r.returncode == 0, f"tovrel-feed check --releases passes:\n{r.stdout}{r.stderr}")

    # Every patch and archive has a URL of its own.
    urls = []
    for entry in doc["files"]:
        urls += [entry[k]["name"] for k in entry if k == "zip"]
        urls += [f"{k}/{v['patch']['name']}" for k, v in entry.items() if k not in ("file", "zip") and "patch" in v]
    check(len(urls) == len(set(urls)), f"patches and archives never share a URL ({len(urls)} of them)")

    newest = dict(releases[newest_version])
    newest["version"] = newest_version.encode()
    full = sum(len(d) for d in releases[newest_version].values())
    production = nginx.url("production/")
    write(os.path.join(nginx.www, "production", "updates.json"), json.dumps(doc).encode())
    for start in versions[:-1] + [None]:
        what = f"twins from {start or 'an empty folder'}"
        inst = install_from(work, releases[start] if start else {}, start)
        nginx.requests()
        outcome, out = run_with_restart(work, production)
        check(outcome == "LaunchMain", f"{what}: LaunchMain, got {outcome}\n{out}")
        got = tree(inst)
        check(got == newest, f"{what}: installation equals {newest_version} byte for byte ({differences(got, newest)})")
        kinds = routes(nginx.requests())
        figures.append(f"{what}: patch {kinds['patch']} + archive {kinds['archive']} + whole {kinds['whole']} = "
                       f"{sum(kinds.values())} bytes for an installation of {full}")
        if start:
            check(kinds["patch"] > 0 and kinds["archive"] > 0, f"{what}: changed twins by patch, new ones by archive")


def cut_download_of_one_twin(work, nginx):
    """Two 1.2 MB files of one name (half of it compressible, so each keeps
    its archive), both to be downloaded; the run is closed while the first
    comes in at 100 KB/s, and the next run resumes it."""
    rng = random.Random(5)
    files = {"tovrel.exe": b"MZ starter " * 100}
    for lang in ("de", "fr"):
        files[f"lang/{lang}/data.pak"] = bytes(rng.getrandbits(4) for _ in range(1_200_000))
    rel = os.path.join(work, "big-releases")
    for name, data in files.items():
        write(os.path.join(rel, "1.0.0", name), data)
    feed_dir = os.path.join(nginx.www, "big")
    doc = publish(FEED, rel, feed_dir, nginx.url("big/"))
    production = nginx.url("production/")
    for route in ("archive", "whole"):
        what = f"cut download of a twin ({route} route)"
        served = json.loads(json.dumps(doc))
        if route == "whole":
            for entry in served["files"]:
                entry.pop("zip", None)
        served["link"] = nginx.url("slow/big/")
        write(os.path.join(nginx.www, "production", "updates.json"), json.dumps(served).encode())
        inst = install_from(work, {"tovrel.exe": files["tovrel.exe"]}, "1.0.0")
        outcome, out = run_tool(TOOL, work, "inst", production, "--cancel-after", "2500")
        check(outcome == "DoNothing", f"{what}: closed during the download, DoNothing, got {outcome}\n{out}")
        held = {}
        for base, _, names in os.walk(os.path.join(inst, "updates")):
            for name in names:
                path = os.path.join(base, name)
                held[os.path.relpath(path, inst).replace(os.sep, "/")] = os.path.getsize(path)
        suffix = ".7z.tmp" if route == "archive" else ".tmp"
        first = f"updates/1.0.0/lang/de/data.pak{suffix}"
        check(list(held) == [first] and 0 < held[first] < 1_200_000,
              f"{what}: only the first twin's partial data is held: {held}")

        served["link"] = nginx.url("big/")
        write(os.path.join(nginx.www, "production", "updates.json"), json.dumps(served).encode())
        nginx.requests()
        outcome, out = run_tool(TOOL, work, "inst", production)
        check(outcome == "LaunchMain", f"{what}: the next run completes, got {outcome}\n{out}")
        want = dict(files, version=b"1.0.0")
        got = tree(inst)
        check(got == want, f"{what}: both twins byte for byte ({differences(got, want)})")
        sent = {uri: (status, size) for uri, status, size in nginx.requests() if "/lang/" in uri}
        ext = ".7z" if route == "archive" else ""
        sizes = {lang: next(e for e in doc["files"] if e["file"]["name"] == f"lang/{lang}/data.pak")
                 ["zip" if route == "archive" else "file"]["size"] for lang in ("de", "fr")}
        de, fr = f"/big/1.0.0/lang/de/data.pak{ext}", f"/big/1.0.0/lang/fr/data.pak{ext}"
        check(sent.get(de) == (206, sizes["de"] - held.get(first, 0)),
              f"{what}: the cut twin resumed where it stopped: {sent}")
        check(sent.get(fr, (0, 0))[1] == sizes["fr"], f"{what}: the other twin downloaded whole: {sent}")


def earlier_publishers_names(work, nginx):
    """A feed as the earlier publisher named it: every patch and archive by
    the file's base name, directly below its version."""
    rel = os.path.join(work, "plain-releases")
    releases = make_releases(rel)
    feed_dir = os.path.join(nginx.www, "plain")
    doc = publish(FEED, rel, feed_dir, nginx.url("plain/"), "--remove", "old.txt")
    renamed = 0
    for entry in doc["files"]:
        for version, obj in [(doc["version"], entry.get("zip"))] + \
                [(k, v.get("patch")) for k, v in entry.items() if k not in ("file", "zip")]:
            if obj is None or "/" not in obj["name"]:
                continue
            old_name = obj["name"].rsplit("/", 1)[1]
            os.replace(os.path.join(feed_dir, version, obj["name"]), os.path.join(feed_dir, version, old_name))
            obj["name"] = old_name
            renamed += 1
    check(renamed > 0, "the feed has files in folders to rename")
    write(os.path.join(nginx.www, "production", "updates.json"), json.dumps(doc).encode())
    newest = dict(releases["1.2.0"], version=b"1.2.0")
    for start in ("1.0.0", None):
        what = f"earlier publisher's names, from {start or 'an empty folder'}"
        inst = install_from(work, releases[start] if start else {}, start)
        nginx.requests()
        outcome, out = run_with_restart(work, nginx.url("production/"))
        check(outcome == "LaunchMain", f"{what}: LaunchMain, got {outcome}\n{out}")
        got = tree(inst)
        check(got == newest, f"{what}: installation equals 1.2.0 byte for byte ({differences(got, newest)})")
        if start:
            check(any(u.endswith("/1.0.0/core.dll.patch") for u, _, _ in nginx.requests()),
                  f"{what}: lib/core.dll came by its base-named patch")


def main():
    work = tempfile.mkdtemp(prefix="tovrel-twins-")
    nginx = None
    try:
        nginx = Nginx(work)
        updates_from_each_release(work, nginx)
        cut_download_of_one_twin(work, nginx)
        earlier_publishers_names(work, nginx)
    finally:
        if nginx:
            nginx.stop()
        shutil.rmtree(work, ignore_errors=True)
    for line in figures:
        print(line)
    return check.summary()


sys.exit(main())
