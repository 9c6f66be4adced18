// Google sign-in and the Google Drive client. Every Drive request carries "Authorization: Bearer
// <token>"; URLs are always https, so the token never travels in the clear.
#include <llib/core/lfile.h>
#include <llib/data/ljson.h>
#include <llib/data/lsettings.h>
#include <llib/net/lgoogledrive.h>
#include <llib/net/lhttp.h>
#include <llib/net/lmail.h>
#include <llib/net/lsslsocket.h>
#include <llib/net/lurlcoding.h>

#include "lcloudtext.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

// Signs the user in to Google with OAuth and works on Drive files and folders through Drive v2
// requests. The sign-in functions keep the tokens, their expiry time and the granted scopes in the
// user settings, and the Drive client reads them back from there. A typical operation is a list of
// steps run in order: renew the token, turn paths into ids with GetFolderID or GetFileID, then
// send the request that uses those ids. The two lookups need a stored token but do not renew it
// themselves. Uploads write their own HTTPS request to a socket, while the other calls go through
// the LOAuthHTTP functions. Expiry times are measured with this clock pointer, which can be set to
// another time source.
time_t (*LGoogleAuthNow)() = [] { return time(nullptr); };

using lcloud::CopyCut;
using lcloud::FormField;
using lcloud::J;
using lcloud::Member;
using lcloud::ReadJSON;
using lcloud::Text;

namespace {

constexpr char kHostSection[] = "GoogleDrive";
constexpr char kFolderType[] = "application/vnd.google-apps.folder";
constexpr char kShortcutType[] = "application/vnd.google-apps.shortcut";
constexpr unsigned kStatusMs = 1200000;

// An empty stored value counts as unset, so a blank setting gives the default just as a missing
// one does.
std::string Setting(const char* name, const char* defaultValue) {
    char value[260] = {};
    LUserSettingGetString(kHostSection, name, defaultValue, value);
    return value[0] ? value : defaultValue;
}
std::string AuthHost() { return Setting("AuthHost", "accounts.google.com"); }
std::string ApiHost() { return Setting("APIHost", "www.googleapis.com"); }
std::string ClientId() {
    return Setting("ClientId", "403517266018-qm2hs8ltp0wzr6cxa3ndve1ygk7bu5oj.apps.googleusercontent.com");
}
// The API host with an explicit port (443 unless the setting names one).
std::string ApiBase() {
    std::string host = ApiHost();
    return "https://" + host + (host.find(':') == std::string::npos ? ":443" : "");
}
std::string Collection() { return ApiBase() + "/drive/v2/files"; }
// The id goes into the path unescaped and without a trailing slash, so callers can append
// "/trash", "/copy" or a query string directly.
std::string Item(const char* id) { return Collection() + "/" + id; }

// Percent-encodes byte by byte. A slash is 0x2F, so its halves 2 and 15 give "%2F", and a space
// gives "%20". A '+' turns into "%2B", so a scope list already joined with '+' must not be passed
// through here. The loop variable is unsigned so that bytes above 127 stay valid for isalnum and
// for indexing the digits.
std::string Encode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (isalnum(c) || strchr("!-._~", c))
            out += char(c);
        else
            out += std::string("%") + kHex[c >> 4] + kHex[c & 15];
    }
    return out;
}

// Empty pieces are kept and the result has at least one element: "a+b" gives two pieces, "a+"
// gives "a" and an empty one, and an empty text gives a single empty piece. Callers that compare
// pieces must allow for that. Each piece is cut to 259 characters.
std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> out;
    size_t pos = 0;
    for (;;) {
        size_t end = text.find(sep, pos);
        out.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos).substr(0, 259));
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return out;
}

// Packs three bytes into four characters and leaves out the '=' padding. The 32-byte digest used
// at sign-in has ten full groups, which give 40 characters, and two bytes over, which give three
// more, so the result is 43 characters. With '-' and '_' in the alphabet it can go into a URL
// without escaping.
std::string Base64Url(const unsigned char* data, size_t len) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    for (size_t i = 0; i < len; i += 3) {
        uint32_t v = uint32_t(data[i]) << 16;
        if (i + 1 < len) v |= uint32_t(data[i + 1]) << 8;
        if (i + 2 < len) v |= data[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        if (i + 1 < len) out += kAlphabet[(v >> 6) & 63];
        if (i + 2 < len) out += kAlphabet[v & 63];
    }
    return out;
}

// A password that was not stored comes back as an empty string through the "" default, which is
// why callers test for empty rather than for an error.
std::string Password(const char* section, const char* name) {
    LStringLongTemplate<char> value;
    LUserSettingGetPassword(section, name, "", value);
    return value.c_str();
}

// Token requests: a form POSTed to the token endpoint, without any Authorization line.
LProcessResult TokenRequest(LProcessInterface& pi, const std::string& form, LJSONValue& reply) {
    LStringLongTemplate<char> headers, body(form.c_str()), response;
    LProcessResult r = LOAuthHTTPPutPostData(pi, "POST", ("https://" + AuthHost() + "/o/oauth2/token").c_str(),
                                             headers, body, &response, "application/x-www-form-urlencoded",
                                             kStatusMs);
    if (r != LProcessResultDone) return r;
    // A reply that is not valid JSON still returns Done, but with an empty value, and the void
    // interface keeps the parse error from the caller's progress object. Callers must therefore
    // check for the fields they need, not just the result.
    LProcessInterfaceVoid quiet;
    if (ReadJSON(quiet, reply, response.c_str()) != LProcessResultDone) reply.Clear();
    return LProcessResultDone;
}

}  // namespace

// Works on a padded copy of the whole input and folds it, 64 bytes at a time, into eight 32-bit
// words. The caller must provide 32 bytes of output.
void LGoogleAuthSHA256(const unsigned char* data, size_t len, unsigned char out[32]) {
    static const uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::vector<unsigned char> msg(data, data + len);
    // One marker byte, zeros up to 56 modulo 64, and an eight-byte length bring the copy to whole
    // blocks. Three bytes grow to 4, then 56, then 64, which is one block; 56 bytes grow to 57,
    // then 120, then 128, which is two.
    msg.push_back(0x80);
    while (msg.size() % 64 != 56) msg.push_back(0);
    // The bit count comes from len because msg already contains padding by now. It is appended
    // with the highest byte first.
    const uint64_t bits = uint64_t(len) * 8;
    for (int i = 7; i >= 0; --i) msg.push_back(uint8_t(bits >> (i * 8)));
    // The count must lie between 1 and 31, since a shift by 32 would be undefined. The rotations
    // below use 2 to 25.
    auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (size_t off = 0; off < msg.size(); off += 64) {
        uint32_t w[64];
        // Each word is built by shifts with the first byte on top, so the result does not depend
        // on the byte order of the machine.
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(msg[off + 4 * i]) << 24 | uint32_t(msg[off + 4 * i + 1]) << 16 |
                   uint32_t(msg[off + 4 * i + 2]) << 8 | msg[off + 4 * i + 3];
        // Every new word needs the words 2, 7, 15 and 16 places before it, so this loop has to run
        // upwards after the first 16 are filled. Sums wrap at 32 bits, which the algorithm relies
        // on.
        for (int i = 16; i < 64; ++i) {
            uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The assignments run from the last variable to the first so that each takes its
            // neighbour's old value before that is overwritten. Here e needs the old d, and a is
            // set last because b takes the old a.
            hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
        }
        // The block's result is added to the running state, not stored over it, which makes every
        // later block depend on the earlier ones.
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
    }
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) out[i * 4 + j] = uint8_t(h[i] >> (24 - 8 * j));
}

// ---- Sign-in and token cache

