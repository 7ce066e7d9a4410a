"""The row http: downloads by tovrel-tool get against curl -o from nginx on
127.0.0.1, and the peak memory of both at two sizes."""
import os
import shutil
import tempfile

from common import MIB, WORK, Row, loopback_nginx, median, mib, random_file, run, same_file, side_by_side, warm

SHM = "/dev/shm"


def http(bench):
    small, large = (16, 64) if bench.quick else (256, 1024)
    server = os.path.join(WORK, "http-server")
    www = os.path.join(server, "www")
    os.makedirs(os.path.join(www, "files"), exist_ok=True)
    for size in (small, large):
        random_file(os.path.join(www, "files", f"data-{size}.bin"), size * MIB)
    out_dir = output_directory(large)
    try:
        with loopback_nginx(server, www) as port:
            def get(size, ours):
                """One download of data-SIZE.bin by us or by curl; returns
                (Result, the file written)."""
                url = f"http://127.0.0.1:{port}/files/data-{size}.bin"
                target = os.path.join(out_dir, "ours.bin" if ours else "curl.bin")
                for leftover in (target, target + ".tmp"):
                    if os.path.exists(leftover):
                        os.remove(leftover)
                cmd = [bench.tool, "get", url, target] if ours else ["curl", "-s", "-o", target, url]
                return run(cmd, memory=True), target

            ours, peer = speed_row(bench, os.path.join(www, "files", f"data-{small}.bin"), small, get)
            memory_row(bench, os.path.join(www, "files", f"data-{large}.bin"), small, large, ours, peer, get)
    finally:
        for name in ("ours.bin", "ours.bin.tmp", "curl.bin"):
            path = os.path.join(out_dir, name)
            if os.path.exists(path):
                os.remove(path)
        if out_dir.startswith(SHM):
            shutil.rmtree(out_dir, ignore_errors=True)


def output_directory(large):
    """Where both tools write: memory (tmpfs) when there is room, which takes
    the disk out of the comparison."""
    out_dir = os.path.join(WORK, "http-out")
    if os.path.isdir(SHM) and shutil.disk_usage(SHM).free > 3 * large * MIB:
        out_dir = tempfile.mkdtemp(prefix="tovrel-bench-", dir=SHM)
    os.makedirs(out_dir, exist_ok=True)
    return out_dir


def speed_row(bench, src, small, get):
    """The download of src (`small` MiB), ours against curl by turns; returns
    both sides' Results."""
    warm(src)

    def downloads_by(name, ours):
        def one_round(i):
            result, target = get(small, ours)
            if i == 0 and not same_file(target, src):
                raise SystemExit(f"bench: http: {name} stored a wrong file")
            return result
        return one_round

    ours, peer = side_by_side(bench.rounds, downloads_by("tovrel-tool", True), downloads_by("curl", False))
    a, b = median(r.wall for r in ours), median(r.wall for r in peer)
    ratio = b / a
    bench.rows.append(Row(f"download, {small} MiB from nginx on 127.0.0.1",
                          f"{a * 1e3:.0f} ms ({small / a:.0f} MiB/s)",
                          f"curl -o {b * 1e3:.0f} ms ({small / b:.0f} MiB/s)",
                          f"throughput ratio {ratio:.2f}", "≥ 0.9", ratio >= 0.9))
    return ours, peer


def memory_row(bench, src, small, large, ours, peer, get):
    """Peak memory downloading `small` MiB (the Results of speed_row) and the
    `large` MiB of src: the same for us whatever the size."""
    warm(src)
    big = [get(large, True)[0] for _ in range(2)]
    big_peer = get(large, False)[0]
    ms, ml = max(r.rss_kib for r in ours), max(r.rss_kib for r in big)
    cs, cl = max(r.rss_kib for r in peer), big_peer.rss_kib
    growth = mib(ml - ms)
    label = lambda n: f"{n // 1024} GiB" if n >= 1024 else f"{n} MiB"  # noqa: E731
    bench.rows.append(Row(f"download: peak memory at {label(small)} and {label(large)}",
                          f"{mib(ms):.1f} MiB and {mib(ml):.1f} MiB",
                          f"curl {mib(cs):.1f} MiB and {mib(cl):.1f} MiB",
                          f"growth {growth:+.1f} MiB", "independent of size (< 1 MiB growth)", growth < 1.0))
