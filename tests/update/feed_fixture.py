"""Releases, feeds and runs of `tovrel-tool update`, shared by the engine's
end-to-end scripts (update_scenarios_test, fault_injection_test,
wrong_data_test)."""
import hashlib
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import nginx_loopback  # noqa: E402
import release_trees  # noqa: E402
from release_trees import read, tree, write  # noqa: E402,F401  (the scripts take them from here)


def record(path):
    """A manifest file record for the file at path."""
    data = read(path)
    return {"name": os.path.basename(path), "size": len(data), "md5": hashlib.md5(data).hexdigest()}


def make_releases(root, starter_changes=False):
    """Three releases under root/VERSION: a 400 KB program changed in every
    release, a library fixed in 1.2.0, old.txt removed and data/new.dat added
    in a new folder, empty.dat, and tovrel.exe changed in 1.2.0 when
    `starter_changes`. Returns version -> {path: bytes}."""
    return release_trees.make_releases(root, new_starter=starter_changes)


def publish(feed_tool, releases_dir, out, link, *extra):
    """Runs `tovrel-feed publish`; returns the manifest it wrote."""
    r = subprocess.run([feed_tool, "publish", "--releases", releases_dir, "--out", out, "--link", link, "--force",
                        *extra], capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError("tovrel-feed: " + r.stderr)
    return json.loads(read(os.path.join(out, "updates.json")))


def forged_patch(folder, old, name):
    """A patch made by the real bsdiff that applies to `old` but leads to
    other bytes (16 of them changed at offset 1000), written as folder/name;
    returns its path."""
    os.makedirs(folder, exist_ok=True)
    write(os.path.join(folder, "old"), old)
    write(os.path.join(folder, "new"), old[:1000] + b"not this release" + old[1016:])
    path = os.path.join(folder, name)
    subprocess.run(["bsdiff", os.path.join(folder, "old"), os.path.join(folder, "new"), path], check=True)
    return path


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
