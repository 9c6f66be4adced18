# A loopback stand-in for the maker's hosts: the reply to a path is the file named after the path's
# last part in REPLYDIR (raw HTTP bytes), else 404; every request line is appended to LOGFILE.
# Usage: maker_server.py PORT LOGFILE REPLYDIR [CERT KEY]
import os, socket, ssl, sys, threading

port, log, replies = int(sys.argv[1]), sys.argv[2], sys.argv[3]
tls = None
if len(sys.argv) > 5:
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(sys.argv[4], sys.argv[5])

def serve(conn):
    try:
        data = b""
        while b"\r\n\r\n" not in data:
            piece = conn.recv(65536)
            if not piece:
                return
            data += piece
        line = data.split(b"\r\n", 1)[0]
        with open(log, "ab") as f:
            f.write(line + b"\n")
        target = line.split(b" ")[1].decode()
        name = target.split("?")[0].rsplit("/", 1)[-1]
        path = os.path.join(replies, name)
        if name and os.path.isfile(path):
            with open(path, "rb") as f:
                conn.sendall(f.read())
        else:
            conn.sendall(b"HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n")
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
