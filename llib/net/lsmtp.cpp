/*
 * Sends an email over SMTP, either through a configured mail host or straight to the mail
 * exchanger of the recipient's domain. Process checks the texts, connects and hands the socket to
 * a Conversation, whose Run keeps the protocol order: greeting, HELO or EHLO, STARTTLS and login
 * where wanted, MAIL FROM, RCPT TO, DATA, QUIT. Commands and replies alternate on that one socket,
 * and RecvReply feeds received bytes to an LSMTPReplyParser until a final line gives the code. The
 * message writers stream headers, text and base64 attachments between the 354 reply and the
 * closing dot. For several recipients without a host, DeliverDirectly calls Process again with one
 * address at a time.
 */
#include <llib/net/lsmtp.h>

#include <llib/core/lbase64.h>
#include <llib/core/ldatetime.h>
#include <llib/core/lfile.h>
#include <llib/data/lsettings.h>

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

namespace {

// Limits in milliseconds. This one covers both the TCP connect and a TLS handshake; the reply
// limits apply to each receive and not to a whole reply.
constexpr unsigned kConnectMs = 60000;
constexpr unsigned kCommandMs = 20000;
constexpr unsigned kBodyMs = 30000;
constexpr unsigned kReplyMs = 60000;
constexpr unsigned kEhloReplyMs = 40000;
// A reply longer than this is not a mail server talking.
constexpr size_t kMaxReplyBytes = 65536;

// Counts bytes, not characters. The limits of 258 and 259 used below keep texts within 260-byte
// buffers.
std::string Cut(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

LProcessResult SendText(LProcessInterface& pi, LSSLSocketTCP& socket, const std::string& text,
                        unsigned ms = kCommandMs) {
    return ProcessSend(pi, socket, text.data(), text.size(), ms);
}

// A steady clock, so that setting the system time cannot stall or rush the progress reports that
// are spaced by it.
uint64_t NowMs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Goes by the last dot and ignores case: "take.1.WAV" gives audio/wav, while a name without a dot
// gets the general binary type.
const char* ContentTypeOf(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        const char* ext = name.c_str() + dot;
        if (strcasecmp(ext, ".wav") == 0) return "audio/wav";
        if (strcasecmp(ext, ".mp3") == 0) return "audio/mpeg";
    }
    return "application/octet-stream";
}

// Reads until the parser has seen the final line of one reply. Bytes behind that line in the same
// chunk are dropped, so a command may be sent only after the reply to the one before has been
// read.
LProcessResult RecvReply(LProcessInterface& pi, LSSLSocketTCP& socket, LSMTPReplyParser& parser, unsigned ms) {
    size_t total = 0;
    while (!parser.Done()) {
        char chunk[512];
        size_t got = 0;
        LProcessResult r = ProcessRecvReady(pi, socket, chunk, sizeof chunk, got, ms);
        if (r != LProcessResultDone) return r;
        // A receive that succeeds without data counts as failure; otherwise the loop could spin
        // without ever completing the reply.
        if (got == 0) return LProcessResultFailed;
        total += got;
        parser.Feed(chunk, got);
        // Checked after feeding, so a reply that completes in the very chunk that crosses the
        // limit is still accepted.
        if (!parser.Done() && total > kMaxReplyBytes) return LProcessResultFailed;
    }
    return LProcessResultDone;
}

}  // namespace

// ---- Address list

LEmailAddressListIterator::LEmailAddressListIterator(const char* list) : pPos(list ? list : "") { Take(); }

// Copies one address into aCurrent and leaves pPos on what follows it, past any blanks: a comma,
// other text or the end. Next relies on that position to tell whether the list goes on.
void LEmailAddressListIterator::Take() {
    size_t n = 0;
    while (*pPos && *pPos != ' ' && *pPos != '\t' && *pPos != ',') {
        // The copy stops at 259 characters to leave room for the terminator, but pPos still runs
        // to the end of the address, so the rest is not taken for another one.
        if (n < 259) aCurrent[n++] = *pPos;
        ++pPos;
    }
    aCurrent[n] = 0;
    while (*pPos && static_cast<unsigned char>(*pPos) < 33) ++pPos;
}

bool LEmailAddressListIterator::Next() {
    if (!aCurrent[0]) return false;
    if (*pPos != ',') {
        aCurrent[0] = 0;
        return false;
    }
    ++pPos;
    while (*pPos && static_cast<unsigned char>(*pPos) < 33) ++pPos;
    Take();
    return aCurrent[0] != 0;
}

// ---- RFC 2047

