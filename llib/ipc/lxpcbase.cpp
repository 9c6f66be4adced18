/*
 * Keeps platform IPC connections as records found by name and id, and carries typed items over
 * them in both directions. A connect or an accepted peer makes a record, adds it to the client's
 * list, installs the handlers and only then resumes the connection. Incoming messages and replies
 * are read through the registered receive keys and handed to the callback object; outgoing items
 * pass through the send keys, so keys have to be registered before the traffic that uses them.
 * Separate locks guard the key lists, the record list and the registry that maps integer keys to
 * clients. Records and clients are unlinked under their lock and deleted after it is released.
 */
#include <llib/ipc/lxpcbase.h>

#include <platform/ipc.h>

#include <strings.h>

#include <cstring>
#include <mutex>
#include <vector>

using platform::ipc::Connection;
using platform::ipc::Dictionary;
using platform::ipc::ErrorKind;
using platform::ipc::Listener;
using platform::ipc::Message;
using platform::ipc::ReplyStatus;

namespace {

// A handle is the object's own address, so it means something only while somebody still owns the
// object. A null pointer gives 0, which differs from the -1 of an empty record.
long HandleOf(const void* p)
{
    return static_cast<long>(reinterpret_cast<std::intptr_t>(p));
}

// Cuts the name to 259 bytes and adds the terminator, so out must have room for 260. A null name
// becomes the empty string.
void CopyName(char* out, const char* name)
{
    std::size_t n = name ? std::strlen(name) : 0;
    if (n > 259)
        n = 259;
    if (n)
        std::memcpy(out, name, n);
    out[n] = 0;
}

}  // namespace

// ---- errors ------------------------------------------------------------------------------------

LXPCErrorType LXPCErrorTypeOf(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::Invalid:
        return LXPCErrorConnectionInvalid;
    case ErrorKind::Interrupted:
        return LXPCErrorConnectionInterrupted;
    case ErrorKind::TerminationImminent:
        return LXPCErrorTerminationImminent;
    default:
        return LXPCErrorOther;
    }
}

void ErrorHandler(ErrorKind kind, long connection, LXPCEventNotify* notify)
{
    if (notify)
        notify->EvConnectionError(connection, LXPCErrorTypeOf(kind));
}

// ---- connection records ------------------------------------------------------------------------

LXPCConnection::~LXPCConnection() { Destroy(); }

// Both -1 and 0 come back as null, so callers need a single test for a missing connection.
Connection* LXPCConnection::FromHandle(long connection)
{
    return connection == -1 ? nullptr : reinterpret_cast<Connection*>(static_cast<std::intptr_t>(connection));
}

// The count of one set here is the record's own share, which Destroy gives back through Release.
// bSuspended is left as it stands, because Resume acts only when it is set.
void LXPCConnection::Attach(std::shared_ptr<Connection> connection)
{
    spConnection = std::move(connection);
    hConnection = HandleOf(spConnection.get());
    nRefCount = 1;
}

// A listener record is not counted: with nRefCount at 0, Release does nothing and Destroy drops
// the listener itself. Clearing bSuspended makes Resume on the record a no-op, so CreateEndPoint
// resumes the listener directly.
void LXPCConnection::AttachListener(std::shared_ptr<Listener> listener)
{
    spListener = std::move(listener);
    hConnection = HandleOf(spListener.get());
    nRefCount = 0;
    bSuspended = false;
}

// The flag pairs each resume with one suspend; a second call in a row does nothing.
void LXPCConnection::Resume()
{
    if (!bSuspended)
        return;
    if (spConnection)
        spConnection->Resume();
    else if (spListener)
        spListener->Resume();
    bSuspended = false;
}

// Only records with a connection can be suspended. A listener record is left unchanged, flag
// included.
void LXPCConnection::Suspend()
{
    if (bSuspended || !spConnection)
        return;
    spConnection->Suspend();
    bSuspended = true;
}

