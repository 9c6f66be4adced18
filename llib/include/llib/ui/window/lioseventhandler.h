// Inter-window messages: a message number and two integer arguments, sent (the caller waits until
// the handler ran) or posted (delivered on a later turn of the main loop) to a window named by its
// handle. Message -1 is a command for the window, routed to its Command(id, notifyCode).
//
// Every delivery runs on the main thread and checks again, just before it, that the target window
// still exists, is not being destroyed and still has a registered handler. Senders on any thread
// may send or post; the record list is guarded, and a record that went away is recognised by its
// serial number, never by its address alone.
#pragma once

#include <llib/core/llist.h>
#include <llib/ui/window/lmacwindow.h>

#include <cstdint>

class LInterWinMessageHandler {
public:
    LInterWinMessageHandler() = default;
    LInterWinMessageHandler(const LInterWinMessageHandler&) = delete;
    LInterWinMessageHandler& operator=(const LInterWinMessageHandler&) = delete;
    virtual void EvInterWinMessage(int message, long data1, long data2) = 0;

    // Registers this handler for `window`; a negative message registers nothing. Only the first
    // registration has an effect; the handler then receives every message to its window.
    void HandleInterWinMessage(LWindow& window, int message);
    void InterWinMessageHandlerDestroy();

    LWindow* window = nullptr;

protected:
    ~LInterWinMessageHandler();
};

struct LIOSEventHandlerRecord {
    LIOSEventHandlerRecord* next = nullptr;
    LWindow* window = nullptr;
    LInterWinMessageHandler* handler = nullptr;
    std::uint64_t serial = 0;

    void ProcessEvent(int message, long data1, long data2, bool wait, bool viaQueue);
    void ProcessEventInt(int message, long data1, long data2);
};

class LIOSEventHandlerList : public LList<LIOSEventHandlerRecord> {
public:
    LIOSEventHandlerRecord* Add(LWindow* window);
    LIOSEventHandlerRecord* FindOrInstallEventHandlerRecord(LWindow* window);
    void RemoveEventHandlerRecord(LWindow* window);
    bool Contains(const LIOSEventHandlerRecord* record, std::uint64_t serial) const;
    LIOSEventHandlerRecord* FindMatch(LWindow* window) const;
    LIOSEventHandlerRecord* FindMatch(NSViewHandle view) const;
};

extern LIOSEventHandlerList gIOSEventHandlerList;

class LIOSEventHandler {
public:
    static bool Send(NSViewHandle target, int message, long data1, long data2);
    static bool Post(NSViewHandle target, int message, long data1, long data2, bool viaQueue);
    static bool Remove(LWindow* window);
};
