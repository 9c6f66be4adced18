// ctest-labels: net acceptance
// The TLS client socket against openssl s_server on 127.0.0.1, with a test CA that openssl makes in
// the test and that the client trusts through SSL_CERT_FILE; each refusal's reason as the user
// reads it, at the socket and through an HTTPS request.
#include <llib/net/lhttp.h>
#include <llib/net/lsslsocket.h>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "netfixture.h"
#include "testsupport.h"

namespace {

using nettest::FreePort;

// The test CA with three server certificates: for "localhost" and 127.0.0.1, for another name,
// and one that expired.
class TestPki : public nettest::TestPki {
public:
    TestPki() {
        Issue("good", "localhost", "subjectAltName=DNS:localhost,IP:127.0.0.1");
        Issue("other", "elsewhere.test", "subjectAltName=DNS:elsewhere.test");
        Issue("expired", "localhost", "subjectAltName=DNS:localhost,IP:127.0.0.1", "20200101000000Z",
              "20200102000000Z");
    }
};

// openssl s_server on a free loopback port, answering "GET /" with a status page.
class Server : public nettest::LoopbackServer {
public:
    Server(const nettest::TestPki& pki, const std::string& name, const std::vector<std::string>& extra = {})
        : Server(pki, name, extra, FreePort()) {}

private:
    Server(const nettest::TestPki& pki, const std::string& name, const std::vector<std::string>& extra, unsigned short port)
        : LoopbackServer(Args(pki, name, extra, port), port, true) {}
    static std::vector<std::string> Args(const nettest::TestPki& pki, const std::string& name,
                                         const std::vector<std::string>& extra, unsigned short port) {
        std::vector<std::string> args = {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port),
                                         "-cert", pki.dir / (name + ".pem"), "-key", pki.dir / (name + ".key"),
                                         "-www", "-quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
};

class TlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pki_ = new TestPki;
        pki_->Trust();
    }
    static void TearDownTestSuite() {
        delete pki_;
        pki_ = nullptr;
    }
    static TestPki* pki_;

    // Connects to the server under the given name and tries to start TLS.
    bool Convert(LSSLSocketTCP& s, const Server& server, const std::string& host) {
        LProcessInterfaceVoid pi;
        EXPECT_EQ(ProcessConnect(pi, s, (host + ":" + std::to_string(server.port())).c_str(),
                                 LIPAddressWithPort(INADDR_LOOPBACK, server.port()), 5000),
                  LProcessResultDone);
        return s.ConvertSocketToSSLTimeOut(10000);
    }
};
TestPki* TlsTest::pki_ = nullptr;

}  // namespace

TEST_F(TlsTest, HandshakeWithTheTestCaAndARequestOverTls) {
    Server server(*pki_, "good");
    ASSERT_TRUE(server.ready());
    LSSLSocketTCP s;
    ASSERT_TRUE(Convert(s, server, "localhost")) << s.GetError();
    EXPECT_STREQ(s.GetHostName(), "localhost");
    EXPECT_FALSE(s.SetHostName("other.test"));  // not while connected
    EXPECT_STREQ(s.GetHostName(), "localhost");
    EXPECT_FALSE(s.ConvertSocketToSSL());       // a second conversion fails
    LProcessInterfaceVoid pi;
    const char request[] = "GET / HTTP/1.0\r\n\r\n";
    ASSERT_EQ(ProcessSend(pi, s, request, sizeof request - 1, 5000), LProcessResultDone);
    LStringLongTemplate<char> line;
    LStringLongTemplateWriter<char> w(line);
    ASSERT_EQ(ProcessRecvLineToWriter(pi, s, w, 10000), LProcessResultDone);
    EXPECT_STREQ(line.data, "HTTP/1.0 200 ok");
    // The rest of the page is read to the server's close.
    std::string page;
    char buf[4096];
    size_t got = 0;
    while (ProcessRecvReady(pi, s, buf, sizeof buf, got, 10000) == LProcessResultDone) page.append(buf, got);
    EXPECT_NE(page.find("</HTML>"), std::string::npos) << page.substr(0, 200);
}