void LXPCConnection::Retain()
{
    if (hConnection != -1)
        ++nRefCount;
}

// The handlers are taken away before the cancel, so an ending asked for on this side is not
// reported to the callback object as an error.
void LXPCConnection::Cancel()
{
    if (spConnection) {
        spConnection->SetHandlers(nullptr, nullptr);
        spConnection->Cancel();
    }
    if (spListener) {
        spListener->SetHandlers(nullptr, nullptr);
        spListener->Cancel();
    }
}

// Dropping the last count resets the handle and gives up this record's share of the connection.
// The connection itself lives on while another shared pointer, such as one from ConnectionOf,
// still holds it.
void LXPCConnection::Release()
{
    if (nRefCount > 0 && --nRefCount == 0) {
        hConnection = -1;
        spConnection.reset();
    }
}

// Can be called again after it has emptied the record: the handle is then -1 and both pointers are
// null, so the first test returns.
void LXPCConnection::Destroy()
{
    if (hConnection == -1 && !spListener && !spConnection)
        return;
    // Silenced before it is resumed, so nothing held back while suspended is delivered now.
    if (spConnection)
        spConnection->SetHandlers(nullptr, nullptr);
    if (bSuspended)
        Resume();
    Cancel();
    Release();
    // Release passes over listeners because their count is 0, so the pointer and the handle are
    // cleared here.
    if (spListener) {
        spListener.reset();
        hConnection = -1;
    }
}

LXPCConnectionClient::LXPCConnectionClient(char const* name, std::uint64_t id) : nId(id)
{
    CopyName(szName, name);
}

// The id must be equal and the name equal without regard to case: "Helper" with id 3 matches
// "helper" with id 3, but not "helper" with id 4. A null name matches nothing.
bool LXPCConnectionClient::Matches(char const* name, std::uint64_t id) const
{
    return nId == id && name && ::strcasecmp(szName, name) == 0;
}

// ---- base --------------------------------------------------------------------------------------

LXPCBase::LXPCBase(LXPCClientEventNotify* notify) : pNotify(notify) {}

// Writes to the callback object to switch it off, so that object must still exist when the base is
// destroyed.
LXPCBase::~LXPCBase()
{
    StopDelivery();
    if (pNotify)
        pNotify->bEnabled = false;
    pNotify = nullptr;
}

void LXPCBase::StopDelivery() { bStopped = true; }

// Asked again in each handler and barrier block, because those run later than the call that set
// them up and delivery may have stopped in between.
bool LXPCBase::Delivering() const
{
    return !bStopped && pNotify && pNotify->bEnabled;
}

// The key is built before the lock is taken, so the lock covers only the insertion. New keys go to
// the front; if a name is added twice for sending, the later entry is found first.
void LXPCBase::AddKey(char const* name, LXPCDataType type, bool receive)
{
    auto* key = new LXPCDictionaryKeyListable();
    CopyName(key->szName, name);
    key->nType = type;
    std::lock_guard<LLockObject> lk(mtxKeys);
    (receive ? lReceiveKeys : lSendKeys).AddHead(key);
}

void LXPCBase::AddKey(LXPCDictionaryKey const& key, bool receive)
{
    AddKey(key.szName, static_cast<LXPCDataType>(key.nType), receive);
}

// The table ends at the first entry with an empty name, and without such an entry the loop would
// run past its end. A null table adds nothing.
void LXPCBase::AddKeys(LXPCDictionaryKey const* table, bool receive)
{
    for (; table && table->szName[0]; ++table)
        AddKey(*table, receive);
}

