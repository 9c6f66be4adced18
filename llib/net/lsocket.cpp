/*
 * Connects IPv4 TCP sockets and moves bytes over them so that a stop request or a time-out can end
 * the wait. The sockets are non-blocking: an operation that cannot proceed polls for up to 200 ms,
 * then looks at the stop request and the time left. Host names are first resolved into a list of
 * up to four addresses, which the multi-homed connect tries in turn. Receiving goes through
 * ProcessWaitForDataOrClose and then recv, which tells data from a close. Separate helpers find
 * the machine's own private address, host name and MAC address.
 */
#include <llib/net/lsocket.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kSliceMs = 200;

// Non-blocking, large buffers, closed on exec. Writes to a closed peer are refused per call with
// MSG_NOSIGNAL, so they return an error instead of raising SIGPIPE.
int NewStreamSocket() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int on = 1;
    // Non-blocking mode is what makes connect answer EINPROGRESS and send and recv answer EAGAIN;
    // without it the poll loops below could not observe a stop request.
    ioctl(fd, FIONBIO, &on);
    int sndbuf = 262144;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    // The receive buffer has to be set before connect, because TCP agrees on its window scaling
    // during the connection handshake.
    int rcvbuf = 524288;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    return fd;
}

// How many empty slices a time-out allows: ceil(ms / 200), at least one.
bool SliceLeft(unsigned& ms) {
    // Called after an empty slice, it takes 200 ms from the caller's budget. With 500 the first
    // call leaves 300, the second leaves 100 and the third returns false, so three slices are
    // waited.
    if (ms == LIPNoTimeOut) return true;
    if (ms <= unsigned(kSliceMs)) return false;
    ms -= kSliceMs;
    return true;
}

}  // namespace

// Copies at most 259 characters plus the terminator, so host must have room for 260.
// "example:8080" leaves "example" in host and returns 8080; without a colon the default port is
// returned. A null src gives an empty host. A colon with no digits after it returns 0, not the
// default.
unsigned short SplitPortFromAddr(const char* src, char* host, unsigned short defaultPort) {
    size_t n = src ? strnlen(src, 259) : 0;
    memcpy(host, src ? src : "", n);
    host[n] = 0;
    char* colon = strchr(host, ':');
    if (!colon) return defaultPort;
    *colon = 0;
    return (unsigned short)atoi(colon + 1);
}

bool IsIPPrivate(const unsigned char ip[4]) {
    if (ip[0] == 10) return true;
    if (ip[0] == 127 && ip[1] == 0) return true;
    if (ip[0] == 169 && ip[1] == 254) return true;
    if (ip[0] == 192 && ip[1] == 168) return true;
    if (ip[0] == 172 && (ip[1] & 0x10)) return true;
    return false;
}

bool GetLocalHostPrivateIP(unsigned char ip[4]) {
    memset(ip, 0, 4);
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (struct ifaddrs* it = list; it && !found; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
        // The mask keeps four flags and the comparison wants exactly two of them, so an interface
        // must be up and running and must be neither loopback nor point-to-point.
        unsigned flags = it->ifa_flags & (IFF_UP | IFF_LOOPBACK | IFF_POINTOPOINT | IFF_RUNNING);
        if (flags != (IFF_UP | IFF_RUNNING)) continue;
        unsigned char candidate[4];
        memcpy(candidate, &reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr, 4);
        if (!IsIPPrivate(candidate) || candidate[0] == 0 || candidate[0] == 127) continue;
        memcpy(ip, candidate, 4);
        found = true;
    }
    freeifaddrs(list);
    return found;
}

void LIPGetLocalFQDN(char out[260]) {
    unsigned char ip[4];
    GetLocalHostPrivateIP(ip);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    memcpy(&sa.sin_addr, ip, 4);
    char name[NI_MAXHOST];
    // NI_NAMEREQD makes the lookup fail when the address has no name; otherwise it would succeed
    // with the numeric address as text and the fallbacks would not be reached.
    if (getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, name, sizeof name, nullptr, 0, NI_NAMEREQD) ==
        0) {
        size_t len = strnlen(name, 259);
        memcpy(out, name, len);
        out[len] = 0;
        return;
    }
    char host[256];
    if (gethostname(host, sizeof host) == 0) {
        // A host name that was cut to fit may come back without a terminator, so one is forced
        // here.
        host[sizeof host - 1] = 0;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_flags = AI_CANONNAME;
        addrinfo* res = nullptr;
        if (getaddrinfo(host, nullptr, &hints, &res) == 0) {
            bool ok = res && res->ai_canonname;
            if (ok) snprintf(out, 260, "%s", res->ai_canonname);
            freeaddrinfo(res);
            if (ok) return;
        }
    }
    snprintf(out, 260, "127.0.0.1");
}

