// ctest-labels: net acceptance
// The TLS client socket against openssl s_server on 127.0.0.1, with a test CA that openssl makes in
// the test and that the client trusts through SSL_CERT_FILE.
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

#include "testsupport.h"

namespace {

unsigned short FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    close(fd);
    return ntohs(sa.sin_port);
}

void Openssl(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    qtest::RunResult r = qtest::Run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
}

// A test CA and three server certificates signed by it: for "localhost" and 127.0.0.1, for another
// name, and one that expired.
class TestPki {
public:
    qtest::TempDir dir;
    TestPki() {
        Openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir / "ca.key", "-out", dir / "ca.pem",
                 "-days", "2", "-subj", "/CN=Quelor Test CA"});
        qtest::WriteFile(dir / "ca.cnf",
                         "[ca]\ndefault_ca=test\n[test]\ndatabase=" + (dir / "index.txt") +
                             "\nnew_certs_dir=" + dir.path() + "\nserial=" + (dir / "serial") +
                             "\ndefault_md=sha256\nunique_subject=no\npolicy=any\ncopy_extensions=copy\n[any]\ncommonName=supplied\n");
        qtest::WriteFile(dir / "index.txt", "");
        qtest::WriteFile(dir / "serial", "1000\n");
        Issue("good", "localhost", "subjectAltName=DNS:localhost,IP:127.0.0.1", "", "");
        Issue("other", "elsewhere.test", "subjectAltName=DNS:elsewhere.test", "", "");
        Issue("expired", "localhost", "subjectAltName=DNS:localhost,IP:127.0.0.1", "20200101000000Z",
              "20200102000000Z");
    }
    void Issue(const std::string& name, const std::string& cn, const std::string& san, const std::string& from,
               const std::string& to) {
        Openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", dir / (name + ".key"), "-out",
                 dir / (name + ".csr"), "-subj", "/CN=" + cn, "-addext", san});
        std::vector<std::string> args = {"ca", "-batch", "-config", dir / "ca.cnf", "-cert", dir / "ca.pem",
                                         "-keyfile", dir / "ca.key", "-in", dir / (name + ".csr"), "-out",
                                         dir / (name + ".pem"), "-notext"};
        if (from.empty()) {
            args.insert(args.end(), {"-days", "2"});
        } else {
            args.insert(args.end(), {"-startdate", from, "-enddate", to});
        }
        Openssl(args);
    }
};

// openssl s_server on a free loopback port, answering "GET /" with a status page; stopped by PID.
class Server {
public:
    Server(const TestPki& pki, const std::string& name, const std::vector<std::string>& extra = {}) {
        port_ = FreePort();
        std::vector<std::string> args = {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port_),
                                         "-cert", pki.dir / (name + ".pem"), "-key", pki.dir / (name + ".key"),
                                         "-www", "-quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        fflush(stdout);
        fflush(stderr);
        pid_ = fork();
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            execvp("openssl", argv.data());
            _exit(127);
        }
        ready_ = qtest::WaitUntil([this] {
            LIPSocketTCP probe;
            LProcessInterfaceVoid pi;
            return ProcessConnect(pi, probe, LIPAddressWithPort(INADDR_LOOPBACK, port_), 1000) == LProcessResultDone;
        });
    }
    ~Server() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool ready() const { return ready_; }
    unsigned short port() const { return port_; }

private:
    pid_t pid_ = -1;
    unsigned short port_ = 0;
    bool ready_ = false;
};

class TlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pki_ = new TestPki;
        setenv("SSL_CERT_FILE", (pki_->dir / "ca.pem").c_str(), 1);
        setenv("SSL_CERT_DIR", pki_->dir.path().c_str(), 1);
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

TEST_F(TlsTest, UntrustedPeersAreRefused) {
    struct {
        const char* cert;
        const char* host;
        std::vector<std::string> extra;
        const char* why;
        const char* reason;
    } cases[] = {
        {"good", "127.0.0.2", {}, "name does not match", "mismatch"},
        {"other", "localhost", {}, "certificate for another name", "hostname mismatch"},
        {"expired", "localhost", {}, "expired certificate", "expired"},
        {"good", "localhost", {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"}, "server speaks only TLS 1.1",
         "protocol version"},
    };
    for (auto& c : cases) {
        Server server(*pki_, c.cert, c.extra);
        ASSERT_TRUE(server.ready()) << c.why;
        LSSLSocketTCP s;
        EXPECT_FALSE(Convert(s, server, c.host)) << c.why;
        EXPECT_NE(std::string(s.GetError()).find(c.reason), std::string::npos) << c.why << ": " << s.GetError();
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
