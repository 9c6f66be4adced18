/*
 * Lets work wait for signals while the main thread's event loop keeps turning. The waiting calls
 * each build a list of poll records with the stop signal last and hand it to Wait, which turns the
 * outcome into stop, signaled or timeout. On the main thread Wait alternates between running the
 * loop and polling the records; on another thread it simply blocks in the poll. Error, status and
 * progress values are only stored.
 */
#include <llib/system/lprocessmain.h>

#include <platform/runloop.h>

#include <time.h>

#include <climits>
#include <vector>

namespace {

// Monotonic time, so that setting the system clock does not stretch or cut a wait.
uint64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

// Whether any record is ready now; refreshes their returned events.
bool AnyReady(pollfd* records, unsigned long count) { return LSignalPoll(records, count, 0) > 0; }

}  // namespace

bool LProcessInterfaceMainThread::IsToStop() {
    // One pass of the loop lets an event that is already queued set soStop before the answer is
    // given. Callbacks can therefore run inside this call, and the calling work must tolerate
    // that.
    if (!soStop.IsSignaled() && platform::runloop::IsMainThread()) platform::runloop::RunOnce(0);
    return soStop.IsSignaled();
}

int LProcessInterfaceMainThread::Wait(pollfd* records, unsigned long count, unsigned int ms,
                                      bool timeIsNormalEnd) {
    const int timeoutResult = timeIsNormalEnd ? LProcessWaitSignaled : LProcessWaitTimeout;
    pollfd& stop = records[count - 1];
    // The stop record is tested first, so when a signal and stop are both ready the wait reports
    // stop.
    auto result = [&](bool ready) {
        if (!ready) return timeoutResult;
        return stop.revents ? LProcessWaitStop : LProcessWaitSignaled;
    };

    if (!platform::runloop::IsMainThread()) return result(LSignalPoll(records, count, ms) > 0);

    // Every descriptor wakes the loop, so a signal ends the wait at once and not at the next
    // unrelated event. Each watch fires once and is set up again before the next sleep: a signal
    // that stays set must not keep waking nested runs of the loop inside work dispatched from here.
    struct Watch {
        int fd;
        platform::runloop::SourceId id;
        bool armed;
    };
    std::vector<Watch> watches;
    // The callbacks keep pointers into this vector, so it must not grow once arm has run.
    watches.reserve(count);
    for (unsigned long i = 0; i < count; ++i) {
        if (records[i].fd >= 0) watches.push_back(Watch{records[i].fd, 0, false});
    }
    auto arm = [&] {
        for (auto& w : watches) {
            if (w.armed) continue;
            bool* armed = &w.armed;
            w.id = platform::runloop::WatchFd(w.fd, platform::runloop::kFdReadable,
                                              [armed](int, unsigned int) {
                                                  *armed = false;
                                                  return false;
                                              });
            w.armed = true;
        }
    };
    const bool forever = ms == LWaitForever;
    const uint64_t start = NowMs();
    int r = timeoutResult;
    for (;;) {
        if (soStop.IsSignaled()) {
            r = LProcessWaitStop;
            break;
        }
        platform::runloop::RunOnce(0);
        if (AnyReady(records, count)) {
            r = result(true);
            break;
        }
        int left = -1;
        if (!forever) {
            uint64_t elapsed = NowMs() - start;
            if (elapsed >= ms) break;
            uint64_t rest = ms - elapsed;
            // RunOnce takes an int; a longer rest is slept in parts, since each turn works out the
            // remaining time again.
            left = rest > uint64_t(INT_MAX) ? INT_MAX : int(rest);
        }
        arm();
        platform::runloop::RunOnce(left);
        if (AnyReady(records, count)) {
            r = result(true);
            break;
        }
    }
    // Watches that are still armed point into the local vector and must be gone before it is
    // destroyed.
    for (auto& w : watches) {
        if (w.armed) platform::runloop::Cancel(w.id);
    }
    return r;
}

int LProcessInterfaceMainThread::ProcessWait(unsigned int ms) {
    // Stop is the only record, so nothing else ends this early; running out of time gives
    // LProcessWaitSignaled.
    pollfd p{soStop.GetReadDescriptor(), POLLIN, 0};
    return Wait(&p, 1, ms, true);
}

int LProcessInterfaceMainThread::ProcessWaitSignal(LSignalObjectRef signal, unsigned int ms) {
    pollfd p[2] = {{signal.GetReadDescriptor(), POLLIN, 0}, {soStop.GetReadDescriptor(), POLLIN, 0}};
    return Wait(p, 2, ms, false);
}

int LProcessInterfaceMainThread::ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned int ms) {
    // One place more than the group's maximum, for the stop record that Wait expects last.
    pollfd p[LSignalObjectGroup::kMaxSignals + 1];
    const uint64_t n = group.GetCount();
    pollfd* members = group.GetRecords();
    for (uint64_t i = 0; i < n; ++i) p[i] = members[i];
    p[n] = pollfd{soStop.GetReadDescriptor(), POLLIN, 0};
    const int r = Wait(p, n + 1, ms, false);
    // Wait polled the copies, so the returned events go back to the group's own records.
    for (uint64_t i = 0; i < n; ++i) members[i].revents = p[i].revents;
    return r;
}

void LProcessInterfaceMainThread::SetError(char const* text) { sError = text ? text : ""; }

void LProcessInterfaceMainThread::SetStatus(char const* text, int line) {
    if (line < 0 || line >= kStatusLines) return;
    sStatus[line] = text ? text : "";
}

void LProcessInterfaceMainThread::SetProgress(double fraction) { dProgress = fraction; }

char const* LProcessInterfaceMainThread::GetStatus(int line) const {
    if (line < 0 || line >= kStatusLines) return "";
    return sStatus[line].c_str();
}
