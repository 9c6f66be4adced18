# What the loopback stand-ins share: their command line (PORT LOGFILE [CERT KEY]), one JSON line per
# logged entry, a request handler with JSON replies and a body reader that hashes what it reads, and the
# server on 127.0.0.1 (TLS when a certificate is given, as the cloud stand-ins always give one).
import http.server, json, ssl, sys, threading

port, logpath = int(sys.argv[1]), sys.argv[2]
cert, key = (sys.argv[3], sys.argv[4]) if len(sys.argv) > 4 else (None, None)
_lock = threading.Lock()


def log(entry):
    with _lock, open(logpath, "a") as f:
        f.write(json.dumps(entry) + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    # The body of a reply given no object.
    empty_reply = b""

    def log_message(self, *a):
        pass

    def reply(self, code, obj=None, raw=None, headers=()):
        body = raw if raw is not None else (json.dumps(obj).encode() if obj is not None else self.empty_reply)
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def read_body(self, h=None, keep=None):
        """Reads the declared body in pieces, each into `h` when given; returns its first `keep` bytes
        (all of it when `keep` is None), so a large upload is hashed without being held."""
        n = int(self.headers.get("Content-Length", "0"))
        data = b""
        while n > 0:
            piece = self.rfile.read(min(n, 1 << 20))
            if not piece:
                break
            if h is not None:
                h.update(piece)
            data += piece if keep is None else piece[:max(0, keep - len(data))]
            n -= len(piece)
        return data


def serve(handler):
    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True

    srv = Server(("127.0.0.1", port), handler)
    if cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
    srv.serve_forever()