void LRFC2047Encode(char* out, const char* text, size_t outSize) {
    if (!out || outSize == 0) return;
    if (!text) text = "";
    size_t n = 0;
    // Drops what does not fit and holds back one byte for the terminator. A byte grows to three
    // characters at worst, so a subject cut to 259 bytes needs at most 10 + 777 + 2 = 789
    // characters, well within the callers' 2048.
    auto put = [&](char c) {
        if (n + 1 < outSize) out[n++] = c;
    };
    bool high = false;
    // One byte outside ASCII is enough to encode the whole text; pure ASCII goes out unchanged.
    for (const char* p = text; *p; ++p) high = high || static_cast<unsigned char>(*p) >= 0x80;
    if (!high) {
        for (const char* p = text; *p; ++p) put(*p);
    } else {
        static const char kHex[] = "0123456789ABCDEF";
        for (const char* p = "=?utf-8?q?"; *p; ++p) put(*p);
        for (const char* p = text; *p; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            // Besides non-ASCII bytes this escapes blanks, controls and the characters that have a
            // meaning within an encoded word. "Zoë" becomes =?utf-8?q?Zo=C3=AB?= and a space
            // becomes =20.
            if (c < '!' || c >= 0x80 || c == '?' || c == '_' || c == '=') {
                put('=');
                put(kHex[c >> 4]);
                put(kHex[c & 15]);
            } else {
                put(char(c));
            }
        }
        put('?');
        put('=');
    }
    out[n] = 0;
}

// ---- Replies

bool LSMTPReplyParser::Feed(const char* data, size_t n) {
    // State is kept between calls, so a reply may arrive split at any byte. Feeding stops at the
    // final line, and later bytes leave the result untouched.
    for (size_t i = 0; i < n && !bDone; ++i) {
        char c = data[i];
        if (bWantText && c != '\r' && c != '\n') {
            // The text kept for error messages starts after the first colon of the reply and runs
            // on through later lines without their line ends: "550 rejected: no such user" leaves
            // " no such user".
            if (bColonSeen) {
                if (nText < 259) errorText[nText++] = c;
                errorText[nText] = 0;
            } else if (c == ':') {
                bColonSeen = true;
            }
        }
        if (c == '\n') {
            aLine[nLine] = 0;
            // Tested before the final-line check, because the extension may stand on the last line
            // ("250 STARTTLS") as well as on a continued one ("250-STARTTLS").
            if (strstr(aLine, "STARTTLS")) startTLSOffered = true;
            // A hyphen after the three digits means that more lines follow. "250-SIZE" continues,
            // "250 OK" ends the reply, and a line too short to hold a fourth character ends it
            // too.
            if (nLine < 4 || aLine[3] != '-') {
                code = atoi(aLine);
                bDone = true;
            }
            nLine = 0;
            continue;
        }
        // The excess of a long line is dropped; the number and the hyphen sit in its first four
        // characters and survive.
        if (nLine < 258) aLine[nLine++] = c;
    }
    // A chunk that ends inside a line: its number is the provisional code.
    if (!bDone && nLine >= 4 && code == 0) {
        // The final line overwrites this value. It matters when the reply breaks off, since the
        // receive functions below hand out the code on failure as well.
        aLine[nLine] = 0;
        code = atoi(aLine);
    }
    return bDone;
}

// The outputs are cleared first and filled even when receiving fails, so check the result before
// trusting code. A null errorText means that no text is collected.
LProcessResult ProcessSendEmailSMTPRecv(LProcessInterface& pi, LSSLSocketTCP& socket, int& code, char* errorText) {
    code = 0;
    if (errorText) errorText[0] = 0;
    LSMTPReplyParser parser(errorText != nullptr);
    LProcessResult r = RecvReply(pi, socket, parser, kReplyMs);
    code = parser.code;
    // Copies the parser's whole array, so the caller's buffer must be at least that large; Run
    // passes 260 characters.
    if (errorText) memcpy(errorText, parser.errorText, sizeof parser.errorText);
    return r;
}

// Differs from the plain receive in its shorter time limit and in reporting STARTTLS. The flag is
// reset on each call, so it describes the latest EHLO reply only.
LProcessResult ProcessSendEmailSMTPRecvEhloResponse(LProcessInterface& pi, LSSLSocketTCP& socket,
                                                    bool& startTlsOffered, int& code) {
    code = 0;
    startTlsOffered = false;
    LSMTPReplyParser parser(false);
    LProcessResult r = RecvReply(pi, socket, parser, kEhloReplyMs);
    code = parser.code;
    startTlsOffered = parser.startTLSOffered;
    return r;
}

// ---- Message

std::string LEmailSetting(const char* section, const char* name, const char* defaultValue) {
    LStringLongTemplate<char> value;
    LUserSettingGetString(section, name, defaultValue, value);
    return value.c_str();
}

bool LEmailHasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// Tries numbered candidates until one does not occur in the body: if the body holds the one ending
// in 0, the one ending in 1 is tried. Attachments need no search, because base64 has no hyphen and
// so cannot form a "--" delimiter line.
std::string LEmailBoundary(const std::string& body) {
    char boundary[64];
    for (int i = 0; i < 100; ++i) {
        snprintf(boundary, sizeof boundary, "gc0p4Jq0M2Yt08jU534c%d", i);
        if (body.find(boundary) == std::string::npos) break;
    }
    return boundary;
}

