"""The row large: tovrel-tool update on already-current installations of
1,000, 10,000 and 100,000 small files and of 2,000 files of 1 GiB in all,
against md5sum over the same files from a file list; the process start-up of
both; the same check on one processor; time per file from 1,000 to 100,000
files; the peak memory of tovrel-tool.exe under Wine for the 100,000-file
manifest; an update of every tenth of those files."""
import hashlib
import json
import os
import re
import shutil

from common import MIB, WORK, Row, loopback_nginx, median, mib, run, side_by_side, wine_peak
import release_trees  # common puts scripts/ on the path


def large(bench):
    sizes = [(1000, 1024), (10000, 1024), (100000 if not bench.quick else 20000, 1024), (2000, 512 * 1024)]
    if bench.quick:
        sizes[-1] = (200, 512 * 1024)
    work = os.path.join(WORK, "large")
    server = os.path.join(work, "nginx")
    www = os.path.join(server, "www")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(www)
    per_file = {}
    with loopback_nginx(server, www) as port:
        start_up = start_up_row(bench, work)
        for count, size in sizes:
            install, records, files, url = current_installation(work, www, port, count, size)
            cmd = [bench.tool, "update", install, url]
            a = check_row(bench, cmd, files, install, count, size, start_up)
            if size == 1024:
                per_file[count] = a / count
            if count == sizes[2][0] and size == 1024:
                one_processor_row(bench, cmd, files, install, count)
                windows_memory_row(bench, install, url, count)
                update_row(bench, install, records, www, port, count)
            shutil.rmtree(install, ignore_errors=True)
        small, big = min(per_file), max(per_file)
        growth = per_file[big] / per_file[small]
        bench.rows.append(Row(f"time per file, {small:,} to {big:,} files",
                              f"{per_file[small] * 1e6:.0f} µs to {per_file[big] * 1e6:.0f} µs", "",
                              f"growth {growth:.2f}×", "flat (≤ 1.5×)", growth <= 1.5))


def current_installation(work, www, port, count, size):
    """An installation of `count` files of `size` bytes at 1.2.0, the list of
    its files for xargs -0 and a manifest of 1.2.0 on the server that names
    them; returns (installation, records, file list, manifest URL)."""
    install = os.path.join(work, f"install-{count}-{size}")
    records = release_trees.write_installation(install, count, size)
    release_trees.write(os.path.join(install, "version"), b"1.2.0")
    files = os.path.join(work, f"files-{count}-{size}")
    with open(files, "wb") as f:
        f.write(b"".join(path.encode() + b"\0" for path, _, _ in records))
    manifest = release_trees.whole_file_manifest(records, "1.2.0", f"http://127.0.0.1:{port}/files/")
    name = f"{count}-{size}"
    release_trees.write(os.path.join(www, name, "updates.json"), json.dumps(manifest).encode())
    return install, records, files, f"http://127.0.0.1:{port}/{name}/"


def check_row(bench, cmd, files, install, count, size, start_up):
    """The check of the current installation (cmd) against md5sum over its
    files; returns our median seconds."""
    first = run(cmd)
    if "outcome: LaunchMain" not in first.out or "step:" in first.out:
        raise SystemExit(f"bench: large: the installation of {count} files is not current:\n{first.out}")
    run(["xargs", "-0", "-a", files, "cat"], cwd=install)  # the page cache warm
    ours, peer = side_by_side(bench.rounds, lambda _: run(cmd).wall,
                              lambda _: run(["xargs", "-0", "-a", files, "md5sum"], cwd=install).wall)
    a, b = median(ours), median(peer)
    total = count * size
    what = (f"{count:,} files of {size // 1024} KiB" if size < MIB else f"{count:,} files") + \
        f" ({total / MIB:,.0f} MiB), already current, page cache warm"
    # The same ratio without each side's process start-up, which
    # a few files cannot hide.
    beyond = (a - start_up[0]) / (b - start_up[1]) if b > start_up[1] else float("nan")
    bench.rows.append(Row(f"check of an installation: {what}",
                          f"{a * 1e3:.0f} ms ({a / count * 1e6:.0f} µs per file)",
                          f"md5sum {b * 1e3:.0f} ms ({b / count * 1e6:.0f} µs per file)",
                          f"time ratio {a / b:.2f} ({beyond:.2f} beyond start-up)", "≤ 1.2", a / b <= 1.2))
    return a


