/*
 * Serves the helper's side of the message exchange: it hands the application's endpoint on to the
 * plug-in and installs the driver bundle on request. EvMessageReceived sends each item to a
 * handler by its key. The endpoint and the plug-in's connection handle share mtxState, so
 * whichever of the two arrives first, the endpoint reaches the plug-in in a reply or a push.
 * Installation runs under mtxInstall instead, which keeps a slow restart of the audio host from
 * blocking endpoint traffic.
 */
#include <llib/vdevice/lrizadovavnotify.h>

#include <llib/core/llog.h>
#include <llib/vdevice/lvadbundle.h>
#include <llib/vdevice/lrizadovavkeys.h>

#include <platform/launchd.h>

#include <cstring>
#include <mutex>

namespace {

LXPCDataListable* NewItem(const LXPCData& item)
{
    auto* p = new LXPCDataListable();
    // Assigns just the LXPCData part, leaving the node's list links as its constructor set them.
    static_cast<LXPCData&>(*p) = item;
    return p;
}

}  // namespace

bool LRestartCoreAudio() { return LVADRestartAudioHost(); }

LRIZAdovavInstallEnv LRIZAdovavInstallEnv::Default()
{
    LRIZAdovavInstallEnv e;
    e.sourceBundle = LVADOwnBundlePath(kLVADDriverName);
    e.plugInFolder = LVADPlugInFolder();
    // Needs both the listed device and a running host process, so a device left behind by a dead
    // host does not count as up.
    e.isDeviceListed = &LVADIsDeviceUp;
    e.restartAudioHost = &LRestartCoreAudio;
    return e;
}

// Copies the bundle only when it is newer, then makes sure that the audio host is running with it.
// r.ok is set only at the end, so each early return reports failure, with the reason in r.why.
LRIZAdovavInstallResult LRIZAdovavInstallDriver(const LRIZAdovavInstallEnv& env)
{
    LRIZAdovavInstallResult r;
    const std::string installed = env.plugInFolder + "/" + kLVADDriverName;
    // "0" stands for a missing bundle on either side, so any real version above zero installs over
    // nothing, and a missing source never replaces an installed bundle.
    const std::string installedVersion = LVADPathExists(installed) ? LVADBundleVersion(installed) : "0";
    const std::string newVersion = env.sourceBundle.empty() ? "0" : LVADBundleVersion(env.sourceBundle);

    // Runs of digits compare as numbers: 1.10 against 1.9 is newer, because 10 has more digits
    // than 9. An equal or older version skips the copy and goes on to the device check.
    if (LVADCompareVersions(newVersion.c_str(), installedVersion.c_str()) > 0) {
        // An older installation goes first, with the registration of its helper.
        const std::string old = env.plugInFolder + "/" + kLVADOldDriverName;
        if (LVADPathExists(old)) {
            // A failed removal is logged and does not stop the new installation.
            if (!LVADRemoveTree(old))
                LOGF("helper: could not remove %s", old.c_str());
            platform::launchd::RemoveJob(kLVADOldHelperLabel);
        }
        if (!LVADCopyBundle(env.sourceBundle, env.plugInFolder, kLVADDriverName, &r.why)) {
            LOGF("helper: installing the plug-in failed: %s", r.why.c_str());
            return r;
        }
        r.installed = true;
        LOGF("helper: installed plug-in version %s over %s", newVersion.c_str(), installedVersion.c_str());
    } else if (!LVADPathExists(installed)) {
        // Reached when nothing is installed and the source is no newer than "0", for example when
        // no source bundle was found.
        r.why = "no plug-in bundle to install";
        LOGF("helper: %s", r.why.c_str());
        return r;
    }

    // The audio host loads bundles when it starts: it is restarted for a new bundle, or when the
    // device is not up (the host ended or never ran). A working device is left alone.
    bool listed = !r.installed && env.isDeviceListed && env.isDeviceListed();
    if (!listed) {
        // With the default environment this waits for the new host to report ready, for up to ten
        // seconds, after ending any old one.
        if (!env.restartAudioHost || !env.restartAudioHost()) {
            r.why = "the audio host could not be started";
            LOGF("helper: %s", r.why.c_str());
            return r;
        }
        r.restarted = true;
    }
    r.ok = true;
    return r;
}

LRIZAdovavNotify::LRIZAdovavNotify() : LXPCServerEventNotify(false, true), env(LRIZAdovavInstallEnv::Default()) {}

LRIZAdovavNotify::~LRIZAdovavNotify()
{
    std::lock_guard<LLockObject> lk(mtxState);
    if (pEndpoint)
        pEndpoint->Release();
    pEndpoint = nullptr;
}

// Stored without a lock, while the event handlers read it on arrival of a message, so set it
// before events can come in. Until then messages are dropped.
void LRIZAdovavNotify::SetXPCServer(LXPCServerBase* server) { pServer = server; }

void LRIZAdovavNotify::SetInstallEnv(const LRIZAdovavInstallEnv& e)
{
    std::lock_guard<LLockObject> lk(mtxInstall);
    env = e;
}