// Accepts both kinds of slash, so "C:\rec\a.wav" and "/rec/a.wav" both give "a.wav". A path that
// ends in a slash gives an empty name.
std::string LEmailAttachmentName(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return Cut(slash == std::string::npos ? path : path.substr(slash + 1), 258);
}

std::string LEmailDateNow() {
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    long offset = t.tm_gmtoff;
    char sign = offset < 0 ? '-' : '+';
    // The sign is taken off before dividing, as hours and minutes would otherwise both come out
    // negative. An offset of -12600 seconds prints as -0330: 12600 / 3600 = 3 and 210 % 60 = 30.
    if (offset < 0) offset = -offset;
    char text[80];
    snprintf(text, sizeof text, "%s, %.2d %s 20%.2d %.2d:%.2d:%.2d %c%.2ld%.2ld", LDateTime::szWeekDays[t.tm_wday],
             t.tm_mday, LDateTime::szMonths[t.tm_mon], t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec, sign,
             offset / 3600, (offset / 60) % 60);
    return text;
}

LProcessResult ProcessSendEmailSMTPDataMessageContent(LProcessInterface& pi, LSSLSocketTCP& socket,
                                                      const char* body) {
    // Every line end (CR LF, and also a lone LF or CR, which SMTP does not allow bare) goes out as
    // CR LF, so that no line of the text can pass for the end of the data at any server.
    std::string text = body ? body : "";
    size_t pos = 0;
    // The bound includes text.size(), so a text that ends in a line break makes one more round
    // with an empty line, which sends nothing. An empty body sends nothing either.
    while (pos <= text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        bool lineEnd = end != std::string::npos;
        if (!lineEnd) end = text.size();
        std::string line = text.substr(pos, end - pos);
        // CR LF counts as one line end, a lone CR or LF as one each. The last line has none; pos
        // then moves past the end to stop the loop.
        if (lineEnd) pos = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
        else pos = text.size() + 1;
        for (;;) {
            std::string piece;
            bool folded = line.size() > 700;
            // Lines over 700 bytes are folded to stay below SMTP's limit of 1000 characters a
            // line. Without blanks, a line of 1500 bytes goes out as 700, 700 and 100.
            if (folded) {
                size_t cut = 700;
                // Looks backwards for the last blank in the first 700 bytes and cuts behind it, so
                // the blank stays with the first piece. Without one the cut stays at 700.
                for (size_t i = 699; i >= 1; --i)
                    if (line[i] == ' ') {
                        cut = i + 1;
                        break;
                    }
                piece = line.substr(0, cut);
                line.erase(0, cut);
            } else {
                piece = line;
            }
            // SMTP ends the data at a line holding a single dot, and receivers strip one leading
            // dot from other lines. This must come after folding, since a fold can put a dot at
            // the start of a new line.
            if (!piece.empty() && piece[0] == '.') piece.insert(piece.begin(), '.');
            // A folded piece needs its own line end. The last piece gets one only if the text had
            // one there; the terminator sent by Run begins with CR LF and closes an open line.
            if (folded || lineEnd) piece += "\r\n";
            if (!piece.empty()) {
                LProcessResult r = SendText(pi, socket, piece, kBodyMs);
                if (r != LProcessResultDone) return r;
            }
            if (!folded) break;
        }
    }
    return LProcessResultDone;
}

// The blank line after the type ends the open header section, either that of the whole message or
// that of the first multipart part.
LProcessResult ProcessSendEmailSMTPDataMessage(LProcessInterface& pi, LSSLSocketTCP& socket, const char* body) {
    LProcessResult r = SendText(pi, socket, "Content-Type: text/plain; charset=\"utf-8\"\r\n\r\n");
    if (r != LProcessResultDone) return r;
    return ProcessSendEmailSMTPDataMessageContent(pi, socket, body);
}

LProcessResult ProcessSendEmailStringBase64(LProcessInterface& pi, LSSLSocketTCP& socket, const unsigned char* data,
                                            size_t len) {
    std::string text;
    // Encoded as a whole and split afterwards, so padding can occur only at the very end. 60 bytes
    // give 80 characters, sent as lines of 76 and 4.
    LBase64EncodeTo(data, len, kLBase64NoLineBreaks, [&](char c) { text += c; });
    for (size_t i = 0; i < text.size(); i += 76) {
        LProcessResult r = SendText(pi, socket, text.substr(i, 76) + "\r\n");
        if (r != LProcessResultDone) return r;
    }
    return LProcessResultDone;
}

