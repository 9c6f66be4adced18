// ctest-labels: data
// The property-list reader on arbitrary text; what it read is written and read again.
#include <cstddef>
#include <cstdint>
#include <string>

#include <llib/data/lplist.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text((const char*)data, size);
    LPlistValue* v = LPlistParseXML(text.c_str());
    if (v) {
        LStringLongTemplate<char> out;
        LPlistWriteXML(*v, out);
        LPlistValue* again = LPlistParseXML(out.c_str());
        if (!again) __builtin_trap();  // what we write must read back
        delete again;
        delete v;
    }
    return 0;
}
