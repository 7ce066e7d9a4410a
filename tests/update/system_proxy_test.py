#!/usr/bin/env python3
"""Updates behind a proxy, with a proxy of our own on 127.0.0.1 and a feed
whose host name does not resolve (feed.invalid), so that only the proxy can
reach it.

The Windows tool runs in a Wine prefix of the test's own, whose user's
Internet Settings are written as Internet Options writes them: the fixed
proxy, its bypass list, a configuration script served on 127.0.0.1, a proxy
that is down, one that wants Windows credentials, one that wants the Basic
credentials its setting carries. The native tool takes libcurl's
environment variables (http_proxy, no_proxy), Basic credentials included.
Both check that without a proxy the request bytes are what they were.

Usage: system_proxy_test.py TOVREL_FEED TOOL_COMMAND...
"""
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "http"))
from feed_fixture import Checks, Nginx, install, make_releases, publish, run_tool, tree, write  # noqa: E402
from loopback_proxy import LoopbackProxy  # noqa: E402

FEED = sys.argv[1]
TOOL = sys.argv[2:]
# The Windows build's command is "wine-run STATE_DIR tovrel-tool.exe": the
# proxy setting belongs to the prefix's user, so this test takes a prefix of
# its own instead of the one every other test shares.
WINDOWS = os.path.basename(TOOL[0]) == "wine-run"
HOST = "feed.invalid"
check = Checks()


def setting_blob(proxy, bypass, script, detect):
    """Internet Options' DefaultConnectionSettings: a version, a counter, the
    flags (1 direct, 2 proxy, 4 script, 8 detection), then the proxy, the
    bypass list and the script's URL, each after its length."""
    flags = 1 | (2 if proxy else 0) | (4 if script else 0) | (8 if detect else 0)
    blob = struct.pack("<III", 0x46, 1, flags)
    for text in (proxy, bypass, script):
        blob += struct.pack("<I", len(text)) + text.encode("ascii")
    return blob + bytes(32)


def internet_settings(proxy="", bypass="", script="", detect=False):
    """A .reg file of the user's proxy setting, with both the values and the
    connection blob Internet Options writes."""
    key = r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Internet Settings"
    blob = ",".join(f"{b:02x}" for b in setting_blob(proxy, bypass, script, detect))
    lines = ["REGEDIT4", "", f"[{key}]", f'"ProxyEnable"=dword:{1 if proxy else 0:08x}',
             f'"ProxyServer"="{proxy}"', f'"ProxyOverride"="{bypass}"',
             f'"AutoConfigURL"="{script}"' if script else '"AutoConfigURL"=-', "", f"[{key}\\Connections]",
             f'"DefaultConnectionSettings"=hex:{blob}', f'"SavedLegacySettings"=hex:{blob}', ""]
    return "\r\n".join(lines)