// Passes the file to the callback as base64 lines with CR LF included. It returns an
// LProcessResult, or -1 if the file cannot be opened, locked or examined, or is empty; that is why
// the return type is int.
int LEmailFileBase64Lines(LProcessInterface& pi, const char* path, double progressStart, double progressSpan,
                          const std::function<LProcessResult(const std::string&)>& line) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    // The shared lock lasts until the file is closed. Refusing a size of zero also protects the
    // division in the progress calculation below.
    if (flocktimed(fd, LOCK_SH, 1000) != 0 || fstat(fd, &st) != 0 || st.st_size <= 0) {
        close(fd);
        return -1;
    }
    pi.SetProgress(progressStart);
    uint64_t lastProgress = NowMs();
    off_t offset = 0;
    LProcessResult result = LProcessResultDone;
    for (;;) {
        // 57 bytes encode to exactly 76 characters. As 57 is a multiple of 3, a full block has no
        // padding and the lines join into one base64 stream.
        unsigned char block[57];
        ssize_t n = read(fd, block, sizeof block);
        if (n <= 0) break;
        offset += n;
        std::string text;
        LBase64EncodeTo(block, size_t(n), kLBase64NoLineBreaks, [&](char c) { text += c; });
        result = line(text + "\r\n");
        if (result != LProcessResultDone) break;
        if (pi.IsToStop()) {
            result = LProcessResultStopped;
            break;
        }
        // Reports at most about twice a second; otherwise every 57 bytes would trigger an update.
        if (NowMs() - lastProgress >= 500) {
            lastProgress = NowMs();
            pi.SetProgress(progressStart + double(offset) * progressSpan / double(st.st_size));
        }
    }
    close(fd);
    return result;
}

LProcessResult ProcessSendEmailSMTPSendDataBase64(LProcessInterface& pi, LSSLSocketTCP& socket, const char* path,
                                                  double progressStart, double progressSpan) {
    int r = LEmailFileBase64Lines(pi, path, progressStart, progressSpan,
                                  [&](const std::string& text) { return SendText(pi, socket, text); });
    // A file that cannot be read leaves its part empty; a stop is seen by the caller.
    return r == -1 || r == LProcessResultStopped ? LProcessResultDone : r;
}

// Writes everything between the 354 reply and the closing dot, but not the dot itself, which Run
// sends. Without attachments the message is a single text part, otherwise a multipart one.
LProcessResult ProcessSendEmailSMTPData(LProcessInterface& pi, EmailSMTPSendProcess& mail, LSSLSocketTCP& socket,
                                        const char* sender) {
    pi.SetProgress(0.2);
    pi.SetStatus("Sending Message Text", 1);
    char subject[2048];
    LRFC2047Encode(subject, Cut(mail.subject, 259).c_str(), sizeof subject);
    // No blank line at the end: the header section stays open, because the Content-Type line that
    // follows belongs to it. Process has refused line breaks in the subject and addresses, so each
    // field stays on its own line.
    std::string head = "MIME-Version: 1.0\r\nFrom: " + Cut(sender, 259) + "\r\nTo: " + Cut(mail.recipients, 259) +
                       "\r\nSubject: " + subject + "\r\nDate: " + LEmailDateNow() + "\r\nX-Mailer: Quelor " +
                       LEmailSetting("Settings", "ProductWebHost", "www.tolviksoftware.com") +
                       "\r\n";
    LProcessResult r = SendText(pi, socket, head);
    if (r != LProcessResultDone) return r;
    if (mail.attachments.empty()) return ProcessSendEmailSMTPDataMessage(pi, socket, mail.body.c_str());

    std::string boundary = LEmailBoundary(mail.body);
    // The blank line ends the message headers, and the first delimiter opens the part that the
    // text goes into.
    r = SendText(pi, socket, "Content-Type: multipart/mixed; boundary=" + boundary + "\r\n\r\n--" + boundary + "\r\n");
    if (r == LProcessResultDone) r = ProcessSendEmailSMTPDataMessage(pi, socket, mail.body.c_str());
    if (r != LProcessResultDone) return r;
    pi.SetProgress(0.3);
    pi.SetStatus("Sending Message Attachment(s)", 1);
    const size_t n = mail.attachments.size();
    for (size_t j = 0; j < n; ++j) {
        char name[2048];
        LRFC2047Encode(name, LEmailAttachmentName(mail.attachments[j]).c_str(), sizeof name);
        // The CR LF before the delimiter belongs to the delimiter, so the part before it may end
        // with or without a line end of its own.
        std::string part = "\r\n--" + boundary + "\r\nContent-Type: " + ContentTypeOf(name) + "; name=\"" + name +
                           "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" +
                           name + "\"\r\n\r\n";
        r = SendText(pi, socket, part);
        // Attachments share the progress range from 0.3 to 0.9 evenly. The second of two starts at
        // 0.3 + 0.6 * 1 / 2 = 0.6 with a span of 0.3, so half of its file shows as 0.75.
        if (r == LProcessResultDone)
            r = ProcessSendEmailSMTPSendDataBase64(pi, socket, mail.attachments[j].c_str(), 0.3 + 0.6 * double(j) / n,
                                                   0.6 / n);
        if (r != LProcessResultDone) return r;
        // Needed because the base64 sender reports a stop as done.
        if (pi.IsToStop()) return LProcessResultStopped;
    }
    // The two hyphens after the boundary mark the end of the last part.
    return SendText(pi, socket, "\r\n--" + boundary + "--\r\n");
}

// ---- MX look-up

