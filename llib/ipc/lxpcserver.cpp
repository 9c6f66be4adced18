/*
 * Accepts incoming connections, keeps a record for each in a list guarded by mtxConnections, and
 * serves them from the run loop. Start calls Listen, which routes accepted connections to
 * NewConnectionHandler and refused ones to Refused, then blocks until Stop quits the loop.
 * Disconnect unlinks a record by its handle. Destruction stops delivery and listening before it
 * drops the remaining records.
 */
#include <llib/ipc/lxpcserver.h>

#include <platform/ipc.h>
#include <platform/runloop.h>

#include <atomic>
#include <mutex>

using platform::ipc::Connection;
using platform::ipc::Listener;

namespace {
std::atomic<LXPCServerBase*> gServer{nullptr};
}

LXPCServerBase::LXPCServerBase(LXPCServerEventNotify* notify, bool validate)
    : LXPCBase(notify), pServerNotify(notify), bValidate(validate)
{
    gServer = this;
}

LXPCServerBase::~LXPCServerBase()
{
    LXPCServerBase* self = this;
    // The pointer is cleared if it still names this object: with servers A and then B constructed,
    // destroying A leaves B as the current one.
    gServer.compare_exchange_strong(self, nullptr);
    StopDelivery();
    StopListening();
    LList<LXPCConnection> all;
    {
        std::lock_guard<LLockObject> lk(mtxConnections);
        // Moving the head to a local list lets Clear run after the lock is released.
        all.head = lConnections.head;
        lConnections.head = nullptr;
    }
    all.Clear();
    pServerNotify = nullptr;
}

LXPCServerBase* LXPCServerBase::GetCurrent() { return gServer.load(); }

void LXPCServerBase::Refused()
{
    if (Delivering() && pServerNotify)
        pServerNotify->EvInvalidConnectionAttempt();
}

void LXPCServerBase::NewConnectionHandler(std::shared_ptr<Connection> connection)
{
    if (!connection)
        return;
    // The socket's peer check has run already (user and program). Process ids are not bounded
    // further: the system's pid limit, not a fixed number, says what is valid.
    if (bValidate && connection->Peer().pid <= 0) {
        connection->Cancel();
        Refused();
        return;
    }
    auto* record = new LXPCConnection();
    record->Attach(std::move(connection));
    std::lock_guard<LLockObject> lk(mtxConnections);
    // The record is listed and set up under one lock, so Disconnect cannot find and delete it
    // halfway through its setup.
    lConnections.AddHead(record);
    SetupConnectionHandlerAndResume(*record);
}

void LXPCServerBase::Disconnect(long connection)
{
    LXPCConnection* found = nullptr;
    {
        std::lock_guard<LLockObject> lk(mtxConnections);
        for (LXPCConnection* p = lConnections.head; p; p = p->next) {
            if (p->hConnection == connection) {
                found = p;
                break;
            }
        }
        if (found)
            lConnections.Remove(found);
    }
    // Deleted outside the lock; for an unknown handle this is a null pointer and nothing happens.
    delete found;
}

unsigned long LXPCServerBase::GetConnectionCount()
{
    std::lock_guard<LLockObject> lk(mtxConnections);
    return static_cast<unsigned long>(lConnections.Count());
}

void LXPCServerBase::StopListening()
{
    if (spListener) {
        // The handlers capture this, so they are dropped before the listener is cancelled.
        spListener->SetHandlers(nullptr, nullptr);
        spListener->Cancel();
        spListener.reset();
    }
}

bool LXPCMachServer::Listen(char const* serviceName)
{
    if (spListener || !serviceName)
        return false;
    auto listener = Listener::CreateService(serviceName);
    if (!listener)
        return false;
    listener->SetHandlers([this](std::shared_ptr<Connection> c) { NewConnectionHandler(std::move(c)); },
                          [this](const platform::ipc::PeerInfo&, const std::string&) { Refused(); });
    spListener = listener;
    // Resumed last, with the handlers and spListener already in place.
    listener->Resume();
    return true;
}

bool LXPCMachServer::Start(char const* serviceName, std::uint64_t flags)
{
    (void)flags;
    if (!Listen(serviceName))
        return false;
    platform::runloop::Run();
    StopListening();
    return true;
}

void LXPCMachServer::Stop() { platform::runloop::Quit(); }
