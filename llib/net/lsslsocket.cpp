/*
 * Runs a TCP connection that can start in plain mode and later switch to TLS on the same
 * descriptor. A connect stores the host name and the descriptor; ConvertSocketToSSLTimeOut then
 * creates the session and performs the handshake, and must come before any TLS read or write. The
 * Process functions ask IsSSLEnabled and either pass the work to the plain socket functions or
 * loop over Read and Write. The loops turn a would-block answer into a wait that respects the stop
 * request and the time-out.
 */
#include <llib/net/lsslsocket.h>

#include <platform/tls.h>

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

namespace {

constexpr int kSliceMs = 200;

uint64_t NowMs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The clock is steady, so a change of the system time cannot shorten or lengthen a wait. The
// comparison is strict: with ms at 200, an elapsed time of exactly 200 has not expired yet.
bool Expired(uint64_t start, unsigned ms) { return ms != LIPNoTimeOut && NowMs() - start > ms; }

// Waits up to one slice for the descriptor to become ready in the given direction.
void WaitSlice(int fd, bool forWrite) {
    pollfd p{fd, short(forWrite ? POLLOUT : POLLIN), 0};
    // The result is ignored on purpose: after readiness, an error or an empty slice alike, the
    // caller repeats its TLS step or checks its time-out.
    poll(&p, 1, kSliceMs);
}

// Callers must handle Step::Done themselves, because here it would fall into the default branch
// and be reported as an I/O error.
long AnswerOf(ptls::Step step) {
    switch (step) {
        case ptls::Step::WantRead:
        case ptls::Step::WantWrite: return LSSLWouldBlock;
        case ptls::Step::Closed: return LSSLClosedGraceful;
        default: return LSSLIOError;
    }
}

}  // namespace

LSSLSocketTCP::~LSSLSocketTCP() { CloseSocketAndContext(); }

// Refused while a descriptor is open, so the name cannot change under an existing connection. The
// port is cut off: "example:993" stores "example", the form that InitSSL passes to the session.
bool LSSLSocketTCP::SetHostName(const char* hostAndPort) {
    if (fd != -1) return false;
    SplitPortFromAddr(hostAndPort, aHostName, 0);
    return true;
}

// Needs a connected descriptor and no session yet. A second call returns false and leaves the
// existing session as it is; aError is written only when creating the session fails.
bool LSSLSocketTCP::InitSSL() {
    if (fd == -1 || pSession) return false;
    std::string error;
    pSession = ptls::Create(fd, aHostName, error);
    if (!pSession) snprintf(aError, sizeof aError, "%s", error.c_str());
    return pSession != nullptr;
}

// Repeats the handshake step until it is done, fails, expires or is stopped. A stop returns false
// without touching aError, so an older text may still be there. The time-out is looked at after a
// step, so at least one step is tried.
bool LSSLSocketTCP::Handshake(unsigned ms, LProcessInterface* pi) {
    if (!pSession) return false;
    uint64_t start = NowMs();
    for (;;) {
        std::string error;
        ptls::Step step = ptls::Handshake(pSession, error);
        if (step == ptls::Step::Done) return true;
        if (step != ptls::Step::WantRead && step != ptls::Step::WantWrite) {
            snprintf(aError, sizeof aError, "%s", error.c_str());
            return false;
        }
        if (Expired(start, ms)) {
            snprintf(aError, sizeof aError, "the server did not complete the TLS handshake in time");
            return false;
        }
        if (pi && pi->IsToStop()) return false;
        // The session says which direction it is blocked on; polling the other one could return at
        // once and spin, or sleep through the moment it could go on.
        WaitSlice(fd, step == ptls::Step::WantWrite);
    }
}

bool LSSLSocketTCP::ConvertSocketToSSLTimeOut(unsigned ms, LProcessInterface* pi) {
    uint64_t start = NowMs();
    if (!InitSSL()) return false;
    uint64_t spent = NowMs() - start;
    // Leaving here also protects the subtraction below, which would wrap if spent exceeded ms.
    // With ms at 5000 and 300 spent on creating the session, the handshake gets 4700.
    if (ms != LIPNoTimeOut && spent >= ms) return false;
    return Handshake(ms == LIPNoTimeOut ? ms : unsigned(ms - spent), pi);
}

long LSSLSocketTCP::Read(void* buf, size_t len) {
    if (!pSession) return LSSLIOError;
    size_t count = 0;
    ptls::Step step = ptls::Read(pSession, buf, len, count);
    return step == ptls::Step::Done ? long(count) : AnswerOf(step);
}

