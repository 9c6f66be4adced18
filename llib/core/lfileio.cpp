// Descriptors under advisory locks, line and buffered reading, byte-stream files.
#include <llib/core/lfile.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>

namespace {

// Mode of files the library creates for the user's own data; the umask still applies. Nothing is
// ever made writable for other users.
constexpr mode_t kFileMode = 0644;

// nanosleep stores the unslept time back into left, so a signal only splits the wait and the loop
// sleeps the rest. tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
void SleepMs(uint64_t ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// One read that survives signals. The result may be shorter than n; 0 means end of file and a
// negative value an error.
ssize_t ReadSome(int fd, void* bytes, size_t n) {
    for (;;) {
        ssize_t r = ::read(fd, bytes, n);
        if (r < 0 && errno == EINTR) continue;
        return r;
    }
}

// Reads until n bytes, the end of the file or an error; the count read.
size_t ReadFull(int fd, void* bytes, size_t n) {
    size_t done = 0;
    auto* p = static_cast<unsigned char*>(bytes);
    while (done < n) {
        ssize_t r = ReadSome(fd, p + done, n - done);
        // End of file and error both stop here, so callers can tell them apart from a full read
        // only by the short count.
        if (r <= 0) break;
        done += static_cast<size_t>(r);
    }
    return done;
}

// Loops because write may accept only part of the bytes. A result below n means an error or a
// write that made no progress; the bytes counted so far are already in the file.
size_t WriteFull(int fd, const void* bytes, size_t n) {
    size_t done = 0;
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (done < n) {
        ssize_t r = ::write(fd, p + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<size_t>(r);
    }
    return done;
}

int64_t SizeOf(int fd) {
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    return st.st_size;
}

// flock without waiting, retried only when a signal interrupted it.
int FlockNow(int fd, int operation) {
    for (;;) {
        int r = flock(fd, operation | LOCK_NB);
        if (r != 0 && errno == EINTR) continue;
        return r;
    }
}

}  // namespace

// Polls for the lock with growing pauses, as flock itself has no time limit. With timeoutMs 1000
// the pauses are 32, 64, 128, 256 and 512 ms, 992 ms in all; the next one, 1024, reaches the limit
// and the call fails. With 0 there is a single attempt.
int flocktimed(int fd, int operation, unsigned int timeoutMs) {
    if (fd < 0) return -1;
    uint64_t pause = timeoutMs / 32 + 1;
    for (;;) {
        if (FlockNow(fd, operation) == 0) return 0;
        // Only EWOULDBLOCK means that another holder has the lock; waiting would not cure other
        // errors. errno must be read before SleepMs, which can change it.
        if (errno != EWOULDBLOCK) return -1;
        SleepMs(pause);
        pause *= 2;
        if (pause >= timeoutMs) return -1;
    }
}

// ---------------------------------------------------------------------------------------------------
// LReadFileRef

bool LReadFileRef::ReadLine(char* buffer, size_t size) {
    if (size > 0) buffer[0] = '\0';
    if (fd < 0) return false;
    size_t n = 0;
    bool any = false;
    for (;;) {
        char c;
        // Reading byte by byte leaves the descriptor right behind the line end, so Read, Seek and
        // GetPosition can be mixed with ReadLine without any buffer to account for.
        if (ReadSome(fd, &c, 1) != 1) break;
        any = true;
        if (c == '\r' || c == '\n') {
            char next;
            if (ReadSome(fd, &next, 1) == 1) {
                // Two different line-end bytes form one line end, two equal ones do not: "a\n\nb"
                // gives "a", an empty line and "b".
                bool pair = (c == '\r' && next == '\n') || (c == '\n' && next == '\r');
                if (!pair) lseek(fd, -1, SEEK_CUR);  // not part of this line end: put it back
            }
            break;
        }
        // Bytes that do not fit are still consumed, so an overlong line is cut and the next call
        // starts at the following line, not in the middle of this one.
        if (n + 1 < size) buffer[n++] = c;
    }
    if (size > 0) buffer[n] = '\0';
    // True for an empty line and for a last line without a line end; false only when not a single
    // byte could be read.
    return any;
}

bool LReadFileRef::ReadLine(LStringLongTemplate<char>& line) {
    constexpr uint64_t kLimit = 512ull << 20;  // bytes kept of one line
    line.len = 0;
    if (line.data) line.data[0] = '\0';
    line.GrowToSize(260);
    if (fd < 0) return false;
    bool any = false;
    for (;;) {
        char c;
        if (ReadSome(fd, &c, 1) != 1) break;
        any = true;
        if (c == '\r' || c == '\n') {
            char next;
            if (ReadSome(fd, &next, 1) == 1) {
                bool pair = (c == '\r' && next == '\n') || (c == '\n' && next == '\r');
                if (!pair) lseek(fd, -1, SEEK_CUR);
            }
            break;
        }
        // Past the limit the rest of the line is read and dropped, so the file still advances to
        // the next line.
        if (line.len + 1 >= kLimit) continue;
        // Room is needed for the new byte and the terminator. With a capacity of 260 and 259 bytes
        // held, 261 are needed, so 1040 are requested; growing by a factor keeps reallocations
        // rare on long lines.
        if (line.len + 2 > line.capacity) {
            uint64_t want = line.capacity * 4;
            if (want > kLimit) want = kLimit;
            if (!line.GrowToSize(want)) continue;
        }
        line.data[line.len++] = c;
        line.data[line.len] = '\0';
    }
    return any;
}

size_t LReadFileRef::Read(void* bytes, size_t n) {
    if (fd < 0) return 0;
    return ReadFull(fd, bytes, n);
}

// Reads up to size bytes and then terminates, so out needs room for size + 1: with size 16 and a
// longer file the terminator lands in out[16]. The bytes are not checked as UTF-8, and a character
// may be split at the end.
size_t LReadFileRef::ReadStringUTF8(char* out, unsigned long size) {
    out[0] = '\0';
    if (fd < 0) return 0;
    size_t n = ReadFull(fd, out, size);
    out[n] = '\0';
    return n;
}

bool LReadFileRef::Seek(int64_t offset) { return fd >= 0 && lseek(fd, offset, SEEK_SET) >= 0; }

bool LReadFileRef::SeekOffset(int64_t delta) { return fd >= 0 && lseek(fd, delta, SEEK_CUR) >= 0; }

int64_t LReadFileRef::GetPosition() const { return fd < 0 ? -1 : lseek(fd, 0, SEEK_CUR); }

int64_t LReadFileRef::GetFileSize() const { return SizeOf(fd); }

// ---------------------------------------------------------------------------------------------------
// LWriteFileRef

bool LWriteFileRef::Write(const void* bytes, size_t n) {
    // Tested before the descriptor, so writing nothing succeeds even on a closed file; WriteString
    // relies on this for a null text.
    if (n == 0) return true;
    if (fd < 0) return false;
    return WriteFull(fd, bytes, n) == n;
}

bool LWriteFileRef::WriteString(const char* text) { return Write(text, text ? strlen(text) : 0); }

// Goes by the stored length rather than strlen, so zero bytes inside the text are written too.
bool LWriteFileRef::WriteString(const LStringLongTemplate<char>& text) {
    return Write(text.c_str(), static_cast<size_t>(text.len));
}

void LWriteFileRef::WriteLineLF(const char* text) {
    WriteString(text);
    Write("\n", 1);
}

bool LWriteFileRef::WriteLineCRLF(const char* text) {
    bool ok = WriteString(text);
    // Write stands before ok so that the line end is attempted even when the text failed; the
    // result is true only if both succeeded.
    return Write("\r\n", 2) && ok;
}

// Formats the whole text in memory first, then hands it over in one WriteString. Returns the byte
// count, or -1 when not all of it was written.
int fprintf(LWriteFileRef file, const char* format, ...) {
    LStringLongTemplate<char> text;
    text.GrowToSize(260);
    va_list args;
    va_start(args, format);
    text.vsprintf(format, args);
    va_end(args);
    if (!file.WriteString(text)) return -1;
    return static_cast<int>(text.len);
}

bool LWriteFileRef::Seek(int64_t offset) { return fd >= 0 && lseek(fd, offset, SEEK_SET) >= 0; }

int64_t LWriteFileRef::GetPosition() const { return fd < 0 ? -1 : lseek(fd, 0, SEEK_CUR); }

int64_t LWriteFileRef::GetFileSize() const { return SizeOf(fd); }

// Growing a file this way fills the new part with zeros. The write position does not move, even
// when the file becomes shorter than it.
bool LWriteFileRef::SetFileSize(int64_t size) { return fd >= 0 && ftruncate(fd, size) == 0; }

// ---------------------------------------------------------------------------------------------------
// LReadFile, LWriteFile

LReadFile& LReadFile::operator=(LReadFile&& other) noexcept {
    // Without this test a self-move would close the file and lose the descriptor. Clearing
    // other.fd below leaves a single owner to close it.
    if (this != &other) {
        Close();
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

// The old file is closed first, so after a failed Open the object is closed and does not still
// refer to the previous file.
bool LReadFile::Open(const char* path, unsigned int timeoutMs) {
    Close();
    if (!path || !path[0]) return false;
    // O_CLOEXEC matters for the lock too: a program started by exec would otherwise inherit the
    // descriptor and could keep the lock held after Close.
    int f = ::open(path, O_RDONLY | O_CLOEXEC);
    if (f < 0) return false;
    if (flocktimed(f, LOCK_SH, timeoutMs) != 0) {
        ::close(f);
        return false;
    }
    fd = f;
    return true;
}

void LReadFile::Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

LWriteFile& LWriteFile::operator=(LWriteFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

bool LWriteFile::Open(const char* path, unsigned int timeoutMs) {
    Close();
    if (!path || !path[0]) return false;
    // O_TRUNC is left out on purpose of order: open runs before the lock is held, so emptying the
    // file is left to ftruncate after LOCK_EX is granted.
    int f = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, kFileMode);
    if (f < 0) return false;
    if (flocktimed(f, LOCK_EX, timeoutMs) != 0 || ftruncate(f, 0) != 0) {
        ::close(f);
        return false;
    }
    fd = f;
    return true;
}

void LWriteFile::Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// ---------------------------------------------------------------------------------------------------
// LReadFileBuffered

bool LReadFileBuffered::Fill() {
    // Discards whatever is buffered, so it may be called only once position has reached length.
    // Afterwards the descriptor stands at the end of the buffered bytes, which SeekOffset64 and
    // GetPosition build on.
    position = length = 0;
    if (fd < 0) return false;
    ssize_t r = ReadSome(fd, buffer, kBufferSize);
    if (r <= 0) return false;
    length = static_cast<size_t>(r);
    return true;
}

size_t LReadFileBuffered::Read(void* bytes, size_t n) {
    auto* out = static_cast<unsigned char*>(bytes);
    size_t done = 0;
    while (done < n) {
        if (position < length) {
            size_t k = length - position;
            if (k > n - done) k = n - done;
            memcpy(out + done, buffer + position, k);
            position += k;
            done += k;
            continue;
        }
        if (fd < 0) break;
        // Reached only with the buffer used up. For 1000 bytes with 100 buffered, those 100 are
        // copied first and the other 900 are read straight into the caller's memory.
        if (n - done > 256) {
            // A large request skips the buffer.
            position = length = 0;
            done += ReadFull(fd, out + done, n - done);
            break;
        }
        if (!Fill()) break;
    }
    return done;
}

bool LReadFileBuffered::ReadLine(char* out, size_t size) {
    if (size > 0) out[0] = '\0';
    size_t n = 0;
    bool any = false;
    for (;;) {
        if (position >= length && !Fill()) break;
        char c = static_cast<char>(buffer[position++]);
        any = true;
        // A lone '\n' ends the line here, so "\n\r" counts as two line ends, unlike in
        // LReadFileRef::ReadLine.
        if (c == '\n') break;
        if (c == '\r') {
            // The '\r' may be the last buffered byte, so Fill may be needed to see what follows.
            // The next byte is only looked at; unless it is '\n' it stays for the next line.
            if ((position < length || Fill()) && buffer[position] == '\n') ++position;
            break;
        }
        if (n + 1 < size) out[n++] = c;
    }
    if (size > 0) out[n] = '\0';
    return any;
}

bool LReadFileBuffered::SeekOffset64(int64_t delta) {
    if (fd < 0) return false;
    // The descriptor is ahead of the reader by the unread bytes. With 100 buffered and 30
    // consumed, 70 are unread, so a delta of 10 moves the descriptor by -60.
    int64_t unread = static_cast<int64_t>(length - position);
    position = length = 0;
    return lseek(fd, delta - unread, SEEK_CUR) >= 0;
}

int64_t LReadFileBuffered::GetPosition() const {
    if (fd < 0) return 0;
    off_t at = lseek(fd, 0, SEEK_CUR);
    if (at < 0) return 0;
    // Takes the unread bytes off the descriptor's offset: offset 100, length 100 and position 30
    // give 30.
    return at - static_cast<int64_t>(length) + static_cast<int64_t>(position);
}

// ---------------------------------------------------------------------------------------------------
// Stream files

LOutputStreamFile::~LOutputStreamFile() { Close(); }

bool LOutputStreamFile::Open(const char* path) {
    Close();
    if (!path || !path[0]) return false;
    int f = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, kFileMode);
    // The lock is tried once without waiting, so a file in use fails at once, whereas
    // LWriteFile::Open can wait.
    if (f < 0) return false;
    // Truncating only once the lock is ours keeps a file that somebody else is using intact.
    if (FlockNow(f, LOCK_EX) != 0 || ftruncate(f, 0) != 0) {
        ::close(f);
        return false;
    }
    fd = f;
    return true;
}

void LOutputStreamFile::Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

size_t LOutputStreamFile::Write(const void* bytes, size_t n) {
    if (fd < 0 || !bytes) return 0;
    size_t done = WriteFull(fd, bytes, n);
    return done == n ? n : done;
}

int64_t LOutputStreamFile::GetPosition() const {
    if (fd < 0) return 0;
    off_t at = lseek(fd, 0, SEEK_CUR);
    return at < 0 ? 0 : at;
}

void LOutputStreamFile::SetPosition(int64_t offset) {
    if (fd < 0 || offset < 0) return;
    lseek(fd, offset, SEEK_SET);
}

LInputStreamFile::~LInputStreamFile() { Close(); }

bool LInputStreamFile::Open(const char* path) {
    Close();
    if (!path || !path[0]) return false;
    int f = ::open(path, O_RDONLY | O_CLOEXEC);
    if (f < 0) return false;
    if (FlockNow(f, LOCK_SH) != 0) {
        ::close(f);
        return false;
    }
    reader.fd = f;
    reader.DropBuffer();
    return true;
}

void LInputStreamFile::Close() {
    if (reader.fd >= 0) ::close(reader.fd);
    reader.fd = -1;
    reader.DropBuffer();
}

void LInputStreamFile::SetPosition(int64_t offset) {
    if (offset < 0 || reader.fd < 0) return;
    // Turned into a relative move because SeekOffset64 already corrects for buffered bytes: from
    // position 30, offset 50 becomes a delta of 20.
    reader.SeekOffset64(offset - reader.GetPosition());
}

int64_t LInputStreamFile::GetFileSize() const { return SizeOf(reader.fd); }
