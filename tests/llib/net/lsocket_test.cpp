// ctest-labels: net
// Cancellable TCP sockets against a listener of the test's own on 127.0.0.1.
#include <llib/net/lsocket.h>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Stop requests come from the test's own thread or from a second one while a socket call is
// polling IsToStop, so the flag is atomic.
class StopFlag : public LProcessInterfaceVoid {
public:
    std::atomic<bool> stop{false};
    bool IsToStop() override { return stop.load(); }
};

// A listening socket on a free loopback port; Serve runs `peer` on the accepted connection in a
// thread and closes it afterwards.
class Listener {
public:
    Listener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        // sin_port stays 0 from the initializer, so bind picks a free port and getsockname below
        // reads back which one.
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        // Listening starts in the constructor, so a client can connect as soon as the object
        // exists: the kernel queues the connection until the Serve thread accepts it.
        listen(fd_, 4);
        socklen_t len = sizeof sa;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
    }
    ~Listener() {
        // The thread uses fd_, so it has to end before the descriptor is closed. After Serve, a
        // client must connect and the peer function must return, or this wait never ends.
        Join();
        close(fd_);
    }
    void Join() {
        // The joinable check lets a test call Join early and the destructor call it again, and
        // covers a listener that never served.
        if (thread_.joinable()) thread_.join();
    }
    unsigned short port() const { return port_; }
    template <class F>
    void Serve(F peer) {
        // The peer function is copied into the thread because Serve returns before it runs.
        // Assigning over a thread that is still joinable ends the program, so call Serve once, or
        // Join in between.
        thread_ = std::thread([this, peer] {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            peer(c);
            close(c);
        });
    }

private:
    int fd_ = -1;
    unsigned short port_ = 0;
    std::thread thread_;
};

// MSG_NOSIGNAL turns a write to a vanished client into an error return instead of a SIGPIPE for
// the whole test program.
void SendAll(int fd, const std::string& s) { send(fd, s.data(), s.size(), MSG_NOSIGNAL); }

void ConnectTo(LIPSocketTCP& s, unsigned short port) {
    LProcessInterfaceVoid pi;
    // A failed ASSERT returns from this helper only; the calling test carries on. The address is
    // passed in host byte order, unlike sin_addr in Listener.
    ASSERT_EQ(ProcessConnect(pi, s, LIPAddressWithPort(INADDR_LOOPBACK, port), 5000), LProcessResultDone);
    ASSERT_NE(s.fd, -1);
}

// An empty line and a failed read can both give an empty string, so callers tell them apart by r.
std::string ReadLine(LIPSocketTCP& s, LProcessResult& r) {
    LProcessInterfaceVoid pi;
    LStringLongTemplate<char> text;
    LStringLongTemplateWriter<char> w(text);
    r = ProcessRecvLineToWriter(pi, s, w, 10000);
    return text.data ? std::string(text.data, text.len) : std::string();
}

}  // namespace

TEST(AddressFunctions, SplitPortAndPrivateRanges) {
    char host[260];
    EXPECT_EQ(SplitPortFromAddr("mail.example.org:8080", host, 80), 8080);
    EXPECT_STREQ(host, "mail.example.org");
    EXPECT_EQ(SplitPortFromAddr("mail.example.org", host, 80), 80);
    EXPECT_STREQ(host, "mail.example.org");
    // A colon with nothing after it gives port 0, not the default; the default applies only when
    // there is no colon.
    EXPECT_EQ(SplitPortFromAddr("mail.example.org:", host, 80), 0);
    EXPECT_STREQ(host, "mail.example.org");
    std::string longName(400, 'x');
    SplitPortFromAddr(longName.c_str(), host, 80);
    // 400 characters are cut to 259, which with the terminator fills the 260 bytes of host
    // exactly.
    EXPECT_EQ(strlen(host), 259u);

    struct {
        unsigned char ip[4];
        bool privateAddress;
    } cases[] = {
        {{172, 16, 0, 1}, true},  {{172, 31, 0, 1}, true},  {{172, 48, 0, 1}, true},
        {{172, 32, 0, 1}, false}, {{127, 1, 0, 1}, false},  {{127, 0, 0, 1}, true},
        {{10, 9, 8, 7}, true},    {{169, 254, 1, 1}, true}, {{192, 168, 0, 1}, true},
        {{192, 169, 0, 1}, false}, {{8, 8, 8, 8}, false},
    };
    for (auto& c : cases) {
        // The casts make the message print numbers; an unsigned char would print as a character.
        EXPECT_EQ(IsIPPrivate(c.ip), c.privateAddress) << int(c.ip[0]) << "." << int(c.ip[1]);
    }

    LIPAddressMultiHomed h;
    h.Resolve("127.0.0.1");
    ASSERT_EQ(h.count, 1u);
    EXPECT_EQ(h.addresses[0], htonl(INADDR_LOOPBACK));
    // The .invalid domain is reserved and never resolves. The failed lookup must also clear the
    // address left by the one before.
    h.Resolve("no-such-host.invalid");
    EXPECT_EQ(h.count, 0u);
    char fqdn[260];
    LIPGetLocalFQDN(fqdn);
    EXPECT_GT(strlen(fqdn), 0u);
}

