# A loopback stand-in for the Dropbox API over TLS, speaking the request and reply shapes the client
# uses. Every request is logged as one JSON line (method, path, headers, body or its sha256), and
# every stored file as {"stored": path, "sha256": ..., "size": ...}.
# Usage: dropbox_server.py PORT LOGFILE CERT KEY
import hashlib, json, urllib.parse

import standin
from standin import log

sessions = {}
stored = {}
TOKENS = {"good-token": 200, "refused-token": 401, "broken-token": 500}

class Handler(standin.Handler):
    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        q = dict(urllib.parse.parse_qsl(url.query))
        log({"method": "GET", "path": url.path, "query": q, "headers": dict(self.headers)})
        if url.path == "/oauth2/authorize":
            if q.get("deny"):
                frag = "error=access_denied&error_description=declined&state=" + q.get("state", "")
            else:
                frag = urllib.parse.urlencode({"access_token": "good-token", "token_type": "bearer",
                                               "uid": "7", "state": q.get("state", "")})
            self.reply(302, raw=b"", headers=[("Location", q["redirect_uri"] + "#" + frag)])
            return
        self.reply(404, {"error_summary": "not_found/"})

    def do_POST(self):
        path = self.path
        auth = self.headers.get("Authorization", "")
        arg_text = self.headers.get("Dropbox-API-Arg")
        arg = json.loads(arg_text) if arg_text else None
        # A session's parts feed one running hash, so the finished file's sha256 is the whole's.
        h = hashlib.sha256()
        if arg and "cursor" in arg and isinstance(arg["cursor"], dict):
            s = sessions.get(arg["cursor"].get("session_id"))
            if s is not None and arg["cursor"].get("offset") == s["offset"]:
                h = s["hash"]
        head = self.read_body(h, 4096)
        body = None
        if self.headers.get("Content-Type", "") == "application/json" and head:
            body = json.loads(head)
        log({"method": "POST", "path": path, "headers": dict(self.headers), "arg": arg, "body": body,
             "sha256": h.hexdigest(), "raw_arg": arg_text})
        token = auth[len("Bearer "):] if auth.startswith("Bearer ") else ""
        if path == "/2/users/get_current_account":
            code = TOKENS.get(token, 401)
            self.reply(code, {"account_id": "dbid:1", "email": "a@example.test"} if code == 200 else
                       {"error_summary": "invalid_access_token/"})
            return
        if token != "good-token":
            self.reply(401, {"error_summary": "invalid_access_token/"})
            return
        if path == "/2/files/upload":
            if "conflict" in arg["path"]:
                self.reply(409, {"error_summary": "path/conflict/file/..", "error": {".tag": "path"}})
                return
            stored[arg["path"]] = h.hexdigest()
            log({"stored": arg["path"], "sha256": h.hexdigest(), "mode": arg.get("mode")})
            self.reply(200, {"name": arg["path"].rsplit("/", 1)[-1], "path_display": arg["path"], "rev": "1"})
            return
        if path.startswith("/2/files/upload_session/"):
            step = path.rsplit("/", 1)[-1]
            if step == "start":
                sid = "sess%d" % (len(sessions) + 1)
                sessions[sid] = {"hash": h, "offset": int(self.headers["Content-Length"])}
                self.reply(200, {"session_id": sid})
                return
            cur = arg["cursor"]
            s = sessions.get(cur["session_id"])
            if s is None or cur["offset"] != s["offset"]:
                self.reply(409, {"error_summary": "incorrect_offset/"})
                return
            s["offset"] += int(self.headers["Content-Length"])
            if step == "finish":
                log({"stored": arg["commit"]["path"], "session": cur["session_id"], "size": s["offset"],
                     "sha256": s["hash"].hexdigest(),
                     "mode": arg["commit"]["mode"]})
            self.reply(200, {"name": "x"} if step == "finish" else None)
            return
        if path == "/2/files/list_folder":
            if body["path"] == "/cutcursor":
                self.reply(200, {"entries": [{".tag": "folder", "name": "a", "path_display": "/cutcursor/a"}],
                                 "has_more": True, "cursor": ""})
                return
            self.reply(200, {"entries": [
                {".tag": "folder", "name": "Takes", "path_display": "/Takes"},
                {".tag": "file", "name": "big.wav", "path_display": "/big.wav", "size": 5000000000},
                {".tag": "deleted", "name": "gone.wav", "path_display": "/gone.wav"},
                {".tag": "file", "name": "nosize.wav", "path_display": "/nosize.wav"},
                {".tag": "file", "name": "nopath.wav", "size": 3}],
                "has_more": True, "cursor": "page2"})
            return
        if path == "/2/files/list_folder/continue":
            self.reply(200, {"entries": [{".tag": "file", "name": "b.wav", "path_display": "/b.wav", "size": 1.0e3}],
                             "has_more": False, "cursor": "end"})
            return
        if path == "/2/files/get_metadata":
            p = body["path"]
            if p == "/gone.wav":
                self.reply(200, {".tag": "deleted", "name": "gone.wav"})
            elif p == "/Shared":
                self.reply(200, {".tag": "folder", "name": "Shared", "sharing_info": {"shared_folder_id": "sf-1"}})
            elif p == "/Plain":
                self.reply(200, {".tag": "folder", "name": "Plain"})
            elif p in ("/Takes", "/a.wav"):
                self.reply(200, {".tag": "folder" if p == "/Takes" else "file", "name": p[1:]})
            else:
                self.reply(409, {"error_summary": "path/not_found/"})
            return
        if path in ("/2/files/copy_v2", "/2/files/move_v2", "/2/files/create_folder_v2"):
            if "taken" in json.dumps(body):
                self.reply(200, {"error_summary": "to/conflict/folder/"})
            else:
                self.reply(200, {"metadata": {}})
            return
        if path == "/2/sharing/list_folders":
            self.reply(200, {"entries": [
                {"access_type": {".tag": "editor"}, "name": "Band", "shared_folder_id": "sf-band"},
                {"access_type": {".tag": "viewer"}, "name": "Look", "shared_folder_id": "sf-look"},
                {"access_type": {".tag": "editor"}, "name": "Mine", "shared_folder_id": "sf-mine", "path_lower": "/mine"}],
                "cursor": "sf2"})
            return
        if path == "/2/sharing/list_folders/continue":
            self.reply(200, {"entries": [{"access_type": {".tag": "editor"}, "name": "Choir", "shared_folder_id": "sf-choir"}]})
            return
        if path == "/2/sharing/share_folder":
            self.reply(200, {"shared_folder_id": "sf-new"})
            return
        if path == "/2/sharing/list_folder_members":
            self.reply(200, {"users": [
                {"access_type": {".tag": "owner"}, "user": {"email": "own@example.test"}},
                {"access_type": {".tag": "viewer"}, "user": {"email": "v1@example.test"}},
                {"access_type": {".tag": "viewer_no_comment"}, "user": {"email": "v2@example.test"}},
                {"access_type": {".tag": "editor"}, "user": {"email": "ed@example.test"}}],
                "invitees": [{"access_type": {".tag": "editor"}, "invitee": {".tag": "email", "email": "inv@example.test"}}]})
            return
        if path == "/2/sharing/create_shared_link_with_settings":
            self.reply(200, {"url": "https://share.example.test/s/abc"})
            return
        if path.startswith("/2/sharing/"):
            self.reply(200, {})
            return
        self.reply(404, {"error_summary": "unknown/"})

standin.serve(Handler)
