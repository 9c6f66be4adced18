// The delivery objects behind the queued notifications of <llib/mac/queuednotify.h>. Handlers and
// senders use these; other code has no need to.
//
// A handler owns its implementation object (the receiver), which owns a dispatcher. The dispatcher
// puts each notification on the main loop's posted-work queue; the queued work holds a reference to
// the dispatcher and owns the notification's data object. When it runs on the main thread it asks
// the dispatcher for its receiver, and the receiver for its handler: either is cleared when the
// handler is destroyed, and the notification is then dropped with its data.
//
// The objects are reference counted by hand (Retain/Release) so that work still queued keeps the
// dispatcher alive after the handler is gone.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class LQueuedNotifyDataHandler;
class LThreadQueuedNotify;

// One notification in flight: its code, its integer (the byte count when bytes were sent) and an
// immutable copy of the bytes, stored right behind the object. One allocation per notification.
class LNotifyDataObject {
public:
    // The init: copies `lengthOrIntData` bytes from `data` when `data` is non-null. Null when the
    // memory cannot be had (the notification is then dropped, like any other that cannot be sent).
    static LNotifyDataObject* Create(unsigned int code, const void* data, unsigned long lengthOrIntData);
    static void Free(LNotifyDataObject* object);

    // The copied bytes; null when no bytes were sent or the block was empty.
    const void* Bytes() const { return hasData && intData != 0 ? static_cast<const void*>(this + 1) : nullptr; }

    // Data objects alive right now in the process (sent and neither delivered nor dropped yet).
    static long LiveCount();

    std::uint32_t code = 0;
    std::int64_t intData = 0;
    bool hasData = false;
};

// Retain/release base of the delivery objects.
class LNotifyPlatformObject {
public:
    LNotifyPlatformObject() = default;
    LNotifyPlatformObject(const LNotifyPlatformObject&) = delete;
    LNotifyPlatformObject& operator=(const LNotifyPlatformObject&) = delete;
    void Retain() { refs_.fetch_add(1, std::memory_order_relaxed); }
    void Release() {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

protected:
    virtual ~LNotifyPlatformObject() = default;

private:
    std::atomic<int> refs_{1};
};

// What a dispatcher delivers to, on the main thread.
class LNotifyReceiver : public LNotifyPlatformObject {
public:
    // Delivers one notification; `data` is null for a bare notification and stays owned by the caller.
    virtual void invokeEvNotify(LNotifyDataObject* data) = 0;
};

class LNotifyMessageDispatcher : public LNotifyPlatformObject {
public:
    LNotifyMessageDispatcher() = default;

    // Takes ownership of `data` (may be null) and queues its delivery to the receiver on the main
    // thread; drops it at once while draining.
    void dispatchData(LNotifyDataObject* data);

    // Refuses new work until everything queued so far has come up (those leftovers find no receiver
    // once it is cleared, and are dropped).
    void drainMessages();

    LNotifyReceiver* receiver() const { return _receiver.load(std::memory_order_acquire); }
    void setReceiver(LNotifyReceiver* receiver) { _receiver.store(receiver, std::memory_order_release); }  // unretained
    bool draining() const { return bDrainingMessages.load(std::memory_order_acquire); }

private:
    std::atomic<bool> bDrainingMessages{false};
    std::atomic<LNotifyReceiver*> _receiver{nullptr};
};

class LQueuedNotifyDataHandlerImpl : public LNotifyReceiver {
public:
    // The init: stores the handler, makes the dispatcher and makes itself its receiver.
    explicit LQueuedNotifyDataHandlerImpl(LQueuedNotifyDataHandler* handler);

    void postNotifyData(LNotifyDataObject* data);  // takes ownership of `data`
    void invokeEvNotify(LNotifyDataObject* data) override;
    void destroyNotify();

    LQueuedNotifyDataHandler* interface() const { return interface_.load(std::memory_order_acquire); }
    void setInterface(LQueuedNotifyDataHandler* handler) { interface_.store(handler, std::memory_order_release); }
    LNotifyMessageDispatcher* dispatcher() const { return dispatcher_.load(std::memory_order_acquire); }

private:
    std::atomic<LQueuedNotifyDataHandler*> interface_;
    std::atomic<LNotifyMessageDispatcher*> dispatcher_;
};

class LThreadQueuedNotifyImpl : public LNotifyReceiver {
public:
    explicit LThreadQueuedNotifyImpl(LThreadQueuedNotify* handler);

    void postNotify();
    void invokeEvNotify(LNotifyDataObject* data) override;
    void destroyNotify();

    LThreadQueuedNotify* interface() const { return interface_.load(std::memory_order_acquire); }
    void setInterface(LThreadQueuedNotify* handler) { interface_.store(handler, std::memory_order_release); }
    LNotifyMessageDispatcher* dispatcher() const { return dispatcher_.load(std::memory_order_acquire); }

private:
    std::atomic<LThreadQueuedNotify*> interface_;
    std::atomic<LNotifyMessageDispatcher*> dispatcher_;
};