void LEmailMXLookup(LIPAddressWithPort& address, const char* domain) {
    // Finds the address to deliver to for a domain: the host of an MX record if there is one, else
    // the domain itself. If neither resolves, address holds 0 with the port. A null domain is
    // treated as empty.
    char host[260];
    unsigned short port = SplitPortFromAddr(domain ? domain : "", host, 25);
    char exchange[NS_MAXDNAME] = {};
    // A domain given with a port names a definite server, so no exchanger is looked up for it.
    if (!strchr(domain ? domain : "", ':')) {
        unsigned char answer[512];
        int len = res_query(host, ns_c_in, ns_t_mx, answer, sizeof answer);
        // The answer must be longer than its header, and a length beyond the buffer would put end
        // outside the array that the parsing relies on.
        if (len > int(sizeof(HEADER)) && len <= int(sizeof answer)) {
            const HEADER* h = reinterpret_cast<const HEADER*>(answer);
            const unsigned char* p = answer + sizeof(HEADER);
            const unsigned char* end = answer + len;
            bool ok = true;
            // Questions come before the answers and have to be stepped over: a name, then two
            // bytes each of type and class.
            for (int q = ntohs(h->qdcount); ok && q > 0; --q) {
                int n = dn_skipname(p, end);
                if (n < 0 || end - p < n + 4) ok = false;
                else p += n + 4;
            }
            for (int a = ntohs(h->ancount); ok && a > 0 && !exchange[0]; --a) {
                int n = dn_skipname(p, end);
                // After its name a record has ten fixed bytes: type in 0 and 1, class, time to
                // live, and the data length in 8 and 9. They are checked before they are read, as
                // is the data length afterwards.
                if (n < 0 || end - p < n + 10) break;
                p += n;
                unsigned type = unsigned(p[0]) << 8 | p[1];
                unsigned rdlen = unsigned(p[8]) << 8 | p[9];
                p += 10;
                if (unsigned(end - p) < rdlen) break;
                // MX data is a two-byte preference followed by the host name, hence p + 2. The
                // loop stops at the first name that expands; records of other types are skipped.
                if (type == ns_t_mx && rdlen > 2) {
                    if (dn_expand(answer, end, p + 2, exchange, sizeof exchange) < 0) exchange[0] = 0;
                }
                p += rdlen;
            }
        }
    }
    LIPAddressMultiHomed resolved;
    resolved.Resolve(exchange[0] ? exchange : host);
    address = LIPAddressWithPort(0, port);
    if (resolved.count > 0) address.addressNetworkOrder = resolved.addresses[0];
}

// ---- Send

namespace {

// One SMTP dialogue on a connected socket. It holds references, so the mail and socket must
// outlive it, and closing the socket is left to whoever created it.
struct Conversation {
    LProcessInterface& pi;
    EmailSMTPSendProcess& mail;
    LSSLSocketTCP& socket;
    bool viaHost;  // connected to the configured mail host (else a mail exchanger)
    bool implicitTLS;
    std::string serverName;  // for the messages

    LProcessResult Fail(const std::string& text) {
        pi.SetError(text.c_str());
        return LProcessResultFailed;
    }

