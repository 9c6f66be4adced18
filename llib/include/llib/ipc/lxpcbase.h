// Connections, clients and the client registry of the message layer.
//
// A client (LXPCClient) owns named connections: a connection is addressed by a name (compared
// without regard to case) and an id, and sends by name go to the newest record of that pair.
// Clients live in a process-wide registry (LXPCClientManager) under integer keys starting at 1.
// Incoming messages, replies and errors reach the client's callback object (LXPCClientEventNotify)
// on the connection's own queue thread, never on the caller's thread.
//
// Handles: `connection` is the handle of the connection that carried an event (LXPCConnection's
// hConnection), `message` the received message (valid during the call only, for SendReply).
#pragma once

#include <llib/core/llist.h>
#include <llib/core/llock.h>
#include <llib/ipc/lxpcdata.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform::ipc {
class Connection;
class Listener;
struct Message;
enum class ErrorKind;
enum class ReplyStatus;
}  // namespace platform::ipc

// Callback interface of the layer. The receive operations do nothing unless overridden.
class LXPCEventNotify {
public:
    virtual void EvConnectionError(long connection, LXPCErrorType type) = 0;
    // A message sent without reply has been written to the connection.
    virtual void EvMessageSent(long connection) = 0;
    virtual void EvMessageReceived(long connection, long message, LList<LXPCDataListable> const& items) {}
    virtual void EvReplyReceived(long connection, LList<LXPCDataListable> const& items) {}
    virtual void EvMessageReceived(long connection, long message, LXPCData const* items, unsigned long count) {}
    virtual void EvReplyReceived(long connection, LXPCData const* items, unsigned long count) {}
    virtual ~LXPCEventNotify() = default;
};

// The callback object of clients and servers, with the two switches the layer reads.
class LXPCClientEventNotify : public LXPCEventNotify {
public:
    explicit LXPCClientEventNotify(bool arrayDelivery = false, bool enabled = true)
        : bArrayDelivery(arrayDelivery), bEnabled(enabled)
    {
    }
    bool bArrayDelivery;             // true: items arrive as arrays, else as lists
    std::atomic<bool> bEnabled;      // false: every incoming event is dropped
    // false: EvMessageSent is never delivered. Each report of a written message wakes the
    // connection's queue thread once; a sender of a message every few milliseconds that does not
    // need the report turns it off before its first send.
    bool bMessageSentEvents = true;
};

// Record of one connection (or of an anonymous listener). Destroying it ends the connection.
class LXPCConnection {
public:
    LXPCConnection* next = nullptr;
    long hConnection = -1;       // -1: none
    bool bSuspended = true;      // until the handler is installed and the connection resumed
    std::int32_t nRefCount = 0;  // references to the connection this record owns

    LXPCConnection() = default;
    virtual ~LXPCConnection();
    LXPCConnection(const LXPCConnection&) = delete;
    LXPCConnection& operator=(const LXPCConnection&) = delete;

    bool IsValid() const { return hConnection != -1; }
    void Resume();
    void Suspend();
    void Retain();
    // Silences the connection's handlers and ends it.
    void Cancel();
    // Gives back one reference; with the last one the record holds no connection.
    void Release();
    // Resume if suspended, Cancel, Release.
    void Destroy();

    // Takes a new connection with one reference.
    void Attach(std::shared_ptr<platform::ipc::Connection> connection);
    void AttachListener(std::shared_ptr<platform::ipc::Listener> listener);
    std::shared_ptr<platform::ipc::Connection> GetConnection() const { return spConnection; }

    static platform::ipc::Connection* FromHandle(long connection);

private:
    std::shared_ptr<platform::ipc::Connection> spConnection;
    std::shared_ptr<platform::ipc::Listener> spListener;
};

// A client's connection record: adds the name and id that address it.
class LXPCConnectionClient : public LXPCConnection {
public:
    char szName[260] = {};
    std::uint64_t nId = 0;

    LXPCConnectionClient() = default;
    LXPCConnectionClient(char const* name, std::uint64_t id);
    bool Matches(char const* name, std::uint64_t id) const;
};

