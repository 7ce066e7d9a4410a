#!/usr/bin/env python3
"""The update procedure end to end, driven through `tovrel-tool update`.

A real nginx on 127.0.0.1 serves feeds made by `tovrel-feed publish` from
three releases; each case of the table below serves its own manifest to an
installation directory of its own, runs the procedure, and checks the
outcome, the installation byte for byte and the requests the server saw. No
case depends on another, so any of them runs alone (--case NAME, repeatable;
--list names them). The same cases run natively and, with the Windows tool
under Wine, against Win32 file semantics.

Usage: update_scenarios_test.py [--case NAME]... [--list] TOVREL_FEED TOOL_COMMAND...
"""
import argparse
import copy
import json
import os
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "scripts"))
import feed_fixture  # noqa: E402
from feed_fixture import Checks, Nginx, make_releases, read, record, tree, without_work_dir, write  # noqa: E402
from feed_fixture import run_tool as run_update  # noqa: E402

NO_SERVER = "http://127.0.0.1:9/production/"
check = Checks()
figures = []


class Feed:
    """What every case starts from: nginx, the three releases and the feed
    published from them (removing old.txt), served at production/ by whatever
    manifest a case serves."""

    def __init__(self, work, feed_tool, tool):
        self.work = work
        # The tool runs in work/, so paths given relative to here are made absolute.
        self.feed_tool = os.path.abspath(feed_tool)
        self.tool = [os.path.abspath(t) if os.path.exists(t) else t for t in tool]
        self.native = not tool[-1].endswith(".exe")
        self.nginx = Nginx(work)
        self.rel = os.path.join(work, "releases")
        self.releases = make_releases(self.rel)
        self.feed_dir = os.path.join(self.nginx.www, "files")
        self.link = self.nginx.url("files/")
        self.doc = self.publish(self.rel, self.feed_dir, self.link, "--remove", "old.txt")
        self.production = self.nginx.url("production/")
        self.newest = dict(self.releases["1.2.0"], version=b"1.2.0")
        self.full = sum(len(d) for d in self.releases["1.2.0"].values())
        self.app = next(i for i, e in enumerate(self.doc["files"]) if e["file"]["name"] == "app.bin")

    def publish(self, releases_dir, out, link, *extra):
        return feed_fixture.publish(self.feed_tool, releases_dir, out, link, *extra)

    def manifest(self):
        """A copy of the published manifest for a case to change."""
        return copy.deepcopy(self.doc)

    def with_patch_from_1_1_0(self, name, result):
        """The manifest with app.bin's patch from 1.1.0 replaced by feed file
        1.1.0/`name`, a patch that turns 1.1.0 into the release file `result`."""
        manifest = self.manifest()
        patch = os.path.join(self.feed_dir, "1.1.0", name)
        subprocess.run(["bsdiff", os.path.join(self.rel, "1.1.0", "app.bin"), os.path.join(self.rel, result), patch],
                       check=True)
        manifest["files"][self.app]["1.1.0"]["patch"] = record(patch)
        return manifest

    def serve(self, manifest):
        write(os.path.join(self.nginx.www, "production", "updates.json"), json.dumps(manifest).encode())

    def install(self, name, version, version_text=None):
        """work/name holding release `version` (None: empty) and the version
        file when version_text is given."""
        path = os.path.join(self.work, name)
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        if version:
            for file_name, data in self.releases[version].items():
                write(os.path.join(path, file_name), data)
        if version_text is not None:
            write(os.path.join(path, "version"), version_text.encode())
        return path

    def run(self, name, *extra, url=None):
        """Runs the procedure on work/name; the server's log starts afresh."""
        self.nginx.requests()
        return run_update(self.tool, self.work, name, url or self.production, *extra)

    def run_with_restart(self, name):
        """Runs again after a self-update, as the restarted starter would."""
        outcome, out = self.run(name)
        if outcome == "RestartStarter":
            outcome, more = run_update(self.tool, self.work, name, self.production)
            out += more
        return outcome, out

    def uris(self):
        return [u for u, _, _ in self.nginx.requests()]

    def expect_newest(self, path, what):
        got = tree(path)
        newest = self.newest
        check(got == newest, f"{what}: installation equals 1.2.0 byte for byte "
                             f"(extra {sorted(set(got) - set(newest))}, missing {sorted(set(newest) - set(got))}, "
                             f"differing {sorted(k for k in newest if k in got and got[k] != newest[k])})")

    def update_with(self, name, manifest, start):
        """Serves `manifest` to an installation of `start`, expects the newest
        installation; returns the URIs requested."""
        self.serve(manifest)
        inst = self.install(name, start, start)
        outcome, out = self.run(name)
        check(outcome == "LaunchMain", f"{name}: LaunchMain, got {outcome}\n{out}")
        self.expect_newest(inst, name)
        return self.uris()


