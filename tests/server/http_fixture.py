#!/usr/bin/env python3
"""Local HTTP server for the download tests: plain HTTP on 127.0.0.1, every reply made on purpose.

    http_fixture.py start --pidfile FILE [--port 80] [--serve URLPATH=FILE ...]
    http_fixture.py stop --pidfile FILE
    http_fixture.py run [--port 80] [--serve URLPATH=FILE ...]     (in the foreground)

"start" returns once the server listens (exit 1 when it cannot bind) and leaves it running in the
background until "stop". A request path is any number of mode segments followed by a source:

  sources   a path given with --serve      the bytes of that file
            /random/N                      N pseudo-random bytes (the same for every request)
            /zeros/N                       N zero bytes
            /echo                          the request as received: request line and header
                                           lines, byte for byte, up to and including the empty line
            /tlshellos                     how many connections so far opened with a TLS hello
                                           (a client that took http for https), as decimal text
            anything else                  404 with an HTML error page
  modes     /gzip /xgzip /deflate          the source with that Content-Encoding
            /rawdeflate                    deflate without its zlib wrapping (Content-Encoding: deflate)
            /chunked                       sent with Transfer-Encoding: chunked, no Content-Length
            /tampered                      the source with its middle byte changed
            /cut                           announces the full length, sends half, closes
            /notfound                      404 with an HTML error page
            /empty                         200 with an empty body
            /silent                        never answers; holds the connection until the client goes
            /bomb                          64 MiB of zeros instead of the source, gzip-encoded (about
                                           65 KiB on the wire: a compression bomb)
            /trickle                       the head at once, then the body one byte every 0.1 s
            /tricklehead                   the status and header lines one byte every 0.1 s
  redirects (first segment only; the rest of the path, query included, is where it leads)
            /redirect                      302 to http://127.0.0.1/<rest>
            /redirectrelative              302 to /<rest>, a Location without scheme and host
            /redirecthttps                 302 to https://127.0.0.1:80/<rest>, another scheme on
                                           this server's own port, so a client that follows it
                                           shows up in /tlshellos

Example: /gzip/bin/playclaw5.3045.exe is the served installer, gzip-encoded.
"""
import argparse
import gzip
import os
import random
import signal
import socket
import socketserver
import sys
import threading
import time
import zlib

MODES = {"gzip", "xgzip", "deflate", "rawdeflate", "chunked", "tampered", "cut", "notfound", "empty", "silent",
         "bomb", "trickle", "tricklehead"}
