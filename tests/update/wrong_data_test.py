#!/usr/bin/env python3
"""Wrong data from the update server, through `tovrel-tool update`.

Files whose digest does not match their record, a truncated archive, a patch
made for another base file, a patch and archives that decode to other bytes
(refused before they are decoded) and an archive whose entry is longer than
the file, manifests broken in each way the reader refuses, and names that
would leave the installation directory. Nothing wrong may
ever be put in place: each case ends with the newest installation (when
another route is left) or with the installation unchanged, and with the
outcome the procedure gives for its exit.

Usage: wrong_data_test.py TOVREL_FEED TOOL_COMMAND...
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fault_feed_server import FaultFeedServer  # noqa: E402
from feed_fixture import (Checks, forged_patch, install, make_releases, publish, read, record, run_tool, tree,  # noqa: E402
                          without_work_dir, write)

FEED = sys.argv[1]
TOOL = sys.argv[2:]
check = Checks()


def flip_byte(path, at):
    data = bytearray(read(path))
    data[at] ^= 0x55
    write(path, bytes(data))


def main():
    work = tempfile.mkdtemp(prefix="tovrel-wrong-")
    www = os.path.join(work, "www")
    server = FaultFeedServer(www)
    try:
        cases(work, www, server)
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)
    return check.summary()


def cases(work, www, server):
    rel = os.path.join(work, "releases")
    releases = make_releases(rel)
    feed = os.path.join(www, "files")
    doc = publish(FEED, rel, feed, server.url("files/"), "--remove", "old.txt")
    newest = dict(releases["1.2.0"], version=b"1.2.0")
    old = dict(releases["1.0.0"])
    no_app = {k: v for k, v in old.items() if k != "app.bin"}
    inst = os.path.join(work, "inst")
    outside = os.path.join(work, "escaped.txt")

    def entry(manifest, name):
        return next(e for e in manifest["files"] if e["file"]["name"] == name)

    def copy_feed(case):
        """A copy of the feed under its own link, and its manifest."""
        target = os.path.join(www, case)
        shutil.copytree(feed, target)
        manifest = json.loads(json.dumps(doc))
        manifest["link"] = server.url(case + "/")
        return target, manifest

    def run(what, manifest, files, version, expect, outcome_expected):
        write(os.path.join(www, "production", "updates.json"),
              manifest if isinstance(manifest, bytes) else json.dumps(manifest).encode())
        install(inst, files, version)
        before = tree(inst)
        server.clear()
        outcome, out = run_tool(TOOL, work, "inst", server.url("production/"))
        uris = [e[0] for e in server.clear()]
        got = tree(inst)
        check(outcome == outcome_expected, f"{what}: outcome {outcome_expected}, got {outcome}\n{out}")
        if expect == "newest":
            check(got == newest, f"{what}: newest installation byte for byte "
                                 f"(differing {sorted(k for k in set(got) | set(newest) if got.get(k) != newest.get(k))})")
        else:
            check(without_work_dir(got) == before, f"{what}: installation unchanged "
                  f"(differing {sorted(k for k in set(got) | set(before) if got.get(k) != before.get(k))})")
        check(not os.path.exists(outside), f"{what}: nothing written outside the installation")
        print(f"{what}: {outcome}, {'newest' if got == newest else 'unchanged' if expect != 'newest' else 'WRONG'}; "
              f"requests {[u for u in uris if not u.endswith('updates.json')]}", flush=True)
        return uris

    # A whole file that does not match its record, with no other route: the
    # installed program is launched unchanged, or 306 without a version file.
    case, manifest = copy_feed("bad-whole")
    app = entry(manifest, "app.bin")
    for key in [k for k in app if k != "file"]:
        del app[key]
    flip_byte(os.path.join(case, "1.2.0", "app.bin"), 1000)
    for version, outcome in (("1.0.0", "LaunchMain"), (None, "BadUpdateData")):
        run(f"whole file with a wrong digest, version file {version}", manifest, no_app, version, "unchanged",
            outcome)

    # Damaged data with another route left: the next route brings the newest
    # installation. Each case alters its own copy of the feed.
    def bad_archive(case, manifest):
        # Its entry fails its check on extraction.
        flip_byte(os.path.join(case, "1.2.0", "app.bin.7z"), 200_000)

    def short_archive(case, manifest):
        # Listed with its own size and digest.
        path = os.path.join(case, "1.2.0", "app.bin.7z")
        write(path, read(path)[:150_000])
        entry(manifest, "app.bin")["zip"] = record(path)

    def bad_patch(case, manifest):
        flip_byte(os.path.join(case, "1.0.0", "app.bin.patch"), 60)

    def other_base(case, manifest):
        # 1.1.0's patch listed for 1.0.0 with its own digest: its result
        # matches no version.
        path = os.path.join(case, "1.0.0", "app.bin.patch")
        subprocess.run(["bsdiff", os.path.join(rel, "1.1.0", "app.bin"), os.path.join(rel, "1.2.0", "app.bin"),
                        path], check=True)
        entry(manifest, "app.bin")["1.0.0"]["patch"] = record(path)

    next_route = [
        ("archive with a wrong digest", "bad-archive", bad_archive, no_app, ["1.2.0/app.bin"]),
        ("truncated archive", "short-archive", short_archive, no_app, ["1.2.0/app.bin"]),
        ("patch with a wrong digest", "bad-patch", bad_patch, old, ["1.2.0/app.bin.7z"]),
        ("patch for another base file", "other-base", other_base, old, ["1.0.0/app.bin.patch", "1.2.0/app.bin.7z"]),
    ]
    for what, name, alter, files, wanted in next_route:
        case, manifest = copy_feed(name)
        alter(case, manifest)
        uris = run(what, manifest, files, "1.0.0", "newest", "LaunchMain")
        check(all(f"/{name}/{u}" in uris for u in wanted), f"{what}: fetched {wanted}")

    forged_routes(work, releases, copy_feed, entry, run, inst, no_app, old)

    # Manifests the reader refuses: nothing is updated; the installed
    # program is launched, or 306 without a version file.
    def edited(change):
        manifest = json.loads(json.dumps(doc))
        change(manifest)
        return manifest

    def set_name(manifest, name, index=0):
        manifest["files"][index]["file"]["name"] = name

    invalid = [
        ("not JSON", b"{\"version\": \"1.2.0\", \"link\": "),
        ("HTML error page", b"<html><body>502 Bad Gateway</body></html>"),
        ("empty object", b"{}"),
        ("array root", b"[]"),
        ("no version", edited(lambda m: m.pop("version"))),
        ("empty version", edited(lambda m: m.update(version=""))),
        ("version as a number", edited(lambda m: m.update(version=1.2))),
        ("no link", edited(lambda m: m.pop("link"))),
        ("empty link", edited(lambda m: m.update(link=""))),
        ("no files", edited(lambda m: m.update(files=[]))),
        ("no usable file", edited(lambda m: m.update(files=[{"file": {"size": 3}}]))),
        ("negative size", edited(lambda m: m["files"][0]["file"].update(size=-1))),
        ("size as text", edited(lambda m: m["files"][0]["file"].update(size="400000"))),
        ("size beyond 32 bits", edited(lambda m: m["files"][0]["file"].update(size=2 ** 32))),
        ("name as an object", edited(lambda m: m["files"][0]["file"].update(name={"a": 1}))),
        ("remove list of numbers", edited(lambda m: m.update(remove=[1, 2]))),
        # Names that would leave the installation directory.
        ("parent in a file name", edited(lambda m: set_name(m, "../escaped.txt"))),
        ("parent inside a file name", edited(lambda m: set_name(m, "lib/../../escaped.txt"))),
        ("backslash parent", edited(lambda m: set_name(m, "lib\\..\\..\\escaped.txt"))),
        ("absolute file name", edited(lambda m: set_name(m, os.path.join(work, "escaped.txt")))),
        ("drive in a file name", edited(lambda m: set_name(m, "C:/escaped.txt"))),
        ("network file name", edited(lambda m: set_name(m, "\\\\127.0.0.1\\share\\escaped.txt"))),
        ("parent in the remove list", edited(lambda m: m.update(remove=["../keep.txt"]))),
        ("parent in the run list", edited(lambda m: m.update(run=["../escaped.txt"]))),
        ("parent in a version key", edited(lambda m: m["files"][0].update({"../..": m["files"][0]["1.0.0"]}))),
        ("parent as the version", edited(lambda m: m.update(version=".."))),
    ]
    # The file the remove-list case aims at exists, so a delete would show.
    keep = os.path.join(work, "keep.txt")
    write(keep, b"outside\n")
    for what, manifest in invalid:
        run(f"invalid manifest ({what})", manifest, old, "1.0.0", "unchanged", "LaunchMain")
        check(os.path.exists(keep), f"invalid manifest ({what}): file outside kept")
    for what, manifest in invalid[:1] + invalid[16:17]:
        run(f"invalid manifest ({what}), no version file", manifest, old, None, "unchanged", "BadUpdateData")


def forged_routes(work, releases, copy_feed, entry, run, inst, no_app, old):
    """Patches and archives that decode, but to other bytes (made by the real
    bsdiff and 7zz): each is refused before its decoder sees it, like a
    download that failed, and the next route is asked for. What a decoder
    leaves shows in a run that ends without the whole file: a patch applied
    changes the working copy (updates/app.bin, a copy of the installed file
    until then), an entry extracted is left as updates/1.2.0/app.bin. With
    the whole file served, the installation ends as the newest release."""
    old_app = releases["1.0.0"]["app.bin"]
    new_app = releases["1.2.0"]["app.bin"]
    forged = os.path.join(work, "forged")
    forged_patch(forged, old_app, "app.bin.patch")

    def pack(name, content):
        folder = os.path.join(forged, name + "-entry")
        write(os.path.join(folder, "app.bin"), content)
        archive = os.path.join(forged, name + ".7z")
        subprocess.run(["7zz", "a", "-bd", "-y", archive, "app.bin"], cwd=folder, check=True, capture_output=True)
        return read(archive)

    other_bytes = pack("other", b"other bytes\n" * 100)
    # The newest file with more after it: its own archive record matches,
    # only the entry's size differs from the file's record.
    longer = pack("longer", new_app + b"longer than its record\n" * 1000)

    def padded(path, data):
        # Only the digest tells the file from the one its record names.
        check(len(data) <= len(read(path)), f"the forged {os.path.basename(path)} fits its record")
        write(path, data + bytes(len(read(path)) - len(data)))

    def patch_and_archive(case, manifest):
        padded(os.path.join(case, "1.0.0", "app.bin.patch"), read(os.path.join(forged, "app.bin.patch")))
        padded(os.path.join(case, "1.2.0", "app.bin.7z"), other_bytes)

    def archive_only(case, manifest):
        padded(os.path.join(case, "1.2.0", "app.bin.7z"), other_bytes)

    def longer_entry(case, manifest):
        path = os.path.join(case, "1.2.0", "app.bin.7z")
        write(path, longer)
        entry(manifest, "app.bin")["zip"] = record(path)

    patch_uri, archive_uri, whole_uri = "1.0.0/app.bin.patch", "1.2.0/app.bin.7z", "1.2.0/app.bin"
    # (what, case, alter, installed files, routes asked for in order)
    table = [
        ("a patch and an archive that decode to other bytes", "forged-both", patch_and_archive, old,
         [patch_uri, archive_uri, whole_uri]),
        ("an archive that decodes to other bytes", "forged-archive", archive_only, no_app, [archive_uri, whole_uri]),
        ("an archive whose entry is longer than the file", "longer-entry", longer_entry, no_app,
         [archive_uri, whole_uri]),
    ]
    for what, name, alter, files, routes in table:
        case, manifest = copy_feed(name)
        alter(case, manifest)
        whole = os.path.join(case, *whole_uri.split("/"))
        whole_data = read(whole)
        os.remove(whole)
        uris = run(f"{what}, no whole file", manifest, files, "1.0.0", "unchanged", "LaunchMain")
        asked = [u for u in dict.fromkeys(uris) if u in [f"/{name}/{r}" for r in routes]]
        check(asked == [f"/{name}/{r}" for r in routes], f"{what}: {routes} asked for in turn, got {uris}")
        if "app.bin" in files:
            check(read(os.path.join(inst, "updates", "app.bin")) == old_app, f"{what}: the patch was never applied")
        check(not os.path.exists(os.path.join(inst, "updates", "1.2.0", "app.bin")),
              f"{what}: nothing was extracted")
        write(whole, whole_data)
        uris = run(what, manifest, files, "1.0.0", "newest", "LaunchMain")
        check(f"/{name}/{whole_uri}" in uris, f"{what}: the whole file was asked for, got {uris}")


sys.exit(main())