CASES = {}


def case(name):
    def register(function):
        CASES[name] = function
        return function
    return register


def update_from(f, name, start):
    f.serve(f.doc)
    inst = f.install(name, start, start)
    outcome, out = f.run_with_restart(name)
    check(outcome == "LaunchMain", f"{name}: outcome LaunchMain, got {outcome}\n{out}")
    f.expect_newest(inst, name)
    check(not os.path.exists(os.path.join(inst, "updates")), f"{name}: working directory removed")
    sizes = {"patch": 0, "7z": 0, "whole": 0}
    for uri, _, size in f.nginx.requests():
        if not uri.endswith("updates.json"):
            sizes["patch" if uri.endswith(".patch") else "7z" if uri.endswith(".7z") else "whole"] += size
    figures.append(f"{name}: patch {sizes['patch']} + archive {sizes['7z']} + whole {sizes['whole']} = "
                   f"{sum(sizes.values())} bytes of {f.full}")
    if start:
        check(sizes["patch"] > 0, f"{name}: app.bin came by patches")
        check(sum(sizes.values()) < f.full / 4, f"{name}: far less than the full size")


case("from-1.0.0")(lambda f: update_from(f, "from-1.0.0", "1.0.0"))
case("from-1.1.0")(lambda f: update_from(f, "from-1.1.0", "1.1.0"))
case("from-empty")(lambda f: update_from(f, "from-empty", None))


@case("current")
def current(f):
    """Everything current: runs to the end, removes listed files, starts
    listed programs (printed by the native build; under Wine they would really
    start), rewrites the version file."""
    f.serve(dict(f.doc, run=["app.bin", "not-a-file.exe"]) if f.native else f.doc)
    inst = f.install("current", "1.2.0", "1.2.0\r\n")
    write(os.path.join(inst, "old.txt"), b"old\n")
    outcome, out = f.run("current")
    check(outcome == "LaunchMain", f"current: LaunchMain, got {outcome}")
    if f.native:
        launches = [line for line in out.splitlines() if line.startswith("launch: ")]
        check(launches == ["launch: app.bin"], f"current: listed files of the manifest started: {launches}")
    f.expect_newest(inst, "current")
    check(f.uris() == ["/production/updates.json"], "current: only the manifest fetched")


@case("no-server")
def no_server(f):
    """No server: the installed program runs when there is one."""
    for version_text, expected in (("1.0.0", "LaunchMain"), (None, "BadUpdateData")):
        inst = f.install("no-server", "1.0.0", version_text)
        before = tree(inst)
        outcome, _ = f.run("no-server", url=NO_SERVER)
        check(outcome == expected, f"no server, version file {version_text}: {expected}, got {outcome}")
        check(tree(inst) == before, f"no server, version file {version_text}: nothing changed")


@case("no-starter-in-manifest")
def no_starter_in_manifest(f):
    """A manifest without the starter's own file is not used at all."""
    f.serve({**f.doc, "files": [e for e in f.doc["files"] if e["file"]["name"] != "tovrel.exe"]})
    for version_text, expected in (("1.0.0", "LaunchMain"), (None, "BadUpdateData")):
        inst = f.install("no-starter-in-manifest", "1.0.0", version_text)
        before = tree(inst)
        outcome, _ = f.run("no-starter-in-manifest")
        check(outcome == expected, f"no tovrel.exe, version {version_text}: {expected}, got {outcome}")
        check(without_work_dir(tree(inst)) == before, f"no tovrel.exe, version {version_text}: nothing changed")


@case("unsafe-paths")
def unsafe_paths(f):
    """Unsafe paths make the manifest invalid; nothing is written outside."""
    for bad in ("../escaped.txt", "lib/../../escaped.txt"):
        evil = f.manifest()
        evil["files"][0]["file"]["name"] = bad
        f.serve(evil)
        f.install("unsafe-paths", "1.0.0", None)
        outcome, _ = f.run("unsafe-paths")
        check(outcome == "BadUpdateData", f"unsafe path {bad}: BadUpdateData, got {outcome}")
        check(not os.path.exists(os.path.join(f.work, "escaped.txt")), f"unsafe path {bad}: nothing outside")


@case("hold-back")
def hold_back(f):
    """Two hours ahead and at prev: nothing changes; an older installation updates."""
    held = f.publish(f.rel, os.path.join(f.work, "held"), f.link, "--remove", "old.txt", "--prev", "1.1.0",
                     "--time", "now+2h")
    f.serve(held)
    inst = f.install("hold-back", "1.1.0", "1.1.0")
    before = tree(inst)
    outcome, _ = f.run("hold-back")
    check(outcome == "LaunchMain" and tree(inst) == before, "hold-back at prev: nothing changed")
    check(not os.path.exists(os.path.join(inst, "updates")), "hold-back: working directory removed")
    inst = f.install("hold-back", "1.0.0", "1.0.0")
    outcome, _ = f.run("hold-back")
    check(outcome == "LaunchMain", "hold-back, older installation: LaunchMain")
    f.expect_newest(inst, "hold-back, older installation")


