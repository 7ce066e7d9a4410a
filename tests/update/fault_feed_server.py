"""An HTTP server for a feed directory that misbehaves on plan.

Runs in a thread of the test on 127.0.0.1. Serves the files under `root`
with "Range: bytes=N-" honoured (206, or 416 from the end of the file on).
`plan(uri, faults)` queues faults for the next requests of one URI, one
fault per request; `plan(uri, fault, always=True)` applies one to every
request. A fault is a dict:
  {"cut": N}              send the header and N bytes of the body, then close
  {"stall": S, "cut": N}  send the header and N bytes, then nothing for S
                          seconds (bounded), then close
  {"norange": True}       answer 200 with the whole file even to a Range
  {"status": CODE}        answer CODE (416 carries "Content-Range: bytes */SIZE")
  {"endless": N}          answer 200 with no length, Range or not: the file,
                          then spaces until N bytes in all or the client leaves
Every request is logged as (uri, range start or None, status, body bytes
sent, fault or None).
"""
import os
import socket
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "http"))
from fault_server import hold_until_client_leaves  # noqa: E402

STALL_LIMIT_S = 180


class FaultFeedServer:
    def __init__(self, root):
        self.root = os.path.abspath(root)
        self._lock = threading.Lock()
        self._queued = {}
        self._always = {}
        self._log = []
        outer = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                outer._serve(self)

        self._server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self._server.daemon_threads = True
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.1},
                                        daemon=True)
        self._thread.start()

    def url(self, path):
        return f"http://127.0.0.1:{self.port}/{path}"

    def plan(self, uri, faults, always=False):
        with self._lock:
            if always:
                self._always[uri] = faults
            else:
                self._queued.setdefault(uri, []).extend(faults)

    def clear(self):
        """Drops every planned fault; returns and empties the log."""
        with self._lock:
            self._queued.clear()
            self._always.clear()
            log, self._log = self._log, []
        return log

    def stop(self):
        self._server.shutdown()
        self._server.server_close()

    def _next_fault(self, uri):
        with self._lock:
            if uri in self._always:
                return self._always[uri]
            queue = self._queued.get(uri)
            return queue.pop(0) if queue else None

    def _record(self, *entry):
        with self._lock:
            self._log.append(entry)

    @staticmethod
    def _endless(h, data, limit):
        """A body with no end the client is told of; returns the bytes sent."""
        sent = 0
        try:
            h.send_response(200)
            h.send_header("Content-Type", "application/octet-stream")
            h.send_header("Connection", "close")
            h.end_headers()
            h.close_connection = True
            h.wfile.write(data)
            sent = len(data)
            filler = b" " * 65536
            while sent < limit:
                h.wfile.write(filler[:limit - sent])
                sent += min(len(filler), limit - sent)
            h.wfile.flush()
        except OSError:
            pass  # the client went away
        return sent

    def _serve(self, h):
        uri = urllib.parse.urlsplit(h.path).path
        path = os.path.realpath(os.path.join(self.root, urllib.parse.unquote(uri).lstrip("/")))
        fault = self._next_fault(uri)
        wanted = h.headers.get("Range")
        start = None
        if wanted and wanted.startswith("bytes=") and wanted.endswith("-") and wanted[6:-1].isdigit():
            start = int(wanted[6:-1])

        def head(status, headers, length):
            h.send_response(status)
            for name, value in headers:
                h.send_header(name, value)
            h.send_header("Content-Length", str(length))
            h.send_header("Connection", "close")
            h.end_headers()
            h.close_connection = True

        def answer(status, headers=()):
            head(status, headers, 0)
            self._record(uri, start, status, 0, fault)

        if not path.startswith(self.root + os.sep) or not os.path.isfile(path):
            answer(404)
            return
        with open(path, "rb") as f:
            data = f.read()
        if fault and "status" in fault:
            code = fault["status"]
            answer(code, [("Content-Range", f"bytes */{len(data)}")] if code == 416 else [])
            return
        if fault and "endless" in fault:
            self._record(uri, start, 200, self._endless(h, data, fault["endless"]), fault)
            return
        status, first = 200, 0
        headers = [("Content-Type", "application/octet-stream")]
        if start is not None and not (fault and fault.get("norange")):
            if start >= len(data):
                answer(416, [("Content-Range", f"bytes */{len(data)}")])
                return
            status, first = 206, start
            headers.append(("Content-Range", f"bytes {start}-{len(data) - 1}/{len(data)}"))
        body = data[first:]
        limit = min(len(body), fault["cut"]) if fault and "cut" in fault else len(body)
        sent = 0
        try:
            head(status, headers, len(body))
            h.wfile.write(body[:limit])
            h.wfile.flush()
            sent = limit
            if fault and "stall" in fault:
                hold_until_client_leaves(h.connection, min(fault["stall"], STALL_LIMIT_S))
            if limit < len(body):
                h.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass  # the client went away
        self._record(uri, start, status, sent, fault)
