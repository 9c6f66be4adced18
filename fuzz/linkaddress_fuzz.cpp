// ctest-labels: gui
// Web addresses for links from the fuzzer (a distributor's address comes from a shared setting): an
// address let through is https and is let through again unchanged.
#include <llib/ui/controls/lcocoadatetime.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string url = LHyperLinkSafeURL(text.c_str());
    if (url.empty()) return 0;
    if (url.rfind("https://", 0) != 0) abort();
    if (LHyperLinkSafeURL(url.c_str()) != url) abort();
    for (char c : url)
        if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F) abort();
    return 0;
}