    LProcessResult Run();
};

LProcessResult Conversation::Run() {
    char greetingName[260];
    LIPGetLocalFQDN(greetingName);
    // A login belongs to the configured host only; a mail exchanger never gets one.
    const bool authWanted = viaHost && !mail.userName.empty();
    // A password goes only over TLS: a user name asks for STARTTLS as the TLS flag does.
    const bool wantTLS = mail.useTLS || authWanted;
    // The configured host must provide TLS when it is wanted. A mail exchanger is asked for it as
    // well, but delivery goes on unencrypted if it does not offer STARTTLS.
    const bool requireTLS = viaHost && wantTLS;
    // HELO replies list no extensions, so STARTTLS can be found only after EHLO.
    const std::string greeting = std::string(authWanted || wantTLS ? "EHLO " : "HELO ") + greetingName + "\r\n";

    pi.SetProgress(0.1);
    pi.SetStatus("Connected to server", 1);
    // With implicit TLS the server sends its greeting inside the encrypted connection, so the
    // handshake has to come before the first receive.
    if (implicitTLS && !socket.ConvertSocketToSSLTimeOut(kConnectMs, &pi)) {
        if (pi.IsToStop()) return LProcessResultStopped;
        return Fail("Could not create secure connection to server.");
    }
    int code = 0;
    char replyText[260];
    LProcessResult r = ProcessSendEmailSMTPRecv(pi, socket, code, nullptr);
    if (r != LProcessResultDone) return r;
    if (code != 220) {
        char text[600];
        snprintf(text, sizeof text, "Mail server not responding: %s (%d)", Cut(mail.recipients, 259).c_str(), code);
        return Fail(text);
    }

    bool startTLSOffered = false;
    // Sent again after STARTTLS and after a 503 to AUTH. It leaves the reply number in code, which
    // its callers test.
    auto hello = [&]() -> LProcessResult {
        LProcessResult h = SendText(pi, socket, greeting);
        if (h != LProcessResultDone) return h;
        if (implicitTLS || wantTLS) return ProcessSendEmailSMTPRecvEhloResponse(pi, socket, startTLSOffered, code);
        return ProcessSendEmailSMTPRecv(pi, socket, code, nullptr);
    };
    r = hello();
    if (r != LProcessResultDone) return r;
    char text[2048];
    if (code == 504) {
        snprintf(text, sizeof text,
                 "Mail host server error (HELO not accepted, error code 504) for destination email %s - usually this "
                 "means the email address is not valid.",
                 mail.recipients.c_str());
        return Fail(text);
    }
    if (code != 250) {
        snprintf(text, sizeof text, "Mail host server error (HELO not accepted): %d emailto: %s", code,
                 mail.recipients.c_str());
        return Fail(text);
    }

    if (!socket.IsSSLEnabled() && wantTLS && startTLSOffered) {
        r = SendText(pi, socket, "STARTTLS\r\n");
        if (r != LProcessResultDone) return r;
        r = ProcessSendEmailSMTPRecv(pi, socket, code, nullptr);
        if (r != LProcessResultDone) return r;
        // Another reply leaves the connection unencrypted but usable; the requireTLS check below
        // decides whether to go on.
        if (code == 220) {
            if (!socket.ConvertSocketToSSLTimeOut(kConnectMs, &pi)) {
                if (pi.IsToStop()) return LProcessResultStopped;
                return Fail("Could not create secure connection to server.");
            }
            // SMTP starts afresh after STARTTLS, so the greeting must be repeated over the
            // encrypted connection.
            r = hello();
            if (r != LProcessResultDone) return r;
            if (code != 250) {
                snprintf(text, sizeof text, "Mail host server error (HELO not accepted): %d emailto: %s", code,
                         mail.recipients.c_str());
                return Fail(text);
            }
        }
    }
    // Stands before AUTH and MAIL FROM, so that neither the login nor the message reaches the
    // configured host unencrypted when TLS is required.
    if (requireTLS && !socket.IsSSLEnabled()) {
        snprintf(text, sizeof text,
                 "The mail server \"%s\" does not offer a secure connection (STARTTLS); the email was not sent. "
                 "Please check your Email Settings.",
                 serverName.c_str());
        return Fail(text);
    }

    if (authWanted) {
        r = SendText(pi, socket, "AUTH LOGIN\r\n");
        if (r == LProcessResultDone) r = ProcessSendEmailSMTPRecv(pi, socket, code, nullptr);
        if (r != LProcessResultDone) return r;
        // 503 means a command out of order. The greeting is repeated and AUTH tried once more; the
        // code of that second try is then judged below.
        if (code == 503) {
            r = hello();
            if (r != LProcessResultDone) return r;
            if (code == 250) {
                r = SendText(pi, socket, "AUTH LOGIN\r\n");
                if (r == LProcessResultDone) r = ProcessSendEmailSMTPRecv(pi, socket, code, nullptr);
                if (r != LProcessResultDone) return r;
            }
        }
        if (code == 530) return Fail("Encryption required for requested Email server. Please check your Email Settings.");
        // AUTH LOGIN prompts with 334 twice, first for the user name and then for the password.
        // Both are sent in base64, and 235 confirms the login.
        if (code == 334) {
            r = ProcessSendEmailStringBase64(pi, socket, reinterpret_cast<const unsigned char*>(mail.userName.data()),
                                             mail.userName.size());
            if (r == LProcessResultDone) r = ProcessSendEmailSMTPRecv(pi, socket, code, nullptr);
            if (r != LProcessResultDone) return r;
            if (code == 334) {
                r = ProcessSendEmailStringBase64(pi, socket,
                                                 reinterpret_cast<const unsigned char*>(mail.password.data()),
                                                 mail.password.size());
                if (r == LProcessResultDone) r = ProcessSendEmailSMTPRecv(pi, socket, code, nullptr);
                if (r != LProcessResultDone) return r;
                if (code != 235) {
                    snprintf(text, sizeof text, "Email authentication username or password not accepted (%d): %s",
                             code, mail.recipients.c_str());
                    return Fail(text);
                }
            }
        }
    }

    std::string sender = mail.sender;
    // Without a sender one is made up from the mail host, or else from the recipient's domain,
    // which is what follows the last '@' in the recipients.
    if (sender.empty()) {
        if (!mail.mailHost.empty()) sender = "Quelor@" + mail.mailHost;
        else {
            size_t at = mail.recipients.rfind('@');
            sender = "Quelor@" + (at == std::string::npos ? std::string() : mail.recipients.substr(at + 1));
        }
    }
    r = SendText(pi, socket, "MAIL FROM:<" + sender + ">\r\n");
    if (r == LProcessResultDone) r = ProcessSendEmailSMTPRecv(pi, socket, code, replyText);
    if (r != LProcessResultDone) return r;
    if (code != 250) {
        snprintf(text, sizeof text,
                 "Mail host server error (MAIL FROM not accepted). Please check your Email Settings. %s - (%d - %s)",
                 sender.c_str(), code, replyText);
        return Fail(text);
    }

    // One accepted recipient is enough to go on: with replies 250 and 550 the first address still
    // gets the mail. 251 counts too, as the server will forward it.
    bool accepted = false;
    {
        LEmailAddressListIterator it(mail.recipients.c_str());
        if (it.Current()[0]) do {
                r = SendText(pi, socket, std::string("RCPT TO:<") + it.Current() + ">\r\n");
                if (r == LProcessResultDone) r = ProcessSendEmailSMTPRecv(pi, socket, code, nullptr);
                if (r != LProcessResultDone) return r;
                if (code == 250 || code == 251) accepted = true;
            } while (it.Next());
    }
    if (!accepted) {
        if (pi.IsToStop()) return LProcessResultStopped;
        snprintf(text, sizeof text,
                 "Error while trying to send email. Email address may be wrong or your SMTP server may require a "
                 "username or password. Please check address again and see Email Settings. (%d): %s",
                 code, mail.recipients.c_str());
        return Fail(text);
    }

    // From here on the progress fractions set by the data step have a meaning.
    pi.SetProgressIndeterminateOff();
    r = SendText(pi, socket, "DATA\r\n");
    if (r == LProcessResultDone) r = ProcessSendEmailSMTPRecv(pi, socket, code, nullptr);
    if (r != LProcessResultDone) return r;
    if (code != 354) return Fail("Mail host server error (DATA not accepted)");

    r = ProcessSendEmailSMTPData(pi, mail, socket, sender.c_str());
    if (r != LProcessResultDone) return r;
    // Must come before the closing dot. Leaving here means the server never sees the end of the
    // data and has no complete message to deliver.
    if (pi.IsToStop()) return LProcessResultStopped;
    // The leading CR LF closes a body whose last line is still open, so that the dot stands alone
    // on its line.
    r = SendText(pi, socket, "\r\n.\r\n");
    if (r == LProcessResultDone) r = ProcessSendEmailSMTPRecv(pi, socket, code, replyText);
    if (r != LProcessResultDone) return r;
    if (code == 250) {
        pi.SetProgress(0.95);
        pi.SetStatus("Email sent", 1);
        r = SendText(pi, socket, "QUIT\r\n");
        if (r == LProcessResultDone) r = ProcessSendEmailSMTPRecv(pi, socket, code, nullptr);
        // The server took over the message with its 250, so a failed QUIT does not turn the
        // sending into a failure; only a stop is passed on.
        return r == LProcessResultStopped ? LProcessResultStopped : LProcessResultDone;
    }
    if (pi.IsToStop()) return LProcessResultStopped;
    if (code == 554)
        return Fail("The recipient's email server rejected this email because of an unspecified reason.  Try using an "
                    "SMTP account for sending email to this address.");
    if (code == 552) {
        snprintf(text, sizeof text, "The email exceeds the size limits set for this account. (Subject %s)",
                 mail.subject.c_str());
        return Fail(text);
    }
    if (code == 550) {
        snprintf(text, sizeof text,
                 "The recipient's email server does not allow email to be received in this manner.  Please use an "
                 "SMTP account for sending email to this address. emailto: %s mailhost: %s error: %s",
                 mail.recipients.c_str(), mail.mailHost.c_str(), replyText);
        return Fail(text);
    }
    snprintf(text, sizeof text, "Mail host server error (data terminator not accepted) emailto: %s mailhost: %s error: %d",
             mail.recipients.c_str(), mail.mailHost.c_str(), code);
    return Fail(text);
}

// An unresolved name and a failed connect both give LProcessResultFailed without an error text set
// here; Process sets that once its other ways are used up.
LProcessResult ConnectHost(LProcessInterface& pi, LSSLSocketTCP& socket, const std::string& hostText,
                           unsigned short port) {
    LIPAddressMultiHomedWithPort addresses;
    addresses.port = port;
    addresses.host.Resolve(hostText.c_str());
    if (addresses.host.count == 0) return LProcessResultFailed;
    return ProcessConnect(pi, socket, hostText.c_str(), addresses, kConnectMs);
}

// Delivers without a login to the exchanger of the recipient's domain. Process comes here when no
// mail host is set, or when the host cannot be reached and fallback is allowed.
LProcessResult DeliverDirectly(LProcessInterface& pi, EmailSMTPSendProcess& mail) {
    LEmailAddressListIterator it(mail.recipients.c_str());
    std::string first = it.Current();
    if (it.Next()) {
        // Every address is its own delivery, to its own exchanger.
        LEmailAddressListIterator walk(mail.recipients.c_str());
        LProcessResult last = LProcessResultFailed;
        do {
            // The copy holds a single address, so the nested Process call cannot split it again
            // and the recursion ends there. A configured mail host stays in the copy and is tried
            // first for each address.
            EmailSMTPSendProcess one = mail;
            one.recipients = walk.Current();
            last = Process(pi, one);
            if (last == LProcessResultStopped || pi.IsToStop()) return LProcessResultStopped;
        } while (walk.Next());
        return last;
    }
    size_t at = first.rfind('@');
    // Rejects an address without '@' as well as one that ends in it, such as "user@", because
    // neither has a domain to look up.
    if (at == std::string::npos || at + 1 >= first.size()) {
        pi.SetErrorF("Invalid email address to send to: %s", first.c_str());
        return LProcessResultFailed;
    }
    std::string domain = first.substr(at + 1);
    LIPAddressWithPort address;
    LEmailMXLookup(address, domain.c_str());
    LSSLSocketTCP socket;
    LProcessResult r = ProcessConnect(pi, socket, domain.c_str(), address, kConnectMs);
    // Only a failure is retried, and only once. The pause can be cut short by a stop, which then
    // ends the delivery.
    if (r == LProcessResultFailed) {
        if (pi.ProcessWait(5000) == LProcessWaitStop) return LProcessResultStopped;
        r = ProcessConnect(pi, socket, domain.c_str(), address, kConnectMs);
    }
    if (r == LProcessResultStopped) return r;
    if (r != LProcessResultDone) {
        if (!mail.mailHost.empty())
            pi.SetErrorF("Unable to connect to either mail server \"%s\" or the mail server at \"%s\".",
                         mail.mailHost.c_str(), domain.c_str());
        else
            pi.SetErrorF("Unable to connect to mail server \"%s\".", domain.c_str());
        return LProcessResultFailed;
    }
    // Works on a copy, so the login is kept from the exchanger while the caller's mail keeps its
    // own. The copy must live as long as the Conversation that refers to it.
    EmailSMTPSendProcess direct = mail;
    direct.userName.clear();
    direct.password.clear();
    Conversation c{pi, direct, socket, false, false, domain};
    r = c.Run();
    socket.CloseSocket();
    return r;
}

}  // namespace

