// ctest-labels: net acceptance
// The HTTP client against a python3 server on 127.0.0.1 that records the exact request bytes and
// gives canned replies (chunked, close-delimited, cut short, redirects, a huge header line), plain
// and over TLS with a test CA made by openssl in the test.
#include <llib/net/lhttp.h>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "netfixture.h"
#include "testsupport.h"

namespace {

using nettest::FreePort;

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The python3 server, optionally with TLS, logging every request's bytes.
class Server {
public:
    explicit Server(const std::string& cert = "", const std::string& key = "")
        : port_(FreePort()), log_(dir_ / "requests.log"), process_(Args(cert, key), port_, false) {}
    bool ready() const { return process_.ready(); }
    std::string Url(const std::string& path, const std::string& scheme = "http", const std::string& host = "127.0.0.1") const {
        return scheme + "://" + host + ":" + std::to_string(port_) + path;
    }
    std::string Requests() const { return ReadAll(log_); }
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    std::vector<std::string> Args(const std::string& cert, const std::string& key) const {
        std::vector<std::string> args = {"python3", std::string(QUELOR_SOURCE_DIR) + "/tests/llib/net/http_server.py",
                                         std::to_string(port_), log_};
        if (!cert.empty()) args.insert(args.end(), {cert, key});
        return args;
    }
    qtest::TempDir dir_;
    unsigned short port_;
    std::string log_;
    nettest::LoopbackServer process_;
};

// The server over TLS with a certificate for localhost from a fresh test CA that the client trusts.
struct TlsServer {
    nettest::TestPki pki;
    bool issued = pki.Issue("good", "localhost", "subjectAltName=DNS:localhost,IP:127.0.0.1");
    bool trusted = (pki.Trust(), true);
    Server server{pki.dir / "good.pem", pki.dir / "good.key"};
    bool ready() const { return issued && server.ready(); }
};

class HttpTest : public ::testing::Test {
protected:
    qtest::TempDir tmp;
    LProcessInterfaceVoid pi;
};

}  // namespace

TEST(HttpUrls, SplitHostSplitUrlAndReturnCode) {
    char host[260], path[1024], scheme[260], port[260];
    ProcessHTTPSplitHost("http://example.test:8080/a/b?x=1", host, path, sizeof path);
    EXPECT_STREQ(host, "example.test:8080");
    EXPECT_STREQ(path, "/a/b?x=1");
    ProcessHTTPSplitHost("example.test", host, path, sizeof path);
    EXPECT_STREQ(host, "example.test");
    EXPECT_STREQ(path, "");
    ProcessHTTPSplitURL("http://example.test:8080/a/b?x=1", scheme, host, path, port, sizeof path);
    EXPECT_STREQ(scheme, "http");
    EXPECT_STREQ(host, "example.test");
    EXPECT_STREQ(port, "8080");
    EXPECT_STREQ(path, "a/b?x=1");
    EXPECT_EQ(LHTTPGetReturnCode("HTTP/1.1 404 Not Found"), 404);
    EXPECT_EQ(LHTTPGetReturnCode("no status here"), 0);
    size_t n = 0;
    EXPECT_TRUE(LHTTPParseContentLength("Content-Length:   42", n));
    EXPECT_EQ(n, 42u);
    EXPECT_FALSE(LHTTPParseContentLength("content-length: 42", n));
}

TEST(HttpUrls, RedirectResolution) {
    struct {
        const char* base;
        const char* location;
        bool ok;
        const char* expected;
    } cases[] = {
        {"http://h/dir/file.zip", "/new/file.zip", true, "http://h/new/file.zip"},
        {"http://h/dir/file.zip", "other.zip", true, "http://h/dir/file.zip/other.zip"},
        {"http://h/dir/file.zip", "../other.zip", true, "http://h/dir/other.zip"},
        {"http://h/dir/file.zip", "./x", true, "http://h/dir/file.zip/x"},
        {"http://h/dir/file.zip", "https://o/z", true, "https://o/z"},
        {"http://h/dir/file.zip", "", true, "http://h/dir/file.zip/"},
        {"http://", "/x", false, ""},
    };
    for (auto& c : cases) {
        LStringLongTemplate<char> out;
        EXPECT_EQ(LHTTPResolveRedirection(out, c.base, c.location), c.ok) << c.location;
        if (c.ok) { EXPECT_STREQ(out.data ? out.data : "", c.expected) << c.location; }
    }
}

