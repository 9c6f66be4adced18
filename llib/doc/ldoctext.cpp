// The plain-text reader and the PDF entry.
#include <llib/doc/ldocloaders.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <llib/core/lcharset.h>
#include <llib/core/lfile.h>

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

void LDocLoadTextFromMemory(unsigned char* data, size_t length, LDocument& document, LProcessInterface& process)
{
    int mark = LDocFindByteOrderMark(data, length);
    if (mark == 1 || mark == 2 || mark == 3 || mark == 4) {
        // UTF-16 (a UTF-32 mark starts with, or is taken for, a UTF-16 one): the units after the
        // mark, swapped first for big-endian, converted up to the first zero unit.
        size_t units = (length + 1) / 2;
        if (mark == 1 || mark == 3) {
            for (size_t i = 1; i < units; ++i)
                std::swap(data[2 * i], data[2 * i + 1]);
        }
        // The buffer is allocated with malloc, so 16-bit units from byte 2 on are aligned.
        LStringLongTemplate<unsigned short> wide;
        wide.GrowToSize(units + 1);
        std::memcpy(wide.data, data + 2, (units - 1) * 2);
        wide.data[units - 1] = 0;
        LStringLongTemplate<char> utf8;
        LCopyFromUnicode(utf8, wide.data);
        AppendLines(utf8.data ? utf8.data : "", document, process);
        return;
    }
    const char* text = reinterpret_cast<const char*>(data);
    if (mark == 0)
        text += 3;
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
