#!/usr/bin/env python3
"""The demo's run, after scripts/demo has built what it needs.

Makes three releases, publishes them with tovrel-feed, serves the feed with
nginx on 127.0.0.1, installs the oldest release, runs tovrel.exe under Wine
(on DISPLAY, or on Xvfb), takes screenshots of its window, waits for the main
application, prints a summary and checks the installation against the newest
release byte for byte.
"""
import argparse
import hashlib
import os
import random
import shutil
import subprocess
import sys
import time

import nginx_loopback
import release_trees
from release_trees import VERSIONS, read, tree, write


def make_releases(root, starter, main_app):
    """Three releases: patches for a large data file, an archive for a library,
    a new 40 MB file in a new folder, and a new starter in the newest."""
    media = random.Random(2026).randbytes(40 * 1048576)
    return release_trees.make_releases(root, VERSIONS, seed=2026, program=("data/base.pak", 8 * 1048576),
                                       library=("lib/engine.dll", 20000), starter=starter, new_starter=True,
                                       main_app=main_app, removed=None, readme="docs/readme.txt",
                                       added={"media/intro.pak": media})


class Nginx:
    def __init__(self, run_dir, port, rate):
        self.dir = os.path.join(run_dir, "nginx")
        self.www = os.path.join(self.dir, "www")
        os.makedirs(self.www, exist_ok=True)
        try:
            self.port = nginx_loopback.start(self.dir, self.www, port=port, rate=rate)
        except RuntimeError as error:
            raise SystemExit(f"demo: {error}; choose another port with --port" if "taken" in str(error)
                             else f"demo: {error}")
        self.pid = int(open(os.path.join(self.dir, "runner.pid")).read())

    def requests(self):
        return nginx_loopback.requests(self.dir, clear=False)

    def stop(self):
        nginx_loopback.stop(self.dir)


