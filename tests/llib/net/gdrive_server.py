# A loopback stand-in for Google's sign-in and Drive (API version 2) over TLS, speaking the request
# and reply shapes the client uses. Every request is logged as one JSON line; uploads are parsed as
# multipart/related with python's email package and logged with their parts.
# Usage: gdrive_server.py PORT LOGFILE CERT KEY
import base64, email, email.policy, hashlib, json, re, urllib.parse

import standin
from standin import log, port

base = "https://127.0.0.1:%d" % port
challenges = {}
FOLDER, SHORTCUT = "application/vnd.google-apps.folder", "application/vnd.google-apps.shortcut"
items = {
    "F1": {"title": "Takes", "parent": "root", "mimeType": FOLDER},
    "F2": {"title": "a/b", "parent": "root", "mimeType": FOLDER},
    "S1": {"title": "Link", "parent": "root", "mimeType": SHORTCUT,
           "shortcutDetails": {"targetId": "F1", "targetMimeType": FOLDER}},
    "file1": {"title": "take.wav", "parent": "F1", "mimeType": "audio/wav", "fileSize": "6000000000",
              "headRevisionId": "rev1", "data": b"media bytes of take.wav"},
    "file2": {"title": "it's.wav", "parent": "root", "mimeType": "audio/wav", "fileSize": "3",
              "headRevisionId": "rev2", "data": b"abc"},
    "file3": {"title": "plain.wav", "parent": "root", "mimeType": "audio/wav", "fileSize": "3",
              "headRevisionId": "rev3", "data": b"xyz"},
}
counter = [0]

def unquote_literal(s):
    return re.sub(r"\\(.)", r"\1", s)

