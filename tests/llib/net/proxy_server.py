# A loopback HTTP proxy for the client's tests: CONNECT tunnels and requests that name a whole
# http address, each request's head appended to a log as it came. A tunnel to a port where nothing
# listens is answered 502. Usage: proxy_server.py PORT LOGFILE
import socket, sys, threading

port, log = int(sys.argv[1]), sys.argv[2]
lock = threading.Lock()

def pipe(a, b):
    try:
        while True:
            data = a.recv(65536)
            if not data:
                break
            b.sendall(data)
    except OSError:
        pass
    finally:
        try:
            b.shutdown(socket.SHUT_WR)
        except OSError:
            pass

def join(client, upstream):
    t = threading.Thread(target=pipe, args=(upstream, client), daemon=True)
    t.start()
    pipe(client, upstream)
    t.join()
    client.close()
    upstream.close()

def handle(client):
    head = b""
    while not head.endswith(b"\r\n\r\n"):
        data = client.recv(1)  # byte by byte: what follows the head is the tunnel's
        if not data:
            client.close()
            return
        head += data
    with lock, open(log, "ab") as f:
        f.write(head + b"=====\n")
    lines = head.split(b"\r\n")
    method, target, version = lines[0].split(b" ", 2)
    if method == b"CONNECT":
        host, p = target.rsplit(b":", 1)
        try:
            upstream = socket.create_connection((host.decode(), int(p)), timeout=5)
        except OSError:
            client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            client.close()
            return
        upstream.settimeout(None)
        client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        join(client, upstream)
        return
    if not target.startswith(b"http://"):
        client.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
        client.close()
        return
    rest = target[len(b"http://"):]
    hostport, _, path = rest.partition(b"/")
    host, _, p = hostport.partition(b":")
    upstream = socket.create_connection((host.decode(), int(p or b"80")), timeout=5)
    upstream.settimeout(None)
    kept = [l for l in lines[1:] if not l.lower().startswith(b"proxy-authorization:")]
    upstream.sendall(b" ".join([method, b"/" + path, version]) + b"\r\n" + b"\r\n".join(kept))
    join(client, upstream)

server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", port))
server.listen(16)
while True:
    conn, _ = server.accept()
    threading.Thread(target=handle, args=(conn,), daemon=True).start()