long LSSLSocketTCP::Write(const void* data, size_t len) {
    if (!pSession) return LSSLIOError;
    size_t count = 0;
    ptls::Step step = ptls::Write(pSession, data, len, count);
    // A close met while writing means that data could not be delivered, so it is reported as an
    // abort and not as the graceful end that Read reports.
    if (step == ptls::Step::Closed) return LSSLClosedAbort;
    return step == ptls::Step::Done ? long(count) : AnswerOf(step);
}

// Decrypted bytes held by the session are counted first, since the descriptor knows nothing of
// them. The fallback counts raw bytes in the socket, which may be part of an unfinished record, so
// a positive answer does not promise that Read will deliver.
size_t LSSLSocketTCP::GetBytesReady() {
    if (pSession) {
        size_t n = ptls::Pending(pSession);
        if (n) return n;
    }
    if (fd == -1) return 0;
    int raw = 0;
    if (ioctl(fd, FIONREAD, &raw) != 0 || raw < 0) return 0;
    return size_t(raw);
}

long LSSLSocketTCP::ReadToCharacter(char* buf, size_t size, const char* stopCharacters) {
    size_t count = 0;
    while (count < size) {
        // Reading one byte at a time leaves whatever follows the stop character in the session for
        // the next reader.
        long r = Read(buf + count, 1);
        // Raw bytes still waiting in the socket mean the record can be carried further at once,
        // without going back to the caller to poll.
        if (r == LSSLWouldBlock && GetBytesReady() > 0) continue;
        if (r <= 0) {
            // Bytes already taken out of the session cannot be put back, so they are returned
            // first and the error or close is left for a later call.
            if (count > 0) return long(count);
            return (r == LSSLClosedGraceful || r == LSSLClosedAbort) ? 0 : r;
        }
        char c = buf[count++];
        if (c != 0 && strchr(stopCharacters, c)) break;
    }
    return long(count);
}

void LSSLSocketTCP::CloseSocketAndContext() {
    if (pSession) {
        // The order matters: the session was created on this descriptor, so it is shut down and
        // destroyed before the descriptor is closed. Clearing both fields lets the destructor run
        // after an explicit close without harm.
        ptls::Shutdown(pSession);
        ptls::Destroy(pSession);
        pSession = nullptr;
    }
    if (fd != -1) close(fd);
    fd = -1;
    aHostName[0] = 0;
}

namespace {
// Connects in plain mode and hands the descriptor to the TLS-capable socket, which keeps the name.
template <class Address>
LProcessResult ConnectNamed(LProcessInterface& pi, LSSLSocketTCP& socket, const char* hostAndPort,
                            const Address& address, unsigned ms) {
    // Closing comes first because SetHostName refuses to store a name while a descriptor is open.
    socket.CloseSocket();
    socket.SetHostName(hostAndPort);
    LIPSocketTCP plain;
    LProcessResult r = ProcessConnect(pi, plain, address, ms);
    // The swap moves the connected descriptor into the TLS-capable socket and leaves plain with
    // the old value, so that the two don't both hold the same descriptor.
    if (r == LProcessResultDone) std::swap(socket.fd, plain.fd);
    return r;
}
}  // namespace

LProcessResult ProcessConnect(LProcessInterface& pi, LSSLSocketTCP& socket, const char* hostAndPort,
                              const LIPAddressWithPort& address, unsigned ms) {
    return ConnectNamed(pi, socket, hostAndPort, address, ms);
}

LProcessResult ProcessConnect(LProcessInterface& pi, LSSLSocketTCP& socket, const char* hostAndPort,
                              const LIPAddressMultiHomedWithPort& addresses, unsigned ms) {
    return ConnectNamed(pi, socket, hostAndPort, addresses, ms);
}

LProcessResult ProcessWaitForDataOrClose(LProcessInterface& pi, LSSLSocketTCP& socket, unsigned ms) {
    if (socket.fd == -1) return LProcessResultFailed;
    // Bytes the session has already decrypted do not make the descriptor readable, so polling
    // alone could wait out the time-out with data at hand.
    if (socket.IsSSLEnabled() && socket.GetBytesReady() > 0) return LProcessResultDone;
    return ProcessWaitForDataOrClose(pi, LIPSocketTCPRef{socket.fd}, ms);
}