// Every refusal says why, in the user's words, at the socket and through an HTTPS request: an
// expired certificate, one for another name, a self-signed one, one from an authority nobody
// trusts, a server that speaks only TLS 1.1.
TEST_F(TlsTest, UntrustedPeersAreRefusedWithTheirReason) {
    // A certificate that signs itself, and a second CA that the client does not trust.
    nettest::TestPki stranger;
    ASSERT_TRUE(stranger.Issue("stranger", "localhost", "subjectAltName=DNS:localhost,IP:127.0.0.1"));
    ASSERT_EQ(qtest::Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                          pki_->dir / "self.key", "-out", pki_->dir / "self.pem", "-days", "2", "-subj", "/CN=localhost",
                          "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"})
                  .status,
              0);
    struct {
        const nettest::TestPki* issuer;
        const char* cert;
        const char* host;
        std::vector<std::string> extra;
        std::string reason;
    } cases[] = {
        {pki_, "expired", "localhost", {}, "the server's certificate has expired"},
        {pki_, "good", "127.0.0.2", {}, "the server's certificate is for another name than 127.0.0.2"},
        {pki_, "other", "localhost", {}, "the server's certificate is for another name than localhost"},
        {pki_, "self", "localhost", {}, "the server's certificate is self-signed: no trusted authority vouches for it"},
        {&stranger, "stranger", "localhost", {},
         "the server's certificate was issued by an authority this computer does not trust"},
        {pki_, "good", "localhost", {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"},
         "the server offers only an old version of TLS, and TLS 1.2 is the oldest accepted"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.cert) + " as " + c.host);
        Server server(*c.issuer, c.cert, c.extra);
        ASSERT_TRUE(server.ready());
        LSSLSocketTCP s;
        EXPECT_FALSE(Convert(s, server, c.host));
        EXPECT_EQ(std::string(s.GetError()), c.reason);
        // What a request reports: the host and port asked for, and the reason. (The server listens
        // on 127.0.0.1 only, so a request for 127.0.0.2 would not reach it.)
        if (std::string(c.host) == "127.0.0.2") continue;
        const std::string hostPort = std::string(c.host) + ":" + std::to_string(server.port());
        LProcessInterfaceVoid pi;
        int status = 0;
        std::string reply;
        EXPECT_EQ(ProcessHTTPSRequest(pi, "GET", ("https://" + hostPort + "/").c_str(), "", nullptr, 0, status, reply,
                                      5000, 5000),
                  LProcessResultFailed);
        EXPECT_EQ(LHTTPLastError(), "cannot connect securely to " + hostPort + ": " + c.reason);
    }
    // No TLS without a host name: nothing could be checked.
    Server server(*pki_, "good");
    LSSLSocketTCP s;
    EXPECT_FALSE(Convert(s, server, ""));
    EXPECT_FALSE(s.IsSSLEnabled());
}

TEST_F(TlsTest, SilentPeerIsAbandonedSoonAfterAStopRequest) {
    // A plain listener that never answers the handshake.
    int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(l, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(l, 1);
    socklen_t len = sizeof sa;
    getsockname(l, reinterpret_cast<sockaddr*>(&sa), &len);
    class Stop : public LProcessInterfaceVoid {
    public:
        std::atomic<bool> stop{false};
        bool IsToStop() override { return stop; }
    } pi;
    LSSLSocketTCP s;
    ASSERT_EQ(ProcessConnect(pi, s, "localhost", LIPAddressWithPort(INADDR_LOOPBACK, ntohs(sa.sin_port)), 5000),
              LProcessResultDone);
    std::chrono::steady_clock::time_point asked;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        asked = std::chrono::steady_clock::now();
        pi.stop = true;
    });
    EXPECT_FALSE(s.ConvertSocketToSSLTimeOut(LIPNoTimeOut, &pi));
    auto ended = std::chrono::steady_clock::now();
    stopper.join();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended - asked).count(), 1000);
    // And a time-out alone ends it too.
    LSSLSocketTCP t;
    LProcessInterfaceVoid none;
    ASSERT_EQ(ProcessConnect(none, t, "localhost", LIPAddressWithPort(INADDR_LOOPBACK, ntohs(sa.sin_port)), 5000),
              LProcessResultDone);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(t.ConvertSocketToSSLTimeOut(300));
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count(),
              2000);
    close(l);
}

TEST_F(TlsTest, WritingToAClosedTlsPeerFailsWithoutKillingTheProcess) {
    auto server = std::make_unique<Server>(*pki_, "good");
    ASSERT_TRUE(server->ready());
    LSSLSocketTCP s;
    ASSERT_TRUE(Convert(s, *server, "localhost")) << s.GetError();
    server.reset();  // the peer is gone
    LProcessInterfaceVoid pi;
    std::string big(1 << 20, 'z');
    LProcessResult r = LProcessResultDone;
    for (int i = 0; i < 20 && r == LProcessResultDone; ++i) r = ProcessSend(pi, s, big.data(), big.size(), 2000);
    EXPECT_EQ(r, LProcessResultFailed);
}