TEST_F(HttpTest, RawGetRecordsTheExactRequestAndCutsToTheBuffer) {
    Server server;
    ASSERT_TRUE(server.ready());
    char buf[100];
    ASSERT_EQ(ProcessHTTPGet(pi, server.Url("/huge").c_str(), buf, sizeof buf, 5000), LProcessResultDone);
    EXPECT_EQ(strlen(buf), 99u);
    EXPECT_EQ(std::string(buf).rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    EXPECT_EQ(server.Requests(), "GET /huge HTTP/1.0\r\nHost: " + server.HostPort() + "\r\n\r\n\n=====\n");
}

TEST_F(HttpTest, RequestsReadEveryBodyKindAndRefuseBrokenReplies) {
    Server server;
    ASSERT_TRUE(server.ready());
    struct {
        const char* path;
        LProcessResult result;
        int status;
        const char* body;
    } cases[] = {
        {"/plain", LProcessResultDone, 200, "hello"},
        {"/close", LProcessResultDone, 200, "body up to the close"},
        {"/chunked", LProcessResultDone, 200, "hello, world"},
        {"/404", LProcessResultDone, 404, "missing"},
        {"/cut", LProcessResultFailed, 200, ""},
        {"/huge", LProcessResultFailed, 200, ""},
        {"/badchunk", LProcessResultFailed, 200, ""},
    };
    for (auto& c : cases) {
        int status = -1;
        std::string reply;
        EXPECT_EQ(ProcessHTTPRequest(pi, "GET", server.Url(c.path).c_str(), "", nullptr, 0, status, reply, 5000, 5000),
                  c.result)
            << c.path;
        EXPECT_EQ(status, c.status) << c.path;
        EXPECT_EQ(reply, c.body) << c.path;
    }
}

TEST_F(HttpTest, PostSendsHeadersAndBodyExactly) {
    Server server;
    ASSERT_TRUE(server.ready());
    int status = 0;
    std::string reply;
    const std::string body = "a=1&b=%20";
    ASSERT_EQ(ProcessHTTPRequest(pi, "POST", server.Url("/echo").c_str(), "X-One: 1\r\nX-Two: 2",
                                 reinterpret_cast<const unsigned char*>(body.data()), body.size(), status, reply,
                                 5000, 5000),
              LProcessResultDone);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(reply, body);
    EXPECT_EQ(server.Requests(), "POST /echo HTTP/1.0\r\nHost: " + server.HostPort() +
                                     "\r\nContent-Length: 9\r\nX-One: 1\r\nX-Two: 2\r\n\r\n" + body + "\n=====\n");
    // Header lines that would end the head early or start another request are refused unsent.
    EXPECT_EQ(ProcessHTTPRequest(pi, "GET", server.Url("/plain").c_str(), "X: 1\r\n\r\nGET / HTTP/1.0", nullptr, 0,
                                 status, reply, 5000, 5000),
              LProcessResultFailed);
    EXPECT_EQ(ProcessHTTPRequest(pi, "GET", server.Url("/plain").c_str(), "X: 1\nY: 2", nullptr, 0, status, reply,
                                 5000, 5000),
              LProcessResultFailed);
}

TEST_F(HttpTest, FormPostAndMultipartUploadParsedBackByPython) {
    Server server;
    ASSERT_TRUE(server.ready());
    ASSERT_EQ(ProcessHTTPPostForm(pi, server.Url("/echo").c_str(), "name=a%20b&x=1", 5000), LProcessResultDone);
    ASSERT_TRUE(qtest::WaitUntil([&] { return server.Requests().find("=====") != std::string::npos; }));
    EXPECT_EQ(server.Requests(), "POST /echo HTTP/1.0\r\nHost: " + server.HostPort() +
                                     "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 14\r\n\r\n"
                                     "name=a%20b&x=1\n=====\n");

    // Binary contents over more than one 4096-byte block, with CR LF and dashes inside.
    std::string contents;
    for (int i = 0; i < 10000; ++i) contents += char(i * 7 + (i >> 8));
    contents += "\r\n--\r\n";
    const std::string file = tmp / "upload.bin";
    qtest::WriteFile(file, contents);
    Server up;
    ASSERT_TRUE(up.ready());
    int status = 0;
    ASSERT_EQ(ProcessHTTPPostFileAsFormData(pi, up.Url("/upload").c_str(), file.c_str(), "report 1.bin",
                                            "application/octet-stream", status, 5000),
              LProcessResultDone);
    EXPECT_EQ(status, 201);
    const std::string log = tmp / "log.bin";
    qtest::WriteFile(log, up.Requests());
    qtest::RunResult py = qtest::Run(
        {"python3", "-c",
         "import sys, email.parser, email.policy\n"
         "raw = open(sys.argv[1], 'rb').read()[:-len(b'\\n=====\\n')]\n"
         "head, body = raw.split(b'\\r\\n\\r\\n', 1)\n"
         "fields = dict(l.split(b': ', 1) for l in head.split(b'\\r\\n')[1:])\n"
         "assert int(fields[b'Content-Length']) == len(body), (fields, len(body))\n"
         "msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(\n"
         "    b'Content-Type: ' + fields[b'Content-Type'] + b'\\r\\n\\r\\n' + body)\n"
         "parts = list(msg.iter_parts())\n"
         "assert len(parts) == 1\n"
         "p = parts[0]\n"
         "sys.stdout.write(p.get_param('name', header='content-disposition') + '|' + p.get_filename() + '|' + p.get_content_type() + '\\n')\n"
         "open(sys.argv[2], 'wb').write(p.get_payload(decode=True))\n",
         log, tmp / "parsed.bin"});
    ASSERT_EQ(py.status, 0) << py.err;
    EXPECT_EQ(py.out, "file|report 1.bin|application/octet-stream\n");
    EXPECT_EQ(ReadAll(tmp / "parsed.bin"), contents);

    // An empty file: Content-Length is the part header plus the 35-byte trailer.
    const std::string empty = tmp / "empty.bin";
    qtest::WriteFile(empty, "");
    Server up2;
    ASSERT_TRUE(up2.ready());
    ASSERT_EQ(ProcessHTTPPostFileAsFormData(pi, up2.Url("/upload").c_str(), empty.c_str(), "e.txt", "text/plain",
                                            status, 5000),
              LProcessResultDone);
    const std::string partHeader = "--Tq7Rm3Yb4Al9Wp8Hg2Co1Bj5Nv6\r\nContent-Disposition: form-data; name=\"file\"; "
                                   "filename=\"e.txt\"\r\nContent-Type: text/plain\r\n\r\n";
    EXPECT_NE(up2.Requests().find("Content-Length: " + std::to_string(partHeader.size() + 35) + "\r\n\r\n" + partHeader +
                                  "\r\n--Tq7Rm3Yb4Al9Wp8Hg2Co1Bj5Nv6--\r\n"),
              std::string::npos)
        << up2.Requests();

    // Names that would break out of the part header are refused; a missing file fails.
    EXPECT_EQ(ProcessHTTPPostFileAsFormData(pi, up2.Url("/upload").c_str(), file.c_str(), "a\"; name=\"x", "text/plain",
                                            status, 5000),
              LProcessResultFailed);
    EXPECT_EQ(ProcessHTTPPostFileAsFormData(pi, up2.Url("/upload").c_str(), file.c_str(), "a.bin",
                                            "text/plain\r\nX-Evil: 1", status, 5000),
              LProcessResultFailed);
    EXPECT_EQ(ProcessHTTPPostFileAsFormData(pi, up2.Url("/upload").c_str(), (tmp / "none").c_str(), "a.bin",
                                            "text/plain", status, 5000),
              LProcessResultFailed);
}

TEST_F(HttpTest, DownloadsFollowOneRedirectAndKeepTheOldFileOnFailure) {
    Server server;
    ASSERT_TRUE(server.ready());
    struct {
        const char* path;
        bool follow;
        LProcessResult result;
        const char* content;  // null: the old content stays
    } cases[] = {
        {"/plain", false, LProcessResultDone, "hello"},
        {"/close", false, LProcessResultDone, "body up to the close"},
        {"/chunked", false, LProcessResultDone, "hello, world"},
        {"/lower", false, LProcessResultDone, "low"},
        {"/dir/a.zip", true, LProcessResultDone, "got /new/file.zip"},
        {"/dir/b.zip", true, LProcessResultDone, "got /dir/b.zip/other.zip"},
        {"/dir/c.zip", true, LProcessResultDone, "got /dir/other.zip"},
        {"/dir/a.zip", false, LProcessResultFailed, nullptr},
        {"/twice", true, LProcessResultFailed, nullptr},
        {"/cut", false, LProcessResultFailed, nullptr},
        {"/404", false, LProcessResultFailed, nullptr},
        {"/huge", false, LProcessResultFailed, nullptr},
    };
    for (auto& c : cases) {
        const std::string file = tmp / "download.bin";
        qtest::WriteFile(file, "old copy");
        EXPECT_EQ(ProcessHTTPDownloadFile(pi, server.Url(c.path).c_str(), file.c_str(), c.follow), c.result) << c.path;
        EXPECT_EQ(ReadAll(file), c.content ? c.content : "old copy") << c.path;
    }
    // No temporary file is left beside the target.
    qtest::RunResult ls = qtest::Run({"ls", "-A", tmp.path()});
    EXPECT_EQ(ls.out, "download.bin\n");
    // A new file gets the usual permissions under the umask.
    const std::string fresh = tmp / "fresh.bin";
    ASSERT_EQ(ProcessHTTPDownloadFile(pi, server.Url("/plain").c_str(), fresh.c_str(), false), LProcessResultDone);
    struct stat st {};
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    // The exact request of the redirected download, seen by the server.
    std::string log = server.Requests();
    EXPECT_NE(log.find("GET /dir/c.zip HTTP/1.0\r\nHost: " + server.HostPort() + "\r\n\r\n"), std::string::npos);
    EXPECT_NE(log.find("GET /dir/other.zip HTTP/1.0\r\n"), std::string::npos);
    EXPECT_EQ(log.find("GET /new/file.zip HTTP/1.0\r\nHost: " + server.HostPort()) != std::string::npos, true);
}

TEST_F(HttpTest, WebApiRequestsSendExactHeadsAndKeepErrorTexts) {
    Server server;
    ASSERT_TRUE(server.ready());
    LStringLongTemplate<char> none, query, headers, body, response;
    query = "a=1&b=2";
    headers = "X-Api: 1\r\nX-Arg: {}";
    int status = 0;
    EXPECT_EQ(LOAuthHTTPGetData(pi, server.Url("/plain").c_str(), query, headers, nullptr, &body, &status, false),
              LProcessResultDone);
    EXPECT_STREQ(body.data, "hello");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(LOAuthHTTPGetData(pi, server.Url("/404").c_str(), none, headers, nullptr, &body, &status, false),
              LProcessResultFailed);
    EXPECT_STREQ(body.data, "missing");
    EXPECT_EQ(status, 404);
    const std::string file = tmp / "api.bin";
    EXPECT_EQ(LOAuthHTTPGetData(pi, server.Url("/404").c_str(), none, headers, file.c_str(), nullptr, &status, false),
              LProcessResultFailed);
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ(LOAuthHTTPGetData(pi, server.Url("/chunked").c_str(), none, headers, file.c_str(), nullptr, &status, false),
              LProcessResultDone);
    EXPECT_EQ(ReadAll(file), "hello, world");
    LStringLongTemplate<char> text;
    text = "{\"path\": \"/x\"}";
    EXPECT_EQ(LOAuthHTTPPutPostData(pi, "PUT", server.Url("/echo").c_str(), headers, text, &response,
                                    "application/json", 5000, &status),
              LProcessResultDone);
    EXPECT_STREQ(response.data, text.data);
    EXPECT_EQ(LOAuthHTTPDelete(pi, server.Url("/echo").c_str(), headers, &response), LProcessResultDone);
    const std::string hp = server.HostPort();
    EXPECT_EQ(server.Requests(),
              "GET /plain?a=1&b=2 HTTP/1.0\r\nHost: " + hp + "\r\nX-Api: 1\r\nX-Arg: {}\r\n\r\n\n=====\n"
              "GET /404 HTTP/1.0\r\nHost: " + hp + "\r\nX-Api: 1\r\nX-Arg: {}\r\n\r\n\n=====\n"
              "GET /404 HTTP/1.0\r\nHost: " + hp + "\r\nX-Api: 1\r\nX-Arg: {}\r\n\r\n\n=====\n"
              "GET /chunked HTTP/1.0\r\nHost: " + hp + "\r\nX-Api: 1\r\nX-Arg: {}\r\n\r\n\n=====\n"
              "PUT /echo HTTP/1.1\r\nHost: " + hp + "\r\nX-Api: 1\r\nX-Arg: {}\r\nContent-Type: application/json\r\n"
              "Content-Length: 14\r\n\r\n{\"path\": \"/x\"}\n=====\n"
              "DELETE /echo HTTP/1.1\r\nHost: " + hp + "\r\nX-Api: 1\r\nX-Arg: {}\r\nContent-Length: 0\r\n\r\n\n=====\n");
    // A bearer token is never sent in the clear: nothing reaches the server.
    const std::string before = server.Requests();
    LStringLongTemplate<char> bearer;
    bearer = "Authorization: Bearer secret-token";
    EXPECT_EQ(LOAuthHTTPGetData(pi, server.Url("/plain").c_str(), none, bearer, nullptr, &body, &status, false),
              LProcessResultFailed);
    EXPECT_EQ(LOAuthHTTPPutPostData(pi, "POST", server.Url("/echo").c_str(), bearer, text, &response, "text/plain",
                                    5000),
              LProcessResultFailed);
    EXPECT_EQ(server.Requests(), before);
}

TEST_F(HttpTest, StopRequestAbandonsASilentServer) {
    int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(l, 4), 0);
    socklen_t len = sizeof sa;
    getsockname(l, reinterpret_cast<sockaddr*>(&sa), &len);
    struct Stopping : LProcessInterfaceVoid {
        std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        bool IsToStop() override { return std::chrono::steady_clock::now() >= at; }
    } stopping;
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(sa.sin_port)) + "/x";
    int status = 0;
    std::string reply;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ProcessHTTPRequest(stopping, "GET", url.c_str(), "", nullptr, 0, status, reply, 60000, 60000),
              LProcessResultStopped);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(took.count(), 300 + 1000);
    close(l);
}