// The entry point, also called for each address by DeliverDirectly. All checks come before any
// connection, so a refused mail has sent nothing.
LProcessResult Process(LProcessInterface& pi, EmailSMTPSendProcess& mail) {
    pi.SetProgressIndeterminateOn();
    if (mail.recipients.empty()) {
        pi.SetError("No recipients listed to receive email.");
        return LProcessResultFailed;
    }
    // Texts that end up in header lines or SMTP commands must not hold line breaks.
    if (LEmailHasLineBreak(mail.recipients) || LEmailHasLineBreak(mail.sender) || LEmailHasLineBreak(mail.subject) ||
        LEmailHasLineBreak(mail.mailHost) || mail.sender.find_first_of("<>") != std::string::npos ||
        mail.recipients.find_first_of("<>") != std::string::npos) {
        // (An address is sent inside the angle brackets of MAIL FROM and RCPT TO: one of its own
        // would end it early.)
        pi.SetError("The email's address, sender or subject holds a line break or an angle bracket; it was not sent.");
        return LProcessResultFailed;
    }
    // The name is placed between quotes in the part's headers, where a quote would end it early
    // and a line break would start a new header line.
    for (const std::string& a : mail.attachments)
        if (LEmailAttachmentName(a).find_first_of("\r\n\"") != std::string::npos) {
            pi.SetErrorF("The attachment name \"%s\" cannot be sent (line break or quote).", a.c_str());
            return LProcessResultFailed;
        }
    pi.SetStatusF(0, "To: %s", Cut(mail.recipients, 259).c_str());
    pi.SetStatus("Connecting to server", 1);
    pi.SetProgress(0);

    if (mail.mailHost.empty()) return DeliverDirectly(pi, mail);

    char host[260];
    // Without a port in the setting, 587 is used, the port for mail submission.
    unsigned short port = SplitPortFromAddr(mail.mailHost.c_str(), host, 587);
    // Port 465 expects TLS from the first byte; on other ports it can start only through STARTTLS.
    bool implicitTLS = port == 465;
    LSSLSocketTCP socket;
    LProcessResult r = ConnectHost(pi, socket, host, port);
    // "mail.example.org" is tried on 587 and then on 25, whereas "mail.example.org:587" is tried
    // on 587 twice. Other ports get a single try.
    if (r == LProcessResultFailed && port == 587) {
        bool explicitPort = mail.mailHost.find(':') != std::string::npos;
        socket.CloseSocket();
        r = ConnectHost(pi, socket, host, explicitPort ? 587 : 25);
        implicitTLS = false;
    }
    if (r == LProcessResultStopped) return r;
    if (r != LProcessResultDone) {
        // Only a failure to connect leads to direct delivery. Once the host has been reached, its
        // verdict stands and Run's result is returned.
        if (!mail.fallback) {
            pi.SetErrorF("Unable to connect to mail server \"%s\" when sending an email to \"%s\".",
                         mail.mailHost.c_str(), mail.recipients.c_str());
            return LProcessResultFailed;
        }
        return DeliverDirectly(pi, mail);
    }
    Conversation c{pi, mail, socket, true, implicitTLS, mail.mailHost};
    r = c.Run();
    socket.CloseSocket();
    return r;
}
