// Reports of a job that runs on a worker thread, carried to a process interface that lives on the
// main thread (a progress display, say). The worker's LProcessThreadInterface hands each report to
// its parent and queues a copy to the main thread; there an LProcessThreadInterfaceReceiver passes
// it on to the target interface, unless the worker was told to stop meanwhile.
#pragma once

#include <llib/core/lprocess.h>
#include <llib/core/lsignal.h>
#include <llib/system/queuednotify.h>

#include <cstdint>

// Notification ids and the status record, as they travel between the two threads.
enum : unsigned int {
    LProcessThreadNotifyError = 0,                 // the text and its terminating zero
    LProcessThreadNotifyStatus = 1,                // an LProcessThreadStatusRecord
    LProcessThreadNotifyProgress = 2,              // the double, 8 bytes
    LProcessThreadNotifyIndeterminateOn = 3,       // nothing
    LProcessThreadNotifyIndeterminateOff = 4,      // nothing
};

struct LProcessThreadStatusRecord {
    char text[260];  // cut to at most 259 bytes, never inside a UTF-8 character, zero-terminated
    int32_t line;
};
static_assert(sizeof(LProcessThreadStatusRecord) == 264, "the status record is 264 bytes");

// The interface a worker's job uses: stop and waits are the parent's (normally the worker LThread
// itself); every report goes to the parent first and is then queued to the main thread.
class LProcessThreadInterface : public LProcessInterfaceNested {
public:
    LProcessThreadInterface(LProcessInterface& parent, LQueuedNotifyDataSender sender)
        : LProcessInterfaceNested(parent), mSender(sender) {}

    void SetError(char const* text) override;
    void SetStatus(char const* text, int line) override;
    void SetProgress(double fraction) override;
    void SetProgressIndeterminateOn() override;
    void SetProgressIndeterminateOff() override;

    LQueuedNotifyDataSender& GetSender() { return mSender; }

private:
    LQueuedNotifyDataSender mSender;
};

// The main-thread end: bind a worker's sender to it (LQueuedNotifyDataSender(&receiver)). Each
// notification becomes the same call on the target; it is dropped once the worker's stop signal is
// set, so a cancelled job's late reports never show.
class LProcessThreadInterfaceReceiver : public LQueuedNotifyDataHandler {
public:
    LProcessThreadInterfaceReceiver(LProcessInterface& target, LSignalObjectRef workerStop)
        : pTarget(&target), mWorkerStop(workerStop) {}
    ~LProcessThreadInterfaceReceiver() { QueuedNotifyDataHandlerDestroy(); }

    void EvQueuedNotifyData(unsigned int id, const void* data, unsigned long length) override;

    // Turns one notification into the call on the target; malformed ones are ignored.
    static void Deliver(LProcessInterface& target, unsigned int id, const void* data, unsigned long length);

private:
    LProcessInterface* pTarget;
    LSignalObjectRef mWorkerStop;
};