LProcessResult LGoogleAuthLogin(LProcessInterface& pi, const char* section, const char* scopes) {
    // The state ties the redirect to this sign-in; the proof key (S256) ties the code to this program.
    const std::string state = lcloud::RandomHex(16);
    // The browser URL carries just the hash of the verifier. The verifier itself is sent later,
    // with the code, in LGoogleAuthCodeExchange.
    const std::string verifier = lcloud::RandomHex(32);
    unsigned char digest[32];
    LGoogleAuthSHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    std::string text;
    {
        // The handler exists before the browser opens, so a quick redirect finds it in place, and
        // the block ends it once its text has been copied, before the token request starts.
        LURISchemeHandlerScope scope("googleauth");
        // Scopes go in without Encode: the '+' between them already stands for a space in a query,
        // and encoding it would merge the list into one unknown scope.
        std::string url = "https://" + AuthHost() + "/o/oauth2/auth?client_id=" + Encode(ClientId()) +
                          "&redirect_uri=tolvik.quelor:googleauth&response_type=code&include_granted_scopes=true"
                          "&scope=" + (scopes ? scopes : "") + "&state=" + state +
                          "&code_challenge=" + Base64Url(digest, 32) + "&code_challenge_method=S256";
        LCloudOpenBrowser(url.c_str());
        LProcessResult r = scope.WaitForInvocation(pi, nullptr);
        // A cancelled wait is passed on without an error text. Other failures set one for the
        // user.
        if (r == LProcessResultStopped) return r;
        if (r != LProcessResultDone) {
            pi.SetError("Couldn't authorize application.");
            return LProcessResultFailed;
        }
        text = scope.GetText();
    }
    // The word "googleauth" takes up indexes 0 to 9, so the question mark must be at index 10 and
    // the query starts at 11. The size check comes first so that a short text is not read past its
    // end.
    if (text.size() <= 10 || text[10] != '?') {
        pi.SetError("Couldn't parse access token from response.");
        return LProcessResultFailed;
    }
    const std::string query = text.substr(11);
    std::string code = FormField(query, "code").substr(0, 259);
    // Both checks come before the exchange, so a redirect with a different state never gets its
    // code sent to the token endpoint.
    if (code.empty() || FormField(query, "state") != state) {
        pi.SetError("Couldn't parse access token from response.");
        return LProcessResultFailed;
    }
    LProcessResult r = LGoogleAuthCodeExchange(pi, code.c_str(), section, verifier.c_str());
    if (r != LProcessResultDone) return r;
    // Recorded only after the tokens are stored, because LGoogleAuthRefresh consults this list
    // before it will use the refresh token.
    LGoogleAuthCacheScopesAdd(section, scopes);
    return LProcessResultDone;
}

// Trades the one-time code for tokens and stores them. The access token, refresh token and
// lifetime must all be present; if one is missing, an error is set and the settings stay as they
// were.
LProcessResult LGoogleAuthCodeExchange(LProcessInterface& pi, const char* code, const char* section,
                                       const char* verifier) {
    if (pi.IsToStop()) return LProcessResultStopped;
    pi.SetStatus("Requesting access token", 0);
    std::string form = std::string("code=") + Encode(code ? code : "") + "&client_id=" + Encode(ClientId()) +
                       "&redirect_uri=tolvik.quelor:googleauth&grant_type=authorization_code";
    // The proof key is optional: with a null or empty verifier the field is left out. When the
    // sign-in URL carried a challenge, the matching verifier has to be passed here.
    if (verifier && *verifier) form += std::string("&code_verifier=") + verifier;
    LJSONValue reply;
    LProcessResult r = TokenRequest(pi, form, reply);
    if (r == LProcessResultStopped) return r;
    if (r != LProcessResultDone) {
        pi.SetError("Unable to post authorization request.");
        return LProcessResultFailed;
    }
    std::string access = Text(reply, "access_token"), refresh = Text(reply, "refresh_token");
    const LJSONValue* expiresMember = Member(reply, "expires_in");
    std::string expires;
    // The lifetime is accepted as a JSON string or as a number and brought to text either way. Any
    // other type leaves it empty, which the check below rejects.
    if (expiresMember && expiresMember->type == LJSON_STRING) expires = expiresMember->GetString();
    if (expiresMember && expiresMember->type == LJSON_NUMBER) expires = std::to_string((long long)expiresMember->GetNumber());
    if (access.empty() || refresh.empty() || expires.empty()) {
        pi.SetError("Tokens were not valid");
        return LProcessResultFailed;
    }
    const long long now = LGoogleAuthNow();
    const int32_t lifetime = int32_t(strtol(expires.c_str(), nullptr, 10));
    // This is the last chance to cancel before anything is written, so a stopped sign-in does not
    // leave half a set of tokens behind.
    if (pi.IsToStop()) return LProcessResultStopped;
    char when[32];
    // The expiry is stored as an absolute time: a lifetime of 3600 received at time 1000 is saved
    // as 4600. AccessTokenRefreshIfExpired compares that with the clock later.
    snprintf(when, sizeof when, "%lld", now + lifetime);
    LUserSettingSetPassword(section, "AccessToken", access.c_str());
    LUserSettingSetString(section, "AccessTokenExpires", when);
    LUserSettingSetPassword(section, "RefreshToken", refresh.c_str());
    return LProcessResultDone;
}

// Gets a new access token with the stored refresh token, which itself is kept. It writes the
// settings only at the very end, so a failure here leaves the stored values alone; clearing them
// is up to the caller.
LProcessResult LGoogleAuthRefresh(LProcessInterface& pi, const char* section, const char* scopes) {
    if (!LGoogleAuthCacheScopesDoesInclude(section, scopes)) return LProcessResultFailed;
    std::string refresh = Password(section, "RefreshToken").substr(0, 511);
    if (refresh.empty()) return LProcessResultFailed;
    pi.SetStatus("Retrieving Access Token...", 0);
    LJSONValue reply;
    LProcessResult r = TokenRequest(pi, "refresh_token=" + Encode(refresh) + "&client_id=" + Encode(ClientId()) +
                                            "&grant_type=refresh_token",
                                    reply);
    if (r != LProcessResultDone) return LProcessResultFailed;
    if (pi.IsToStop()) return LProcessResultStopped;
    std::string access = Text(reply, "access_token");
    if (access.empty()) return LProcessResultFailed;
    const std::string wanted = scopes ? scopes : "";
    if (!wanted.empty()) {
        const LJSONValue* scopeMember = Member(reply, "scope");
        // The two lists use different separators: the scopes asked for are joined with '+', the
        // granted ones in the reply with spaces.
        std::vector<std::string> granted = Split(scopeMember ? Text(reply, "scope") : "", ' ');
        size_t matched = 0;
        std::vector<std::string> pieces = Split(wanted, '+');
        for (const std::string& w : pieces) {
            for (const std::string& g : granted) {
                // A granted scope matches when the wanted one begins with it, so a grant ending in
                // /auth/drive also covers /auth/drive.file, but not the other way round. Empty
                // pieces are skipped because an empty prefix would match everything.
                if (!g.empty() && w.compare(0, g.size(), g) == 0) {
                    ++matched;
                    break;
                }
            }
        }
        // A token that lacks one of the wanted scopes is dropped before it is stored, and so is a
        // reply that does not say what was granted.
        if (!scopeMember || matched < pieces.size()) return LProcessResultFailed;
    }
    const LJSONValue* expiresMember = Member(reply, "expires_in");
    long long lifetime = 0;
    if (expiresMember && expiresMember->type == LJSON_STRING) lifetime = atoi(expiresMember->GetString());
    if (expiresMember && expiresMember->type == LJSON_NUMBER) lifetime = (long long)expiresMember->GetNumber();
    // With no usable lifetime the expiry is put far ahead. Storing the current time instead would
    // make the next operation renew the token again.
    if (lifetime == 0) lifetime = 31557600;
    char when[32];
    snprintf(when, sizeof when, "%lld", (long long)LGoogleAuthNow() + lifetime);
    LUserSettingSetPassword(section, "AccessToken", access.c_str());
    LUserSettingSetString(section, "AccessTokenExpires", when);
    return LProcessResultDone;
}

