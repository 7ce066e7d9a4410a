#!/usr/bin/env python3
"""The benchmarks of bench/run: each figure is measured side by side with its
reference in the same run (interleaved rounds, medians) and printed as one
table with its goal; the whole run also writes bench/results.md and the
download chart docs/bench-downloads.png.

Rows (--only takes their names):
  md5      the file check (tovrel-tool md5) against md5sum, 256 MiB
  sha256   SHA-256 of the same file (tovrel-tool sha256) against sha256sum
  patch    ApplyPatch (tovrel-tool patch) against bspatch, a pair of ~50 MiB:
           time and peak memory
  extract  tovrel-tool extract against 7zz e -mmt1, LZMA2 and BCJ2, ~50 MiB;
           peak memory of tovrel-tool.exe under Wine extracting a 1.1 GB
           entry, against the archive's dictionary; every file of a
           300-file --shared-archive feed against one 7zz x -mmt1, and
           what one block per file costs in archive size
  http     tovrel-tool get against curl -o from nginx on 127.0.0.1, 256 MiB;
           our peak memory at 256 MiB and 1 GiB
  update   tovrel-tool update of the demo-sized feed from 1.0.0, 1.1.0 and an
           empty directory against the pauses the engine has to make; bytes
           downloaded by route against the newest release's size; the same
           from 1.0.0 with the feed signed and the key required
  large    tovrel-tool update on already-current installations of 1,000,
           10,000 and 100,000 small files and of 2,000 files of 1 GiB in all,
           against md5sum over the same files from a file list; time per file
           from 1,000 to 100,000 files; peak memory of tovrel-tool.exe under
           Wine for the 100,000-file manifest
  idle     CPU use of the real tovrel.exe (Windows build, Wine, Xvfb) while
           its manifest request stalls
"""
import argparse
import datetime
import os
import subprocess
import sys

import downloads
import extraction
import file_check
import full_updates
import idle_window
import large_installations
import patching
import results
from common import ROOT, WORK, Bench, log

# Every row in the order of the table; --only takes their names.
ROWS = {
    "md5": file_check.md5,
    "sha256": file_check.sha256,
    "patch": patching.patch,
    "extract": extraction.extract,
    "http": downloads.http,
    "update": full_updates.update,
    "large": large_installations.large,
    "idle": idle_window.idle,
}


def main():
    args, rows = parse_args()
    complete = rows == list(ROWS) and not args.quick
    build(args, rows)

    bench = Bench(args)
    loaded = fuzzers_running()
    load = os.getloadavg()[0]
    started = datetime.datetime.now(datetime.timezone.utc)
    for row in rows:
        log(f"== {row}")
        ROWS[row](bench)
    loaded = loaded or fuzzers_running()

    header = (f"Measured {started:%Y-%m-%d %H:%M} UTC on {os.cpu_count()} cores ({cpu_model()}); median of "
              f"{args.rounds} interleaved rounds per comparison; load average {load:.2f} at the start"
              + ("; quick sizes" if args.quick else "")
              + ("; NOTE: fuzzers were running on the machine" if loaded else "") + ".")
    table = results.table(bench.rows)
    print()
    print(header)
    print()
    print(table)
    for note in bench.notes:
        print(f"\nNote: {note}")

    written = os.path.join(ROOT, "bench", "results.md") if complete else os.path.join(WORK, "results.md")
    chart = os.path.join(ROOT, "docs", "bench-downloads.png") if complete else os.path.join(WORK, "bench-downloads.png")
    if bench.downloads:
        results.chart(bench.downloads, bench.full_size, chart)
    results.write(written, header, table, bench.notes, bench.downloads and complete)
    print(f"\nwritten: {os.path.relpath(written, ROOT)}"
          + (f", {os.path.relpath(chart, ROOT)}" if bench.downloads else ""))
    return 0


def parse_args():
    """The options and the rows asked for, in the table's order."""
    parser = argparse.ArgumentParser(prog="bench/run", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=5, help="interleaved rounds per comparison (default 5)")
    parser.add_argument("--only", default="", help=f"comma-separated rows: {','.join(ROWS)}")
    parser.add_argument("--quick", action="store_true", help="small sizes, to try the script out")
    parser.add_argument("--build", default=os.environ.get("BENCH_BUILD", os.path.join(ROOT, "build", "native")),
                        help="native build directory (BENCH_BUILD; default build/native)")
    parser.add_argument("--win-build", default=os.environ.get("BENCH_WIN_BUILD", os.path.join(ROOT, "build", "windows")),
                        help="Windows build directory (BENCH_WIN_BUILD; default build/windows)")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    args.win_build = os.path.abspath(args.win_build)
    rows = [r for r in args.only.split(",") if r] or list(ROWS)
    unknown = set(rows) - set(ROWS)
    if unknown:
        parser.error(f"unknown rows: {', '.join(sorted(unknown))}")
    return args, rows


def build(args, rows):
    """The native tools always; the Windows programs for the rows that run
    them."""
    log("building tovrel-tool and tovrel-feed (native) ...")
    subprocess.run(["cmake", "--preset", "native", "-B", args.build], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", args.build, "--target", "tovrel-tool", "tovrel-feed"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    if "update" in rows or "idle" in rows or "large" in rows or "extract" in rows:
        log("building tovrel.exe and tovrel.bin (Windows) ...")
        # An existing build keeps its own settings (its update URL above all).
        if not os.path.exists(os.path.join(args.win_build, "CMakeCache.txt")):
            subprocess.run(["cmake", "--preset", "windows", "-B", args.win_build], cwd=ROOT, check=True,
                           stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", args.win_build, "--target", "tovrel", "tovrel-main-app", "tovrel-tool"],
                       cwd=ROOT, check=True, stdout=subprocess.DEVNULL)


def cpu_model():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return ""


def fuzzers_running():
    return subprocess.run(["pgrep", "-f", "_fuzzer"], capture_output=True).returncode == 0


if __name__ == "__main__":
    sys.exit(main())
