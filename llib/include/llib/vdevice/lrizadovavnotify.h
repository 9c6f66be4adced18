// The helper service's message handler: it keeps the endpoint the application registered and hands
// it to the virtual-device plug-in, and on the application's request installs our plug-in bundle
// into the plug-in folder and (re)starts the audio host.
//
//   NEW_ENDPOINT (endpoint)   store it (replacing the earlier one), reply NEW_ENDPOINT_REPLY true,
//                             push SEND_ENDPOINT to the plug-in connection when there is one
//   REQUEST_ENDPOINT          record the connection as the plug-in's; reply SEND_ENDPOINT with the
//                             stored endpoint (no key while none is stored)
//   LOAD_DRIVER (text)        install our own bundle when its version is newer than the installed
//                             one, restart the audio host when something was installed or the
//                             device is missing; reply LOAD_DRIVER_REPLY with the real outcome
//
// The text of LOAD_DRIVER is not used as a path: only our own bundle, from our own install, is ever
// copied. The stored endpoint and the plug-in connection are shared by every connection's queue and
// kept under one lock.
#pragma once

#include <llib/core/llock.h>
#include <llib/ipc/lxpcserver.h>

#include <functional>
#include <string>

// What LOAD_DRIVER works with; the defaults are our own install and this session's audio host.
struct LRIZAdovavInstallEnv {
    std::string sourceBundle;     // our own copy of the bundle
    std::string plugInFolder;     // where it is installed
    std::function<bool()> isDeviceListed;  // listed, with a running audio host behind it
    std::function<bool()> restartAudioHost;

    static LRIZAdovavInstallEnv Default();
};

// What one LOAD_DRIVER did.
struct LRIZAdovavInstallResult {
    bool ok = false;          // the installed bundle is current and the audio host runs as needed
    bool installed = false;   // a newer bundle was copied
    bool restarted = false;   // the audio host was (re)started
    std::string why;          // what failed
};

// Restarts the audio host of this session (see LVADRestartAudioHost); true once it is ready.
bool LRestartCoreAudio();

// The work of LOAD_DRIVER, without the messaging.
LRIZAdovavInstallResult LRIZAdovavInstallDriver(const LRIZAdovavInstallEnv& env);

class LRIZAdovavNotify : public LXPCServerEventNotify {
public:
    LRIZAdovavNotify();
    ~LRIZAdovavNotify() override;

    void SetXPCServer(LXPCServerBase* server);
    void SetInstallEnv(const LRIZAdovavInstallEnv& env);

    void EvConnectionError(long connection, LXPCErrorType type) override;
    void EvMessageSent(long connection) override {}
    void EvMessageReceived(long connection, long message, LList<LXPCDataListable> const& items) override;
    void EvInvalidConnectionAttempt() override;

    // For tests and logs: whether an endpoint is stored, and the plug-in connection (-1: none).
    bool HasStoredEndpoint();
    long GetPlugInConnection();

private:
    void OnNewEndpoint(long connection, long message, LXPCObject* endpoint);
    void OnRequestEndpoint(long connection, long message);
    void OnLoadDriver(long connection, long message, char const* requestedPath);

    LXPCServerBase* pServer = nullptr;
    LLockObject mtxState;              // guards the two fields below
    LXPCObject* pEndpoint = nullptr;   // own reference
    long hPlugInConnection = -1;
    LLockObject mtxInstall;            // one installation at a time
    LRIZAdovavInstallEnv env;
};
