"""The row extract: tovrel-tool extract against 7zz e -mmt1 (LZMA2, BCJ2);
the peak memory of tovrel-tool.exe under Wine extracting a 1.1 GB entry;
every file of a --shared-archive feed against one 7zz x -mmt1, and what one
block per file costs in archive size."""
import os
import shutil

from common import MIB, WORK, Row, log, machine_code, median, mib, run, same_file, side_by_side, warm, wine_peak
import release_trees  # common puts scripts/ on the path

ARCHIVES = [("LZMA2", "lzma2.7z", ["-m0=LZMA2", "-mf=off"]), ("BCJ2", "bcj2.7z", ["-mf=BCJ2", "-m0=LZMA"])]
LARGE_DICTIONARY_MIB = 64
SHARED_COUNT = 300


def extract(bench):
    size_mib = 8 if bench.quick else 50
    work = os.path.join(WORK, f"extract-{size_mib}")
    os.makedirs(work, exist_ok=True)
    entry = os.path.join(work, "entry.bin")
    for _, name, method in ARCHIVES:
        if not os.path.exists(os.path.join(work, name)):
            machine_code(entry, size_mib * MIB)
            log(f"making {name} with 7zz (once)...")
            run(["7zz", "a", "-bso0", "-bsp0", *method, name, "entry.bin"], cwd=work)
    warm(entry, *(os.path.join(work, n) for _, n, _ in ARCHIVES))
    for label, name, _ in ARCHIVES:
        extract_entry(bench, work, entry, label, name)
    extract_large_windows(bench)
    extract_shared(bench)


def extract_entry(bench, work, entry, label, name):
    """One entry out of the archive `name` in work, ours against 7zz e."""
    ours_out, peer_dir = os.path.join(work, "ours.bin"), os.path.join(work, "peer")

    def ours_round(i):
        if os.path.exists(ours_out):
            os.remove(ours_out)
        wall = run([bench.tool, "extract", name, "entry.bin", ours_out], cwd=work).wall
        if i == 0 and not same_file(ours_out, entry):
            raise SystemExit("bench: extract: our entry differs from the original")
        return wall

    def peer_round(i):
        shutil.rmtree(peer_dir, ignore_errors=True)
        wall = run(["7zz", "e", "-mmt1", "-bso0", "-bsp0", "-o" + peer_dir, name, "entry.bin"], cwd=work).wall
        if i == 0 and not same_file(os.path.join(peer_dir, "entry.bin"), entry):
            raise SystemExit("bench: extract: 7zz's entry differs from the original")
        return wall

    ours, peer = side_by_side(bench.rounds, ours_round, peer_round)
    a, b = median(ours), median(peer)
    size = os.path.getsize(entry) / MIB
    ratio = b / a
    bench.rows.append(Row(f"extraction, {label} ({size:.0f} MiB entry)",
                          f"{a * 1e3:.0f} ms ({size / a:.0f} MiB/s)",
                          f"7zz e -mmt1 {b * 1e3:.0f} ms ({size / b:.0f} MiB/s)",
                          f"throughput ratio {ratio:.2f}", "≥ 1.0", ratio >= 1.0))


def extract_large_windows(bench):
    """Peak memory of the 32-bit tovrel-tool.exe under Wine extracting one
    entry of 1.1 GB (LZMA2, 64 MiB dictionary) against that dictionary."""
    exe = bench.win_tool
    if not os.path.exists(exe):
        bench.notes.append(f"extraction memory not measured: {exe} is missing (the Windows build)")
        return
    size = 110_000_000 if bench.quick else 1_100_000_000
    work = os.path.join(WORK, f"extract-large-{size}")
    os.makedirs(work, exist_ok=True)
    entry, archive = os.path.join(work, "large.bin"), os.path.join(work, "large.7z")
    if not os.path.exists(archive):
        make_large_archive(work, entry, archive, size)
    listing = run(["7zz", "l", "-slt", archive]).out
    if f"Method = LZMA2:{LARGE_DICTIONARY_MIB.bit_length() + 19}\n" not in listing:
        raise SystemExit(f"bench: extract: the large archive is not LZMA2 with {LARGE_DICTIONARY_MIB} MiB:\n{listing}")
    out = os.path.join(work, "out.bin")
    peak, wall, result = wine_peak(exe, ["extract", "large.7z", "large.bin", "out.bin"], work,
                                   os.path.join(WORK, "extract-wine"))
    if result.code != 0 or not same_file(out, entry):
        raise SystemExit(f"bench: extract: tovrel-tool.exe failed on the large entry: {result.err.strip()}")
    os.remove(out)
    beyond = mib(peak) - LARGE_DICTIONARY_MIB
    bench.rows.append(Row(f"peak memory of tovrel-tool.exe (32-bit, Wine) extracting a {size / 1e9:.1f} GB entry "
                          f"(LZMA2, {LARGE_DICTIONARY_MIB} MiB dictionary)",
                          f"{mib(peak):.0f} MiB (its process's VmHWM, Wine's own pages included)",
                          f"dictionary {LARGE_DICTIONARY_MIB} MiB",
                          f"{beyond:.0f} MiB beyond it; {wall:.1f} s under Wine", "< 64 MiB beyond", beyond < 64))


