"""What every row of bench/run shares: running a process and timing it, the
two sides measured by turns, the files measured on, Wine sessions and the
peak memory of a Windows program, and the run's state (its options, its
rows and notes)."""
import contextlib
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "scripts"))  # demo_driver, nginx_loopback, release_trees
import nginx_loopback  # noqa: E402

MIB = 1048576
WORK = os.path.join(ROOT, "build", "bench")
WINE_ENV = os.path.join(ROOT, "scripts", "wine-env")
WINE_RUN = os.path.join(ROOT, "scripts", "wine-run")


def log(text):
    print(text, file=sys.stderr, flush=True)


class Row:
    """One line of the table. ok is True/False against the goal, None for a
    figure given for information."""

    def __init__(self, what, ours, reference, figure, goal, ok):
        self.what, self.ours, self.reference, self.figure, self.goal, self.ok = what, ours, reference, figure, goal, ok

    def mark(self):
        return "" if self.ok is None else "✔" if self.ok else "✘"


class Bench:
    """One run of bench/run: its options, the programs measured and what the
    rows found."""

    def __init__(self, args):
        self.args = args
        self.rounds = args.rounds
        self.quick = args.quick
        self.tool = os.path.join(args.build, "tools", "tovrel-tool")
        self.feed_tool = os.path.join(args.build, "tools", "feed", "tovrel-feed")
        self.win_tool = os.path.join(args.win_build, "tools", "tovrel-tool.exe")
        self.rows = []
        self.notes = []
        self.downloads = {}  # starting version -> {route: bytes}, for the chart
        self.full_size = 0  # the newest release's size, for the chart
        os.makedirs(WORK, exist_ok=True)

    def win_app(self, name):
        path = os.path.join(self.args.win_build, "app", name)
        if not os.path.exists(path):
            raise SystemExit(f"bench: {path} is missing (the Windows build)")
        return path


class Result:
    """One finished process: wall seconds, peak resident KiB, exit code and
    its output."""

    def __init__(self, wall, rss_kib, code, out, err):
        self.wall, self.rss_kib, self.code, self.out, self.err = wall, rss_kib, code, out, err

    @staticmethod
    def read(wall, rss_kib, code, out, err):
        """The Result of a process whose output went to the files out and
        err."""
        out.seek(0)
        err.seek(0)
        return Result(wall, rss_kib, code, out.read().decode(errors="replace"), err.read().decode(errors="replace"))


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
        result = Result.read(wall, rss, process.returncode, out, err)
    if check and result.code != 0:
        raise SystemExit(f"bench: {' '.join(map(str, cmd))} failed ({result.code}): {result.err.strip()}")
    return result


def side_by_side(rounds, ours, peer):
    """Calls ours(i) and then peer(i) for each round i, so that both sides
    meet the same state of the machine; returns the two lists of what they
    returned."""
    ours_results, peer_results = [], []
    for i in range(rounds):
        ours_results.append(ours(i))
        peer_results.append(peer(i))
    return ours_results, peer_results


def median(values):
    return statistics.median(values)


def mib(kib):
    return kib / 1024.0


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


@contextlib.contextmanager
def loopback_nginx(server, www):
    """nginx on 127.0.0.1 serving www (its state in server) for the block;
    yields its port."""
    port = nginx_loopback.start(server, www)
    try:
        yield port
    finally:
        nginx_loopback.stop(server)


@contextlib.contextmanager
def wine_session(state_dir):
    """A Wine session of its own (prefix, display) in state_dir for the
    block; yields the directory that wine-run takes."""
    subprocess.run([WINE_ENV, "start", state_dir], check=True, stdout=subprocess.DEVNULL)
    try:
        yield os.path.join(state_dir, "wine")
    finally:
        subprocess.run([WINE_ENV, "stop", state_dir], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def find_processes(match):
    """The pids of the processes for which match(pid, comm, cmdline,
    environment entries) holds."""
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


def wine_peak(exe, args, cwd, state_dir):
    """Runs the Windows program under Wine (a session of its own in
    state_dir) and samples its process's VmHWM every 50 ms until it ends;
    returns (peak KiB, wall seconds, Result)."""
    os.makedirs(state_dir, exist_ok=True)
    with wine_session(state_dir) as wine:
        marker = f"bench-wine-{os.getpid()}-{time.monotonic_ns()}"
        env = dict(os.environ, TOVREL_BENCH_WINE=marker)
        name = os.path.basename(exe)
        t0 = time.perf_counter()
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            process = subprocess.Popen([WINE_RUN, wine, exe, *args], cwd=cwd, env=env,
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=err)
            peak = 0
            while process.poll() is None:
                for pid in find_processes(lambda pid, comm, cmd, environ: f"TOVREL_BENCH_WINE={marker}" in environ
                                          and name in cmd):
                    peak = max(peak, _vm_hwm(pid))
                time.sleep(0.05)
            wall = time.perf_counter() - t0
            result = Result.read(wall, peak, process.returncode, out, err)
        return peak, wall, result


def _vm_hwm(pid):
    """The process's peak resident set in KiB, 0 once it is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0
