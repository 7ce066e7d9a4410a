"""The row idle: the CPU use of the real tovrel.exe (Windows build, Wine,
Xvfb) while its manifest request stalls."""
import os
import re
import shutil
import socket
import subprocess
import threading
import time

from common import WINE_RUN, WORK, Row, find_processes, log, wine_session


def idle(bench):
    exe = bench.win_app("tovrel.exe")
    port = update_port(bench)
    if port is None:
        return
    with StallingServer(port) as server:
        # Its own Wine prefix and display, apart from any test run.
        state_dir = os.path.join(WORK, "idle")
        install = os.path.join(state_dir, "install")
        shutil.rmtree(install, ignore_errors=True)
        os.makedirs(install)
        shutil.copyfile(exe, os.path.join(install, "tovrel.exe"))
        log("starting Wine for the window measurement...")
        process = None
        try:
            with wine_session(state_dir) as wine:
                marker = f"bench-{os.getpid()}"
                env = dict(os.environ, TOVREL_BENCH_IDLE=marker)
                display_file = os.path.join(wine, "display")
                if not os.environ.get("DISPLAY") and os.path.exists(display_file):
                    env["DISPLAY"] = open(display_file).read().strip()
                process = subprocess.Popen([WINE_RUN, wine, os.path.join(install, "tovrel.exe")],
                                           cwd=install, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
                window_row(bench, server.held, process, marker, os.path.join(wine, "prefix"))
        finally:
            if process is not None:
                try:
                    process.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def update_port(bench):
    """The port of the Windows build's update URL, a free one on 127.0.0.1;
    None (and a note) otherwise."""
    url = ""
    with open(os.path.join(bench.args.win_build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("TOVREL_UPDATE_URL:"):
                url = line.split("=", 1)[1].strip()
    m = re.match(r"http://127\.0\.0\.1:(\d+)/", url)
    if not m:
        bench.notes.append(f"window CPU not measured: the Windows build's update URL {url!r} is not on 127.0.0.1")
        return None
    port = int(m.group(1))
    with socket.socket() as probe:
        if probe.connect_ex(("127.0.0.1", port)) == 0:
            bench.notes.append(f"window CPU not measured: 127.0.0.1:{port} is taken (tests running?)")
            return None
    return port


class StallingServer:
    """A server on 127.0.0.1 that accepts connections and never answers
    them, held open in `held` until it is closed."""

    def __init__(self, port):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(8)
        self.held = []
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.accept, daemon=True)
        self.thread.start()

    def accept(self):
        self.listener.settimeout(0.2)
        while not self.stop.is_set():
            try:
                self.held.append(self.listener.accept()[0])
            except socket.timeout:
                continue
            except OSError:
                break

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop.set()
        self.listener.close()
        self.thread.join()
        for connection in self.held:
            connection.close()


def window_row(bench, held, process, marker, prefix):
    """Once tovrel.exe has asked for its manifest (a connection in held), its
    CPU use over a window of seconds, beside that of Wine's processes."""
    deadline = time.time() + 60
    while time.time() < deadline and not held:
        time.sleep(0.2)
    if not held:
        bench.notes.append("window CPU not measured: tovrel.exe never asked for its manifest")
        return
    time.sleep(2)  # the window is up and idle
    starter = find_processes(lambda pid, comm, cmd, environ: f"TOVREL_BENCH_IDLE={marker}" in environ
                             and "tovrel.exe" in cmd)
    wineserver = find_processes(lambda pid, comm, cmd, environ: comm.startswith("wineserver")
                                and f"WINEPREFIX={prefix}" in environ)
    others = find_processes(lambda pid, comm, cmd, environ: f"WINEPREFIX={prefix}" in environ
                            and pid not in starter and pid not in wineserver)
    if not starter:
        bench.notes.append("window CPU not measured: the tovrel.exe process was not found")
        return
    window_s = 3 if bench.quick else 10
    groups = [starter, wineserver, others]
    before = [cpu_seconds(g) for g in groups]
    t0 = time.perf_counter()
    time.sleep(window_s)
    after = [cpu_seconds(g) for g in groups]
    span = time.perf_counter() - t0
    share = [100 * (b - a) / span for a, b in zip(before, after)]
    still_waiting = process.poll() is None and len(held) >= 1
    bench.rows.append(Row(f"window CPU while the manifest request stalls ({span:.0f} s)",
                          f"tovrel.exe {share[0]:.2f} % of a core",
                          f"wineserver {share[1]:.2f} %, other Wine processes {share[2]:.2f} %",
                          "", "near 0 (< 1 %)", share[0] < 1.0 and still_waiting))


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

