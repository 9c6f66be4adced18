// Inter-window messages and their delivery on the main thread.
#include <llib/ui/window/lioseventhandler.h>

#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lmacwindownotify.h>
#include <platform/runloop.h>

#include <mutex>

// Carries messages between windows and hands them to the receiver on the main thread. A handler
// attaches with HandleInterWinMessage, which puts a record for its window into this list. Send and
// Post go through Deliver, which finds the record by view, copies its pointer and serial and runs
// ProcessOnMain directly or through the run loop. A queued message whose record has left the list
// by then is dropped. Message -1 takes another path: it is a command for the view's window and
// needs no record.
LIOSEventHandlerList gIOSEventHandlerList;

namespace {

// Guards the record list: workers look records up while the main thread adds and removes them.
std::recursive_mutex gListMutex;
// Changed under gListMutex. Serials count up from 1 and are not reused, so a new record at a freed
// record's address still differs: the same pointer with serial 9 does not match a message made for
// serial 5.
std::uint64_t gLastSerial = 0;

struct PerformerData {
    LIOSEventHandlerRecord* record;
    std::uint64_t serial;
    int message;
    long data1, data2;
};

// Delivery on the main thread: only to a record that is still the one the message was meant for.
void ProcessOnMain(const PerformerData& d) {
    LIOSEventHandlerRecord* record = nullptr;
    {
        // The lock covers just the lookup. The handler runs after its release, so other threads
        // can use the list meanwhile.
        std::lock_guard<std::recursive_mutex> lock(gListMutex);
        if (gIOSEventHandlerList.Contains(d.record, d.serial)) record = d.record;
    }
    if (record) record->ProcessEventInt(d.message, d.data1, d.data2);
}

}  // namespace

LIOSEventHandlerRecord* LIOSEventHandlerList::Add(LWindow* w) {
    if (!w) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(gListMutex);
    auto* r = new LIOSEventHandlerRecord;
    r->window = w;
    r->serial = ++gLastSerial;
    AddHead(r);
    return r;
}

LIOSEventHandlerRecord* LIOSEventHandlerList::FindOrInstallEventHandlerRecord(LWindow* w) {
    // Search and insertion share one lock, so two callers cannot both miss and install two records
    // for a window. FindMatch and Add lock again, which is why the mutex is recursive.
    std::lock_guard<std::recursive_mutex> lock(gListMutex);
    if (LIOSEventHandlerRecord* r = FindMatch(w)) return r;
    return Add(w);
}

void LIOSEventHandlerList::RemoveEventHandlerRecord(LWindow* w) {
    std::lock_guard<std::recursive_mutex> lock(gListMutex);
    if (LIOSEventHandlerRecord* r = FindMatch(w)) Delete(r);
}

bool LIOSEventHandlerList::Contains(const LIOSEventHandlerRecord* record, std::uint64_t serial) const {
    std::lock_guard<std::recursive_mutex> lock(gListMutex);
    for (const LIOSEventHandlerRecord* r = head; r; r = r->next)
        if (r == record && r->serial == serial) return true;
    return false;
}

LIOSEventHandlerRecord* LIOSEventHandlerList::FindMatch(LWindow* w) const {
    std::lock_guard<std::recursive_mutex> lock(gListMutex);
    for (LIOSEventHandlerRecord* r = head; r; r = r->next)
        if (r->window == w) return r;
    return nullptr;
}

LIOSEventHandlerRecord* LIOSEventHandlerList::FindMatch(NSViewHandle view) const {
    if (!view) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(gListMutex);
    for (LIOSEventHandlerRecord* r = head; r; r = r->next)
        if (r->window && r->window->hWnd == view) return r;
    return nullptr;
}

void LInterWinMessageHandler::HandleInterWinMessage(LWindow& w, int message) {
    // A handler serves one window at a time: while it is attached, further calls do nothing until
    // InterWinMessageHandlerDestroy has run.
    if (message < 0 || window) return;
    std::lock_guard<std::recursive_mutex> lock(gListMutex);
    LIOSEventHandlerRecord* r = gIOSEventHandlerList.FindOrInstallEventHandlerRecord(&w);
    r->handler = this;
    r->window = &w;
    window = &w;
}

void LInterWinMessageHandler::InterWinMessageHandlerDestroy() {
    if (!window) return;
    LIOSEventHandler::Remove(window);
    window = nullptr;
}

