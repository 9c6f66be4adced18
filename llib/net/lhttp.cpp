// HTTP/1.0 client: requests formatted by hand, replies read line by line with every peer-sent size
// capped, bodies streamed in blocks.
#include <llib/net/lhttp.h>

#include <llib/core/lbase64.h>
#include <llib/core/lfile.h>

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <type_traits>

namespace {

// ReceiveToString passes this to ReadBody as maxBytes. A stated length above it is refused before
// any body is read; a chunked or close-delimited body fails at the piece that would take it past
// the limit.
constexpr size_t kMaxReplyInMemory = 64u * 1024 * 1024;
constexpr size_t kBlock = 8192;

// Copies at most cap bytes and adds the NUL, so out needs cap + 1 bytes: 260 with the default.
// Longer input is cut without notice. from needs no terminator of its own, which lets callers copy
// a slice out of a URL.
void CopyCut(char* out, const char* from, size_t n, size_t cap = 259) {
    if (n > cap) n = cap;
    memcpy(out, from, n);
    out[n] = 0;
}

bool StartsWithNoCase(const std::string& s, const char* prefix) {
    size_t n = strlen(prefix);
    return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

// n must not lie past the end of line, or substr throws; callers pass the length of a prefix they
// have just matched. A value of nothing but blanks gives an empty string.
std::string ValueAfter(const std::string& line, size_t n) {
    size_t i = n;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return line.substr(i);
}

// Why the last request of this thread failed; set where a failure is decided.
thread_local std::string tLastError;

// Records the reason and yields the failure code in one expression. A stop is returned as
// LProcessResultStopped instead and leaves no text here.
LProcessResult Fail(std::string why) {
    tLastError = std::move(why);
    return LProcessResultFailed;
}

// Process-wide limits that LHTTPSetTimeLimits may swap while requests run on other threads, hence
// atomic. The first bounds connecting and the wait for a reply's head; the second is the rate at
// which Deadline::Extend turns received bytes into time.
std::atomic<unsigned> gHeadMs{60000};
std::atomic<unsigned> gMinBytesPerSecond{16384};

using Clock = std::chrono::steady_clock;

// A point in time after which a request gives up; every wait is cut to what is left of it.
struct Deadline {
    // Counting starts when the Deadline is constructed, which for a SocketSource is after the
    // request has been sent: time spent connecting and sending is not charged to the reply.
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(gHeadMs.load());
    // The wait a step may take: its own time-out, but never past the end; 0 once the end is past.
    unsigned Left(unsigned ms) const {
        const auto now = Clock::now();
        if (now >= end) return 0;
        // The cast rounds down, so 1 is added: with 0.4 ms left the result is 1, not the 0 that
        // Receive takes to mean the deadline has passed.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count() + 1;
        return unsigned(std::min<long long>(left, ms));
    }
    void Restart() { end = Clock::now() + std::chrono::milliseconds(gHeadMs.load()); }
    // Each byte of a body buys the time it takes at the slowest rate a transfer may keep.
    void Extend(size_t bytes) {
        // A block of 8192 bytes at the default 16384 bytes per second adds 500,000 microseconds,
        // half a second. The rate is read anew at each call, and max keeps a setting of 0 from
        // dividing by zero.
        end += std::chrono::microseconds((unsigned long long)bytes * 1000000ull / std::max(1u, gMinBytesPerSecond.load()));
    }
};

// Where a reply comes from: a socket under a process interface, read in blocks into a buffer that
// lines are cut from, every wait bounded by the request's deadline.
template <class Socket>
struct SocketSource {
    // Both are references, so the caller's process interface and socket have to outlive this
    // source. Closing the socket is left to the caller.
    LProcessInterface& pi;
    Socket& socket;
    unsigned ms;
    Deadline deadline;
    char buffer[kBlock];
    // The unread bytes are buffer[begin, end); equal values mean it is empty. ReadLine refills the
    // buffer, and Read drains it before going to the socket.
    size_t begin = 0, end = 0;

    SocketSource(LProcessInterface& p, Socket& s, unsigned timeOut) : pi(p), socket(s), ms(timeOut) {}

    // One receive straight into `to`, within the deadline.
    LProcessResult Receive(void* to, size_t n, size_t& got) {
        got = 0;
        const unsigned wait = deadline.Left(ms);
        LProcessResult r = wait ? ProcessRecvReady(pi, socket, to, n, got, wait) : LProcessResultFailed;
        // A failed receive is ambiguous: the peer may have closed or the time may have run out.
        // Testing the deadline again after the wait tells the two apart, and timedOut lets
        // ReadBody refuse a body without a stated length when it was the deadline that ended it.
        if (r == LProcessResultFailed && deadline.Left(ms) == 0) {
            timedOut = true;
            return Fail("the server did not send its reply in time");
        }
        deadline.Extend(got);
        return r;
    }
    bool TimedOut() const { return timedOut; }
    bool timedOut = false;
    // Collects buffered pieces until a newline turns up, so a line may span several receives. The
    // text comes without its line end, a bare LF being accepted as well as CR LF. A line over the
    // limit still returns Done, with tooLong set: callers have to test both.
    LProcessResult ReadLine(std::string& line, bool& tooLong) {
        line.clear();
        tooLong = false;
        for (;;) {
            const char* from = buffer + begin;
            const char* nl = static_cast<const char*>(memchr(from, '\n', end - begin));
            const size_t take = nl ? size_t(nl - from) : end - begin;
            // Tested before appending, so line does not grow past LHTTPMaxHeaderLine. A CR before
            // the newline counts towards the limit.
            if (line.size() + take > LHTTPMaxHeaderLine) {
                // Refused at once: reading on to the end of an endless line gains nothing.
                tooLong = true;
                tLastError = "a line of the server's reply is longer than " + std::to_string(LHTTPMaxHeaderLine) + " bytes";
                return LProcessResultDone;
            }
            line.append(from, take);
            begin += take;
            if (nl) {
                ++begin;
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return LProcessResultDone;
            }
            begin = end = 0;
            size_t got = 0;
            LProcessResult r = Receive(buffer, sizeof buffer, got);
            // A stop is passed on before the test below, which would otherwise accept a half-read
            // line as a complete one.
            if (r == LProcessResultStopped) return r;
            if (r != LProcessResultDone) {
                // A last line cut by the peer's close counts; nothing at all is a failure.
                if (line.empty()) return r;
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return LProcessResultDone;
            }
            end = got;
        }
    }
    // Takes what the buffer still holds before asking the socket: ReadLine receives whole blocks,
    // so the start of a body can already sit there behind the head and would be lost otherwise.
    // Once the buffer is empty, bytes go straight into buf. May deliver fewer than n bytes.
    LProcessResult Read(void* buf, size_t n, size_t& got) {
        if (begin < end) {
            got = std::min(n, end - begin);
            memcpy(buf, buffer + begin, got);
            begin += got;
            return LProcessResultDone;
        }
        return Receive(buf, n, got);
    }
    // Repeats Read until n bytes are there, since one receive may bring fewer. got tells how many
    // arrived if it fails half way.
    LProcessResult ReadExactly(void* buf, size_t n, size_t& got) {
        got = 0;
        auto* p = static_cast<char*>(buf);
        while (got < n) {
            size_t piece = 0;
            LProcessResult r = Read(p + got, n - got, piece);
            got += piece;
            if (r != LProcessResultDone) return r;
        }
        return LProcessResultDone;
    }
    // The body's time starts when its head has arrived.
    void BodyStarts() { deadline.Restart(); }
    bool IsToStop() { return pi.IsToStop(); }
    void Progress(double p) { pi.SetProgress(p); }
};

// Serves a reply already held in memory through the same members as SocketSource, so ReadHead and
// ReadBody work on it unchanged. It does not own data, which must stay valid meanwhile. Time-outs,
// stops and progress have no meaning here and are stubs.
struct MemorySource {
    const char* data;
    size_t len;
    size_t pos = 0;
    LProcessResult ReadLine(std::string& line, bool& tooLong) {
        line.clear();
        tooLong = false;
        if (pos >= len) return LProcessResultFailed;
        while (pos < len && data[pos] != '\n') {
            if (line.size() < LHTTPMaxHeaderLine) {
                line += data[pos];
            } else {
                // Bytes past the limit are dropped while reading on to the newline, unlike in the
                // socket source, which gives up at once: here the rest is at hand and costs no
                // waiting.
                tooLong = true;
            }
            ++pos;
        }
        if (pos < len) ++pos;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return LProcessResultDone;
    }
    LProcessResult Read(void* buf, size_t n, size_t& got) {
        got = std::min(n, len - pos);
        memcpy(buf, data + pos, got);
        pos += got;
        // At the end of the data this gives 0 bytes and Failed, the same sign by which a peer's
        // close ends a body without a length in ReadBody.
        return got ? LProcessResultDone : LProcessResultFailed;
    }
    LProcessResult ReadExactly(void* buf, size_t n, size_t& got) {
        LProcessResult r = Read(buf, n, got);
        return r == LProcessResultDone && got == n ? LProcessResultDone : LProcessResultFailed;
    }
    void BodyStarts() {}
    bool TimedOut() const { return false; }
    bool IsToStop() { return false; }
    void Progress(double) {}
};

// hasLength tells a stated length of 0 from none stated: the first is an empty body, the second
// one that runs to the peer's close. chunked takes precedence over both.
struct ReplyHead {
    int status = 0;
    bool hasLength = false;
    size_t length = 0;
    bool chunked = false;
    std::string location;
    std::string etag;  // the first "ETag:" value, at most 259 characters
};

// Status line and header lines up to the empty one; too long a line or too many lines fail.
template <class Source>
LProcessResult ReadHead(Source& src, ReplyHead& head, bool lenientStatus) {
    std::string line;
    bool tooLong = false;
    LProcessResult r = src.ReadLine(line, tooLong);
    if (r != LProcessResultDone) return r;
    if (tooLong) return LProcessResultFailed;
    if (lenientStatus) {
        // The downloaders accept the protocol name in any case.
        if (line.size() < 12 || strncasecmp(line.c_str(), "HTTP", 4) != 0) return Fail("the server's reply is not HTTP");
        // In "HTTP/1.0 200 OK" the code starts at offset 9, after eight characters of name and
        // version and one space. The size test above guarantees the 12 characters needed.
        head.status = atoi(line.substr(9, 3).c_str());
    } else if (sscanf(line.c_str(), "HTTP/%*d.%*d %d", &head.status) != 1) {
        return Fail("the server's reply is not HTTP");
    }
    for (size_t count = 0;; ++count) {
        // Tested before the read, so LHTTPMaxHeaderLines header lines and the closing empty one
        // get through, and one line more fails. This bounds a head that does not end.
        if (count > LHTTPMaxHeaderLines) return Fail("the server's reply has too many header lines");
        r = src.ReadLine(line, tooLong);
        if (r != LProcessResultDone) return r;
        if (tooLong) return LProcessResultFailed;
        if (line.empty()) return LProcessResultDone;
        size_t n = 0;
        // The first Content-Length decides; later ones match no branch below and are skipped. For
        // Transfer-Encoding it is the last line that counts.
        if (!head.hasLength && strncasecmp(line.c_str(), "Content-Length:", 15) == 0) {
            std::string v = ValueAfter(line, 15);
            // strtoull would accept a sign, or stop at junk without complaint, so nothing but
            // digits is let through. At most 18 of them keep the value below its 64-bit limit, so
            // it cannot overflow.
            if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 18)
                return Fail("the server's reply states no valid length");
            n = strtoull(v.c_str(), nullptr, 10);
            head.hasLength = true;
            head.length = n;
        } else if (StartsWithNoCase(line, "Transfer-Encoding:")) {
            head.chunked = StartsWithNoCase(ValueAfter(line, 18), "chunked");
        } else if (StartsWithNoCase(line, "Location:") && head.location.empty()) {
            head.location = ValueAfter(line, 9);
        } else if (StartsWithNoCase(line, "ETag:") && head.etag.empty()) {
            head.etag = ValueAfter(line, 5).substr(0, 259);
        }
    }
}

// The body after the head: chunked, of a known length, or up to the peer's close, at most maxBytes
// of it (a stated length over that fails before anything is read). Every piece goes to sink, whose
// false (a write error) fails the transfer.
template <class Source>
LProcessResult ReadBody(Source& src, const ReplyHead& head, const std::function<bool(const char*, size_t)>& sink,
                        unsigned long long maxBytes) {
    char block[kBlock];
    src.BodyStarts();
    const std::string tooLarge = "the server's reply is larger than the " + std::to_string(maxBytes) + " bytes allowed";
    // With chunked set the stated length is ignored, here as below; the size is then checked piece
    // by piece in take.
    if (!head.chunked && head.hasLength && head.length > maxBytes) return Fail(tooLarge);
    unsigned long long total = 0;
    // Counts before storing, so sink does not see the piece that crosses maxBytes. The reason is
    // recorded here because the code that calls take returns a plain failure.
    auto take = [&](const char* p, size_t n) {
        total += n;
        if (total > maxBytes) {
            tLastError = tooLarge;
            return false;
        }
        if (!sink(p, n)) {
            tLastError = "the reply could not be stored";
            return false;
        }
        return true;
    };
    if (head.chunked) {
        for (;;) {
            std::string line;
            bool tooLong = false;
            LProcessResult r = src.ReadLine(line, tooLong);
            if (r != LProcessResultDone) return r;
            if (tooLong) return LProcessResultFailed;
            // The size ends at an optional ';' that starts a chunk extension: "1a;x=y" leaves
            // "1a", which is 26 bytes. Without a semicolon find gives npos and substr keeps the
            // whole line.
            size_t semi = line.find(';');
            std::string hex = line.substr(0, semi);
            while (!hex.empty() && (hex.back() == ' ' || hex.back() == '\t')) hex.pop_back();
            // Up to 8 hex digits fit 32 bits, so strtoul cannot overflow. An empty size is refused
            // here; strtoul would read it as 0, which would pass for the end of the body.
            if (hex.empty() || hex.size() > 8 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return LProcessResultFailed;
            size_t size = strtoul(hex.c_str(), nullptr, 16);
            if (size > LHTTPMaxChunk) return Fail("a chunk of the server's reply is too large");
            // The last chunk. Its trailer lines are dropped, under the same count limit as the
            // head's lines, and the empty line after them completes the body.
            if (size == 0) {
                for (size_t count = 0;; ++count) {  // trailer lines up to the empty one
                    if (count > LHTTPMaxHeaderLines) return LProcessResultFailed;
                    r = src.ReadLine(line, tooLong);
                    if (r != LProcessResultDone) return r;
                    if (tooLong) return LProcessResultFailed;
                    if (line.empty()) return LProcessResultDone;
                }
            }
            // A chunk may be larger than block, so it is passed on in pieces of at most kBlock.
            // The stop test between pieces keeps a large chunk interruptible.
            while (size > 0) {
                if (src.IsToStop()) return LProcessResultStopped;
                size_t want = std::min(size, kBlock), got = 0;
                r = src.ReadExactly(block, want, got);
                if (r != LProcessResultDone) return r;
                if (!take(block, got)) return LProcessResultFailed;
                size -= got;
            }
            char crlf[2];
            size_t got = 0;
            r = src.ReadExactly(crlf, 2, got);
            if (r != LProcessResultDone) return r;
            // The CR LF behind a chunk's data is not counted in its size. Anything else there
            // means that sizes and data no longer agree, and the next size line could not be
            // found.
            if (crlf[0] != '\r' || crlf[1] != '\n') return LProcessResultFailed;
        }
    }
    if (head.hasLength) {
        // A stated length of 0 skips the loop and is Done at once: no read that would wait for the
        // peer, and no division by zero in the progress.
        size_t remaining = head.length;
        while (remaining > 0) {
            if (src.IsToStop()) return LProcessResultStopped;
            size_t got = 0;
            LProcessResult r = src.Read(block, std::min(remaining, kBlock), got);
            if (got && !take(block, got)) return LProcessResultFailed;
            // The peer closed before the stated length was reached. After a time-out the text set
            // by Receive is kept instead.
            if (r == LProcessResultFailed && !src.TimedOut()) return Fail("the server's reply was cut short");
            if (r != LProcessResultDone) return r;
            remaining -= got;
            src.Progress(double(head.length - remaining) / double(head.length));
        }
        return LProcessResultDone;
    }
    for (;;) {  // close-delimited: the peer's close ends the body
        if (src.IsToStop()) return LProcessResultStopped;
        size_t got = 0;
        LProcessResult r = src.Read(block, kBlock, got);
        if (got && !take(block, got)) return LProcessResultFailed;
        if (r == LProcessResultStopped) return r;
        // Without a length, a receive that fails is taken for the peer's close and so for the
        // normal end, unless the deadline has passed.
        if (r != LProcessResultDone) return src.TimedOut() ? LProcessResultFailed : LProcessResultDone;
    }
}

template <class Source>
LProcessResult ReceiveToString(Source& src, int& status, std::string& reply, ReplyHead* headOut = nullptr) {
    ReplyHead local;
    ReplyHead& head = headOut ? *headOut : local;
    LProcessResult r = ReadHead(src, head, false);
    // Taken over before r is tested: if the head breaks off after its status line, the caller
    // still learns the code.
    status = head.status;
    if (r != LProcessResultDone) return r;
    r = ReadBody(
        src, head,
        [&](const char* p, size_t n) {
            reply.append(p, n);
            return true;
        },
        kMaxReplyInMemory);
    // Nothing of a broken body is left behind, while status stays as received.
    if (r != LProcessResultDone) reply.clear();
    return r;
}

template <class Socket>
LProcessResult SendAll(LProcessInterface& pi, Socket& s, const std::string& text, unsigned ms) {
    return ProcessSend(pi, s, text.data(), text.size(), ms);
}

// Overloads on the socket type let the request templates below be written once: Connect picks the
// plain or the TLS connection, Usable the object to transfer through, CloseSocket the matching way
// to close. The plain socket is used through a LIPSocketTCPRef, the TLS one directly.
LProcessResult Connect(LProcessInterface& pi, LIPSocketTCP& s, const char* host, unsigned ms) {
    return ProcessHTTPConnect(pi, s, host, ms);
}
LProcessResult Connect(LProcessInterface& pi, LSSLSocketTCP& s, const char* host, unsigned ms) {
    return ProcessHTTPSConnect(pi, s, host, ms);
}
LIPSocketTCPRef Usable(LIPSocketTCP& s) { return s; }
LSSLSocketTCP& Usable(LSSLSocketTCP& s) { return s; }
void CloseSocket(LIPSocketTCP& s) { s.Close(); }
void CloseSocket(LSSLSocketTCP& s) { s.CloseSocketAndContext(); }

// Splits the URL, connects to its host and begins the request: request line and Host header.
template <class Socket>
LProcessResult ConnectForRequest(LProcessInterface& pi, Socket& s, const char* url, const char* method,
                                 unsigned ms, std::string& head, const char* version = "1.0") {
    // Clears the reason left by this thread's previous request, so that text found later belongs
    // to this one.
    tLastError.clear();
    char host[260], path[8194];
    ProcessHTTPSplitHost(url, host, path, sizeof path);
    LProcessResult r = Connect(pi, s, host, std::min(ms, gHeadMs.load()));
    // The connect functions may already have given a more exact reason, such as a host without an
    // address; this general one fills in when none was set.
    if (r == LProcessResultFailed && tLastError.empty()) tLastError = std::string("cannot connect to ") + host;
    if (r != LProcessResultDone) return r;
    // Through an HTTP proxy a plain request names the whole address, and carries the proxy's
    // credentials; a tunnelled one is the host's own.
    std::string target = path[0] ? path : "/";
    std::string credentials;
    LHTTPProxy proxy;
    // Asks the same question as ProcessHTTPConnect, with the same arguments, so the form of the
    // request line agrees with where the socket is connected.
    if (std::is_same_v<Socket, LIPSocketTCP> && LHTTPProxyFor(false, host, proxy)) {
        target = std::string("http://") + host + target;
        if (!proxy.authorization.empty()) credentials = "Proxy-Authorization: " + proxy.authorization + "\r\n";
    }
    // The head is left open: callers add their own header lines and then the empty line that ends
    // it. host still carries the port, if the URL has one, as the Host header requires.
    head = std::string(method) + " " + target + " HTTP/" + version + "\r\nHost: " + host + "\r\n" + credentials;
    return LProcessResultDone;
}

template <class Socket>
LProcessResult GetRaw(LProcessInterface& pi, const char* url, char* buf, size_t bufLen, unsigned ms,
                      unsigned connectMs) {
    // Terminated up front, so that buf holds an empty string on the early returns below.
    if (bufLen) buf[0] = 0;
    Socket s;
    std::string request;
    LProcessResult r = ConnectForRequest(pi, s, url, "GET", connectMs, request);
    if (r != LProcessResultDone) return r;
    // Usable gives a temporary for the plain socket and a reference for the TLS one; auto&& binds
    // to both and keeps the temporary alive until the function ends.
    auto&& u = Usable(s);
    request += "\r\n";
    r = SendAll(pi, u, request, ms + 15025);
    if (r != LProcessResultDone) {
        CloseSocket(s);
        return r;
    }
    // As much of the reply as fits, up to the peer's close, within the request's deadline.
    SocketSource<std::remove_reference_t<decltype(u)>> src{pi, u, ms};
    size_t got = 0;
    // One byte stays reserved for the NUL. Written as got + 1 < bufLen, the test also works for a
    // bufLen of 0, where bufLen - 1 would wrap around. The reply is stored as received, status
    // line and headers included.
    while (r == LProcessResultDone && got + 1 < bufLen) {
        size_t piece = 0;
        r = src.Read(buf + got, bufLen - 1 - got, piece);
        got += piece;
    }
    if (bufLen) buf[got] = 0;
    CloseSocket(s);
    if (r == LProcessResultStopped) return r;
    // The peer's close ends the loop with a failure, which is the normal end of an HTTP/1.0 reply,
    // so it counts as success unless the deadline has passed.
    return src.TimedOut() ? LProcessResultFailed : LProcessResultDone;
}

// Header lines of a caller must not end the head early or smuggle in a request of their own.
bool HeaderLinesAreSafe(const char* extraHeaders) {
    // Line feeds and carriage returns are accepted only in pairs. "A: 1\r\n\r\nB: 2" is refused at
    // its first CR, which is followed by a line feed and another CR.
    for (const char* p = extraHeaders; *p; ++p) {
        if (*p == '\n' && (p == extraHeaders || p[-1] != '\r')) return false;
        if (*p == '\r' && p[1] != '\n') return false;
        // p[2] may be read because the test above has established that p[1] is a line feed and so
        // not the end of the string.
        if (*p == '\r' && p[2] == '\r') return false;
    }
    return true;
}

template <class Socket>
LProcessResult Request(LProcessInterface& pi, const char* method, const char* url, const char* extraHeaders,
                       const unsigned char* body, size_t bodyLen, int& status, std::string& reply,
                       unsigned sendMs, unsigned receiveMs, bool withLength = true,
                       ReplyHead* headOut = nullptr) {
    // Outputs are reset before the first possible return, so a call that fails before a reply
    // arrives leaves 0 and an empty string rather than the results of an earlier call.
    status = 0;
    reply.clear();
    if (extraHeaders && !HeaderLinesAreSafe(extraHeaders)) return LProcessResultFailed;
    Socket s;
    std::string head;
    LProcessResult r = ConnectForRequest(pi, s, url, method, 60000, head);
    if (r != LProcessResultDone) return r;
    auto&& u = Usable(s);
    // withLength is false for a GET without a body. Otherwise the length is stated even when it is
    // 0, which tells the server that no body follows.
    if (withLength) head += "Content-Length: " + std::to_string(bodyLen) + "\r\n";
    if (extraHeaders && *extraHeaders) {
        head += extraHeaders;
        head += "\r\n";
    }
    head += "\r\n";
    r = SendAll(pi, u, head, sendMs);
    if (r == LProcessResultDone && bodyLen) r = ProcessSend(pi, u, body, bodyLen, sendMs);
    if (r == LProcessResultDone) {
        SocketSource<std::remove_reference_t<decltype(u)>> src{pi, u, receiveMs};
        // Done says that a reply was received, whatever its status; judging the code is left to
        // the caller.
        r = ReceiveToString(src, status, reply, headOut);
    }
    CloseSocket(s);
    return r;
}

// Together with the process id this keeps the temporary names of threads and successive downloads
// apart.
std::atomic<unsigned> gTempCounter{0};

bool IsHttps(const char* url) { return strncasecmp(url, "https:", 6) == 0; }
bool IsHttp(const char* url) { return strncasecmp(url, "http:", 5) == 0; }

// hops: how many redirects in a row may still be followed. The caller's header lines go only with
// the first request: a redirect may lead to another host, which must not see them.
template <class Socket>
LProcessResult Download(LProcessInterface& pi, const char* url, const char* localPath, int hops,
                        unsigned long long maxBytes, const char* extraHeaders = "", char* etag = nullptr) {
    if (!HeaderLinesAreSafe(extraHeaders)) return LProcessResultFailed;
    Socket s;
    std::string request;
    LProcessResult r = ConnectForRequest(pi, s, url, "GET", 60000, request);
    if (r != LProcessResultDone) return r;
    auto&& u = Usable(s);
    if (*extraHeaders) request += std::string(extraHeaders) + "\r\n";
    request += "\r\n";
    r = SendAll(pi, u, request, 33194);
    ReplyHead head;
    SocketSource<std::remove_reference_t<decltype(u)>> src{pi, u, 60000};
    if (r == LProcessResultDone) r = ReadHead(src, head, true);
    if (r != LProcessResultDone) {
        CloseSocket(s);
        return r;
    }
    // With hops at 0 a redirect falls through to the status test below and fails there, which ends
    // redirect loops. Otherwise this connection is closed and a new Download, possibly over the
    // other kind of socket, takes over with one hop less.
    if (head.status >= 300 && head.status <= 399 && hops > 0) {
        CloseSocket(s);
        LStringLongTemplate<char> target;
        if (head.location.empty() || !LHTTPResolveRedirection(target, url, head.location.c_str()))
            return Fail("the server's redirection names no address");
        const bool secure = std::is_same_v<Socket, LSSLSocketTCP>;
        if (IsHttps(target.data))
            return Download<LSSLSocketTCP>(pi, target.data, localPath, hops - 1, maxBytes, "", etag);
        // A secure download never continues in the clear.
        if (IsHttp(target.data) && !secure)
            return Download<LIPSocketTCP>(pi, target.data, localPath, hops - 1, maxBytes, "", etag);
        // Any other scheme (gopher:, file:, ...) would be spoken to as if it were HTTP.
        const std::string to(target.data, strcspn(target.data, ":"));
        return Fail("a redirection from " + std::string(secure ? "https" : "http") + " to " + to + ": is not followed");
    }
    if (head.status < 200 || head.status > 299) {
        CloseSocket(s);
        return Fail("the server answered " + std::to_string(head.status));
    }
    // The body goes to a temporary file beside the target that replaces it only when complete.
    std::string temp;
    int fd = -1;
    // O_EXCL refuses a name that exists, so no other file is overwritten. Such a clash, perhaps a
    // leftover of an earlier process with the same id, is tried again with the next counter value;
    // another error would just repeat itself and ends the loop.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = std::string(localPath) + ".part" + std::to_string(getpid()) + "-" + std::to_string(gTempCounter++);
        fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        CloseSocket(s);
        return Fail(std::string("cannot write beside ") + localPath + ": " + strerror(errno));
    }
    pi.SetProgress(0);
    r = ReadBody(src, head, [&](const char* p, size_t n) {
        // write may take fewer bytes than asked or be interrupted by a signal, so the loop carries
        // on with the rest.
        while (n > 0) {
            ssize_t w = write(fd, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            p += w;
            n -= size_t(w);
        }
        return true;
    }, maxBytes);
    CloseSocket(s);
    // The data is forced to disk before the rename, so that after a crash the target name does not
    // stand for contents that were not yet written. close can report a late write error and
    // therefore counts too.
    if (r == LProcessResultDone && fsync(fd) != 0) r = LProcessResultFailed;
    if (close(fd) != 0 && r == LProcessResultDone) r = LProcessResultFailed;
    // Within one directory rename replaces the target in one step: a reader finds the old file or
    // the complete new one. On a failure the old file stays and the temporary one is removed.
    if (r == LProcessResultDone && rename(temp.c_str(), localPath) != 0) r = LProcessResultFailed;
    if (r != LProcessResultDone) unlink(temp.c_str());
    // Needs room for 259 characters and the NUL. It is written only once the file is in place.
    if (r == LProcessResultDone && etag) CopyCut(etag, head.etag.data(), head.etag.size());
    return r;
}

}  // namespace

size_t ProcessHTTPSplitHost(const char* url, char* host, char* path, size_t pathSize) {
    size_t hostLen = 0;
    const char* p = url;
    host[0] = 0;
    while (*p) {
        if (p[0] == '/' && p[1] == '/') {
            hostLen = 0;
            p += 2;
            continue;
        }
        if (*p == '/') break;
        if (hostLen < 259) host[hostLen++] = *p;
        ++p;
    }
    host[hostLen] = 0;
    if (pathSize) {
        // The full length of the path is returned even when just pathSize - 1 bytes of it fit, so
        // a caller can detect a cut path. With pathSize 0 path is not touched.
        size_t n = strlen(p);
        size_t c = std::min(n, pathSize - 1);
        memcpy(path, p, c);
        path[c] = 0;
        return n;
    }
    return strlen(p);
}

void ProcessHTTPSplitURL(const char* url, char* scheme, char* host, char* path, char* port, size_t pathSize) {
    scheme[0] = host[0] = port[0] = 0;
    if (pathSize) path[0] = 0;
    const char* sep = strstr(url, "://");
    // Without "://" the whole text counts as the scheme and the other parts stay empty, as set
    // above.
    if (!sep) {
        CopyCut(scheme, url, strlen(url));
        return;
    }
    CopyCut(scheme, url, size_t(sep - url));
    const char* h = sep + 3;
    size_t hl = strcspn(h, ":/");
    CopyCut(host, h, hl);
    const char* p = h + hl;
    if (*p == ':') {
        ++p;
        size_t pl = strcspn(p, "/");
        CopyCut(port, p, pl);
        p += pl;
    }
    if (*p == '/') ++p;
    if (pathSize) {
        size_t c = std::min(strlen(p), pathSize - 1);
        memcpy(path, p, c);
        path[c] = 0;
    }
}

// After "HTTP/1." two characters are skipped, the minor version and the space: "HTTP/1.1 404 Not
// Found" leaves "404 Not Found", where atoi stops at the space. Gives 0 when the marker or the
// number is missing.
int LHTTPGetReturnCode(const char* reply) {
    const char* p = strstr(reply, "HTTP/1.");
    if (!p) return 0;
    p += 7;
    for (int i = 0; i < 2 && *p; ++i) ++p;
    return atoi(p);
}

bool LHTTPParseContentLength(const char* line, size_t& length) {
    if (strncmp(line, "Content-Length:", 15) != 0) return false;
    const char* p = line + 15;
    while (*p == ' ') ++p;
    return sscanf(p, "%zu", &length) == 1;
}

bool LHTTPGetURLParent(char* out, const char* url) {
    size_t n = strlen(url);
    CopyCut(out, url, n);
    n = strlen(out);
    if (n >= 2 && out[n - 1] == '/' && out[n - 2] == '/') {
        out[0] = 0;
        return false;
    }
    if (n && out[n - 1] == '/') out[--n] = 0;
    char* slash = strrchr(out, '/');
    // A slash before this one means it belongs to "://", so nothing is left above the host.
    // Testing slash == out first keeps slash[-1] inside the buffer.
    if (!slash || slash == out || slash[-1] == '/') {
        out[0] = 0;
        return true;
    }
    *slash = 0;
    return true;
}

bool LHTTPResolveRedirection(LStringLongTemplate<char>& out, const char* baseUrl, const char* location) {
    // An absolute location replaces the base altogether. Results are appended, so out has to be
    // empty on entry.
    if (strstr(location, "://")) {
        out.Append(location);
        return true;
    }
    char base[260];
    CopyCut(base, baseUrl, strlen(baseUrl));
    size_t bl = strlen(base);
    if (location[0] == '/') {
        if (bl >= 2 && base[bl - 1] == '/' && base[bl - 2] == '/') return false;
        char cur[260], parent[260];
        strcpy(cur, base);
        for (;;) {
            if (!LHTTPGetURLParent(parent, cur)) return false;
            if (!parent[0]) break;
            strcpy(cur, parent);
        }
        out.Append(cur);
        out.Append(location);
        return true;
    }
    const char* rest = location;
    for (;;) {
        if (strncmp(rest, "../", 3) == 0) {
            char parent[260];
            if (!LHTTPGetURLParent(parent, base)) return false;
            strcpy(base, parent);
            rest += 3;
        } else if (strncmp(rest, "./", 2) == 0) {
            rest += 2;
        } else {
            break;
        }
    }
    out.Append(base);
    out.Append('/');
    out.Append(rest);
    return true;
}

namespace {

std::string Lower(std::string text) {
    // tolower is undefined for negative values, which a char above 127 may be; hence the cast.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The first of the variables that is set and not empty.
std::string Environment(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (const char* value = getenv(name); value && *value) return value;
    return "";
}

// Whether no_proxy names the host (without its port).
bool Bypassed(const std::string& host) {
    const std::string list = Environment({"no_proxy", "NO_PROXY"});
    const std::string name = Lower(host);
    size_t at = 0;
    while (at <= list.size()) {
        // Commas, spaces or both may separate entries; the empty entries between them are skipped.
        // After the last one at becomes size + 1, which ends the loop.
        size_t end = list.find_first_of(", ", at);
        if (end == std::string::npos) end = list.size();
        std::string entry = Lower(list.substr(at, end - at));
        at = end + 1;
        if (entry.empty()) continue;
        if (entry == "*") return true;
        // A port after the name (not inside an IPv6 address in brackets) is not compared.
        const size_t colon = entry.rfind(':');
        // A single colon marks a port: host:81 is cut to host. Several colons are a bare IPv6
        // address and stay whole.
        if (colon != std::string::npos && entry.find(']') == std::string::npos &&
            entry.find(':') == colon)
            entry.resize(colon);
        if (!entry.empty() && entry[0] == '.') entry.erase(0, 1);
        if (entry.empty()) continue;
        if (name == entry) return true;
        if (name.size() > entry.size() && name.compare(name.size() - entry.size(), entry.size(), entry) == 0 &&
            name[name.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

// %XX in a proxy's user name or password.
std::string PercentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A percent sign without two hex digits behind it is kept as it stands, and the digit
        // tests keep stoi from throwing. p%40q becomes p@q.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The reply to CONNECT: its status line and headers, read line by line so that nothing of the
// tunnelled bytes is taken.
LProcessResult ReadProxyReply(LProcessInterface& pi, LSSLSocketTCP& socket, std::string& statusLine, unsigned ms) {
    // The bound of 100 lines ends the loop for a proxy that keeps sending headers.
    for (int lines = 0; lines < 100; ++lines) {
        char line[LHTTPMaxHeaderLine + 2];
        size_t got = 0;
        std::string text;
        for (;;) {
            LProcessResult r = ProcessRecvToCharacter(pi, socket, line, sizeof line, got, "\n", ms);
            if (r != LProcessResultDone) return r;
            text.append(line, got);
            if (!text.empty() && text.back() == '\n') break;
            if (text.size() > LHTTPMaxHeaderLine) return LProcessResultFailed;
        }
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // The first line is taken as the status line whatever it holds; from the second on, an
        // empty line ends the reply.
        if (lines == 0) statusLine = text;
        else if (text.empty()) return LProcessResultDone;
    }
    return LProcessResultFailed;
}

// Connects the socket to the proxy (under the host's name, for the certificate check later).
template <class Socket, class... Name>
LProcessResult ConnectToProxy(LProcessInterface& pi, Socket& socket, const LHTTPProxy& proxy, unsigned ms,
                              Name... name) {
    LIPAddressMultiHomedWithPort a;
    char host[260];
    a.port = SplitPortFromAddr(proxy.hostAndPort.c_str(), host, 1080);
    a.host.Resolve(host);
    // An address that did not resolve fails without a connection attempt. name... expands to
    // nothing for a plain socket and to the host's name for a TLS one, which fits the two forms of
    // ProcessConnect.
    LProcessResult r = a.host.count == 0 ? LProcessResultFailed : ProcessConnect(pi, socket, name..., a, ms);
    if (r == LProcessResultFailed) tLastError = "cannot connect to the proxy " + proxy.hostAndPort;
    return r;
}

}  // namespace

bool LHTTPProxyFor(bool https, const char* hostAndPort, LHTTPProxy& proxy) {
    // True means that a proxy setting applies, not that it can be used: callers have to look at
    // error before hostAndPort. False means a direct connection.
    proxy = LHTTPProxy();
    // Unlike the https list, the one for http leaves out the upper-case HTTP_PROXY: a CGI server
    // fills that variable from a Proxy header sent by the client.
    std::string setting = https ? Environment({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
                                : Environment({"http_proxy", "all_proxy", "ALL_PROXY"});
    if (setting.empty()) return false;
    char host[260];
    SplitPortFromAddr(hostAndPort, host, 0);
    if (Bypassed(host)) return false;
    const size_t scheme = setting.find("://");
    if (scheme != std::string::npos) {
        const std::string kind = Lower(setting.substr(0, scheme));
        setting.erase(0, scheme + 3);
        if (kind != "http") {
            proxy.error = "the proxy " + setting + " is a " + kind + " proxy; only HTTP proxies are supported";
            return true;
        }
    }
    // With its scheme gone, "user:p%40q@proxy:3128/" first loses the slash and then splits at the
    // last '@' into the login and "proxy:3128".
    if (const size_t slash = setting.find('/'); slash != std::string::npos) setting.resize(slash);
    if (const size_t at = setting.rfind('@'); at != std::string::npos) {
        const std::string user = setting.substr(0, at);
        setting.erase(0, at + 1);
        const size_t colon = user.find(':');
        // Split at the first colon before decoding, so an encoded %3A in the name is not mistaken
        // for the separator. Without a colon the password is empty, but the colon that Basic
        // authorization needs is still written.
        const std::string pair = PercentDecoded(user.substr(0, colon)) + ":" +
                                 (colon == std::string::npos ? "" : PercentDecoded(user.substr(colon + 1)));
        proxy.authorization = "Basic ";
        // A line break inside the value would end the header line, hence the encoding without
        // them.
        LBase64EncodeTo(pair.data(), pair.size(), kLBase64NoLineBreaks, [&](char c) { proxy.authorization += c; });
    }
    if (setting.empty()) {
        proxy.error = "the proxy setting names no host";
        return true;
    }
    char proxyHost[260];
    const unsigned short port = SplitPortFromAddr(setting.c_str(), proxyHost, 1080);
    // The port is written out even when the setting has none: "proxy" becomes "proxy:1080".
    proxy.hostAndPort = std::string(proxyHost) + ":" + std::to_string(port);
    return true;
}

LProcessResult ProcessHTTPConnect(LProcessInterface& pi, LIPSocketTCP& socket, const char* hostAndPort, unsigned ms) {
    LHTTPProxy proxy;
    if (LHTTPProxyFor(false, hostAndPort, proxy)) {
        // A setting that applies but cannot be used fails the request; there is no fallback to a
        // direct connection.
        if (!proxy.error.empty()) return Fail(proxy.error);
        return ConnectToProxy(pi, socket, proxy, ms);
    }
    LIPAddressMultiHomedWithPort a;
    char host[260];
    a.port = SplitPortFromAddr(hostAndPort, host, 80);
    a.host.Resolve(host);
    if (a.host.count == 0) return Fail(std::string("cannot find the address of ") + host);
    return ProcessConnect(pi, socket, a, ms);
}

LProcessResult ProcessHTTPSConnect(LProcessInterface& pi, LSSLSocketTCP& socket, const char* hostAndPort,
                                   unsigned ms) {
    if (!socket.SetHostName(hostAndPort)) return LProcessResultFailed;
    char host[260];
    const unsigned short port = SplitPortFromAddr(hostAndPort, host, 443);
    LHTTPProxy proxy;
    LProcessResult r;
    if (LHTTPProxyFor(true, hostAndPort, proxy)) {
        if (!proxy.error.empty()) return Fail(proxy.error);
        r = ConnectToProxy(pi, socket, proxy, ms, hostAndPort);
        if (r != LProcessResultDone) return r;
        // The tunnel: the proxy joins this connection to the host's port, and TLS runs through it.
        const std::string target = std::string(host) + ":" + std::to_string(port);
        std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
        if (!proxy.authorization.empty()) request += "Proxy-Authorization: " + proxy.authorization + "\r\n";
        request += "\r\n";
        std::string status;
        // This exchange runs unencrypted on the connected socket; the TLS handshake below starts
        // once the proxy has answered 200.
        r = ProcessSend(pi, socket, request.data(), request.size(), ms);
        if (r == LProcessResultDone) r = ReadProxyReply(pi, socket, status, ms);
        // Stopped goes back unchanged, so that a cancelled request is not reported as a failure of
        // the proxy.
        if (r == LProcessResultStopped) return r;
        if (r != LProcessResultDone) return Fail("the proxy " + proxy.hostAndPort + " gave no answer to the tunnel to " + target);
        if (LHTTPGetReturnCode(status.c_str()) != 200)
            return Fail("the proxy " + proxy.hostAndPort + " refused the tunnel to " + target + ": " + status);
    } else {
        LIPAddressMultiHomedWithPort a;
        a.port = port;
        a.host.Resolve(host);
        if (a.host.count == 0) return Fail(std::string("cannot find the address of ") + host);
        r = ProcessConnect(pi, socket, hostAndPort, a, ms);
        if (r != LProcessResultDone) return r;
    }
    // The tunnelled and the direct way meet here with a connected socket that has yet to start
    // TLS. The call gives just true or false, so pi is asked to tell a stop from a failure.
    if (socket.ConvertSocketToSSLTimeOut(ms, &pi)) return LProcessResultDone;
    if (pi.IsToStop()) return LProcessResultStopped;
    // Why TLS was refused (an expired or untrusted certificate, another name, an old protocol).
    return Fail(std::string("cannot connect securely to ") + hostAndPort + ": " + socket.GetError());
}

LProcessResult ProcessHTTPGet(LProcessInterface& pi, const char* url, char* buf, size_t bufLen, unsigned ms) {
    return GetRaw<LIPSocketTCP>(pi, url, buf, bufLen, ms, ms);
}
LProcessResult ProcessHTTPSGet(LProcessInterface& pi, const char* url, char* buf, size_t bufLen, unsigned ms) {
    return GetRaw<LSSLSocketTCP>(pi, url, buf, bufLen, ms, 22000);
}

LProcessResult ProcessHTTPPostForm(LProcessInterface& pi, const char* url, const char* form, unsigned ms) {
    LIPSocketTCP s;
    std::string head;
    LProcessResult r = ConnectForRequest(pi, s, url, "POST", ms, head);
    if (r != LProcessResultDone) return r;
    head += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(strlen(form)) +
            "\r\n\r\n";
    LIPSocketTCPRef u = s;
    r = SendAll(pi, u, head, ms);
    if (r == LProcessResultDone) r = ProcessSend(pi, u, form, strlen(form), ms);
    // Done means that the form has been sent; the reply is not read. form is sent unchanged, so it
    // has to be encoded already.
    return r;
}

LProcessResult ProcessHTTPPostFileAsFormData(LProcessInterface& pi, const char* url, const char* localPath,
                                             const char* remoteFileName, const char* contentType, int& status,
                                             unsigned ms) {
    status = 0;
    if (pi.IsToStop()) return LProcessResultStopped;
    // The name and type are written into the part header: they must not end it or its quoting.
    if (strpbrk(remoteFileName, "\r\n\"") || strpbrk(contentType, "\r\n")) return LProcessResultFailed;
    // O_NONBLOCK keeps open from waiting when the path is a FIFO without a writer.
    int fd = open(localPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return LProcessResultFailed;
    // Closes the file on each return below, which also gives up the lock taken next.
    struct FileCloser {
        int fd;
        ~FileCloser() { close(fd); }
    } closer{fd};
    // The shared lock admits other readers and keeps out writers that use flock too. If one holds
    // the file, the call fails at once instead of waiting, and before any connection is made.
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) return LProcessResultFailed;
    if (pi.IsToStop()) return LProcessResultStopped;
    LIPSocketTCP s;
    std::string head;
    LProcessResult r = ConnectForRequest(pi, s, url, "POST", ms, head);
    if (r != LProcessResultDone) return r;
    struct stat st {};
    unsigned long long fileSize = fstat(fd, &st) == 0 ? (unsigned long long)st.st_size : 0;
    std::string part = std::string("--") + LHTTPMultipartBoundary +
                       "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + remoteFileName +
                       "\"\r\nContent-Type: " + contentType + "\r\n\r\n";
    // The CR LF in front belongs to the delimiter, not to the file, so the file's own bytes arrive
    // unchanged.
    const std::string trailer = std::string("\r\n--") + LHTTPMultipartBoundary + "--\r\n";
    // Content-Length goes out before the contents, so it is summed up in advance from part header,
    // file and closing boundary. What is sent below must add up to exactly this.
    unsigned long long total = fileSize + part.size() + trailer.size();
    if (total > 0xFFFFFFFEull) return LProcessResultFailed;
    head += std::string("Content-Type: multipart/form-data; boundary=") + LHTTPMultipartBoundary +
            "\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n";
    LIPSocketTCPRef u = s;
    for (const std::string* piece : {&head, &part}) {
        if (pi.IsToStop()) return LProcessResultStopped;
        r = SendAll(pi, u, *piece, ms);
        if (r != LProcessResultDone) return r;
    }
    char block[4096];
    unsigned long long sent = 0;
    pi.SetProgress(0);
    // An empty file skips the loop, so the division by fileSize is not reached with 0.
    while (sent < fileSize) {
        if (pi.IsToStop()) return LProcessResultStopped;
        size_t want = size_t(std::min<unsigned long long>(fileSize - sent, sizeof block));
        ssize_t got = pread(fd, block, want, off_t(sent));
        if (got != ssize_t(want)) return LProcessResultFailed;  // the file changed under us
        r = ProcessSend(pi, u, block, want, ms);
        if (r != LProcessResultDone) return r;
        sent += want;
        pi.SetProgress(double(sent) / double(fileSize));
    }
    if (pi.IsToStop()) return LProcessResultStopped;
    r = SendAll(pi, u, trailer, ms);
    if (r != LProcessResultDone) return r;
    std::string line;
    bool tooLong = false;
    SocketSource<LIPSocketTCPRef> src{pi, u, 30000};
    // Of the reply just the status line is read. One that can be parsed is Done whatever its code,
    // which the caller finds in status.
    r = src.ReadLine(line, tooLong);
    if (r != LProcessResultDone) return r;
    return sscanf(line.c_str(), "HTTP/%*d.%*d %d", &status) == 1 ? LProcessResultDone : LProcessResultFailed;
}

LProcessResult ProcessHTTPDownloadFile(LProcessInterface& pi, const char* url, const char* localPath,
                                       bool followRedirect, unsigned long long maxBytes) {
    // One redirect is followed at most; a second one fails with its status as the reason.
    return Download<LIPSocketTCP>(pi, url, localPath, followRedirect ? 1 : 0, maxBytes);
}
LProcessResult ProcessHTTPSDownloadFile(LProcessInterface& pi, const char* url, const char* localPath,
                                        bool followRedirect, unsigned long long maxBytes) {
    return Download<LSSLSocketTCP>(pi, url, localPath, followRedirect ? 1 : 0, maxBytes);
}

LProcessResult ProcessHTTPSRequest(LProcessInterface& pi, const char* method, const char* url,
                                   const char* extraHeaders, const unsigned char* body, size_t bodyLen,
                                   int& status, std::string& reply, unsigned sendMs, unsigned receiveMs) {
    return Request<LSSLSocketTCP>(pi, method, url, extraHeaders, body, bodyLen, status, reply, sendMs, receiveMs);
}
LProcessResult ProcessHTTPRequest(LProcessInterface& pi, const char* method, const char* url,
                                  const char* extraHeaders, const unsigned char* body, size_t bodyLen,
                                  int& status, std::string& reply, unsigned sendMs, unsigned receiveMs) {
    return Request<LIPSocketTCP>(pi, method, url, extraHeaders, body, bodyLen, status, reply, sendMs, receiveMs);
}

namespace {

// A bearer token (any Authorization header) travels only inside TLS.
bool AuthorizationInTheClear(const char* url, const char* extraHeaders) {
    if (IsHttps(url)) return false;
    for (const char* p = extraHeaders; *p; ++p) {
        // The name counts only at the start of a line, so the same word inside another header's
        // value does not match. Header names ignore case, and so does the comparison.
        if ((p == extraHeaders || p[-1] == '\n') && strncasecmp(p, "Authorization:", 14) == 0) return true;
    }
    return false;
}

template <class F>
LProcessResult BySchema(const char* url, F f) {
    // The null pointer is not dereferenced; it carries the socket type, which f recovers with
    // decltype, turning a scheme known at run time into a template argument. A URL that is not
    // https goes over the plain socket.
    return IsHttps(url) ? f(static_cast<LSSLSocketTCP*>(nullptr)) : f(static_cast<LIPSocketTCP*>(nullptr));
}

}  // namespace

LProcessResult LOAuthHTTPGetData(LProcessInterface& pi, const char* url, const LStringLongTemplate<char>& query,
                                 const LStringLongTemplate<char>& extraHeaders, const char* localPath,
                                 LStringLongTemplate<char>* body, int* status, bool followRedirect, char* etag,
                                 unsigned long long maxBytes) {
    if (body) body->operator=("");
    if (status) *status = 0;
    if (etag) etag[0] = 0;
    pi.SetProgress(0);
    const char* headers = extraHeaders.data ? extraHeaders.data : "";
    if (AuthorizationInTheClear(url, headers)) return LProcessResultFailed;
    std::string target = url;
    // query is appended as it stands, so it has to be percent-encoded already.
    if (query.data && *query.data) target += std::string("?") + query.data;
    // A followed redirect may itself redirect once more.
    const int hops = followRedirect ? 2 : 0;
    // The presence of body picks the destination: without it the reply goes to localPath through
    // Download, which is what uses hops and maxBytes; with it Request collects the reply in memory
    // under kMaxReplyInMemory.
    if (!body) {
        return IsHttps(url) ? Download<LSSLSocketTCP>(pi, target.c_str(), localPath, hops, maxBytes, headers, etag)
                            : Download<LIPSocketTCP>(pi, target.c_str(), localPath, hops, maxBytes, headers, etag);
    }
    int code = 0;
    std::string reply;
    ReplyHead head;
    LProcessResult r = BySchema(url, [&](auto* kind) {
        return Request<std::remove_pointer_t<decltype(kind)>>(pi, "GET", target.c_str(), headers, nullptr, 0, code,
                                                              reply, 20000, 40000, false, &head);
    });
    if (status) *status = code;
    if (etag) CopyCut(etag, head.etag.data(), head.etag.size());
    *body = reply.c_str();  // a NUL byte ends the text
    // status, etag and body are filled by now, so a caller can read the server's error text
    // although the result is a failure.
    if (r == LProcessResultDone && (code < 200 || code > 299)) r = LProcessResultFailed;
    return r;
}

namespace {

constexpr size_t kUploadBlock = 32768;

// PUT, POST or DELETE over HTTP/1.1: the head, the lead text, then the body from memory (text) or
// from the file fd, in blocks; the reply body into reply whatever the status.
template <class Socket>
LProcessResult PutPost(LProcessInterface& pi, const char* method, const char* url, const char* lead,
                       const char* headers, int fd, const char* text, unsigned long long len, const char* type,
                       unsigned statusMs, int& code, std::string& reply) {
    Socket s;
    std::string head;
    LProcessResult r = ConnectForRequest(pi, s, url, method, 40000, head, "1.1");
    if (r != LProcessResultDone) return r;
    pi.SetProgress(0.05);
    auto&& u = Usable(s);
    if (*headers) head += std::string(headers) + "\r\n";
    if (*type) head += std::string("Content-Type: ") + type + "\r\n";
    // The lead text travels inside the body: the length counts it, or the server would take the
    // lead for the start of the body and leave the body's last bytes unread.
    std::string leadPart = *lead ? std::string(lead) + "\r\n" : std::string();
    // A lead of "a=1" is 5 bytes with its CR LF; before a body of 10 bytes the stated length is
    // 15.
    head += "Content-Length: " + std::to_string(len + leadPart.size()) + "\r\n\r\n" + leadPart;
    r = SendAll(pi, u, head, 40000);
    if (r == LProcessResultDone) pi.SetProgress(0.1);
    // The + 1 covers a last, partial block and avoids dividing by zero for an empty body. Progress
    // starts at 0.1 and so ends at 0.95 at most: 65537 bytes are 3 blocks at 0.85 / 3 each.
    const double step = 0.85 / double(len / kUploadBlock + 1);
    double progress = 0.1;
    std::string block;
    unsigned long long sent = 0;
    while (r == LProcessResultDone && sent < len) {
        size_t want = size_t(std::min<unsigned long long>(len - sent, kUploadBlock));
        // A non-null text selects the body in memory, and fd is then not read.
        const char* data = text ? text + sent : nullptr;
        if (!text) {
            block.resize(want);
            ssize_t got = pread(fd, block.data(), want, off_t(sent));
            if (got != ssize_t(want)) {  // the file shrank under us
                // The full length has been promised already, so a shorter body would leave the
                // server waiting; the connection is closed instead.
                r = LProcessResultFailed;
                break;
            }
            data = block.data();
        }
        r = ProcessSend(pi, u, data, want, 120000);
        if (r != LProcessResultDone) break;
        sent += want;
        progress += step;
        pi.SetProgress(progress);
        if (!text) {
            if (len < 65537) {
                pi.SetStatus("Uploading File...", 1);
            } else {
                // The shift by 10 turns bytes into KB, rounding down: 65537 bytes, the smallest
                // length to get here, shows as 64 KB.
                pi.SetStatusF(1, "Uploading File... [%llu of %llu KB]", sent >> 10, len >> 10);
            }
        }
    }
    if (r == LProcessResultDone) {
        SocketSource<std::remove_reference_t<decltype(u)>> src{pi, u, statusMs};
        r = ReceiveToString(src, code, reply);
    }
    CloseSocket(s);
    return r;
}

}  // namespace

LProcessResult LOAuthHTTPPutPostData(LProcessInterface& pi, const char* method, const char* url,
                                     const LStringLongTemplate<char>& leadText,
                                     const LStringLongTemplate<char>& extraHeaders, const char* localPath,
                                     const LStringLongTemplate<char>* bodyText, LStringLongTemplate<char>* response,
                                     const char* contentType, unsigned statusMs, int* status) {
    if (response) response->operator=("");
    if (status) *status = 0;
    pi.SetProgressIndeterminateOff();
    pi.SetProgress(0);
    const char* headers = extraHeaders.data ? extraHeaders.data : "";
    const char* lead = leadText.data ? leadText.data : "";
    if (AuthorizationInTheClear(url, headers)) return LProcessResultFailed;
    // A method other than POST or PUT gets no Content-Type line, whatever the caller passes.
    const bool typed = strcmp(method, "POST") == 0 || strcmp(method, "PUT") == 0;
    const char* type = typed && contentType ? contentType : "";
    // These strings enter the request head unescaped: a line break in type or method would end its
    // line, and a space in method would shift the parts of the request line.
    if (!HeaderLinesAreSafe(headers) || strpbrk(type, "\r\n") || strpbrk(method, " \r\n")) return LProcessResultFailed;
    const char* text = nullptr;
    unsigned long long len = 0;
    int fd = -1;
    if (bodyText) {
        text = bodyText->data ? bodyText->data : "";
        // The text ends at its first NUL byte, so binary data has to come from a file.
        len = strlen(text);
    } else {
        // The file is opened and locked before connecting: an upload that cannot read its file
        // sends nothing.
        if (!localPath) return LProcessResultFailed;
        fd = open(localPath, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return LProcessResultFailed;
        struct stat st {};
        // The size is read once the lock is held, so a writer that respects flock cannot change it
        // before the close after the transfer.
        if (flocktimed(fd, LOCK_SH, 1000) != 0 || fstat(fd, &st) != 0) {
            close(fd);
            return LProcessResultFailed;
        }
        len = (unsigned long long)st.st_size;
    }
    int code = 0;
    std::string reply;
    LProcessResult r = BySchema(url, [&](auto* kind) {
        return PutPost<std::remove_pointer_t<decltype(kind)>>(pi, method, url, lead, headers, fd, text, len, type,
                                                              statusMs, code, reply);
    });
    if (fd >= 0) close(fd);
    if (status) *status = code;
    if (response) *response = reply.c_str();
    // A status outside 200 to 299 becomes a failure only after status and response are filled, so
    // the server's explanation remains readable.
    if (r == LProcessResultDone && (code < 200 || code > 299)) r = LProcessResultFailed;
    return r;
}

LProcessResult LOAuthHTTPPutPostData(LProcessInterface& pi, const char* method, const char* url,
                                     const LStringLongTemplate<char>& extraHeaders,
                                     const LStringLongTemplate<char>& bodyText, LStringLongTemplate<char>* response,
                                     const char* contentType, unsigned statusMs, int* status) {
    LStringLongTemplate<char> noLead;
    return LOAuthHTTPPutPostData(pi, method, url, noLead, extraHeaders, nullptr, &bodyText, response, contentType,
                                 statusMs, status);
}

LProcessResult LOAuthHTTPDelete(LProcessInterface& pi, const char* url, const LStringLongTemplate<char>& leadText,
                                const LStringLongTemplate<char>& extraHeaders, LStringLongTemplate<char>* response) {
    LStringLongTemplate<char> empty;
    // With an empty body, the lead text and its CR LF, if there is any, are the whole content of
    // the request.
    return LOAuthHTTPPutPostData(pi, "DELETE", url, leadText, extraHeaders, nullptr, &empty, response,
                                 "application/x-www-form-urlencoded", 1200000, nullptr);
}

LProcessResult LOAuthHTTPDelete(LProcessInterface& pi, const char* url, const LStringLongTemplate<char>& extraHeaders,
                                LStringLongTemplate<char>* response) {
    LStringLongTemplate<char> empty;
    return LOAuthHTTPPutPostData(pi, "DELETE", url, extraHeaders, empty, response,
                                 "application/x-www-form-urlencoded", 1200000, nullptr);
}

// The text belongs to the calling thread: ask on the thread that made the request, before it
// starts another.
std::string LHTTPLastError() { return tLastError; }

LHTTPTimeLimits LHTTPSetTimeLimits(const LHTTPTimeLimits& limits) {
    // The old values are returned so that a caller can put them back. Running transfers pick up a
    // new rate with their next received piece.
    LHTTPTimeLimits previous{gHeadMs.exchange(limits.headMs), gMinBytesPerSecond.exchange(limits.minBytesPerSecond)};
    return previous;
}

LProcessResult LHTTPParseResponse(const char* data, size_t len, int& status, std::string& reply) {
    reply.clear();
    // Runs the parser of a live request over a reply held in memory, with the same limits on
    // lines, chunks and total size.
    MemorySource src{data, len};
    return ReceiveToString(src, status, reply);
}