class Handler(standin.Handler):
    empty_reply = b"{}"

    def authorised(self):
        return self.headers.get("Authorization", "").startswith("Bearer at-")

    def handle_any(self, method):
        url = urllib.parse.urlsplit(self.path)
        q = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        data = self.read_body()
        entry = {"method": method, "path": url.path, "query": q, "auth": self.headers.get("Authorization", "")}
        if url.path.startswith("/upload/"):
            msg = email.message_from_bytes(b"Content-Type: " + self.headers["Content-Type"].encode() + b"\r\n\r\n" + data,
                                           policy=email.policy.HTTP)
            parts = list(msg.iter_parts())
            entry["parts"] = [{"type": p.get_content_type(), "sha256": hashlib.sha256(p.get_payload(decode=True)).hexdigest(),
                               "text": p.get_payload(decode=True).decode("utf-8", "replace") if p.get_content_type() == "application/json" else None}
                              for p in parts]
            entry["content_type"] = self.headers["Content-Type"]
            entry["length_ok"] = int(self.headers["Content-Length"]) == len(data)
        else:
            entry["body"] = data.decode("utf-8", "replace")
        log(entry)
        if url.path == "/o/oauth2/auth":
            if q.get("deny"):
                loc = q["redirect_uri"] + "?error=access_denied&state=" + q.get("state", "")
            else:
                counter[0] += 1
                code = "code%d" % counter[0]
                challenges[code] = q.get("code_challenge", "")
                loc = q["redirect_uri"] + "?" + urllib.parse.urlencode({"code": code, "state": q.get("state", "")})
            return self.reply(302, raw=b"", headers=[("Location", loc)])
        if url.path == "/o/oauth2/token":
            form = dict(urllib.parse.parse_qsl(data.decode()))
            if form.get("grant_type") == "authorization_code":
                want = challenges.get(form.get("code"))
                got = base64.urlsafe_b64encode(hashlib.sha256(form.get("code_verifier", "").encode()).digest()).rstrip(b"=").decode()
                if want is None or want != got:
                    return self.reply(400, {"error": "invalid_grant"})
                return self.reply(200, {"access_token": "at-1", "expires_in": 3600, "refresh_token": "rt-1"})
            if form.get("refresh_token") == "rt-1":
                counter[0] += 1
                return self.reply(200, {"access_token": "at-r%d" % counter[0], "expires_in": 3600,
                                        "scope": base + "/auth/drive.file"})
            return self.reply(400, {"error": "invalid_grant"})
        if url.path.startswith("/media/"):
            return self.reply(200, raw=items[url.path[7:]]["data"])
        if not self.authorised():
            return self.reply(401, {"error": {"code": 401}})
        if url.path == "/drive/v2/files" and method == "GET":
            search = q.get("q", "")
            if search.startswith("(mimeType="):
                out = [{"id": i, "title": v["title"], "mimeType": v["mimeType"],
                        "parents": [{"id": v["parent"], "isRoot": v["parent"] == "root"}],
                        **({"shortcutDetails": v["shortcutDetails"]} if "shortcutDetails" in v else {})}
                       for i, v in items.items() if v["mimeType"] in (FOLDER, SHORTCUT)]
                return self.reply(200, {"items": out})
            m = re.match(r"'((?:[^'\\]|\\.)*)' in parents and title='((?:[^'\\]|\\.)*)' and mimeType!=", search)
            if m:
                parent, title = unquote_literal(m.group(1)), unquote_literal(m.group(2))
                out = [{"id": i, "headRevisionId": v.get("headRevisionId", "")} for i, v in items.items()
                       if v["parent"] == parent and v["title"] == title and v["mimeType"] != FOLDER]
                return self.reply(200, {"items": out})
            m = re.match(r"'((?:[^'\\]|\\.)*)' in parents and trashed=false$", search)
            if m:
                parent = unquote_literal(m.group(1))
                out = [{"id": i, "title": v["title"], "mimeType": v["mimeType"],
                        **({"fileSize": v["fileSize"]} if "fileSize" in v else {}),
                        **({"shortcutDetails": v["shortcutDetails"]} if "shortcutDetails" in v else {})}
                       for i, v in items.items() if v["parent"] == parent]
                return self.reply(200, {"items": out})
            return self.reply(200, {"items": []})
        if url.path == "/drive/v2/files" and method == "POST":
            meta = json.loads(data)
            counter[0] += 1
            new = "N%d" % counter[0]
            items[new] = {"title": meta["title"], "parent": meta["parents"][0]["id"], "mimeType": meta["mimeType"]}
            if "shortcutDetails" in meta:
                target = meta["shortcutDetails"]["targetId"]
                items[new]["shortcutDetails"] = {"targetId": target, "targetMimeType": items[target]["mimeType"]}
            return self.reply(200, {"id": new})
        if url.path.startswith("/upload/drive/v2/files"):
            meta = json.loads(entry["parts"][0]["text"])
            fid = url.path.rsplit("/", 1)[-1] if method == "PUT" else None
            if not fid or fid == "files":
                counter[0] += 1
                fid = "U%d" % counter[0]
            items[fid] = {"title": meta["title"], "parent": meta["parents"][0]["id"], "mimeType": "audio/wav",
                          "headRevisionId": "r" + fid}
            return self.reply(200, {"id": fid, "alternateLink": "https://drive.example.test/file/d/" + fid})
        if url.path.startswith("/drive/v2/permissionIds/"):
            return self.reply(200, {"id": "perm-7"})
        m = re.match(r"^/drive/v2/files/([^/]+)(/.*)?$", url.path)
        if m:
            fid, rest = m.group(1), m.group(2) or ""
            if method == "GET" and rest == "" and q.get("alt") == "media":
                target = "%s/media/%s" % (base, fid) if fid != "file3" else "http://127.0.0.1:%d/media/%s" % (port, fid)
                return self.reply(302, raw=b"", headers=[("Location", target)])
            if method == "GET" and rest == "":
                return self.reply(200, {"id": fid, "alternateLink": "https://drive.example.test/open?id=" + fid})
            if rest == "/permissions" and method == "GET":
                return self.reply(200, {"items": [{"role": "owner", "emailAddress": "o@example.test"},
                                                  {"role": "writer", "emailAddress": "w1@example.test"},
                                                  {"role": "reader", "emailAddress": "r@example.test"},
                                                  {"role": "writer", "emailAddress": "w2@example.test"}]})
            return self.reply(200, {"id": fid})
        return self.reply(404, {"error": "unknown"})

    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")

    def do_PUT(self):
        self.handle_any("PUT")

    def do_DELETE(self):
        self.handle_any("DELETE")

standin.serve(Handler)