TEST_F(HttpTest, OverTlsVerifiedAndNeverDownToPlainHttp) {
    TlsServer tls;
    ASSERT_TRUE(tls.ready());
    Server& server = tls.server;
    int status = 0;
    std::string reply;
    ASSERT_EQ(ProcessHTTPSRequest(pi, "GET", server.Url("/chunked", "https", "localhost").c_str(), "", nullptr, 0,
                                  status, reply, 5000, 5000),
              LProcessResultDone);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(reply, "hello, world");
    char buf[256];
    ASSERT_EQ(ProcessHTTPSGet(pi, server.Url("/plain", "https", "localhost").c_str(), buf, sizeof buf, 5000),
              LProcessResultDone);
    EXPECT_NE(std::string(buf).find("\r\n\r\nhello"), std::string::npos);
    const std::string file = tmp / "tls.bin";
    EXPECT_EQ(ProcessHTTPSDownloadFile(pi, server.Url("/dir/c.zip", "https", "localhost").c_str(), file.c_str(), true),
              LProcessResultDone);
    EXPECT_EQ(ReadAll(file), "got /dir/other.zip");
    // A redirect from https to plain http is refused and the file kept.
    EXPECT_EQ(ProcessHTTPSDownloadFile(pi, server.Url("/toplain", "https", "localhost").c_str(), file.c_str(), true),
              LProcessResultFailed);
    EXPECT_EQ(ReadAll(file), "got /dir/other.zip");
    // A bearer token goes over TLS.
    LStringLongTemplate<char> none, bearer, body;
    bearer = "Authorization: Bearer secret-token";
    ASSERT_EQ(LOAuthHTTPGetData(pi, server.Url("/plain", "https", "localhost").c_str(), none, bearer, nullptr, &body,
                                &status, false),
              LProcessResultDone);
    EXPECT_STREQ(body.data, "hello");
    EXPECT_NE(server.Requests().find("GET /plain HTTP/1.0\r\nHost: localhost:"), std::string::npos);
    EXPECT_NE(server.Requests().find("\r\nAuthorization: Bearer secret-token\r\n\r\n"), std::string::npos);
    // A host name the certificate does not name is refused.
    EXPECT_EQ(ProcessHTTPSRequest(pi, "GET", server.Url("/plain", "https", "127.0.0.2").c_str(), "", nullptr, 0,
                                  status, reply, 5000, 5000),
              LProcessResultFailed);
}