// The handle is turned straight back into a pointer, so the caller must keep the connection alive
// during the call; the named SendMessage of LXPCClient does this with a shared pointer. The key
// lock is held only while the dictionary is filled, not while it is sent.
void LXPCBase::SendMessage(long connection, LList<LXPCDataListable> const& items, bool withReply)
{
    Connection* c = LXPCConnection::FromHandle(connection);
    if (!c)
        return;
    Dictionary d;
    {
        std::lock_guard<LLockObject> lk(mtxKeys);
        SetXPCDictionary(d, lSendKeys, items);
    }
    if (withReply) {
        c->SendWithReply(
            d, [this, connection](ReplyStatus st, Message* reply) { HandleReply(connection, st, reply); },
            nReplyTimeoutMs);
    } else if (c->Send(d) && WantsSentEvents()) {
        // The sent event is raised from a barrier on the connection, not from the calling thread,
        // and a send that fails raises none.
        c->Barrier([this, connection] {
            if (Delivering())
                pNotify->EvMessageSent(connection);
        });
    }
}

// The message handle is the address that HandleMessage passed to EvMessageReceived, so the message
// must still exist when the reply is sent. Handles of 0 and -1 are both refused.
void LXPCBase::SendReply(long connection, long message, LList<LXPCDataListable> const& items)
{
    Connection* c = LXPCConnection::FromHandle(connection);
    const Message* m = reinterpret_cast<const Message*>(static_cast<std::intptr_t>(message));
    if (!c || !m || message == -1)
        return;
    Dictionary d;
    {
        std::lock_guard<LLockObject> lk(mtxKeys);
        SetXPCDictionary(d, lSendKeys, items);
    }
    if (c->SendReply(*m, d) && WantsSentEvents()) {
        c->Barrier([this, connection] {
            if (Delivering())
                pNotify->EvMessageSent(connection);
        });
    }
}

void LXPCBase::SetupConnectionHandlerAndResume(LXPCConnection& record, std::function<void(long)> onEnded)
{
    std::shared_ptr<Connection> c = record.GetConnection();
    if (!c)
        return;
    // The handlers capture this number and not the record, which may be deleted while the
    // connection is still winding down.
    long handle = record.hConnection;
    c->SetHandlers([this, handle](Message& m) { HandleMessage(handle, m); },
                   [this, handle, onEnded = std::move(onEnded)](ErrorKind k) {
                       // The error is reported first, because onEnded may delete the record. Only
                       // Invalid counts as the end; after an interruption the record stays.
                       HandleError(handle, k);
                       if (onEnded && k == ErrorKind::Invalid)
                           onEnded(handle);
                   });
    // The handler gets its own copy of onData, so a function set later affects only connections
    // set up after that.
    if (onData && onDataKey)
        c->SetDataHandler(
            onDataKey,
            [this, f = onData](const std::uint8_t* data, std::size_t size) {
                if (Delivering())
                    f(data, size);
            },
            nOnDataLargest);
    // Queued before the resume below, so it is already in place when the connection starts.
    if (onQueueStart)
        c->Barrier(onQueueStart);
    record.Resume();
}

namespace {

// Hands items to the callback object as an array or a list, as it asked.
template <class Array, class ListCall>
void Deliver(LXPCClientEventNotify* notify, LList<LXPCDataListable>& items, Array arrayCall, ListCall listCall)
{
    // Both forms lend the items for the length of the call only: the array is a local vector, and
    // the callers free the list as soon as this returns.
    if (notify->bArrayDelivery) {
        std::vector<LXPCData> array;
        for (const LXPCDataListable* p = items.head; p; p = p->next)
            array.push_back(static_cast<const LXPCData&>(*p));
        arrayCall(array.data(), static_cast<unsigned long>(array.size()));
    } else {
        listCall(items);
    }
}

}  // namespace

void LXPCBase::HandleMessage(long connection, Message& message)
{
    if (!Delivering())
        return;
    LList<LXPCDataListable> items;
    {
        std::lock_guard<LLockObject> lk(mtxKeys);
        GetXPCDictionary(message.body, lReceiveKeys, items);
    }
    // A message in which no registered key was found with the right type gives an empty list and
    // raises no event.
    if (!items.IsEmpty()) {
        long m = HandleOf(&message);
        LXPCClientEventNotify* n = pNotify;
        Deliver(
            n, items, [&](const LXPCData* a, unsigned long count) { n->EvMessageReceived(connection, m, a, count); },
            [&](const LList<LXPCDataListable>& l) { n->EvMessageReceived(connection, m, l); });
    }
    FreeReceivedXPCData(items);
}