TEST(Sockets, LinesArriveWithoutLineEndsAndTheBodyStaysInTheSocket) {
    Listener l;
    std::string longLine(100, 'L');
    l.Serve([&](int c) { SendAll(c, "HTTP/1.0 200 OK\r\n" + longLine + "\r\n\r\nbody!abc"); });
    LIPSocketTCP s;
    ConnectTo(s, l.port());
    LProcessResult r;
    EXPECT_EQ(ReadLine(s, r), "HTTP/1.0 200 OK");
    EXPECT_EQ(r, LProcessResultDone);
    EXPECT_EQ(ReadLine(s, r), longLine);
    EXPECT_EQ(r, LProcessResultDone);
    EXPECT_EQ(ReadLine(s, r), "");
    EXPECT_EQ(r, LProcessResultDone);
    // The line reader never consumed past the line end: the body is read whole by the byte reader.
    LProcessInterfaceVoid pi;
    char body[5];
    size_t got = 0;
    // Eight bytes are left, "body!abc"; taking five leaves "abc" for the unfinished last line.
    EXPECT_EQ(ProcessRecvBytes(pi, s, body, 5, got, 10000), LProcessResultDone);
    EXPECT_EQ(std::string(body, got), "body!");
    // A last line without its line end before the close still arrives; the next read fails.
    EXPECT_EQ(ReadLine(s, r), "abc");
    EXPECT_EQ(r, LProcessResultDone);
    ReadLine(s, r);
    EXPECT_EQ(r, LProcessResultFailed);
}

TEST(Sockets, FixedWriterKeepsWhatFitsAndConsumesTheRest) {
    Listener l;
    // The first line ends in CR LF and the second in LF alone, so both endings are covered.
    l.Serve([&](int c) { SendAll(c, std::string(70, 'x') + "\r\nnext\n"); });
    LIPSocketTCP s;
    ConnectTo(s, l.port());
    LProcessInterfaceVoid pi;
    char buf[11];
    LFixedLengthStringWriterTemplate<char> w(buf, 10);
    EXPECT_EQ(ProcessRecvLineToWriter(pi, s, w, 10000), LProcessResultDone);
    // Of 70 characters 10 are stored. The other 60 must still be read off the socket, or the next
    // line would begin with them.
    EXPECT_EQ(std::string(buf, w.position), std::string(10, 'x'));
    LProcessResult r;
    EXPECT_EQ(ReadLine(s, r), "next");
}

TEST(Sockets, ShortReadReportsWhatArrived) {
    Listener l;
    l.Serve([&](int c) { SendAll(c, "1234"); });
    LIPSocketTCP s;
    ConnectTo(s, l.port());
    LProcessInterfaceVoid pi;
    char buf[10];
    // The starting value 99 shows up if the call fails without setting the count.
    size_t got = 99;
    EXPECT_EQ(ProcessRecvBytes(pi, s, buf, 10, got, 10000), LProcessResultFailed);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buf, 4), "1234");
}

TEST(Sockets, ConnectToAClosedPortFailsAndClosesTheSocket) {
    unsigned short port;
    {
        Listener l;  // take a free port, then let it go
        port = l.port();
    }
    LIPSocketTCP s;
    LProcessInterfaceVoid pi;
    EXPECT_EQ(ProcessConnect(pi, s, LIPAddressWithPort(INADDR_LOOPBACK, port), 5000), LProcessResultFailed);
    EXPECT_EQ(s.fd, -1);
    EXPECT_EQ(ProcessConnect(pi, s, LIPAddressWithPort(), 5000), LProcessResultFailed);  // "no address"
    EXPECT_EQ(s.fd, -1);
    LIPAddressMultiHomedWithPort none;
    none.port = port;
    EXPECT_EQ(ProcessConnect(pi, s, none, 5000), LProcessResultFailed);
    StopFlag stopped;
    // The flag is set before the call and the port is really listening, so only the stop request
    // can explain the result.
    stopped.stop = true;
    Listener open;
    EXPECT_EQ(ProcessConnect(stopped, s, LIPAddressWithPort(INADDR_LOOPBACK, open.port()), 5000),
              LProcessResultStopped);
    EXPECT_EQ(s.fd, -1);
}