LInterWinMessageHandler::~LInterWinMessageHandler() { InterWinMessageHandlerDestroy(); }

bool LIOSEventHandler::Remove(LWindow* w) {
    if (!w) return true;
    std::lock_guard<std::recursive_mutex> lock(gListMutex);
    if (LIOSEventHandlerRecord* r = gIOSEventHandlerList.FindMatch(w)) {
        r->handler = nullptr;
        gIOSEventHandlerList.Delete(r);
    }
    return true;
}

// False means that the target has no window or no record. True means the message was accepted, not
// that a handler ran: the checks at delivery can still drop it.
static bool Deliver(NSViewHandle target, int message, long data1, long data2, bool wait, bool viaQueue) {
    if (message == -1) {
        // Commands: the view's window at this moment.
        LWindow* w = LCocoaWindow::GetThisProperty(target);
        if (!target || !w) return false;
        if (wait)
            LViewSendCommandWithExtraDetail(target, static_cast<int>(data1), static_cast<int>(data2), w);
        else if (w->hWnd && LViewIsInHierarchy(w->hWnd) && !w->bDestroying && data1 >= 0) {
            // Posted commands re-resolve the window when they come up.
            NSViewHandle view = target;
            // The queued call holds its own reference to the view and gives it back at its end,
            // whether or not the command ran.
            view->Retain();
            const int command = static_cast<int>(data1), detail = static_cast<int>(data2);
            platform::runloop::Post([view, command, detail] {
                LWindow* now = LCocoaWindow::GetThisProperty(view);
                if (now && now->hWnd && LViewIsInHierarchy(now->hWnd) && !now->bDestroying) {
                    now->Command(command, detail);
                    // The command may have closed the window, so its state is tested again before
                    // the controls are refreshed.
                    if (command != kCmdHelp && now->IsWindowValid() && now->IsWindowVisible()) now->EnableControls();
                }
                view->Release();
            });
        }
        return true;
    }
    PerformerData d{};
    {
        std::lock_guard<std::recursive_mutex> lock(gListMutex);
        LIOSEventHandlerRecord* r = target ? gIOSEventHandlerList.FindMatch(target) : nullptr;
        if (!r) return false;
        // Pointer and serial are taken under the same lock as the search, so they belong to one
        // record.
        d = PerformerData{r, r->serial, message, data1, data2};
    }
    // The record is used only through its serial from here on: it may go away on the main thread.
    if (platform::runloop::IsMainThread() && !viaQueue)
        ProcessOnMain(d);
    else if (wait)
        platform::runloop::PostAndWait([d] { ProcessOnMain(d); });
    else
        platform::runloop::Post([d] { ProcessOnMain(d); });
    return true;
}

void LIOSEventHandlerRecord::ProcessEvent(int message, long data1, long data2, bool wait, bool viaQueue) {
    PerformerData d{this, 0, message, data1, data2};
    {
        std::lock_guard<std::recursive_mutex> lock(gListMutex);
        d.serial = serial;
    }
    // On the main thread the handler is called at once; the list check is for queued messages,
    // whose record may go away while they wait.
    if (platform::runloop::IsMainThread() && !viaQueue) {
        ProcessEventInt(message, data1, data2);
        return;
    }
    if (wait)
        platform::runloop::PostAndWait([d] { ProcessOnMain(d); });
    else
        platform::runloop::Post([d] { ProcessOnMain(d); });
}

void LIOSEventHandlerRecord::ProcessEventInt(int message, long data1, long data2) {
    LWindow* w = window;
    // The last gate before the handler: a window that is closing or outside a hierarchy gets
    // nothing, and -1 is refused because commands are dealt with in Deliver.
    if (!w || !w->hWnd || !LViewIsInHierarchy(w->hWnd) || message == -1 || w->bDestroying || !handler) return;
    handler->EvInterWinMessage(message, data1, data2);
}

bool LIOSEventHandler::Send(NSViewHandle target, int message, long data1, long data2) {
    return Deliver(target, message, data1, data2, true, false);
}

bool LIOSEventHandler::Post(NSViewHandle target, int message, long data1, long data2, bool viaQueue) {
    // Without viaQueue a post from the main thread runs the handler before it returns; with it the
    // message waits for the run loop.
    return Deliver(target, message, data1, data2, false, viaQueue);
}