// Merges new scopes into the stored list and keeps the existing order: "a+b" with "b+c" added
// becomes "a+b+c". The first list for a section is stored as given.
void LGoogleAuthCacheScopesAdd(const char* section, const char* scopes) {
    char stored[260] = {};
    LUserSettingGetString(section, "Scopes", "", stored);
    if (!stored[0]) {
        LUserSettingSetString(section, "Scopes", scopes ? scopes : "");
        return;
    }
    std::vector<std::string> before = Split(stored, '+');
    std::string out = stored;
    for (const std::string& piece : Split(scopes ? scopes : "", '+')) {
        bool known = false;
        for (const std::string& b : before) known = known || b == piece;
        if (!known) out += "+" + piece;
    }
    LUserSettingSetString(section, "Scopes", out.c_str());
}

// With no scopes stored the answer is false, even for an empty request. Otherwise the order of the
// pieces does not matter: a stored "a+b" includes "b+a", but not "c".
bool LGoogleAuthCacheScopesDoesInclude(const char* section, const char* scopes) {
    LStringLongTemplate<char> storedText;
    LUserSettingGetString(section, "Scopes", "", storedText);
    const std::string stored = storedText.c_str(), wanted = scopes ? scopes : "";
    if (stored.empty()) return false;
    if (wanted.compare(0, stored.size(), stored) == 0) return true;
    std::vector<std::string> have = Split(stored, '+');
    for (const std::string& w : Split(wanted, '+')) {
        bool found = false;
        for (const std::string& h : have) found = found || h == w;
        if (!found) return false;
    }
    return true;
}

// ---- The Drive client

namespace {

// The token is read from the settings on every call, so a request sent after a renewal step
// carries the new token.
std::string Bearer() {
    return "Authorization: Bearer " + Password(LGoogleDrive::kSection, "AccessToken");
}

// Pass a null reply when only the outcome matters; the body is then not parsed. With a reply, a
// body that cannot be parsed makes the call fail.
LProcessResult Get(LProcessInterface& pi, const std::string& url, const std::string& query, LJSONValue* reply) {
    LStringLongTemplate<char> q(query.c_str()), headers(Bearer().c_str()), body;
    LProcessResult r = LOAuthHTTPGetData(pi, url.c_str(), q, headers, nullptr, &body, nullptr, false);
    if (r != LProcessResultDone || !reply) return r;
    return ReadJSON(pi, *reply, body.c_str());
}

// Like Get, but with a method, a body and a content type. Callers that pass a null reply accept
// the request's own result as success.
LProcessResult Send(LProcessInterface& pi, const char* method, const std::string& url, const std::string& json,
                    LJSONValue* reply, const char* type = "application/json") {
    LStringLongTemplate<char> headers(Bearer().c_str()), body(json.c_str()), response;
    LProcessResult r = LOAuthHTTPPutPostData(pi, method, url.c_str(), headers, body, &response, type, kStatusMs);
    if (r != LProcessResultDone || !reply) return r;
    return ReadJSON(pi, *reply, response.c_str());
}

// Tells only that a token is stored, not that it is still valid; expiry is checked in
// AccessTokenRefreshIfExpired.
bool HaveToken() { return !Password(LGoogleDrive::kSection, "AccessToken").empty(); }

// One step of a Drive operation (renewing the token, resolving a path to an id, sending the
// request): its share of the operation's progress, from `start` for `span`, and its work.
struct Step {
    // Both are fractions of the whole operation. A step of {0.02, 0.98} begins at 2 percent and
    // ends at 100.
    double start, span;
    // The steps capture the caller's buffers by reference. That works because RunSteps calls them
    // before the caller returns; a step must not be kept for later.
    std::function<LProcessResult(LProcessInterface&)> run;
};

// Runs an operation's steps in order, each under its own share of the progress, and stops at the
// first one that does not finish.
LProcessResult RunSteps(LProcessInterface& pi, std::initializer_list<Step> steps) {
    // The order matters beyond progress: an early step fills an id buffer that a later step reads,
    // and stopping at the first failure keeps later steps from using an unfilled one.
    for (const Step& step : steps) {
        LProcessInterfaceSubProcess sub(pi, step.start, step.span);
        LProcessResult r = step.run(sub);
        if (r != LProcessResultDone) return r;
    }
    return LProcessResultDone;
}

// The first step of an operation: the token renewed in [0, span] when it is about to run out,
// after which it must be there.
Step Renewal(const LGoogleDrive& drive, double span) {
    return {0, span, [&drive](LProcessInterface& sub) {
                LProcessResult r = drive.AccessTokenRefreshIfExpired(sub, LCloudAuthScopeAppFiles);
                if (r != LProcessResultDone) return r;
                // The stored token is checked again after the renewal, so that the following steps
                // do not send an empty Bearer header.
                return HaveToken() ? LProcessResultDone : LProcessResultFailed;
            }};
}

// The same through AccessTokenGet, which also fills the step's progress once the token is there.
Step TokenFetch(const LGoogleDrive& drive, double span) {
    return {0, span, [&drive](LProcessInterface& sub) {
                // The token is fetched only to check that there is one. The requests read it again
                // through Bearer.
                LStringLongTemplate<char> token;
                return drive.AccessTokenGet(sub, token);
            }};
}

// Paths are split at '/', so a title containing one could not be a single component. "AC/DC" is
// shown and looked up as "AC_DC"; GetFolderID and ListWorker both apply this, so listed folder
// names can be found again.
std::string Slashless(std::string title) {
    for (char& c : title)
        if (c == '/') c = '_';
    return title;
}

// The last component without its extension (a leading '.' is kept).
std::string BaseName(const char* path) {
    char folder[260], name[260];
    LGoogleDrive::SplitPath(path, folder, name);
    std::string n = name;
    size_t dot = n.rfind('.');
    // Only the last extension goes: "/a/photo.tar.gz" gives "photo.tar". A dot at index 0 is not
    // an extension, so ".profile" stays whole.
    if (dot != std::string::npos && dot != 0) n.erase(dot);
    return n;
}

}  // namespace

// The number is an index into the table. Values outside 0 to 2 give an empty string, which callers
// treat as a failure rather than asking for an empty scope.
std::string LGoogleDrive::ScopeIdentifier(int scope) {
    static const char* kPaths[] = {"/auth/drive.file", "/auth/drive.readonly", "/auth/drive"};
    if (scope < 0 || scope > 2) return "";
    return "https://" + ApiHost() + kPaths[scope];
}

// Splits at the last slash or backslash: "/a/b/c.txt" gives "/a/b" and "c.txt", "/c.txt" gives "/"
// and "c.txt", and "c.txt" gives an empty folder. GetFolderID takes both "/" and an empty folder
// as the root. A null path gives two empty strings. The callers here pass buffers of 260
// characters.
void LGoogleDrive::SplitPath(const char* path, char* folder, char* name) {
    std::string p = path ? path : "";
    size_t sep = p.find_last_of("/\\");
    if (sep == std::string::npos) {
        folder[0] = 0;
        CopyCut(name, p.c_str());
        return;
    }
    CopyCut(folder, sep == 0 ? "/" : p.substr(0, sep).c_str());
    CopyCut(name, p.substr(sep + 1).c_str());
}

// Puts text in single quotes for a Drive search and places a backslash before quotes and
// backslashes: it's becomes 'it\'s'. Null gives an empty literal. The result still has to go
// through Encode before it enters a URL.
std::string LGoogleDrive::QueryLiteral(const char* text) {
    std::string out = "'";
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\'' || *p == '\\') out += '\\';
        out += *p;
    }
    return out + "'";
}

