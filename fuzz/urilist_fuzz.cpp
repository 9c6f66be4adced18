// ctest-labels: gui
// File lists copied or dropped by other programs (text/uri-list).
#include <llib/ui/lclipboard.h>

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    LStringListTemplate<char> paths;
    LParseURIList(reinterpret_cast<const char*>(data), size, paths);
    for (size_t i = 0; i < paths.count; ++i)
        if (std::strlen(paths.items[i]) > 259) __builtin_trap();
    return 0;
}