def start_up_row(bench, work):
    """What every run pays before its first file: starting the process.
    The native tool loads Debian's libcurl and its 30-odd libraries;
    md5sum loads three. The Windows starter is linked statically.
    Returns both sides' median seconds."""
    empty = os.path.join(work, "empty")
    release_trees.write(empty, b"")
    ours, peer = side_by_side(bench.rounds * 4, lambda _: run([bench.tool, "md5", empty]).wall,
                              lambda _: run(["md5sum", empty]).wall)
    a, b = median(ours), median(peer)
    bench.rows.append(Row("process start-up: the digest of an empty file",
                          f"tovrel-tool md5 {a * 1e3:.1f} ms", f"md5sum {b * 1e3:.1f} ms",
                          f"{(a - b) * 1e3:.1f} ms more a run", "report", None))
    return a, b


def one_processor_row(bench, cmd, files, install, count):
    """The same check held to one processor (taskset): the recognition
    then runs on the thread that reads the manifest, as on a machine of
    one core."""
    if shutil.which("taskset") is None:
        bench.notes.append("one-processor check not measured: taskset is missing")
        return
    pin = ["taskset", "-c", str(min(os.sched_getaffinity(0)))]
    ours, peer = side_by_side(bench.rounds, lambda _: run(pin + cmd).wall,
                              lambda _: run(pin + ["xargs", "-0", "-a", files, "md5sum"], cwd=install).wall)
    a, b = median(ours), median(peer)
    bench.rows.append(Row(f"the same check of {count:,} files on one processor (taskset)",
                          f"{a * 1e3:.0f} ms ({a / count * 1e6:.0f} µs per file)",
                          f"md5sum {b * 1e3:.0f} ms ({b / count * 1e6:.0f} µs per file)",
                          f"time ratio {a / b:.2f}", "report", None))


def update_row(bench, install, records, www, port, count):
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
    result = run([bench.tool, "update", install, f"http://127.0.0.1:{port}/update/", "--count-pauses"])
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
    bench.rows.append(Row(f"update of {count:,} files, {len(changed):,} of them changed (whole files), "
                          f"timed without its pauses",
                          f"{result.wall:.1f} s ({result.wall / len(changed) * 1e3:.2f} ms per changed file)",
                          f"fixed pauses a real run adds: {fixed:,.0f} s ({fixed / 3600:.1f} h), and ≥ "
                          f"{len(changed) * 0.2:,.0f} s of progress reports", "", "report", None))


def windows_memory_row(bench, install, url, count):
    """Peak memory of the 32-bit tovrel-tool.exe under Wine checking the
    installation: VmHWM of its process, sampled until it ends."""
    exe = bench.win_tool
    if not os.path.exists(exe):
        bench.notes.append(f"Wine memory not measured: {exe} is missing (the Windows build)")
        return
    peak, wall, result = wine_peak(exe, ["update", os.path.basename(install), url], os.path.dirname(install),
                                   os.path.join(WORK, "large-wine"))
    if "outcome: LaunchMain" not in result.out:
        bench.notes.append(f"Wine memory: unexpected output: {result.out[-300:]}")
        return
    bench.rows.append(Row(f"peak memory of tovrel-tool.exe (32-bit, Wine) checking {count:,} files",
                          f"{mib(peak):.0f} MiB (its process's VmHWM, Wine's own pages included)",
                          "", f"{wall:.1f} s under Wine", "< 256 MiB", mib(peak) < 256))
