// ctest-labels: doc
// The compound-file reader over any bytes: header, allocation tables, master-table chains,
// directory and streams. Every stream found must hold no more bytes than the input could give.
#include <llib/doc/lole2.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    LOleStream ole;
    if (!ole.LReadOLEMemory(bytes, size))
        return 0;
    for (const char* name : {"WordDocument", "0Table", "1Table", "Data", "Root Entry"}) {
        const LOleUsrStream* s = ole.GetDirStream(name, 0);
        if (s && s->data.count > size)
            std::abort();
    }
    for (const LOleUsrStream* s = ole.streams.head; s; s = s->next) {
        if (s->data.count > size)
            std::abort();
    }
    return 0;
}