TEST(Sockets, SilentPeerIsAbandonedSoonAfterAStopRequest) {
    Listener l;
    std::atomic<bool> done{false};
    l.Serve([&](int) {
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    LIPSocketTCP s;
    ConnectTo(s, l.port());
    StopFlag pi;
    std::chrono::steady_clock::time_point asked;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Written in the stopper thread and read only after join, so it needs no lock.
        asked = std::chrono::steady_clock::now();
        pi.stop = true;
    });
    char buf[16];
    size_t got = 0;
    // With no time-out, the stop request is the only thing meant to end this wait.
    LProcessResult r = ProcessRecvReady(pi, s, buf, sizeof buf, got, LIPNoTimeOut);
    auto ended = std::chrono::steady_clock::now();
    stopper.join();
    // Releases the peer loop; without it the listener's destructor would wait forever.
    done = true;
    EXPECT_EQ(r, LProcessResultStopped);
    // One 200 ms slice, with room for a busy machine.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended - asked).count(), 1000);
}

TEST(Sockets, ReceiveTimeOutsCountWholeSlices) {
    Listener l;
    std::atomic<bool> done{false};
    l.Serve([&](int) {
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    LIPSocketTCP s;
    ConnectTo(s, l.port());
    LProcessInterfaceVoid pi;
    for (unsigned ms : {150u, 250u}) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ProcessWaitForDataOrClose(pi, s, ms), LProcessResultFailed);
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // Waits are rounded up to 200 ms slices: 150 becomes 200 and 250 becomes 400. Each limit
        // is 10 ms lower for timer tolerance, and there is no upper limit, so a slow machine
        // cannot fail the test.
        EXPECT_GE(took.count(), ms <= 200 ? 190 : 390) << ms;  // one slice, then two
    }
    done = true;
}

TEST(Sockets, WritingToAClosedPeerFailsWithoutKillingTheProcess) {
    Listener l;
    l.Serve([&](int) {});  // accepts and closes at once
    LIPSocketTCP s;
    ConnectTo(s, l.port());
    LProcessInterfaceVoid pi;
    char one;
    size_t got = 0;
    EXPECT_EQ(ProcessRecvReady(pi, s, &one, 1, got, 10000), LProcessResultFailed);  // the close is seen
    std::string big(1 << 20, 'z');
    LProcessResult r = LProcessResultDone;
    // The first send may still succeed, since the kernel accepts data before the peer's reset
    // arrives; hence the repeats, up to the first result that is not Done.
    for (int i = 0; i < 20 && r == LProcessResultDone; ++i) r = ProcessSend(pi, s, big.data(), big.size(), 2000);
    EXPECT_EQ(r, LProcessResultFailed);  // reaching this line means SIGPIPE did not end the program
}

TEST(Sockets, SendDeliversEveryByte) {
    Listener l;
    std::string received;
    l.Serve([&](int c) {
        char buf[65536];
        ssize_t n;
        while ((n = recv(c, buf, sizeof buf, 0)) > 0) received.append(buf, size_t(n));
    });
    std::string data(3 << 20, 0);
    // The second term shifts the pattern every 512 bytes (byte 0 is 0, byte 512 is 1), so a lost
    // or swapped block shows in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 131 + (i >> 9));
    {
        // The peer reads until the connection closes, so the socket must leave scope before Join,
        // which would otherwise never return.
        LIPSocketTCP s;
        ConnectTo(s, l.port());
        LProcessInterfaceVoid pi;
        EXPECT_EQ(ProcessSend(pi, s, data.data(), data.size(), 10000), LProcessResultDone);
    }
    // Once the thread has ended, received can be read without a lock.
    l.Join();
    EXPECT_EQ(received.size(), data.size());
    // Compared as a bool so that a failure does not print 3 MiB of data.
    EXPECT_TRUE(received == data);
}
