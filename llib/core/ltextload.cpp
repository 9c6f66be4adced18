#include <llib/core/ltextload.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>
#include <vector>

#include <llib/core/lcharset.h>
#include <llib/core/lfile.h>

namespace {

constexpr unsigned int kLockTimeoutMs = 5000;
constexpr uint64_t kMaxTextBytes = 3000000000ull;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads the whole open file into out; on any failure out is left unchanged. Only regular files
// when `regularOnly`.
bool ReadWhole(int fd, LStringLongTemplate<char>& out, bool regularOnly)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 0 || uint64_t(st.st_size) > kMaxTextBytes) return false;
    if (regularOnly && !S_ISREG(st.st_mode)) return false;
    const uint64_t size = uint64_t(st.st_size);

    // Read into a string of our own so that a failure leaves the caller's text as it was.
    LStringLongTemplate<char> text;
    if (!text.GrowToSize(size + 1)) return false;
    // One read may deliver less than asked (signals, large files, special files): keep reading
    // until the size is reached or the file ends.
    uint64_t got = 0;
    while (got < size) {
        const ssize_t r = read(fd, text.data + got, size_t(size - got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) break;
        got += uint64_t(r);
    }
    text.data[got] = 0;
    text.len = got;
    out = std::move(text);
    return true;
}

}  // namespace

bool LLoadText(const char* path, LStringLongTemplate<char>& out)
{
    if (!path) return false;
    Descriptor fd(open(path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    if (flocktimed(fd.get(), LOCK_SH, kLockTimeoutMs) != 0) return false;
    return ReadWhole(fd.get(), out, false);
}

bool LLoadSharedText(const char* path, LStringLongTemplate<char>& out)
{
    if (!path) return false;
    // Not blocking in open: a pipe put at the path must not hold the reader until a writer comes.
    Descriptor fd(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return false;
    return ReadWhole(fd.get(), out, true);
}

bool LLoadTextAutoChar(const char* path, LStringLongTemplate<char>& out)
{
    LStringLongTemplate<char> raw;
    if (!LLoadText(path, raw)) return false;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(raw.data);
    const uint64_t n = raw.len;

    if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        const bool bigEndian = b[0] == 0xFE;
        const size_t count = size_t((n - 2) / 2);  // a last odd byte is half a unit: dropped
        std::vector<unsigned short> units(count + 1);
        for (size_t i = 0; i < count; ++i) {
            const unsigned char lo = b[2 + 2 * i + (bigEndian ? 1 : 0)];
            const unsigned char hi = b[2 + 2 * i + (bigEndian ? 0 : 1)];
            units[i] = static_cast<unsigned short>(lo | (hi << 8));
        }
        units[count] = 0;
        LStringLongTemplate<char> text;
        LCopyFromUnicode(text, units.data());
        out = std::move(text);
        return true;
    }
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        LStringLongTemplate<char> text;
        if (!text.GrowToSize(n - 3 + 1)) return false;
        memcpy(text.data, raw.data + 3, size_t(n - 3));
        text.data[n - 3] = 0;
        text.len = n - 3;
        out = std::move(text);
        return true;
    }
    out = std::move(raw);
    return true;
}