// The part shared by clients and servers: the callback object and the two key lists.
class LXPCBase {
public:
    explicit LXPCBase(LXPCClientEventNotify* notify);
    virtual ~LXPCBase();
    LXPCBase(const LXPCBase&) = delete;
    LXPCBase& operator=(const LXPCBase&) = delete;

    // Adds a key (name cut to 259 bytes) in front of the receive keys (receive true) or send keys.
    void AddKey(char const* name, LXPCDataType type, bool receive);
    void AddKey(LXPCDictionaryKey const& key, bool receive);
    // AddKey for every entry up to the first one with an empty name.
    void AddKeys(LXPCDictionaryKey const* table, bool receive);

    // Sends the items that are send keys as one new message. With reply, the reply's items arrive
    // as EvReplyReceived; without, EvMessageSent follows once the message is written.
    void SendMessage(long connection, LList<LXPCDataListable> const& items, bool withReply);
    // Answers a received message (the `message` handle of EvMessageReceived) on its connection.
    void SendReply(long connection, long message, LList<LXPCDataListable> const& items);
    // Installs the layer's event handler on the record's connection and resumes it if suspended.
    // `onEnded` (when set) runs on the queue after the error of a connection that is gone for
    // good has been reported.
    void SetupConnectionHandlerAndResume(LXPCConnection& record, std::function<void(long)> onEnded = nullptr);

    // How long a reply is awaited before EvConnectionError(LXPCErrorOther) ends the wait; 0 (the
    // default) waits as long as the connection lives.
    unsigned int nReplyTimeoutMs = 0;

    // When set, runs once on each connection's queue thread as the connection is set up, before
    // its first message: where connections carry live audio, the place to raise that thread's
    // priority. Set it before connecting.
    std::function<void()> onQueueStart;
    // When both are set, messages of one data entry under `onDataKey` (a stream of live audio) go
    // to `onData` on the connection's queue as they arrive, not made into items: no lock of this
    // layer is taken for them, and nothing is allocated for those of up to `nOnDataLargest` bytes.
    // Set them before connecting.
    const char* onDataKey = nullptr;
    std::function<void(const void* data, std::size_t size)> onData;
    std::size_t nOnDataLargest = 0;

    LXPCClientEventNotify* GetNotify() const { return pNotify; }

protected:
    // Stops delivery for good; the destructors of derived classes call it before they take their
    // connections down, so nothing reaches the callback object during or after destruction.
    void StopDelivery();

    void HandleMessage(long connection, platform::ipc::Message& message);
    void HandleError(long connection, platform::ipc::ErrorKind kind);
    void HandleReply(long connection, platform::ipc::ReplyStatus status, platform::ipc::Message* reply);
    bool Delivering() const;
    // Whether a message sent is followed by its EvMessageSent (the callback object's switch).
    bool WantsSentEvents() const { return pNotify && pNotify->bMessageSentEvents; }

    LXPCClientEventNotify* pNotify;
    LList<LXPCDictionaryKeyListable> lSendKeys;
    LList<LXPCDictionaryKeyListable> lReceiveKeys;
    mutable LLockObject mtxKeys;  // keys may be added while messages arrive
    std::atomic<bool> bStopped{false};
};

class LXPCClient : public LXPCBase {
public:
    explicit LXPCClient(LXPCClientEventNotify* notify);
    // Ends every connection (newest first), then stops delivery for good.
    ~LXPCClient() override;