void LXPCBase::HandleError(long connection, ErrorKind kind)
{
    if (Delivering())
        ErrorHandler(kind, connection, pNotify);
}

// Ends in an EvReplyReceived or an error event. A reply without a known key raises neither.
void LXPCBase::HandleReply(long connection, ReplyStatus status, Message* reply)
{
    if (!Delivering())
        return;
    if (status != ReplyStatus::Ok || !reply) {
        // The reply will not come: the connection failed, was cancelled or the wait ran out.
        ErrorKind kind = ErrorKind::Other;
        // A cancelled wait is reported as Invalid. A lost peer is Interrupted if the connection
        // has a service name and Invalid if it has none. Other failures, such as a timeout, stay
        // Other and arrive as LXPCErrorOther.
        if (status == ReplyStatus::Cancelled) {
            kind = ErrorKind::Invalid;
        } else if (status == ReplyStatus::PeerLost) {
            Connection* c = LXPCConnection::FromHandle(connection);
            kind = c && !c->ServiceName().empty() ? ErrorKind::Interrupted : ErrorKind::Invalid;
        }
        ErrorHandler(kind, connection, pNotify);
        return;
    }
    LList<LXPCDataListable> items;
    {
        std::lock_guard<LLockObject> lk(mtxKeys);
        GetXPCDictionary(reply->body, lReceiveKeys, items);
    }
    if (!items.IsEmpty()) {
        LXPCClientEventNotify* n = pNotify;
        Deliver(
            n, items, [&](const LXPCData* a, unsigned long count) { n->EvReplyReceived(connection, a, count); },
            [&](const LList<LXPCDataListable>& l) { n->EvReplyReceived(connection, l); });
    }
    FreeReceivedXPCData(items);
}

// ---- client ------------------------------------------------------------------------------------

LXPCClient::LXPCClient(LXPCClientEventNotify* notify) : LXPCBase(notify) {}

LXPCClient::~LXPCClient()
{
    // Nothing reaches the callback object from here on, not even the replies that the ending
    // connections give up.
    StopDelivery();
    {
        // Set under the lock so that a connect or a newly accepted peer, which tests it under the
        // same lock, cannot add a record after DisconnectAll has emptied the list.
        std::lock_guard<LLockObject> lk(mtxConnections);
        bClosing = true;
    }
    DisconnectAll();
}

// The caller must hold mtxConnections, and the result may be used only while it does, since
// another thread could otherwise delete the record. With several matches the newest is returned,
// because records are added at the front.
LXPCConnectionClient* LXPCClient::Find(char const* name, unsigned long id)
{
    for (LXPCConnection* p = lConnections.head; p; p = p->next) {
        auto* r = static_cast<LXPCConnectionClient*>(p);
        if (r->Matches(name, id))
            return r;
    }
    return nullptr;
}

void LXPCClient::AddRecord(LXPCConnectionClient* record)
{
    lConnections.AddHead(record);
    NoteRecordChange();
}

// Serves peers accepted through an endpoint. If Disconnect has already taken the record, nothing
// is found and the delete does nothing.
void LXPCClient::DropEnded(long connection)
{
    LXPCConnection* found = nullptr;
    {
        std::lock_guard<LLockObject> lk(mtxConnections);
        for (LXPCConnection* p = lConnections.head; p; p = p->next) {
            if (p->hConnection == connection && p->GetConnection()) {
                found = p;
                break;
            }
        }
        if (found) {
            lConnections.Remove(found);
            NoteRecordChange();
        }
    }
    // Runs on the ended connection's own queue: its cancel completes once this handler returns,
    // and the queue thread's own reference keeps the connection alive until then.
    delete found;
}

