// ctest-labels: core
// URI decoding of text from the fuzzer into fixed writers of several sizes.
#include <llib/core/lstring.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const char* in = text.c_str();
    size_t length = std::strlen(in);
    for (size_t capacity : {size_t(0), size_t(3), size_t(259)}) {
        std::string out(capacity + 1, '\xAA');
        LFixedLengthStringWriterTemplate<char> w(out.data(), capacity);
        size_t used = LURIDecodeToWriterDirect(w, in);
        if (used > length || w.Terminate() > capacity) std::abort();
    }
    return 0;
}
