# A loopback stand-in for the maker's hosts: the reply to a path is the file named after the path's
# last part in REPLYDIR (raw HTTP bytes; NAME.endless: that head, then a body without end), else 404;
# every request line is appended to LOGFILE.
# Usage: maker_server.py PORT LOGFILE REPLYDIR [CERT KEY]
import os, sys

# The shared module reads PORT LOGFILE [CERT KEY]; the reply folder is this stand-in's own.
replies = sys.argv.pop(3)

import standin

NOT_FOUND = b"HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n"


class Handler(standin.Handler):
    def answer(self):
        with standin._lock, open(standin.logpath, "ab") as f:
            f.write(self.raw_requestline.rstrip(b"\r\n") + b"\n")
        self.read_body()
        name = self.path.split("?")[0].rsplit("/", 1)[-1]
        path = os.path.join(replies, name)
        if name and os.path.isfile(path + ".endless"):
            # The head from the file, then a body that never ends, until the client gives up.
            with open(path + ".endless", "rb") as f:
                self.wfile.write(f.read())
            piece = b"id=x&body=" + b"y" * 65526 + b"\n"
            try:
                while True:
                    self.wfile.write(piece)
            except OSError:
                return
        elif name and os.path.isfile(path):
            with open(path, "rb") as f:
                self.wfile.write(f.read())
        else:
            self.wfile.write(NOT_FOUND)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = answer


standin.serve(Handler)