// Asks the server by renewing the token, even when the stored one has time left, so a grant that
// was withdrawn is noticed. The status becomes 2 on failure and stays 0 when the call is done or
// stopped.
LProcessResult LGoogleDrive::TestAuthorizationStatus(LProcessInterface& pi, LCloudAuthResult& result,
                                                     LCloudAuthScope scope) {
    result.status = 0;
    const std::string id = ScopeIdentifier(scope);
    LProcessResult r = id.empty() ? LProcessResultFailed : LGoogleAuthRefresh(pi, kSection, id.c_str());
    if (r == LProcessResultFailed) result.status = 2;
    return r;
}

LProcessResult LGoogleDrive::AuthorizeApplication(LProcessInterface& pi, LCloudAuthScope scope) {
    pi.SetStatus("Checking authorization status", 0);
    LCloudAuthResult check;
    LProcessResult r;
    {
        LProcessInterfaceSubProcess sub(pi, 0, 0.2);
        r = TestAuthorizationStatus(sub, check, scope);
    }
    // Only a failed check leads to the browser. Done means that the stored grant still works, and
    // Stopped means that the user cancelled.
    if (r != LProcessResultFailed) return r;
    pi.SetStatus("Authorizing", 0);
    const std::string id = ScopeIdentifier(scope);
    if (id.empty()) return r;
    LProcessInterfaceSubProcess sub(pi, 0.2, 0.8);
    return LGoogleAuthLogin(sub, kSection, id.c_str());
}

// Removes the local tokens, expiry time and scopes together. No request goes to Google.
void LGoogleDrive::DeAuthorizeApplication() { LUserSettingDeleteSection(kSection); }

LProcessResult LGoogleDrive::AccessTokenRefreshIfExpired(LProcessInterface& pi, LCloudAuthScope scope) const {
    const std::string token = Password(kSection, "AccessToken");
    char expiresText[64] = {};
    // A missing expiry reads as 0, which the test below treats as expired.
    LUserSettingGetString(kSection, "AccessTokenExpires", "0", expiresText);
    const long long expires = atoll(expiresText);
    // A token is kept only with at least 1200 seconds left, so that it does not run out during the
    // operation. With an expiry of 10000 it is kept at time 8800, where 1200 remain, and renewed
    // at 8801.
    if (!token.empty() && expires > 0 && int32_t(expires - LGoogleAuthNow()) >= 1200) return LProcessResultDone;
    const std::string id = ScopeIdentifier(scope);
    LProcessResult r = id.empty() ? LProcessResultFailed : LGoogleAuthRefresh(pi, kSection, id.c_str());
    // After a failed renewal the whole section goes, refresh token and scopes included, so the
    // next use needs a new sign-in. A stopped renewal leaves it in place.
    if (r == LProcessResultFailed) LUserSettingDeleteSection(kSection);
    return r;
}

// Makes sure that the token is fresh, then hands it out. The inner block ends the sub-progress
// before the final value is set on pi.
LProcessResult LGoogleDrive::AccessTokenGet(LProcessInterface& pi, LStringLongTemplate<char>& token) const {
    {
        LProcessInterfaceSubProcess sub(pi, 0, 0.5);
        LProcessResult r = AccessTokenRefreshIfExpired(sub, LCloudAuthScopeAppFiles);
        if (r != LProcessResultDone) return r;
    }
    LUserSettingGetPassword(kSection, "AccessToken", "", token);
    if (!token.len) return LProcessResultFailed;
    pi.SetProgress(1.0);
    return LProcessResultDone;
}

namespace {
struct Resource {
    std::string title, parent, id;
};
}  // namespace

// Finds a folder by fetching folders and shortcuts in one request and then walking the path
// through that table, one component at a time from "root". With create set, missing components are
// made on the way. On failure the id is left empty. The token must have been renewed before.
LProcessResult LGoogleDrive::GetFolderID(LProcessInterface& pi, const char* path, char* id, bool create) {
    id[0] = 0;
    if (!HaveToken()) return LProcessResultFailed;
    // An empty path and "/" both mean the root, which Drive accepts under the fixed id "root", so
    // no request is needed.
    if (!path || !*path || strcmp(path, "/") == 0) {
        strcpy(id, "root");
        return LProcessResultDone;
    }
    LJSONValue reply;
    {
        LProcessInterfaceSubProcess sub(pi, 0, 0.9);
        LProcessResult r = Get(sub, Collection(),
                               "q=" + Encode("(mimeType='application/vnd.google-apps.folder' or "
                                             "mimeType='application/vnd.google-apps.shortcut') and trashed=false") +
                                   "&fields=items(id,title,parents,mimeType,shortcutDetails)",
                               &reply);
        if (r != LProcessResultDone) return r;
    }
    const LJSONValue* items = Member(reply, "items");
    if (!items) return LProcessResultFailed;
    std::vector<Resource> table;
    for (uint64_t i = 0; i < items->elements.count; ++i) {
        const LJSONValue& e = *items->elements.data[i];
        Resource row;
        // A shortcut is entered under its target's id, so the walk continues inside the target
        // folder: the children there name the target as their parent, not the shortcut. A shortcut
        // without a target id fails the whole lookup.
        if (Text(e, "mimeType") == kShortcutType) {
            const LJSONValue* details = Member(e, "shortcutDetails");
            row.id = details ? Text(*details, "targetId") : "";
            if (row.id.empty()) return LProcessResultFailed;
        } else {
            row.id = Text(e, "id");
        }
        // The title gets the same slash replacement as in listings, so that it can equal a path
        // component.
        row.title = Slashless(Text(e, "title"));
        const LJSONValue* parents = Member(e, "parents");
        const LJSONValue* first = parents ? parents->GetElement(0) : nullptr;
        const LJSONValue* isRoot = first ? Member(*first, "isRoot") : nullptr;
        // For items at the top, Drive gives the real id of the root folder. Here it is replaced by
        // "root", the value that the walk starts from, or no first component would ever match.
        // Items without a parent are placed there too.
        if (!first || (isRoot && isRoot->type == LJSON_BOOL && isRoot->value.b))
            row.parent = "root";
        else
            row.parent = Text(*first, "id");
        table.push_back(row);
    }
    // Each return below this point has to switch the indeterminate state off again.
    pi.SetProgressIndeterminateOn();
    std::string current = "root";
    // One leading slash is skipped, so "/a/b" and "a/b" name the same folder.
    const char* p = path[0] == '/' ? path + 1 : path;
    for (;;) {
        const char* end = strchr(p, '/');
        std::string component = std::string(p, end ? size_t(end - p) : strlen(p)).substr(0, 259);
        // An empty component ends the walk, which lets a path with a trailing slash such as "a/"
        // resolve to "a".
        if (component.empty()) break;
        const Resource* found = nullptr;
        for (const Resource& row : table)
            if (row.parent == current && row.title == component) {
                // Drive allows several folders with the same title under one parent; the first in
                // the reply is taken.
                found = &row;
                break;
            }
        if (found) {
            current = found->id;
        } else if (!create) {
            pi.SetProgressIndeterminateOff();
            return LProcessResultFailed;
        } else {
            LJSONValue made;
            // The new folder's id becomes the parent for the next component. As no row in the
            // table has it as parent, the rest of the path is created as well: for "/a/b/c" with
            // only "a" present, "b" and then "c" are made.
            LProcessResult r = Send(pi, "POST", Collection() + "?supportsAllDrives=true",
                                    "{\"title\":" + J(component.c_str()) + ",\"parents\":[{\"id\":" +
                                        J(current.c_str()) + "}],\"mimeType\":" + J(kFolderType) + "}",
                                    &made);
            if (r != LProcessResultDone) {
                pi.SetProgressIndeterminateOff();
                return r;
            }
            current = Text(made, "id");
        }
        if (!end) break;
        p = end + 1;
    }
    pi.SetProgressIndeterminateOff();
    pi.SetProgress(1.0);
    CopyCut(id, current.c_str());
    return LProcessResultDone;
}

