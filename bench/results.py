"""The results of bench/run: the table, bench/results.md (or
build/bench/results.md) and the chart of the bytes downloaded by the full
updates."""


def table(rows):
    lines = ["| measured | ours | reference | figure | goal | |", "|---|---|---|---|---|---|"]
    for r in rows:
        lines.append(f"| {r.what} | {r.ours} | {r.reference} | {r.figure} | {r.goal} | {r.mark()} |")
    return "\n".join(lines)


def write(path, header, table_text, notes, chart_link):
    """results.md: the header, the table, the notes of this run, how the
    figures are made and, with chart_link, the chart."""
    with open(path, "w") as f:
        f.write("# Benchmark results\n\n")
        f.write("Written by `bench/run`; every figure is measured side by side with its reference in the same run.\n\n")
        f.write(header + "\n\n" + table_text + "\n")
        for note in notes:
            f.write(f"\nNote: {note}\n")
        f.write(HOW)
        if chart_link:
            f.write("\n![Bytes downloaded per starting version by route](../docs/bench-downloads.png)\n")


def chart(downloads, full_size, path):
    """The bytes downloaded per starting version by route, against the newest
    release's full size (docs/bench-downloads.png)."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    starts = list(downloads)

    def amount(n):
        return "0" if n == 0 else f"{n / 1e3:.1f} kB" if n < 1e6 else f"{n / 1e6:.1f} MB"

    labels = [("from " + s if s != "empty" else "from an empty directory")
              + "".join(f"\n{route} {amount(downloads[s][route])}" for route in ("patch", "archive", "whole"))
              for s in starts]
    colors = {"patch": "#4c9a2a", "archive": "#e0a526", "whole": "#3b6fb6"}
    fig, ax = plt.subplots(figsize=(7.5, 4.8), dpi=100)
    bottom = [0.0] * len(starts)
    for route in ("patch", "archive", "whole"):
        values = [downloads[s][route] / 1e6 for s in starts]
        ax.bar(labels, values, 0.55, bottom=bottom, label=f"{route}", color=colors[route])
        bottom = [b + v for b, v in zip(bottom, values)]
    for x, total in enumerate(bottom):
        ax.text(x, total + 0.8, f"{total:.1f} MB", ha="center", fontsize=9)
    full = full_size / 1e6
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


# How the figures are made, after the table of every run.
HOW = """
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

