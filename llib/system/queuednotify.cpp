// Queued notifications from worker threads to the main thread, on the main loop's posted-work queue.
#include <llib/system/queuednotify.h>
#include <llib/system/queuednotifyimpl.h>

#include <platform/runloop.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<long> gLiveDataObjects{0};

// Clears the dispatcher of a receiver that is going away: new work is refused until what is already
// queued has come up, and that finds no receiver.
void DetachDispatcher(std::atomic<LNotifyMessageDispatcher*>& slot) {
    LNotifyMessageDispatcher* dispatcher = slot.exchange(nullptr, std::memory_order_acq_rel);
    if (!dispatcher) return;
    dispatcher->drainMessages();
    dispatcher->setReceiver(nullptr);
    dispatcher->Release();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// LNotifyDataObject

LNotifyDataObject* LNotifyDataObject::Create(unsigned int code, const void* data, unsigned long lengthOrIntData) {
    std::size_t bytes = sizeof(LNotifyDataObject);
    if (data) {
        if (lengthOrIntData > SIZE_MAX - bytes) return nullptr;
        bytes += lengthOrIntData;
    }
    void* memory = std::malloc(bytes);
    if (!memory) return nullptr;
    auto* object = new (memory) LNotifyDataObject;
    object->code = code;
    object->intData = static_cast<std::int64_t>(lengthOrIntData);
    object->hasData = data != nullptr;
    if (data && lengthOrIntData) std::memcpy(object + 1, data, lengthOrIntData);
    gLiveDataObjects.fetch_add(1, std::memory_order_relaxed);
    return object;
}

void LNotifyDataObject::Free(LNotifyDataObject* object) {
    if (!object) return;
    gLiveDataObjects.fetch_sub(1, std::memory_order_relaxed);
    object->~LNotifyDataObject();
    std::free(object);
}

long LNotifyDataObject::LiveCount() { return gLiveDataObjects.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------------------------------------
// LNotifyMessageDispatcher

void LNotifyMessageDispatcher::dispatchData(LNotifyDataObject* data) {
    if (draining()) {
        LNotifyDataObject::Free(data);
        return;
    }
    Retain();  // the queued work keeps the dispatcher alive
    platform::runloop::Post([dispatcher = this, data] {
        if (LNotifyReceiver* receiver = dispatcher->receiver()) {
            // The handler may be destroyed from inside its own callback (a nested run, say); the
            // receiver must outlive the call.
            receiver->Retain();
            receiver->invokeEvNotify(data);
            receiver->Release();
        }
        LNotifyDataObject::Free(data);
        dispatcher->Release();
    });
}

void LNotifyMessageDispatcher::drainMessages() {
    bDrainingMessages.store(true, std::memory_order_release);
    // Posted work runs first in, first out, so this comes up only after everything queued before it.
    Retain();
    platform::runloop::Post([dispatcher = this] {
        dispatcher->bDrainingMessages.store(false, std::memory_order_release);
        dispatcher->Release();
    });
}

// ---------------------------------------------------------------------------------------------
// LQueuedNotifyDataHandlerImpl

LQueuedNotifyDataHandlerImpl::LQueuedNotifyDataHandlerImpl(LQueuedNotifyDataHandler* handler)
    : interface_(handler), dispatcher_(new LNotifyMessageDispatcher) {
    dispatcher_.load()->setReceiver(this);
}

void LQueuedNotifyDataHandlerImpl::postNotifyData(LNotifyDataObject* data) {
    LNotifyMessageDispatcher* dispatcher = this->dispatcher();
    if (!dispatcher) {
        LNotifyDataObject::Free(data);
        return;
    }
    dispatcher->dispatchData(data);
}

void LQueuedNotifyDataHandlerImpl::invokeEvNotify(LNotifyDataObject* data) {
    LQueuedNotifyDataHandler* handler = interface();
    if (!handler || !data) return;
    // With bytes, intData is their count (0 for an empty block, which is delivered as no bytes).
    handler->EvQueuedNotifyData(data->code, data->Bytes(), static_cast<unsigned long>(data->intData));
}

void LQueuedNotifyDataHandlerImpl::destroyNotify() { DetachDispatcher(dispatcher_); }

// ---------------------------------------------------------------------------------------------
// LThreadQueuedNotifyImpl

LThreadQueuedNotifyImpl::LThreadQueuedNotifyImpl(LThreadQueuedNotify* handler)
    : interface_(handler), dispatcher_(new LNotifyMessageDispatcher) {
    dispatcher_.load()->setReceiver(this);
}

void LThreadQueuedNotifyImpl::postNotify() {
    if (LNotifyMessageDispatcher* dispatcher = this->dispatcher()) dispatcher->dispatchData(nullptr);
}

void LThreadQueuedNotifyImpl::invokeEvNotify(LNotifyDataObject*) {
    if (LThreadQueuedNotify* handler = interface()) handler->EvNotify();
}

void LThreadQueuedNotifyImpl::destroyNotify() { DetachDispatcher(dispatcher_); }

// ---------------------------------------------------------------------------------------------
// Handlers and the sender

LQueuedNotifyDataHandler::LQueuedNotifyDataHandler() : impl(new LQueuedNotifyDataHandlerImpl(this)) {}

LQueuedNotifyDataHandler::~LQueuedNotifyDataHandler() { QueuedNotifyDataHandlerDestroy(); }

void LQueuedNotifyDataHandler::QueuedNotifyDataHandlerDestroy() {
    LQueuedNotifyDataHandlerImpl* object = impl.exchange(nullptr, std::memory_order_acq_rel);
    if (!object) return;
    object->destroyNotify();
    object->setInterface(nullptr);
    object->Release();
}

void LQueuedNotifyDataSender::PostNotify(unsigned int code, const void* data, unsigned long lengthOrIntData) const {
    LQueuedNotifyDataHandler* target = handler.load(std::memory_order_acquire);
    if (!target) return;
    LQueuedNotifyDataHandlerImpl* object = target->impl.load(std::memory_order_acquire);
    if (!object) return;
    LNotifyDataObject* notification = LNotifyDataObject::Create(code, data, lengthOrIntData);
    if (!notification) return;
    object->postNotifyData(notification);
}

LThreadQueuedNotify::LThreadQueuedNotify() : impl(new LThreadQueuedNotifyImpl(this)) {}

LThreadQueuedNotify::~LThreadQueuedNotify() { ThreadQueuedNotifyDestroy(); }

void LThreadQueuedNotify::ThreadQueuedNotifyDestroy() {
    LThreadQueuedNotifyImpl* object = impl.exchange(nullptr, std::memory_order_acq_rel);
    if (!object) return;
    object->destroyNotify();
    object->setInterface(nullptr);
    object->Release();
}

void LThreadQueuedNotify::PostQueueNotify() {
    LThreadQueuedNotifyImpl* object = impl.load(std::memory_order_acquire);
    if (!object) return;  // destroyed: what EvNotify touches may already be gone
    if (platform::runloop::IsMainThread()) {
        EvNotify();
        return;
    }
    object->postNotify();
}