// Resolves the folder part first, without creating it, then searches in that folder by title.
// Folders are excluded from the search. The revision buffer may be null. The id is emptied up
// front, so it holds nothing after a failed lookup.
LProcessResult LGoogleDrive::GetFileID(LProcessInterface& pi, const char* path, char* id, char* revision) {
    id[0] = 0;
    if (revision) revision[0] = 0;
    if (!HaveToken()) return LProcessResultFailed;
    char folder[260], name[260], folderId[260];
    SplitPath(path, folder, name);
    LJSONValue reply;
    LProcessResult r = RunSteps(
        pi, {{0, 0.45, [&](LProcessInterface& sub) { return GetFolderID(sub, folder, folderId, false); }},
             {0.45, 0.45, [&](LProcessInterface& sub) {
                  // Names go in as quoted literals: a quote in a file name cannot end the literal early.
                  const std::string search = QueryLiteral(folderId) + " in parents and title=" + QueryLiteral(name) +
                                             " and mimeType!='application/vnd.google-apps.folder' and trashed=false";
                  return Get(sub, Collection(), "q=" + Encode(search) + "&fields=items(id,headRevisionId)", &reply);
              }}});
    if (r != LProcessResultDone) return r;
    const LJSONValue* items = Member(reply, "items");
    const LJSONValue* first = items ? items->GetElement(0) : nullptr;
    // No match is reported as Failed, the same result as for other failed lookups. When several
    // files share the title, the first one is used.
    if (!first) return LProcessResultFailed;
    CopyCut(id, Text(*first, "id").c_str());
    if (revision) CopyCut(revision, Text(*first, "headRevisionId").c_str());
    return LProcessResultDone;
}

LProcessResult LGoogleDrive::TestFileExists(LProcessInterface& pi, const char* remote) {
    pi.SetStatus("Looking for file on Google Drive", 0);
    char id[260], revision[260];
    // Done means that the file exists. The id and revision are needed only as buffers for the
    // lookup.
    return RunSteps(pi, {Renewal(*this, 0.02),
                         {0.02, 0.98, [&](LProcessInterface& sub) { return GetFileID(sub, remote, id, revision); }}});
}

LProcessResult LGoogleDrive::TestFolderExists(LProcessInterface& pi, const char* remote) {
    pi.SetStatus("Looking for folder in Google Drive", 0);
    LStringLongTemplate<char> token;
    LProcessResult r = AccessTokenGet(pi, token);
    if (r != LProcessResultDone) return r;
    char id[260];
    LProcessInterfaceSubProcess sub(pi, 0.2, 0.8);
    // The lookup runs with create off, so testing for a folder does not make one.
    return GetFolderID(sub, remote, id, false);
}

LProcessResult LGoogleDrive::GetFileList(LProcessInterface& pi, const char* folder, LList<LCloudFile>& list) {
    return ListWorker(pi, folder, list, "", false);
}

namespace {
// Builds the search condition that finds items marked through AddProperty. The visibility must be
// the same PUBLIC that AddProperty writes, or the marked items would not match.
std::string PropertyFilter(const char* key, const char* value) {
    return "properties has { key=" + LGoogleDrive::QueryLiteral(key) + " and value=" +
           LGoogleDrive::QueryLiteral(value) + " and visibility='PUBLIC' }";
}
}  // namespace

LProcessResult LGoogleDrive::GetFileList(LProcessInterface& pi, const char* folder, LList<LCloudFile>& list,
                                         const char* key, const char* value) {
    return ListWorker(pi, folder, list, PropertyFilter(key, value).c_str(), false);
}

LProcessResult LGoogleDrive::GetSharedFileList(LProcessInterface& pi, LList<LCloudFile>& list) {
    // The "/" skips the folder lookup and gives the entries paths of the form "/name"; the flag
    // replaces the parent condition with sharedWithMe.
    return ListWorker(pi, "/", list, "", true);
}

LProcessResult LGoogleDrive::GetSharedFileList(LProcessInterface& pi, LList<LCloudFile>& list, const char* key,
                                               const char* value) {
    return ListWorker(pi, "/", list, PropertyFilter(key, value).c_str(), true);
}

// Does the work for all four list functions: it resolves the folder, runs one search and adds an
// entry for each item. The filter is an extra search condition, left out when null or empty.
LProcessResult LGoogleDrive::ListWorker(LProcessInterface& pi, const char* folder, LList<LCloudFile>& list,
                                        const char* filter, bool sharedWithMe) {
    const bool root = !folder || !*folder || strcmp(folder, "/") == 0;
    char folderId[260] = "root";
    LJSONValue reply;
    LProcessResult r = RunSteps(
        pi, {TokenFetch(*this, 0.2),
             {0.2, 0.1,
              [&](LProcessInterface& sub) {
                  // For the root no request is sent, since folderId was set to "root" at its
                  // declaration.
                  return root ? LProcessResultDone : GetFolderID(sub, folder, folderId, false);
              }},
             {0.3, 0.6, [&](LProcessInterface& sub) {
                  std::string search = sharedWithMe ? "sharedWithMe and trashed=false"
                                                    : QueryLiteral(folderId) + " in parents and trashed=false";
                  if (filter && *filter) search += std::string(" and ") + filter;
                  return Get(sub, Collection(),
                             "q=" + Encode(search) +
                                 "&fields=items(id,mimeType,title,fileSize,shortcutDetails)&supportsAllDrives=true",
                             &reply);
              }}});
    if (r != LProcessResultDone) return r;
    const LJSONValue* items = Member(reply, "items");
    if (!items) return LProcessResultFailed;
    for (uint64_t i = 0; i < items->elements.count; ++i) {
        const LJSONValue& e = *items->elements.data[i];
        const std::string name = Slashless(Text(e, "title"));
        char path[260];
        // At the root the folder is left out, so "x" becomes "/x" and not "//x". The single-%s
        // format then just ignores the second argument. In the folder "/a" the same item becomes
        // "/a/x".
        snprintf(path, sizeof path, root ? "/%s" : "%s/%s", root ? name.c_str() : folder, name.c_str());
        // The size arrives as text. Items without one, such as folders, give an empty string and
        // so a size of 0.
        const uint64_t size = strtoull(Text(e, "fileSize").c_str(), nullptr, 10);
        const std::string type = Text(e, "mimeType");
        bool isFolder = type == kFolderType;
        // A shortcut counts as a folder when its target is one, so it can be opened like a folder.
        // If the target type is missing the call fails, and entries already added stay in the
        // list.
        if (type == kShortcutType) {
            const LJSONValue* details = Member(e, "shortcutDetails");
            const std::string target = details ? Text(*details, "targetMimeType") : "";
            if (target.empty()) return LProcessResultFailed;
            isFolder = target == kFolderType;
        }
        list.AddOrdered(new LCloudFile(name.c_str(), path, isFolder, size, Text(e, "id").c_str()));
    }
    pi.SetProgress(1.0);
    return LProcessResultDone;
}

// ---- Transfers

namespace {
const char* MimeType(const char* local) {
    const char* dot = strrchr(local, '.');
    const char* slash = strrchr(local, '/');
    // A dot before the last slash belongs to a directory: for "/a.b/file" there is no extension
    // and the general type is used. Matching ignores case, so ".JPG" is found too.
    if (!dot || (slash && dot < slash)) return "application/octet-stream";
    struct Row {
        const char* ext;
        const char* type;
    } static const kTypes[] = {{".zip", "application/zip"}, {".bkz", "application/zip"}, {".bmp", "image/bmp"},
                               {".gif", "image/gif"},       {".jpg", "image/jpeg"},      {".png", "image/png"},
                               {".tiff", "image/tiff"}};
    for (const Row& row : kTypes)
        if (strcasecmp(dot, row.ext) == 0) return row.type;
    return "application/octet-stream";
}
}  // namespace

