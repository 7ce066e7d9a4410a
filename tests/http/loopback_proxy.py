"""A small HTTP proxy on 127.0.0.1 for the tests, run in the test's own
process: it forwards absolute-form requests ("GET http://host:port/path") to
their server, answering for host names that do not resolve through `hosts`,
and logs every request it is asked (method, target, status). It can ask for
Basic credentials, or for Windows credentials (NTLM or Negotiate) that it
never accepts. It stops by itself after `lifetime` seconds should nobody stop
it, and every socket of it gives up after `timeout` seconds of silence.

    proxy = LoopbackProxy(hosts={"feed.invalid": "127.0.0.1"}, basic="alice:secret")
    proxy.port, proxy.log(), proxy.stop()
"""
import base64
import socket
import socketserver
import threading
import urllib.parse

HEADER_LIMIT = 65536


class LoopbackProxy:
    def __init__(self, hosts=None, basic=None, windows_auth=False, lifetime=600, timeout=30):
        self.hosts = dict(hosts or {})
        self.basic = "Basic " + base64.b64encode(basic.encode()).decode() if basic else None
        self.windows_auth = windows_auth
        self.timeout = timeout
        self._log = []
        self._lock = threading.Lock()
        proxy = self

        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                try:
                    proxy._serve(self.request)
                except OSError:
                    pass

        class Server(socketserver.ThreadingTCPServer):
            daemon_threads = True
            allow_reuse_address = True

        self._server = Server(("127.0.0.1", 0), Handler)
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
        self._thread.start()
        self._timer = threading.Timer(lifetime, self.stop)
        self._timer.daemon = True
        self._timer.start()

    def log(self):
        """(method, target, status) of every request since the last call."""
        with self._lock:
            entries, self._log = self._log, []
        return entries

    def stop(self):
        self._timer.cancel()
        self._server.shutdown()
        self._server.server_close()

    def _note(self, method, target, status):
        with self._lock:
            self._log.append((method, target, status))

    def _serve(self, client):
        client.settimeout(self.timeout)
        head = b""
        while b"\r\n\r\n" not in head:
            piece = client.recv(4096)
            if not piece or len(head) > HEADER_LIMIT:
                return
            head += piece
        head, rest = head.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        method, target, _ = (lines[0].split(" ") + ["", ""])[:3]
        headers = [line for line in lines[1:] if line]
        names = {line.split(":", 1)[0].strip().lower(): line.split(":", 1)[1].strip() for line in headers if ":" in line}

        if self.windows_auth:
            return self._answer(client, method, target, 407, ["Proxy-Authenticate: Negotiate",
                                                               "Proxy-Authenticate: NTLM"])
        if self.basic and names.get("proxy-authorization") != self.basic:
            return self._answer(client, method, target, 407, ['Proxy-Authenticate: Basic realm="tests"'])
        url = urllib.parse.urlsplit(target)
        if method == "CONNECT" or url.scheme != "http" or not url.hostname:
            return self._answer(client, method, target, 501, [])

        address = (self.hosts.get(url.hostname, url.hostname), url.port or 80)
        try:
            upstream = socket.create_connection(address, timeout=self.timeout)
        except OSError:
            return self._answer(client, method, target, 502, [])
        with upstream:
            path = url.path or "/"
            if url.query:
                path += "?" + url.query
            kept = [line for line in headers
                    if line.split(":", 1)[0].strip().lower() not in ("proxy-authorization", "proxy-connection",
                                                                      "connection")]
            request = f"{method} {path} HTTP/1.1\r\n" + "".join(line + "\r\n" for line in kept)
            upstream.sendall(request.encode("latin-1") + b"Connection: close\r\n\r\n" + rest)
            status = 0
            while True:
                piece = upstream.recv(65536)
                if not piece:
                    break
                if status == 0 and piece.startswith(b"HTTP/"):
                    status = int(piece.split(b" ", 2)[1])
                client.sendall(piece)
            self._note(method, target, status)

    def _answer(self, client, method, target, status, extra):
        self._note(method, target, status)
        reason = {407: "Proxy Authentication Required", 501: "Not Implemented", 502: "Bad Gateway"}[status]
        head = f"HTTP/1.1 {status} {reason}\r\n" + "".join(line + "\r\n" for line in extra)
        client.sendall((head + "Content-Length: 0\r\nConnection: close\r\n\r\n").encode())
