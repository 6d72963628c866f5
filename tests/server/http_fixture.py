#!/usr/bin/env python3
"""Local HTTP server for the download tests: plain HTTP on 127.0.0.1, every reply made on purpose.

    http_fixture.py start --pidfile FILE [--port 80] [--serve URLPATH=FILE ...] [--tls-dir DIR]
    http_fixture.py stop --pidfile FILE
    http_fixture.py run [--port 80] [--serve URLPATH=FILE ...] [--tls-dir DIR]    (in the foreground)

"start" returns once the server listens (exit 1 when it cannot bind) and leaves it running in the
background until "stop". With --tls-dir it also makes a throwaway certificate authority there
(test-ca.der is what a client must trust; nothing else ever trusts it) and serves the same paths
over TLS 1.2 or later on 127.0.0.1:443 with a certificate for "localhost" from that authority, and
on 127.0.0.1:8443 with one from an authority nobody trusts. Side listeners on 127.0.0.1:8080 and
127.0.0.2:80 only count the connections they are offered (/sideconnections), so a test can show
that a refused redirect sent nothing there. A request path is any number of mode segments followed
by a source:

  sources   a path given with --serve      the bytes of that file
            /random/N                      N pseudo-random bytes (the same for every request)
            /zeros/N                       N zero bytes
            /echo                          the request as received: request line and header
                                           lines, byte for byte, up to and including the empty line
            /tlshellos                     how many connections so far opened with a TLS hello
                                           (a client that took http for https), as decimal text
            /sideconnections               "<on 127.0.0.1:8080> <on 127.0.0.2:80>" connections so far
            /lastrange                     the Range header of the latest request that had one
            /lastifrange                   the If-Range header of the latest request with a Range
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
            /resumable                     with an ETag; without a Range header: announces the
                                           full length, sends 2 MiB, closes; with "Range: bytes=N-":
                                           206 with the rest
            /ignorerange                   the same cut, but a Range request gets 200 and all of it
            /changing                      the same cut with ETag "v1"; once a Range arrives the file
                                           has changed (its bytes reversed, ETag "v2"): If-Range
                                           "v2" gets 206 with the rest, any other If-Range 200 with
                                           the changed file whole, no If-Range 206 with the rest of
                                           the changed file (what splices two versions)
            /weaketag /lastmodified        the resumable cut, its version named by the weak ETag
                                           W/"v1" or by a Last-Modified date instead
            /resume416                     the resumable cut; a Range request gets 416
            /resumeredirect                the resumable cut; a Range request gets a 302 back to
                                           the same path
            /resumewrongstart              the resumable cut; a Range request gets 206 from one byte on
            /resumeshort                   the resumable cut; a Range request gets 206 that ends
                                           1000 bytes before the end, as its Content-Range says
            /resumewrongtotal              the resumable cut; a Range request gets the rest with a
                                           total one byte larger in its Content-Range
            /short206                      the resumable cut; a Range request gets 206 whose
                                           Content-Range promises the whole rest, but whose
                                           Content-Length and body are only half of it
            /ignoreifrange                 the changing cut, from a server that ignores If-Range: a
                                           Range request gets 206 with the rest of the changed file
                                           (ETag "v2") whatever If-Range says
            /plain206                      the resumable cut; the 206 carries no Content-Encoding,
                                           as a server may leave it out when the request has If-Range
            /unframed                      no Content-Length: the body ends where the connection closes
            /cutunframed                   no Content-Length, half the body, then a clean close
            /brotli                        the source labelled Content-Encoding: br
            /stacked                       gzip twice, labelled "gzip, gzip"
            /stackedlines                  gzip twice, labelled by two Content-Encoding lines
            /gzipmembers                   gzip in two members, the first half and the rest
            /cutbetweenmembers             gzipmembers without a length, closed right after the first
            /longencoding                  gzip, labelled by a Content-Encoding of 300 characters
            /unavailable                   status 503 instead of 200, whatever the other modes do
  redirects (first segment only; the rest of the path, query included, is where it leads)
            /redirect                      302 to http://127.0.0.1/<rest>
            /redirectrelative              302 to /<rest>, a Location without scheme and host
            /redirecthttps                 302 to https://127.0.0.1:80/<rest>, another scheme on
                                           this server's own port, so a client that follows it
                                           shows up in /tlshellos
            /redirectsecure                302 to https://<the request's Host>/<rest>
            /redirectplain                 302 to http://<the request's Host>/<rest>
            /redirectport                  302 to http://127.0.0.1:8080/<rest>
            /redirectloopback              302 to http://127.0.0.2/<rest>
            /redirectname                  302 to http://localhost/<rest>
            /redirectcontrol               302 to http://127.0.0.1/<rest> with a raw 0x01 in it
            /redirectc1                    302 to http://127.0.0.1/<rest> with a raw 0x85 in it
            /redirecttrailingdot           302 to http://127.0.0.2./<rest>
            /redirectlong                  302 to a Location of 3000 characters
            /redirectnowhere               302 without a Location

Example: /gzip/bin/playclaw5.3045.exe is the served installer, gzip-encoded.
"""
import argparse
import gzip
import os
import random
import signal
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time
import zlib

