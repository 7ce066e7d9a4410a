#!/usr/bin/env python3
"""The update server of the end-to-end tests, started and stopped by CTest.

  e2e_server.py start DIR --port N --starter EXE --main BIN --feed TOVREL_FEED
                  [--signed-starter EXE --key KEYFILE]
  e2e_server.py stop DIR

start makes three releases of an installation around the real tovrel.exe and
the stand-in tovrel.bin (DIR/releases, and DIR/releases-self whose newest
release carries a new tovrel.exe), publishes them with tovrel-feed, and serves
DIR/www with nginx on 127.0.0.1:N; the starter under test fetches
http://127.0.0.1:N/production/updates.json. The tests pick the manifest by
copying one of DIR/www/manifests/*.json there:
  normal  1.0.0 and 1.1.0 to 1.2.0 (patches, archives, whole files, a new
          file in a new folder, old.txt removed)
  self    the same with a new tovrel.exe in 1.2.0
  held    normal with prev 1.1.0 and a release time two hours ahead
  slow    normal, its files served at 50 KB/s
  padded  normal padded with white space to 1 MB, which /production/ serves
          at 512 KB/s, so that fetching it takes about a second
With --signed-starter, a starter built with the public key of KEYFILE gets
releases of its own (DIR/releases-signed) and a feed signed with KEYFILE in
DIR/www/signed-files; its manifest and signature, byte for byte, are
DIR/www/manifests/signed.json and signed.json.sig, which the tests copy (or
change) to /signed/production/, where that starter looks.
nginx logs one line per request to DIR/access.log: URI, status, bytes, request line.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import nginx_loopback  # noqa: E402
import release_trees  # noqa: E402
from release_trees import write  # noqa: E402


def make_releases(root, starter, main_app, new_starter):
    return release_trees.make_releases(root, seed=5, program=("app.bin", 300_000), library=("lib/core.dll", 8000),
                                       starter=starter, main_app=main_app, new_starter=new_starter,
                                       added={"data/new.dat": b"new in 1.2.0\n" * 200})


def publish(feed_tool, releases, out, link, *extra):
    subprocess.run([feed_tool, "publish", "--releases", releases, "--out", out, "--link", link, "--force",
                    "--remove", "old.txt", *extra], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(out, "updates.json"), "rb") as f:
        return json.load(f)


def start(args):
    d = os.path.abspath(args.dir)
    stop(args)
    shutil.rmtree(d, ignore_errors=True)
    starter = open(args.starter, "rb").read()
    main_app = open(args.main, "rb").read()
    make_releases(os.path.join(d, "releases"), starter, main_app, False)
    make_releases(os.path.join(d, "releases-self"), starter, main_app, True)
    www = os.path.join(d, "www")
    base = f"http://127.0.0.1:{args.port}/"
    manifests = {
        "normal": publish(args.feed, os.path.join(d, "releases"), os.path.join(www, "files"), base + "files/"),
        "self": publish(args.feed, os.path.join(d, "releases-self"), os.path.join(www, "self"), base + "self/"),
        "held": publish(args.feed, os.path.join(d, "releases"), os.path.join(d, "held"), base + "files/",
                        "--prev", "1.1.0", "--time", "now+2h"),
    }
    manifests["slow"] = dict(manifests["normal"], link=base + "slow/files/")
    for name, doc in manifests.items():
        write(os.path.join(www, "manifests", name + ".json"), json.dumps(doc, indent=1).encode())
    text = json.dumps(manifests["normal"], indent=1).encode()
    write(os.path.join(www, "manifests", "padded.json"), b"{" + b" " * (1 << 20) + text[1:])
    os.makedirs(os.path.join(www, "production"), exist_ok=True)
    if args.signed_starter:
        signed = os.path.join(d, "releases-signed")
        make_releases(signed, open(args.signed_starter, "rb").read(), main_app, False)
        out = os.path.join(www, "signed-files")
        # Git keeps no file modes but the executable bit: the checked-in test
        # key is signed with from an owner-only copy, as a real key is kept.
        key = os.path.join(d, "signing.key")
        shutil.copyfile(args.key, key)
        os.chmod(key, 0o600)
        publish(args.feed, signed, out, base + "signed-files/", "--sign", key)
        for name in ("updates.json", "updates.json.sig"):
            shutil.copyfile(os.path.join(out, name), os.path.join(www, "manifests", name.replace("updates", "signed")))
        os.makedirs(os.path.join(www, "signed", "production"), exist_ok=True)
    # The small manifests fit in nginx's first second of a rate and come at once.
    nginx_loopback.start(d, www, port=args.port, slow_rate="50k", production_rate="512k")
    print(f"nginx on 127.0.0.1:{args.port} serving {www}")
    return 0


def stop(args):
    nginx_loopback.stop(args.dir)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("action", choices=["start", "stop"])
    parser.add_argument("dir")
    parser.add_argument("--port", type=int, default=18907)
    parser.add_argument("--starter")
    parser.add_argument("--main")
    parser.add_argument("--feed")
    parser.add_argument("--signed-starter")
    parser.add_argument("--key")
    args = parser.parse_args()
    return start(args) if args.action == "start" else stop(args)


sys.exit(main())
