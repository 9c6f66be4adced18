// ctest-labels: core
// The text parsers on arbitrary text: stops, words, lines, numbers, the text cursor, comma-separated
// items and command-line arguments. Besides memory safety it checks that every walk makes progress,
// stays inside the text and ends.
#include <llib/core/lparse.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool ok)
{
    if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    // The first byte gives the length of a needle (a stop set or a search string) taken from the
    // following bytes; the rest is the text.
    const size_t k = data[0] % 8 < size - 1 ? data[0] % 8 : size - 1;
    const std::string needle(reinterpret_cast<const char*>(data + 1), k);
    const std::string body(reinterpret_cast<const char*>(data + 1 + k), size - 1 - k);
    const char* set = needle.c_str();
    const char* text = body.c_str();
    const size_t len = strlen(text);

    LStringLongTemplate<char> out;
    char shortOut[260];
    Check(LParseGetToCharacter(text, needle.empty() ? ',' : needle[0], out) <= len);
    Check(out.len <= len);
    const size_t n = LParseGetToCharacters(text, set, out);
    Check(n <= len && out.len == n);
    Check(LParseGetToCharacters(text, set, shortOut) == n);
    Check(strlen(shortOut) <= 259 && memcmp(shortOut, text, strlen(shortOut)) == 0);
    Check(LParseGetToWhiteSpace(text, out) <= len);
    Check(LParseGetToEndOfLine(text, out) <= len);

    // Word by word to the end.
    for (size_t pos = 0; pos < len;) {
        const size_t step = LParseGetToWhiteSpaceAndSkipIt(text + pos, shortOut);
        Check(strlen(shortOut) <= 259);
        if (step == 0) break;  // only at the end
        pos += step;
        Check(pos <= len);
    }

    (void)ttoi64template(text);
    (void)atoh(text);
    (void)LParseIsDecimalNumber(text);

    // The cursor never leaves the text.
    LStringParserTemplate<char> cursor(text);
    for (int i = 0; i < 64 && *cursor.position; ++i) {
        const char* before = cursor.position;
        switch (i % 3) {
        case 0: cursor.SkipToStringAndSkip(set); break;
        case 1: cursor.GetToStringAndSkip(set, shortOut); break;
        default: cursor.SkipToCharacter(set); if (*cursor.position) ++cursor.position; break;
        }
        Check(cursor.position >= before && cursor.position <= text + len);
    }

    // Comma-separated items: each Next moves on or finishes.
    LCommaSeparatedListIteratorTemplate<char> items(text);
    for (size_t guard = 0; !items.finished; ++guard) {
        Check(guard <= len + 1);
        Check(items.position >= text && items.position <= text + len);
        Check(items.current.len <= len);
        items.Next();
    }

    // Command-line arguments.
    const size_t count = LCommandLineArgumentStringExpander::GetArgumentCount(text);
    Check(count <= len);
    LCommandLineArgumentStringExpander args(text);
    for (size_t guard = 0; *args.position; ++guard) {
        Check(guard <= len);
        const char* before = args.position;
        args.NextArgument();
        Check(args.current.len <= len);
        if (args.position == before) {  // only blanks were left
            Check(false);
        }
        while (*args.position && static_cast<unsigned char>(*args.position) <= 0x20) ++args.position;
    }
    return 0;
}