@case("patch-to-nothing")
def patch_to_nothing(f):
    """A patch whose result matches nothing: the archive comes next."""
    wrong = f.with_patch_from_1_1_0("wrong.patch", "1.0.0/lib/core.dll")
    uris = f.update_with("patch-to-nothing", wrong, "1.1.0")
    check("/files/1.1.0/wrong.patch" in uris and "/files/1.2.0/app.bin.7z" in uris,
          f"patch to nothing: patch, then archive: {uris}")


@case("installed-under-target-number")
def installed_under_target_number(f):
    """The installed file recognised under a key that is the target's number
    but not its content ("1.2" for "1.2.0"): the patch route patches nothing,
    and the archive comes next."""
    alias = f.manifest()
    alias["files"][f.app]["1.2"] = alias["files"][f.app].pop("1.1.0")
    uris = f.update_with("installed-under-target-number", alias, "1.1.0")
    check("/files/1.2.0/app.bin.7z" in uris, f"installed under the target's number: the archive route: {uris}")


@case("patch-cycle")
def patch_cycle(f):
    """A cycle between listed versions ends, and the archive comes next."""
    cycle = f.with_patch_from_1_1_0("back.patch", "1.0.0/app.bin")
    uris = f.update_with("patch-cycle", cycle, "1.0.0")
    check("/files/1.2.0/app.bin.7z" in uris, "patch cycle: ends in the archive route")


@case("no-archives")
def no_archives(f):
    """A target without an archive goes straight to the whole file; a complete
    earlier download is reused without a request."""
    whole = f.manifest()
    for entry in whole["files"]:
        entry.pop("zip", None)
    f.serve(whole)
    inst = f.install("no-archives", "1.0.0", "1.0.0")
    write(os.path.join(inst, "updates", "1.2.0", "lib", "core.dll"), f.releases["1.2.0"]["lib/core.dll"])
    outcome, _ = f.run("no-archives")
    check(outcome == "LaunchMain", "no archives: LaunchMain")
    f.expect_newest(inst, "no archives")
    uris = f.uris()
    check("/files/1.2.0/app.bin" in uris and not any(u.endswith(".patch") for u in uris),
          f"no archives: whole file, no patch: {uris}")
    check("/files/1.2.0/lib/core.dll" not in uris, "complete earlier download reused")


