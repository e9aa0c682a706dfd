#!/usr/bin/env python3
"""Loopback HTTP server for the Windows smoke test.

Usage: loopback_server.py [--tls CERT KEY]  (with --tls it speaks HTTPS)

Prints its port on the first line of standard output, then serves until
killed. Endpoints:
  /hello              200 "hello →" and an X-Test header
  /echo               200, the request as text: method, target, headers, body
  /setcookie          Set-Cookie, then 302 to /echo
  /gzip               a gzip-encoded body when the client accepts gzip
  /trickle            sends its 10-byte body one byte every 0.3 s
  /trickle-head...    sends a long head one byte every 0.5 s (for 100 s), and
                      so does a proxied request for http://.../latest-version;
                      when the client has gone, prints "trickled <seconds> s
                      to <target>" (within about 0.5 s of its leaving)
  anything addressed as an absolute URL (proxy use) is echoed like /echo;
  http://auth.invalid/... needs Proxy-Authorization for user "user",
  password "p@ss", else 407
"""
import gzip
import http.server
import socketserver
import ssl
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def echo(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        lines = ["method: " + self.command, "target: " + self.path]
        for name, value in self.headers.items():
            lines.append("header " + name.lower() + ": " + value)
        text = "\n".join(lines).encode() + b"\nbody: " + body
        self.send(200, text)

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

    def handle_any(self):
        path = self.path
        if path.startswith("http://auth.invalid/") or path.startswith("http://auth.invalid:"):
            if self.headers.get("Proxy-Authorization") != "Basic dXNlcjpwQHNz":
                return self.send(407, b"who are you", [("Proxy-Authenticate", 'Basic realm="smoke"')])
            return self.echo()
        if path.startswith("/trickle-head") or (path.startswith("http://") and
                                                path.endswith("/latest-version")):
            return self.trickle_head()
        if path.startswith("http://"):
            return self.echo()
        if path == "/hello":
            return self.send(200, "hello →".encode(), [("X-Test", "yes")])
        if path == "/echo":
            return self.echo()
        if path == "/setcookie":
            return self.send(302, b"", [("Set-Cookie", "session=abc; Path=/"), ("Location", "/echo")])
        if path == "/gzip":
            text = ("compressed " * 100).encode()
            if "gzip" in (self.headers.get("Accept-Encoding") or ""):
                return self.send(200, gzip.compress(text),
                                 [("Content-Encoding", "gzip"), ("X-Encoded", "gzip")])
            return self.send(200, text)
        if path == "/trickle":
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.end_headers()
            for _ in range(10):
                self.wfile.write(b".")
                self.wfile.flush()
                time.sleep(0.3)
            return None
        return self.send(404, b"no such endpoint")

    do_GET = do_POST = do_PATCH = do_PUT = do_DELETE = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    if len(sys.argv) == 4 and sys.argv[1] == "--tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
