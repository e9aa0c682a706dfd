#!/usr/bin/env python3
"""Loopback HTTP server of the Windows suites (tests/windows/e2e.sh and
tests/windows/smoke.sh), started as a process of its own because the
programs under test run in Wine. It plays every outside service at once:
the platform's REST interface, the download server and a proxy. Requests
may arrive in absolute form ("GET http://downloads.zandrel.test/latest-version",
proxy use); routing looks at the path only.

Usage: test_server.py [--log FILE] [--asset FILE] [--latest VERSION]
                      [--tls CERT KEY]

Prints its port on the first line of standard output, then serves on
127.0.0.1 until killed; with --tls it speaks HTTPS. Every request is
appended to the log (when given) as one line, "<method> <target>", before
it is answered. Answers:
  http://auth.invalid/...        needs Proxy-Authorization for user "user",
                                 password "p@ss", else 407; then by path
  /latest-version                {"version":"<latest>"}; without --latest its
                                 head trickles, as /trickle-head below
  /cli-windows-x64.exe           the bytes of the asset file
  /api/v1/tasks/missing          404 {"error":"task not found"}
  /api/v1/.../rate-limited       429 with Retry-After: 1 on every
                                 even-numbered request to that path, else
                                 the echo below
  /api/v1/products/nested-<N>    {"deep":[[...]]}, nested N levels in all
  /api/v1/products/arrow         [{"id":"p1","stage":"proposed → voting"}]
  /api/v1/products/hostile       302 to a Location that would set the
                                 terminal's title and clear its screen
  /api/v1/products/numbers       an array of one object with numbers of
                                 every printed form
  any other /api/v1/ path        200, the request as a JSON object with the
                                 members method, target, authorization,
                                 content_type and body
  /hello                         200 "hello →" and an X-Test header
  /echo                          200, the request as text: method, target,
                                 headers, body
  /setcookie                     Set-Cookie, then 302 to /echo
  /gzip                          a gzip-encoded body when the client accepts
                                 gzip
  /trickle                       sends its 10-byte body one byte every 0.3 s
  /trickle-head...               sends a long head one byte every 0.5 s (for
                                 100 s); when the client has gone, prints
                                 "trickled <seconds> s to <target>" (within
                                 about 0.5 s of its leaving)
"""
import argparse
import gzip
import http.server
import socketserver
import ssl
import sys
import threading
import time

JSON = "application/json"
NUMBERS = (b'[{"id":1,"big":1e21,"frac":1234567.5,"tiny":0.00001,"negzero":-0.0,'
           b'"huge":12345678901234567890,"whole":3.0,"small":1e-7,"half":3.5,'
           b'"third":0.3333333333333333}]')


def json_string(data):
    """The bytes as a JSON string; UTF-8 passes through byte for byte."""
    quoted = bytearray(b'"')
    for byte in data:
        if byte in (0x22, 0x5C):
            quoted += b"\\" + bytes([byte])
        elif byte < 0x20:
            quoted += b"\\u%04x" % byte
        else:
            quoted.append(byte)
    return bytes(quoted + b'"')


