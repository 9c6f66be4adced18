// A small HTTP/1.0 client on the cancellable sockets: one request per connection, the request text
// written by hand, the reply read line by line. Results: 0 done, 1 stopped, 2 failed.
#pragma once

#include <llib/net/lsocket.h>
#include <llib/net/lsslsocket.h>

#include <cstddef>
#include <string>

// Limits on what a peer may send: one header line, the number of header lines, one chunk.
constexpr size_t LHTTPMaxHeaderLine = 8192;
constexpr size_t LHTTPMaxHeaderLines = 200;
constexpr size_t LHTTPMaxChunk = 64u * 1024 * 1024;

// Host (with any ":port", at most 259 characters) and path (from the first single '/', with it).
size_t ProcessHTTPSplitHost(const char* url, char* host, char* path, size_t pathSize);
// scheme, bare host, port text and the path WITHOUT its leading '/' (each 260 bytes but the path).
void ProcessHTTPSplitURL(const char* url, char* scheme, char* host, char* path, char* port, size_t pathSize);
// The status code after "HTTP/1.x "; 0 when the text holds no "HTTP/1.".
int LHTTPGetReturnCode(const char* reply);
// A header line beginning "Content-Length:" gives its value; false for any other line.
bool LHTTPParseContentLength(const char* line, size_t& length);
bool LHTTPGetURLParent(char* out, const char* url);
// Makes a Location value absolute against the URL that was asked for; appends to out.
bool LHTTPResolveRedirection(LStringLongTemplate<char>& out, const char* baseUrl, const char* location);

// The proxy a request goes through, read from the environment as desktop programs read it:
// https_proxy (or HTTPS_PROXY) for https, http_proxy for http (not HTTP_PROXY, which a web server
// may set from a request's header), else all_proxy (ALL_PROXY); none when no_proxy (NO_PROXY) is
// "*" or names the host or a domain it is in (".example.com" and "example.com" both take
// "www.example.com"; a port in the entry is not compared). The proxy is given as
// "[http://][user:password@]host[:port][/]", its port 1080 when left out.
struct LHTTPProxy {
    std::string hostAndPort;    // the proxy's "host:port"
    std::string authorization;  // "Basic ..." for the user and password given, else empty
    std::string error;          // set when the setting names a proxy this client cannot use
};
// False for a direct connection; true with the proxy in `proxy` (or its error).
bool LHTTPProxyFor(bool https, const char* hostAndPort, LHTTPProxy& proxy);

// Both connect through the proxy of LHTTPProxyFor when there is one: ProcessHTTPSConnect through a
// CONNECT tunnel, with the certificate checked against the host's own name; ProcessHTTPConnect to
// the proxy itself, and the request then names the whole address (the requests below do so). The
// reason of a failure is in LHTTPLastError.
LProcessResult ProcessHTTPConnect(LProcessInterface& pi, LIPSocketTCP& socket, const char* hostAndPort, unsigned ms);
LProcessResult ProcessHTTPSConnect(LProcessInterface& pi, LSSLSocketTCP& socket, const char* hostAndPort,
                                   unsigned ms);

// The raw reply (status line, headers, as much body as fits) into buf, NUL-terminated.
LProcessResult ProcessHTTPGet(LProcessInterface& pi, const char* url, char* buf, size_t bufLen, unsigned ms);
LProcessResult ProcessHTTPSGet(LProcessInterface& pi, const char* url, char* buf, size_t bufLen, unsigned ms);

// Sends a form (application/x-www-form-urlencoded) over plain HTTP; the reply is not read: 0 means sent.
LProcessResult ProcessHTTPPostForm(LProcessInterface& pi, const char* url, const char* form, unsigned ms);
// Uploads a file as the multipart part "file"; status receives the reply's status code. A remote
// name or content type holding a line break or a double quote is refused before anything is sent.
LProcessResult ProcessHTTPPostFileAsFormData(LProcessInterface& pi, const char* url, const char* localPath,
                                             const char* remoteFileName, const char* contentType, int& status,
                                             unsigned ms);
constexpr char LHTTPMultipartBoundary[] = "Tq7Rm3Yb4Al9Wp8Hg2Co1Bj5Nv6";

// The largest file a download stores unless its caller allows less.
constexpr unsigned long long LHTTPMaxDownload = 4ull << 30;

