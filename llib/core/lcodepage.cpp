// Windows code pages to UTF-8 through iconv.
#include <llib/core/lcodepage.h>

#include <iconv.h>

#include <cerrno>
#include <cstdio>

namespace {

// The iconv name of a code page; null when there is none.
const char* IconvName(int codePage, char (&buffer)[32])
{
    switch (codePage) {
    case 65001: return "UTF-8";
    case 28591: return "ISO-8859-1";
    case 10000: return "MACINTOSH";
    case 10007: return "MAC-CYRILLIC";
    case 10029: return "MAC-CENTRALEUROPE";
    case 1361: return "JOHAB";
    case 437: case 850: case 874: case 932: case 936: case 949: case 950:
        break;
    default:
        if (codePage < 1250 || codePage > 1258)
            return nullptr;
    }
    std::snprintf(buffer, sizeof buffer, "CP%d", codePage);
    return buffer;
}

}  // namespace

const char* LCodePageIconvName(int codePage, char (&buffer)[32]) { return IconvName(codePage, buffer); }

bool LCodePageIsKnown(int codePage)
{
    char name[32];
    return IconvName(codePage, name) != nullptr;
}

bool LCodePageAppendUTF8(int codePage, const char* bytes, size_t n, LStringLongTemplate<char>& out)
{
    char name[32];
    const char* from = IconvName(codePage, name);
    return from && LCharsetAppendUTF8(from, bytes, n, out);
}

namespace {

// A character-set name as documents write them: letters, digits and "-_.:" (no path, no option
// suffix such as "//IGNORE"), at most 40 characters.
bool PlainCharsetName(const char* name)
{
    if (!name || !*name)
        return false;
    size_t n = 0;
    for (const char* p = name; *p; ++p, ++n) {
        const char c = *p;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.' || c == ':';
        if (!ok || n >= 40)
            return false;
    }
    return true;
}

}  // namespace

bool LCharsetIsKnown(const char* name)
{
    if (!PlainCharsetName(name))
        return false;
    iconv_t cd = iconv_open("UTF-8", name);
    if (cd == iconv_t(-1))
        return false;
    iconv_close(cd);
    return true;
}

bool LCharsetAppendUTF8(const char* charset, const char* bytes, size_t n, LStringLongTemplate<char>& out)
{
    // Code-page names formed above ("CP1252") pass the same test.
    if (!PlainCharsetName(charset))
        return false;
    iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == iconv_t(-1))
        return false;
    char* in = const_cast<char*>(bytes);
    size_t inLeft = bytes ? n : 0;
    char block[1024];
    while (inLeft > 0) {
        char* o = block;
        size_t oLeft = sizeof block;
        size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.Append(block, uint64_t(o - block));
        if (r == size_t(-1)) {
            if (errno == E2BIG)
                continue;
            // An undefined or cut sequence: one replacement character, then on after its first byte.
            out.Append("\xEF\xBF\xBD", 3);
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    // What a stateful set (ISO-2022-JP) still holds is written out at the end.
    char* o = block;
    size_t oLeft = sizeof block;
    if (iconv(cd, nullptr, nullptr, &o, &oLeft) != size_t(-1))
        out.Append(block, uint64_t(o - block));
    iconv_close(cd);
    return true;
}
