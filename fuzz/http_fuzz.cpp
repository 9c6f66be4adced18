// ctest-labels: net
// HTTP replies from a peer: status line, header lines, Content-Length, chunked and close-delimited
// bodies, parsed from any bytes without a fault; the body is never longer than the input. The URL
// helpers and the redirect resolution take the same bytes as a Location value.
#include <llib/net/lhttp.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    int status = 0;
    std::string reply;
    LProcessResult r = LHTTPParseResponse(text, size, status, reply);
    if (reply.size() > size) abort();
    if (r != LProcessResultDone && !reply.empty()) abort();

    std::string s(text, size);  // as a C text up to the first NUL
    const char* c = s.c_str();
    char host[260], path[1024], scheme[260], port[260];
    ProcessHTTPSplitHost(c, host, path, sizeof path);
    ProcessHTTPSplitURL(c, scheme, host, path, port, sizeof path);
    if (strlen(host) > 259 || strlen(scheme) > 259 || strlen(port) > 259) abort();
    LHTTPGetReturnCode(c);
    size_t n = 0;
    LHTTPParseContentLength(c, n);
    char parent[260];
    LHTTPGetURLParent(parent, c);
    LStringLongTemplate<char> out;
    LHTTPResolveRedirection(out, "http://host.test/dir/file.zip", c);
    LStringLongTemplate<char> out2;
    LHTTPResolveRedirection(out2, c, "../x");
    return 0;
}
