// ctest-labels: doc
// The plain-text reader over any bytes: every byte-order mark (UTF-16 in both orders, odd lengths),
// every mix of CR and LF. Each text element must be non-empty and free of line-end bytes, and
// nothing but text and line breaks comes out.
#include <llib/doc/ldocloaders.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    auto* data = static_cast<unsigned char*>(std::malloc(size + 4));
    if (size)
        std::memcpy(data, bytes, size);
    std::memset(data + size, 0, 4);
    LDocument doc;
    LProcessInterfaceVoid none;
    LDocLoadTextFromMemory(data, size, doc, none);
    std::free(data);
    for (const LDocElement* e = doc.elements.head; e; e = e->next) {
        if (e->tag == DOCTAG_TEXT) {
            auto* t = static_cast<const LDocElementDataText*>(e->data);
            if (!t || t->text.len == 0 || std::strpbrk(t->text.data, "\r\n"))
                std::abort();
        } else if (e->tag != DOCTAG_LINE_BREAK) {
            std::abort();
        }
    }
    return 0;
}
