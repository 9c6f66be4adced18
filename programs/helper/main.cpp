// com.tolviksoftware.Quelor.RizAdovav: the helper service.
//
// Usage: com.tolviksoftware.Quelor.RizAdovav [--accept=PROGRAM]... | --help | --version
//   Peers are accepted when they run as this user and are one of our programs (the application and
//   the audio host of this install); --accept names one more program to accept, by absolute path.
#include <llib/vdevice/lrizadovavnotify.h>
#include <llib/vdevice/lvadbundle.h>
#include <llib/vdevice/lrizadovavkeys.h>
#include <llib/vdevice/lvadinstaller.h>

#include <llib/core/llog.h>
#include <llib/devices/lsounddevice.h>

#include <llib/core/lversion.h>
#include <llib/ipc/lxpcserver.h>

#include <platform/ipc.h>
#include <platform/options.h>
#include <platform/runloop.h>

#include "htext.h"

#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// The property lists the helper carries, as the service registry and installers read them.
__attribute__((used, section(".quelor_launchd_plist"))) const char kLaunchdPlist[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\">\n<dict>\n"
    "\t<key>Label</key>\n\t<string>com.tolviksoftware.Quelor.RizAdovav</string>\n"
    "\t<key>MachServices</key>\n\t<dict>\n"
    "\t\t<key>com.tolviksoftware.Quelor.RizAdovav</key>\n\t\t<true/>\n\t</dict>\n"
    "</dict>\n</plist>\n";

__attribute__((used, section(".quelor_info_plist"))) const char kInfoPlist[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\">\n<dict>\n"
    "\t<key>CFBundleIdentifier</key>\n\t<string>com.tolviksoftware.Quelor.RizAdovav</string>\n"
    "\t<key>CFBundleInfoDictionaryVersion</key>\n\t<string>6.0</string>\n"
    "\t<key>CFBundleName</key>\n\t<string>QuelorRizadovav</string>\n"
    "\t<key>CFBundleVersion</key>\n\t<string>9.04</string>\n"
    "</dict>\n</plist>\n";

namespace {

// SIGTERM, SIGINT and SIGHUP end the service cleanly, on the run loop: the signal only writes a
// byte here.
int gQuitPipe[2] = {-1, -1};

extern "C" void OnQuitSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    (void)!::write(gQuitPipe[1], &byte, 1);
    errno = saved;
}

void EndOnQuitSignals(LXPCMachServer* server)
{
    if (::pipe2(gQuitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    platform::runloop::WatchFd(gQuitPipe[0], platform::runloop::kFdReadable, [server](int, unsigned int) {
        server->Stop();
        return false;
    });
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

// The running application holds its instance lock (a file in the private socket folder, named
// after its instance id) for its whole life, whatever ends it: the kernel lets the lock go when the
// process goes, also when it is killed. When the application hands the helper its endpoint, a
// thread waits for that lock to be let go; if the system's default input is still the virtual
// device then, the application ended without giving the input back (killed, crashed), and the
// helper gives it back, to the input the application remembered as the user's. The lock is taken
// shared and let go at once, so a new start of the application is never held off by it.
constexpr char kApplicationInstanceLock[] = "com.tolviksoftware.quelor.instance.lock";

class HelperNotify : public LRIZAdovavNotify {
public:
    void EvMessageReceived(long connection, long message, LList<LXPCDataListable> const& items) override
    {
        for (const LXPCDataListable* p = items.head; p; p = p->next)
            if (std::strcmp(p->szName, kXPCKeyNewEndpoint) == 0)
                WatchApplication();
        LRIZAdovavNotify::EvMessageReceived(connection, message, items);
    }

private:
    static void WatchApplication()
    {
        static std::atomic<bool> watching{false};
        if (watching.exchange(true))
            return;
        const std::string path = platform::ipc::SocketFolder() + "/" + kApplicationInstanceLock;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        // No lock file, or a lock nobody holds: no application instance runs (a program of ours
        // that links the device on its own), so there is nothing to watch.
        if (fd < 0 || ::flock(fd, LOCK_SH | LOCK_NB) == 0) {
            if (fd >= 0)
                ::close(fd);
            watching = false;
            return;
        }
        std::thread([fd] {
            while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
            }
            ::flock(fd, LOCK_UN);
            ::close(fd);
            watching = false;
            platform::runloop::Post([] { GiveDefaultInputBack(); });
        }).detach();
    }

    static void GiveDefaultInputBack()
    {
        // A clean quit has given the input back before it let its lock go; so has a quit that
        // never switched it. Only the virtual device left as the default input is taken back
        // (the application may have been killed between switching the input and noting that it
        // did, so the note is not asked for).
        int current = -1;
        char uid[260] = {};
        int virtualIndex = -1;
        unsigned virtualId = 0;
        if (!LSoundRecordDevice::GetDefaultSoundRecordDevice(current, uid) ||
            !LSoundRecordDevice::FindDeviceByName(kLVADDeviceName, virtualIndex, virtualId) || current != virtualIndex)
            return;  // the user chose another input meanwhile: theirs stays
        if (LVADRestoreDefaultInput())
            LOG("helper: the application ended without giving the default input back; it is given back now");
        else
            LOG("helper: the application ended without giving the default input back, and its input is gone");
    }
};

}  // namespace

int main(int argc, char** argv)
{
    platform::options::Program options(
        kLVADHelperLabel, "",
        "Quelor's helper service: installs the virtual device's plug-in for this user, starts\n"
        "the audio host that publishes \"Quelor Virtual Device\" and connects Quelor to it.\n"
        "Started on demand by Quelor; it runs until it is sent SIGTERM.",
        kQuelorVersion);
    options.options.push_back({"accept", "PROGRAM", "Accept connections from this program too (an absolute path)", true, {}});
    std::vector<std::string> rest;
    if (const int status = platform::options::Read(options, argc, argv, rest); status >= 0)
        return status;
    for (const std::string& extra : options.options[0].values)
        if (extra.empty() || extra[0] != '/')
            return platform::options::Misused(options, "--accept needs an absolute path, not '" + extra + "'");
    if (!rest.empty())
        return platform::options::Misused(options, "unexpected argument '" + rest[0] + "'");
    LHelperLibraryInit();
    std::vector<std::string> accepted;
    for (const char* program : {kLVADApplicationName, kLVADAudioHostName}) {
        std::string path = LVADOwnProgramPath(program);
        if (!path.empty())
            accepted.push_back(path);
    }
    accepted.insert(accepted.end(), options.options[0].values.begin(), options.options[0].values.end());
    ::signal(SIGPIPE, SIG_IGN);
    platform::ipc::SetAcceptedPrograms(accepted);

    // The audio host is started again at once when it is killed or crashes, leaving its device
    // silent on the sound server.
    LVADAudioHostWatch hostWatch;

    auto* notify = new HelperNotify();
    auto* server = new LXPCMachServer(notify);
    notify->SetXPCServer(server);
    server->AddKeys(arRIZAdovavTxKeys, true);
    server->AddKeys(arRIZAdovavRxKeys, false);
    EndOnQuitSignals(server);
    // Runs until a quit signal (the socket is removed on the way out) or the process is killed;
    // false at once when another helper holds the service.
    const bool served = server->Start(kRIZAdovavServiceName);
    if (!served)
        std::fprintf(stderr, "%s: the service is taken or cannot be listened on\n", argv[0]);
    // The pid file of an audio host that has ended (with the same signal, say) goes too; a host
    // that runs on keeps it, its device still working without us.
    if (served)
        LVADForgetEndedAudioHost(500);
    delete server;
    delete notify;
    return 0;
}