TEST_F(HttpTest, WebApiGetKeepsTheETagOfTheReplyThatDeliveredTheBody) {
    Server server;
    ASSERT_TRUE(server.ready());
    LStringLongTemplate<char> none, body;
    int status = 0;
    char etag[260];
    strcpy(etag, "stale");
    // Into a string, with an error status too, and into a file.
    EXPECT_EQ(LOAuthHTTPGetData(pi, server.Url("/etag").c_str(), none, none, nullptr, &body, &status, false, etag),
              LProcessResultDone);
    EXPECT_STREQ(etag, "\"v7-abc\"");
    EXPECT_STREQ(body.data, "tagged");
    EXPECT_EQ(LOAuthHTTPGetData(pi, server.Url("/etag404").c_str(), none, none, nullptr, &body, &status, false, etag),
              LProcessResultFailed);
    EXPECT_STREQ(etag, "\"gone\"");
    EXPECT_STREQ(body.data, "nope");
    const std::string file = tmp / "etag.bin";
    EXPECT_EQ(LOAuthHTTPGetData(pi, server.Url("/etag").c_str(), none, none, file.c_str(), nullptr, &status, false, etag),
              LProcessResultDone);
    EXPECT_STREQ(etag, "\"v7-abc\"");
    EXPECT_EQ(ReadAll(file), "tagged");
    // A reply without one leaves the buffer empty rather than keeping an older value.
    EXPECT_EQ(LOAuthHTTPGetData(pi, server.Url("/plain").c_str(), none, none, nullptr, &body, &status, false, etag),
              LProcessResultDone);
    EXPECT_STREQ(etag, "");
}