// Downloads to localPath through a temporary file beside it that replaces it only when the whole
// body arrived; an existing copy is kept on every failure. One redirect is followed when asked,
// to http(s) only and never from https to plain http. A body over maxBytes (a stated length at
// once, else when that much has arrived) fails.
LProcessResult ProcessHTTPDownloadFile(LProcessInterface& pi, const char* url, const char* localPath,
                                       bool followRedirect, unsigned long long maxBytes = LHTTPMaxDownload);
LProcessResult ProcessHTTPSDownloadFile(LProcessInterface& pi, const char* url, const char* localPath,
                                        bool followRedirect, unsigned long long maxBytes = LHTTPMaxDownload);

// A request with an optional body over TLS; the reply body (Content-Length, chunked or up to the
// close) into reply. The status code does not change the result.
LProcessResult ProcessHTTPSRequest(LProcessInterface& pi, const char* method, const char* url,
                                   const char* extraHeaders, const unsigned char* body, size_t bodyLen,
                                   int& status, std::string& reply, unsigned sendMs, unsigned receiveMs);
// The same over a plain connection (for loopback services).
LProcessResult ProcessHTTPRequest(LProcessInterface& pi, const char* method, const char* url,
                                  const char* extraHeaders, const unsigned char* body, size_t bodyLen,
                                  int& status, std::string& reply, unsigned sendMs, unsigned receiveMs);

// Every request's time limits, so that a peer trickling bytes cannot hold it open: connecting and
// the reply's head must each be done within headMs; the body then has headMs more, plus the time
// each of its bytes takes at minBytesPerSecond. Returns the limits that held before.
struct LHTTPTimeLimits {
    unsigned headMs = 60000;
    unsigned minBytesPerSecond = 16384;
};
LHTTPTimeLimits LHTTPSetTimeLimits(const LHTTPTimeLimits& limits);

// Why the last request made on this thread failed, in words for the log ("" after a success or a
// stop).
std::string LHTTPLastError();

// Parses a whole reply held in memory the way the receivers parse one from a socket.
LProcessResult LHTTPParseResponse(const char* data, size_t len, int& status, std::string& reply);

// Requests to web APIs with the caller's header lines (an "Authorization: Bearer" line among them).
// Such a line is never sent over plain http: the request fails (2) before connecting. GET: the
// query, when not empty, follows the target after '?'; with body the reply body goes into it (2 for
// a status outside 200-299, the provider's error text kept in body), else a 2xx body is downloaded
// to localPath (followRedirect: up to two redirects in a row, the header lines only on the first
// request, never from https to http). etag (260 bytes, optional) receives the reply's "ETag" value,
// empty when it has none.
LProcessResult LOAuthHTTPGetData(LProcessInterface& pi, const char* url, const LStringLongTemplate<char>& query,
                                 const LStringLongTemplate<char>& extraHeaders, const char* localPath,
                                 LStringLongTemplate<char>* body, int* status, bool followRedirect,
                                 char* etag = nullptr, unsigned long long maxBytes = LHTTPMaxDownload);
// PUT, POST or DELETE over HTTP/1.1 with a text body; the Content-Type line only for PUT and POST
// with a type. 0 only for a 2xx status; the reply body goes into response either way.
LProcessResult LOAuthHTTPPutPostData(LProcessInterface& pi, const char* method, const char* url,
                                     const LStringLongTemplate<char>& extraHeaders,
                                     const LStringLongTemplate<char>& bodyText, LStringLongTemplate<char>* response,
                                     const char* contentType, unsigned statusMs, int* status = nullptr);
LProcessResult LOAuthHTTPDelete(LProcessInterface& pi, const char* url, const LStringLongTemplate<char>& extraHeaders,
                                LStringLongTemplate<char>* response);
// The same with a lead text sent after the head and before the body (a CR LF follows a non-empty
// one; both count in Content-Length, so the server reads lead and body whole). The body is
// bodyText when given, else the file at localPath, sent in 32 KiB blocks under a shared lock with
// the upload shown on status line 1; a missing file fails (2) before anything is sent.
LProcessResult LOAuthHTTPPutPostData(LProcessInterface& pi, const char* method, const char* url,
                                     const LStringLongTemplate<char>& leadText,
                                     const LStringLongTemplate<char>& extraHeaders, const char* localPath,
                                     const LStringLongTemplate<char>* bodyText, LStringLongTemplate<char>* response,
                                     const char* contentType, unsigned statusMs, int* status = nullptr);
LProcessResult LOAuthHTTPDelete(LProcessInterface& pi, const char* url, const LStringLongTemplate<char>& leadText,
                                const LStringLongTemplate<char>& extraHeaders, LStringLongTemplate<char>* response);
