// The listening half of the message layer: a server accepts connections on a per-user service and
// hands their messages to its callback object. Peers are checked before they are accepted: same
// user, and a program on the accepted list (see platform::ipc::SetAcceptedPrograms).
#pragma once

#include <llib/ipc/lxpcbase.h>

#include <cstdint>
#include <memory>

// The server's callback object: the layer's events plus refused connection attempts.
class LXPCServerEventNotify : public LXPCClientEventNotify {
public:
    using LXPCClientEventNotify::LXPCClientEventNotify;
    // A peer was refused (another user, a program not accepted, a bad process id); nothing of it
    // was read.
    virtual void EvInvalidConnectionAttempt() {}
};

class LXPCServerBase : public LXPCBase {
public:
    // Becomes the process's current server.
    LXPCServerBase(LXPCServerEventNotify* notify, bool validate);
    // Ends every accepted connection, stops listening and clears the current server.
    ~LXPCServerBase() override;

    // Takes an accepted connection: with the validate flag on, a peer without a valid process id
    // is refused (EvInvalidConnectionAttempt); otherwise it is recorded (newest first), gets the
    // layer's handler and is resumed.
    void NewConnectionHandler(std::shared_ptr<platform::ipc::Connection> connection);
    // Ends and forgets the record of that connection; nothing when there is none.
    void Disconnect(long connection);
    // How many connections are recorded.
    unsigned long GetConnectionCount();

    static LXPCServerBase* GetCurrent();

protected:
    void Refused();
    void StopListening();

    LXPCServerEventNotify* pServerNotify;
    bool bValidate;
    LList<LXPCConnection> lConnections;  // newest first
    LLockObject mtxConnections;
    std::shared_ptr<platform::ipc::Listener> spListener;
};

// A server on a named service ("<socket folder>/<name>").
class LXPCMachServer : public LXPCServerBase {
public:
    explicit LXPCMachServer(LXPCServerEventNotify* notify) : LXPCServerBase(notify, true) {}

    // Listens on the service and runs the main run loop until Stop(); false at once when the
    // service cannot be listened on (another live process holds it). `flags` is not used.
    bool Start(char const* serviceName, std::uint64_t flags = 0);
    // Listens without running the loop (for a program that runs its own loop); false on failure.
    bool Listen(char const* serviceName);
    // Ends the run loop entered by Start (from any thread).
    void Stop();
};