REDIRECTS = {"redirect": "http://127.0.0.1", "redirectrelative": "", "redirecthttps": "https://127.0.0.1:80"}
TRICKLE_PAUSE = 0.1
BOMB_SIZE = 64 << 20
ERROR_PAGE = (b"<html><head><title>404 Not Found</title></head>"
              b"<body><h1>Not Found</h1><p>The requested URL was not found on this server.</p></body></html>")


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        conn = self.request
        head = b""
        while b"\r\n\r\n" not in head:
            data = conn.recv(65536)
            if not data:
                return
            if not head and data[:1] == b"\x16":
                with self.server.lock:
                    self.server.tls_hellos += 1
                return
            head += data
            if len(head) > 65536:
                return
        head = head[: head.index(b"\r\n\r\n") + 4]
        try:
            target = head.split(b"\r\n", 1)[0].split(b" ")[1].decode("latin-1")
        except IndexError:
            return
        parts = [p for p in target.split("?", 1)[0].split("/") if p]
        if parts and parts[0] in REDIRECTS:
            rest = target[len("/" + parts[0]):] or "/"
            location = (REDIRECTS[parts[0]] + rest).encode("latin-1")
            self.send(conn, b"HTTP/1.1 302 Found\r\nLocation: " + location +
                      b"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        modes = []
        while parts and parts[0] in MODES:
            modes.append(parts.pop(0))
        source = "/" + "/".join(parts)

        if "silent" in modes:
            conn.settimeout(300)
            try:
                while conn.recv(4096):
                    pass
            except OSError:
                pass
            return

        status, body = self.server.content(source, head)
        if "bomb" in modes:
            status, body = 200, self.server.bomb()
        if "notfound" in modes:
            status, body = 404, ERROR_PAGE
        if "empty" in modes:
            body = b""
        if "tampered" in modes and body:
            middle = len(body) // 2
            body = body[:middle] + bytes([body[middle] ^ 0xFF]) + body[middle + 1:]
        headers = [b"Content-Type: application/octet-stream", b"Connection: close"]
        if "bomb" in modes:
            headers.append(b"Content-Encoding: gzip")
        elif "gzip" in modes or "xgzip" in modes:
            body = gzip.compress(body, 6, mtime=0)
            headers.append(b"Content-Encoding: " + (b"x-gzip" if "xgzip" in modes else b"gzip"))
        elif "deflate" in modes or "rawdeflate" in modes:
            wbits = -15 if "rawdeflate" in modes else 15
            compressor = zlib.compressobj(6, zlib.DEFLATED, wbits)
            body = compressor.compress(body) + compressor.flush()
            headers.append(b"Content-Encoding: deflate")
        reason = b"OK" if status == 200 else b"Not Found"
        out = b"HTTP/1.1 %d %s\r\n" % (status, reason)
        if "chunked" in modes:
            headers.append(b"Transfer-Encoding: chunked")
            chunks = b"".join(b"%x\r\n%s\r\n" % (len(body[i:i + 65536]), body[i:i + 65536])
                              for i in range(0, len(body), 65536))
            conn.sendall(out + b"\r\n".join(headers) + b"\r\n\r\n" + chunks + b"0\r\n\r\n")
            return
        headers.append(b"Content-Length: %d" % len(body))
        if "cut" in modes:
            body = body[: len(body) // 2]
        head = out + b"\r\n".join(headers) + b"\r\n\r\n"
        if "tricklehead" in modes:
            self.trickle(conn, head + body)
        elif "trickle" in modes:
            self.send(conn, head)
            self.trickle(conn, body)
        else:
            self.send(conn, head + body)

    @staticmethod
    def send(conn, data):
        try:
            conn.sendall(data)
        except OSError:
            pass

    @staticmethod
    def trickle(conn, data):
        """Sends data one byte at a time until it is all out or the client has gone."""
        for i in range(len(data)):
            try:
                conn.sendall(data[i:i + 1])
            except OSError:
                return
            time.sleep(TRICKLE_PAUSE)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, served):
        self.served = served
        self.tls_hellos = 0
        self.cache = {}
        self.lock = threading.Lock()
        super().__init__(("127.0.0.1", port), Handler)

    def bomb(self):
        with self.lock:
            if "bomb" not in self.cache:
                self.cache["bomb"] = gzip.compress(bytes(BOMB_SIZE), 9, mtime=0)
            return self.cache["bomb"]

    def content(self, source, head):
        if source == "/echo":
            return 200, head
        if source == "/tlshellos":
            with self.lock:
                return 200, str(self.tls_hellos).encode()
        if source in self.served:
            with open(self.served[source], "rb") as f:
                return 200, f.read()
        kind, _, size = source.strip("/").partition("/")
        if kind in ("random", "zeros") and size.isdigit():
            with self.lock:
                if source not in self.cache:
                    n = int(size)
                    self.cache[source] = bytes(n) if kind == "zeros" else random.Random(n).randbytes(n)
                return 200, self.cache[source]
        return 404, ERROR_PAGE


def parse_served(pairs):
    served = {}
    for pair in pairs or []:
        path, _, file = pair.partition("=")
        if not path.startswith("/") or not file:
            sys.exit("--serve takes URLPATH=FILE, got " + pair)
        served[path] = file
    return served


def start(args):
    served = parse_served(args.serve)
    stop(args)  # a server left over from an interrupted run would hold the port
    ready_read, ready_write = os.pipe()
    pid = os.fork()
    if pid:
        os.close(ready_write)
        status = os.read(ready_read, 64)
        if status != b"ok":
            sys.stderr.write("http_fixture: cannot listen on 127.0.0.1:%d: %s\n" % (args.port, status.decode()))
            return 1
        with open(args.pidfile, "w") as f:
            f.write(str(pid))
        return 0
    os.close(ready_read)
    os.setsid()
    try:
        server = Server(args.port, served)
    except OSError as error:
        os.write(ready_write, str(error).encode() or b"error")
        os._exit(1)
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    os.write(ready_write, b"ok")
    os.close(ready_write)
    server.serve_forever()
    os._exit(0)


def gone(pid):
    """True once the process has ended; an ended process not yet reaped by its new parent counts."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def stop(args):
    try:
        with open(args.pidfile) as f:
            pid = int(f.read())
    except (OSError, ValueError):
        return 0
    try:
        os.kill(pid, signal.SIGTERM)
        for _ in range(100):
            os.kill(pid, 0)
            if gone(pid):
                break
            time.sleep(0.05)
    except ProcessLookupError:
        pass
    os.remove(args.pidfile)
    return 0


def main():
    parser = argparse.ArgumentParser(description="Local HTTP server for the download tests")
    parser.add_argument("command", choices=["start", "stop", "run"])
    parser.add_argument("--pidfile")
    parser.add_argument("--port", type=int, default=80)
    parser.add_argument("--serve", action="append", metavar="URLPATH=FILE")
    args = parser.parse_args()
    if args.command in ("start", "stop") and not args.pidfile:
        parser.error("start and stop need --pidfile")
    if args.command == "start":
        return start(args)
    if args.command == "stop":
        return stop(args)
    Server(args.port, parse_served(args.serve)).serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