// Sends metadata and content as one multipart request over its own TLS connection. The local file
// is streamed in blocks rather than loaded whole. All ids are resolved before the connection
// opens, and success requires both a 2xx status and a link in the reply.
LProcessResult LGoogleDrive::UploadFile(LProcessInterface& pi, const char* remote, const char* local, char* link,
                                        bool overwrite, char*) {
    pi.SetStatus("Uploading file to Google Drive", 0);
    if (access(local, F_OK) != 0) return LProcessResultFailed;
    if (pi.IsToStop()) return LProcessResultStopped;
    char folder[260], title[260], folderId[260], fileId[260] = {}, revision[260];
    SplitPath(remote, folder, title);
    {
        LProcessResult r = RunSteps(
            pi, {Renewal(*this, 0.02),
                 {0.02, 0.03, [&](LProcessInterface& sub) { return GetFolderID(sub, folder, folderId, true); }}});
        if (r != LProcessResultDone) return r;
    }
    // Read after the renewal step, because that step may have replaced the token.
    const std::string token = Password(kSection, "AccessToken");
    if (token.empty()) return LProcessResultFailed;
    bool replace = false;
    if (overwrite) {
        LProcessInterfaceSubProcess sub(pi, 0.03, 0.05);
        LProcessResult r = GetFileID(sub, remote, fileId, revision);
        if (r == LProcessResultStopped) return r;
        // Only a file that was found is replaced, by PUT to its id. Otherwise a POST creates a new
        // one. Without overwrite no search is made, and a file with the same title gets a second
        // one beside it.
        replace = r == LProcessResultDone;
    }
    const std::string host = ApiHost();
    LSSLSocketTCP socket;
    {
        LProcessInterfaceSubProcess sub(pi, 0.05, 0.1);
        LProcessResult r = ProcessHTTPSConnect(sub, socket, host.c_str(), 20000);
        if (r != LProcessResultDone) return r;
    }
    // The request head contains the access token, so nothing is sent until the socket reports that
    // encryption is on.
    if (!socket.IsSSLEnabled()) return LProcessResultFailed;
    struct stat st {};
    const uint64_t size = stat(local, &st) == 0 ? uint64_t(st.st_size) : 0;
    const std::string meta = "{\"title\":" + J(title) + ",\"parents\":[{\"id\":" + J(folderId) + "}]}";
    // The first part holds the title and parent as JSON, the second the file's bytes. The blank
    // line at the end of this text separates the second part's header from the content that
    // follows.
    const std::string preamble = std::string("--") + kBoundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" +
                                 meta + "\r\n\r\n--" + kBoundary + "\r\nContent-Type: " + MimeType(local) + "\r\n\r\n";
    const std::string closing = std::string("\r\n--") + kBoundary + "--";
    // Content-Length must count all that follows the head: with a preamble of 300 bytes, a file of
    // 1000 and a closing of 50 it is 1350. A change to the preamble or closing text must happen
    // before this sum.
    const std::string head = std::string(replace ? "PUT" : "POST") + " /upload/drive/v2/files" +
                             (replace ? std::string("/") + fileId : "") +
                             "?uploadType=multipart&supportsAllDrives=true HTTP/1.1\r\nHost: " + host +
                             "\r\nAuthorization: Bearer " + token +
                             "\r\nContent-Type: multipart/related; boundary=\"" + kBoundary +
                             "\"\r\nContent-Length: " + std::to_string(size + preamble.size() + closing.size()) +
                             "\r\nConnection: close\r\n\r\n";
    pi.SetStatus("Sending Request...", 1);
    LProcessResult r = ProcessSend(pi, socket, head.data(), head.size(), 20000);
    if (r == LProcessResultDone) r = ProcessSend(pi, socket, preamble.data(), preamble.size(), 20000);
    if (r != LProcessResultDone) return r;
    {
        // O_NONBLOCK keeps the open from waiting on something like a named pipe, and LOCK_NB keeps
        // the lock from waiting for a writer. If either fails, fd is -1 and the first read below
        // counts as empty, which ends the upload as failed.
        int fd = open(local, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0 && flock(fd, LOCK_SH | LOCK_NB) != 0) {
            close(fd);
            fd = -1;
        }
        std::unique_ptr<char[]> buf(new char[32768]);
        uint64_t sent = 0;
        LProcessInterfaceSubProcess body(pi, 0.2, 0.7);
        while (sent < size) {
            if (pi.IsToStop()) break;
            // The last block is shorter: 70000 bytes go out as 32768, 32768 and 4464.
            const size_t block = size_t(size - sent < 32768 ? size - sent : 32768);
            ssize_t got = fd >= 0 ? read(fd, buf.get(), block) : 0;
            // The length has already been announced, so a short read, for instance when the file
            // shrank meanwhile, cannot be made up for and ends the upload.
            if (got != ssize_t(block)) {
                if (fd >= 0) close(fd);
                return LProcessResultFailed;
            }
            r = ProcessSend(pi, socket, buf.get(), block, 47768);
            if (r != LProcessResultDone) {
                if (fd >= 0) close(fd);
                return r;
            }
            sent += block;
            body.SetProgress(double(sent) / double(size));
            char status[128];
            // Small files finish in at most two blocks and get no counter. A file of 65537 bytes
            // shows "32 of 64 KB" after its first block.
            if (size < 65537)
                snprintf(status, sizeof status, "Uploading file...");
            else
                snprintf(status, sizeof status, "Uploading file... [%llu of %llu KB]",
                         (unsigned long long)(sent / 1024), (unsigned long long)(size / 1024));
            pi.SetStatus(status, 1);
        }
        if (fd >= 0) close(fd);
        // The loop is left early only on a stop request; read and send errors have returned
        // already. The closing boundary is not sent then, so the server does not get a complete
        // request.
        if (sent < size) return LProcessResultStopped;
    }
    r = ProcessSend(pi, socket, closing.data(), closing.size(), 20000);
    if (r != LProcessResultDone) return r;
    // The reply runs to the close (the request asked for it); its size is bounded.
    int status = 0;
    std::string reply;
    r = lcloud::ReceiveToClose(pi, socket, status, reply, 60000, 1024 * 1024);
    if (r != LProcessResultDone) return r;
    if (status < 200 || status > 299) return LProcessResultFailed;
    if (reply.size() > 16383) reply.resize(16383);
    LJSONValue value;
    r = ReadJSON(pi, value, reply.c_str());
    if (r != LProcessResultDone) return r;
    const LJSONValue* alternate = Member(value, "alternateLink");
    // The link is required even when the caller passes no buffer for it, since it shows that the
    // reply describes a file.
    if (!alternate) return LProcessResultFailed;
    if (link) CopyCut(link, Text(value, "alternateLink").c_str());
    return LProcessResultDone;
}

LProcessResult LGoogleDrive::DownloadFile(LProcessInterface& pi, const char* remote, const char* local, unsigned,
                                          const char*) {
    pi.SetStatus("Downloading file from Google Drive", 0);
    pi.SetStatus("Downloading File...", 1);
    char id[260], revision[260];
    // The id and revision filled by the second step go into the third step's request. With
    // alt=media Drive returns the content instead of the metadata, and it is written to the local
    // path.
    return RunSteps(
        pi, {Renewal(*this, 0.02),
             {0.02, 0.13, [&](LProcessInterface& sub) { return GetFileID(sub, remote, id, revision); }},
             {0.15, 0.85, [&](LProcessInterface& sub) {
                  // Redirects are followed, but never from https to plain http (the transport refuses).
                  LStringLongTemplate<char> query(
                      ("revisionID=" + Encode(revision) + "&alt=media&supportsAllDrives=true").c_str());
                  LStringLongTemplate<char> headers(Bearer().c_str());
                  return LOAuthHTTPGetData(sub, Item(id).c_str(), query, headers, local, nullptr, nullptr, true);
              }}});
}