@case("wrong-archive-entry")
def wrong_archive_entry(f):
    """An archive whose entry has the wrong digest: Update fails, the whole
    file is not tried."""
    damaged = f.manifest()
    fake_dir = os.path.join(f.work, "fake")
    # Of the file's size: an entry of another size is refused before it is
    # written, and the whole file is tried (wrong_data_test.py).
    size = len(f.releases["1.2.0"]["app.bin"])
    write(os.path.join(fake_dir, "app.bin"), (b"not the right content" * (size // 21 + 1))[:size])
    fake = os.path.join(f.feed_dir, "1.2.0", "fake.7z")
    subprocess.run(["7zz", "a", "-bd", fake, "app.bin"], cwd=fake_dir, check=True, capture_output=True)
    damaged["files"][f.app]["zip"] = record(fake)
    del damaged["files"][f.app]["1.0.0"], damaged["files"][f.app]["1.1.0"]
    f.serve(damaged)
    inst = f.install("wrong-archive-entry", "1.0.0", "1.0.0")
    before = tree(inst)
    outcome, _ = f.run("wrong-archive-entry")
    check(outcome == "LaunchMain", f"wrong archive entry: falls back to the installed program, got {outcome}")
    check(without_work_dir(tree(inst)) == before, "wrong archive entry: nothing put in place")
    check("/files/1.2.0/app.bin" not in f.uris(), "wrong archive entry: whole file not tried")


@case("shared-archive")
def shared_archive(f):
    """One shared archive is fetched once."""
    shared = f.publish(f.rel, os.path.join(f.nginx.www, "shared"), f.nginx.url("shared/"),
                       "--shared-archive", "all.7z", "--remove", "old.txt")
    f.serve(shared)
    inst = f.install("shared-archive", None, None)
    outcome, _ = f.run_with_restart("shared-archive")
    check(outcome == "LaunchMain", "shared archive: LaunchMain")
    f.expect_newest(inst, "shared archive")
    uris = f.uris()
    check(uris.count("/shared/1.2.0/all.7z") == 1, f"shared archive fetched once: {uris}")


@case("twins")
def twins(f):
    """Files sharing a base name get their own working copies."""
    manifest = f.manifest()
    for sub in ("a", "b"):
        data = f"twin {sub}\n".encode() * 50
        path = os.path.join(f.feed_dir, "1.2.0", sub, "twin.txt")
        write(path, data)
        rec = record(path)
        rec["name"] = f"{sub}/twin.txt"
        manifest["files"].append({"file": rec})
    f.serve(manifest)
    inst = f.install("twins", "1.2.0", "1.2.0")
    outcome, _ = f.run("twins")
    check(outcome == "LaunchMain", "twins: LaunchMain")
    check(read(os.path.join(inst, "a", "twin.txt")) == b"twin a\n" * 50 and
          read(os.path.join(inst, "b", "twin.txt")) == b"twin b\n" * 50, "twins: each file its own content")


@case("cancel-during-download")
def cancel_during_download(f):
    """The window closed during a download: nothing put in place, the partial
    data kept; the next run resumes it with a Range request."""
    slow = dict(f.doc, link=f.nginx.url("slow/files/"))
    f.serve(slow)
    inst = f.install("cancel-during-download", "1.2.0", "1.2.0")
    os.remove(os.path.join(inst, "app.bin"))
    outcome, out = f.run("cancel-during-download", "--cancel-after", "2500")
    check(outcome == "DoNothing", f"cancel during a download: DoNothing, got {outcome}\n{out}")
    check(not os.path.exists(os.path.join(inst, "app.bin")), "cancel during a download: nothing put in place")
    partial = os.path.join(inst, "updates", "1.2.0", "app.bin.7z.tmp")
    held = os.path.getsize(partial) if os.path.exists(partial) else 0
    archive_size = f.doc["files"][f.app]["zip"]["size"]
    check(0 < held < archive_size, f"cancel during a download: partial data kept ({held} of {archive_size})")
    f.serve(f.doc)
    outcome, _ = f.run("cancel-during-download")
    check(outcome == "LaunchMain", "after a cancel: the next run completes")
    f.expect_newest(inst, "after a cancel")
    got = [(u, st, size) for u, st, size in f.nginx.requests() if u.endswith("app.bin.7z")]
    check(len(got) == 1 and got[0][1] == 206 and got[0][2] == archive_size - held,
          f"after a cancel: one ranged request for the rest: {got}")


@case("cancel-during-manifest")
def cancel_during_manifest(f):
    """The window closed while the manifest cannot be fetched."""
    f.install("cancel-during-manifest", "1.0.0", None)
    outcome, _ = f.run("cancel-during-manifest", "--cancel-after", "300", url=NO_SERVER)
    check(outcome == "DoNothing", f"cancel during the manifest fetch: DoNothing, got {outcome}")


@case("self-update")
def self_update(f):
    """The starter's own file first: only it changes, then a restart."""
    rel2 = os.path.join(f.work, "releases-self")
    releases2 = make_releases(rel2, starter_changes=True)
    f.serve(f.publish(rel2, os.path.join(f.nginx.www, "self"), f.nginx.url("self/")))
    inst = f.install("self-update", "1.0.0", "1.0.0")
    before = tree(inst)
    outcome, _ = f.run("self-update")
    check(outcome == "RestartStarter", f"self-update: RestartStarter, got {outcome}")
    after = tree(inst)
    check(after.get("tovrel.exe") == releases2["1.2.0"]["tovrel.exe"], "self-update: new starter in place")
    check({k: v for k, v in without_work_dir(after).items() if k != "tovrel.exe"} ==
          {k: v for k, v in before.items() if k != "tovrel.exe"}, "self-update: nothing else touched")
    outcome, _ = f.run("self-update")
    check(outcome == "LaunchMain", "after the restart: LaunchMain")
    check(tree(inst).get("app.bin") == releases2["1.2.0"]["app.bin"], "after the restart: the rest updated")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--case", action="append", choices=list(CASES), help="run only this case (repeatable)")
    parser.add_argument("--list", action="store_true", help="name the cases and end")
    parser.add_argument("feed", nargs="?")
    parser.add_argument("tool", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    if not args.feed or not args.tool:
        parser.error("TOVREL_FEED and the tool command are needed")
    work = tempfile.mkdtemp(prefix="tovrel-update-")
    f = None
    try:
        f = Feed(work, args.feed, args.tool)
        for name in args.case or CASES:
            print(f"== {name}", flush=True)
            failed = len(check.failures)
            CASES[name](f)
            print(f"   {'passed' if len(check.failures) == failed else 'FAILED'}", flush=True)
    finally:
        if f:
            f.nginx.stop()
        shutil.rmtree(work, ignore_errors=True)
    for line in figures:
        print(line)
    return check.summary()


sys.exit(main())