LIPAddressWithPort::LIPAddressWithPort(uint32_t ipHostOrder, unsigned short port)
    : portNetworkOrder(htons(port)), addressNetworkOrder(htonl(ipHostOrder)) {}

// Stores the addresses in network byte order. A count of 0 is the sole sign of failure, and it
// makes the multi-homed ProcessConnect fail without trying anything.
void LIPAddressMultiHomed::Resolve(const char* name) {
    count = 0;
    if (!name) return;
    in_addr literal;
    if (inet_pton(AF_INET, name, &literal) == 1) {
        addresses[0] = literal.s_addr;
        count = 1;
        return;
    }
    // getaddrinfo is thread-safe, which the old host-entry lookup is not.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Asking for one socket type keeps getaddrinfo from listing the same address once per type.
    // Remaining duplicates are dropped below, so that they don't use up the four places.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0) return;
    for (addrinfo* it = res; it && count < 4; it = it->ai_next) {
        uint32_t a = reinterpret_cast<sockaddr_in*>(it->ai_addr)->sin_addr.s_addr;
        bool seen = false;
        for (uint32_t i = 0; i < count; ++i) seen = seen || addresses[i] == a;
        if (!seen) addresses[count++] = a;
    }
    freeaddrinfo(res);
}

// Copies the hardware address of the first non-loopback Ethernet interface. If there is none, or
// the list cannot be read, bytes is not written here.
LMACAddress::LMACAddress() {
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return;
    for (struct ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_PACKET) continue;
        if (it->ifa_flags & IFF_LOOPBACK) continue;
        auto* ll = reinterpret_cast<sockaddr_ll*>(it->ifa_addr);
        if (ll->sll_hatype != ARPHRD_ETHER || ll->sll_halen < 6) continue;
        memcpy(bytes, ll->sll_addr, 6);
        break;
    }
    freeifaddrs(list);
}

void LIPSocketTCP::Close() {
    // Since fd is set to -1 afterwards, a second Close does nothing and cannot close a descriptor
    // number that the system has since given to something else.
    if (fd != -1) ::close(fd);
    fd = -1;
}

// Drops any connection the socket had, then starts a new one. The socket is left open only with
// the result Done; a stop, a time-out or a refusal closes it again.
LProcessResult ProcessConnect(LProcessInterface& pi, LIPSocketTCP& socket, const LIPAddressWithPort& address,
                              unsigned ms) {
    socket.Close();
    if (pi.IsToStop()) return LProcessResultStopped;
    socket.fd = NewStreamSocket();
    if (socket.fd < 0) return LProcessResultFailed;
    LProcessResult result = LProcessResultFailed;
    if (address.addressNetworkOrder != 0xFFFFFFFFu) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = address.portNetworkOrder;
        sa.sin_addr.s_addr = address.addressNetworkOrder;
        if (::connect(socket.fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
            result = LProcessResultDone;
        } else if (errno == EINPROGRESS) {
            for (;;) {
                pollfd p{socket.fd, POLLOUT, 0};
                int n = poll(&p, 1, kSliceMs);
                if (n < 0 && errno != EINTR) break;
                if (n > 0) {
                    // A refused connection also becomes writable, but poll then reports an error
                    // or hang-up flag beside POLLOUT. Comparing for equality, instead of testing
                    // the one bit, is what tells success from refusal.
                    if (p.revents == POLLOUT) result = LProcessResultDone;
                    break;
                }
                if (pi.IsToStop()) {
                    result = LProcessResultStopped;
                    break;
                }
                // An interrupted poll also arrives here and is charged as a whole slice.
                if (!SliceLeft(ms)) break;
            }
        }
    }
    if (result != LProcessResultDone) socket.Close();
    return result;
}

// Tries the addresses in list order until one connects. The time-out applies to each address anew,
// so four silent hosts with 5000 ms can take about 20 seconds. A stop ends the whole sequence;
// only a failure moves on to the next address.
LProcessResult ProcessConnect(LProcessInterface& pi, LIPSocketTCP& socket,
                              const LIPAddressMultiHomedWithPort& addresses, unsigned ms) {
    uint32_t count = addresses.host.count < 4 ? addresses.host.count : 4;
    for (uint32_t i = 0; i < count; ++i) {
        LIPAddressWithPort one;
        // The port is kept in host order and needs converting, whereas the resolved addresses are
        // already in network order.
        one.portNetworkOrder = htons(addresses.port);
        one.addressNetworkOrder = addresses.host.addresses[i];
        LProcessResult r = ProcessConnect(pi, socket, one, ms);
        if (r != LProcessResultFailed) return r;
    }
    return LProcessResultFailed;
}

