// The Dropbox client. Every request carries "Authorization: Bearer <token>"; the transport refuses
// to send such a line over plain http. Replies are JSON, looked up by member name at the top level.
#include <llib/core/lfile.h>
#include <llib/data/lsettings.h>
#include <llib/net/ldropbox.h>
#include <llib/net/lhttp.h>
#include <llib/net/lsslsocket.h>
#include <llib/net/lurlcoding.h>

#include "lcloudtext.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The settings section that holds the host overrides, the client ID and the stored token. Sign-in,
// loading and sign-out must use the same one to find the same token.
constexpr char kSection[] = "DropboxV2";
// 1200000 ms is 20 minutes. It bounds the JSON calls made through Rpc and the wait for the reply
// to a single-request upload.
constexpr unsigned kStatusMs = 1200000;

// Reads one user setting. A setting stored as an empty text falls back to the default just like a
// missing one, so a blank host or client ID cannot reach a request.
std::string Setting(const char* name, const char* defaultValue) {
    char value[260] = {};
    LUserSettingGetString(kSection, name, defaultValue, value);
    return value[0] ? value : defaultValue;
}

}  // namespace

using lcloud::CopyCut;
using lcloud::FormField;
using lcloud::J;
using lcloud::ReadJSON;
using lcloud::Text;

// Builds the full request URL. The setting's name serves twice: it picks the built-in host, with
// names other than the first two meaning the content host, and it is the key under which the user
// can override that host. The setting holds a bare host name, since the scheme is put in front
// here.
std::string LDropBox::Url(const char* hostSetting, const char* path) const {
    const char* def = strcmp(hostSetting, "AuthHost") == 0  ? "www.dropbox.com"
                      : strcmp(hostSetting, "APIHost") == 0 ? "api.dropboxapi.com"
                                                            : "content.dropboxapi.com";
    return "https://" + Setting(hostSetting, def) + path;
}

// Carries no line end, so callers that add more header lines must begin them with "\r\n".
std::string LDropBox::Bearer() const { return std::string("Authorization: Bearer ") + aToken; }

// Turns a caller's path into the form the Dropbox API takes, where the root is the empty text and
// other paths start with a slash. Null, "" and "/" give "", while "docs/a.txt" gives
// "/docs/a.txt". The out buffer must hold 260 bytes; longer paths are cut to 259 characters.
void LDropBox::RemotePathSanitize(char* out, const char* path) {
    out[0] = 0;
    if (!path || !*path || strcmp(path, "/") == 0) return;
    if (path[0] == '/')
        CopyCut(out, path);
    else
        snprintf(out, 260, "/%s", path);
}

