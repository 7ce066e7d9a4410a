#!/usr/bin/env python3
"""An installation the starter may not write to, or only partly.

Read-only files (the attribute on Windows) in a writable installation are
replaced like any other, and the old copies renamed away do not linger to
block the next run. For a read-only installation directory the tool runs as
an unprivileged user (nobody, through setpriv, when the test runs as root;
natively only) on an installation that user can read but not change. The
previous installation must stay as it was and usable:
- nothing writable at all: the working directory cannot be made, so the
  manifest is not used: the installed program is launched (306 without a
  version file);
- a writable working directory left from an earlier run but a read-only
  installation: every file is prepared, but the files cannot be moved, which
  is known before the first move: nothing is replaced, the version file is
  kept and the installed program is launched (302 without a version file).

Usage: no_write_access_test.py TOVREL_FEED TOOL_COMMAND...
"""
import json
import os
import shutil
import stat
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fault_feed_server import FaultFeedServer  # noqa: E402
from feed_fixture import Checks, install, make_releases, publish, run_tool, tree, without_work_dir, write  # noqa: E402

FEED = sys.argv[1]
TOOL = sys.argv[2:]
check = Checks()
NOBODY = 65534


def lock(path):
    """Read-only for everyone but root, recursively."""
    for base, dirs, files in os.walk(path):
        os.chmod(base, 0o555)
        for name in files:
            os.chmod(os.path.join(base, name), 0o444)


def main():
    native = not TOOL[-1].endswith(".exe")
    as_root = os.geteuid() == 0
    tool = (["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"] if as_root else []) + TOOL
    work = tempfile.mkdtemp(prefix="tovrel-readonly-")
    os.chmod(work, 0o755)
    www = os.path.join(work, "www")
    server = FaultFeedServer(www)
    try:
        rel = os.path.join(work, "releases")
        releases = make_releases(rel)
        doc = publish(FEED, rel, os.path.join(www, "files"), server.url("files/"), "--remove", "old.txt")
        write(os.path.join(www, "production", "updates.json"), json.dumps(doc).encode())
        inst = os.path.join(work, "inst")

        def attempt(what, version, expected, work_dir=False):
            install(inst, releases["1.0.0"], version)
            if work_dir:
                os.makedirs(os.path.join(inst, "updates"))
            lock(inst)
            if work_dir:
                os.chmod(os.path.join(inst, "updates"), 0o777)
            before = tree(inst)
            server.clear()
            outcome, out = run_tool(tool, work, "inst", server.url("production/"))
            fetched = [e[0] for e in server.clear()]
            check(outcome == expected, f"{what}: {expected}, got {outcome}\n{out}")
            check(without_work_dir(tree(inst)) == without_work_dir(before), f"{what}: installation unchanged")
            print(f"{what}: {outcome}; {len(fetched)} requests", flush=True)
            for base, dirs, _ in os.walk(inst):
                os.chmod(base, stat.S_IRWXU)

        # Read-only files: each is renamed to "~.tmp" to make way for the new
        # one, and that copy must still be deleted.
        install(inst, releases["1.0.0"], "1.0.0")
        for name in ("app.bin", "lib/core.dll", "tovrel.exe"):
            os.chmod(os.path.join(inst, name), 0o444)
        outcome, out = run_tool(TOOL, work, "inst", server.url("production/"))
        newest = dict(releases["1.2.0"], version=b"1.2.0")
        check(outcome == "LaunchMain", f"read-only files: LaunchMain, got {outcome}\n{out}")
        check(tree(inst) == newest, "read-only files: newest installation, no \"~.tmp\" left")
        print(f"read-only files: {outcome}", flush=True)
        if not native:
            return check.summary()
        attempt("read-only installation", "1.0.0", "LaunchMain")
        attempt("read-only installation, no version file", None, "BadUpdateData")
        attempt("read-only installation, writable working directory", "1.0.0", "LaunchMain", work_dir=True)
        attempt("read-only installation, writable working directory, no version file", None, "NoWriteAccess",
                work_dir=True)
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)
    return check.summary()


sys.exit(main())