bool LRIZAdovavNotify::HasStoredEndpoint()
{
    std::lock_guard<LLockObject> lk(mtxState);
    return pEndpoint != nullptr;
}

long LRIZAdovavNotify::GetPlugInConnection()
{
    std::lock_guard<LLockObject> lk(mtxState);
    return hPlugInConnection;
}

void LRIZAdovavNotify::EvConnectionError(long connection, LXPCErrorType type)
{
    // An interruption keeps the connection and its stored handle; other errors drop both.
    if (type == LXPCErrorConnectionInterrupted)
        return;
    {
        std::lock_guard<LLockObject> lk(mtxState);
        // Only the plug-in's own connection clears the handle; an error on another one leaves
        // pushes working. The lock is released before Disconnect is called.
        if (connection == hPlugInConnection)
            hPlugInConnection = -1;
    }
    if (pServer)
        pServer->Disconnect(connection);
}

void LRIZAdovavNotify::EvInvalidConnectionAttempt() { LOG("helper: refused a connection"); }

void LRIZAdovavNotify::EvMessageReceived(long connection, long message, LList<LXPCDataListable> const& items)
{
    if (!pServer)
        return;
    // One message may hold several requests, handled in list order. Items with other keys are
    // skipped.
    for (const LXPCDataListable* p = items.head; p; p = p->next) {
        if (std::strcmp(p->szName, kXPCKeyNewEndpoint) == 0)
            OnNewEndpoint(connection, message, LXPCObject::FromItem(*p));
        else if (std::strcmp(p->szName, kXPCKeyRequestEndpoint) == 0)
            OnRequestEndpoint(connection, message);
        else if (std::strcmp(p->szName, kXPCKeyLoadDriver) == 0)
            OnLoadDriver(connection, message, static_cast<char const*>(p->Pointer()));
    }
}

void LRIZAdovavNotify::OnNewEndpoint(long connection, long message, LXPCObject* endpoint)
{
    if (!endpoint)
        return;
    {
        std::lock_guard<LLockObject> lk(mtxState);
        // Retained before the old one is released, so receiving the same object again cannot free
        // it in between.
        endpoint->Retain();
        if (pEndpoint)
            pEndpoint->Release();
        pEndpoint = endpoint;
    }
    LList<LXPCDataListable> reply;
    reply.AddHead(NewItem(LRIZAdovavBoolItem(kXPCKeyNewEndpointReply, true)));
    pServer->SendReply(connection, message, reply);

    // Pushed under the lock: the plug-in's connection is only dropped after its handle is cleared
    // under the same lock, so the handle cannot go stale while it is used here. Sends never wait
    // for the peer.
    std::lock_guard<LLockObject> lk(mtxState);
    // pEndpoint is read again here because the lock was released for the reply, and a newer
    // endpoint may have taken its place. If no plug-in has asked yet, nothing is pushed and its
    // later request collects the endpoint.
    if (hPlugInConnection != -1 && pEndpoint) {
        LList<LXPCDataListable> msg;
        msg.AddHead(NewItem(LRIZAdovavObjectItem(kXPCKeySendEndpoint, pEndpoint)));
        pServer->SendMessage(hPlugInConnection, msg, false);
    }
}

void LRIZAdovavNotify::OnRequestEndpoint(long connection, long message)
{
    LXPCObject* endpoint = nullptr;
    {
        std::lock_guard<LLockObject> lk(mtxState);
        // The latest requester becomes the target of pushes. Recording it under the same lock as
        // the endpoint read leaves no gap: an endpoint stored later finds this handle and is
        // pushed.
        hPlugInConnection = connection;
        // This extra reference keeps the endpoint alive while the reply is built and sent outside
        // the lock, even if OnNewEndpoint replaces it meanwhile.
        if (pEndpoint)
            endpoint = pEndpoint->Retain();
    }
    LList<LXPCDataListable> reply;
    // Without an endpoint the reply holds no key: the plug-in then waits for a push.
    if (endpoint)
        reply.AddHead(NewItem(LRIZAdovavObjectItem(kXPCKeySendEndpoint, endpoint)));
    pServer->SendReply(connection, message, reply);
    if (endpoint)
        endpoint->Release();
}

void LRIZAdovavNotify::OnLoadDriver(long connection, long message, char const* requestedPath)
{
    // The path the application names is only logged: what is installed is our own bundle.
    LRIZAdovavInstallResult result;
    {
        // Held for the whole installation, so two requests run one after the other and
        // SetInstallEnv cannot change env midway.
        std::lock_guard<LLockObject> lk(mtxInstall);
        LOGF("helper: plug-in requested (%s); installing from %s", requestedPath ? requestedPath : "",
             env.sourceBundle.c_str());
        result = LRIZAdovavInstallDriver(env);
    }
    LList<LXPCDataListable> reply;
    // The application learns only success or failure; the reason stays in the log.
    reply.AddHead(NewItem(LRIZAdovavBoolItem(kXPCKeyLoadDriverReply, result.ok)));
    pServer->SendReply(connection, message, reply);
}