RESUMING = {"resumable", "ignorerange", "changing", "weaketag", "lastmodified", "resume416", "resumeredirect",
            "resumewrongstart", "resumeshort", "resumewrongtotal", "short206", "ignoreifrange", "plain206"}
MODES = {"gzip", "xgzip", "deflate", "rawdeflate", "chunked", "tampered", "cut", "notfound", "empty", "silent",
         "bomb", "trickle", "tricklehead", "unframed", "cutunframed", "brotli", "stacked", "stackedlines",
         "gzipmembers", "cutbetweenmembers", "longencoding", "unavailable"} | RESUMING
REASONS = {200: b"OK", 206: b"Partial Content", 302: b"Found", 404: b"Not Found", 416: b"Range Not Satisfiable",
           503: b"Service Unavailable"}
REDIRECTS = {"redirect": "http://127.0.0.1", "redirectrelative": "", "redirecthttps": "https://127.0.0.1:80",
             "redirectsecure": "https://{host}", "redirectplain": "http://{host}",
             "redirectport": "http://127.0.0.1:8080", "redirectloopback": "http://127.0.0.2",
             "redirectname": "http://localhost", "redirectcontrol": "http://127.0.0.1/\x01",
             "redirectlong": "http://127.0.0.1/" + "x" * 3000, "redirectnowhere": None,
             "redirectc1": "http://127.0.0.1/\x85", "redirecttrailingdot": "http://127.0.0.2."}
RESUME_CUT = 2 << 20
TRICKLE_PAUSE = 0.1
BOMB_SIZE = 64 << 20
ERROR_PAGE = (b"<html><head><title>404 Not Found</title></head>"
              b"<body><h1>Not Found</h1><p>The requested URL was not found on this server.</p></body></html>")


