#include <llib/core/lsignal.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace {

uint64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

void AddFlags(int fd) {
    int fl = fcntl(fd, F_GETFL);
    if (fl != -1) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
    int fd_flags = fcntl(fd, F_GETFD);
    if (fd_flags != -1) fcntl(fd, F_SETFD, fd_flags | FD_CLOEXEC);
}

}  // namespace

int LSignalPoll(pollfd* records, unsigned long count, unsigned int ms) {
    bool any = false;
    for (unsigned long i = 0; i < count; ++i) {
        records[i].revents = 0;
        if (records[i].fd >= 0) any = true;
    }
    // Nothing could ever become ready: waiting (perhaps without limit) would only hang the caller.
    if (!any) return 0;

    const bool forever = ms == LWaitForever;
    const uint64_t deadline = forever ? 0 : NowMs() + ms;
    for (;;) {
        int timeout = -1;
        if (!forever) {
            uint64_t now = NowMs();
            uint64_t left = deadline > now ? deadline - now : 0;
            timeout = left > uint64_t(INT_MAX) ? INT_MAX : int(left);
        }
        int r = poll(records, nfds_t(count), timeout);
        if (r > 0) return r;
        if (r < 0 && errno != EINTR) return -1;
        if (r == 0 && !forever && NowMs() >= deadline) return 0;
        // Interrupted, or a long wait cut into poll-sized pieces: go on with what is left.
    }
}

void LSignalObjectRef::Set() const {
    if (iWrite < 0) return;
    const unsigned char one = 1;
    // A full pipe already means "set"; nothing to do when the write cannot go through.
    while (write(iWrite, &one, 1) < 0 && errno == EINTR) {
    }
}

bool LSignalObjectRef::IsSignaled() const {
    pollfd p{iRead, POLLIN, 0};
    return LSignalPoll(&p, 1, 0) > 0;
}

bool LSignalObjectRef::WaitSignal(unsigned int ms) const {
    pollfd p{iRead, POLLIN, 0};
    return LSignalPoll(&p, 1, ms) > 0;
}

bool LSignalObjectRef::WaitSignalDual(LSignalObjectRef other, unsigned int ms) const {
    pollfd p[2] = {{iRead, POLLIN, 0}, {other.iRead, POLLIN, 0}};
    return LSignalPoll(p, 2, ms) > 0;
}

void LSignalObjectRef::Reset() {
    if (iRead < 0) return;
    unsigned char buf[64];
    for (;;) {
        ssize_t n = read(iRead, buf, sizeof buf);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        break;  // empty (EAGAIN), end of file or an error: nothing more to take
    }
}

LSignalObject::LSignalObject() {
    int fds[2];
    if (pipe(fds) != 0) return;  // both ends stay -1: waits on this signal report nothing
    AddFlags(fds[0]);
    AddFlags(fds[1]);
    iRead = fds[0];
    iWrite = fds[1];
}

LSignalObject::~LSignalObject() {
    if (iRead >= 0) close(iRead);
    if (iWrite >= 0) close(iWrite);
    iRead = iWrite = -1;
}

void LSignalObjectGroup::Add(LSignalObjectRef signal) {
    if (iCount >= kMaxSignals) return;
    aRecords[iCount++] = pollfd{signal.GetReadDescriptor(), POLLIN, 0};
}

void LSignalObjectGroup::Add(const LSignalObjectGroup& other) {
    const uint64_t n = other.iCount;  // fixed first: the other group may be this one
    for (uint64_t i = 0; i < n && iCount < kMaxSignals; ++i) {
        aRecords[iCount++] = pollfd{other.aRecords[i].fd, POLLIN, 0};
    }
}

bool LSignalObjectGroup::IsSignaled() const {
    if (iCount == 0) return false;
    pollfd copy[kMaxSignals];
    for (uint64_t i = 0; i < iCount; ++i) copy[i] = aRecords[i];
    return LSignalPoll(copy, iCount, 0) > 0;
}

bool LSignalObjectGroup::Select(unsigned int ms) {
    if (iCount == 0) return false;
    return LSignalPoll(aRecords, iCount, ms) > 0;
}
