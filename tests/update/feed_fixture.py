"""Releases, feeds and runs of `tovrel-tool update`, shared by the engine's
end-to-end scripts (update_scenarios_test, fault_injection_test,
wrong_data_test)."""
import hashlib
import json
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import nginx_loopback  # noqa: E402


def write(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def tree(root):
    """Relative path -> bytes of every file under root."""
    result = {}
    for base, _, names in os.walk(root):
        for name in names:
            path = os.path.join(base, name)
            result[os.path.relpath(path, root).replace(os.sep, "/")] = read(path)
    return result


def record(path):
    """A manifest file record for the file at path."""
    data = read(path)
    return {"name": os.path.basename(path), "size": len(data), "md5": hashlib.md5(data).hexdigest()}


def make_releases(root, starter_changes=False):
    """Three releases under root/VERSION: a 400 KB program changed in place and
    by an insertion, a library fixed in 1.2.0, a file removed and one added in
    a new folder. Returns version -> {path: bytes}."""
    rng = random.Random(11)
    app1 = bytearray(rng.getrandbits(8) for _ in range(400_000))
    app2 = bytearray(app1)
    for pos in range(3000, 400_000, 50_000):
        app2[pos:pos + 6] = b"CHANGE"
    app3 = bytearray(app2)
    app3[200_000:200_000] = b"inserted " * 300
    core = b"core library text\n" * 5000
    starter = b"MZ starter " * 1000
    releases = {
        "1.0.0": {"tovrel.exe": starter, "app.bin": bytes(app1), "lib/core.dll": core, "old.txt": b"old\n",
                  "empty.dat": b""},
        "1.1.0": {"tovrel.exe": starter, "app.bin": bytes(app2), "lib/core.dll": core, "old.txt": b"old\n",
                  "empty.dat": b""},
        "1.2.0": {"tovrel.exe": starter + (b" v2" if starter_changes else b""), "app.bin": bytes(app3),
                  "lib/core.dll": core + b"fixed\n", "data/new.dat": b"new in 1.2.0\n" * 100, "empty.dat": b""},
    }
    for version, files in releases.items():
        for name, data in files.items():
            write(os.path.join(root, version, name), data)
    return releases


def publish(feed_tool, releases_dir, out, link, *extra):
    """Runs `tovrel-feed publish`; returns the manifest it wrote."""
    r = subprocess.run([feed_tool, "publish", "--releases", releases_dir, "--out", out, "--link", link, "--force",
                        *extra], capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError("tovrel-feed: " + r.stderr)
    return json.loads(read(os.path.join(out, "updates.json")))


def install(path, files, version_text=None):
    """A fresh installation directory holding `files`, and the version file
    when version_text is given."""
    subprocess.run(["rm", "-rf", path], check=True)
    os.makedirs(path)
    for name, data in files.items():
        write(os.path.join(path, name), data)
    if version_text is not None:
        write(os.path.join(path, "version"), version_text.encode())
    return path


def run_tool(tool, base, install_dir, manifest_url, *extra, timeout=600):
    """Runs `tovrel-tool update` in base; returns (outcome, output)."""
    r = subprocess.run(tool + ["update", install_dir, manifest_url, *extra], cwd=base, capture_output=True, text=True,
                       timeout=timeout)
    out = r.stdout.replace("\r", "")
    outcome = next((line.split(": ", 1)[1] for line in out.splitlines() if line.startswith("outcome: ")), None)
    return outcome, out


def without_work_dir(files):
    return {k: v for k, v in files.items() if not k.startswith("updates/")}


class Nginx:
    """nginx on a free port serving work/nginx/www; /slow/ at 100 KB/s."""

    def __init__(self, work):
        self.dir = os.path.join(work, "nginx")
        self.www = os.path.join(self.dir, "www")
        os.makedirs(self.www, exist_ok=True)
        self.port = nginx_loopback.start(self.dir, self.www, lifetime=1800)

    def url(self, path):
        return f"http://127.0.0.1:{self.port}/{path}"

    def requests(self):
        """(uri, status, bytes) of every request since the last call."""
        return nginx_loopback.requests(self.dir)

    def stop(self):
        nginx_loopback.stop(self.dir)


class Checks:
    """Counts checks and collects the failed ones."""

    def __init__(self):
        self.count = 0
        self.failures = []

    def __call__(self, condition, what):
        self.count += 1
        if not condition:
            self.failures.append(what)
            print("FAIL:", what, flush=True)
        return condition

    def summary(self):
        print(f"{self.count} checks, {len(self.failures)} failed")
        print(f"{0 if self.failures else 1} passed, {1 if self.failures else 0} failed")
        return 1 if self.failures else 0