std::string LDropBox::HeaderSafeJSON(const std::string& json) {
    std::string out;
    char esc[16];
    for (size_t i = 0; i < json.size();) {
        unsigned char c = (unsigned char)json[i];
        if (c < 0x7F) {
            out += char(c);
            ++i;
            continue;
        }
        // Decodes one UTF-8 sequence; a byte that starts none stands for itself (Latin-1).
        uint32_t cp = c;
        size_t n = 1;
        if ((c & 0xE0) == 0xC0) cp = c & 0x1F, n = 2;
        else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, n = 3;
        else if ((c & 0xF8) == 0xF0) cp = c & 0x07, n = 4;
        // The length test comes before the loop so that a sequence cut off at the end of the text
        // is not read past it.
        bool ok = n > 1 && i + n <= json.size();
        for (size_t k = 1; ok && k < n; ++k) {
            unsigned char d = (unsigned char)json[i + k];
            if ((d & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // On a broken sequence just the lead byte is consumed; the bytes after it are examined
        // again on their own, so a plain character following a stray byte is not lost.
        if (!ok) cp = c, n = 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            snprintf(esc, sizeof esc, "\\u%04x\\u%04x", 0xD800 + (cp >> 10), 0xDC00 + (cp & 0x3FF));
        } else {
            snprintf(esc, sizeof esc, "\\u%04x", cp);
        }
        out += esc;
        i += n;
    }
    return out;
}

// Loads the token saved by an earlier sign-in into the object. The default is empty, and an empty
// aToken is what GetAccountInfo takes as not signed in.
void LDropBox::SetAccessTokenFromRegistry() {
    char token[260] = {};
    LUserSettingGetPassword(kSection, "Token", "", token);
    CopyCut(aToken, token);
}

// Signs out by clearing the token in memory as well as the stored items. Clearing both matters:
// with the stored one left, the next SetAccessTokenFromRegistry would bring the sign-in back.
void LDropBox::DeAuthorizeApplication() {
    aToken[0] = 0;
    LUserSettingDeleteItem(kSection, "Token");
    LUserSettingDeleteItem(kSection, "__Token");
}

// Tests the token by asking for the account it belongs to. The account text is thrown away; what
// counts is the return value and the status that GetAccountInfo puts into result.
LProcessResult LDropBox::TestAuthorizationStatus(LProcessInterface& pi, LCloudAuthResult& result, LCloudAuthScope) {
    LStringLongTemplate<char> scratch;
    return GetAccountInfo(pi, scratch, &result);
}

// Fetches the account as raw JSON and sorts failures for the caller. In result, status 2 means
// there is no token or the server refused it (401 or 403), and 1 means another HTTP status outside
// 200 to 299. It stays 0 on success and also when the request itself did not complete, so the
// return value has to be read with it.
LProcessResult LDropBox::GetAccountInfo(LProcessInterface& pi, LStringLongTemplate<char>& account,
                                        LCloudAuthResult* result) {
    account = "";
    if (result) result->status = 0;
    pi.SetStatus("Request Account Information", 0);
    pi.SetStatus("Preparing request...", 1);
    pi.SetProgress(0);
    // Without a token the answer is already known, so the network is not touched.
    if (!aToken[0]) {
        if (result) result->status = 2;
        return LProcessResultFailed;
    }
    int status = 0;
    std::string reply;
    LProcessResult r = ProcessHTTPSRequest(pi, "POST", Url("APIHost", "/2/users/get_current_account").c_str(),
                                           Bearer().c_str(), nullptr, 0, status, reply, 40000, 40000);
    if (r != LProcessResultDone) return r;
    // Copied before the status is checked, so on an HTTP error the caller finds the server's error
    // body in account.
    account = reply.c_str();
    if (status >= 200 && status <= 299) {
        pi.SetStatus("Request completed", 1);
        pi.SetProgress(1);
        return LProcessResultDone;
    }
    if (result) result->status = (status == 401 || status == 403) ? 2 : 1;
    return LProcessResultFailed;
}

// Signs in through the browser. It opens the authorize page, waits until the redirect comes back
// through the URI scheme handler, checks the reply and then keeps the token in aToken and in the
// settings. A stop or a refusal by the user returns Stopped without an error text; other failures
// set one.
LProcessResult LDropBox::AuthorizeApplication(LProcessInterface& pi, LCloudAuthScope) {
    // The reply must carry the state we sent, so a page that was not opened by this sign-in cannot
    // plant a token of its own choosing.
    const std::string state = lcloud::RandomHex(16);
    std::string text;
    {
        // The handler is set up before the browser opens, so a quick redirect finds it waiting.
        // The block ends its life once the text has been copied out, ahead of the parsing.
        LURISchemeHandlerScope scope("dropboxauth");
        std::string url = Url("AuthHost", "/oauth2/authorize") + "?response_type=token&client_id=";
        std::string clientId = Setting("ClientId", "kqpfo8rahnc2lez");
        for (char c : clientId) {
            std::string one(1, c);
            // Percent-encodes the client ID for the query: letters, digits and "-._~" pass
            // through, and another byte becomes '%' with two upper-case hex digits, so '/' turns
            // into %2F.
            url += (isalnum((unsigned char)c) || strchr("-._~", c)) ? one : "%" + std::string(1, "0123456789ABCDEF"[(unsigned char)c >> 4]) + "0123456789ABCDEF"[c & 15];
        }
        // The end of the redirect URI repeats the name given to the handler scope above. The state
        // needs no encoding because it is hexadecimal text.
        url += "&redirect_uri=tolvik.quelor:dropboxauth&state=" + state;
        LCloudOpenBrowser(url.c_str());
        LProcessResult r = scope.WaitForInvocation(pi, nullptr);
        if (r == LProcessResultStopped) return LProcessResultStopped;
        if (r != LProcessResultDone) {
            pi.SetError("Couldn't authorize application.");
            return LProcessResultFailed;
        }
        text = scope.GetText();
    }
    // The reply is expected as "dropboxauth#name=value&...". The name is 11 characters long, so
    // '#' sits at index 11 and the fields start at 12. The size test must come first, as it guards
    // the index.
    if (text.size() < 12 || text[11] != '#') {
        pi.SetError("Couldn't parse access token from response.");
        return LProcessResultFailed;
    }
    const std::string fields = text.substr(12);
    if (FormField(fields, "state") != state) {
        pi.SetError("Couldn't parse access token from response.");
        return LProcessResultFailed;
    }
    // Checked after the state, so a refusal counts only when it answers this sign-in. It is
    // reported as Stopped because the user chose it.
    if (text.find("access_denied") != std::string::npos) return LProcessResultStopped;
    std::string token = FormField(fields, "access_token").substr(0, 259);
    if (token.empty()) {
        pi.SetError("Couldn't parse access token from response.");
        return LProcessResultFailed;
    }
    // The token takes effect in memory at once and is then stored, where
    // SetAccessTokenFromRegistry will look for it.
    CopyCut(aToken, token.c_str());
    LUserSettingSetPassword(kSection, "Token", aToken);
    return LProcessResultDone;
}

// Pulls the readable error text out of a JSON error reply into a 260-byte buffer. Done with an
// empty summary means the JSON was read but had no such text. When the reply is empty or
// unreadable the buffer is left untouched, so callers should clear it first.
LProcessResult LDropBox::GetErrorSummary(LProcessInterface& pi, const LStringLongTemplate<char>& reply, char* summary) {
    if (!reply.data || !reply.len) return LProcessResultFailed;
    LJSONValue value;
    LProcessResult r = ReadJSON(pi, value, reply.data);
    if (r != LProcessResultDone) return r;
    CopyCut(summary, Text(value, "error_summary").c_str());
    return LProcessResultDone;
}

// The common path for the calls that send JSON to the API host and get JSON back. Pass a null
// reply when the body is of no interest, as Delete does.
LProcessResult LDropBox::Rpc(LProcessInterface& pi, const char* path, const std::string& json,
                             LStringLongTemplate<char>* reply) {
    LStringLongTemplate<char> headers(Bearer().c_str());
    LStringLongTemplate<char> body(json.c_str());
    return LOAuthHTTPPutPostData(pi, "POST", Url("APIHost", path).c_str(), headers, body, reply, "application/json",
                                 kStatusMs);
}

LProcessResult LDropBox::UploadFile(LProcessInterface& pi, const char* remote, const char* local, char*,
                                    bool overwrite, char* revision) {
    char p[260];
    RemotePathSanitize(p, remote);
    pi.SetStatus("Upload File", 0);
    pi.SetStatus("Preparing upload...", 1);
    pi.SetProgress(0);
    struct stat st {};
    LProcessResult r;
    // A file of exactly kPartSize still goes up in one request, so the session upload is entered
    // with more than one part to send. If stat fails the small path is taken, and opening the file
    // there reports the failure.
    if (stat(local, &st) == 0 && uint64_t(st.st_size) > kPartSize)
        r = UploadFileLarge(pi, p, local, overwrite, revision);
    else
        r = UploadFileSmall(pi, p, local, overwrite, revision);
    if (r == LProcessResultDone) {
        pi.SetStatus("Upload completed", 1);
        pi.SetProgress(1);
    }
    return r;
}

namespace {
// The "mode" value for finishing an upload session. Overwriting wins over a revision. With a
// revision "r5" the result is {".tag":"update","update":"r5"}, which replaces the file only while
// that is still its current revision; with neither, "add" does not replace an existing file.
std::string CommitMode(bool overwrite, const char* revision) {
    if (overwrite) return "\"overwrite\"";
    if (revision) return "{\".tag\":\"update\",\"update\":" + J(revision) + "}";
    return "\"add\"";
}
}  // namespace

// Uploads the file in a single request. The three argument forms are overwrite, replace a known
// revision, and add as new. With autorename off, a conflict comes back as an error instead of a
// renamed second copy.
LProcessResult LDropBox::UploadFileSmall(LProcessInterface& pi, const char* p, const char* local, bool overwrite,
                                         const char* revision) {
    std::string arg;
    if (overwrite)
        arg = "{\"path\":" + J(p) + ",\"mode\":\"overwrite\"}";
    else if (revision && *revision)
        arg = "{\"path\":" + J(p) + ",\"mode\":{\".tag\":\"update\",\"update\":" + J(revision) + "},\"autorename\":false}";
    else
        arg = "{\"path\":" + J(p) + ",\"mode\":\"add\",\"autorename\":false}";
    // The body streams from the file: nothing of it is held in memory.
    LReadFile file(local, 3000);
    if (!file.IsOpen()) return LProcessResultFailed;
    struct stat st {};
    uint64_t size = fstat(file.fd, &st) == 0 ? uint64_t(st.st_size) : 0;
    int status = 0;
    std::string reply;
    std::string headers = Bearer() + "\r\nDropbox-API-Arg: " + HeaderSafeJSON(arg) +
                          "\r\nContent-Type: application/octet-stream";
    LProcessResult r = PostFilePart(pi, "/2/files/upload", headers, file.fd, size, status, reply, 120000, kStatusMs);
    // PostFilePart returns Done for a reply it could parse, whatever its HTTP status, so an error
    // status has to be turned into a failure here.
    if (r == LProcessResultDone && (status < 200 || status > 299)) r = LProcessResultFailed;
    if (r == LProcessResultFailed) {
        char summary[260] = {};
        LStringLongTemplate<char> text(reply.c_str());
        // Reading the error text must not disturb the progress or status the user sees, so it
        // reports to a void interface. The previous iLastError stays when the reply holds no
        // summary.
        LProcessInterfaceVoid quiet;
        if (GetErrorSummary(quiet, text, summary) == LProcessResultDone && summary[0]) iLastError = summary;
    }
    return r;
}

// Uploads a file in parts through an upload session. The first request opens the session and
// already carries a part, the middle ones append, and the last sends what remains together with
// the target path and mode. The file is opened once, and its read position moves on from part to
// part. The target appears when the finish request succeeds; a stop or an error before that leaves
// the loop without committing.
LProcessResult LDropBox::UploadFileLarge(LProcessInterface& pi, const char* p, const char* local, bool overwrite,
                                         const char* revision) {
    LReadFile file(local, 3000);
    if (!file.IsOpen()) return LProcessResultFailed;
    struct stat st {};
    const uint64_t size = fstat(file.fd, &st) == 0 ? uint64_t(st.st_size) : 0;
    uint64_t remaining = size;
    // Estimates the number of requests, for the progress step, by rounding to the nearest whole
    // part. A size of 2.5 parts gives 3: start with one part, append one, finish with the half.
    // The minimum of 1 keeps the division below valid.
    uint64_t n = (size + kPartSize / 2) / kPartSize;
    if (n == 0) n = 1;
    const double step = 1.0 / double(n);
    double position = 0;
    enum { kStart, kAppend, kFinish } stage = kStart;
    std::string session;
    LProcessResult result = LProcessResultFailed;
    for (;;) {
        if (pi.IsToStop()) {
            result = LProcessResultStopped;
            break;
        }
        // The number of bytes already sent. Dropbox compares it with what the session holds, so
        // remaining may go down only after a part was accepted.
        const uint64_t offset = size - remaining;
        std::string arg, path;
        const std::string cursor = "{\"session_id\":" + J(session.c_str()) + ",\"offset\":" + std::to_string(offset) + "}";
        if (stage == kStart) {
            path = "/2/files/upload_session/start";
            arg = "{\"close\":false}";
        } else if (stage == kAppend) {
            path = "/2/files/upload_session/append_v2";
            arg = "{\"cursor\":" + cursor + ",\"close\":false}";
        } else {
            // The finish request carries the last part as its body besides the commit data, so no
            // separate empty request is needed.
            path = "/2/files/upload_session/finish";
            arg = "{\"cursor\":" + cursor + ",\"commit\":{\"path\":" + J(p) + ",\"mode\":" + CommitMode(overwrite, revision) +
                  ",\"autorename\":false,\"mute\":false}}";
        }
        std::string headers = Bearer() + "\r\nDropbox-API-Arg: " + HeaderSafeJSON(arg) +
                              "\r\nContent-Type: application/octet-stream";
        const uint64_t part = remaining < kPartSize ? remaining : kPartSize;
        int status = 0;
        std::string reply;
        LProcessInterfaceSubProcess partPi(pi, position, step);
        // Within one part's share of the progress, 95% goes to the transfer and the other 5% to
        // reading the reply, which happens for the start request.
        LProcessInterfaceSubProcess sendPi(partPi, 0, 0.95);
        LProcessResult r = PostFilePart(sendPi, path.c_str(), headers, file.fd, part, status, reply, 40000, 40000);
        if (r != LProcessResultDone) {
            result = r;
            break;
        }
        if (status >= 200 && status <= 299) {
            if (stage == kStart) {
                LJSONValue value;
                LProcessInterfaceSubProcess readPi(partPi, 0.95, 0.05);
                LProcessResult rr = ReadJSON(readPi, value, reply.c_str());
                if (rr != LProcessResultDone) {
                    result = rr;
                    break;
                }
                // The start reply is the one that names the session. Later requests put this ID
                // into their cursor, so going on without it would be pointless.
                session = Text(value, "session_id");
                if (session.empty()) {
                    result = LProcessResultFailed;
                    break;
                }
            }
            if (stage == kFinish) {
                result = LProcessResultDone;
                break;
            }
            remaining -= part;
            position += step;
            pi.SetProgress(position);
            // Decided after remaining has been reduced. With exactly one part left the next
            // request is the finish, which keeps the last request from being empty: two full parts
            // make a start and a finish.
            stage = remaining <= kPartSize ? kFinish : kAppend;
            continue;
        }
        LJSONValue value;
        LProcessInterfaceVoid quiet;
        if (ReadJSON(quiet, value, reply.c_str()) == LProcessResultDone) {
            std::string summary = Text(value, "error_summary");
            if (!summary.empty()) iLastError = summary.c_str();
        }
        result = LProcessResultFailed;
        break;
    }
    return result;
}

// Sends one POST whose body is the next length bytes of fd, then reads the reply. It reads from
// the current file position and does not rewind, which is what lets UploadFileLarge call it
// repeatedly on one descriptor. Done means that a reply was parsed; the caller must still check
// status.
LProcessResult LDropBox::PostFilePart(LProcessInterface& pi, const char* path, const std::string& headers, int fd,
                                      uint64_t length, int& status, std::string& reply, unsigned sendMs,
                                      unsigned receiveMs) {
    status = 0;
    reply.clear();
    pi.SetProgress(0);
    std::string url = Url("ContentHost", path);
    char host[260], target[8194];
    ProcessHTTPSplitHost(url.c_str(), host, target, sizeof target);
    LSSLSocketTCP socket;
    LProcessResult r = ProcessHTTPSConnect(pi, socket, host, 60000);
    if (r != LProcessResultDone) return r;
    // Checked before a byte is sent, because the header block contains the bearer token.
    if (!socket.IsSSLEnabled()) return LProcessResultFailed;
    // The headers argument must come without a final line end; the line end and the blank line
    // that closes the head are added here. Content-Length promises exactly length bytes, which the
    // loop below has to deliver.
    std::string head = std::string("POST ") + (target[0] ? target : "/") + " HTTP/1.0\r\nHost: " + host +
                       "\r\nContent-Length: " + std::to_string(length) + "\r\n" + headers + "\r\n\r\n";
    r = ProcessSend(pi, socket, head.data(), head.size(), sendMs);
    if (r != LProcessResultDone) return r;
    char buf[4096];
    uint64_t left = length;
    double progress = 0;
    while (left) {
        if (pi.IsToStop()) return LProcessResultStopped;
        size_t want = left < sizeof buf ? size_t(left) : sizeof buf;
        ssize_t got = read(fd, buf, want);
        // A short read means the file shrank or could not be read. The promised length can then no
        // longer be met, so the request is given up.
        if (got != ssize_t(want)) return LProcessResultFailed;
        r = ProcessSend(pi, socket, buf, want, sendMs);
        if (r != LProcessResultDone) return r;
        left -= want;
        // The division is reached only with a length above zero, as an empty body skips the loop.
        // The body fills 90% of the bar and the rest waits for the reply.
        progress += double(want) / double(length);
        pi.SetProgress(0.9 * progress);
    }
    // HTTP/1.0: the reply runs to the close.
    r = lcloud::ReceiveToClose(pi, socket, status, reply, receiveMs, LHTTPMaxChunk);
    if (r == LProcessResultDone) pi.SetProgress(1);
    return r;
}

// Downloads into the local file. When a revision is given, the request names "rev:<revision>" in
// place of the path, so the remote path then has no influence on what is fetched.
LProcessResult LDropBox::DownloadFile(LProcessInterface& pi, const char* remote, const char* local, unsigned,
                                      const char* revision) {
    char p[260];
    RemotePathSanitize(p, remote);
    pi.SetStatus("Download File", 0);
    pi.SetStatus("Preparing request...", 1);
    pi.SetProgress(0);
    std::string arg;
    if (revision) {
        char rev[260];
        snprintf(rev, sizeof rev, "rev:%s", revision);
        arg = "{\"path\":" + J(rev) + "}";
    } else {
        arg = "{\"path\":" + J(p) + "}";
    }
    LStringLongTemplate<char> headers((Bearer() + "\r\nDropbox-API-Arg: " + HeaderSafeJSON(arg)).c_str());
    LStringLongTemplate<char> query;
    LProcessResult r = LOAuthHTTPGetData(pi, Url("ContentHost", "/2/files/download").c_str(), query, headers, local,
                                         nullptr, nullptr, false);
    if (r == LProcessResultDone) {
        pi.SetStatus("Download completed", 1);
        pi.SetProgress(1);
    }
    return r;
}

LProcessResult LDropBox::Delete(LProcessInterface& pi, const char* remote, unsigned) {
    char p[260];
    RemotePathSanitize(p, remote);
    pi.SetStatus("Delete File", 0);
    pi.SetStatus("Preparing request...", 1);
    pi.SetProgress(0);
    LProcessResult r = Rpc(pi, "/2/files/delete", "{\"path\":" + J(p) + "}", nullptr);
    if (r == LProcessResultDone) {
        pi.SetStatus("Request completed", 1);
        pi.SetProgress(1);
    }
    return r;
}

// Returns the raw JSON description of a file or folder. Deleted entries are asked for too, so a
// deleted path gives a normal reply tagged "deleted" instead of an error; TestFileExists depends
// on that.
LProcessResult LDropBox::GetMetadata(LProcessInterface& pi, const char* remote, LStringLongTemplate<char>& reply) {
    reply = "";
    char p[260];
    RemotePathSanitize(p, remote);
    pi.SetStatus("Request File/Directory Information", 0);
    pi.SetStatus("Preparing request...", 1);
    pi.SetProgress(0);
    LProcessResult r = Rpc(pi, "/2/files/get_metadata", "{\"path\":" + J(p) + ",\"include_deleted\":true}", &reply);
    if (r == LProcessResultDone) {
        pi.SetStatus("Request completed", 1);
        pi.SetProgress(1);
    }
    return r;
}

// Done means the path exists, Failed that it is deleted or that the lookup did not work, so a
// caller cannot tell those two apart. The kind of entry is not checked: a folder passes as well,
// which lets TestFolderExists forward here.
LProcessResult LDropBox::TestFileExists(LProcessInterface& pi, const char* remote) {
    LStringLongTemplate<char> reply;
    LProcessResult r;
    {
        LProcessInterfaceSubProcess sub(pi, 0, 0.9);
        r = GetMetadata(sub, remote, reply);
    }
    if (r != LProcessResultDone) return r;
    LJSONValue value;
    LProcessInterfaceSubProcess sub(pi, 0.9, 0.1);
    r = ReadJSON(sub, value, reply.c_str());
    if (r != LProcessResultDone) return r;
    return strcasecmp(Text(value, ".tag").c_str(), "deleted") == 0 ? LProcessResultFailed : LProcessResultDone;
}

LProcessResult LDropBox::TestFolderExists(LProcessInterface& pi, const char* remote) {
    return TestFileExists(pi, remote);
}

// Adds the files and folders of one reply page to entries. An element without a tag, name or path
// is skipped, as is another kind such as "deleted", so one odd element does not spoil the listing.
LProcessResult LDropBox::FileEntriesRead(LProcessInterface& pi, const LJSONValue& array, LList<LCloudFile>& entries) {
    if (array.type != LJSON_ARRAY) return LProcessResultFailed;
    for (uint64_t i = 0; i < array.elements.count; ++i) {
        if (pi.IsToStop()) return LProcessResultStopped;
        const LJSONValue& e = *array.elements.data[i];
        std::string tag = Text(e, ".tag"), name = Text(e, "name"), path = Text(e, "path_display");
        if (tag.empty() || name.empty() || path.empty()) continue;
        const bool folder = tag == "folder";
        if (!folder && tag != "file") continue;
        uint64_t size = 0;
        if (!folder) {
            // GetMember can be called directly here: the tag read above was not empty, and Text
            // returns a value only for an object.
            const LJSONValueNamed* s = e.GetMember("size");
            if (!s || s->type != LJSON_NUMBER) continue;
            if (s->IsInteger())
                size = s->value.i < 0 ? 0 : uint64_t(s->value.i);
            else
                size = s->value.d > 0 && s->value.d < 1.8e19 ? uint64_t(s->value.d) : 0;
        }
        entries.AddTail(new LCloudFile(name.c_str(), path.c_str(), folder, size, ""));
    }
    return LProcessResultDone;
}

// Lists a folder page by page. The pages gather in a private list that is moved to entries at the
// very end, so the caller gets the complete listing or an empty one, not a part of it.
LProcessResult LDropBox::GetFileList(LProcessInterface& pi, const char* folder, LList<LCloudFile>& entries) {
    pi.SetProgressIndeterminateOn();
    entries.Clear();
    char p[260];
    RemotePathSanitize(p, folder);
    LStringLongTemplate<char> reply;
    LProcessResult r = Rpc(pi, "/2/files/list_folder", "{\"path\":" + J(p) + "}", &reply);
    if (r != LProcessResultDone) {
        pi.SetProgressIndeterminateOff();
        return r;
    }
    LList<LCloudFile> collected;
    for (;;) {
        LJSONValue value;
        r = ReadJSON(pi, value, reply.c_str());
        if (r != LProcessResultDone) break;
        if (const LJSONValueNamed* list = value.GetMember("entries")) {
            r = FileEntriesRead(pi, *list, collected);
            if (r != LProcessResultDone) break;
        }
        const LJSONValueNamed* more = value.GetMember("has_more");
        // A missing or non-boolean has_more counts as the last page, so a malformed reply ends the
        // loop.
        if (!more || more->type != LJSON_BOOL || !more->value.b) {
            r = LProcessResultDone;
            break;
        }
        std::string cursor = Text(value, "cursor");
        // More entries are promised but there is no cursor to ask for them with. Returning Done
        // here would pass off a partial listing as complete.
        if (cursor.empty()) {
            r = LProcessResultFailed;
            break;
        }
        r = Rpc(pi, "/2/files/list_folder/continue", "{\"cursor\":" + J(cursor.c_str()) + "}", &reply);
        if (r != LProcessResultDone) break;
    }
    if (r == LProcessResultDone) {
        entries.Splice(collected);
        pi.SetProgressIndeterminateOff();
        pi.SetProgress(1);
    } else {
        collected.Clear();
        pi.SetProgressIndeterminateOff();
    }
    return r;
}

// Runs one JSON call and checks its reply for an error text, which is shown to the user through
// SetError. requestSpan is the share of the progress given to the request, and reading the reply
// gets the rest: 0.2 means 20% and 80%.
LProcessResult LDropBox::SimpleCall(LProcessInterface& pi, const char* status0, const char* path,
                                    const std::string& json, double requestSpan) {
    pi.SetStatus(status0, 0);
    LStringLongTemplate<char> reply;
    LProcessResult r;
    {
        LProcessInterfaceSubProcess sub(pi, 0, requestSpan);
        r = Rpc(sub, path, json, &reply);
    }
    if (r != LProcessResultDone) return r;
    LJSONValue value;
    LProcessInterfaceSubProcess sub(pi, requestSpan, 1.0 - requestSpan);
    r = ReadJSON(sub, value, reply.c_str());
    if (r != LProcessResultDone) return r;
    std::string summary = Text(value, "error_summary");
    // A reply may arrive without a transport error and still describe a failure, so the body has
    // the last word.
    if (!summary.empty()) {
        pi.SetError(summary.c_str());
        return LProcessResultFailed;
    }
    return LProcessResultDone;
}

LProcessResult LDropBox::CopyFile(LProcessInterface& pi, const char* from, const char* to) {
    char f[260], t[260];
    RemotePathSanitize(f, from);
    RemotePathSanitize(t, to);
    pi.SetProgress(0);
    return SimpleCall(pi, "Copying file", "/2/files/copy_v2", "{\"from_path\":" + J(f) + ",\"to_path\":" + J(t) + "}",
                      0.2);
}

LProcessResult LDropBox::MoveFile(LProcessInterface& pi, const char* from, const char* to) {
    char f[260], t[260];
    RemotePathSanitize(f, from);
    RemotePathSanitize(t, to);
    return SimpleCall(pi, "Moving file", "/2/files/move_v2", "{\"from_path\":" + J(f) + ",\"to_path\":" + J(t) + "}",
                      0.5);
}

// Dropbox moves files and folders through the same endpoint, so no separate request is needed.
LProcessResult LDropBox::MoveFolder(LProcessInterface& pi, const char* from, const char* to) {
    return MoveFile(pi, from, to);
}

LProcessResult LDropBox::CreateFolder(LProcessInterface& pi, const char* path) {
    char p[260];
    RemotePathSanitize(p, path);
    pi.SetProgress(0);
    return SimpleCall(pi, "Creating folder", "/2/files/create_folder_v2", "{\"path\":" + J(p) + "}", 0.5);
}

// Creates a shared link and copies its address into link, which must hold 260 bytes. The buffer is
// emptied first, so a failed call leaves an empty text and not an old link.
LProcessResult LDropBox::CreateSharingLink(LProcessInterface& pi, const char* remote, char* link) {
    pi.SetProgressIndeterminateOn();
    link[0] = 0;
    char p[260];
    RemotePathSanitize(p, remote);
    LStringLongTemplate<char> reply;
    LProcessResult r = Rpc(pi, "/2/sharing/create_shared_link_with_settings", "{\"path\":" + J(p) + "}", &reply);
    if (r != LProcessResultDone) return r;
    LJSONValue value;
    r = ReadJSON(pi, value, reply.c_str());
    pi.SetProgressIndeterminateOff();
    if (r != LProcessResultDone) return r;
    const LJSONValueNamed* url = value.GetMember("url");
    if (!url) return LProcessResultFailed;
    CopyCut(link, url->GetString());
    return LProcessResultDone;
}

// ---- Shared folders

namespace {
// The last path component without its extension.
std::string FolderName(const char* path) {
    std::string p = path ? path : "";
    size_t slash = p.find_last_of('/');
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    size_t dot = name.rfind('.');
    // A dot in first place belongs to the name, so ".config" stays whole while "photos.old"
    // becomes "photos". The result is used in status messages, not in requests.
    if (dot != std::string::npos && dot != 0) name.erase(dot);
    return name;
}

// Allocates a member and hands it to the list at its sorted position. The address is cut to fit
// the email field.
void AddMember(LList<LCloudShareMember>& members, const std::string& address, int level) {
    auto* m = new LCloudShareMember;
    CopyCut(m->email, address.c_str());
    m->accessLevel = level;
    // Before the first member whose level is greater: ascending levels, reply order within one.
    members.AddOrdered(m, [](const LCloudShareMember* a, const LCloudShareMember* b) {
        // Cannot overflow, as the levels come from AccessLevel and lie between 0 and 2.
        return a->accessLevel - b->accessLevel;
    });
}

// Maps Dropbox's access tag to a number that falls as rights grow. Tags not named here, the
// owner's among them, give 0, so AddMember sorts owners first, then editors, then viewers.
int AccessLevel(const std::string& tag) {
    if (tag == "viewer" || tag == "viewer_no_comment") return 2;
    if (tag == "editor") return 1;
    return 0;
}
}  // namespace

// Like SimpleCall, but it hands the parsed reply to the caller and sets no error text. The reply
// is filled even when Failed is returned because of an error_summary in it.
LProcessResult LDropBox::SharingCall(LProcessInterface& pi, const char* path, const std::string& json,
                                     LJSONValue& reply) {
    LStringLongTemplate<char> text;
    LProcessResult r;
    {
        LProcessInterfaceSubProcess sub(pi, 0, 0.5);
        r = Rpc(sub, path, json, &text);
    }
    if (r != LProcessResultDone) return r;
    LProcessInterfaceSubProcess sub(pi, 0.5, 0.5);
    r = ReadJSON(sub, reply, text.c_str());
    if (r != LProcessResultDone) return r;
    return Text(reply, "error_summary").empty() ? LProcessResultDone : LProcessResultFailed;
}

// The two unnamed texts have no effect; this form gives the same list as the shorter one.
LProcessResult LDropBox::GetSharedFileList(LProcessInterface& pi, LList<LCloudFile>& entries, const char*,
                                           const char*) {
    return GetSharedFileList(pi, entries);
}

// Collects shared folders that could still be mounted. Folders where the user is not an editor are
// passed over, and so are entries lacking a name or an ID.
LProcessResult LDropBox::SharedFolderEntriesRead(LProcessInterface& pi, const LJSONValue& array,
                                                 LList<LCloudFile>& entries) {
    if (array.type != LJSON_ARRAY) return LProcessResultFailed;
    for (uint64_t i = 0; i < array.elements.count; ++i) {
        if (pi.IsToStop()) return LProcessResultStopped;
        const LJSONValue& e = *array.elements.data[i];
        const LJSONValue* access = lcloud::Member(e, "access_type");
        if (!access || Text(*access, ".tag") != "editor") continue;
        // Dropbox gives path_lower for a folder that is already mounted in the user's own tree, so
        // its presence means there is nothing left to mount.
        if (!Text(e, "path_lower").empty()) continue;
        const std::string name = Text(e, "name"), id = Text(e, "shared_folder_id");
        if (name.empty() || id.empty()) continue;
        // The path is empty because the folder has no place in the tree yet. The ID in the last
        // argument is what MountSharedFolder uses later.
        entries.AddTail(new LCloudFile(name.c_str(), "", true, 0, id.c_str()));
    }
    return LProcessResultDone;
}

// Walks the pages of shared folders, up to 100 entries in each. As in GetFileList, the result
// reaches entries only after the last page was read without error.
LProcessResult LDropBox::GetSharedFileList(LProcessInterface& pi, LList<LCloudFile>& entries) {
    pi.SetProgressIndeterminateOn();
    entries.Clear();
    LStringLongTemplate<char> reply;
    LProcessResult r = Rpc(pi, "/2/sharing/list_folders", "{\"limit\":100}", &reply);
    LList<LCloudFile> collected;
    while (r == LProcessResultDone) {
        LJSONValue value;
        r = ReadJSON(pi, value, reply.c_str());
        if (r != LProcessResultDone) break;
        if (const LJSONValue* list = lcloud::Member(value, "entries")) {
            r = SharedFolderEntriesRead(pi, *list, collected);
            if (r != LProcessResultDone) break;
        }
        const std::string cursor = Text(value, "cursor");
        // This listing has no has_more flag; a missing or empty cursor marks the last page.
        if (cursor.empty()) break;
        r = Rpc(pi, "/2/sharing/list_folders/continue", "{\"cursor\":" + J(cursor.c_str()) + "}", &reply);
    }
    if (r == LProcessResultDone)
        entries.Splice(collected);
    else
        collected.Clear();
    pi.SetProgressIndeterminateOff();
    return r;
}

// Finds the shared-folder ID behind a path through its metadata. The buffer is emptied first and
// filled last, so id[0] tells whether an ID was found, and ShareFolder relies on that.
LProcessResult LDropBox::GetSharedFolderID(LProcessInterface& pi, const char* path, char* id) {
    id[0] = 0;
    LStringLongTemplate<char> reply;
    LProcessResult r = GetMetadata(pi, path, reply);
    if (r != LProcessResultDone) return r;
    LJSONValue value;
    LProcessInterfaceSubProcess sub(pi, 0.5, 0.5);
    r = ReadJSON(sub, value, reply.c_str());
    if (r != LProcessResultDone) return r;
    if (!Text(value, "error_summary").empty()) return LProcessResultFailed;
    const LJSONValue* info = lcloud::Member(value, "sharing_info");
    // No sharing_info means the path is not shared. This is reported as Failed, like a real error.
    if (!info) return LProcessResultFailed;
    CopyCut(id, Text(*info, "shared_folder_id").c_str());
    return id[0] ? LProcessResultDone : LProcessResultFailed;
}

// Shares a folder with one person. An existing share is looked up first and reused; otherwise the
// folder is turned into a shared one, and after that the person is added as a member.
LProcessResult LDropBox::ShareFolder(LProcessInterface& pi, const char* path, const char* address,
                                     const char* message, bool readOnly) {
    char id[260];
    LProcessResult r;
    {
        LProcessInterfaceSubProcess sub(pi, 0, 0.1);
        r = GetSharedFolderID(sub, path, id);
    }
    // Just a stop ends the call here. A failed lookup is the normal case for a folder that is not
    // shared yet, and the empty id then leads to the share request.
    if (r == LProcessResultStopped) return r;
    if (!id[0]) {
        LProcessInterfaceSubProcess sub(pi, 0, 0.1);
        r = ShareFolder(sub, path, address, id);
        if (r != LProcessResultDone) return r;
    }
    LProcessInterfaceSubProcess sub(pi, 0.6, 0.4);
    return AddFolderMember(sub, id, address, message, readOnly);
}

// Turns the folder into a shared one and returns its ID. The address appears in the status text
// alone; the person gets access through AddFolderMember. A reply that brings no ID counts as a
// failure, since the next step could not name the folder.
LProcessResult LDropBox::ShareFolder(LProcessInterface& pi, const char* path, const char* address, char* id) {
    id[0] = 0;
    char status[260];
    snprintf(status, sizeof status, "Sharing folder \"%s\" to \"%s\"", FolderName(path).c_str(), address);
    pi.SetStatus(status, 0);
    char p[260];
    RemotePathSanitize(p, path);
    LJSONValue reply;
    LProcessInterfaceSubProcess sub(pi, 0, 0.6);
    LProcessResult r = SharingCall(sub, "/2/sharing/share_folder", "{\"path\":" + J(p) + "}", reply);
    if (r != LProcessResultDone) return r;
    CopyCut(id, Text(reply, "shared_folder_id").c_str());
    return id[0] ? LProcessResultDone : LProcessResultFailed;
}

// Adds one person by email address as viewer or editor. A null message is sent as an empty text,
// because J accepts null.
LProcessResult LDropBox::AddFolderMember(LProcessInterface& pi, const char* id, const char* address,
                                         const char* message, bool readOnly) {
    LJSONValue reply;
    return SharingCall(pi, "/2/sharing/add_folder_member",
                       "{\"shared_folder_id\":" + J(id) + ",\"custom_message\":" + J(message) +
                           ",\"members\":[{\"member\":{\".tag\":\"email\",\"email\":" + J(address) +
                           "},\"access_level\":" + (readOnly ? "\"viewer\"" : "\"editor\"") + "}]}",
                       reply);
}

// Takes one person out of a shared folder; the folder stays shared with the others. The ID must be
// found first because the request does not accept a path. With leave_a_copy false the person keeps
// no copy of the content.
LProcessResult LDropBox::UnshareFolder(LProcessInterface& pi, const char* path, const char* address) {
    char status[260];
    snprintf(status, sizeof status, "Unsharing folder %s from %s", FolderName(path).c_str(), address);
    pi.SetStatus(status, 0);
    char id[260];
    {
        LProcessInterfaceSubProcess sub(pi, 0, 0.33);
        LProcessResult r = GetSharedFolderID(sub, path, id);
        if (r != LProcessResultDone) return r;
    }
    LJSONValue reply;
    LProcessInterfaceSubProcess sub(pi, 0.33, 0.67);
    return SharingCall(sub, "/2/sharing/remove_folder_member",
                       "{\"shared_folder_id\":" + J(id) + ",\"member\":{\".tag\":\"email\",\"email\":" + J(address) +
                           "},\"leave_a_copy\":false}",
                       reply);
}

// Mounts a shared folder and puts it where the caller wants it. The mount request takes no target,
// so the folder is expected in the root under its own name and is moved from there. The order is
// fixed: before the mount there is no path to move.
LProcessResult LDropBox::MountSharedFolder(LProcessInterface& pi, LCloudFile& entry, const char* target) {
    {
        LProcessInterfaceSubProcess sub(pi, 0, 0.5);
        LProcessResult r = MountSharedFolder(sub, entry.id);
        if (r != LProcessResultDone) return r;
    }
    return MoveFolder(pi, (std::string("/") + entry.name).c_str(), target);
}

LProcessResult LDropBox::MountSharedFolder(LProcessInterface& pi, const char* id) {
    pi.SetStatus("Mounting folder", 0);
    LJSONValue reply;
    return SharingCall(pi, "/2/sharing/mount_folder", "{\"shared_folder_id\":" + J(id) + "}", reply);
}

// Adds the members of a shared folder to the list, sorted by access level. The path is resolved to
// an ID first; if that fails, the requests and the loop are skipped and the error is returned. The
// list is not emptied here, so existing items remain.
LProcessResult LDropBox::GetSharedFolderMembers(LProcessInterface& pi, const char* path,
                                                LList<LCloudShareMember>& members) {
    pi.SetProgressIndeterminateOn();
    char id[260];
    LProcessResult r = GetSharedFolderID(pi, path, id);
    LStringLongTemplate<char> reply;
    if (r == LProcessResultDone)
        r = Rpc(pi, "/2/sharing/list_folder_members", "{\"shared_folder_id\":" + J(id) + ",\"limit\":1000}", &reply);
    while (r == LProcessResultDone) {
        LJSONValue value;
        r = ReadJSON(pi, value, reply.c_str());
        if (r != LProcessResultDone) break;
        // People who have joined and people merely invited come in separate arrays. Their elements
        // have the same shape except for the member that holds the person, "user" or "invitee",
        // which the first letter of the group selects.
        for (const char* group : {"users", "invitees"}) {
            const LJSONValue* list = lcloud::Member(value, group);
            const char* who = group[0] == 'u' ? "user" : "invitee";
            // The tests on list are part of the loop condition, so a missing group or one that is
            // not an array simply adds nobody.
            for (uint64_t i = 0; list && list->type == LJSON_ARRAY && i < list->elements.count; ++i) {
                const LJSONValue& e = *list->elements.data[i];
                const LJSONValue* access = lcloud::Member(e, "access_type");
                const std::string tag = access ? Text(*access, ".tag") : "";
                if (tag.empty()) continue;
                const LJSONValue* person = lcloud::Member(e, who);
                const std::string address = person ? Text(*person, "email") : "";
                // Someone without an email address is left out, because sharing and unsharing
                // identify people by that address.
                if (!address.empty()) AddMember(members, address, AccessLevel(tag));
            }
        }
        const std::string cursor = Text(value, "cursor");
        if (cursor.empty()) break;
        r = Rpc(pi, "/2/sharing/list_folder_members/continue", "{\"cursor\":" + J(cursor.c_str()) + "}", &reply);
    }
    pi.SetProgressIndeterminateOff();
    return r;
}
