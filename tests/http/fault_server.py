#!/usr/bin/env python3
"""A small HTTP server that misbehaves on request, for the download tests.

Serves generated files at /file/SIZE: byte i is ((i * 2654435761) mod 2**32)
>> 13, low 8 bits. Honours "Range: bytes=N-" with 206 (416 when N >= SIZE).
Query parameters, combinable:
  cut=N        send at most N bytes of this answer's body, then close
  stall=head   send nothing at all until the client gives up
  stall=body   send the header and the first `cut` bytes (0 by default),
               then nothing until the client gives up
  norange=1    ignore Range: answer 200 with the whole file
  trickle=N    send the body N bytes every 50 ms
  cd=NAME      add Content-Disposition: attachment; filename="NAME"
  id=KEY       record the request's Range header under KEY
GET /ranges/KEY answers the recorded Range headers, one per line ("-" for a
request without one). Listens on 127.0.0.1 only; every wait is bounded and
the server ends by itself after --lifetime seconds.
"""
import argparse
import os
import select
import socket
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STALL_LIMIT_S = 120
MAX_SIZE = 64 * 1024 * 1024

_ranges = {}
_ranges_lock = threading.Lock()
_content_cache = {}


def content(size):
    data = _content_cache.get(size)
    if data is None:
        data = bytes((((i * 2654435761) & 0xFFFFFFFF) >> 13) & 0xFF for i in range(size))
        _content_cache[size] = data
    return data


def hold_until_client_leaves(sock, seconds):
    """Sends nothing until the client closes the connection or the time is up."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        readable, _, _ = select.select([sock], [], [], 0.1)
        if readable:
            try:
                if not sock.recv(1024):
                    return
            except OSError:
                return


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def wait_for_client_to_leave(self):
        hold_until_client_leaves(self.connection, STALL_LIMIT_S)

    def answer(self, status, headers, body=b""):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Connection", "close")
        self.end_headers()
        if body:
            self.wfile.write(body)
        self.close_connection = True

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        parts = url.path.strip("/").split("/")
        if len(parts) == 2 and parts[0] == "ranges":
            with _ranges_lock:
                body = "".join(r + "\n" for r in _ranges.get(parts[1], [])).encode()
            self.answer(200, [("Content-Type", "text/plain"), ("Content-Length", str(len(body)))], body)
            return
        if len(parts) != 2 or parts[0] != "file" or not parts[1].isdigit() or int(parts[1]) > MAX_SIZE:
            self.answer(404, [("Content-Length", "0")])
            return
        size = int(parts[1])
        range_header = self.headers.get("Range")
        if "id" in query:
            with _ranges_lock:
                _ranges.setdefault(query["id"], []).append(range_header or "-")
        if query.get("stall") == "head":
            self.wait_for_client_to_leave()
            self.close_connection = True
            return

        start = 0
        status = 200
        headers = [("Content-Type", "application/octet-stream")]
        if range_header and query.get("norange") != "1":
            wanted = range_header.strip()
            if wanted.startswith("bytes=") and wanted.endswith("-") and wanted[6:-1].isdigit():
                start = int(wanted[6:-1])
                if start >= size:
                    self.answer(416, [("Content-Range", "bytes */%d" % size), ("Content-Length", "0")])
                    return
                status = 206
                headers.append(("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size)))
        if "cd" in query:
            headers.append(("Content-Disposition", 'attachment; filename="%s"' % query["cd"]))
        body = content(size)[start:]
        headers.append(("Content-Length", str(len(body))))
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True

        limit = len(body)
        if "cut" in query:
            limit = min(limit, int(query["cut"]))
        elif query.get("stall") == "body":
            limit = 0
        step = int(query.get("trickle", "0")) or limit
        try:
            sent = 0
            while sent < limit:
                piece = body[sent:min(limit, sent + step)]
                self.wfile.write(piece)
                self.wfile.flush()
                sent += len(piece)
                if step < limit:
                    time.sleep(0.05)
            if query.get("stall") == "body":
                self.wait_for_client_to_leave()
            elif limit < len(body):
                self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass  # the client went away


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--lifetime", type=float, default=1800)
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.timeout = 0.5
    temp = args.port_file + ".new"
    with open(temp, "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.replace(temp, args.port_file)
    deadline = time.monotonic() + args.lifetime
    while time.monotonic() < deadline:
        server.handle_request()
    server.server_close()


if __name__ == "__main__":
    main()