// Returns false for a null name, a client that is closing, a name and id already in use, or a
// failed connection. The service is contacted without the lock, so the tests are repeated
// afterwards: of two threads connecting the same pair, the second to get the lock cancels its new
// connection.
bool LXPCClient::Connect(char const* name, unsigned long id, bool machService)
{
    (void)machService;  // a bundle's service and a per-user service are reached the same way
    if (!name)
        return false;
    {
        std::lock_guard<LLockObject> lk(mtxConnections);
        if (bClosing || Find(name, id))
            return false;
    }
    auto c = Connection::ConnectService(name);
    if (!c)
        return false;
    std::lock_guard<LLockObject> lk(mtxConnections);
    if (bClosing || Find(name, id)) {
        c->Cancel();
        return false;
    }
    auto* record = new LXPCConnectionClient(name, id);
    record->Attach(std::move(c));
    AddRecord(record);
    // Done with the lock still held, so no other thread can remove and delete the record while its
    // handlers are being installed.
    SetupConnectionHandlerAndResume(*record);
    return true;
}

// Gives back an endpoint object that the caller owns and must release; null means a missing name,
// a closing client, a pair in use or no listener.
LXPCObject* LXPCClient::CreateEndPoint(char const* name, unsigned long id)
{
    if (!name)
        return nullptr;
    std::lock_guard<LLockObject> lk(mtxConnections);
    if (bClosing || Find(name, id))
        return nullptr;
    auto listener = Listener::CreateAnonymous();
    if (!listener)
        return nullptr;
    // Copied because the handler runs whenever a peer arrives, when the caller's buffer may be
    // gone.
    std::string peerName(name);
    listener->SetHandlers([this, peerName, id](std::shared_ptr<Connection> c) {
        std::lock_guard<LLockObject> lk(mtxConnections);
        if (bClosing) {
            c->Cancel();
            return;
        }
        // Each accepted peer is filed under the same name and id, so two peers give two equal
        // records, and lookups reach the newer one.
        auto* record = new LXPCConnectionClient(peerName.c_str(), id);
        record->Attach(std::move(c));
        AddRecord(record);
        // Accepted peers remove their own record when they end. Records made by Connect and
        // ConnectEndPoint get no such callback and stay until they are disconnected.
        SetupConnectionHandlerAndResume(*record, [this](long ended) { DropEnded(ended); });
    });
    LXPCObject* endpoint = LXPCObject::CreateEndpoint(listener->GetEndpoint());
    // The record keeps the listener alive, and it can be disconnected under this fixed name with
    // id 0.
    auto* record = new LXPCConnectionClient("AnonymousConnection", 0);
    record->AttachListener(listener);
    AddRecord(record);
    // Resumed last. A peer arriving at once waits in the handler for the lock held here, so its
    // record is added after the listener's.
    listener->Resume();
    return endpoint;
}

bool LXPCClient::ConnectEndPoint(char const* name, unsigned long id, LXPCObject* endpoint)
{
    if (!name || !endpoint)
        return false;
    {
        std::lock_guard<LLockObject> lk(mtxConnections);
        if (bClosing || Find(name, id))
            return false;
    }
    auto c = Connection::ConnectEndpoint(endpoint->GetEndpoint());
    if (!c)
        return false;
    // Tested again for the same reason as in Connect: the lock was free while the endpoint was
    // being connected.
    std::lock_guard<LLockObject> lk(mtxConnections);
    if (bClosing || Find(name, id)) {
        c->Cancel();
        return false;
    }
    auto* record = new LXPCConnectionClient(name, id);
    record->Attach(std::move(c));
    AddRecord(record);
    SetupConnectionHandlerAndResume(*record);
    return true;
}

