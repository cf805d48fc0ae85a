"""The common server of the stand-in services: HTTPS listeners, one router,
request records and injected faults. Each service module adds its routes and
its control handlers; nothing here knows a service's protocol."""

import base64
import gzip
import http.server
import json
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse

# A package published through the control calls travels as base64 in the
# body; a sanitizer build's fixture programs are several megabytes.
MAX_REQUEST_BODY = 16 << 20
MAX_RECORDED_REQUESTS = 2000
HANDSHAKE_TIMEOUT_S = 10
CONNECTION_TIMEOUT_S = 60
STREAM_HOLD_LIMIT_S = 30
PATTERN = b"0123456789abcdefghijklmnopqrstuvwxyz"


def pattern_bytes(size, start=0):
    """Deterministic filler whose every offset is recognisable."""
    return bytes(PATTERN[(start + i) % len(PATTERN)] for i in range(size))


class Request:
    def __init__(self, role, method, target, headers, body):
        parts = urllib.parse.urlsplit(target)
        self.role = role
        self.method = method
        self.path = parts.path
        self.query = parts.query
        self.headers = headers  # (name, value) pairs in arrival order
        self.body = body

    def header(self, name):
        name = name.lower()
        for key, value in self.headers:
            if key.lower() == name:
                return value
        return None

    def json(self):
        """The body as a JSON object, or None."""
        try:
            value = json.loads(self.body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            return None
        return value if isinstance(value, dict) else None

    def form(self):
        return dict(urllib.parse.parse_qsl(self.body.decode("utf-8", "replace")))

    def query_pairs(self):
        return urllib.parse.parse_qsl(self.query, keep_blank_values=True)


class StreamedBody:
    """A body too large to hold: its `size`, and `pieces()` that make it."""

    size = 0

    def pieces(self):
        return iter(())


class Reply:
    """`cut_after`: announce the whole body, send that many bytes of it and
    drop the connection. `chunked`: send the body without a length.
    `stream`: a StreamedBody sent piece by piece under its length, in place
    of `body`. `stall_after`: send that many bytes, then wait for the `stall`
    event (or STREAM_HOLD_LIMIT_S) and drop the connection."""

    def __init__(self, status, body=b"", headers=None, cut_after=None, chunked=False, stream=None,
                 stall_after=None, stall=None):
        self.status = status
        self.body = body
        self.headers = headers or []
        self.cut_after = cut_after
        self.chunked = chunked
        self.stream = stream
        self.stall_after = stall_after
        self.stall = stall


def json_reply(status, value):
    body = json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    return Reply(status, body, [("Content-Type", "application/json")])


def error_reply(status, error):
    return json_reply(status, {"error": error})


def html_reply(status, text):
    return Reply(status, text.encode("utf-8"), [("Content-Type", "text/html; charset=utf-8")])


class Router:
    """Routes by the listener's role ("api", "signin", "webdrive"), method and path."""

    def __init__(self):
        self._exact = {}
        self._prefix = []

    def add(self, role, method, path, handler):
        self._exact[(role, method, path)] = handler

    def add_prefix(self, role, method, prefix, handler):
        self._prefix.append((role, method, prefix, handler))

    def find(self, role, method, path):
        handler = self._exact.get((role, method, path))
        if handler:
            return handler
        for r, m, prefix, h in self._prefix:
            if r == role and m == method and path.startswith(prefix):
                return h
        return None


class Faults:
    """Faults injected by tests, matched by path (and method when given), first added first."""

    KINDS = ("delay", "hold", "status", "body", "malformed", "drop", "reset", "stream")

    def __init__(self):
        self._lock = threading.Lock()
        self._faults = []
        self._gates = {}
        self._held = set()  # ids of hold faults that have caught a request
        self._next_id = 1

    def add(self, wanted):
        if wanted.get("kind") not in self.KINDS or not isinstance(wanted.get("path"), str):
            return None
        with self._lock:
            fault = dict(wanted)
            fault["id"] = self._next_id
            self._next_id += 1
            self._gates[fault["id"]] = threading.Event()
            self._faults.append(fault)
            return fault["id"]

    def clear(self):
        with self._lock:
            self._faults = []
            for gate in self._gates.values():
                gate.set()

    def release(self, fault_id):
        with self._lock:
            gate = self._gates.get(fault_id)
        if gate is None:
            return False
        gate.set()
        return True

    def mark_held(self, fault_id):
        with self._lock:
            self._held.add(fault_id)

    def held(self):
        with self._lock:
            return sorted(self._held)

    def gate(self, fault_id):
        with self._lock:
            return self._gates[fault_id]

    def take(self, method, path):
        with self._lock:
            for fault in self._faults:
                if fault["path"] != path or fault.get("method") not in (None, method):
                    continue
                times = fault.get("times")
                if times is not None:
                    if times <= 0:
                        continue
                    fault["times"] = times - 1
                return dict(fault)
        return None


class Recorder:
    """Every request that is not a control call, as it arrived, and the
    number of TLS connections accepted (control calls' included)."""

    def __init__(self):
        self._lock = threading.Lock()
        self._requests = []
        self._hits = {}
        self._connections = 0

    def connection(self):
        with self._lock:
            self._connections += 1

    def record(self, request):
        with self._lock:
            self._hits[request.path] = self._hits.get(request.path, 0) + 1
            if len(self._requests) < MAX_RECORDED_REQUESTS:
                self._requests.append({
                    "host": request.role,
                    "method": request.method,
                    "path": request.path,
                    "query": request.query,
                    "headers": [[k, v] for k, v in request.headers],
                    "body": base64.b64encode(request.body).decode("ascii"),
                })

    def snapshot(self):
        with self._lock:
            return {"hits": dict(self._hits), "requests": list(self._requests), "connections": self._connections}


class Services:
    """What the listeners share: routes, control handlers, faults and records."""

    def __init__(self):
        self.router = Router()
        self.control = {}  # name -> handler(request) for "/_dev/<name>"
        self.counter_sources = []  # callables giving extra counters
        self.faults = Faults()
        self.recorder = Recorder()

    def add_control(self, name, handler):
        self.control[name] = handler

    def counters(self):
        result = self.recorder.snapshot()
        result["held"] = self.faults.held()
        for source in self.counter_sources:
            result.update(source())
        return result


CONTROL_PREFIX = "/_dev/"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = CONNECTION_TIMEOUT_S
    server_version = "SavoliStandIn/1"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        if self.server.verbose:
            super().log_message(format, *args)

    def do_GET(self):
        self._serve()

    def do_POST(self):
        self._serve()

    def do_PUT(self):
        self._serve()

    def do_DELETE(self):
        self._serve()

    def _read_body(self):
        if self.headers.get("Transfer-Encoding"):
            return None
        length = self.headers.get("Content-Length")
        if length is None:
            return b""
        try:
            size = int(length)
        except ValueError:
            return None
        if size < 0 or size > MAX_REQUEST_BODY:
            return None
        return self.rfile.read(size)

    def _serve(self):
        body = self._read_body()
        if body is None:
            self.close_connection = True
            self.write_reply(error_reply(413, "request_body_refused"))
            return
        services = self.server.services
        request = Request(self.server.role, self.command, self.path, list(self.headers.items()), body)
        if request.path.startswith(CONTROL_PREFIX):
            handler = services.control.get(request.path[len(CONTROL_PREFIX):]) if request.role == "api" else None
            self.write_reply(handler(request) if handler else error_reply(404, "unknown_control"))
            return
        services.recorder.record(request)
        fault = services.faults.take(request.method, request.path)
        if fault is not None and self._apply_fault(fault, request):
            return
        handler = services.router.find(request.role, request.method, request.path)
        self.write_reply(handler(request) if handler else error_reply(404, "not_found"))

    def write_reply(self, reply):
        self.send_response(reply.status)
        for name, value in reply.headers:
            self.send_header(name, value)
        if reply.chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif reply.status != 204 and reply.status >= 200:
            self.send_header("Content-Length", str(reply.stream.size if reply.stream else len(reply.body)))
        self.end_headers()
        if reply.status == 204:
            return
        if reply.stream:
            for piece in reply.stream.pieces():
                self.wfile.write(piece)
        elif reply.chunked:
            for offset in range(0, len(reply.body), 4096):
                self._write_chunk(reply.body[offset:offset + 4096])
            self.wfile.write(b"0\r\n\r\n")
        elif reply.cut_after is not None:
            self.wfile.write(reply.body[:reply.cut_after])
            self.wfile.flush()
            self._drop(False)
        elif reply.stall_after is not None:
            self.wfile.write(reply.body[:reply.stall_after])
            self.wfile.flush()
            reply.stall.wait(STREAM_HOLD_LIMIT_S)
            self._drop(False)
        else:
            self.wfile.write(reply.body)

    def _write_chunk(self, data):
        self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))

    # Returns False when the request should go on to its handler.
    def _apply_fault(self, fault, request):
        if fault.get("delay_ms"):
            time.sleep(fault["delay_ms"] / 1000.0)
        kind = fault["kind"]
        if kind == "delay":
            return False
        if kind == "hold":
            # The request has arrived; its answer waits for the test's release.
            self.server.services.faults.mark_held(fault["id"])
            self.server.services.faults.gate(fault["id"]).wait(STREAM_HOLD_LIMIT_S)
            return False
        if kind == "status":
            headers = [(k, v) for k, v in fault.get("headers", [])]
            self.write_reply(Reply(fault.get("status", 500), fault.get("body", "").encode("utf-8"), headers))
        elif kind == "malformed":
            self.write_reply(Reply(fault.get("status", 200), b'{"status":"pend', [("Content-Type", "application/json")]))
        elif kind == "body":
            self._write_pattern(fault, request)
        elif kind == "stream":
            self._write_stream(fault)
        elif kind in ("drop", "reset"):
            self._drop(kind == "reset")
        return True

    def _write_pattern(self, fault, request):
        body = pattern_bytes(fault.get("size", 0))
        status = fault.get("status", 200)
        headers = [("Content-Type", "application/octet-stream")]
        ranged = request.header("Range")
        if ranged and ranged.startswith("bytes="):
            first, _, last = ranged[len("bytes="):].partition("-")
            start = int(first)
            end = int(last) + 1 if last else len(body)
            headers.append(("Content-Range", "bytes %d-%d/%d" % (start, end - 1, len(body))))
            body = body[start:end]
            status = 206
        if fault.get("gzip"):
            body = gzip.compress(body)
            headers.append(("Content-Encoding", "gzip"))
        if fault.get("content_length", True):
            self.write_reply(Reply(status, body, headers))
            return
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for offset in range(0, len(body), 4096):
            self._write_chunk(body[offset:offset + 4096])
        self.wfile.write(b"0\r\n\r\n")

    def _write_stream(self, fault):
        self.send_response(fault.get("status", 200))
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for index, chunk in enumerate(fault.get("chunks", [])):
            self._write_chunk(chunk.encode("utf-8"))
            if index == 0 and fault.get("hold_after_first"):
                self.server.services.faults.gate(fault["id"]).wait(STREAM_HOLD_LIMIT_S)
        self.wfile.write(b"0\r\n\r\n")

    def _drop(self, reset):
        self.close_connection = True
        connection = self.connection
        if reset:
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            connection.close()
            return
        # Shutting down the plain socket sends no TLS close_notify: the peer
        # sees the connection end with no reply.
        try:
            connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class TlsServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, port, role, services, verbose=False):
        super().__init__((address, port), Handler)
        self.role = role
        self.services = services
        self.verbose = verbose
        self.tls = None

    def finish_request(self, request, client_address):
        # The handshake runs on the connection's own thread, so a stalled
        # client never holds up the listener.
        request.settimeout(HANDSHAKE_TIMEOUT_S)
        try:
            wrapped = self.tls.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        self.services.recorder.connection()
        try:
            self.RequestHandlerClass(wrapped, client_address, self)
        finally:
            try:
                wrapped.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        # Clients that hang up are routine here; anything else is a fault of
        # the stand-in itself and must be seen.
        error = sys.exc_info()[1]
        if self.verbose or not isinstance(error, (ConnectionError, ssl.SSLError, TimeoutError)):
            super().handle_error(request, client_address)


def tls_context(cert_file, key_file):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(cert_file, key_file)
    return context
