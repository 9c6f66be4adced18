// Text helpers the cloud clients share.
#include "lcloudtext.h"

#include <llib/core/lstring.h>
#include <llib/net/lhttp.h>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace lcloud {

namespace {
// Lets the JSON escaper append straight to the caller's string. It holds a reference, so the
// string must outlive the writer.
struct StringWriter {
    std::string& s;
    void Put(char c) { s.push_back(c); }
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes form encoding: "a%2Fb+c" becomes "a/b c". A '%' without two hex digits after it stays as
// it is, and a decoded zero byte is dropped so the result cannot end early when read as a C
// string.
std::string FormDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            char d = char(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            if (d) out += d;
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}
}  // namespace

void CopyCut(char* out, const char* text) {
    // A null text counts as empty. At most 259 bytes are looked at, so out[n] lands on index 259
    // at the latest.
    size_t n = text ? strnlen(text, 259) : 0;
    if (n) memcpy(out, text, n);
    out[n] = 0;
}

std::string J(const char* text) {
    std::string out = "\"";
    StringWriter w{out};
    // The writer appends to out, which already holds the opening quote; a null text therefore
    // gives an empty literal, two quotes.
    LJSONEscapeStringToWriter(w, text ? text : "");
    return out + '"';
}

std::string FormField(const std::string& form, const char* key) {
    size_t pos = 0;
    while (pos <= form.size()) {
        size_t end = form.find('&', pos);
        if (end == std::string::npos) end = form.size();
        const std::string pair = form.substr(pos, end - pos);
        const size_t eq = pair.find('=');
        // Keys are compared after decoding, and the first match wins over later duplicates. A pair
        // without '=' is a key with an empty value.
        if (FormDecode(pair.substr(0, eq)) == key) return eq == std::string::npos ? "" : FormDecode(pair.substr(eq + 1));
        pos = end + 1;
    }
    return "";
}

std::string RandomHex(size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    if (getrandom(raw.data(), raw.size(), 0) != ssize_t(raw.size())) {
        int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            (void)!read(fd, raw.data(), raw.size());
            close(fd);
        }
    }
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    // High half first, two digits per byte: 0x3F gives "3f", and 16 bytes give 32 characters.
    for (unsigned char b : raw) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

const LJSONValue* Member(const LJSONValue& object, const char* name) {
    return object.type == LJSON_OBJECT ? object.GetMember(name) : nullptr;
}

std::string Text(const LJSONValue& object, const char* name) {
    const LJSONValue* m = Member(object, name);
    if (!m || m->type != LJSON_STRING) return "";
    return std::string(m->GetString()).substr(0, 259);
}

LProcessResult ReadJSON(LProcessInterface& pi, LJSONValue& value, const char* text) {
    LJSONValueReader reader;
    return reader.Read(pi, value, text ? text : "");
}

LProcessResult ReceiveToClose(LProcessInterface& pi, LSSLSocketTCP& socket, int& status, std::string& body,
                              unsigned ms, size_t limit) {
    std::string raw;
    char piece[4096];
    for (;;) {
        size_t got = 0;
        LProcessResult r = ProcessRecvReady(pi, socket, piece, sizeof piece, got, ms);
        if (r == LProcessResultStopped) return r;
        // Zero bytes received means the peer has closed. A failed receive also ends the loop, and
        // the parser then judges what has arrived.
        if (r != LProcessResultDone || got == 0) break;
        raw.append(piece, got);
        if (raw.size() > limit) return LProcessResultFailed;
    }
    return LHTTPParseResponse(raw.data(), raw.size(), status, body);
}

}  // namespace lcloud