// Tells whether a record exists under this name and id; the connection itself is not asked.
bool LXPCClient::IsConnectionValid(char const* name, unsigned long id)
{
    std::lock_guard<LLockObject> lk(mtxConnections);
    return Find(name, id) != nullptr;
}

// Hands out a shared pointer so the connection can be used after the lock is released. Null when
// there is no record or the record holds a listener.
std::shared_ptr<Connection> LXPCClient::ConnectionOf(char const* name, unsigned long id)
{
    std::lock_guard<LLockObject> lk(mtxConnections);
    LXPCConnectionClient* r = Find(name, id);
    return r ? r->GetConnection() : nullptr;
}

void LXPCClient::SendMessage(char const* name, unsigned long id, LList<LXPCDataListable> const& items,
                             bool withReply)
{
    // The shared handle keeps the connection alive while it sends, even if the record goes.
    if (std::shared_ptr<Connection> c = ConnectionOf(name, id))
        LXPCBase::SendMessage(HandleOf(c.get()), items, withReply);
}

// Each item is put at the front, so a, b, c is passed on as c, b, a.
void LXPCClient::SendMessage(char const* name, unsigned long id, LXPCData const* items, unsigned long count,
                             bool withReply)
{
    LList<LXPCDataListable> list;
    for (unsigned long i = 0; i < count; ++i) {
        auto* item = new LXPCDataListable();
        static_cast<LXPCData&>(*item) = items[i];
        list.AddHead(item);
    }
    SendMessage(name, id, list, withReply);
}

// Ends one record per call, the newest match. If two peers share the name and id, a second call is
// needed for the other.
void LXPCClient::Disconnect(char const* name, unsigned long id)
{
    LXPCConnectionClient* r;
    {
        std::lock_guard<LLockObject> lk(mtxConnections);
        r = Find(name, id);
        if (r) {
            lConnections.Remove(r);
            NoteRecordChange();
        }
    }
    // Ended outside the lock: a listener thread that waits for the lock must not hold this up.
    delete r;
}

void LXPCClient::DisconnectAll()
{
    LList<LXPCConnection> all;
    {
        std::lock_guard<LLockObject> lk(mtxConnections);
        // Takes over the whole chain by moving its head, so the records are ended after the lock
        // is released.
        all.head = lConnections.head;
        lConnections.head = nullptr;
        NoteRecordChange();
    }
    all.Clear();  // head first
}

// Skips records already suspended, so with two equal records the first call suspends the newer and
// the second call the older.
void LXPCClient::Suspend(char const* name, unsigned long id)
{
    std::lock_guard<LLockObject> lk(mtxConnections);
    for (LXPCConnection* p = lConnections.head; p; p = p->next) {
        auto* r = static_cast<LXPCConnectionClient*>(p);
        if (r->Matches(name, id) && !r->bSuspended) {
            r->Suspend();
            return;
        }
    }
}

// Picks the newest suspended match, so after two suspends the newer record is resumed first.
void LXPCClient::Resume(char const* name, unsigned long id)
{
    std::lock_guard<LLockObject> lk(mtxConnections);
    for (LXPCConnection* p = lConnections.head; p; p = p->next) {
        auto* r = static_cast<LXPCConnectionClient*>(p);
        if (r->Matches(name, id) && r->bSuspended) {
            r->Resume();
            return;
        }
    }
}

// ---- registry ----------------------------------------------------------------------------------

int LXPCClientManager::nClientCount = 0;

// The list, like the lock below, is allocated on first use and never freed, so both remain usable
// while static objects are destroyed at exit.
LList<LXPCClientListable>& LXPCClientManager::Clients()
{
    static auto* clients = new LList<LXPCClientListable>;
    return *clients;
}

LLockObject& LXPCClientManager::ClientsLock()
{
    static auto* lock = new LLockObject;
    return *lock;
}