// ---- File management

namespace {
// A file's id, or a folder's when no file has that path.
LProcessResult ItemID(LProcessInterface& pi, const char* path, char* id) {
    char revision[260];
    LProcessResult r = LGoogleDrive::GetFileID(pi, path, id, revision);
    // Only Failed leads to the folder search; a stop request is passed on at once. A file
    // therefore wins over a folder with the same path.
    if (r == LProcessResultFailed) r = LGoogleDrive::GetFolderID(pi, path, id, false);
    return r;
}
}  // namespace

// Moves the item to the trash rather than erasing it for good. It works for files and folders
// alike, and the empty body goes out as a form.
LProcessResult LGoogleDrive::Delete(LProcessInterface& pi, const char* remote, unsigned) {
    pi.SetStatus("Moving Google Drive file to trash", 0);
    char id[260];
    return RunSteps(pi, {Renewal(*this, 0.02),
                         {0.02, 0.48, [&](LProcessInterface& sub) { return ItemID(sub, remote, id); }},
                         {0.5, 0.5, [&](LProcessInterface& sub) {
                              return Send(sub, "POST", Item(id) + "/trash", "", nullptr,
                                          "application/x-www-form-urlencoded");
                          }}});
}

LProcessResult LGoogleDrive::CreateSharingLink(LProcessInterface& pi, const char* remote, char* link) {
    pi.SetStatus("Get sharing link of file on Google drive", 0);
    link[0] = 0;
    char id[260];
    return RunSteps(pi, {Renewal(*this, 0.02),
                         {0.02, 0.48, [&](LProcessInterface& sub) { return ItemID(sub, remote, id); }},
                         {0.5, 0.5, [&](LProcessInterface& sub) {
                              LJSONValue ignored, item;
                              // Grants read access to anyone with the link. This comes before the
                              // link is read, so the link handed back already works for others.
                              LProcessResult r = Send(sub, "POST", Item(id) + "/permissions?supportsAllDrives=true",
                                                      "{\"role\":\"reader\",\"type\":\"anyone\",\"value\":\"\"}",
                                                      &ignored);
                              if (r != LProcessResultDone) return r;
                              // The permission reply describes the permission, not the file, so
                              // the item itself is fetched to get its link.
                              r = Get(sub, Item(id), "", &item);
                              if (r != LProcessResultDone) return r;
                              if (!Member(item, "alternateLink")) return LProcessResultFailed;
                              CopyCut(link, Text(item, "alternateLink").c_str());
                              return LProcessResultDone;
                          }}});
}

// The copy is made on the server, with no content passing through here. The source must be a file,
// while the target folder is created when missing. The last step uses the ids from both lookups.
LProcessResult LGoogleDrive::CopyFile(LProcessInterface& pi, const char* from, const char* to) {
    pi.SetStatus("Copying file", 0);
    pi.SetProgress(0);
    char id[260], revision[260], folder[260], name[260], folderId[260];
    SplitPath(to, folder, name);
    return RunSteps(pi, {Renewal(*this, 0.25),
                         {0.25, 0.25, [&](LProcessInterface& sub) { return GetFileID(sub, from, id, revision); }},
                         {0.5, 0.25, [&](LProcessInterface& sub) { return GetFolderID(sub, folder, folderId, true); }},
                         {0.75, 0.25, [&](LProcessInterface& sub) {
                              return Send(sub, "POST", Item(id) + "/copy?supportsAllDrives=true",
                                          "{\"title\":" + J(name) + ",\"parents\":[{\"id\":" + J(folderId) + "}]}",
                                          nullptr);
                          }}});
}

LProcessResult LGoogleDrive::MoveFile(LProcessInterface& pi, const char* from, const char* to) {
    pi.SetStatus("Moving file", 0);
    pi.SetProgress(0);
    char id[260], revision[260], fromFolder[260], toFolder[260], name[260], oldId[260], newId[260];
    SplitPath(from, fromFolder, name);
    SplitPath(to, toFolder, name);
    return RunSteps(pi, {Renewal(*this, 0.2),
                         {0.2, 0.2, [&](LProcessInterface& sub) { return GetFileID(sub, from, id, revision); }},
                         {0.4, 0.2, [&](LProcessInterface& sub) { return GetFolderID(sub, fromFolder, oldId, false); }},
                         {0.6, 0.2, [&](LProcessInterface& sub) { return GetFolderID(sub, toFolder, newId, true); }},
                         {0.8, 0.2, [&](LProcessInterface& sub) {
                              // Adding the new parent and removing the old one in a single request
                              // means that the file is not seen in both folders or in neither. Its
                              // id stays the same.
                              return Send(sub, "PUT",
                                          Item(id) + "?addParents=" + Encode(newId) + "&removeParents=" +
                                              Encode(oldId) + "&supportsAllDrives=true",
                                          "", nullptr);
                          }}});
}

// Creates missing parents too. A folder that already exists is simply found, so calling this twice
// does not make a second one.
LProcessResult LGoogleDrive::CreateFolder(LProcessInterface& pi, const char* path) {
    pi.SetStatus("Creating folder", 0);
    char id[260];
    return RunSteps(pi, {Renewal(*this, 0.5),
                         {0.5, 0.5, [&](LProcessInterface& sub) { return GetFolderID(sub, path, id, true); }}});
}

LProcessResult LGoogleDrive::ShareFolder(LProcessInterface& pi, const char* path, const char* email,
                                         const char* message, bool readOnly) {
    // The address is checked before any request, so a malformed one costs no network call and does
    // not reach the permission body.
    if (!LEmail::ValidateAddressSingle(email)) return LProcessResultFailed;
    char status[260];
    snprintf(status, sizeof status, "Sharing folder \"%s\" to \"%s\"", BaseName(path).c_str(), email);
    pi.SetStatus(status, 0);
    char id[260];
    return RunSteps(pi, {Renewal(*this, 0.25),
                         {0.25, 0.25, [&](LProcessInterface& sub) { return GetFolderID(sub, path, id, false); }},
                         {0.5, 0.5, [&](LProcessInterface& sub) {
                              std::string url = Item(id) + "/permissions?supportsAllDrives=true";
                              // A message switches to a URL that also asks Drive to send the
                              // notification mail. Without one, neither parameter is sent.
                              if (message && *message)
                                  url = Item(id) + "/permissions?emailMessage=" + Encode(message).substr(0, 259) +
                                        "&sendNotificationEmail=true&supportsAllDrives=true";
                              return Send(sub, "POST", url,
                                          std::string("{\"role\":") + (readOnly ? "\"reader\"" : "\"writer\"") +
                                              ",\"type\":\"user\",\"value\":" + J(email) + "}",
                                          nullptr);
                          }}});
}

