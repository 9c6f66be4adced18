# A loopback SMTP server for the e-mail client's tests. It logs every line the client sends (marked
# with whether TLS was on) and keeps each message as the exact DATA bytes ("rawN") and with the
# dot-stuffing undone ("msgN.eml"). Usage:
#   smtp_server.py PORT DIR [--cert C --key K] [--implicit] [--no-starttls] [--auth503]
#                  [--reject-rcpt] [--data-code N] [--auth-fail]
import socket, ssl, sys, threading, base64

args = sys.argv[1:]
port, folder = int(args[0]), args[1]
opt = lambda name: name in args
val = lambda name: args[args.index(name) + 1] if name in args else None
tls = None
if val("--cert"):
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(val("--cert"), val("--key"))
lock = threading.Lock()
count = [0]

def log(line):
    with lock, open(folder + "/session.log", "ab") as f:
        f.write(line + b"\n")

def serve(conn):
    secure = False
    if opt("--implicit"):
        conn = tls.wrap_socket(conn, server_side=True)
        secure = True
    f = conn.makefile("rb")
    send = lambda text: conn.sendall(text.encode() + b"\r\n")
    send("220 loopback ESMTP ready")
    auth_tries = 0
    while True:
        line = f.readline()
        if not line:
            return
        log((b"TLS " if secure else b"PLAIN ") + line.rstrip(b"\r\n"))
        cmd = line.strip().upper()
        if cmd.startswith(b"EHLO"):
            ext = ["250-loopback greets you", "250-SIZE 10000000"]
            if tls and not secure and not opt("--no-starttls"):
                ext.append("250-STARTTLS")
            ext.append("250 AUTH LOGIN PLAIN")
            conn.sendall(("\r\n".join(ext) + "\r\n").encode())
        elif cmd.startswith(b"HELO"):
            send("250 loopback")
        elif cmd == b"STARTTLS":
            send("220 go ahead")
            conn = tls.wrap_socket(conn, server_side=True)
            f = conn.makefile("rb")
            secure = True
        elif cmd == b"AUTH LOGIN":
            auth_tries += 1
            if opt("--auth503") and auth_tries == 1:
                send("503 say hello again")
                continue
            send("334 VXNlcm5hbWU6")
            user = base64.b64decode(f.readline().strip())
            send("334 UGFzc3dvcmQ6")
            password = base64.b64decode(f.readline().strip())
            log(b"AUTH " + (b"TLS " if secure else b"PLAIN ") + user + b" " + password)
            send("535 no" if opt("--auth-fail") else "235 welcome")
        elif cmd.startswith(b"MAIL FROM:"):
            send("250 sender ok")
        elif cmd.startswith(b"RCPT TO:"):
            send("550 no such user" if opt("--reject-rcpt") else "250 recipient ok")
        elif cmd == b"DATA":
            send("354 end with a dot")
            raw = b""
            while True:
                l = f.readline()
                if not l:
                    return
                if l == b".\r\n":
                    break
                raw += l
            with lock:
                n = count[0]
                count[0] += 1
            open("%s/raw%d" % (folder, n), "wb").write(raw)
            lines = raw.split(b"\r\n")
            msg = b"\r\n".join(l[1:] if l.startswith(b".") else l for l in lines)
            open("%s/msg%d.eml" % (folder, n), "wb").write(msg)
            code = val("--data-code") or "250"
            send(code + " queued as %d" % n if code == "250" else code + " refused: too bad")
        elif cmd == b"QUIT":
            send("221 bye")
            return
        else:
            send("500 what")

server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", port))
server.listen(8)
while True:
    c, _ = server.accept()
    def run(c=c):
        try:
            serve(c)
        except Exception as e:
            log(b"ERROR " + str(e).encode())
        finally:
            c.close()
    threading.Thread(target=run, daemon=True).start()
