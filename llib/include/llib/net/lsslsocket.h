// The TLS client socket: a TCP descriptor connected in plain mode that can be turned into a TLS
// connection in place (HTTPS, SMTP with STARTTLS). The server's certificate and host name are always
// checked; a socket without a host name cannot start TLS. Handshakes wait on the descriptor in 200 ms
// slices, are bounded by their time-out and honour a stop request.
#pragma once

#include <llib/core/larray.h>
#include <llib/net/lsocket.h>

namespace ptls {
struct Session;
}

// Answers of Read and Write besides a positive count.
constexpr long LSSLWouldBlock = -9803;
constexpr long LSSLClosedGraceful = -9805;
constexpr long LSSLClosedAbort = -9806;
constexpr long LSSLIOError = -36;

class LSSLSocketTCP {
public:
    int fd = -1;

    LSSLSocketTCP() = default;
    ~LSSLSocketTCP();
    LSSLSocketTCP(const LSSLSocketTCP&) = delete;
    LSSLSocketTCP& operator=(const LSSLSocketTCP&) = delete;

    // Only while closed: stores the host part of "host[:port]" as the peer's name.
    bool SetHostName(const char* hostAndPort);
    const char* GetHostName() const { return aHostName; }

    static bool IsSSLSupported() { return true; }
    bool IsSSLEnabled() const { return pSession != nullptr; }

    // False when closed, already TLS, or without a host name.
    bool InitSSL();
    // Completes the handshake within ms (LIPNoTimeOut: no limit); false on a failure, a time-out or
    // a stop request of pi. The reason of a failure is in GetError().
    bool Handshake(unsigned ms, LProcessInterface* pi = nullptr);
    bool ConvertSocketToSSLTimeOut(unsigned ms, LProcessInterface* pi = nullptr);
    bool ConvertSocketToSSL() { return ConvertSocketToSSLTimeOut(LIPNoTimeOut); }
    const char* GetError() const { return aError; }

    // One read or write: the count, or LSSLWouldBlock, LSSLClosedGraceful, LSSLClosedAbort, LSSLIOError.
    long Read(void* buf, size_t len);
    long Write(const void* data, size_t len);
    // Decrypted bytes buffered, else the raw bytes waiting on the descriptor.
    size_t GetBytesReady();
    // Reads byte by byte up to and including a stop character; 0 when the peer closed before a byte.
    long ReadToCharacter(char* buf, size_t size, const char* stopCharacters);

    // Sends the close notification, closes the descriptor, forgets the host name.
    void CloseSocket() { CloseSocketAndContext(); }
    void CloseSocketAndContext();

private:
    ptls::Session* pSession = nullptr;
    char aHostName[260] = {};
    char aError[256] = {};
};

LProcessResult ProcessConnect(LProcessInterface& pi, LSSLSocketTCP& socket, const char* hostAndPort,
                              const LIPAddressWithPort& address, unsigned ms);
LProcessResult ProcessConnect(LProcessInterface& pi, LSSLSocketTCP& socket, const char* hostAndPort,
                              const LIPAddressMultiHomedWithPort& addresses, unsigned ms);

LProcessResult ProcessWaitForDataOrClose(LProcessInterface& pi, LSSLSocketTCP& socket, unsigned ms);
LProcessResult ProcessSend(LProcessInterface& pi, LSSLSocketTCP& socket, const void* data, size_t len,
                           unsigned ms);
LProcessResult ProcessRecvReady(LProcessInterface& pi, LSSLSocketTCP& socket, void* buf, size_t size,
                                size_t& got, unsigned ms);
LProcessResult ProcessRecvBytes(LProcessInterface& pi, LSSLSocketTCP& socket, void* buf, size_t n,
                                size_t& got, unsigned ms);
LProcessResult ProcessRecvToCharacter(LProcessInterface& pi, LSSLSocketTCP& socket, void* buf, size_t size,
                                      size_t& got, const char* stopCharacters, unsigned ms);
LProcessResult ProcessRecvLineToWriter(LProcessInterface& pi, LSSLSocketTCP& socket,
                                       LStringLongTemplateWriter<char>& writer, unsigned ms);
// As much of the line as fits goes to the writer (not terminated); the rest is read and dropped.
LProcessResult ProcessRecvLineToWriter(LProcessInterface& pi, LSSLSocketTCP& socket,
                                       LFixedLengthStringWriterTemplate<char>& writer, unsigned ms);

// A reply body up to the end of the connection: out is emptied, then filled in reads of up to
// 32 KiB until the peer closes, a read fails or times out, or a read brings nothing (all 0). Stopped:
// 1. More than maxBytes, or room that cannot be had: 2, with out emptied.
constexpr uint64_t LRecvAllDefaultMax = 64ull * 1024 * 1024;
LProcessResult ProcessRecvAll(LProcessInterface& pi, LSSLSocketTCP& socket, LVector<unsigned char>& out,
                              unsigned ms, uint64_t maxBytes = LRecvAllDefaultMax);