LProcessResult ProcessWaitForDataOrClose(LProcessInterface& pi, LIPSocketTCPRef socket, unsigned ms) {
    if (pi.IsToStop()) return LProcessResultStopped;
    for (;;) {
        // Without this test a closed socket would look like a silent one, since poll ignores
        // negative descriptors and would just run out the time-out.
        if (socket.fd == -1) return LProcessResultFailed;
        pollfd p{socket.fd, POLLIN, 0};
        int n = poll(&p, 1, kSliceMs);
        if (n != 0) return LProcessResultDone;  // data, a close or an error: the next read tells which
        if (!SliceLeft(ms)) return LProcessResultFailed;
        if (pi.IsToStop()) return LProcessResultStopped;
    }
}

// Sends everything or reports failure; on failure part of the data may already have gone out. The
// time-out is charged only for slices in which the socket did not become writable, so a long
// transfer that keeps moving may take more than ms.
LProcessResult ProcessSend(LProcessInterface& pi, LIPSocketTCPRef socket, const void* data, size_t len,
                           unsigned ms) {
    if (pi.IsToStop()) return LProcessResultStopped;
    auto* p = static_cast<const unsigned char*>(data);
    for (;;) {
        if (len == 0) return LProcessResultDone;
        ssize_t n = ::send(socket.fd, p, len, MSG_NOSIGNAL);
        if (n >= 0) {
            p += n;
            len -= size_t(n);
            if (len == 0) return LProcessResultDone;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return LProcessResultFailed;
        }
        pollfd w{socket.fd, POLLOUT, 0};
        int r = poll(&w, 1, kSliceMs);
        if (r < 0 && errno != EINTR) return LProcessResultFailed;
        if (r == 0 && !SliceLeft(ms)) return LProcessResultFailed;
        if (pi.IsToStop()) return LProcessResultStopped;
    }
}

LProcessResult ProcessRecvReady(LProcessInterface& pi, LIPSocketTCPRef socket, void* buf, size_t size,
                                size_t& got, unsigned ms) {
    got = 0;
    if (size == 0) return LProcessResultDone;
    for (;;) {
        // The time-out is passed by value, so a wait repeated after a wake-up without data starts
        // with the full ms again.
        LProcessResult r = ProcessWaitForDataOrClose(pi, socket, ms);
        if (r != LProcessResultDone) return r;
        ssize_t n = ::recv(socket.fd, buf, size, 0);
        if (n > 0) {
            got = size_t(n);
            return LProcessResultDone;
        }
        // A wake-up without data (EAGAIN after a spurious readiness) waits again.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // A recv result of 0, the peer's orderly close, ends here too: callers see a close as
        // Failed with got at 0.
        return LProcessResultFailed;
    }
}

LProcessResult ProcessRecvBytes(LProcessInterface& pi, LIPSocketTCPRef socket, void* buf, size_t n,
                                size_t& got, unsigned ms) {
    return LRecvBytesTemplate(pi, socket, buf, n, got, ms);
}

LProcessResult ProcessRecvToCharacter(LProcessInterface& pi, LIPSocketTCPRef socket, void* buf, size_t size,
                                      size_t& got, const char* stopCharacters, unsigned ms) {
    got = 0;
    if (size == 0) return LProcessResultDone;
    auto* p = static_cast<char*>(buf);
    for (;;) {
        LProcessResult r = ProcessWaitForDataOrClose(pi, socket, ms);
        if (r != LProcessResultDone) return r;
        // Peeking leaves the bytes queued until the length to take is known. With "GET /\r\nHost"
        // queued and "\n" as stop character, piece becomes 7 and "Host" stays in the socket. When
        // no stop character is found, all the peeked bytes are taken, so Done does not prove that
        // the text is complete.
        ssize_t n = ::recv(socket.fd, p, size, MSG_PEEK);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return LProcessResultFailed;
        size_t piece = size_t(n);
        for (size_t i = 0; i < size_t(n); ++i) {
            // The zero test is needed because strchr also matches the terminator of
            // stopCharacters, which would turn a zero byte in the data into a stop.
            if (p[i] != 0 && strchr(stopCharacters, p[i])) {
                piece = i + 1;
                break;
            }
        }
        // Consume exactly the piece; what follows the stop character stays for the next reader.
        ssize_t taken = ::recv(socket.fd, p, piece, 0);
        if (taken <= 0) return LProcessResultFailed;
        got = size_t(taken);
        return LProcessResultDone;
    }
}

LProcessResult ProcessRecvLineToWriter(LProcessInterface& pi, LIPSocketTCPRef socket,
                                       LStringLongTemplateWriter<char>& writer, unsigned ms) {
    LProcessResult r = LRecvLineTemplate(pi, socket, writer, ms);
    // Runs whatever the result, so it also covers a line that was broken off by a failure or a
    // stop.
    writer.Terminate();
    return r;
}

LProcessResult ProcessRecvLineToWriter(LProcessInterface& pi, LIPSocketTCPRef socket,
                                       LFixedLengthStringWriterTemplate<char>& writer, unsigned ms) {
    return LRecvLineTemplate(pi, socket, writer, ms);
}
