// ctest-labels: core
// Base64 decoding of arbitrary text (no terminator, so the length bound must hold), and the
// encoder's round trip and fixed-buffer cut over arbitrary bytes.
#include <llib/core/lbase64.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Decode the input as text exactly as long as it is.
    std::vector<char> text(data, data + size);
    LSizedArray<unsigned char> decoded;
    LBase64Decode(text.data(), text.size(), decoded);
    if (decoded.count > (size + 3) / 4 * 3)
        std::abort();

    if (size == 0)
        return 0;
    const unsigned flags = data[0] & 3;
    const uint8_t* bytes = data + 1;
    const size_t n = size - 1;

    // Encode and decode back: the same bytes, whatever the flags.
    std::vector<char> encoded;
    LBase64EncodeTo(bytes, n, flags, [&](char c) { encoded.push_back(c); });
    if (encoded.size() > Base64EncodeGetRequiredLength(n, flags))
        std::abort();
    LSizedArray<unsigned char> back;
    LBase64Decode(encoded.data(), encoded.size(), back);
    if (back.count != n || (n && std::memcmp(back.data, bytes, n) != 0))
        std::abort();

    // The fixed form: exactly a 260-byte buffer, cut and terminated inside it.
    char* fixed = static_cast<char*>(std::malloc(260));
    uint64_t stored = LBase64Encode(bytes, n, fixed, flags);
    if (stored > 259 || fixed[stored] != 0 || (stored && std::memcmp(fixed, encoded.data(), stored) != 0))
        std::abort();
    std::free(fixed);
    return 0;
}
