// ctest-labels: data
// The XML reader on arbitrary text; what it built is saved, and the saved text read again.
#include <cstddef>
#include <cstdint>
#include <string>

#include <llib/data/lxml.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text((const char*)data, size);  // the reader takes terminated text
    char error[260];
    LXMLDocument d;
    d.LoadFromBuffer(text.c_str(), error);
    LStringLongTemplate<char> saved;
    d.SaveToString(saved);
    LXMLDocument again;
    again.LoadFromBuffer(saved.c_str(), error);
    LXMLDocument copy;
    LListCopy(copy.children, again.children);
    return 0;
}
