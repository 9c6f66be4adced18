// ctest-labels: net
// SMTP server replies from a peer, fed in pieces of any size: the parser never keeps more than its
// line and text buffers, and the result does not depend on how the bytes were cut. The address list
// walker, the encoded-word writer and the address validation take the same bytes as text.
#include <llib/net/lmail.h>
#include <llib/net/lsmtp.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    LSMTPReplyParser whole(true);
    whole.Feed(text, size);
    LSMTPReplyParser pieces(true);
    size_t step = size ? size_t(data[0] % 7) + 1 : 1;
    for (size_t i = 0; i < size; i += step) pieces.Feed(text + i, std::min(step, size - i));
    if (strlen(whole.errorText) > 259) abort();
    if (whole.Done() != pieces.Done() || strcmp(whole.errorText, pieces.errorText) != 0) abort();
    if (whole.Done() && whole.code != pieces.code) abort();

    std::string s(text, size);
    const char* c = s.c_str();
    LEmailAddressListIterator it(c);
    int n = 0;
    while (it.Next() && ++n < 100000)
        if (strlen(it.Current()) > 259) abort();
    char out[260];
    LRFC2047Encode(out, c, sizeof out);
    if (strlen(out) > 259) abort();
    LEmail::ValidateAddress(c);
    return 0;
}
