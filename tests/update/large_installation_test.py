#!/usr/bin/env python3
"""An installation of many files (20,000 by default, made at test time:
folders three or four deep, thousands of files of one name) through
`tovrel-tool update --count-work`: the work of a run is counted, never timed.

  current      every file current: each is measured once and its bytes
               digested once, and the passes over the file list visit a
               bounded number of entries per file (not one per file per file)
  other sizes  a few installed files whose size matches no size listed for
               them (large ones): they are not digested, and the outcome is
               the same as ever (the files come whole, the installation equals
               the manifest's)

Usage: large_installation_test.py [--files N] TOOL_COMMAND...
"""
import argparse
import json
import os
import re
import shutil
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "scripts"))
import release_trees  # noqa: E402
from feed_fixture import Checks, Nginx, run_tool, tree, write  # noqa: E402

VISITS_PER_FILE = 10  # the procedure makes a handful of passes over the list
check = Checks()
WORK = re.compile(r"work: (\d+) files listed, (\d+) measured, (\d+) bytes digested, (\d+) list entries visited")


def counted_run(tool, work, url):
    outcome, out = run_tool(tool, work, "inst", url, "--count-work", timeout=1200)
    m = WORK.search(out)
    check(m is not None, f"the tool counts its work:\n{out[-2000:]}")
    return outcome, tuple(int(g) for g in m.groups()) if m else (0, 0, 0, 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("tool", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    tool = args.tool
    work = tempfile.mkdtemp(prefix="tovrel-large-")
    nginx = Nginx(work)
    try:
        inst = os.path.join(work, "inst")
        records = release_trees.write_installation(inst, args.files, 64)
        write(os.path.join(inst, "version"), b"1.2.0")
        url = nginx.url("production/")
        manifest = release_trees.whole_file_manifest(records, "1.2.0", nginx.url("files/"))
        write(os.path.join(nginx.www, "production", "updates.json"), json.dumps(manifest).encode())
        total = sum(size for _, size, _ in records)

        outcome, (listed, measured, digested, visits) = counted_run(tool, work, url)
        print(f"current: {listed} files listed, {measured} measured, {digested} bytes digested, "
              f"{visits} list entries visited ({visits / max(listed, 1):.1f} per file)")
        check(outcome == "LaunchMain", f"current: LaunchMain, got {outcome}")
        check(listed == args.files, f"current: {args.files} files listed, got {listed}")
        check(measured == args.files, f"current: each file measured once: {measured}")
        check(digested == total, f"current: each byte digested once: {digested} of {total}")
        check(visits <= VISITS_PER_FILE * listed, f"current: at most {VISITS_PER_FILE} visits per file: {visits}")

        # Three installed files of a size no version lists: large, so that
        # digesting them would show; the manifest's content comes whole.
        expected = tree(inst)
        other = [r[0] for r in records[1::args.files // 3][:3]]
        for path in other:
            write(os.path.join(inst, *path.split("/")), b"\xa5" * (4 << 20))
            write(os.path.join(nginx.www, "files", "1.2.0", *path.split("/")), expected[path])
        outcome, (listed, measured, digested, visits) = counted_run(tool, work, url)
        print(f"other sizes: {measured} measured, {digested} bytes digested")
        check(outcome == "LaunchMain", f"other sizes: LaunchMain, got {outcome}")
        got = tree(inst)
        check(got == expected, f"other sizes: the installation equals the manifest's: differing "
                               f"{sorted(k for k in expected if got.get(k) != expected[k])[:5]}")
        # The others' bytes once, and each new file's few times while it is
        # downloaded, verified and put in place; not the 12 MiB replaced.
        others = sum(len(expected[p]) for p in other)
        check(digested <= total - others + 4 * others, f"other sizes: the replaced files not digested: {digested}")
        check(visits <= VISITS_PER_FILE * listed, f"other sizes: at most {VISITS_PER_FILE} visits per file: {visits}")
    finally:
        nginx.stop()
        shutil.rmtree(work, ignore_errors=True)
    return check.summary()


sys.exit(main())
