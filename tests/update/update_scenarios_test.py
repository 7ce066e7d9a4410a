#!/usr/bin/env python3
"""The update procedure end to end, driven through `tovrel-tool update`.

A real nginx on 127.0.0.1 serves feeds made by `tovrel-feed publish` from
three releases; each scenario prepares an installation directory, runs the
procedure, and checks the outcome, the installation byte for byte and the
requests the server saw. The same scenarios run natively and, with the
Windows tool under Wine, against Win32 file semantics.

Usage: update_scenarios_test.py TOVREL_FEED TOOL_COMMAND...
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "scripts"))
import feed_fixture  # noqa: E402
from feed_fixture import Checks, Nginx, make_releases, read, record, tree, write  # noqa: E402
from feed_fixture import run_tool as run_update  # noqa: E402

FEED = sys.argv[1]
TOOL = sys.argv[2:]
check = Checks()
figures = []


def publish(releases_dir, out, link, *extra):
    return feed_fixture.publish(FEED, releases_dir, out, link, *extra)


def run_tool(base, install, manifest_url, *extra):
    return run_update(TOOL, base, install, manifest_url, *extra)


def run_with_restart(base, install, manifest_url):
    """Runs again after a self-update, as the restarted starter would."""
    outcome, out = run_tool(base, install, manifest_url)
    if outcome == "RestartStarter":
        outcome, more = run_tool(base, install, manifest_url)
        out += more
    return outcome, out


def main():
    work = tempfile.mkdtemp(prefix="tovrel-update-")
    nginx = None
    try:
        nginx = Nginx(work)
        rel = os.path.join(work, "releases")
        releases = make_releases(rel)
        feed_dir = os.path.join(nginx.www, "files")
        link = nginx.url("files/")
        doc = publish(rel, feed_dir, link, "--remove", "old.txt")
        production = nginx.url("production/")

        def serve(manifest):
            write(os.path.join(nginx.www, "production", "updates.json"), json.dumps(manifest).encode())

        def install_from(version, version_text=None):
            path = os.path.join(work, "inst")
            shutil.rmtree(path, ignore_errors=True)
            os.makedirs(path)
            if version:
                for name, data in releases[version].items():
                    write(os.path.join(path, name), data)
            if version_text is not None:
                write(os.path.join(path, "version"), version_text.encode())
            return path

        newest = dict(releases["1.2.0"])
        newest["version"] = b"1.2.0"

        def expect_newest(path, what):
            got = tree(path)
            check(got == newest, f"{what}: installation equals 1.2.0 byte for byte "
                                 f"(extra {sorted(set(got) - set(newest))}, missing {sorted(set(newest) - set(got))}, "
                                 f"differing {sorted(k for k in newest if k in got and got[k] != newest[k])})")

        def routes(requests):
            kinds = {"patch": 0, "7z": 0, "whole": 0}
            for uri, status, size in requests:
                if uri.endswith("updates.json"):
                    continue
                kinds["patch" if uri.endswith(".patch") else "7z" if uri.endswith(".7z") else "whole"] += size
            return kinds

        full = sum(len(d) for d in releases["1.2.0"].values())

        # From each earlier release, and from nothing, to the newest.
        for start in ("1.0.0", "1.1.0", None):
            serve(doc)
            inst = install_from(start, start)
            nginx.requests()
            outcome, out = run_with_restart(work, "inst", production)
            what = f"update from {start or 'an empty directory'}"
            check(outcome == "LaunchMain", f"{what}: outcome LaunchMain, got {outcome}\n{out}")
            expect_newest(inst, what)
            check(not os.path.exists(os.path.join(inst, "updates")), f"{what}: working directory removed")
            r = routes(nginx.requests())
            figures.append(f"{what}: patch {r['patch']} + archive {r['7z']} + whole {r['whole']} = "
                           f"{sum(r.values())} bytes of {full}")
            if start:
                check(r["patch"] > 0, f"{what}: app.bin came by patches")
                check(sum(r.values()) < full / 4, f"{what}: far less than the full size")

        # Everything current: runs to the end, removes listed files, starts
        # listed programs (printed by the native build; under Wine they would
        # really start), rewrites the version file.
        native = not TOOL[-1].endswith(".exe")
        serve(dict(doc, run=["app.bin", "not-a-file.exe"]) if native else doc)
        inst = install_from("1.2.0", "1.2.0\r\n")
        write(os.path.join(inst, "old.txt"), b"old\n")
        nginx.requests()
        outcome, out = run_tool(work, "inst", production)
        check(outcome == "LaunchMain", f"current: LaunchMain, got {outcome}")
        if native:
            launches = [line for line in out.splitlines() if line.startswith("launch: ")]
            check(launches == ["launch: app.bin"], f"current: listed files of the manifest started: {launches}")
        serve(doc)
        expect_newest(inst, "current")
        check([u for u, _, _ in nginx.requests()] == ["/production/updates.json"], "current: only the manifest fetched")

        # No server: with and without a version file.
        for version_text, expected in (("1.0.0", "LaunchMain"), (None, "BadUpdateData")):
            inst = install_from("1.0.0", version_text)
            before = tree(inst)
            outcome, out = run_tool(work, "inst", "http://127.0.0.1:9/production/")
            check(outcome == expected, f"no server, version file {version_text}: {expected}, got {outcome}")
            check(tree(inst) == before, f"no server, version file {version_text}: nothing changed")

        # A manifest without the starter's own file is not used at all.
        serve({**doc, "files": [e for e in doc["files"] if e["file"]["name"] != "tovrel.exe"]})
        for version_text, expected in (("1.0.0", "LaunchMain"), (None, "BadUpdateData")):
            inst = install_from("1.0.0", version_text)
            before = tree(inst)
            outcome, _ = run_tool(work, "inst", production)
            check(outcome == expected, f"no tovrel.exe, version {version_text}: {expected}, got {outcome}")
            check({k: v for k, v in tree(inst).items() if not k.startswith("updates/")} == before,
                  f"no tovrel.exe, version {version_text}: nothing changed")

        # Unsafe paths make the manifest invalid; nothing is written outside.
        for bad in ("../escaped.txt", "lib/../../escaped.txt"):
            evil = json.loads(json.dumps(doc))
            evil["files"][0]["file"]["name"] = bad
            serve(evil)
            inst = install_from("1.0.0", None)
            outcome, _ = run_tool(work, "inst", production)
            check(outcome == "BadUpdateData", f"unsafe path {bad}: BadUpdateData, got {outcome}")
            check(not os.path.exists(os.path.join(work, "escaped.txt")), f"unsafe path {bad}: nothing outside")

        # Hold-back: two hours ahead and at prev: nothing changes; an older installation updates.
        held = publish(rel, os.path.join(work, "held"), link, "--remove", "old.txt", "--prev", "1.1.0",
                       "--time", "now+2h")
        serve(held)
        inst = install_from("1.1.0", "1.1.0")
        before = tree(inst)
        outcome, _ = run_tool(work, "inst", production)
        check(outcome == "LaunchMain" and tree(inst) == before, "hold-back at prev: nothing changed")
        check(not os.path.exists(os.path.join(inst, "updates")), "hold-back: working directory removed")
        inst = install_from("1.0.0", "1.0.0")
        outcome, _ = run_tool(work, "inst", production)
        check(outcome == "LaunchMain", "hold-back, older installation: LaunchMain")
        expect_newest(inst, "hold-back, older installation")

        app = next(i for i, e in enumerate(doc["files"]) if e["file"]["name"] == "app.bin")

        def update_with(manifest, start, what):
            """Serves `manifest` to an installation of `start`, expects the
            newest installation; returns the URIs requested."""
            serve(manifest)
            inst = install_from(start, start)
            nginx.requests()
            outcome, _ = run_tool(work, "inst", production)
            check(outcome == "LaunchMain", f"{what}: LaunchMain")
            expect_newest(inst, what)
            return [u for u, _, _ in nginx.requests()]

        # A patch whose result matches nothing: the archive comes next.
        wrong = json.loads(json.dumps(doc))
        bad_patch = os.path.join(feed_dir, "1.1.0", "wrong.patch")
        subprocess.run(["bsdiff", os.path.join(rel, "1.1.0", "app.bin"), os.path.join(rel, "1.0.0", "lib/core.dll"),
                        bad_patch], check=True)
        wrong["files"][app]["1.1.0"]["patch"] = record(bad_patch)
        uris = update_with(wrong, "1.1.0", "patch to nothing")
        check("/files/1.1.0/wrong.patch" in uris and "/files/1.2.0/app.bin.7z" in uris,
              f"patch to nothing: patch, then archive: {uris}")

        # The installed file recognised under a key that is the target's
        # number but not its content ("1.2" for "1.2.0"): the patch route
        # patches nothing, and the archive comes next.
        alias = json.loads(json.dumps(doc))
        alias["files"][app]["1.2"] = alias["files"][app].pop("1.1.0")
        uris = update_with(alias, "1.1.0", "installed under the target's number")
        check("/files/1.2.0/app.bin.7z" in uris, f"installed under the target's number: the archive route: {uris}")

        # A cycle between listed versions ends, and the archive comes next.
        cycle = json.loads(json.dumps(doc))
        back = os.path.join(feed_dir, "1.1.0", "back.patch")
        subprocess.run(["bsdiff", os.path.join(rel, "1.1.0", "app.bin"), os.path.join(rel, "1.0.0", "app.bin"), back],
                       check=True)
        cycle["files"][app]["1.1.0"]["patch"] = record(back)
        uris = update_with(cycle, "1.0.0", "patch cycle")
        check("/files/1.2.0/app.bin.7z" in uris, "patch cycle: ends in the archive route")

        # A target without an archive goes straight to the whole file; a
        # complete earlier download is reused without a request.
        whole = json.loads(json.dumps(doc))
        for entry in whole["files"]:
            entry.pop("zip", None)
        serve(whole)
        inst = install_from("1.0.0", "1.0.0")
        write(os.path.join(inst, "updates", "1.2.0", "lib", "core.dll"), releases["1.2.0"]["lib/core.dll"])
        nginx.requests()
        outcome, _ = run_tool(work, "inst", production)
        check(outcome == "LaunchMain", "no archives: LaunchMain")
        expect_newest(inst, "no archives")
        uris = [u for u, _, _ in nginx.requests()]
        check("/files/1.2.0/app.bin" in uris and not any(u.endswith(".patch") for u in uris),
              f"no archives: whole file, no patch: {uris}")
        check("/files/1.2.0/lib/core.dll" not in uris, "complete earlier download reused")

        # An archive whose entry has the wrong digest: Update fails, the whole file is not tried.
        damaged = json.loads(json.dumps(doc))
        fake_dir = os.path.join(work, "fake")
        write(os.path.join(fake_dir, "app.bin"), b"not the right content")
        fake = os.path.join(feed_dir, "1.2.0", "fake.7z")
        subprocess.run(["7zz", "a", "-bd", fake, "app.bin"], cwd=fake_dir, check=True, capture_output=True)
        damaged["files"][app]["zip"] = record(fake)
        del damaged["files"][app]["1.0.0"], damaged["files"][app]["1.1.0"]
        serve(damaged)
        inst = install_from("1.0.0", "1.0.0")
        before = tree(inst)
        nginx.requests()
        outcome, _ = run_tool(work, "inst", production)
        check(outcome == "LaunchMain", f"wrong archive entry: falls back to the installed program, got {outcome}")
        check({k: v for k, v in tree(inst).items() if not k.startswith("updates/")} == before,
              "wrong archive entry: nothing put in place")
        uris = [u for u, _, _ in nginx.requests()]
        check("/files/1.2.0/app.bin" not in uris, "wrong archive entry: whole file not tried")

        # One shared archive is fetched once.
        shared = publish(rel, os.path.join(nginx.www, "shared"), nginx.url("shared/"), "--shared-archive", "all.7z",
                         "--remove", "old.txt")
        serve(shared)
        inst = install_from(None, None)
        nginx.requests()
        outcome, _ = run_with_restart(work, "inst", production)
        check(outcome == "LaunchMain", "shared archive: LaunchMain")
        expect_newest(inst, "shared archive")
        uris = [u for u, _, _ in nginx.requests()]
        check(uris.count("/shared/1.2.0/all.7z") == 1, f"shared archive fetched once: {uris}")

        # Files sharing a base name get their own working copies.
        twins = json.loads(json.dumps(doc))
        for sub in ("a", "b"):
            data = f"twin {sub}\n".encode() * 50
            path = os.path.join(feed_dir, "1.2.0", sub, "twin.txt")
            write(path, data)
            rec = record(path)
            rec["name"] = f"{sub}/twin.txt"
            twins["files"].append({"file": rec})
        serve(twins)
        inst = install_from("1.2.0", "1.2.0")
        outcome, _ = run_tool(work, "inst", production)
        check(outcome == "LaunchMain", "twins: LaunchMain")
        check(read(os.path.join(inst, "a", "twin.txt")) == b"twin a\n" * 50 and
              read(os.path.join(inst, "b", "twin.txt")) == b"twin b\n" * 50, "twins: each file its own content")

        # The window closed during a download: nothing put in place, the
        # partial data kept; the next run resumes it with a Range request.
        slow = json.loads(json.dumps(doc))
        slow["link"] = nginx.url("slow/files/")
        serve(slow)
        inst = install_from("1.2.0", "1.2.0")
        os.remove(os.path.join(inst, "app.bin"))
        nginx.requests()
        outcome, out = run_tool(work, "inst", production, "--cancel-after", "2500")
        check(outcome == "DoNothing", f"cancel during a download: DoNothing, got {outcome}\n{out}")
        check(not os.path.exists(os.path.join(inst, "app.bin")), "cancel during a download: nothing put in place")
        partial = os.path.join(inst, "updates", "1.2.0", "app.bin.7z.tmp")
        held = os.path.getsize(partial) if os.path.exists(partial) else 0
        archive_size = next(e for e in doc["files"] if e["file"]["name"] == "app.bin")["zip"]["size"]
        check(0 < held < archive_size, f"cancel during a download: partial data kept ({held} of {archive_size})")
        nginx.requests()
        serve(doc)
        outcome, _ = run_tool(work, "inst", production)
        check(outcome == "LaunchMain", "after a cancel: the next run completes")
        expect_newest(inst, "after a cancel")
        got = [(u, st, size) for u, st, size in nginx.requests() if u.endswith("app.bin.7z")]
        check(len(got) == 1 and got[0][1] == 206 and got[0][2] == archive_size - held,
              f"after a cancel: one ranged request for the rest: {got}")

        # The window closed while the manifest cannot be fetched.
        inst = install_from("1.0.0", None)
        outcome, _ = run_tool(work, "inst", "http://127.0.0.1:9/production/", "--cancel-after", "300")
        check(outcome == "DoNothing", f"cancel during the manifest fetch: DoNothing, got {outcome}")

        # The starter's own file first: only it changes, then a restart.
        rel2 = os.path.join(work, "releases2")
        releases2 = make_releases(rel2, starter_changes=True)
        self_doc = publish(rel2, os.path.join(nginx.www, "self"), nginx.url("self/"))
        serve(self_doc)
        inst = install_from("1.0.0", "1.0.0")
        before = tree(inst)
        outcome, _ = run_tool(work, "inst", production)
        check(outcome == "RestartStarter", f"self-update: RestartStarter, got {outcome}")
        after = tree(inst)
        check(after.get("tovrel.exe") == releases2["1.2.0"]["tovrel.exe"], "self-update: new starter in place")
        check({k: v for k, v in after.items() if k != "tovrel.exe" and not k.startswith("updates/")} ==
              {k: v for k, v in before.items() if k != "tovrel.exe"}, "self-update: nothing else touched")
        outcome, _ = run_tool(work, "inst", production)
        check(outcome == "LaunchMain", "after the restart: LaunchMain")
        check(tree(inst).get("app.bin") == releases2["1.2.0"]["app.bin"], "after the restart: the rest updated")
    finally:
        if nginx:
            nginx.stop()
        shutil.rmtree(work, ignore_errors=True)
    for line in figures:
        print(line)
    return check.summary()


sys.exit(main())
