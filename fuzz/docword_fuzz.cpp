// ctest-labels: doc
// The Word 97-2003 reader over any compound file: file information block, piece table, run tables
// and property pages, property lists, styles, lists, fonts and pictures. Every text element must be
// non-empty and every picture must carry bytes.
#include <llib/doc/ldocword.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    LDocument doc;
    char error[260] = {};
    LProcessInterfaceVoid none;
    LDocLoadDocFromMemory(bytes, size, doc, error, none);
    for (const LDocElement* e = doc.elements.head; e; e = e->next) {
        if (e->tag == DOCTAG_TEXT && (!e->data || static_cast<const LDocElementDataText*>(e->data)->text.len == 0))
            std::abort();
        if (e->tag == DOCTAG_IMAGE && (!e->data || static_cast<const LDocElementImage*>(e->data)->bytes.count == 0))
            std::abort();
    }
    return 0;
}
