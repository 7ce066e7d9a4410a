"""The row patch: ApplyPatch (tovrel-tool patch) against bspatch on a pair
of rebuilt look-alike files, time and peak memory."""
import os
import shutil

from common import MIB, WORK, Row, log, machine_code, median, mib, run, same_file, side_by_side, warm


def patch(bench):
    size_mib = 8 if bench.quick else 50
    work = os.path.join(WORK, f"patch-{size_mib}")
    os.makedirs(work, exist_ok=True)
    old, new, patch_file = (os.path.join(work, n) for n in ("old", "new", "pair.patch"))
    if not os.path.exists(patch_file):
        make_pair(old, new, patch_file, size_mib)
    warm(old, new, patch_file)
    target, peer_out = os.path.join(work, "target"), os.path.join(work, "bspatch.out")

    def ours_round(i):
        shutil.copyfile(old, target)
        result = run([bench.tool, "patch", target, patch_file], memory=True)
        if i == 0 and not same_file(target, new):
            raise SystemExit("bench: patch: our result differs from the new file")
        return result

    def peer_round(i):
        if os.path.exists(peer_out):
            os.remove(peer_out)
        result = run(["bspatch", old, peer_out, patch_file], memory=True)
        if i == 0 and not same_file(peer_out, new):
            raise SystemExit("bench: patch: bspatch's result differs from the new file")
        return result

    ours, peer = side_by_side(bench.rounds, ours_round, peer_round)
    a, b = median(r.wall for r in ours), median(r.wall for r in peer)
    ma, mb = median(r.rss_kib for r in ours), median(r.rss_kib for r in peer)
    sizes = f"{os.path.getsize(old) / MIB:.0f} MiB old, {os.path.getsize(patch_file) / 1024:.0f} KiB patch"
    bench.rows.append(Row(f"patch ({sizes}): time", f"{a * 1e3:.0f} ms", f"bspatch {b * 1e3:.0f} ms",
                          f"time ratio {a / b:.2f}", "≤ 1.0", a / b <= 1.0))
    bench.rows.append(Row("patch: peak memory", f"{mib(ma):.1f} MiB", f"bspatch {mib(mb):.1f} MiB",
                          f"memory ratio {ma / mb:.2f}", "≤ 1.0", ma / mb <= 1.0))


def make_pair(old, new, patch_file, size_mib):
    """A rebuilt look-alike: insertions and deletions every few MiB and a few
    changed bytes in every 64 KiB; the patch between them from bsdiff."""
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
    run(["bsdiff", old, new, patch_file + ".part"])
    os.replace(patch_file + ".part", patch_file)