// Records what an upload shows on its status lines and its progress.
struct Recording : LProcessInterfaceVoid {
    std::vector<std::string> status;
    std::vector<double> progress;
    void SetStatus(const char* text, int line) override {
        if (line == 1) status.push_back(text);
    }
    void SetProgress(double p) override { progress.push_back(p); }
};

TEST_F(HttpTest, WebApiUploadsSendTheLeadTextAndFileBodiesWhole) {
    Server server;
    ASSERT_TRUE(server.ready());
    const std::string hp = server.HostPort();
    LStringLongTemplate<char> none, lead, response, text;
    lead = "--b\r\nContent-Type: application/json\r\n\r\n{}";
    text = "0123456789";
    int status = 0;
    // The lead and its CR LF count in Content-Length: the server (which reads exactly that many
    // bytes) gets the lead and the whole body, and echoes them back.
    ASSERT_EQ(LOAuthHTTPPutPostData(pi, "POST", server.Url("/echo").c_str(), lead, none, nullptr, &text, &response,
                                    "multipart/related; boundary=b", 5000, &status),
              LProcessResultDone);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(std::string(response.data), std::string(lead.data) + "\r\n0123456789");
    EXPECT_EQ(server.Requests(), "POST /echo HTTP/1.1\r\nHost: " + hp +
                                     "\r\nContent-Type: multipart/related; boundary=b\r\nContent-Length: " +
                                     std::to_string(strlen(lead.data) + 2 + 10) + "\r\n\r\n" + lead.data +
                                     "\r\n0123456789\n=====\n");

    // Files as bodies, a table of sizes: what python3 received equals the file, and the status line
    // shows the kilobytes sent after every block of a large file.
    struct Case {
        size_t size;
        std::vector<std::string> shown;
    } cases[] = {
        {0, {}},
        {60000, {"Uploading File...", "Uploading File..."}},
        {70000, {"Uploading File... [32 of 68 KB]", "Uploading File... [64 of 68 KB]",
                 "Uploading File... [68 of 68 KB]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string data(c.size, '\0');
        for (size_t i = 0; i < c.size; ++i) data[i] = char((i * 131 + 7) & 0xFF);
        const std::string path = tmp / ("up" + std::to_string(c.size) + ".bin");
        std::ofstream(path, std::ios::binary) << data;
        Recording rec;
        const std::string out = tmp / "received.bin";
        const std::string before = server.Requests();
        ASSERT_EQ(LOAuthHTTPPutPostData(rec, "PUT", server.Url("/upload").c_str(), none, none, path.c_str(), nullptr,
                                        &response, "application/octet-stream", 5000, &status),
                  LProcessResultDone);
        EXPECT_EQ(status, 201);
        EXPECT_EQ(rec.status, c.shown);
        ASSERT_FALSE(rec.progress.empty());
        EXPECT_LE(rec.progress.back(), 0.95 + 1e-9);
        // python3 cuts the request out of the log and checks its declared length against the bytes.
        std::string log = server.Requests().substr(before.size());
        std::ofstream(out, std::ios::binary) << log;
        std::string check = "python3 -c \"import sys;d=open(sys.argv[1],'rb').read()[:-7];h,b=d.split(b'\\r\\n\\r\\n',1);"
                            "n=[int(l.split(b':')[1]) for l in h.split(b'\\r\\n') if l.lower().startswith(b'content-length')][0];"
                            "assert n==len(b), (n, len(b));open(sys.argv[2],'wb').write(b)\" " +
                            out + " " + out + ".body";
        ASSERT_EQ(std::system(check.c_str()), 0);
        EXPECT_EQ(ReadAll(out + ".body"), data);
        EXPECT_EQ(log.find("Content-Type: application/octet-stream\r\n"), log.find("\r\n") + 2 + hp.size() + 8);
    }

    // A missing file fails before anything reaches the server.
    const std::string before = server.Requests();
    EXPECT_EQ(LOAuthHTTPPutPostData(pi, "PUT", server.Url("/upload").c_str(), none, none, (tmp / "none").c_str(),
                                    nullptr, &response, "text/plain", 5000, &status),
              LProcessResultFailed);
    // A DELETE with a lead text still sends no Content-Type and counts the lead.
    EXPECT_EQ(LOAuthHTTPDelete(pi, server.Url("/echo").c_str(), lead, none, &response), LProcessResultDone);
    EXPECT_EQ(server.Requests().substr(before.size()),
              "DELETE /echo HTTP/1.1\r\nHost: " + hp + "\r\nContent-Length: " + std::to_string(strlen(lead.data) + 2) +
                  "\r\n\r\n" + lead.data + "\r\n\n=====\n");
}

TEST_F(HttpTest, WebApiDownloadsFollowTwoRedirectsWithTheHeadersOnlyOnTheFirstRequest) {
    Server server;
    ASSERT_TRUE(server.ready());
    const std::string hp = server.HostPort();
    LStringLongTemplate<char> none, headers;
    headers = "X-Api: 1";
    int status = 0;
    const std::string file = tmp / "hops.bin";
    // /twice -> /dir/a.zip -> /new/file.zip
    ASSERT_EQ(LOAuthHTTPGetData(pi, server.Url("/twice").c_str(), none, headers, file.c_str(), nullptr, &status, true),
              LProcessResultDone);
    EXPECT_EQ(ReadAll(file), "got /new/file.zip");
    EXPECT_EQ(server.Requests(), "GET /twice HTTP/1.0\r\nHost: " + hp + "\r\nX-Api: 1\r\n\r\n\n=====\n"
                                 "GET /dir/a.zip HTTP/1.0\r\nHost: " + hp + "\r\n\r\n\n=====\n"
                                 "GET /new/file.zip HTTP/1.0\r\nHost: " + hp + "\r\n\r\n\n=====\n");
    // A third redirect in a row fails and keeps the file; without the flag the first one fails.
    EXPECT_EQ(LOAuthHTTPGetData(pi, server.Url("/thrice").c_str(), none, headers, file.c_str(), nullptr, &status, true),
              LProcessResultFailed);
    EXPECT_EQ(LOAuthHTTPGetData(pi, server.Url("/dir/a.zip").c_str(), none, headers, file.c_str(), nullptr, &status,
                                false),
              LProcessResultFailed);
    EXPECT_EQ(ReadAll(file), "got /new/file.zip");
    // The plain downloader still follows only one.
    EXPECT_EQ(ProcessHTTPDownloadFile(pi, server.Url("/twice").c_str(), file.c_str(), true), LProcessResultFailed);
}

TEST_F(HttpTest, TlsLineReaderIntoAFixedBufferAndReadingToTheClose) {
    TlsServer tls;
    ASSERT_TRUE(tls.ready());
    Server& server = tls.server;
    // Each case reads the head of /big with a fixed buffer of the given capacity, then the body to
    // the close: a line longer than the buffer keeps its start and the rest of it is consumed.
    const std::string header = "X-Long-Header-Line: " + std::string(100, 'h');
    for (size_t capacity : {8u, 47u, 48u, 49u, 259u}) {
        SCOPED_TRACE(capacity);
        LSSLSocketTCP s;
        ASSERT_EQ(ProcessHTTPSConnect(pi, s, ("localhost:" + server.HostPort().substr(10)).c_str(), 10000),
                  LProcessResultDone);
        const char request[] = "GET /big HTTP/1.0\r\n\r\n";
        ASSERT_EQ(ProcessSend(pi, s, request, sizeof request - 1, 5000), LProcessResultDone);
        std::vector<std::string> lines;
        for (int i = 0; i < 3; ++i) {
            std::vector<char> buf(capacity + 1);
            LFixedLengthStringWriterTemplate<char> w(buf.data(), capacity);
            ASSERT_EQ(ProcessRecvLineToWriter(pi, s, w, 10000), LProcessResultDone);
            w.Terminate();
            lines.push_back(buf.data());
        }
        EXPECT_EQ(lines[0], std::string("HTTP/1.0 200 OK").substr(0, capacity));
        EXPECT_EQ(lines[1], header.substr(0, capacity));
        EXPECT_EQ(lines[2], "");
        LVector<unsigned char> body;
        body.Add(1);  // emptied first
        ASSERT_EQ(ProcessRecvAll(pi, s, body, 10000), LProcessResultDone);
        ASSERT_EQ(body.count, 100000u);
        size_t wrong = 0;
        for (size_t i = 0; i < body.count; ++i) wrong += body.data[i] != (i * 7 % 251);
        EXPECT_EQ(wrong, 0u);
    }
    // A body above the caller's limit fails and leaves nothing.
    LSSLSocketTCP s;
    ASSERT_EQ(ProcessHTTPSConnect(pi, s, ("localhost:" + server.HostPort().substr(10)).c_str(), 10000),
              LProcessResultDone);
    const char request[] = "GET /big HTTP/1.0\r\n\r\n";
    ASSERT_EQ(ProcessSend(pi, s, request, sizeof request - 1, 5000), LProcessResultDone);
    LVector<unsigned char> all;
    EXPECT_EQ(ProcessRecvAll(pi, s, all, 10000, 50000), LProcessResultFailed);
    EXPECT_EQ(all.count, 0u);
    // Exactly at the limit is still whole (head and body).
    LSSLSocketTCP t;
    ASSERT_EQ(ProcessHTTPSConnect(pi, t, ("localhost:" + server.HostPort().substr(10)).c_str(), 10000),
              LProcessResultDone);
    ASSERT_EQ(ProcessSend(pi, t, request, sizeof request - 1, 5000), LProcessResultDone);
    const uint64_t whole = 100000 + std::string("HTTP/1.0 200 OK\r\n").size() + header.size() + 4;
    EXPECT_EQ(ProcessRecvAll(pi, t, all, 10000, whole), LProcessResultDone);
    EXPECT_EQ(all.count, whole);
}

namespace {

// Shorter time limits for a test, the defaults back when it ends.
struct ScopedTimeLimits {
    LHTTPTimeLimits previous;
    explicit ScopedTimeLimits(LHTTPTimeLimits limits) : previous(LHTTPSetTimeLimits(limits)) {}
    ~ScopedTimeLimits() { LHTTPSetTimeLimits(previous); }
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Hostile peers end within the request's deadline or its size cap, each with a reason in words and
// the old copy of a download left as it was. Without the deadline each trickling case ran for as
// long as the peer liked (a byte a second kept every per-read time-out happy).
TEST_F(HttpTest, TricklingPeersEndAtTheDeadlineAndOversizedRepliesAtTheCap) {
    Server server;
    ASSERT_TRUE(server.ready());
    ScopedTimeLimits limits({2000, 16384});
    struct {
        const char* path;
        const char* why;  // a part of LHTTPLastError()
    } cases[] = {
        {"/trickle-head", "in time"},
        {"/trickle-body", "in time"},
        {"/trickle-close", "in time"},
        {"/endless", "larger than the 1048576 bytes allowed"},
        {"/endless-chunked", "larger than the 1048576 bytes allowed"},
        {"/huge-length", "larger than the 1048576 bytes allowed"},
        {"/long-line", "longer than 8192 bytes"},
    };
    for (auto& c : cases) {
        const std::string file = tmp / "download.bin";
        qtest::WriteFile(file, "old copy");
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ProcessHTTPDownloadFile(pi, server.Url(c.path).c_str(), file.c_str(), false, 1u << 20),
                  LProcessResultFailed)
            << c.path;
        // The deadline is 2 s for the head and 2 s more for a trickling body; the rest is slack for
        // a busy machine, far below the minutes the peer would otherwise hold the request.
        EXPECT_LT(SecondsSince(start), 30.0) << c.path;
        EXPECT_NE(LHTTPLastError().find(c.why), std::string::npos) << c.path << ": " << LHTTPLastError();
        EXPECT_EQ(ReadAll(file), "old copy") << c.path;
    }
    // Requests into memory and raw reads keep the same deadline.
    for (const char* path : {"/trickle-head", "/trickle-body"}) {
        int status = 0;
        std::string reply;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ProcessHTTPRequest(pi, "GET", server.Url(path).c_str(), "", nullptr, 0, status, reply, 60000, 60000),
                  LProcessResultFailed)
            << path;
        EXPECT_LT(SecondsSince(start), 30.0) << path;
        EXPECT_NE(LHTTPLastError().find("in time"), std::string::npos) << path;
        char buf[2048];
        start = std::chrono::steady_clock::now();
        EXPECT_EQ(ProcessHTTPGet(pi, server.Url(path).c_str(), buf, sizeof buf, 60000), LProcessResultFailed) << path;
        EXPECT_LT(SecondsSince(start), 30.0) << path;
    }
    // A request that succeeds leaves no reason behind.
    int status = 0;
    std::string reply;
    EXPECT_EQ(ProcessHTTPRequest(pi, "GET", server.Url("/plain").c_str(), "", nullptr, 0, status, reply, 5000, 5000),
              LProcessResultDone);
    EXPECT_EQ(LHTTPLastError(), "");
    qtest::RunResult ls = qtest::Run({"ls", "-A", tmp.path()});
    EXPECT_EQ(ls.out, "download.bin\n") << "no partial file is left beside the target";
}

// A redirection to any scheme but http(s) is refused before anything is sent to its host: a
// gopher: address pointing at the test server itself would otherwise be fetched over HTTP.
TEST_F(HttpTest, RedirectsToOtherSchemesAreNotFollowed) {
    Server server;
    ASSERT_TRUE(server.ready());
    for (const char* path : {"/togopher", "/tofile"}) {
        const std::string file = tmp / "download.bin";
        qtest::WriteFile(file, "old copy");
        EXPECT_EQ(ProcessHTTPDownloadFile(pi, server.Url(path).c_str(), file.c_str(), true), LProcessResultFailed)
            << path;
        EXPECT_NE(LHTTPLastError().find("is not followed"), std::string::npos) << LHTTPLastError();
        EXPECT_EQ(ReadAll(file), "old copy");
    }
    const std::string log = server.Requests();
    EXPECT_EQ(log.find("GET /plain"), std::string::npos) << log;
    EXPECT_EQ(log.find("/etc/passwd"), std::string::npos) << log;
}

namespace {

// The python3 proxy on a free loopback port, logging every request head it gets.
class Proxy {
public:
    Proxy()
        : port_(FreePort()), log_(dir_ / "proxy.log"),
          process_({"python3", std::string(QUELOR_SOURCE_DIR) + "/tests/llib/net/proxy_server.py", std::to_string(port_),
                    log_},
                   port_, false) {}
    bool ready() const { return process_.ready(); }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string Requests() const { return ReadAll(log_); }

private:
    qtest::TempDir dir_;
    unsigned short port_;
    std::string log_;
    nettest::LoopbackServer process_;
};

// The proxy variables of a test, taken away again after it.
class ProxyTest : public HttpTest {
protected:
    static constexpr const char* kNames[] = {"http_proxy",  "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                             "all_proxy",   "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear() {
        for (const char* name : kNames) unsetenv(name);
    }
};

}  // namespace

// Which proxy a request takes, as desktop programs read the variables.
TEST_F(ProxyTest, TheEnvironmentChoosesTheProxy) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> set;
        bool https;
        const char* host;
        bool proxied;
        const char* proxy;
        const char* authorization;
        const char* error;
    } cases[] = {
        {{}, true, "example.test", false, "", "", ""},
        {{{"https_proxy", "http://proxy.test:3128/"}}, true, "example.test:443", true, "proxy.test:3128", "", ""},
        {{{"HTTPS_PROXY", "proxy.test:8080"}}, true, "example.test", true, "proxy.test:8080", "", ""},
        {{{"https_proxy", "proxy.test:8080"}}, false, "example.test", false, "", "", ""},
        {{{"http_proxy", "http://proxy.test"}}, false, "example.test", true, "proxy.test:1080", "", ""},
        // HTTP_PROXY may come from a request's "Proxy:" header in a web server's programs.
        {{{"HTTP_PROXY", "http://proxy.test:1"}}, false, "example.test", false, "", "", ""},
        {{{"all_proxy", "http://all.test:9"}}, false, "example.test", true, "all.test:9", "", ""},
        {{{"https_proxy", "http://u%40x:p%3Ass@proxy.test:3128"}}, true, "example.test", true, "proxy.test:3128",
         "Basic dUB4OnA6c3M=", ""},
        {{{"https_proxy", "socks5://proxy.test:1080"}}, true, "example.test", true, "", "",
         "the proxy proxy.test:1080 is a socks5 proxy; only HTTP proxies are supported"},
        {{{"https_proxy", "proxy.test:1"}, {"no_proxy", "*"}}, true, "example.test", false, "", "", ""},
        {{{"https_proxy", "proxy.test:1"}, {"no_proxy", "localhost, .example.test"}}, true, "www.example.test:443",
         false, "", "", ""},
        {{{"https_proxy", "proxy.test:1"}, {"NO_PROXY", "example.test:8443"}}, true, "Example.Test", false, "", "", ""},
        {{{"https_proxy", "proxy.test:1"}, {"no_proxy", "example.test"}}, true, "badexample.test", true, "proxy.test:1",
         "", ""},
    };
    for (const Case& c : cases) {
        Clear();
        std::string what;
        for (auto& [name, value] : c.set) {
            setenv(name, value, 1);
            what += std::string(name) + "=" + value + " ";
        }
        what += c.host;
        LHTTPProxy proxy;
        EXPECT_EQ(LHTTPProxyFor(c.https, c.host, proxy), c.proxied) << what;
        EXPECT_EQ(proxy.hostAndPort, c.proxy) << what;
        EXPECT_EQ(proxy.authorization, c.authorization) << what;
        EXPECT_EQ(proxy.error, c.error) << what;
    }
}

// Requests through a loopback proxy: https through a CONNECT tunnel with the certificate checked
// against the host's own name and the proxy's credentials only on the CONNECT; plain http as a
// request that names the whole address; no_proxy goes direct; a tunnel the proxy refuses says why.
TEST_F(ProxyTest, RequestsGoThroughTheProxyTheEnvironmentNames) {
    TlsServer tls;
    ASSERT_TRUE(tls.ready());
    Server plain;
    ASSERT_TRUE(plain.ready());
    Proxy proxy;
    ASSERT_TRUE(proxy.ready());
    const std::string tlsHost = "localhost:" + tls.server.HostPort().substr(tls.server.HostPort().find(':') + 1);
    setenv("https_proxy", ("http://user:p%40ss@" + proxy.Address() + "/").c_str(), 1);
    setenv("http_proxy", ("http://" + proxy.Address()).c_str(), 1);

    int status = 0;
    std::string reply;
    ASSERT_EQ(ProcessHTTPSRequest(pi, "GET", tls.server.Url("/chunked", "https", "localhost").c_str(), "", nullptr, 0,
                                  status, reply, 5000, 5000),
              LProcessResultDone)
        << LHTTPLastError();
    EXPECT_EQ(status, 200);
    EXPECT_EQ(reply, "hello, world");
    EXPECT_EQ(proxy.Requests(), "CONNECT " + tlsHost + " HTTP/1.1\r\nHost: " + tlsHost +
                                    "\r\nProxy-Authorization: Basic dXNlcjpwQHNz\r\n\r\n=====\n");
    // Through the tunnel the request is the host's own, without the proxy's credentials.
    EXPECT_EQ(tls.server.Requests().rfind("GET /chunked HTTP/1.0\r\nHost: " + tlsHost + "\r\n", 0), 0u);
    EXPECT_EQ(tls.server.Requests().find("Proxy-Authorization"), std::string::npos);

    char buf[256];
    ASSERT_EQ(ProcessHTTPGet(pi, plain.Url("/plain").c_str(), buf, sizeof buf, 5000), LProcessResultDone);
    EXPECT_NE(std::string(buf).find("\r\n\r\nhello"), std::string::npos) << buf;
    EXPECT_NE(proxy.Requests().find("=====\nGET http://" + plain.HostPort() + "/plain HTTP/1.0\r\nHost: " +
                                    plain.HostPort() + "\r\n\r\n=====\n"),
              std::string::npos)
        << proxy.Requests();
    EXPECT_EQ(plain.Requests(), "GET /plain HTTP/1.0\r\nHost: " + plain.HostPort() + "\r\n\r\n\n=====\n");

    // Named in no_proxy: straight to the server, the proxy hears nothing.
    const std::string before = proxy.Requests();
    setenv("no_proxy", "localhost,127.0.0.1", 1);
    ASSERT_EQ(ProcessHTTPSRequest(pi, "GET", tls.server.Url("/plain", "https", "localhost").c_str(), "", nullptr, 0,
                                  status, reply, 5000, 5000),
              LProcessResultDone);
    EXPECT_EQ(reply, "hello");
    EXPECT_EQ(proxy.Requests(), before);
    unsetenv("no_proxy");

    // A tunnel to a port where nothing listens: the proxy's answer is the reason.
    const std::string closed = "localhost:" + std::to_string(FreePort());
    EXPECT_EQ(ProcessHTTPSRequest(pi, "GET", ("https://" + closed + "/").c_str(), "", nullptr, 0, status, reply, 5000,
                                  5000),
              LProcessResultFailed);
    EXPECT_EQ(LHTTPLastError(), "the proxy " + proxy.Address() + " refused the tunnel to " + closed +
                                    ": HTTP/1.1 502 Bad Gateway");
    // A proxy nobody answers at.
    setenv("https_proxy", ("127.0.0.1:" + std::to_string(FreePort())).c_str(), 1);
    EXPECT_EQ(ProcessHTTPSRequest(pi, "GET", tls.server.Url("/plain", "https", "localhost").c_str(), "", nullptr, 0,
                                  status, reply, 5000, 5000),
              LProcessResultFailed);
    EXPECT_EQ(LHTTPLastError().rfind("cannot connect to the proxy 127.0.0.1:", 0), 0u) << LHTTPLastError();
}