class Screenshots:
    """Screenshots of the starter window while it is there."""

    def __init__(self, out_dir, display):
        self.out_dir = out_dir
        self.env = dict(os.environ, DISPLAY=display)
        self.saved = []
        self.last = None
        os.makedirs(out_dir, exist_ok=True)

    def take(self):
        found = subprocess.run(["xdotool", "search", "--name", "^Tovrel Downloader"], env=self.env,
                               capture_output=True, text=True).stdout.split()
        for window in found:
            geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=self.env,
                                      capture_output=True, text=True).stdout
            g = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
            if g.get("WIDTH") != "402" or g.get("HEIGHT") != "228":
                continue
            path = os.path.join(self.out_dir, f"starter-{len(self.saved) + 1:02d}.png")
            crop = f"402x228+{g['X']}+{g['Y']}"
            if subprocess.run(["import", "-window", "root", "-crop", crop, "+repage", path], env=self.env,
                              capture_output=True).returncode != 0:
                return
            digest = hashlib.md5(read(path)).hexdigest()
            if digest == self.last:
                os.remove(path)
            else:
                self.last = digest
                self.saved.append(path)
            return


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=8907)
    parser.add_argument("--from", dest="start", default="1.0.0", choices=VERSIONS[:-1])
    parser.add_argument("--slow", default="25m")
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    root = args.root
    build = os.path.join(root, "build", "demo")
    run_dir = os.path.join(build, "run")
    shutil.rmtree(run_dir, ignore_errors=True)
    os.makedirs(run_dir)
    started = time.time()

    releases = os.path.join(run_dir, "releases")
    make_releases(releases, read(os.path.join(build, "app", "tovrel.exe")),
                  read(os.path.join(build, "app", "tovrel.bin")))
    nginx = Nginx(run_dir, args.port, args.slow)
    wine_env = os.path.join(root, "scripts", "wine-env")
    wine_run = os.path.join(root, "scripts", "wine-run")
    keep_running = False
    try:
        feed = os.path.join(nginx.www, "files")
        link = f"http://127.0.0.1:{args.port}/files/"
        published = subprocess.run([os.path.join(root, "build", "native", "tools", "feed", "tovrel-feed"), "publish",
                                    "--releases", releases, "--out", feed, "--link", link], capture_output=True,
                                   text=True)
        if published.returncode != 0:
            raise SystemExit("demo: tovrel-feed failed: " + published.stderr)
        print("== feed published with tovrel-feed")
        print(published.stdout.rstrip())
        write(os.path.join(nginx.www, "production", "updates.json"), read(os.path.join(feed, "updates.json")))

        install = os.path.join(run_dir, "install")
        shutil.copytree(os.path.join(releases, args.start), install)
        write(os.path.join(install, "version"), args.start.encode())
        main_log = os.path.join(run_dir, "main-app.log")

        subprocess.run([wine_env, "start", build], check=True)
        display = os.environ.get("DISPLAY") or read(os.path.join(build, "wine", "display")).decode().strip()
        env = dict(os.environ, DISPLAY=display, TOVREL_MAIN_LOG=main_log)
        shots = Screenshots(os.path.join(run_dir, "screenshots"), display)
        old_starter = read(os.path.join(install, "tovrel.exe"))
        new_starter = read(os.path.join(releases, "1.2.0", "tovrel.exe"))
        print(f"== running tovrel.exe in {install} (server http://127.0.0.1:{args.port}/, rate {args.slow})")
        first = subprocess.Popen([wine_run, os.path.join(build, "wine"), os.path.join(install, "tovrel.exe"),
                                  "-url", "https://example.invalid/file.zip"], cwd=install, env=env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        outcomes = []
        deadline = time.time() + 600
        while time.time() < deadline:
            shots.take()
            if first is not None and first.poll() is not None:
                replaced = read(os.path.join(install, "tovrel.exe")) == new_starter and old_starter != new_starter
                outcomes.append("first run: RestartStarter (tovrel.exe replaced itself and restarted)" if replaced
                                else "first run: ended without replacing tovrel.exe")
                first = None
            if os.path.exists(main_log) and b"start" in read(main_log):
                break
            time.sleep(0.5)
        else:
            raise SystemExit("demo: the main application did not start within 10 minutes")
        time.sleep(1)
        start_line = next(l for l in read(main_log).decode("utf-8", "replace").splitlines() if l.startswith("start"))
        fields = start_line.split("\t")
        outcomes.append(f"second run: LaunchMain (tovrel.bin started, tovrel_runopt={fields[1]}, "
                        f"command line {fields[2] if len(fields) > 2 else ''})")

        # The summary.
        elapsed = time.time() - started
        full = sum(len(d) for d in tree(os.path.join(releases, "1.2.0")).values())
        print("\n== summary")
        for line in outcomes:
            print("  " + line)
        total = 0
        for uri, status, size in nginx.requests():
            if "/files/" not in uri:
                continue
            name = uri.split("/files/", 1)[1]
            route = "patch" if name.endswith(".patch") else "archive" if name.endswith(".7z") else "whole file"
            print(f"  {route:10} {name:32} {size:>10} bytes (HTTP {status})")
            total += size
        print(f"  downloaded {total} bytes for an installation of {full} bytes ({100.0 * total / full:.1f}%)")
        print(f"  elapsed {elapsed:.1f} s")
        for path in shots.saved:
            print(f"  screenshot {path}")

        expected = tree(os.path.join(releases, "1.2.0"))
        expected["version"] = b"1.2.0"
        got = tree(install)
        if got == expected:
            print("  the installation equals release 1.2.0 byte for byte")
            status = 0
        else:
            print("  MISMATCH: extra %s, missing %s, differing %s" % (
                sorted(set(got) - set(expected)), sorted(set(expected) - set(got)),
                sorted(k for k in expected if k in got and got[k] != expected[k])))
            status = 1
        if args.keep:
            keep_running = True
            print(f"\n--keep: nginx (pid {nginx.pid}) and the main application go on running; stop them "
                  f"with: kill {nginx.pid}; scripts/wine-env stop {build}")
        return status
    finally:
        if not keep_running:
            nginx.stop()
            subprocess.run([wine_env, "stop", build], capture_output=True)


if __name__ == "__main__":
    sys.exit(main())