LProcessResult LGoogleDrive::GetSharedFolderMembers(LProcessInterface& pi, const char* path,
                                                    LList<LCloudShareMember>& members) {
    char id[260];
    LProcessResult r =
        RunSteps(pi, {Renewal(*this, 0.25),
                      {0.25, 0.25, [&](LProcessInterface& sub) { return GetFolderID(sub, path, id, false); }}});
    if (r != LProcessResultDone) return r;
    LJSONValue reply;
    r = Get(pi, Item(id) + "/permissions?supportsAllDrives=true", "", &reply);
    if (r != LProcessResultDone) return r;
    const LJSONValue* items = Member(reply, "items");
    if (!items) return LProcessResultFailed;
    for (uint64_t i = 0; i < items->elements.count; ++i) {
        const LJSONValue& e = *items->elements.data[i];
        const std::string role = Text(e, "role");
        auto* member = new LCloudShareMember;
        // Writers, organizers and file organizers give 1, readers 2, and any other role, such as
        // owner, 0. The comparison ignores case.
        member->accessLevel = (strcasecmp(role.c_str(), "writer") == 0 || strcasecmp(role.c_str(), "organizer") == 0 ||
                               strcasecmp(role.c_str(), "fileOrganizer") == 0)
                                  ? 1
                                  : strcasecmp(role.c_str(), "reader") == 0 ? 2 : 0;
        CopyCut(member->email, Text(e, "emailAddress").c_str());
        // The comparison is by access level alone; members with equal levels count as equal,
        // whatever their address.
        members.AddOrdered(member, [](const LCloudShareMember* a, const LCloudShareMember* b) {
            return a->accessLevel - b->accessLevel;
        });
    }
    return LProcessResultDone;
}

// Turns an address into the id that Drive uses for that user's permissions. An empty id in the
// reply is reported as a failure, so UnshareFolder does not build a delete URL without one.
LProcessResult LGoogleDrive::GetPermissionID(LProcessInterface& pi, const char* email, char* id) {
    id[0] = 0;
    if (!LEmail::ValidateAddressSingle(email)) return LProcessResultFailed;
    LJSONValue reply;
    LProcessResult r = RunSteps(pi, {TokenFetch(*this, 0.33), {0.33, 0.67, [&](LProcessInterface& sub) {
                                          // The address is a path segment: escaped, so it cannot change
                                          // the request's path or query.
                                          return Get(sub, ApiBase() + "/drive/v2/permissionIds/" + Encode(email),
                                                     "", &reply);
                                      }}});
    if (r != LProcessResultDone) return r;
    CopyCut(id, Text(reply, "id").c_str());
    return id[0] ? LProcessResultDone : LProcessResultFailed;
}

// Removes one user's permission from a folder. Drive deletes permissions by id and not by address,
// so both the folder id and the permission id are resolved first.
LProcessResult LGoogleDrive::UnshareFolder(LProcessInterface& pi, const char* path, const char* email) {
    if (!LEmail::ValidateAddressSingle(email)) return LProcessResultFailed;
    char status[260];
    snprintf(status, sizeof status, "Unsharing folder %s from %s", BaseName(path).c_str(), email);
    pi.SetStatus(status, 0);
    char id[260], permission[260];
    LProcessResult r =
        RunSteps(pi, {Renewal(*this, 0.25),
                      {0.25, 0.5, [&](LProcessInterface& sub) { return GetFolderID(sub, path, id, false); }}});
    if (r != LProcessResultDone) return r;
    r = GetPermissionID(pi, email, permission);
    if (r != LProcessResultDone) return r;
    // Built after the lookups, which may have renewed the token.
    LStringLongTemplate<char> headers(Bearer().c_str());
    LProcessInterfaceSubProcess sub(pi, 0.75, 0.25);
    return LOAuthHTTPDelete(sub, (Item(id) + "/permissions/" + Encode(permission) + "?supportsAllDrives=true").c_str(),
                            headers, nullptr);
}

// Adding a shared folder to the user's own Drive means placing a shortcut to it in the folder part
// of target.
LProcessResult LGoogleDrive::MountSharedFolder(LProcessInterface& pi, LCloudFile& entry, const char* target) {
    char folder[260], name[260];
    SplitPath(target, folder, name);
    return CreateShortcut(pi, entry, folder);
}

LProcessResult LGoogleDrive::AddProperty(LProcessInterface& pi, LCloudFile& entry, const char* key,
                                         const char* value) {
    return AddProperty(pi, entry.id, key, value);
}

// The property is written as PUBLIC, the visibility that PropertyFilter searches for; change both
// together. This overload fetches the token itself, so callers need only supply an id.
LProcessResult LGoogleDrive::AddProperty(LProcessInterface& pi, const char* id, const char* key, const char* value) {
    pi.SetStatus("Adding property...", 0);
    LProcessResult r = RunSteps(pi, {TokenFetch(*this, 0.2)});
    if (r != LProcessResultDone) return r;
    return Send(pi, "POST", Item(id) + "/properties",
                "{\"key\":" + J(key) + ",\"value\":" + J(value) + ",\"visibility\":\"PUBLIC\"}", nullptr);
}

LProcessResult LGoogleDrive::AddFileProperty(LProcessInterface& pi, const char* path, const char* key,
                                             const char* value) {
    char id[260], revision[260];
    return RunSteps(pi, {{0, 0.2, [&](LProcessInterface& sub) { return GetFileID(sub, path, id, revision); }},
                         {0.2, 0.8, [&](LProcessInterface& sub) { return AddProperty(sub, id, key, value); }}});
}

// Differs from AddFileProperty in the lookup alone: GetFileID excludes folders, so a folder path
// has to go through GetFolderID.
LProcessResult LGoogleDrive::AddFolderProperty(LProcessInterface& pi, const char* path, const char* key,
                                               const char* value) {
    char id[260];
    return RunSteps(pi, {{0, 0.2, [&](LProcessInterface& sub) { return GetFolderID(sub, path, id, false); }},
                         {0.2, 0.8, [&](LProcessInterface& sub) { return AddProperty(sub, id, key, value); }}});
}

LProcessResult LGoogleDrive::CreateShortcut(LProcessInterface& pi, LCloudFile& entry, const char* folder) {
    return CreateShortcut(pi, entry.name, entry.id, folder);
}

// The destination folder must already exist, as it is looked up without create. The shortcut is an
// item of its own that carries the target's id.
LProcessResult LGoogleDrive::CreateShortcut(LProcessInterface& pi, const char* title, const char* targetId,
                                            const char* folder) {
    char status[260];
    snprintf(status, sizeof status, "Creating shortcut to %s...", title);
    pi.SetStatus(status, 0);
    char folderId[260];
    LJSONValue reply;
    LProcessResult r = RunSteps(
        pi, {TokenFetch(*this, 0.2),
             {0.2, 0.2, [&](LProcessInterface& sub) { return GetFolderID(sub, folder, folderId, false); }},
             {0.4, 0.6, [&](LProcessInterface& sub) {
                  return Send(sub, "POST", Collection(),
                              "{\"title\":" + J(title) + ",\"mimeType\":" + J(kShortcutType) +
                                  ",\"shortcutDetails\":{\"targetId\":" + J(targetId) + "},\"parents\":[{\"id\":" +
                                  J(folderId) + "}]}",
                              &reply);
              }}});
    if (r != LProcessResultDone) return r;
    // A reply without an id is taken as a failure even though the request itself went through.
    return Text(reply, "id").empty() ? LProcessResultFailed : LProcessResultDone;
}

LProcessResult LGoogleDrive::CreateFileShortcut(LProcessInterface& pi, const char* path, const char* folder) {
    char id[260], revision[260];
    return RunSteps(pi, {{0, 0.2, [&](LProcessInterface& sub) { return GetFileID(sub, path, id, revision); }},
                         {0.2, 0.8, [&](LProcessInterface& sub) {
                              // The shortcut's title loses the extension: "/docs/report.pdf" gets
                              // a shortcut called "report".
                              return CreateShortcut(sub, BaseName(path).c_str(), id, folder);
                          }}});
}

LProcessResult LGoogleDrive::CreateFolderShortcut(LProcessInterface& pi, const char* path, const char* folder) {
    char id[260];
    return RunSteps(pi, {{0, 0.2, [&](LProcessInterface& sub) { return GetFolderID(sub, path, id, false); }},
                         {0.2, 0.8, [&](LProcessInterface& sub) {
                              // The folder's name goes through the same BaseName, so a folder
                              // "v1.2" gets a shortcut titled "v1".
                              return CreateShortcut(sub, BaseName(path).c_str(), id, folder);
                          }}});
}
