# A loopback HTTP server for the client's tests: canned replies per path (odd ones included), every
# request's exact bytes appended to a log. Usage: http_server.py PORT LOGFILE [CERT KEY]
import socket, ssl, sys, threading

port, log = int(sys.argv[1]), sys.argv[2]
tls = None
if len(sys.argv) > 4:
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(sys.argv[3], sys.argv[4])

def reply(path, body):
    ok = lambda b: b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(b) + b
    redirect = lambda loc: b"HTTP/1.0 302 Found\r\nLocation: " + loc + b"\r\n\r\n"
    table = {
        b"/plain": ok(b"hello"),
        b"/close": b"HTTP/1.0 200 OK\r\nServer: t\r\n\r\nbody up to the close",
        b"/chunked": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n7;x=y\r\n, world\r\n0\r\nX-T: 1\r\n\r\n",
        b"/lower": b"http/1.0 200 OK\r\nContent-Length: 3\r\n\r\nlow",
        b"/cut": b"HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + b"x" * 500,
        b"/huge": b"HTTP/1.0 200 OK\r\nX-Big: " + b"a" * 100000 + b"\r\n\r\nbody",
        b"/badchunk": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffff\r\n",
        b"/404": b"HTTP/1.0 404 Not Found\r\nContent-Length: 7\r\n\r\nmissing",
        b"/echo": ok(body),
        b"/upload": b"HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n",
        b"/dir/a.zip": redirect(b"/new/file.zip"),
        b"/dir/b.zip": redirect(b"other.zip"),
        b"/dir/c.zip": redirect(b"../other.zip"),
        b"/twice": redirect(b"/dir/a.zip"),
        b"/toplain": redirect(b"http://127.0.0.1:%d/plain" % port),
        b"/thrice": redirect(b"/twice"),
        b"/togopher": redirect(b"gopher://127.0.0.1:%d/plain" % port),
        b"/tofile": redirect(b"file:///etc/passwd"),
        b"/big": b"HTTP/1.0 200 OK\r\nX-Long-Header-Line: " + b"h" * 100 + b"\r\n\r\n" + bytes(i * 7 % 251 for i in range(100000)),
        b"/etag": b"HTTP/1.0 200 OK\r\nETag: \"v7-abc\"\r\nContent-Length: 6\r\n\r\ntagged",
        b"/etag404": b"HTTP/1.0 404 Not Found\r\nETag: \"gone\"\r\nContent-Length: 4\r\n\r\nnope",
    }
    if path in (b"/new/file.zip", b"/dir/b.zip/other.zip", b"/dir/other.zip"):
        return ok(b"got " + path)
    return table.get(path, b"HTTP/1.0 404 Not Found\r\n\r\n")

def trickle(conn, head, byte=b"x"):
    """The head at once (if any), then one byte a second until the client gives up."""
    import time
    conn.sendall(head)
    while True:
        conn.sendall(byte)
        time.sleep(1)

def flood(conn, head, piece):
    """The head, then the same piece over and over as fast as the client takes it."""
    conn.sendall(head)
    while True:
        conn.sendall(piece)

# Hostile peers: replies that never end, end too slowly, or are larger than any client should take.
streamed = {
    b"/trickle-head": lambda c: trickle(c, b"HTTP/1.0 200 OK\r\nX-Slow: "),
    b"/trickle-body": lambda c: trickle(c, b"HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n"),
    b"/trickle-close": lambda c: trickle(c, b"HTTP/1.0 200 OK\r\n\r\n"),
    b"/endless": lambda c: flood(c, b"HTTP/1.0 200 OK\r\n\r\n", b"x" * 65536),
    b"/endless-chunked": lambda c: flood(c, b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                                         b"10000\r\n" + b"x" * 65536 + b"\r\n"),
    b"/long-line": lambda c: flood(c, b"HTTP/1.0 200 OK\r\nX-Long: ", b"a" * 65536),
    b"/huge-length": lambda c: flood(c, b"HTTP/1.0 200 OK\r\nContent-Length: 536870912\r\n\r\n",
                                     b"x" * 65536),
}

def serve(conn):
    try:
        data = b""
        while b"\r\n\r\n" not in data:
            piece = conn.recv(65536)
            if not piece:
                return
            data += piece
        head, body = data.split(b"\r\n\r\n", 1)
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.lower() == b"content-length":
                length = int(value)
        while len(body) < length:
            piece = conn.recv(65536)
            if not piece:
                break
            body += piece
        with open(log, "ab") as f:
            f.write(head + b"\r\n\r\n" + body + b"\n=====\n")
        path = head.split(b" ")[1].split(b"?")[0]
        if path in streamed:
            streamed[path](conn)
        conn.sendall(reply(path, body))
    except Exception:
        pass
    finally:
        conn.close()

listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(16)
while True:
    conn, _ = listener.accept()
    if tls:
        try:
            conn = tls.wrap_socket(conn, server_side=True)
        except Exception:
            conn.close()
            continue
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
