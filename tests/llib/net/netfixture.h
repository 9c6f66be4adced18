// What the network tests share: a free loopback port, a test CA made by openssl with server
// certificates signed by it, and a server program on 127.0.0.1 that counts as ready once it
// takes a connection and is stopped by its process id.
#pragma once

#include <llib/net/lsocket.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport.h"

namespace nettest {

// The keys and values of a query as python3's urllib.parse.parse_qs reads them (first value of
// each key; keys with blank values kept). `text` is a whole address (its query is taken) or a bare
// query string such as a form body.
inline std::map<std::string, std::string> ParseQuery(const std::string& text)
{
    const auto r = qtest::Run({"python3", "-c",
                               "import sys,urllib.parse as u\n"
                               "t=sys.argv[1]\nq=u.urlsplit(t).query if '://' in t else t\n"
                               "for k,v in u.parse_qs(q,keep_blank_values=True).items(): print(k+'\\t'+v[0])\n",
                               text});
    std::map<std::string, std::string> out;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos) out[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return out;
}

// A loopback port nothing listens on, for a server a test starts or for a connection that must be
// refused. Chosen below the range the kernel hands out to outgoing connections and to a bind to
// port 0, so no client socket of a test running beside this one takes it before the server binds
// it; and claimed for this process's life by an abstract socket name of its own, so no other test
// process chooses it too. (A port the kernel chose and that was closed again could be taken by
// either before the server bound it.)
inline unsigned short FreePort()
{
    int kernelFirst = 32768;
    if (FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(range, "%d", &kernelFirst) != 1) kernelFirst = 32768;
        std::fclose(range);
    }
    constexpr int kFirst = 10000;
    static unsigned calls = 0;
    const int span = kernelFirst - kFirst;
    const unsigned start = unsigned(getpid()) * 7919u + calls++ * 104729u;
    for (int i = 0; span > 0 && i < span; ++i) {
        const int port = kFirst + int((start + unsigned(i)) % unsigned(span));
        const int claim = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un name{};
        name.sun_family = AF_UNIX;
        const int length = std::snprintf(name.sun_path + 1, sizeof name.sun_path - 1, "quelor-test-port-%d", port);
        if (claim < 0 ||
            bind(claim, reinterpret_cast<sockaddr*>(&name), socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length)) != 0) {
            if (claim >= 0) close(claim);
            continue;
        }
        // Free now on the loopback interface as well (no program of the machine's own holds it).
        const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(static_cast<unsigned short>(port));
        const bool free = probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        if (probe >= 0) close(probe);
        if (free) return static_cast<unsigned short>(port);  // the claim stays open until the process ends
        close(claim);
    }
    // No port below the kernel's range: let the kernel choose one.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    close(fd);
    return ntohs(sa.sin_port);
}

// A test CA ("Quelor Test CA"); Issue signs a server certificate `name`.pem/.key in its folder,
// valid for two days or from `from` to `to` (openssl's time form). `ok` is false once a step failed.
class TestPki {
public:
    qtest::TempDir dir;
    bool ok = false;
    TestPki()
    {
        qtest::WriteFile(dir / "ca.cnf",
                         "[ca]\ndefault_ca=test\n[test]\ndatabase=" + (dir / "index.txt") +
                             "\nnew_certs_dir=" + dir.path() + "\nserial=" + (dir / "serial") +
                             "\ndefault_md=sha256\nunique_subject=no\npolicy=any\ncopy_extensions=copy\n[any]\ncommonName=supplied\n");
        qtest::WriteFile(dir / "index.txt", "");
        qtest::WriteFile(dir / "serial", "1000\n");
        ok = Openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir / "ca.key", "-out",
                      dir / "ca.pem", "-days", "2", "-subj", "/CN=Quelor Test CA"});
    }
    bool Issue(const std::string& name, const std::string& cn, const std::string& san, const std::string& from = "",
               const std::string& to = "")
    {
        std::vector<std::string> args = {"ca", "-batch", "-config", dir / "ca.cnf", "-cert", dir / "ca.pem",
                                         "-keyfile", dir / "ca.key", "-in", dir / (name + ".csr"), "-out",
                                         dir / (name + ".pem"), "-notext"};
        if (from.empty())
            args.insert(args.end(), {"-days", "2"});
        else
            args.insert(args.end(), {"-startdate", from, "-enddate", to});
        ok = ok &&
             Openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", dir / (name + ".key"), "-out",
                      dir / (name + ".csr"), "-subj", "/CN=" + cn, "-addext", san}) &&
             Openssl(args);
        return ok;
    }
    // Makes OpenSSL in this process trust the test CA.
    void Trust() const
    {
        setenv("SSL_CERT_FILE", (dir / "ca.pem").c_str(), 1);
        setenv("SSL_CERT_DIR", dir.path().c_str(), 1);
    }

private:
    static bool Openssl(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {"openssl"};
        argv.insert(argv.end(), args.begin(), args.end());
        qtest::RunResult r = qtest::Run(argv);
        if (r.status != 0) ADD_FAILURE() << r.err;
        return r.status == 0;
    }
};

// A server program listening on 127.0.0.1:`port`, with its output to /dev/null when `quiet`.
class LoopbackServer {
public:
    LoopbackServer(const std::vector<std::string>& args, unsigned short port, bool quiet) : port_(port)
    {
        fflush(stdout);
        fflush(stderr);
        pid_ = fork();
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            if (quiet) {
                (void)!freopen("/dev/null", "w", stdout);
                (void)!freopen("/dev/null", "w", stderr);
            }
            execvp(argv[0], argv.data());
            _exit(127);
        }
        ready_ = qtest::WaitUntil([this] {
            LIPSocketTCP probe;
            LProcessInterfaceVoid pi;
            return ProcessConnect(pi, probe, LIPAddressWithPort(INADDR_LOOPBACK, port_), 1000) == LProcessResultDone;
        });
    }
    ~LoopbackServer()
    {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    bool ready() const { return ready_; }
    unsigned short port() const { return port_; }

private:
    pid_t pid_ = -1;
    unsigned short port_ = 0;
    bool ready_ = false;
};

}  // namespace nettest
