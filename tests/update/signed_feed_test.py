#!/usr/bin/env python3
"""Signed feeds against `tovrel-tool update --public-key`, as a starter built
with a key runs: a feed signed by `tovrel-feed publish --sign` updates every
earlier release byte for byte, and each attack of the table ends with nothing
installed and the outcome of a manifest that could not be fetched (the
installed program launched; without a version file, error 306).

Usage: signed_feed_test.py TOVREL_FEED TOOL_COMMAND...
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
from feed_fixture import (Checks, Nginx, forged_patch, install, make_releases, read, run_tool, tree,  # noqa: E402
                          without_work_dir, write)

FEED = sys.argv[1]
TOOL = sys.argv[2:]
COLLISIONS = os.path.join(here, "..", "..", "..", "shared", "fixtures")
FLOOR = "version.floor"  # the newest manifest a starter with a key has taken
check = Checks()


def keygen(path):
    r = subprocess.run([FEED, "keygen", "--out", path], capture_output=True, text=True, check=True)
    return r.stdout.strip()


def publish(releases, out, link, *extra):
    subprocess.run([FEED, "publish", "--releases", releases, "--out", out, "--link", link, "--force", *extra],
                   check=True, capture_output=True)
    return read(os.path.join(out, "updates.json")), read(os.path.join(out, "updates.json.sig"))


def main():
    collision_pair_missing = False
    work = tempfile.mkdtemp(prefix="tovrel-signed-")
    nginx = Nginx(work)
    try:
        key, other = os.path.join(work, "feed.key"), os.path.join(work, "other.key")
        public = keygen(key)
        keygen(other)
        rel = os.path.join(work, "releases")
        releases = make_releases(rel)
        link = nginx.url("files/")
        signed = publish(rel, os.path.join(nginx.www, "files"), link, "--remove", "old.txt", "--sign", key)
        production = nginx.url("production/")
        inst = os.path.join(work, "inst")

        def serve(manifest, signature):
            write(os.path.join(nginx.www, "production", "updates.json"), manifest)
            path = os.path.join(nginx.www, "production", "updates.json.sig")
            if signature is None:
                if os.path.exists(path):
                    os.remove(path)
            else:
                write(path, signature)

        def run(start, version_text):
            install(inst, releases[start], version_text)
            nginx.requests()
            return run_tool(TOOL, work, "inst", production, "--public-key", public)

        # A signed feed updates each earlier release, and the newest manifest
        # taken is recorded beside "version".
        newest = dict(releases["1.2.0"], version=b"1.2.0")
        for start in ("1.0.0", "1.1.0"):
            serve(*signed)
            outcome, out = run(start, start)
            installed = tree(inst)
            floor = installed.pop(FLOOR, b"")
            check(outcome == "LaunchMain" and installed == newest, f"signed feed from {start}: {outcome}\n{out}")
            check(floor.startswith(b"1.2.0\n") and len(floor) == len("1.2.0\nYYYYMMDD-hhmmss"),
                  f"signed feed from {start}: the manifest taken is recorded: {floor}")

        # Replays after a run that failed once "version" was gone: the record
        # of the newest manifest taken still holds. 1.0.0 goes to 1.1.0 from a
        # feed signed at noon; then "version" is deleted, as a commit that
        # failed leaves it.
        mid_rel = os.path.join(work, "mid-releases")
        first_rel = os.path.join(work, "first-release")
        for version in ("1.0.0", "1.1.0"):
            shutil.copytree(os.path.join(rel, version), os.path.join(mid_rel, version))
        shutil.copytree(os.path.join(rel, "1.0.0"), os.path.join(first_rel, "1.0.0"))

        def signed_at(releases_dir, name, when):
            # Each feed served whole, so that a replay taken would install.
            return publish(releases_dir, os.path.join(nginx.www, name), nginx.url(name + "/"), "--sign", key,
                           "--signed-at", when)

        serve(*signed_at(mid_rel, "mid", "20260601-120000"))
        outcome, out = run("1.0.0", "1.0.0")
        check(outcome == "LaunchMain" and
              without_work_dir(tree(inst, skip=(FLOOR,))) == dict(releases["1.1.0"], version=b"1.1.0"),
              f"replays: 1.0.0 to 1.1.0 from a feed signed at noon: {outcome}\n{out}")
        at_1_1 = without_work_dir(tree(inst, skip=("version",)))
        os.remove(os.path.join(inst, "version"))
        # (what, feed, outcome, installed afterwards: None for unchanged)
        replays = [
            ("an older release's signed manifest", signed_at(first_rel, "replay-old", "20260701-000000"),
             "BadUpdateData", None),
            ("the same version signed earlier", signed_at(mid_rel, "replay-earlier", "20260601-115959"),
             "BadUpdateData", None),
            ("the same version signed again later", signed_at(mid_rel, "replay-later", "20260601-120001"),
             "LaunchMain", b"1.1.0"),
        ]
        for what, feed, expected, version_after in replays:
            serve(*feed)
            nginx.requests()
            outcome, out = run_tool(TOOL, work, "inst", production, "--public-key", public)
            check(outcome == expected, f"{what}, no version file: {expected}, got {outcome}\n{out}")
            after = without_work_dir(tree(inst, skip=("version",)))
            if version_after is None:
                check(after == at_1_1 and not os.path.exists(os.path.join(inst, "version")),
                      f"{what}: nothing installed")
                fetched = [u for u, _, _ in nginx.requests() if not u.startswith("/production/")]
                check(fetched == [], f"{what}: nothing downloaded from the manifest: {fetched}")
            else:
                check(read(os.path.join(inst, "version")) == version_after, f"{what}: version {version_after}")
                floor = read(os.path.join(inst, FLOOR)) if os.path.exists(os.path.join(inst, FLOOR)) else b""
                check(floor == b"1.1.0\n20260601-120001", f"{what}: the record is raised: {floor}")

        # Other signed feeds of the same releases: by another key, an older
        # one (releases up to 1.1.0), one that has expired.
        other_signed = publish(rel, os.path.join(work, "other"), link, "--remove", "old.txt", "--sign", other)
        old_rel = os.path.join(work, "old-releases")
        for version in ("1.0.0", "1.1.0"):
            shutil.copytree(os.path.join(rel, version), os.path.join(old_rel, version))
        old_signed = publish(old_rel, os.path.join(work, "old"), link, "--sign", key)
        expired = publish(rel, os.path.join(work, "expired"), link, "--remove", "old.txt", "--sign", key,
                          "--expires", "now-1h")
        subprocess.run([FEED, "publish", "--releases", rel, "--out", os.path.join(work, "unsigned"), "--link", link,
                        "--remove", "old.txt"], check=True, capture_output=True)
        unsigned = read(os.path.join(work, "unsigned", "updates.json"))
        manifest, signature = signed

        # (what, manifest, signature, installed release)
        attacks = [
            ("manifest changed by one byte", manifest.replace(b'"1.2.0"', b'"1.2.1"', 1), signature, "1.0.0"),
            ("signature by another key", other_signed[0], other_signed[1], "1.0.0"),
            ("no signature", manifest, None, "1.0.0"),
            ("empty signature", manifest, b"", "1.0.0"),
            ("truncated signature", manifest, signature[:64], "1.0.0"),
            ("an unsigned manifest", unsigned, None, "1.0.0"),
            ("an older signed manifest over a newer installation", old_signed[0], old_signed[1], "1.2.0"),
            ("an expired manifest", expired[0], expired[1], "1.0.0"),
        ]
        for what, body, sig, start in attacks:
            serve(body, sig)
            # Without a version file there is no installed version to go back
            # from: the replay is refused only over an installation.
            runs = [(start, "LaunchMain")] + ([(None, "BadUpdateData")] if "older" not in what else [])
            for version_text, expected in runs:
                outcome, out = run(start, version_text)
                before = dict(releases[start], **({"version": version_text.encode()} if version_text else {}))
                check(not os.path.exists(os.path.join(inst, FLOOR)), f"{what}: nothing recorded")
                check(outcome == expected, f"{what}, version file {version_text}: {expected}, got {outcome}\n{out}")
                check(without_work_dir(tree(inst)) == before, f"{what}: nothing installed")
                fetched = [u for u, _, _ in nginx.requests() if not u.startswith("/production/")]
                check(fetched == [], f"{what}: nothing downloaded from the manifest: {fetched}")

        # Files changed on the server under a valid manifest: every route of
        # app.bin (its patches, its archive, the whole file) brings other bytes.
        serve(*signed)
        doc = json.loads(manifest)
        app = next(e for e in doc["files"] if e["file"]["name"] == "app.bin")
        served = [os.path.join(nginx.www, "files", "1.2.0", "app.bin"), os.path.join(nginx.www, "files", "1.2.0",
                                                                                      app["zip"]["name"])]
        served += [os.path.join(nginx.www, "files", k, v["patch"]["name"]) for k, v in app.items()
                   if k not in ("file", "zip") and "patch" in v]
        originals = {path: read(path) for path in served}
        for path, data in originals.items():
            write(path, bytes(b ^ 0x55 for b in data))
        outcome, out = run("1.0.0", "1.0.0")
        check(outcome == "LaunchMain" and without_work_dir(tree(inst)) == dict(releases["1.0.0"], version=b"1.0.0"),
              f"patch, archive and whole file changed on the server: nothing installed, got {outcome}\n{out}")
        for path, data in originals.items():
            write(path, data)

        # A patch and an archive changed on the server into others that
        # decode, each padded to its record's size (only the digests tell),
        # and no whole file: each must be refused before its decoder sees it,
        # like a download that failed, so that the next route is tried. What
        # a decoder leaves shows: a patch applied changes the working copy
        # (updates/app.bin, a copy of the installed file until then), an
        # archive extracted leaves updates/1.2.0/app.bin.
        old_app = releases["1.0.0"]["app.bin"]
        patch_path = os.path.join(nginx.www, "files", "1.0.0", app["1.0.0"]["patch"]["name"])
        archive_path = os.path.join(nginx.www, "files", "1.2.0", app["zip"]["name"])
        whole_path = os.path.join(nginx.www, "files", "1.2.0", "app.bin")
        forged = os.path.join(work, "forged")
        forged_patch(forged, old_app, "patch")
        write(os.path.join(forged, "app.bin"), b"other bytes\n" * 100)
        subprocess.run(["7zz", "a", "-bd", "-y", os.path.join(forged, "app.7z"), "app.bin"], cwd=forged, check=True,
                        capture_output=True)
        originals = {path: read(path) for path in (patch_path, archive_path, whole_path)}
        for path, made in ((patch_path, "patch"), (archive_path, "app.7z")):
            data = read(os.path.join(forged, made))
            check(len(data) <= len(originals[path]), f"the forged {made} fits its record")
            write(path, data + bytes(len(originals[path]) - len(data)))
        os.remove(whole_path)
        outcome, out = run("1.0.0", "1.0.0")
        check(outcome == "LaunchMain" and without_work_dir(tree(inst)) == dict(releases["1.0.0"], version=b"1.0.0"),
              f"a patch and an archive that decode to other bytes: nothing installed, got {outcome}\n{out}")
        check(read(os.path.join(inst, "updates", "app.bin")) == old_app, "the forged patch was never applied")
        check(not os.path.exists(os.path.join(inst, "updates", "1.2.0", "app.bin")),
              "nothing was extracted from the forged archive")
        sent = [u for u, _, _ in nginx.requests()]
        route = ["/files/1.0.0/" + app["1.0.0"]["patch"]["name"], "/files/1.2.0/" + app["zip"]["name"],
                 "/files/1.2.0/app.bin"]
        check([u for u in dict.fromkeys(sent) if u in route] == route,
              f"the patch, then the archive, then the whole file were asked for: {sent}")
        for path, data in originals.items():
            write(path, data)

        # A file replaced by another of its size and MD5 (a published MD5
        # collision): only SHA-256 tells them apart.
        a, b = (os.path.join(COLLISIONS, f"md5-collision-{x}.bin") for x in "ab")
        if os.path.exists(a) and os.path.exists(b):
            crel = os.path.join(work, "collision-releases")
            suffix = b" the same tail for both\n" * 10
            files = {"tovrel.exe": releases["1.0.0"]["tovrel.exe"]}
            write(os.path.join(crel, "1.0.0", "tovrel.exe"), files["tovrel.exe"])
            write(os.path.join(crel, "1.0.0", "data.bin"), b"old data\n")
            write(os.path.join(crel, "1.1.0", "tovrel.exe"), files["tovrel.exe"])
            write(os.path.join(crel, "1.1.0", "data.bin"), read(a) + suffix)
            cfeed = os.path.join(nginx.www, "cfiles")
            serve(*publish(crel, cfeed, nginx.url("cfiles/"), "--sign", key))
            write(os.path.join(cfeed, "1.1.0", "data.bin"), read(b) + suffix)
            for name in os.listdir(os.path.join(cfeed, "1.1.0")):
                if name.endswith(".7z"):
                    os.remove(os.path.join(cfeed, "1.1.0", name))
            install(inst, {"tovrel.exe": files["tovrel.exe"], "data.bin": b"old data\n"}, "1.0.0")
            outcome, out = run_tool(TOOL, work, "inst", production, "--public-key", public)
            check(outcome == "LaunchMain" and read(os.path.join(inst, "data.bin")) == b"old data\n",
                  f"a file of the same size and MD5: refused, got {outcome}\n{out}")
        else:
            collision_pair_missing = True
    finally:
        nginx.stop()
        shutil.rmtree(work, ignore_errors=True)
    result = check.summary()
    if result == 0 and collision_pair_missing:
        # Every other case passed, but the one only SHA-256 catches was not
        # run: that is not a pass.
        print(f"SKIPPED: no MD5 collision pair in {COLLISIONS}, so the attack that only SHA-256 catches was not run")
        return 77
    return result


sys.exit(main())
