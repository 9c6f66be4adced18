// ctest-labels: net
// URL decoding of outside text (query strings, form values, redirect addresses): every decoder and
// the redirect receiver take any bytes without a fault; the decoded text is never longer than the
// input and the count consumed never passes the end.
#include <llib/net/lurlcoding.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
void Ignore(const char*, long) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);  // stops at the first NUL for the C text
    size_t len = strlen(text.c_str());
    {
        LStringLongTemplate<char> out;
        LStringLongTemplateWriter<char> w(out);
        size_t n = LURIDecodeToWriterDirect(w, text.c_str());
        w.Terminate();
        if (n > len || out.len > len) abort();
    }
    {
        LStringLongTemplate<char> out;
        LStringLongTemplateWriter<char> w(out);
        size_t n = LURIDecodeToWriterDirect(w, text.c_str(), "&=");
        if (n > len) abort();
        LStringLongTemplateWriter<char> w2(out);
        if (LURIDecodeToWriterDirect(w2, text.c_str(), '&') > len) abort();
    }
    LURISchemeHandler::instance.ScriptAdd("cb", Ignore, 0);
    LURISchemeHandler::instance.Invoke(text.c_str());
    return 0;
}
