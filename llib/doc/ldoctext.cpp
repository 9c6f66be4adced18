// The plain-text reader and the PDF entry.
#include <llib/doc/ldocloaders.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include <llib/core/lcharset.h>
#include <llib/core/lcodepage.h>
#include <llib/core/lfile.h>

#include <uchardet.h>

const unsigned char BYTEORDERMARK[kLDocByteOrderMarkCount][4] = {
    {0xEF, 0xBB, 0xBF, 0},    {0xFE, 0xFF, 0, 0},       {0xFF, 0xFE, 0, 0},       {0x00, 0x00, 0xFE, 0xFF},
    {0xFF, 0xFE, 0x00, 0x00}, {0x2B, 0x2F, 0x76, 0x38}, {0x2B, 0x2F, 0x76, 0x39}, {0x2B, 0x2F, 0x76, 0x2B},
    {0x2B, 0x2F, 0x76, 0x2F}, {0xF7, 0x64, 0x4C, 0},    {0xDD, 0x73, 0x66, 0x73}, {0x0E, 0xFE, 0xFF, 0},
    {0xFB, 0xEE, 0x28, 0},    {0xFB, 0xEE, 0x28, 0xFF}, {0x84, 0x31, 0x95, 0x33},
};
const int BYTEORDERMARKLEN[kLDocByteOrderMarkCount] = {3, 2, 2, 4, 4, 4, 4, 4, 4, 3, 4, 3, 3, 4, 4};

int LDocFindByteOrderMark(const unsigned char* data, size_t length)
{
    for (int i = 0; i < kLDocByteOrderMarkCount; ++i) {
        size_t n = static_cast<size_t>(BYTEORDERMARKLEN[i]);
        if (length >= n && std::memcmp(data, BYTEORDERMARK[i], n) == 0)
            return i;
    }
    return -1;
}

namespace {

// Cuts the text into lines without copying the whole: CR LF and LF CR are one line end.
void AppendLines(const char* text, LDocument& document, LProcessInterface& process)
{
    LDocCursor cursor(document.elements);
    const char* p = text;
    for (;;) {
        if (process.IsToStop())
            break;
        size_t n = std::strcspn(p, "\r\n");
        LDocAddText(cursor, p, n);
        p += n;
        if (*p == '\r' || *p == '\n') {
            char first = *p++;
            if ((*p == '\r' || *p == '\n') && *p != first)
                ++p;
        }
        if (!*p)
            break;
        LDocAdd(cursor, DOCTAG_LINE_BREAK);
    }
}

}  // namespace

namespace {

// Text in UTF-16 without a mark, told by its zero bytes: in text of Latin letters, digits and
// punctuation every other byte is zero. Gives 1 little-endian, 2 big-endian, 0 neither. Only the
// first 64 KiB are looked at.
int UTF16ByZeroBytes(const unsigned char* data, size_t length)
{
    const size_t n = std::min<size_t>(length, 65536) & ~size_t(1);
    if (n < 2)
        return 0;
    size_t zeroEven = 0, zeroOdd = 0;
    for (size_t i = 0; i < n; i += 2) {
        zeroEven += data[i] == 0;
        zeroOdd += data[i + 1] == 0;
    }
    const size_t units = n / 2;
    // Most high bytes zero and hardly a low byte: a text of one script; a file of any other
    // script has no zero bytes in its low half either, but then neither half is mostly zero
    // and the file is not taken for UTF-16 (it reads as the code page below).
    if (zeroOdd * 10 >= units * 4 && zeroEven * 10 <= units)
        return 1;
    if (zeroEven * 10 >= units * 4 && zeroOdd * 10 <= units)
        return 2;
    return 0;
}

// Text in an eight-bit or multi-byte character set without a mark (EUC-JP, Shift_JIS, GB2312,
// Big5, EUC-KR, KOI8-R, Windows-1251 ...): the set is told by the statistics of its bytes; only
// when no set fits does the text read as Windows-1252. ISO-8859-1 reads as Windows-1252, its
// superset, whose quotes and dashes files named Latin-1 hold all the same.
void AppendDetectedAsUTF8(const char* text, size_t length, LStringLongTemplate<char>& utf8)
{
    std::string charset;
    if (uchardet_t detector = uchardet_new()) {
        // The first megabyte tells as well as the whole.
        if (uchardet_handle_data(detector, text, std::min<size_t>(length, 1 << 20)) == 0) {
            uchardet_data_end(detector);
            if (const char* name = uchardet_get_charset(detector))
                charset = name;
        }
        uchardet_delete(detector);
    }
    if (charset == "ISO-8859-1" || charset == "ASCII" || charset == "UTF-8")
        charset.clear();
    if (charset.empty() || !LCharsetIsKnown(charset.c_str()) || !LCharsetAppendUTF8(charset.c_str(), text, length, utf8))
        LCodePageAppendUTF8(1252, text, length, utf8);
}

}  // namespace

