# A loopback Dropbox stand-in over TLS that holds a real folder tree, for the cloud dialogs: folder
# listings by path (each listing in two pages), uploads that add the file to the tree, and a folder
# that can be removed between listings (POST /test/remove {"path": ...}). Every request is logged as
# one JSON line; every stored file as {"stored": path, "sha256": ...}.
# Usage: cloudtree_server.py PORT LOGFILE CERT KEY
import hashlib, json

import standin
from standin import log

# path -> None for a folder, size for a file
tree = {"/Music": None, "/Music/Live": None, "/Music/Live/encore.wav": 4096, "/Music/Live/Old": None,
        "/Music/song.wav": 3000, "/Notes": None, "/Notes/a.txt": 10, "/root.wav": 2048, "/Band.WAV": 1}

def children(folder):
    prefix = "" if folder in ("", "/") else folder
    out = []
    for p in sorted(tree):
        parent, _, name = p.rpartition("/")
        if parent == prefix:
            e = {".tag": "folder" if tree[p] is None else "file", "name": name, "path_display": p}
            if tree[p] is not None:
                e["size"] = tree[p]
            out.append(e)
    return out

class Handler(standin.Handler):
    def do_POST(self):
        h = hashlib.sha256()
        data = self.read_body(h, 65536)
        arg_text = self.headers.get("Dropbox-API-Arg")
        arg = json.loads(arg_text) if arg_text else None
        body = json.loads(data) if self.headers.get("Content-Type", "") == "application/json" and data else None
        log({"path": self.path, "arg": arg, "body": body})
        if self.headers.get("Authorization", "") != "Bearer good-token":
            self.reply(401, {"error_summary": "invalid_access_token/"})
            return
        if self.path == "/2/users/get_current_account":
            self.reply(200, {"account_id": "dbid:1"})
        elif self.path == "/test/remove":
            for p in [p for p in tree if p == body["path"] or p.startswith(body["path"] + "/")]:
                del tree[p]
            self.reply(200, {})
        elif self.path == "/2/files/list_folder":
            folder = body["path"]
            if folder not in ("", "/") and tree.get(folder, 0) is not None:
                self.reply(409, {"error_summary": "path/not_found/"})
                return
            entries = children(folder)
            half = len(entries) // 2
            self.cursors = getattr(Handler, "cursors", {})
            Handler.cursors = self.cursors
            self.cursors[folder or "/"] = entries[half:]
            self.reply(200, {"entries": entries[:half], "has_more": True, "cursor": folder or "/"})
        elif self.path == "/2/files/list_folder/continue":
            rest = getattr(Handler, "cursors", {}).pop(body["cursor"], [])
            self.reply(200, {"entries": rest, "has_more": False, "cursor": "end"})
        elif self.path == "/2/files/upload":
            tree[arg["path"]] = len(data)
            log({"stored": arg["path"], "sha256": h.hexdigest(), "mode": arg.get("mode")})
            self.reply(200, {"name": arg["path"].rsplit("/", 1)[-1], "path_display": arg["path"]})
        else:
            self.reply(404, {"error_summary": "unknown/"})

standin.serve(Handler)