// Unlike the plain version, which counts empty slices, the TLS path measures the time from the
// start of the call. It is checked only when a write would block, so a send that never blocks is
// not cut off.
LProcessResult ProcessSend(LProcessInterface& pi, LSSLSocketTCP& socket, const void* data, size_t len,
                           unsigned ms) {
    if (!socket.IsSSLEnabled()) return ProcessSend(pi, LIPSocketTCPRef{socket.fd}, data, len, ms);
    uint64_t start = NowMs();
    if (pi.IsToStop()) return LProcessResultStopped;
    auto* p = static_cast<const unsigned char*>(data);
    while (len > 0) {
        long n = socket.Write(p, len);
        if (n > 0) {
            p += n;
            len -= size_t(n);
            continue;
        }
        if (n != LSSLWouldBlock) return LProcessResultFailed;
        WaitSlice(socket.fd, true);
        if (Expired(start, ms)) return LProcessResultFailed;
        if (pi.IsToStop()) return LProcessResultStopped;
    }
    return LProcessResultDone;
}

LProcessResult ProcessRecvReady(LProcessInterface& pi, LSSLSocketTCP& socket, void* buf, size_t size,
                                size_t& got, unsigned ms) {
    got = 0;
    if (size == 0) return LProcessResultDone;
    if (!socket.IsSSLEnabled()) return ProcessRecvReady(pi, LIPSocketTCPRef{socket.fd}, buf, size, got, ms);
    for (;;) {
        LProcessResult r = ProcessWaitForDataOrClose(pi, socket, ms);
        if (r != LProcessResultDone) return r;
        long n = socket.Read(buf, size);
        if (n > 0) {
            got = size_t(n);
            return LProcessResultDone;
        }
        // A record not yet complete: wait for the rest (the wait keeps the time-out and the stop).
        if (n != LSSLWouldBlock) return LProcessResultFailed;
    }
}

LProcessResult ProcessRecvBytes(LProcessInterface& pi, LSSLSocketTCP& socket, void* buf, size_t n,
                                size_t& got, unsigned ms) {
    return LRecvBytesTemplate(pi, socket, buf, n, got, ms);
}

LProcessResult ProcessRecvToCharacter(LProcessInterface& pi, LSSLSocketTCP& socket, void* buf, size_t size,
                                      size_t& got, const char* stopCharacters, unsigned ms) {
    got = 0;
    if (!socket.IsSSLEnabled())
        return ProcessRecvToCharacter(pi, LIPSocketTCPRef{socket.fd}, buf, size, got, stopCharacters, ms);
    if (size == 0) return LProcessResultDone;
    for (;;) {
        LProcessResult r = ProcessWaitForDataOrClose(pi, socket, ms);
        if (r != LProcessResultDone) return r;
        long n = socket.ReadToCharacter(static_cast<char*>(buf), size, stopCharacters);
        if (n > 0) {
            got = size_t(n);
            return LProcessResultDone;
        }
        // A peer that closes before sending a byte makes ReadToCharacter return 0, which ends here
        // as a failure.
        if (n != LSSLWouldBlock) return LProcessResultFailed;
    }
}

LProcessResult ProcessRecvLineToWriter(LProcessInterface& pi, LSSLSocketTCP& socket,
                                       LStringLongTemplateWriter<char>& writer, unsigned ms) {
    LProcessResult r = LRecvLineTemplate(pi, socket, writer, ms);
    writer.Terminate();
    return r;
}

LProcessResult ProcessRecvLineToWriter(LProcessInterface& pi, LSSLSocketTCP& socket,
                                       LFixedLengthStringWriterTemplate<char>& writer, unsigned ms) {
    return LRecvLineTemplate(pi, socket, writer, ms);
}

// Collects data until the peer closes. Exceeding maxBytes or failing to get memory empties out and
// fails, while a stop keeps what has arrived so far.
LProcessResult ProcessRecvAll(LProcessInterface& pi, LSSLSocketTCP& socket, LVector<unsigned char>& out,
                              unsigned ms, uint64_t maxBytes) {
    constexpr uint64_t kStep = 32768;
    out.count = 0;
    for (;;) {
        if (!out.SetArrayCapacityLarge(out.count + kStep)) {
            out.count = 0;
            return LProcessResultFailed;
        }
        size_t got = 0;
        // One byte more than the limit is requested so that an excess shows up. With maxBytes at
        // 100000 and 98304 bytes read, room is 1697; if all of it arrives, the count is 100001 and
        // the call fails. At this point count is never above maxBytes, so the subtraction cannot
        // wrap.
        size_t room = size_t(std::min<uint64_t>(kStep, maxBytes - out.count + 1));
        LProcessResult r = ProcessRecvReady(pi, socket, out.data + out.count, room, got, ms);
        if (r == LProcessResultStopped) return r;
        out.count += got;
        if (out.count > maxBytes) {
            out.count = 0;
            return LProcessResultFailed;
        }
        // The peer's close (or a silent peer's time-out) is the end of the data.
        if (r != LProcessResultDone || got == 0) return LProcessResultDone;
    }
}
