// Whole regular files read without waiting.
#include <llib/core/lfilebytes.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

bool LFileReadRegularNoWait(const char* path, int64_t maxBytes, std::string& out)
{
    out.clear();
    if (!path)
        return false;
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; fstat then rejects it
    // as not regular.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // An exclusive flock held elsewhere makes this fail at once; the shared lock taken here ends
    // with the close.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes || ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    out.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < out.size()) {
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(fd);
    // Drops the unread tail if the file shrank after fstat.
    out.resize(got);
    return true;
}