// Keys count up from 1. DestroyAll sets the counter back, so a key kept from before it may later
// name a different client.
int LXPCClientManager::Create(LXPCClientEventNotify* notify)
{
    std::lock_guard<LLockObject> lk(ClientsLock());
    int key = ++nClientCount;
    Clients().AddHead(new LXPCClientListable(notify, key));
    return key;
}

// The lock is released before the caller uses the pointer, so a key must not be destroyed while
// another call with it is running. The forwarding methods treat an unknown key as nothing to do
// and return false or null where they return a value.
LXPCClient* LXPCClientManager::GetClient(int key)
{
    std::lock_guard<LLockObject> lk(ClientsLock());
    for (LXPCClientListable* c = Clients().head; c; c = c->next)
        if (c->nKey == key)
            return c;
    return nullptr;
}

void LXPCClientManager::AddKeys(int key, LXPCDictionaryKey const* table, bool receive)
{
    if (LXPCClient* c = GetClient(key))
        c->AddKeys(table, receive);
}

void LXPCClientManager::AddKey(int key, char const* name, LXPCDataType type, bool receive)
{
    if (LXPCClient* c = GetClient(key))
        c->AddKey(name, type, receive);
}

void LXPCClientManager::SendMessage(int key, char const* name, unsigned long id,
                                    LList<LXPCDataListable> const& items, bool withReply)
{
    LXPCClient* c = GetClient(key);
    if (!c)
        return;
    std::vector<LXPCData> array;
    for (const LXPCDataListable* p = items.head; p; p = p->next)
        array.push_back(static_cast<const LXPCData&>(*p));
    c->SendMessage(name, id, array.data(), static_cast<unsigned long>(array.size()), withReply);
}

bool LXPCClientManager::Connect(int key, char const* name, unsigned long id, bool machService)
{
    LXPCClient* c = GetClient(key);
    return c && c->Connect(name, id, machService);
}

LXPCObject* LXPCClientManager::CreateEndPoint(int key, char const* name, unsigned long id)
{
    LXPCClient* c = GetClient(key);
    return c ? c->CreateEndPoint(name, id) : nullptr;
}

bool LXPCClientManager::ConnectEndPoint(int key, char const* name, unsigned long id, LXPCObject* endpoint)
{
    LXPCClient* c = GetClient(key);
    return c && c->ConnectEndPoint(name, id, endpoint);
}

bool LXPCClientManager::IsConnectionValid(int key, char const* name, unsigned long id)
{
    LXPCClient* c = GetClient(key);
    return c && c->IsConnectionValid(name, id);
}

void LXPCClientManager::Disconnect(int key, char const* name, unsigned long id)
{
    if (LXPCClient* c = GetClient(key))
        c->Disconnect(name, id);
}

void LXPCClientManager::Suspend(int key, char const* name, unsigned long id)
{
    if (LXPCClient* c = GetClient(key))
        c->Suspend(name, id);
}

void LXPCClientManager::Resume(int key, char const* name, unsigned long id)
{
    if (LXPCClient* c = GetClient(key))
        c->Resume(name, id);
}

// An unknown key leaves found null, and the delete then does nothing.
void LXPCClientManager::Destroy(int key)
{
    LXPCClientListable* found = nullptr;
    {
        std::lock_guard<LLockObject> lk(ClientsLock());
        for (LXPCClientListable* c = Clients().head; c; c = c->next) {
            if (c->nKey == key) {
                found = c;
                break;
            }
        }
        if (found)
            Clients().Remove(found);
    }
    // Deleted outside the lock: ending its connections waits for their queues, whose handlers
    // may be asking the registry for a client.
    delete found;
}

void LXPCClientManager::DestroyAll()
{
    LList<LXPCClientListable> all;
    {
        std::lock_guard<LLockObject> lk(ClientsLock());
        // The chain is moved out and the counter reset under one lock, so a concurrent Create
        // lands either in the old list or in the new one with key 1.
        all.head = Clients().head;
        Clients().head = nullptr;
        nClientCount = 0;
    }
    all.Clear();
}