void LDocLoadTextFromMemory(unsigned char* data, size_t length, LDocument& document, LProcessInterface& process)
{
    // The encoding: a byte-order mark; otherwise valid UTF-8 as it is; otherwise UTF-16 told by
    // its zero bytes; otherwise the character set its bytes tell, Windows-1252 when none fits.
    // The engine is only ever given UTF-8.
    const int mark = LDocFindByteOrderMark(data, length);
    // The caller leaves zero bytes after the data: an odd last byte of UTF-16 is a whole unit.
    const size_t even = (length + 1) & ~size_t(1);
    LStringLongTemplate<char> utf8;
    utf8.Append("", 0);
    const char* text = reinterpret_cast<const char*>(data);
    // FF FE 00 00 matches the UTF-16 mark first: UTF-32 when the length is whole 32-bit units.
    const bool utf32le = mark == 2 && length >= 4 && length % 4 == 0 && data[2] == 0 && data[3] == 0;
    if (mark == 3 || utf32le) {
        LAppendUTF8FromUnits(data + 4, length - 4, 4, mark == 3, true, utf8);
        text = utf8.c_str();
    } else if (mark == 1 || mark == 2) {
        LAppendUTF8FromUnits(data + 2, even - 2, 2, mark == 1, true, utf8);
        text = utf8.c_str();
    } else if (mark == 0) {
        text += 3;
    } else if (mark < 0 && !LIsValidUTF8Bytes(text, std::strlen(text))) {
        if (int order = UTF16ByZeroBytes(data, length)) {
            LAppendUTF8FromUnits(data, even, 2, order == 2, true, utf8);
        } else {
            AppendDetectedAsUTF8(text, std::strlen(text), utf8);
        }
        text = utf8.c_str();
    } else if (mark < 0 && std::strlen(text) < length) {
        // Zero bytes inside text that is otherwise valid UTF-8: UTF-16 whose every letter is ASCII.
        if (int order = UTF16ByZeroBytes(data, length)) {
            LAppendUTF8FromUnits(data, even, 2, order == 2, true, utf8);
            text = utf8.c_str();
        }
    }
    AppendLines(text, document, process);
}

bool LDocLoadText(const char* path, LDocument& document, LProcessInterface& process)
{
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (flocktimed(fd, LOCK_SH, 1000) != 0) {
        ::close(fd);
        return false;
    }
    struct stat st {};
    size_t size = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    // Four zero bytes after the text: a C string end, and a whole zero unit for UTF-16 of odd length.
    auto* data = static_cast<unsigned char*>(std::malloc(size + 4));
    if (!data) {
        ::close(fd);
        return false;
    }
    size_t got = 0;
    while (got < size) {
        ssize_t r = ::read(fd, data + got, size - got);
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    // A short read keeps what was read.
    std::memset(data + got, 0, 4);
    LDocLoadTextFromMemory(data, got, document, process);
    std::free(data);
    ::close(fd);
    return true;
}

bool LDocLoadPDF(const char*, LDocument&, char*, LProcessInterface&, const char*) { return false; }