    // Connects to the service `name` (started on demand; service and bundle services are the
    // same here). False when a record of that name and id exists or the service cannot be reached.
    bool Connect(char const* name, unsigned long id, bool machService);
    // A new anonymous listener whose peers are recorded under (name, id), newest first, each until
    // its connection ends; the listener itself is recorded as "AnonymousConnection" id 0. The endpoint object belongs to
    // the caller (Release it). Null when a record of that name and id exists or on failure.
    LXPCObject* CreateEndPoint(char const* name, unsigned long id);
    // Connects to an endpoint received from elsewhere. False when a record of that name and id
    // exists or the endpoint cannot be reached.
    bool ConnectEndPoint(char const* name, unsigned long id, LXPCObject* endpoint);
    // True when a record of that name and id exists (its connection may have failed).
    bool IsConnectionValid(char const* name, unsigned long id);
    // The connection of the newest record of that name and id (null when there is none).
    std::shared_ptr<platform::ipc::Connection> ConnectionOf(char const* name, unsigned long id);
    // Counts every record made or forgotten: a change tells a holder of ConnectionOf's answer,
    // without a lock, that it may be out of date.
    std::uint64_t RecordChanges() const { return nRecordChanges.load(std::memory_order_acquire); }
    // Sends on the newest record of that name and id; nothing when there is none.
    void SendMessage(char const* name, unsigned long id, LList<LXPCDataListable> const& items, bool withReply);
    void SendMessage(char const* name, unsigned long id, LXPCData const* items, unsigned long count, bool withReply);
    // Ends and forgets the newest record of that name and id.
    void Disconnect(char const* name, unsigned long id);
    void DisconnectAll();
    void Suspend(char const* name, unsigned long id);
    void Resume(char const* name, unsigned long id);

    using LXPCBase::SendMessage;

private:
    LXPCConnectionClient* Find(char const* name, unsigned long id);
    void AddRecord(LXPCConnectionClient* record);
    // Forgets the record of an accepted peer whose connection has ended: nothing can reach that
    // peer again, and the record would otherwise hold its connection's descriptors for good.
    void DropEnded(long connection);

    void NoteRecordChange() { nRecordChanges.fetch_add(1, std::memory_order_acq_rel); }

    LList<LXPCConnection> lConnections;  // newest first
    std::atomic<std::uint64_t> nRecordChanges{0};
    LLockObject mtxConnections;           // listeners add records from their own threads
    bool bClosing = false;
};

class LXPCClientListable : public LXPCClient {
public:
    LXPCClientListable(LXPCClientEventNotify* notify, int key) : LXPCClient(notify), nKey(key) {}
    std::int32_t nKey;
    LXPCClientListable* next = nullptr;
};

// The process-wide registry of clients. Every operation by key does nothing (false, null) when no
// client has the key.
class LXPCClientManager {
public:
    // Registers a new client for the callback object; its key (1, 2, ...).
    static int Create(LXPCClientEventNotify* notify);
    // The client of the key, or null. The pointer is used without the registry's lock.
    static LXPCClient* GetClient(int key);
    static void AddKeys(int key, LXPCDictionaryKey const* table, bool receive);
    static void AddKey(int key, char const* name, LXPCDataType type, bool receive);
    static void SendMessage(int key, char const* name, unsigned long id, LList<LXPCDataListable> const& items,
                            bool withReply);
    static bool Connect(int key, char const* name, unsigned long id, bool machService);
    static LXPCObject* CreateEndPoint(int key, char const* name, unsigned long id);
    static bool ConnectEndPoint(int key, char const* name, unsigned long id, LXPCObject* endpoint);
    static bool IsConnectionValid(int key, char const* name, unsigned long id);
    static void Disconnect(int key, char const* name, unsigned long id);
    static void Suspend(int key, char const* name, unsigned long id);
    static void Resume(int key, char const* name, unsigned long id);
    // Destroys the client of the key.
    static void Destroy(int key);
    // Destroys every client; the next Create hands out key 1 again.
    static void DestroyAll();

    static int nClientCount;  // the last key handed out

private:
    // The clients, newest first, and their lock. Never destroyed: a plug-in's threads may still
    // ask for a client while the process runs its exit handlers.
    static LList<LXPCClientListable>& Clients();
    static LLockObject& ClientsLock();
};

// The kind of a connection error.
LXPCErrorType LXPCErrorTypeOf(platform::ipc::ErrorKind kind);
// Reports a connection error to the callback object as EvConnectionError(connection, kind).
void ErrorHandler(platform::ipc::ErrorKind kind, long connection, LXPCEventNotify* notify);
