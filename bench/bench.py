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
import hashlib
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import demo_driver  # noqa: E402  (the demo's releases)
import nginx_loopback  # noqa: E402
import release_trees  # noqa: E402

MIB = 1048576
WORK = os.path.join(ROOT, "build", "bench")
REPORT_PAUSE_S = 0.1


def log(text):
    print(text, file=sys.stderr, flush=True)


class Result:
    """One finished process: wall seconds, peak resident KiB, exit code and
    its output."""

    def __init__(self, wall, rss_kib, code, out, err):
        self.wall, self.rss_kib, self.code, self.out, self.err = wall, rss_kib, code, out, err


def run(cmd, cwd=None, env=None, check=True, memory=False):
    """Runs cmd to its end. With `memory` the peak resident set comes from
    /usr/bin/time in the same run (a child forked from this Python process
    would count the parent's pages); both sides of a comparison get it."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile(mode="r") as peak:
        full = ["/usr/bin/time", "-q", "-f", "%M", "-o", peak.name, *cmd] if memory else cmd
        t0 = time.perf_counter()
        process = subprocess.Popen(full, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        process.wait()
        wall = time.perf_counter() - t0
        rss = int(peak.read().split()[-1]) if memory else 0
        out.seek(0)
        err.seek(0)
        result = Result(wall, rss, process.returncode, out.read().decode(errors="replace"),
                        err.read().decode(errors="replace"))
    if check and result.code != 0:
        raise SystemExit(f"bench: {' '.join(map(str, cmd))} failed ({result.code}): {result.err.strip()}")
    return result


def median(values):
    return statistics.median(values)


def same_file(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


def warm(*paths):
    for path in paths:
        with open(path, "rb") as f:
            while f.read(8 * MIB):
                pass


def random_file(path, size):
    if os.path.exists(path) and os.path.getsize(path) == size:
        return
    with open(path + ".part", "wb") as f:
        left = size
        while left:
            n = min(left, 8 * MIB)
            f.write(os.urandom(n))
            left -= n
    os.replace(path + ".part", path)


def machine_code(path, size):
    """`size` bytes of machine code from the largest shared library at hand
    (random bytes if none is large enough)."""
    if os.path.exists(path) and os.path.getsize(path) == size:
        return
    libdir = "/usr/lib/x86_64-linux-gnu"
    candidates = []
    if os.path.isdir(libdir):
        for name in os.listdir(libdir):
            full = os.path.join(libdir, name)
            if ".so" in name and os.path.isfile(full):
                candidates.append((os.path.getsize(full), full))
    candidates.sort(reverse=True)
    if candidates and candidates[0][0] >= size:
        with open(candidates[0][1], "rb") as f:
            data = f.read(size)
        with open(path, "wb") as f:
            f.write(data)
    else:
        random_file(path, size)


def mib(kib):
    return kib / 1024.0


class Row:
    """One line of the table. ok is True/False against the goal, None for a
    figure given for information."""

    def __init__(self, what, ours, reference, figure, goal, ok):
        self.what, self.ours, self.reference, self.figure, self.goal, self.ok = what, ours, reference, figure, goal, ok

    def mark(self):
        return "" if self.ok is None else "✔" if self.ok else "✘"


class Bench:
    def __init__(self, args):
        self.args = args
        self.rounds = args.rounds
        self.quick = args.quick
        self.tool = os.path.join(args.build, "tools", "tovrel-tool")
        self.feed_tool = os.path.join(args.build, "tools", "feed", "tovrel-feed")
        self.rows = []
        self.notes = []
        self.downloads = {}  # starting version -> {route: bytes}, full size
        os.makedirs(WORK, exist_ok=True)

    # --- the file check -----------------------------------------------------

    def md5(self):
        self.file_check("md5", "MD5")

    def sha256(self):
        self.file_check("sha256", "SHA-256")

    def file_check(self, digest, title):
        """`tovrel-tool DIGEST` against coreutils' DIGESTsum on one file."""
        size_mib = 16 if self.quick else 256
        data = os.path.join(WORK, f"data-{size_mib}.bin")
        random_file(data, size_mib * MIB)
        warm(data)
        ours_digest = run([self.tool, digest, data]).out.split()[1]
        peer_digest = run([f"{digest}sum", data]).out.split()[0]
        if ours_digest != peer_digest:
            raise SystemExit(f"bench: {digest}: the digests differ")
        ours, peer = [], []
        for _ in range(self.rounds + 2):
            ours.append(run([self.tool, digest, data]).wall)
            peer.append(run([f"{digest}sum", data]).wall)
        a, b = median(ours), median(peer)
        if digest == "md5":
            figure, goal, ok = f"time ratio {a / b:.2f}", "≤ 1.0", a / b <= 1.0
        else:
            figure, goal, ok = f"throughput ratio {b / a:.2f}", "≥ 0.9", b / a >= 0.9
        self.rows.append(Row(f"file check ({title}), {size_mib} MiB, page cache warm",
                             f"{a * 1e3:.0f} ms ({size_mib / a:.0f} MiB/s)",
                             f"{digest}sum {b * 1e3:.0f} ms ({size_mib / b:.0f} MiB/s)", figure, goal, ok))

    # --- patching -----------------------------------------------------------

    def patch(self):
        size_mib = 8 if self.quick else 50
        work = os.path.join(WORK, f"patch-{size_mib}")
        os.makedirs(work, exist_ok=True)
        old, new, patch = (os.path.join(work, n) for n in ("old", "new", "pair.patch"))
        if not os.path.exists(patch):
            # A rebuilt look-alike: insertions and deletions every few MiB and a
            # few changed bytes in every 64 KiB.
            machine_code(old, size_mib * MIB)
            with open(old, "rb") as f:
                data = f.read()
            step = 4 * MIB
            out = bytearray()
            for at in range(0, len(data), step):
                out += data[at:at + step - 3000]
                out += os.urandom((at // step) % 3 * 2000)
            for at in range(12345, len(out) - 4, 65536):
                out[at:at + 4] = b"%04x" % (at // 65536 % 65536)
            with open(new, "wb") as f:
                f.write(out)
            log("making the patch with bsdiff (once)...")
            run(["bsdiff", old, new, patch + ".part"])
            os.replace(patch + ".part", patch)
        warm(old, new, patch)
        target, peer_out = os.path.join(work, "target"), os.path.join(work, "bspatch.out")
        ours, peer = [], []
        for i in range(self.rounds):
            shutil.copyfile(old, target)
            ours.append(run([self.tool, "patch", target, patch], memory=True))
            if i == 0 and not same_file(target, new):
                raise SystemExit("bench: patch: our result differs from the new file")
            if os.path.exists(peer_out):
                os.remove(peer_out)
            peer.append(run(["bspatch", old, peer_out, patch], memory=True))
            if i == 0 and not same_file(peer_out, new):
                raise SystemExit("bench: patch: bspatch's result differs from the new file")
        a, b = median(r.wall for r in ours), median(r.wall for r in peer)
        ma, mb = median(r.rss_kib for r in ours), median(r.rss_kib for r in peer)
        sizes = f"{os.path.getsize(old) / MIB:.0f} MiB old, {os.path.getsize(patch) / 1024:.0f} KiB patch"
        self.rows.append(Row(f"patch ({sizes}): time", f"{a * 1e3:.0f} ms", f"bspatch {b * 1e3:.0f} ms",
                             f"time ratio {a / b:.2f}", "≤ 1.0", a / b <= 1.0))
        self.rows.append(Row("patch: peak memory", f"{mib(ma):.1f} MiB", f"bspatch {mib(mb):.1f} MiB",
                             f"memory ratio {ma / mb:.2f}", "≤ 1.0", ma / mb <= 1.0))

    # --- extraction ---------------------------------------------------------

    def extract(self):
        size_mib = 8 if self.quick else 50
        work = os.path.join(WORK, f"extract-{size_mib}")
        os.makedirs(work, exist_ok=True)
        entry = os.path.join(work, "entry.bin")
        archives = [("LZMA2", "lzma2.7z", ["-m0=LZMA2", "-mf=off"]), ("BCJ2", "bcj2.7z", ["-mf=BCJ2", "-m0=LZMA"])]
        for _, name, method in archives:
            if not os.path.exists(os.path.join(work, name)):
                machine_code(entry, size_mib * MIB)
                log(f"making {name} with 7zz (once)...")
                run(["7zz", "a", "-bso0", "-bsp0", *method, name, "entry.bin"], cwd=work)
        warm(entry, *(os.path.join(work, n) for _, n, _ in archives))
        ours_out, peer_dir = os.path.join(work, "ours.bin"), os.path.join(work, "peer")
        for label, name, _ in archives:
            ours, peer = [], []
            for i in range(self.rounds):
                if os.path.exists(ours_out):
                    os.remove(ours_out)
                ours.append(run([self.tool, "extract", name, "entry.bin", ours_out], cwd=work).wall)
                if i == 0 and not same_file(ours_out, entry):
                    raise SystemExit("bench: extract: our entry differs from the original")
                shutil.rmtree(peer_dir, ignore_errors=True)
                peer.append(run(["7zz", "e", "-mmt1", "-bso0", "-bsp0", "-o" + peer_dir, name, "entry.bin"],
                                cwd=work).wall)
                if i == 0 and not same_file(os.path.join(peer_dir, "entry.bin"), entry):
                    raise SystemExit("bench: extract: 7zz's entry differs from the original")
            a, b = median(ours), median(peer)
            size = os.path.getsize(entry) / MIB
            ratio = b / a
            self.rows.append(Row(f"extraction, {label} ({size:.0f} MiB entry)",
                                 f"{a * 1e3:.0f} ms ({size / a:.0f} MiB/s)",
                                 f"7zz e -mmt1 {b * 1e3:.0f} ms ({size / b:.0f} MiB/s)",
                                 f"throughput ratio {ratio:.2f}", "≥ 1.0", ratio >= 1.0))
        self.extract_large_windows()
        self.extract_shared()

    def extract_large_windows(self):
        """Peak memory of the 32-bit tovrel-tool.exe under Wine extracting one
        entry of 1.1 GB (LZMA2, 64 MiB dictionary) against that dictionary."""
        exe = os.path.join(self.args.win_build, "tools", "tovrel-tool.exe")
        if not os.path.exists(exe):
            self.notes.append(f"extraction memory not measured: {exe} is missing (the Windows build)")
            return
        size = 110_000_000 if self.quick else 1_100_000_000
        dictionary_mib = 64
        work = os.path.join(WORK, f"extract-large-{size}")
        os.makedirs(work, exist_ok=True)
        entry, archive = os.path.join(work, "large.bin"), os.path.join(work, "large.7z")
        if not os.path.exists(archive):
            log("making the large entry and its archive with 7zz (once)...")
            with open(entry + ".part", "wb") as f:
                line, written = 0, 0
                while written < size:
                    chunk = "".join(f"line {line + i} of a large entry that compresses well\n"
                                    for i in range(100_000)).encode()[:size - written]
                    f.write(chunk)
                    written += len(chunk)
                    line += 100_000
            os.replace(entry + ".part", entry)
            run(["7zz", "a", "-bso0", "-bsp0", f"-m0=LZMA2:d={dictionary_mib}m", "-mx1", "-mmt2", "large.7z.part",
                 "large.bin"], cwd=work)
            os.replace(archive + ".part", archive)
        listing = run(["7zz", "l", "-slt", archive]).out
        if f"Method = LZMA2:{dictionary_mib.bit_length() + 19}\n" not in listing:
            raise SystemExit(f"bench: extract: the large archive is not LZMA2 with {dictionary_mib} MiB:\n{listing}")
        out = os.path.join(work, "out.bin")
        peak, wall, result = self.wine_peak(exe, ["extract", "large.7z", "large.bin", "out.bin"], work,
                                            os.path.join(WORK, "extract-wine"))
        if result.code != 0 or not same_file(out, entry):
            raise SystemExit(f"bench: extract: tovrel-tool.exe failed on the large entry: {result.err.strip()}")
        os.remove(out)
        beyond = mib(peak) - dictionary_mib
        self.rows.append(Row(f"peak memory of tovrel-tool.exe (32-bit, Wine) extracting a {size / 1e9:.1f} GB entry "
                             f"(LZMA2, {dictionary_mib} MiB dictionary)",
                             f"{mib(peak):.0f} MiB (its process's VmHWM, Wine's own pages included)",
                             f"dictionary {dictionary_mib} MiB", f"{beyond:.0f} MiB beyond it; {wall:.1f} s under Wine",
                             "< 64 MiB beyond", beyond < 64))

    def extract_shared(self):
        """Every file of a 300-file feed published with --shared-archive,
        extracted as the engine does (one ExtractArchiveEntry per file, the
        archive opened anew each time, all in one tovrel-tool run), against
        one 7zz x -mmt1 of the same archive; and the archive's size against
        the same files in one solid block."""
        count = 300
        work = os.path.join(WORK, f"extract-shared-{count}" + ("-quick" if self.quick else ""))
        release = os.path.join(work, "releases", "1.0.0")
        out = os.path.join(work, "feed")
        archive = os.path.join(out, "1.0.0", "all.7z")
        solid = os.path.join(work, "solid.7z")
        paths = [f"data/part{i // 50:02d}/file{i:03d}.dat" for i in range(count)]
        if not os.path.exists(solid):
            shutil.rmtree(work, ignore_errors=True)
            code = os.path.join(work, "code.bin")
            os.makedirs(work)
            machine_code(code, 8 * MIB if self.quick else 64 * MIB)
            with open(code, "rb") as f:
                library = f.read()
            for i, path in enumerate(paths):
                # 8 KiB to 400 KiB (an eighth of that when quick): machine
                # code, text, or both.
                size = (8 + (i * 7919) % 392) * 1024 // (8 if self.quick else 1)
                at = (i * 211 * 1024) % (len(library) - size)
                text = "".join(f"record {i}.{j}: value {j * 37 % 1000}, state {'ok' if j % 3 else 'new'}\n"
                               for j in range(size // 30)).encode()[:size]
                data = library[at:at + size] if i % 3 == 0 else text if i % 3 == 1 else \
                    library[at:at + size // 2] + text[:size - size // 2]
                release_trees.write(os.path.join(release, *path.split("/")), data)
            log(f"publishing {count} files with --shared-archive (once)...")
            run([self.feed_tool, "publish", "--releases", os.path.dirname(release), "--out", out, "--link",
                 "http://127.0.0.1:1/", "--shared-archive", "all.7z"])
            # The same files in one solid block, with the publisher's other
            # switches: what the layout before one block per file made.
            run(["7zz", "a", "-t7z", "-mx=9", "-mmt=2", "-mtm=off", "-mtc=off", "-mta=off", "-mtr=off", "-bd", "-y",
                 "-bso0", "-bsp0", solid + ".part", "--", *paths], cwd=release)
            os.replace(solid + ".part", solid)
        warm(archive)
        ours_dir, peer_dir = os.path.join(work, "ours"), os.path.join(work, "peer")
        pairs = []
        for i, path in enumerate(paths):
            pairs += [path, os.path.join(ours_dir, f"{i:03d}")]
        ours, peer = [], []
        for i in range(self.rounds):
            shutil.rmtree(ours_dir, ignore_errors=True)
            os.makedirs(ours_dir)
            ours.append(run([self.tool, "extract", archive, *pairs]).wall)
            if i == 0:
                for j, path in enumerate(paths):
                    if not same_file(os.path.join(ours_dir, f"{j:03d}"), os.path.join(release, *path.split("/"))):
                        raise SystemExit(f"bench: extract: {path} from the shared archive differs")
            shutil.rmtree(peer_dir, ignore_errors=True)
            peer.append(run(["7zz", "x", "-mmt1", "-bso0", "-bsp0", "-o" + peer_dir, archive]).wall)
        a, b = median(ours), median(peer)
        total = sum(os.path.getsize(os.path.join(release, *p.split("/"))) for p in paths)
        self.rows.append(Row(f"extracting every file of a {count}-file --shared-archive feed "
                             f"({total / MIB:.0f} MiB, one block per file)",
                             f"{a * 1e3:.0f} ms (one ExtractArchiveEntry per file, in one run)",
                             f"7zz x -mmt1 {b * 1e3:.0f} ms", f"time ratio {a / b:.2f}", "≤ 1.5", a / b <= 1.5))
        size, solid_size = os.path.getsize(archive), os.path.getsize(solid)
        self.rows.append(Row("--shared-archive size with one block per file",
                             f"{size / 1e6:.2f} MB", f"one solid block {solid_size / 1e6:.2f} MB",
                             f"{100 * (size - solid_size) / solid_size:+.1f} %", "", None))

    def wine_peak(self, exe, args, cwd, state_dir):
        """Runs the Windows program under Wine (a session of its own in
        state_dir) and samples its process's VmHWM every 50 ms until it ends;
        returns (peak KiB, wall seconds, Result)."""
        os.makedirs(state_dir, exist_ok=True)
        wine_env, wine_run = os.path.join(ROOT, "scripts", "wine-env"), os.path.join(ROOT, "scripts", "wine-run")
        subprocess.run([wine_env, "start", state_dir], check=True, stdout=subprocess.DEVNULL)
        try:
            marker = f"bench-wine-{os.getpid()}-{time.monotonic_ns()}"
            env = dict(os.environ, TOVREL_BENCH_WINE=marker)
            name = os.path.basename(exe)
            t0 = time.perf_counter()
            with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
                process = subprocess.Popen([wine_run, os.path.join(state_dir, "wine"), exe, *args], cwd=cwd, env=env,
                                           stdin=subprocess.DEVNULL, stdout=out, stderr=err)
                peak = 0
                while process.poll() is None:
                    for pid in find_processes(lambda pid, comm, cmd, environ: f"TOVREL_BENCH_WINE={marker}" in environ
                                              and name in cmd):
                        try:
                            with open(f"/proc/{pid}/status") as f:
                                for line in f:
                                    if line.startswith("VmHWM:"):
                                        peak = max(peak, int(line.split()[1]))
                        except OSError:
                            pass
                    time.sleep(0.05)
                wall = time.perf_counter() - t0
                out.seek(0)
                err.seek(0)
                result = Result(wall, peak, process.returncode, out.read().decode(errors="replace"),
                                err.read().decode(errors="replace"))
            return peak, wall, result
        finally:
            subprocess.run([wine_env, "stop", state_dir], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    # --- downloads ----------------------------------------------------------

    def http(self):
        small, large = (16, 64) if self.quick else (256, 1024)
        server = os.path.join(WORK, "http-server")
        www = os.path.join(server, "www")
        os.makedirs(os.path.join(www, "files"), exist_ok=True)
        for size in (small, large):
            random_file(os.path.join(www, "files", f"data-{size}.bin"), size * MIB)
        # The downloads go to memory (tmpfs) when there is room, which takes
        # the disk out of the comparison; both tools write to the same place.
        shm = "/dev/shm"
        out_dir = os.path.join(WORK, "http-out")
        if os.path.isdir(shm) and shutil.disk_usage(shm).free > 3 * large * MIB:
            out_dir = tempfile.mkdtemp(prefix="tovrel-bench-", dir=shm)
        os.makedirs(out_dir, exist_ok=True)
        port = nginx_loopback.start(server, www)
        try:
            def get(size, ours):
                url = f"http://127.0.0.1:{port}/files/data-{size}.bin"
                target = os.path.join(out_dir, "ours.bin" if ours else "curl.bin")
                for leftover in (target, target + ".tmp"):
                    if os.path.exists(leftover):
                        os.remove(leftover)
                cmd = [self.tool, "get", url, target] if ours else ["curl", "-s", "-o", target, url]
                result = run(cmd, memory=True)
                return result, target

            src = os.path.join(www, "files", f"data-{small}.bin")
            warm(src)
            ours, peer = [], []
            for i in range(self.rounds):
                result, target = get(small, True)
                ours.append(result)
                if i == 0 and not same_file(target, src):
                    raise SystemExit("bench: http: tovrel-tool stored a wrong file")
                result, target = get(small, False)
                peer.append(result)
                if i == 0 and not same_file(target, src):
                    raise SystemExit("bench: http: curl stored a wrong file")
            a, b = median(r.wall for r in ours), median(r.wall for r in peer)
            ratio = b / a
            self.rows.append(Row(f"download, {small} MiB from nginx on 127.0.0.1",
                                 f"{a * 1e3:.0f} ms ({small / a:.0f} MiB/s)",
                                 f"curl -o {b * 1e3:.0f} ms ({small / b:.0f} MiB/s)",
                                 f"throughput ratio {ratio:.2f}", "≥ 0.9", ratio >= 0.9))
            warm(os.path.join(www, "files", f"data-{large}.bin"))
            big = [get(large, True)[0] for _ in range(2)]
            big_peer = get(large, False)[0]
            ms, ml = max(r.rss_kib for r in ours), max(r.rss_kib for r in big)
            cs, cl = max(r.rss_kib for r in peer), big_peer.rss_kib
            growth = mib(ml - ms)
            label = lambda n: f"{n // 1024} GiB" if n >= 1024 else f"{n} MiB"  # noqa: E731
            self.rows.append(Row(f"download: peak memory at {label(small)} and {label(large)}",
                                 f"{mib(ms):.1f} MiB and {mib(ml):.1f} MiB",
                                 f"curl {mib(cs):.1f} MiB and {mib(cl):.1f} MiB",
                                 f"growth {growth:+.1f} MiB", "independent of size (< 1 MiB growth)",
                                 growth < 1.0))
        finally:
            nginx_loopback.stop(server)
            for name in ("ours.bin", "ours.bin.tmp", "curl.bin"):
                path = os.path.join(out_dir, name)
                if os.path.exists(path):
                    os.remove(path)
            if out_dir.startswith(shm):
                shutil.rmtree(out_dir, ignore_errors=True)

    # --- full updates -------------------------------------------------------

    def win_app(self, name):
        path = os.path.join(self.args.win_build, "app", name)
        if not os.path.exists(path):
            raise SystemExit(f"bench: {path} is missing (the Windows build)")
        return path

    def update(self):
        work = os.path.join(WORK, "update")
        shutil.rmtree(work, ignore_errors=True)
        releases = os.path.join(work, "releases")
        demo_driver.make_releases(releases, demo_driver.read(self.win_app("tovrel.exe")),
                                  demo_driver.read(self.win_app("tovrel.bin")))
        newest = demo_driver.VERSIONS[-1]
        expected = demo_driver.tree(os.path.join(releases, newest))
        full = sum(len(d) for d in expected.values())
        expected["version"] = newest.encode()
        server = os.path.join(work, "nginx")
        www = os.path.join(server, "www")
        os.makedirs(www)
        port = nginx_loopback.start(server, www)
        try:
            link = f"http://127.0.0.1:{port}/files/"
            run([self.feed_tool, "publish", "--releases", releases, "--out", os.path.join(www, "files"),
                 "--link", link])
            os.makedirs(os.path.join(www, "production"))
            shutil.copyfile(os.path.join(www, "files", "updates.json"), os.path.join(www, "production", "updates.json"))
            manifest_url = f"http://127.0.0.1:{port}/production/"
            for start in demo_driver.VERSIONS[:-1] + [None]:
                self.update_from(work, releases, start, manifest_url, server, expected, full)
            # The same releases as a signed feed, through a starter with the key.
            key = os.path.join(work, "feed.key")
            public = run([self.feed_tool, "keygen", "--out", key]).out.strip()
            signed = os.path.join(www, "signed")
            run([self.feed_tool, "publish", "--releases", releases, "--out", signed, "--link",
                 f"http://127.0.0.1:{port}/signed/", "--sign", key])
            self.update_from(work, releases, demo_driver.VERSIONS[0], f"http://127.0.0.1:{port}/signed/", server,
                             expected, full, signed_with=public)
        finally:
            nginx_loopback.stop(server)

    def update_once(self, work, releases, start, manifest_url, expected, traced=False, extra=()):
        """Updates a fresh installation of `start` (None: an empty directory)
        to the newest release, running the tool again after each restart of
        the starter. Returns (elapsed seconds, progress reports, runs, seconds
        of all pauses requested when traced)."""
        install = os.path.join(work, "install")
        shutil.rmtree(install, ignore_errors=True)
        if start:
            shutil.copytree(os.path.join(releases, start), install)
            demo_driver.write(os.path.join(install, "version"), start.encode())
        else:
            os.makedirs(install)
        elapsed, reports, runs, paused = 0.0, 0, 0, 0.0
        for _ in range(4):
            cmd = [self.tool, "update", install, manifest_url, "--count-reports", *extra]
            trace = os.path.join(work, "sleeps.txt")
            if traced:
                # Only the pause calls stop the traced program (seccomp), so the
                # trace itself costs little; these runs are not timed anyway.
                cmd = ["strace", "-f", "-qq", "--seccomp-bpf", "-e", "trace=clock_nanosleep,nanosleep", "-o", trace,
                       *cmd]
            result = run(cmd)
            runs += 1
            elapsed += result.wall
            found = re.search(r"^progress reports: (\d+)$", result.out, re.M)
            outcome = re.search(r"^outcome: (\w+)$", result.out, re.M)
            if not found or not outcome:
                raise SystemExit(f"bench: update: unexpected output:\n{result.out}")
            reports += int(found.group(1))
            if traced:
                with open(trace) as f:
                    for line in f:
                        m = re.search(r"nanosleep\((?:CLOCK_\w+, 0, )?\{tv_sec=(\d+), tv_nsec=(\d+)\}", line)
                        if m:
                            paused += int(m.group(1)) + int(m.group(2)) / 1e9
            if outcome.group(1) == "LaunchMain":
                break
            if outcome.group(1) != "RestartStarter":
                raise SystemExit(f"bench: update from {start or 'nothing'}: outcome {outcome.group(1)}")
        else:
            raise SystemExit(f"bench: update from {start or 'nothing'}: no LaunchMain after {runs} runs")
        installed = demo_driver.tree(install)
        if extra:
            installed.pop("version.floor", None)  # a starter with a key records the manifest it took
        if installed != expected:
            raise SystemExit(f"bench: update from {start or 'nothing'}: the installation differs from the newest")
        return elapsed, reports, runs, paused

    def update_from(self, work, releases, start, manifest_url, server, expected, full, signed_with=None):
        """Rows for a full update from `start`; with `signed_with` (a public
        key) the feed is signed and the tool runs as a starter with that key."""
        name = start or "an empty directory"
        extra = ("--public-key", signed_with) if signed_with else ()
        # One traced run counts every pause the engine requests; what is not
        # a progress report's pause is fixed by the files (500 ms after each
        # prepared file, 100 ms around and after each one put in place).
        _, traced_reports, _, paused = self.update_once(work, releases, start, manifest_url, expected, traced=True,
                                                        extra=extra)
        fixed = paused - traced_reports * REPORT_PAUSE_S
        nginx_loopback.requests(server)  # clears the log
        rounds = []
        for i in range(self.rounds):
            elapsed, reports, runs, _ = self.update_once(work, releases, start, manifest_url, expected, extra=extra)
            required = fixed + reports * REPORT_PAUSE_S
            rounds.append((elapsed, reports, runs, required))
            if i == 0 and not signed_with:
                routes = {"patch": 0, "archive": 0, "whole": 0}
                for uri, _, size in nginx_loopback.requests(server):
                    if "/files/" not in uri:
                        continue
                    route = "patch" if uri.endswith(".patch") else "archive" if uri.endswith(".7z") else "whole"
                    routes[route] += size
                self.downloads[start or "empty"] = routes
                self.full_size = full
        elapsed, reports, runs, required = sorted(rounds)[len(rounds) // 2]
        overhead = (elapsed - required) / required
        goal = 0.12 if signed_with else 0.10
        self.rows.append(Row(f"full update from {name}{', signed feed' if signed_with else ''} "
                             f"({runs} runs of tovrel-tool update)",
                             f"{elapsed:.2f} s",
                             f"required pauses {required:.2f} s ({fixed:.1f} s fixed + {reports} progress reports "
                             f"× 100 ms)",
                             f"overhead {100 * overhead:.1f} %", f"< {100 * goal:.0f} %", overhead < goal))
        if signed_with:
            return
        routes = self.downloads[start or "empty"]
        total = sum(routes.values())
        self.rows.append(Row(f"bytes downloaded from {name}",
                             f"{total / 1e6:.2f} MB: patch {routes['patch'] / 1e3:.1f} kB, archive "
                             f"{routes['archive'] / 1e3:.1f} kB, whole {routes['whole'] / 1e6:.2f} MB",
                             f"newest release {full / 1e6:.2f} MB", f"{100 * total / full:.1f} % of it", "", None))

    # --- large installations, already current ------------------------------

    def large(self):
        sizes = [(1000, 1024), (10000, 1024), (100000 if not self.quick else 20000, 1024), (2000, 512 * 1024)]
        if self.quick:
            sizes[-1] = (200, 512 * 1024)
        work = os.path.join(WORK, "large")
        server = os.path.join(work, "nginx")
        www = os.path.join(server, "www")
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(www)
        port = nginx_loopback.start(server, www)
        per_file = {}
        try:
            start_up = self.large_start_up(work)
            for count, size in sizes:
                install = os.path.join(work, f"install-{count}-{size}")
                records = release_trees.write_installation(install, count, size)
                release_trees.write(os.path.join(install, "version"), b"1.2.0")
                files = os.path.join(work, f"files-{count}-{size}")
                with open(files, "wb") as f:
                    f.write(b"".join(path.encode() + b"\0" for path, _, _ in records))
                manifest = release_trees.whole_file_manifest(records, "1.2.0", f"http://127.0.0.1:{port}/files/")
                name = f"{count}-{size}"
                release_trees.write(os.path.join(www, name, "updates.json"),
                                    json.dumps(manifest).encode())
                url = f"http://127.0.0.1:{port}/{name}/"
                cmd = [self.tool, "update", install, url]
                first = run(cmd)
                if "outcome: LaunchMain" not in first.out or "step:" in first.out:
                    raise SystemExit(f"bench: large: the installation of {count} files is not current:\n{first.out}")
                warm_tree = ["xargs", "-0", "-a", files, "cat"]
                run(warm_tree, cwd=install)
                ours, peer = [], []
                for _ in range(self.rounds):
                    ours.append(run(cmd).wall)
                    peer.append(run(["xargs", "-0", "-a", files, "md5sum"], cwd=install).wall)
                a, b = median(ours), median(peer)
                total = count * size
                what = (f"{count:,} files of {size // 1024} KiB" if size < MIB else f"{count:,} files") + \
                    f" ({total / MIB:,.0f} MiB), already current, page cache warm"
                # The same ratio without each side's process start-up, which
                # a few files cannot hide.
                beyond = (a - start_up[0]) / (b - start_up[1]) if b > start_up[1] else float("nan")
                self.rows.append(Row(f"check of an installation: {what}",
                                     f"{a * 1e3:.0f} ms ({a / count * 1e6:.0f} µs per file)",
                                     f"md5sum {b * 1e3:.0f} ms ({b / count * 1e6:.0f} µs per file)",
                                     f"time ratio {a / b:.2f} ({beyond:.2f} beyond start-up)", "≤ 1.2", a / b <= 1.2))
                if size == 1024:
                    per_file[count] = a / count
                if count == sizes[2][0] and size == 1024:
                    self.large_one_processor(cmd, files, install, count)
                    self.large_windows_memory(install, url, count)
                    self.large_update(install, records, www, port, count)
                shutil.rmtree(install, ignore_errors=True)
            small, big = min(per_file), max(per_file)
            growth = per_file[big] / per_file[small]
            self.rows.append(Row(f"time per file, {small:,} to {big:,} files",
                                 f"{per_file[small] * 1e6:.0f} µs to {per_file[big] * 1e6:.0f} µs", "",
                                 f"growth {growth:.2f}×", "flat (≤ 1.5×)", growth <= 1.5))
        finally:
            nginx_loopback.stop(server)

    def large_start_up(self, work):
        """What every run pays before its first file: starting the process.
        The native tool loads Debian's libcurl and its 30-odd libraries;
        md5sum loads three. The Windows starter is linked statically."""
        empty = os.path.join(work, "empty")
        release_trees.write(empty, b"")
        ours, peer = [], []
        for _ in range(self.rounds * 4):
            ours.append(run([self.tool, "md5", empty]).wall)
            peer.append(run(["md5sum", empty]).wall)
        a, b = median(ours), median(peer)
        self.rows.append(Row("process start-up: the digest of an empty file",
                             f"tovrel-tool md5 {a * 1e3:.1f} ms", f"md5sum {b * 1e3:.1f} ms",
                             f"{(a - b) * 1e3:.1f} ms more a run", "report", None))
        return a, b

    def large_one_processor(self, cmd, files, install, count):
        """The same check held to one processor (taskset): the recognition
        then runs on the thread that reads the manifest, as on a machine of
        one core."""
        if shutil.which("taskset") is None:
            self.notes.append("one-processor check not measured: taskset is missing")
            return
        pin = ["taskset", "-c", str(min(os.sched_getaffinity(0)))]
        ours, peer = [], []
        for _ in range(self.rounds):
            ours.append(run(pin + cmd).wall)
            peer.append(run(pin + ["xargs", "-0", "-a", files, "md5sum"], cwd=install).wall)
        a, b = median(ours), median(peer)
        self.rows.append(Row(f"the same check of {count:,} files on one processor (taskset)",
                             f"{a * 1e3:.0f} ms ({a / count * 1e6:.0f} µs per file)",
                             f"md5sum {b * 1e3:.0f} ms ({b / count * 1e6:.0f} µs per file)",
                             f"time ratio {a / b:.2f}", "report", None))

    def large_update(self, install, records, www, port, count):
        """The installation made the previous release: every tenth file
        changes in the next and comes whole. Timed without the pauses the
        engine must make (counted by the tool instead)."""
        changed = {}
        for i, (path, size, _) in enumerate(records):
            if i % 10 == 5:
                changed[path] = bytes(b ^ 0x5A for b in release_trees.read(os.path.join(install, path)))
        for path, data in changed.items():
            release_trees.write(os.path.join(www, "files", "1.3.0", path), data)
        newer = [(p, s, hashlib.md5(changed[p]).hexdigest() if p in changed else m)
                 for p, s, m in records]
        manifest = release_trees.whole_file_manifest(newer, "1.3.0", f"http://127.0.0.1:{port}/files/")
        release_trees.write(os.path.join(www, "update", "updates.json"), json.dumps(manifest).encode())
        result = run([self.tool, "update", install, f"http://127.0.0.1:{port}/update/", "--count-pauses"])
        paused = re.search(r"^pauses asked for, not made: (\d+) ms$", result.out, re.M)
        if "outcome: LaunchMain" not in result.out or not paused:
            raise SystemExit(f"bench: large update: unexpected output:\n{result.out[-2000:]}")
        for path, data in list(changed.items())[:: max(1, len(changed) // 100)]:
            if release_trees.read(os.path.join(install, path)) != data:
                raise SystemExit(f"bench: large update: {path} was not updated")
        # What a real run adds: 500 ms after each prepared file, 200 ms
        # around each one put in place over its old file, and at least two
        # progress reports of 100 ms per download.
        fixed = len(changed) * (0.5 + 0.2)
        self.rows.append(Row(f"update of {count:,} files, {len(changed):,} of them changed (whole files), "
                             f"timed without its pauses",
                             f"{result.wall:.1f} s ({result.wall / len(changed) * 1e3:.2f} ms per changed file)",
                             f"fixed pauses a real run adds: {fixed:,.0f} s ({fixed / 3600:.1f} h), and ≥ "
                             f"{len(changed) * 0.2:,.0f} s of progress reports", "", "report", None))

    def large_windows_memory(self, install, url, count):
        """Peak memory of the 32-bit tovrel-tool.exe under Wine checking the
        installation: VmHWM of its process, sampled until it ends."""
        exe = os.path.join(self.args.win_build, "tools", "tovrel-tool.exe")
        if not os.path.exists(exe):
            self.notes.append(f"Wine memory not measured: {exe} is missing (the Windows build)")
            return
        peak, wall, result = self.wine_peak(exe, ["update", os.path.basename(install), url], os.path.dirname(install),
                                            os.path.join(WORK, "large-wine"))
        if "outcome: LaunchMain" not in result.out:
            self.notes.append(f"Wine memory: unexpected output: {result.out[-300:]}")
            return
        self.rows.append(Row(f"peak memory of tovrel-tool.exe (32-bit, Wine) checking {count:,} files",
                             f"{mib(peak):.0f} MiB (its process's VmHWM, Wine's own pages included)",
                             "", f"{wall:.1f} s under Wine", "< 256 MiB", mib(peak) < 256))

    # --- the window while it waits ------------------------------------------

    def idle(self):
        exe = self.win_app("tovrel.exe")
        url = ""
        with open(os.path.join(self.args.win_build, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("TOVREL_UPDATE_URL:"):
                    url = line.split("=", 1)[1].strip()
        m = re.match(r"http://127\.0\.0\.1:(\d+)/", url)
        if not m:
            self.notes.append(f"window CPU not measured: the Windows build's update URL {url!r} is not on 127.0.0.1")
            return
        port = int(m.group(1))
        with socket.socket() as probe:
            if probe.connect_ex(("127.0.0.1", port)) == 0:
                self.notes.append(f"window CPU not measured: 127.0.0.1:{port} is taken (tests running?)")
                return
        # A server that accepts the manifest request and never answers.
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", port))
        listener.listen(8)
        held = []
        stop = threading.Event()

        def accept():
            listener.settimeout(0.2)
            while not stop.is_set():
                try:
                    held.append(listener.accept()[0])
                except socket.timeout:
                    continue
                except OSError:
                    break

        thread = threading.Thread(target=accept, daemon=True)
        thread.start()
        # Its own Wine prefix and display, apart from any test run.
        state_dir = os.path.join(WORK, "idle")
        install = os.path.join(state_dir, "install")
        shutil.rmtree(install, ignore_errors=True)
        os.makedirs(install)
        shutil.copyfile(exe, os.path.join(install, "tovrel.exe"))
        wine_env, wine_run = os.path.join(ROOT, "scripts", "wine-env"), os.path.join(ROOT, "scripts", "wine-run")
        log("starting Wine for the window measurement...")
        subprocess.run([wine_env, "start", state_dir], check=True, stdout=subprocess.DEVNULL)
        process = None
        try:
            marker = f"bench-{os.getpid()}"
            env = dict(os.environ, TOVREL_BENCH_IDLE=marker)
            display_file = os.path.join(state_dir, "wine", "display")
            if not os.environ.get("DISPLAY") and os.path.exists(display_file):
                env["DISPLAY"] = open(display_file).read().strip()
            process = subprocess.Popen([wine_run, os.path.join(state_dir, "wine"), os.path.join(install, "tovrel.exe")],
                                       cwd=install, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            deadline = time.time() + 60
            while time.time() < deadline and not held:
                time.sleep(0.2)
            if not held:
                self.notes.append("window CPU not measured: tovrel.exe never asked for its manifest")
                return
            time.sleep(2)  # the window is up and idle
            starter = find_processes(lambda pid, comm, cmd, environ: f"TOVREL_BENCH_IDLE={marker}" in environ
                                     and "tovrel.exe" in cmd)
            prefix = os.path.join(state_dir, "wine", "prefix")
            server = find_processes(lambda pid, comm, cmd, environ: comm.startswith("wineserver")
                                    and f"WINEPREFIX={prefix}" in environ)
            others = find_processes(lambda pid, comm, cmd, environ: f"WINEPREFIX={prefix}" in environ
                                    and pid not in starter and pid not in server)
            if not starter:
                self.notes.append("window CPU not measured: the tovrel.exe process was not found")
                return
            window_s = 3 if self.quick else 10
            groups = [starter, server, others]
            before = [cpu_seconds(g) for g in groups]
            t0 = time.perf_counter()
            time.sleep(window_s)
            after = [cpu_seconds(g) for g in groups]
            span = time.perf_counter() - t0
            share = [100 * (b - a) / span for a, b in zip(before, after)]
            still_waiting = process.poll() is None and len(held) >= 1
            self.rows.append(Row(f"window CPU while the manifest request stalls ({span:.0f} s)",
                                 f"tovrel.exe {share[0]:.2f} % of a core",
                                 f"wineserver {share[1]:.2f} %, other Wine processes {share[2]:.2f} %",
                                 "", "near 0 (< 1 %)", share[0] < 1.0 and still_waiting))
        finally:
            subprocess.run([wine_env, "stop", state_dir], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if process is not None:
                try:
                    process.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            stop.set()
            listener.close()
            thread.join()
            for connection in held:
                connection.close()

    # --- output -------------------------------------------------------------

    def table(self):
        lines = ["| measured | ours | reference | figure | goal | |", "|---|---|---|---|---|---|"]
        for r in self.rows:
            lines.append(f"| {r.what} | {r.ours} | {r.reference} | {r.figure} | {r.goal} | {r.mark()} |")
        return "\n".join(lines)

    def chart(self, path):
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt

        starts = list(self.downloads)

        def amount(n):
            return "0" if n == 0 else f"{n / 1e3:.1f} kB" if n < 1e6 else f"{n / 1e6:.1f} MB"

        labels = [("from " + s if s != "empty" else "from an empty directory")
                  + "".join(f"\n{route} {amount(self.downloads[s][route])}" for route in ("patch", "archive", "whole"))
                  for s in starts]
        colors = {"patch": "#4c9a2a", "archive": "#e0a526", "whole": "#3b6fb6"}
        fig, ax = plt.subplots(figsize=(7.5, 4.8), dpi=100)
        bottom = [0.0] * len(starts)
        for route in ("patch", "archive", "whole"):
            values = [self.downloads[s][route] / 1e6 for s in starts]
            ax.bar(labels, values, 0.55, bottom=bottom, label=f"{route}", color=colors[route])
            bottom = [b + v for b, v in zip(bottom, values)]
        for x, total in enumerate(bottom):
            ax.text(x, total + 0.8, f"{total:.1f} MB", ha="center", fontsize=9)
        full = self.full_size / 1e6
        ax.axhline(full, color="#b03030", linestyle="--", linewidth=1.5,
                   label=f"newest release, full size ({full:.1f} MB)")
        ax.set_ylabel("bytes downloaded (MB)")
        ax.set_ylim(0, full * 1.45)
        ax.set_title("Downloaded for a full update to the newest release, by route")
        ax.legend(loc="upper left", fontsize=8, ncol=2)
        ax.tick_params(axis="x", labelsize=8)
        fig.tight_layout()
        fig.savefig(path)
        plt.close(fig)


def find_processes(match):
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        pid = int(name)
        try:
            with open(f"/proc/{pid}/comm") as f:
                comm = f.read().strip()
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmd = f.read().replace(b"\0", b" ").decode(errors="replace")
            with open(f"/proc/{pid}/environ", "rb") as f:
                environ = f.read().decode(errors="replace").split("\0")
        except OSError:
            continue
        if match(pid, comm, cmd, environ):
            found.append(pid)
    return found


def cpu_seconds(pids):
    """utime + stime of the processes (all their threads), in seconds."""
    ticks = os.sysconf("SC_CLK_TCK")
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total / ticks


def fuzzers_running():
    return subprocess.run(["pgrep", "-f", "_fuzzer"], capture_output=True).returncode == 0


def main():
    parser = argparse.ArgumentParser(prog="bench/run", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=5, help="interleaved rounds per comparison (default 5)")
    parser.add_argument("--only", default="", help="comma-separated rows: md5,sha256,patch,extract,http,update,large,idle")
    parser.add_argument("--quick", action="store_true", help="small sizes, to try the script out")
    parser.add_argument("--build", default=os.environ.get("BENCH_BUILD", os.path.join(ROOT, "build", "native")),
                        help="native build directory (BENCH_BUILD; default build/native)")
    parser.add_argument("--win-build", default=os.environ.get("BENCH_WIN_BUILD", os.path.join(ROOT, "build", "windows")),
                        help="Windows build directory (BENCH_WIN_BUILD; default build/windows)")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    args.win_build = os.path.abspath(args.win_build)
    all_rows = ["md5", "sha256", "patch", "extract", "http", "update", "large", "idle"]
    rows = [r for r in args.only.split(",") if r] or all_rows
    unknown = set(rows) - set(all_rows)
    if unknown:
        parser.error(f"unknown rows: {', '.join(sorted(unknown))}")
    complete = rows == all_rows and not args.quick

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
        subprocess.run(["cmake", "--build", args.win_build, "--target", "tovrel", "tovrel-main-app", "tovrel-tool"], cwd=ROOT,
                       check=True, stdout=subprocess.DEVNULL)

    bench = Bench(args)
    loaded = fuzzers_running()
    load = os.getloadavg()[0]
    started = datetime.datetime.now(datetime.timezone.utc)
    for row in rows:
        log(f"== {row}")
        getattr(bench, row)()
    loaded = loaded or fuzzers_running()

    cpu = ""
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    header = (f"Measured {started:%Y-%m-%d %H:%M} UTC on {os.cpu_count()} cores ({cpu}); median of {args.rounds} "
              f"interleaved rounds per comparison; load average {load:.2f} at the start"
              + ("; quick sizes" if args.quick else "")
              + ("; NOTE: fuzzers were running on the machine" if loaded else "") + ".")
    table = bench.table()
    print()
    print(header)
    print()
    print(table)
    for note in bench.notes:
        print(f"\nNote: {note}")

    results = os.path.join(ROOT, "bench", "results.md") if complete else os.path.join(WORK, "results.md")
    chart = os.path.join(ROOT, "docs", "bench-downloads.png") if complete else os.path.join(WORK, "bench-downloads.png")
    if bench.downloads:
        bench.chart(chart)
    with open(results, "w") as f:
        f.write("# Benchmark results\n\n")
        f.write("Written by `bench/run`; every figure is measured side by side with its reference in the same run.\n\n")
        f.write(header + "\n\n" + table + "\n")
        for note in bench.notes:
            f.write(f"\nNote: {note}\n")
        f.write(NOTES)
        if bench.downloads and complete:
            f.write("\n![Bytes downloaded per starting version by route](../docs/bench-downloads.png)\n")
    print(f"\nwritten: {os.path.relpath(results, ROOT)}" + (f", {os.path.relpath(chart, ROOT)}" if bench.downloads else ""))
    return 0


NOTES = """
How the figures are made:

- Times are wall-clock times of whole processes (start-up included); peak memory is the process's peak resident
  set (`wait4`), both from the same runs.
- Ratios: time and memory as ours / reference (goal ≤ 1.0); throughput as reference time / our time (goal ≥ the
  figure given).
- Downloads are written to a tmpfs (`/dev/shm`) when it has room, by both programs.
- Extraction: a 50 MiB entry of machine code (the largest shared library at hand) packed by `7zz` as LZMA2 and as
  BCJ2 with LZMA; `7zz e -mmt1` is the reference (for BCJ2 it still runs the coders on threads of their own). Our
  decoding runs one 2 MiB batch ahead on a second thread. The Wine memory is the VmHWM of the 32-bit
  `tovrel-tool.exe` extracting a 1.1 GB entry of text (LZMA2, 64 MiB dictionary, `-mx1`), sampled every 50 ms;
  its goal is counted from the dictionary, which the decoder needs whole. The shared-archive rows publish 300
  files (8 to 400 KiB of machine code and text) with `tovrel-feed publish --shared-archive`, take each file with
  its own `ExtractArchiveEntry` as the engine does (the archive opened and its header read anew each time; all in
  one `tovrel-tool extract` run, so 300 process starts are not counted) against one `7zz x -mmt1` of the same
  archive, and compare its size with the same files in one solid block (the publisher's other switches).
- Full update: `tovrel-tool update DIR URL` on a fresh installation of the demo's releases (three releases made by
  `scripts/demo_driver.py`, published with `tovrel-feed`, nginx on 127.0.0.1 without a rate limit), run again
  after each restart of the starter until `LaunchMain`; the installation is then checked against the newest
  release byte for byte. The required pauses are those the engine must make: 100 ms inside each progress report
  (counted by the tool in the timed run) and the fixed ones (500 ms after each prepared file, 100 ms around and
  after each file put in place), summed from the pause calls of one traced run (`strace`). Overhead =
  (elapsed − required) / required. Bytes downloaded come from nginx's access log (the manifest not counted).
  The overhead is the work between the pauses, which a traced run shows: starting the process (about 15 ms a
  run), recognising the installed files by MD5 when the manifest is read, the MD5 scans of every download and
  working copy (about 75 ms for each pass over the 40 MiB file), copying to the working copies, patching, the
  transfers themselves beyond the polls, flushing each prepared file, the moves into place and the version file
  to the disk (about 45 ms for the update from 1.0.0 here, one point of overhead), and removing the working
  directory.
- Large installations: `scripts/release_trees.py` writes the files (folders three or four deep, thousands of files of
  one name) and a manifest of whole files; `tovrel-tool update DIR URL` on the already-current installation against
  `xargs -0 -a LIST md5sum` in it, interleaved, the page cache warm. The manifest's list is read one entry at a
  time, and the installed files are recognised on helper threads (one per processor the process may use, at most
  four threads in all) from the first entry on; the row "on one processor" runs both under `taskset -c N`, where
  the reading thread does all the work. Both sides pay their process start-up in every figure; its row gives the
  difference (the native tool loads Debian's libcurl and its libraries), and "beyond start-up" is the ratio with
  each side's start-up taken off. The Wine memory is the VmHWM of the `tovrel-tool.exe` process, sampled every
  50 ms. The update of every tenth file runs with `--count-pauses`, so its
  time is the work between the pauses; the fixed pauses a real run adds (500 ms after each prepared file, 200 ms
  around each file put in place over its old one, two or more progress reports of 100 ms per download) are given
  beside it.
- Window CPU: the real `tovrel.exe` of the Windows build under Wine and Xvfb (its own prefix), its update URL
  answered by a server that accepts and never answers; utime + stime from `/proc/PID/stat` over the window.
"""


if __name__ == "__main__":
    sys.exit(main())
