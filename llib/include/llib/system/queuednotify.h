// Queued notifications from worker threads to the main thread.
//
// A worker never touches a window. It reports through a sender; the report is delivered later, on
// the main thread, to a handler object (usually the window or engine that owns the worker):
//   - data notifications: a 32-bit code plus a copy of a byte block or one integer, delivered to
//     LQueuedNotifyDataHandler::EvQueuedNotifyData;
//   - bare notifications: nothing but the call, delivered to LThreadQueuedNotify::EvNotify.
// Both handler classes are mixins beside a class's main base.
//
// Delivery is first in, first out through the main loop's posted-work queue, so notifications that
// one thread posts arrive in posting order, and it goes on inside nested runs of the loop. A data
// notification is never delivered inside the posting call, not even on the main thread.
//
// Threads: posting (PostNotify, NotifyData, PostQueueNotify) works from any thread and never waits
// for the main thread. Handlers are constructed, destroyed and called on the main thread. Once the
// destroy operation has returned, nothing more reaches the handler: what is still in flight is
// dropped and its data freed. A handler must not be destroyed while a thread can still post to it:
// stop (and join) the workers, or unbind the sender, first.
#pragma once

#include <atomic>

class LQueuedNotifyDataHandlerImpl;
class LThreadQueuedNotifyImpl;

// Receives data notifications on the main thread.
class LQueuedNotifyDataHandler {
public:
    LQueuedNotifyDataHandler();
    LQueuedNotifyDataHandler(const LQueuedNotifyDataHandler&) = delete;
    LQueuedNotifyDataHandler& operator=(const LQueuedNotifyDataHandler&) = delete;

    // One notification: `data` points at the copy of the posted bytes (valid only during the call)
    // and `lengthOrIntData` is their count; with no bytes, `data` is null and `lengthOrIntData` is the
    // posted integer.
    virtual void EvQueuedNotifyData(unsigned int code, const void* data, unsigned long lengthOrIntData) = 0;

    // Detaches the handler: drops everything still queued for it and ignores later posts. Owners
    // call it when they shut down, before tearing down what EvQueuedNotifyData touches; a second
    // call (the destructor's) does nothing. Never waits.
    void QueuedNotifyDataHandlerDestroy();

    // Owned reference to the delivery object; null once destroyed. Read by senders on any thread.
    std::atomic<LQueuedNotifyDataHandlerImpl*> impl;

protected:
    // Not virtual, and protected so a handler is never deleted through this base.
    ~LQueuedNotifyDataHandler();
};

// What a worker posts data notifications through. A plain value: the owner binds it to a handler
// (usually itself) after constructing the handler; null means unbound and every post is ignored.
class LQueuedNotifyDataSender {
public:
    LQueuedNotifyDataSender() = default;
    explicit LQueuedNotifyDataSender(LQueuedNotifyDataHandler* h) : handler(h) {}
    LQueuedNotifyDataSender(const LQueuedNotifyDataSender& other) : handler(other.handler.load()) {}
    LQueuedNotifyDataSender& operator=(const LQueuedNotifyDataSender& other) {
        handler.store(other.handler.load());
        return *this;
    }

    // Posts (code, copy of `lengthOrIntData` bytes at `data`) or, when `data` is null,
    // (code, integer `lengthOrIntData`). The bytes are copied before the call returns. Unbound
    // senders and destroyed handlers drop the post silently.
    void PostNotify(unsigned int code, const void* data, unsigned long lengthOrIntData) const;

    // The handler receives (code, null, 0).
    void NotifyData(unsigned int code) const { PostNotify(code, nullptr, 0); }
    // The handler receives (code, null, value).
    void NotifyData(unsigned int code, long value) const {
        PostNotify(code, nullptr, static_cast<unsigned long>(value));
    }
    // The handler receives (code, copy of the bytes, length); a length of 0 gives (code, null, 0).
    void NotifyData(unsigned int code, const void* data, unsigned long length) const {
        PostNotify(code, data, length);
    }

    // The receiving handler; not owned.
    std::atomic<LQueuedNotifyDataHandler*> handler{nullptr};
};

// Receives bare notifications on the main thread; the base of objects that report from a worker
// thread to the main thread.
class LThreadQueuedNotify {
public:
    LThreadQueuedNotify();
    LThreadQueuedNotify(const LThreadQueuedNotify&) = delete;
    LThreadQueuedNotify& operator=(const LThreadQueuedNotify&) = delete;
    virtual ~LThreadQueuedNotify();

    virtual void EvNotify() = 0;

    // As QueuedNotifyDataHandlerDestroy: cancels what is still queued; later posts are ignored.
    void ThreadQueuedNotifyDestroy();

    // On the main thread calls EvNotify() at once, before returning; on any other thread queues one
    // call of EvNotify() on the main thread and returns at once. Every post gives one call (posts are
    // never merged). Ignored once destroyed.
    void PostQueueNotify();

    // Owned reference to the delivery object; null once destroyed.
    std::atomic<LThreadQueuedNotifyImpl*> impl;
};
