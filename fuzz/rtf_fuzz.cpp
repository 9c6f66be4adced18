// ctest-labels: gui
// The rich-text reader over any text: groups, control words and parameters, the font and colour
// tables, byte escapes in every code page, Unicode escapes and their fallback. Every run must lie
// within the text, and font numbers and colours stay within their caps.
#include <llib/ui/controls/lformattedtext.h>

#include <cstdint>
#include <cstdlib>
#include <string>

// Font tables are checked against the installed families, read once through fontconfig, which
// keeps its own caches to the end of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    std::string text(reinterpret_cast<const char*>(bytes), size);
    LFormattedText out;
    LRTFToFormattedText(text.c_str(), out);
    const uint64_t length = out.text.Length();
    for (const LTextFormatRun* r = out.runs.head; r; r = r->next)
        if (r->position > length || (r->type == LTEXTFORMAT_FONT && (r->value < 0 || r->value > kLRTFMaxFont)))
            std::abort();
    if (out.fonts.size() > size_t(kLRTFMaxFont) + 1 || out.colors.size() > size_t(kLRTFMaxColor) + 1)
        std::abort();
    return 0;
}