def make_large_archive(work, entry, archive, size):
    """`size` bytes of text that compresses well, packed alone with the large
    dictionary."""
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
    run(["7zz", "a", "-bso0", "-bsp0", f"-m0=LZMA2:d={LARGE_DICTIONARY_MIB}m", "-mx1", "-mmt2", "large.7z.part",
         "large.bin"], cwd=work)
    os.replace(archive + ".part", archive)


def extract_shared(bench):
    """Every file of a 300-file feed published with --shared-archive,
    extracted as the engine does (one ExtractArchiveEntry per file, the
    archive opened anew each time, all in one tovrel-tool run), against
    one 7zz x -mmt1 of the same archive; and the archive's size against
    the same files in one solid block."""
    work = os.path.join(WORK, f"extract-shared-{SHARED_COUNT}" + ("-quick" if bench.quick else ""))
    release = os.path.join(work, "releases", "1.0.0")
    archive = os.path.join(work, "feed", "1.0.0", "all.7z")
    solid = os.path.join(work, "solid.7z")
    paths = [f"data/part{i // 50:02d}/file{i:03d}.dat" for i in range(SHARED_COUNT)]
    if not os.path.exists(solid):
        make_shared_feed(bench, work, release, paths, solid)
    warm(archive)
    ours_dir, peer_dir = os.path.join(work, "ours"), os.path.join(work, "peer")
    pairs = []
    for i, path in enumerate(paths):
        pairs += [path, os.path.join(ours_dir, f"{i:03d}")]

    def ours_round(i):
        shutil.rmtree(ours_dir, ignore_errors=True)
        os.makedirs(ours_dir)
        wall = run([bench.tool, "extract", archive, *pairs]).wall
        if i == 0:
            for j, path in enumerate(paths):
                if not same_file(os.path.join(ours_dir, f"{j:03d}"), os.path.join(release, *path.split("/"))):
                    raise SystemExit(f"bench: extract: {path} from the shared archive differs")
        return wall

    def peer_round(_):
        shutil.rmtree(peer_dir, ignore_errors=True)
        return run(["7zz", "x", "-mmt1", "-bso0", "-bsp0", "-o" + peer_dir, archive]).wall

    ours, peer = side_by_side(bench.rounds, ours_round, peer_round)
    a, b = median(ours), median(peer)
    total = sum(os.path.getsize(os.path.join(release, *p.split("/"))) for p in paths)
    bench.rows.append(Row(f"extracting every file of a {SHARED_COUNT}-file --shared-archive feed "
                          f"({total / MIB:.0f} MiB, one block per file)",
                          f"{a * 1e3:.0f} ms (one ExtractArchiveEntry per file, in one run)",
                          f"7zz x -mmt1 {b * 1e3:.0f} ms", f"time ratio {a / b:.2f}", "≤ 1.5", a / b <= 1.5))
    size, solid_size = os.path.getsize(archive), os.path.getsize(solid)
    bench.rows.append(Row("--shared-archive size with one block per file",
                          f"{size / 1e6:.2f} MB", f"one solid block {solid_size / 1e6:.2f} MB",
                          f"{100 * (size - solid_size) / solid_size:+.1f} %", "", None))


def make_shared_feed(bench, work, release, paths, solid):
    """The release of `paths` (8 KiB to 400 KiB each, an eighth of that when
    quick: machine code, text, or both), published with --shared-archive into
    work/feed, and the same files in one solid block."""
    shutil.rmtree(work, ignore_errors=True)
    code = os.path.join(work, "code.bin")
    os.makedirs(work)
    machine_code(code, 8 * MIB if bench.quick else 64 * MIB)
    with open(code, "rb") as f:
        library = f.read()
    for i, path in enumerate(paths):
        size = (8 + (i * 7919) % 392) * 1024 // (8 if bench.quick else 1)
        at = (i * 211 * 1024) % (len(library) - size)
        text = "".join(f"record {i}.{j}: value {j * 37 % 1000}, state {'ok' if j % 3 else 'new'}\n"
                       for j in range(size // 30)).encode()[:size]
        data = library[at:at + size] if i % 3 == 0 else text if i % 3 == 1 else \
            library[at:at + size // 2] + text[:size - size // 2]
        release_trees.write(os.path.join(release, *path.split("/")), data)
    log(f"publishing {len(paths)} files with --shared-archive (once)...")
    run([bench.feed_tool, "publish", "--releases", os.path.dirname(release), "--out", os.path.join(work, "feed"),
         "--link", "http://127.0.0.1:1/", "--shared-archive", "all.7z"])
    # The same files in one solid block, with the publisher's other
    # switches: what the layout before one block per file made.
    run(["7zz", "a", "-t7z", "-mx=9", "-mmt=2", "-mtm=off", "-mtc=off", "-mta=off", "-mtr=off", "-bd", "-y",
         "-bso0", "-bsp0", solid + ".part", "--", *paths], cwd=release)
    os.replace(solid + ".part", solid)
