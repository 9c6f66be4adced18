// IPv4 TCP sockets whose every wait can be cancelled. Operations run synchronously on the caller's
// thread under its process interface; descriptors are non-blocking and every wait is cut into 200 ms
// slices between which the stop request is tested, so a Cancel takes effect within about 200 ms
// without a busy loop. Results: 0 done, 1 stopped, 2 failed (time-outs are failures).
#pragma once

#include <llib/core/lprocess.h>
#include <llib/core/lstring.h>

#include <cstddef>
#include <cstdint>

// Time-outs are milliseconds; this one means no limit.
constexpr unsigned LIPNoTimeOut = 0xFFFFFFFFu;

// Copies src into host (260 bytes, at most 259 characters); a ':' cuts the host there and the number
// after it is the port (taken as 16 bits), else defaultPort.
unsigned short SplitPortFromAddr(const char* src, char* host, unsigned short defaultPort);

// 10/8, 127.0/16, 169.254/16, 192.168/16 and 172.y with bit 0x10 of y set.
bool IsIPPrivate(const unsigned char ip[4]);
// First private IPv4 address of an interface that is up, running, not loopback and not point to point.
bool GetLocalHostPrivateIP(unsigned char ip[4]);
// The local host's full name for greetings; "127.0.0.1" when no name is found.
void LIPGetLocalFQDN(char out[260]);

// A BSD IPv4 socket address, handed to connect unchanged. 255.255.255.255 means "no address".
struct LIPAddressWithPort {
    uint8_t length = 16;
    uint8_t family = 2;
    uint16_t portNetworkOrder = 0;
    uint32_t addressNetworkOrder = 0xFFFFFFFFu;
    uint8_t zero[8] = {};

    LIPAddressWithPort() = default;
    // ip in host order (127.0.0.1 is 0x7F000001), port in host order.
    LIPAddressWithPort(uint32_t ipHostOrder, unsigned short port);
};
static_assert(sizeof(LIPAddressWithPort) == 16);

// Up to four IPv4 addresses (network order) of one host.
struct LIPAddressMultiHomed {
    uint32_t count = 0;
    uint32_t addresses[4] = {};

    // A dotted IPv4 literal gives one address; a name is looked up (IPv4 only) and its first four
    // addresses are kept; a failed lookup leaves count 0.
    void Resolve(const char* name);
};

struct LIPAddressMultiHomedWithPort {
    unsigned short port = 0;  // host order
    LIPAddressMultiHomed host;
};

// Six bytes of the first Ethernet interface's hardware address, zero when none was found.
struct LMACAddress {
    unsigned char bytes[6] = {};
    LMACAddress();
};

// A borrowed descriptor: owns nothing.
struct LIPSocketTCPRef {
    int fd = -1;
};

// An owned descriptor, closed by the destructor; -1 when closed.
class LIPSocketTCP {
public:
    int fd = -1;

    LIPSocketTCP() = default;
    ~LIPSocketTCP() { Close(); }
    LIPSocketTCP(const LIPSocketTCP&) = delete;
    LIPSocketTCP& operator=(const LIPSocketTCP&) = delete;

    void Close();
    bool IsOpen() const { return fd != -1; }
    operator LIPSocketTCPRef() const { return LIPSocketTCPRef{fd}; }
};

LProcessResult ProcessConnect(LProcessInterface& pi, LIPSocketTCP& socket, const LIPAddressWithPort& address,
                              unsigned ms);
LProcessResult ProcessConnect(LProcessInterface& pi, LIPSocketTCP& socket,
                              const LIPAddressMultiHomedWithPort& addresses, unsigned ms);

LProcessResult ProcessWaitForDataOrClose(LProcessInterface& pi, LIPSocketTCPRef socket, unsigned ms);
LProcessResult ProcessSend(LProcessInterface& pi, LIPSocketTCPRef socket, const void* data, size_t len,
                           unsigned ms);
LProcessResult ProcessRecvReady(LProcessInterface& pi, LIPSocketTCPRef socket, void* buf, size_t size,
                                size_t& got, unsigned ms);
LProcessResult ProcessRecvBytes(LProcessInterface& pi, LIPSocketTCPRef socket, void* buf, size_t n,
                                size_t& got, unsigned ms);
// Reads up to and including the first stop character (never beyond it), at most size bytes.
LProcessResult ProcessRecvToCharacter(LProcessInterface& pi, LIPSocketTCPRef socket, void* buf, size_t size,
                                      size_t& got, const char* stopCharacters, unsigned ms);
// One line without its CR LF, appended to the writer; a last line cut by the peer's close counts.
LProcessResult ProcessRecvLineToWriter(LProcessInterface& pi, LIPSocketTCPRef socket,
                                       LStringLongTemplateWriter<char>& writer, unsigned ms);
LProcessResult ProcessRecvLineToWriter(LProcessInterface& pi, LIPSocketTCPRef socket,
                                       LFixedLengthStringWriterTemplate<char>& writer, unsigned ms);

// The line reader of every socket kind: pieces of at most 48 bytes up to "\n"; the "\n" and a "\r"
// before it (also one that ended the previous piece) are dropped. The first piece's failure is the
// result; a later one ends the line with what arrived.
template <class Socket, class Writer>
LProcessResult LRecvLineTemplate(LProcessInterface& pi, Socket& socket, Writer& writer, unsigned ms) {
    bool first = true;
    for (;;) {
        char piece[48];
        size_t got = 0;
        LProcessResult r = ProcessRecvToCharacter(pi, socket, piece, sizeof piece, got, "\n", ms);
        if (r == LProcessResultStopped) return r;
        if (r != LProcessResultDone) return first ? r : LProcessResultDone;
        first = false;
        bool end = got > 0 && piece[got - 1] == '\n';
        if (end) --got;
        if (got > 0 && piece[got - 1] == '\r') --got;
        for (size_t i = 0; i < got; ++i) writer.Put(piece[i]);
        if (end) return LProcessResultDone;
    }
}

// Reads exactly n bytes with the socket kind's ProcessRecvReady; `got` keeps what arrived when a
// read fails or stops, whose result is returned unchanged.
template <class Socket>
LProcessResult LRecvBytesTemplate(LProcessInterface& pi, Socket& socket, void* buf, size_t n, size_t& got,
                                  unsigned ms) {
    got = 0;
    auto* p = static_cast<unsigned char*>(buf);
    while (got < n) {
        size_t piece = 0;
        LProcessResult r = ProcessRecvReady(pi, socket, p + got, n - got, piece, ms);
        got += piece;
        if (r != LProcessResultDone) return r;
    }
    return LProcessResultDone;
}