class RawRequests:
    """Records the bytes of each request it gets and answers each with a
    fixed small file; one connection at a time, for at most `lifetime` s."""

    BODY = b"0123456789"

    def __init__(self, lifetime=120):
        self.requests = []
        self._socket = socket.create_server(("127.0.0.1", 0))
        self._socket.settimeout(0.2)
        self.port = self._socket.getsockname()[1]
        self._deadline = time.monotonic() + lifetime
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while time.monotonic() < self._deadline:
            try:
                client, _ = self._socket.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            with client:
                client.settimeout(10)
                data = b""
                try:
                    while b"\r\n\r\n" not in data and len(data) < 65536:
                        piece = client.recv(4096)
                        if not piece:
                            break
                        data += piece
                    self.requests.append(data)
                    client.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s"
                                   % (len(self.BODY), self.BODY))
                except OSError:
                    pass

    def stop(self):
        self._deadline = 0
        self._thread.join(5)
        self._socket.close()


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    work = tempfile.mkdtemp(prefix="tovrel-proxy-")
    nginx = Nginx(work)
    proxies = []
    tool = list(TOOL)
    if WINDOWS:
        tool[1] = os.path.join(work, "wine")
    env_before = dict(os.environ)
    try:
        rel = os.path.join(work, "releases")
        releases = make_releases(rel)
        newest = dict(releases["1.2.0"], version=b"1.2.0")
        hidden = f"http://{HOST}:{nginx.port}/"
        publish(FEED, rel, os.path.join(nginx.www, "hidden"), hidden + "hidden/", "--remove", "old.txt")
        publish(FEED, rel, os.path.join(nginx.www, "direct"), nginx.url("direct/"), "--remove", "old.txt")
        write(os.path.join(nginx.www, "proxy.pac"), b"")  # written per case
        inst = os.path.join(work, "inst")

        def new_proxy(**options):
            proxy = LoopbackProxy(hosts={HOST: "127.0.0.1"}, lifetime=900, **options)
            proxies.append(proxy)
            return proxy

        def configure(**setting):
            """The user's proxy setting for the next runs."""
            if WINDOWS:
                reg = os.path.join(work, "setting.reg")
                write(reg, internet_settings(**setting).encode())
                subprocess.run(tool[:2] + ["reg", "import", "Z:" + reg.replace("/", "\\")], check=True,
                               capture_output=True, timeout=120)
            else:
                os.environ.clear()
                os.environ.update(env_before)
                for name in ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"):
                    os.environ.pop(name, None)
                if setting.get("proxy"):
                    os.environ["http_proxy"] = "http://" + setting["proxy"]
                if setting.get("bypass"):
                    os.environ["no_proxy"] = setting["bypass"].replace(";", ",")  # libcurl's separator

        def update(feed, case):
            """Updates a fresh 1.0.0 installation from `feed`; returns the
            paths nginx was asked for and the run's seconds."""
            install(inst, releases["1.0.0"], "1.0.0")
            nginx.requests()
            started = time.monotonic()
            outcome, out = run_tool(tool, work, "inst", feed)
            seconds = time.monotonic() - started
            check(outcome == "LaunchMain" and tree(inst) == newest, f"{case}: the update completes: {outcome}\n{out}")
            return [uri for uri, _, _ in nginx.requests()], seconds

        def through(proxy, served, case):
            """Every request nginx served came through the proxy, and the
            proxy passed on only successful answers."""
            log = proxy.log()
            paths = sorted(urllib.parse.urlsplit(target).path for _, target, _ in log)
            check(paths == sorted(served) and len(log) > 0, f"{case}: the proxy carried every request: {log} {served}")
            check(all(status in (200, 206) for _, _, status in log), f"{case}: answers through the proxy: {log}")
            check(all(target.startswith(hidden) for _, target, _ in log), f"{case}: absolute targets: {log}")

        # No proxy: the bytes of a request are those of a build that knew
        # nothing of proxies (Wine's default setting turns automatic
        # detection on, which finds no proxy here).
        configure(detect=True)
        raw = RawRequests()
        try:
            target = os.path.join(work, "raw.bin")
            r = subprocess.run(tool + ["get", f"http://127.0.0.1:{raw.port}/files/raw.bin", target],
                               cwd=work, capture_output=True, timeout=120)
            check(r.returncode == 0, f"no proxy: the download succeeds: {r.stdout} {r.stderr}")
        finally:
            raw.stop()
        expected = (b"GET /files/raw.bin HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAccept: */*\r\nRange: bytes=0-\r\n\r\n"
                    % raw.port)
        check(raw.requests == [expected], f"no proxy: the request bytes: {raw.requests}")
        _, direct_seconds = update(nginx.url("direct/"), "no proxy")

        # The fixed proxy carries everything for a host only it can reach.
        proxy = new_proxy()
        configure(proxy=f"127.0.0.1:{proxy.port}", bypass="<local>")
        served, _ = update(hidden + "hidden/", "fixed proxy")
        through(proxy, served, "fixed proxy")
        if WINDOWS:
            shown = subprocess.run(tool + ["proxy", hidden + "hidden/"], capture_output=True, text=True, timeout=120)
            check(f"route: 127.0.0.1:{proxy.port}, then direct (fixed setting)" in shown.stdout,
                  f"tovrel-tool proxy shows the route: {shown.stdout}")
            # Without WinHTTP the starter still runs, as if no proxy were set.
            install(inst, releases["1.0.0"], "1.0.0")
            env = dict(os.environ, WINEPREFIX=os.path.join(tool[1], "prefix"), WINEDEBUG="-all",
                       WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winhttp=d")
            r = subprocess.run(["wine", tool[2], "update", "inst", nginx.url("direct/")], cwd=work, env=env,
                               capture_output=True, text=True, timeout=600)
            check("outcome: LaunchMain" in r.stdout and tree(inst) == newest and proxy.log() == [],
                  f"without WinHTTP: updated directly: {r.stdout} {r.stderr}")

        # A bypass entry for the host: the proxy sees nothing.
        configure(proxy=f"127.0.0.1:{proxy.port}", bypass="*.example;127.0.0.1")
        update(nginx.url("direct/"), "bypass list")
        check(proxy.log() == [], "bypass list: the proxy saw nothing")

        # Credentials: Basic only with those the setting carries.
        basic = new_proxy(basic="alice:secret")
        configure(proxy=f"alice:secret@127.0.0.1:{basic.port}")
        served, _ = update(hidden + "hidden/", "Basic credentials")
        through(basic, served, "Basic credentials")

        if WINDOWS:
            # A proxy that is down: every request goes direct, and only the
            # first waits for the refusal.
            configure(proxy=f"127.0.0.1:{closed_port()}")
            _, down_seconds = update(nginx.url("direct/"), "proxy down")
            print(f"proxy down: {down_seconds:.1f} s, without a proxy {direct_seconds:.1f} s")

            # A proxy that wants Windows' own credentials, which Wine cannot
            # give without winbind: it refuses, the run goes direct, and the
            # proxy is passed over after the first request.
            windows_auth = new_proxy(windows_auth=True)
            configure(proxy=f"127.0.0.1:{windows_auth.port}")
            update(nginx.url("direct/"), "proxy wants Windows credentials")
            log = windows_auth.log()
            check(0 < len(log) <= 3 and all(status == 407 for _, _, status in log),
                  f"proxy wants Windows credentials: asked once, then passed over: {log}")

        # An automatic configuration script on 127.0.0.1: the proxy for the
        # hidden host, direct for everything else.
        if WINDOWS:
            pac = (b'function FindProxyForURL(url, host) {\n'
                   b'  if (dnsDomainIs(host, ".invalid")) return "PROXY 127.0.0.1:%d; DIRECT";\n'
                   b'  return "DIRECT";\n}\n' % proxy.port)
            write(os.path.join(nginx.www, "proxy.pac"), pac)
            configure(script=nginx.url("proxy.pac"))
            served, _ = update(hidden + "hidden/", "configuration script")
            check(served.count("/proxy.pac") == 1, f"configuration script: fetched once a run: {served}")
            through(proxy, [p for p in served if p != "/proxy.pac"], "configuration script")
            update(nginx.url("direct/"), "configuration script, direct host")
            check(proxy.log() == [], "configuration script: a host the script sends direct")
    finally:
        for proxy in proxies:
            proxy.stop()
        nginx.stop()
        if WINDOWS:
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=os.path.join(work, "wine", "prefix")),
                           capture_output=True)
        if not check.failures:
            shutil.rmtree(work, ignore_errors=True)
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
