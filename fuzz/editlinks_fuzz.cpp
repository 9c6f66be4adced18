// ctest-labels: gui
// Texts of edit views from the fuzzer (typed, pasted or read from a file): every text is searched
// without a fault, and in a text of plain ASCII every link found lies inside it, in order,
// without overlapping, begins with a web address's start and holds no blank.
#include <platform/uitext.h>

#include <cstdint>
#include <cstdlib>
#include <strings.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto links = platform::ui::text::FindLinks(text);
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80 || c == 0) return 0;  // offsets count characters
    long last = 0;
    for (auto [start, end] : links) {
        if (start < last || end <= start || end > static_cast<long>(text.size())) abort();
        last = end;
        const std::string link = text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
        if (strncasecmp(link.c_str(), "http://", 7) != 0 && strncasecmp(link.c_str(), "https://", 8) != 0 &&
            strncasecmp(link.c_str(), "www.", 4) != 0)
            abort();
        for (char c : link)
            if (static_cast<unsigned char>(c) <= ' ') abort();
    }
    return 0;
}
