"""The rows md5 and sha256: the file check (tovrel-tool md5, sha256)
against coreutils' md5sum and sha256sum on one file."""
import os

from common import MIB, WORK, Row, median, random_file, run, side_by_side, warm


def md5(bench):
    file_check(bench, "md5", "MD5")


def sha256(bench):
    file_check(bench, "sha256", "SHA-256")


def file_check(bench, digest, title):
    """`tovrel-tool DIGEST` against coreutils' DIGESTsum on one file."""
    size_mib = 16 if bench.quick else 256
    data = os.path.join(WORK, f"data-{size_mib}.bin")
    random_file(data, size_mib * MIB)
    warm(data)
    ours_digest = run([bench.tool, digest, data]).out.split()[1]
    peer_digest = run([f"{digest}sum", data]).out.split()[0]
    if ours_digest != peer_digest:
        raise SystemExit(f"bench: {digest}: the digests differ")
    ours, peer = side_by_side(bench.rounds + 2, lambda _: run([bench.tool, digest, data]).wall,
                              lambda _: run([f"{digest}sum", data]).wall)
    a, b = median(ours), median(peer)
    if digest == "md5":
        figure, goal, ok = f"time ratio {a / b:.2f}", "≤ 1.0", a / b <= 1.0
    else:
        figure, goal, ok = f"throughput ratio {b / a:.2f}", "≥ 0.9", b / a >= 0.9
    bench.rows.append(Row(f"file check ({title}), {size_mib} MiB, page cache warm",
                          f"{a * 1e3:.0f} ms ({size_mib / a:.0f} MiB/s)",
                          f"{digest}sum {b * 1e3:.0f} ms ({size_mib / b:.0f} MiB/s)", figure, goal, ok))