def header(head, name):
    """The value of a request header, or None."""
    for line in head.split(b"\r\n")[1:]:
        key, _, value = line.partition(b":")
        if key.strip().lower() == name:
            return value.strip().decode("latin-1")
    return None


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        conn = self.request
        if self.server.tls:
            try:
                conn = self.server.tls.wrap_socket(conn, server_side=True)
            except (OSError, ValueError):
                return  # a client that refused the certificate ends the handshake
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
            where = REDIRECTS[parts[0]]
            location = b""
            if where is not None:
                where = where.replace("\\x01", "\x01").format(host=header(head, b"host") or "localhost")
                location = b"Location: " + (where + rest).encode("latin-1") + b"\r\n"
            self.send(conn, b"HTTP/1.1 302 Found\r\n" + location +
                      b"Content-Length: 0\r\nConnection: close\r\n\r\n")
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
        requested = header(head, b"range")
        if requested:
            with self.server.lock:
                self.server.last_range = requested
                self.server.last_if_range = header(head, b"if-range") or ""
        resuming = [m for m in modes if m in RESUMING]
        resume_from = resume_to = None
        short_body = False
        total_extra = 0
        etag = b'"v1"'
        if resuming and status == 200:
            mode = resuming[0]
            asked = requested and requested.startswith("bytes=") and requested.endswith("-")
            if not requested:
                modes.append("cutafter")
            elif asked and mode == "resume416":
                self.send(conn, b"HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */%d\r\n"
                          b"Content-Length: 0\r\nConnection: close\r\n\r\n" % len(body))
                return
            elif asked and mode == "resumeredirect":
                self.send(conn, b"HTTP/1.1 302 Found\r\nLocation: " + target.encode("latin-1") +
                          b"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                return
            elif asked and mode == "ignoreifrange":
                body, etag = body[::-1], b'"v2"'
                resume_from = int(requested[6:-1])
            elif asked and mode == "changing":
                body, etag = body[::-1], b'"v2"'
                if_range = header(head, b"if-range")
                if if_range is None or if_range == etag.decode():
                    resume_from = int(requested[6:-1])
            elif asked and mode != "ignorerange":
                resume_from = int(requested[6:-1]) + (1 if mode == "resumewrongstart" else 0)
                total_extra = 1 if mode == "resumewrongtotal" else 0
                if mode == "resumeshort":
                    resume_to = -1000
                short_body = mode == "short206"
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
        if "weaketag" in modes:
            headers.append(b'ETag: W/"v1"')
        elif "lastmodified" in modes:
            headers.append(b"Last-Modified: Mon, 01 Jan 2024 00:00:00 GMT")
        elif resuming:
            headers.append(b"ETag: " + etag)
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
        elif "brotli" in modes:
            headers.append(b"Content-Encoding: br")
        elif "stacked" in modes or "stackedlines" in modes:
            body = gzip.compress(gzip.compress(body, 6, mtime=0), 6, mtime=0)
            headers += ([b"Content-Encoding: gzip, gzip"] if "stacked" in modes
                        else [b"Content-Encoding: gzip", b"Content-Encoding: gzip"])
        elif "gzipmembers" in modes or "cutbetweenmembers" in modes:
            half = len(body) // 2
            first = gzip.compress(body[:half], 6, mtime=0)
            body = first + gzip.compress(body[half:], 6, mtime=0)
            headers.append(b"Content-Encoding: gzip")
            if "cutbetweenmembers" in modes:
                body = first
                modes.append("unframed")
        elif "longencoding" in modes:
            body = gzip.compress(body, 6, mtime=0)
            headers.append(b"Content-Encoding: " + b"x-" + b"a" * 298)
        if resume_from is not None:
            end = len(body) + (resume_to or 0)
            headers.append(b"Content-Range: bytes %d-%d/%d" % (resume_from, end - 1, len(body) + total_extra))
            body = body[resume_from:end]
            status = 206
            if short_body:
                body = body[: len(body) // 2]
            if "plain206" in modes:
                headers = [h for h in headers if not h.startswith(b"Content-Encoding:")]
        if "unavailable" in modes:
            status = 503
        reason = REASONS.get(status, b"Not Found")
        out = b"HTTP/1.1 %d %s\r\n" % (status, reason)
        if "chunked" in modes:
            headers.append(b"Transfer-Encoding: chunked")
            chunks = b"".join(b"%x\r\n%s\r\n" % (len(body[i:i + 65536]), body[i:i + 65536])
                              for i in range(0, len(body), 65536))
            conn.sendall(out + b"\r\n".join(headers) + b"\r\n\r\n" + chunks + b"0\r\n\r\n")
            return
        if "unframed" in modes or "cutunframed" in modes:
            if "cutunframed" in modes:
                body = body[: len(body) // 2]
            self.send(conn, out + b"\r\n".join(headers) + b"\r\n\r\n" + body)
            return
        headers.append(b"Content-Length: %d" % len(body))
        if "cut" in modes:
            body = body[: len(body) // 2]
        if "cutafter" in modes:
            body = body[:RESUME_CUT]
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


class Shared:
    """What every listener of one fixture shares: the served files, the cache and the counters."""

    def __init__(self, served):
        self.served = served
        self.tls_hellos = 0
        self.side = {}
        self.last_range = ""
        self.last_if_range = ""
        self.cache = {}
        self.lock = threading.Lock()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, shared, tls=None):
        self.shared = shared
        self.tls = tls
        super().__init__(address, Handler)

    def __getattr__(self, name):
        return getattr(self.shared, name)

    def __setattr__(self, name, value):
        if name in ("tls_hellos", "last_range", "last_if_range"):
            setattr(self.shared, name, value)
        else:
            super().__setattr__(name, value)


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
        if source == "/sideconnections":
            with self.lock:
                return 200, b"%d %d" % (self.side.get("port", 0), self.side.get("loopback", 0))
        if source == "/lastrange":
            with self.lock:
                return 200, self.last_range.encode("latin-1")
        if source == "/lastifrange":
            with self.lock:
                return 200, self.last_if_range.encode("latin-1")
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


class CountingHandler(socketserver.BaseRequestHandler):
    def handle(self):
        with self.server.shared.lock:
            self.server.shared.side[self.server.name] = self.server.shared.side.get(self.server.name, 0) + 1


class SideListener(socketserver.ThreadingTCPServer):
    """Accepts, counts and closes: where a refused redirect would have led."""
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, shared, name):
        self.shared = shared
        self.name = name
        super().__init__(address, CountingHandler)


def parse_served(pairs):
    served = {}
    for pair in pairs or []:
        path, _, file = pair.partition("=")
        if not path.startswith("/") or not file:
            sys.exit("--serve takes URLPATH=FILE, got " + pair)
        served[path] = file
    return served


def make_certificates(folder):
    """A throwaway authority and a "localhost" certificate from it; a second pair nobody trusts.
    No CRL distribution point: a client would try to fetch the list and refuse the certificate."""
    os.makedirs(folder, exist_ok=True)

    def openssl(*arguments):
        subprocess.run(["openssl"] + list(arguments), check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, cwd=folder)

    leaf_ext = os.path.join(folder, "leaf.ext")
    with open(leaf_ext, "w") as f:
        f.write("basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost\n")
    for name in ("test", "untrusted"):
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-keyout", name + "-ca.key",
                "-out", name + "-ca.pem", "-subj", "/CN=Glowdex " + name + " authority",
                "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + "-server.key", "-out", name + ".csr",
                "-subj", "/CN=localhost")
        openssl("x509", "-req", "-in", name + ".csr", "-CA", name + "-ca.pem", "-CAkey", name + "-ca.key",
                "-CAcreateserial", "-days", "30", "-extfile", leaf_ext, "-out", name + "-server.pem")
    openssl("x509", "-in", "test-ca.pem", "-outform", "DER", "-out", "test-ca.der")


def tls_context(folder, name):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(os.path.join(folder, name + "-server.pem"), os.path.join(folder, name + "-server.key"))
    return context


def listeners(args):
    """Every listener of the fixture; raises OSError when one cannot bind."""
    shared = Shared(parse_served(args.serve))
    servers = [Server(("127.0.0.1", args.port), shared)]
    if args.tls_dir:
        make_certificates(args.tls_dir)
        servers.append(Server(("127.0.0.1", 443), shared, tls_context(args.tls_dir, "test")))
        servers.append(Server(("127.0.0.1", 8443), shared, tls_context(args.tls_dir, "untrusted")))
        servers.append(SideListener(("127.0.0.1", 8080), shared, "port"))
        servers.append(SideListener(("127.0.0.2", 80), shared, "loopback"))
    return servers


def serve(servers):
    for server in servers[1:]:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    servers[0].serve_forever()


def start(args):
    stop(args)  # a server left over from an interrupted run would hold the port
    ready_read, ready_write = os.pipe()
    pid = os.fork()
    if pid:
        os.close(ready_write)
        status = os.read(ready_read, 4096)
        if status != b"ok":
            sys.stderr.write("http_fixture: cannot listen: %s\n" % status.decode())
            return 1
        with open(args.pidfile, "w") as f:
            f.write(str(pid))
        return 0
    os.close(ready_read)
    os.setsid()
    try:
        servers = listeners(args)
    except (OSError, subprocess.CalledProcessError) as error:
        detail = getattr(error, "stderr", None) or b""
        os.write(ready_write, (str(error) + " " + detail.decode(errors="replace")).encode() or b"error")
        os._exit(1)
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    os.write(ready_write, b"ok")
    os.close(ready_write)
    serve(servers)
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
    parser.add_argument("--tls-dir", help="make the test authority here and listen on 443 and 8443 too")
    args = parser.parse_args()
    if args.command in ("start", "stop") and not args.pidfile:
        parser.error("start and stop need --pidfile")
    if args.command == "start":
        return start(args)
    if args.command == "stop":
        return stop(args)
    serve(listeners(args))
    return 0


if __name__ == "__main__":
    sys.exit(main())