def origin_form(target):
    """"http://host:port/path?q" -> "/path?q"; an origin-form target is kept."""
    scheme_end = target.find("://")
    if target.startswith("/") or scheme_end < 0:
        return target
    path_start = target.find("/", scheme_end + 3)
    return "/" if path_start < 0 else target[path_start:]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    settings = None
    counts = {}
    lock = threading.Lock()

    def log_message(self, *args):
        pass

    def send(self, status, body=b"", headers=(), content_type=None):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def echo_text(self, body):
        lines = ["method: " + self.command, "target: " + self.path]
        for name, value in self.headers.items():
            lines.append("header " + name.lower() + ": " + value)
        self.send(200, "\n".join(lines).encode("latin-1") + b"\nbody: " + body)

    def echo_json(self, target, body):
        def member(value):
            return json_string(value.encode("latin-1"))
        text = (b'{"method":' + member(self.command) + b',"target":' + member(target) +
                b',"authorization":' + member(self.headers.get("Authorization", "")) +
                b',"content_type":' + member(self.headers.get("Content-Type", "")) +
                b',"body":' + json_string(body) + b"}")
        self.send(200, text, content_type=JSON)

    def trickle_head(self):
        self.close_connection = True
        head = b"HTTP/1.1 200 OK\r\nX-Slow: " + b"." * 180 + b"\r\nContent-Length: 2\r\n\r\nok"
        start = time.monotonic()
        try:
            for byte in head:
                self.wfile.write(bytes([byte]))
                self.wfile.flush()
                time.sleep(0.5)
        except OSError:
            pass  # the client gave up, as it should
        print("trickled %.1f s to %s" % (time.monotonic() - start, self.path), flush=True)

    def trickle_body(self):
        self.send_response(200)
        self.send_header("Content-Length", "10")
        self.end_headers()
        for _ in range(10):
            self.wfile.write(b".")
            self.wfile.flush()
            time.sleep(0.3)

    def next_count(self, path):
        with self.lock:
            count = self.counts.get(path, 0)
            self.counts[path] = count + 1
            return count

    def handle_any(self):
        settings = self.settings
        # The request line and headers arrive decoded as Latin-1: encoding
        # them back gives the bytes sent.
        if settings.log:
            with self.lock, open(settings.log, "ab") as log:
                log.write((self.command + " " + self.path + "\n").encode("latin-1"))
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        target = origin_form(self.path)
        path = target.split("?", 1)[0]
        if self.path.startswith(("http://auth.invalid/", "http://auth.invalid:")):
            if self.headers.get("Proxy-Authorization") != "Basic dXNlcjpwQHNz":
                return self.send(407, b"who are you", [("Proxy-Authenticate", 'Basic realm="smoke"')])
        if path.startswith("/trickle-head") or (path == "/latest-version" and settings.latest is None):
            return self.trickle_head()
        if path == "/latest-version":
            return self.send(200, b'{"version":' + json_string(settings.latest.encode()) + b"}",
                             content_type=JSON)
        if path == "/cli-windows-x64.exe":
            try:
                with open(settings.asset, "rb") as asset:
                    return self.send(200, asset.read(), content_type="application/octet-stream")
            except (OSError, TypeError):
                return self.send(500, b"asset unreadable", content_type="text/plain")
        if path == "/api/v1/tasks/missing":
            return self.send(404, b'{"error":"task not found"}', content_type=JSON)
        if path.endswith("/rate-limited") and self.next_count(path) % 2 == 0:
            return self.send(429, b'{"error":"slow down"}', [("Retry-After", "1")], JSON)
        if path.startswith("/api/v1/products/nested-"):
            digits = path[len("/api/v1/products/nested-"):]
            levels = int(digits) if digits.isdigit() else 0
            arrays = max(levels - 1, 0)
            return self.send(200, b'{"deep":' + b"[" * arrays + b"]" * arrays + b"}", content_type=JSON)
        if path == "/api/v1/products/numbers":
            return self.send(200, NUMBERS, content_type=JSON)
        if path == "/api/v1/products/arrow":
            return self.send(200, '[{"id":"p1","stage":"proposed → voting"}]'.encode(), content_type=JSON)
        if path == "/api/v1/products/hostile":
            return self.send(302, headers=[("Location", "x:\x1b]0;TITLE\a\x1b[2J")])
        if path.startswith("/api/v1/"):
            return self.echo_json(target, body)
        if path == "/hello":
            return self.send(200, "hello →".encode(), [("X-Test", "yes")])
        if path == "/echo":
            return self.echo_text(body)
        if path == "/setcookie":
            return self.send(302, b"", [("Set-Cookie", "session=abc; Path=/"), ("Location", "/echo")])
        if path == "/gzip":
            text = ("compressed " * 100).encode()
            if "gzip" in (self.headers.get("Accept-Encoding") or ""):
                return self.send(200, gzip.compress(text),
                                 [("Content-Encoding", "gzip"), ("X-Encoded", "gzip")])
            return self.send(200, text)
        if path == "/trickle":
            return self.trickle_body()
        return self.send(404, b"no such endpoint", content_type="text/plain")

    do_GET = do_POST = do_PATCH = do_PUT = do_DELETE = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log")
    parser.add_argument("--asset")
    parser.add_argument("--latest")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    Handler.settings = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    if Handler.settings.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*Handler.settings.tls)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
