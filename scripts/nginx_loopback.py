"""A private nginx on 127.0.0.1 for the tests, the benchmarks and the demo.

One process (no master) with its own configuration, pid file, logs and
temporary paths in one directory, serving a root directory on a port written
to DIRECTORY/nginx.port. DIRECTORY/access.log has one line per request: the
URI, the status, the bytes sent and the request line as received. /slow/ serves the
same files at a limited rate, and /production/ at `production_rate` when
given. With `redirects`, /redirect/once and /redirect/chain redirect to
/files/small.bin in one and two steps, and each answer there carries an
X-Step header naming its step. It ends by itself after `lifetime` seconds
should nobody stop it.

From a shell:
  nginx_loopback.py start DIRECTORY --root ROOT [--port N] [--redirects]
  nginx_loopback.py stop DIRECTORY
"""
import argparse
import os
import signal
import socket
import subprocess
import sys
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start(directory, root, port=0, rate=None, slow_rate="100k", lifetime=3600, production_rate=None,
          redirects=False):
    """Starts nginx; returns its port (a free one when `port` is 0)."""
    settings = (rate, slow_rate, lifetime, production_rate, redirects)
    if port:
        return _start(directory, root, port, *settings)
    # Tests run side by side: a free port may be taken by another one before
    # this nginx binds it, so a chosen port gets a few more tries.
    for attempt in range(5):
        try:
            return _start(directory, root, free_port(), *settings)
        except RuntimeError:
            if attempt == 4:
                raise


REDIRECTS = """
    location /files/ { add_header X-Step final always; }
    location = /redirect/once { add_header X-Step first always; return 302 /files/small.bin; }
    location = /redirect/chain { add_header X-Step first always; return 301 /redirect/second; }
    location = /redirect/second { add_header X-Step second always; return 302 /files/small.bin; }"""


def _start(directory, root, port, rate, slow_rate, lifetime, production_rate, redirects):
    d = os.path.abspath(directory)
    os.makedirs(os.path.join(d, "tmp"), exist_ok=True)
    with socket.socket() as s:
        if s.connect_ex(("127.0.0.1", port)) == 0:
            raise RuntimeError(f"port {port} is taken")
    limit = f"limit_rate {rate};" if rate and rate != "0" else ""
    production = f"location /production/ {{ limit_rate {production_rate}; }}" if production_rate else ""
    with open(os.path.join(d, "nginx.conf"), "w") as f:
        f.write(f"""master_process off; daemon off; worker_processes 1;
pid {d}/nginx.pid; error_log {d}/error.log warn;
events {{ worker_connections 64; }}
http {{
  log_format bytes '$request_uri $status $body_bytes_sent $request';
  access_log {d}/access.log bytes;
  client_body_temp_path {d}/tmp/b; proxy_temp_path {d}/tmp/p; fastcgi_temp_path {d}/tmp/f;
  uwsgi_temp_path {d}/tmp/u; scgi_temp_path {d}/tmp/s;
  default_type application/octet-stream; sendfile on; absolute_redirect off;
  server {{
    listen 127.0.0.1:{port}; root {os.path.abspath(root)}; {limit}
    location /slow/ {{ alias {os.path.abspath(root)}/; limit_rate {slow_rate}; }}
    {production}{REDIRECTS if redirects else ""}
  }}
}}
""")
    process = subprocess.Popen(["timeout", str(lifetime), "/usr/sbin/nginx", "-p", d, "-c", f"{d}/nginx.conf",
                                "-e", f"{d}/error.log"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    with open(os.path.join(d, "runner.pid"), "w") as f:
        f.write(str(process.pid))
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            # The answer may come from another test's server that took the
            # port first, in which case this nginx has exited.
            time.sleep(0.2)
            if process.poll() is None:
                with open(os.path.join(d, "nginx.port"), "w") as f:
                    f.write(f"{port}\n")
                return port
            break
        except OSError:
            if process.poll() is not None:
                break
            time.sleep(0.1)
    stop(d)
    raise RuntimeError(f"nginx did not start; see {d}/error.log")


def stop(directory):
    """Stops the nginx started in `directory`, if any."""
    d = os.path.abspath(directory)
    for name in ("nginx.pid", "runner.pid"):
        path = os.path.join(d, name)
        try:
            pid = int(open(path).read().strip())
        except (OSError, ValueError):
            continue
        try:
            os.kill(pid, signal.SIGTERM)
            for _ in range(50):
                os.kill(pid, 0)
                time.sleep(0.1)
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        try:
            os.remove(path)
        except FileNotFoundError:  # nginx removes its own on the way out
            pass
    try:
        os.remove(os.path.join(d, "nginx.port"))
    except FileNotFoundError:
        pass


def requests(directory, clear=True):
    """(uri, status, bytes) of every request logged (since the last clear)."""
    log = os.path.join(os.path.abspath(directory), "access.log")
    if not os.path.exists(log):
        return []
    with open(log) as f:
        lines = f.read().splitlines()
    if clear:
        open(log, "w").close()
    return [(p[0], int(p[1]), int(p[2])) for p in (line.split(" ") for line in lines)]


def main():
    parser = argparse.ArgumentParser(description="a private nginx on 127.0.0.1")
    parser.add_argument("action", choices=["start", "stop"])
    parser.add_argument("directory")
    parser.add_argument("--root", help="the directory served (start)")
    parser.add_argument("--port", type=int, default=0, help="the port; a free one when 0")
    parser.add_argument("--redirects", action="store_true", help="the /redirect/ locations and X-Step headers")
    parser.add_argument("--lifetime", type=int, default=3600)
    args = parser.parse_args()
    if args.action == "stop":
        stop(args.directory)
        return 0
    if not args.root:
        parser.error("start needs --root")
    try:
        port = start(args.directory, args.root, port=args.port, lifetime=args.lifetime, redirects=args.redirects)
    except RuntimeError as error:
        print(f"nginx_loopback: {error}", file=sys.stderr)
        return 1
    print(port)
    return 0


if __name__ == "__main__":
    sys.exit(main())
