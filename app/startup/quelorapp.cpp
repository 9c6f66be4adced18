// The program's start and the application delegate.
#include "quelorapp.h"

#include <llib/audiofile/limaadpcm.h>
#include <llib/core/ldebug.h>
#include <llib/core/lfile.h>
#include <llib/core/llog.h>
#include <llib/data/lsettings.h>
#include <llib/system/lcomponent.h>
#include <llib/system/lprocessrun.h>
#include <llib/system/lrealtime.h>
#include <llib/ui/frame/lapplication.h>
#include <llib/ui/dialogs/lcrashreport.h>
#include <platform/audio.h>
#include <platform/options.h>
#include <platform/prefs.h>
#include <platform/spawn.h>

#include <platform/runloop.h>
#include <platform/ui.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mainwindow/maindialog.h"
#include "maker/makerfirstrun.h"
#include "maker/makerwiring.h"

LAppDelegate* gAppDelegate = nullptr;
int gargc = 0;
char** gargv = nullptr;
bool bInstallerShouldRun = false;

namespace {

bool gLocaleDone = false;
const char* gLocaleName = nullptr;

const char* Argument(int i) { return i < gargc ? gargv[i] : nullptr; }

bool ArgumentIs(int i, const char* text)
{
    const char* a = Argument(i);
    return a && std::strcmp(a, text) == 0;
}

// "-call_launchctl_script": the deferred script of a launch-agent change, run by bash from an
// argument vector (never a command line put together from the path).
int RunLaunchAgentScript(const char* path)
{
    struct stat st;
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    const auto child = platform::spawn::Spawn({"/bin/bash", path});
    if (child) platform::spawn::Wait(child.pid);
    return 0;
}

}  // namespace

void LUnixAppCopyCommandLineArguments(int argc, char** argv)
{
    std::free(gargv);  // a second copy replaces the first
    gargv = static_cast<char**>(std::calloc(static_cast<size_t>(argc) + 1, sizeof(char*)));
    gargc = 0;
    for (int i = 0; i < argc; ++i) {
        if (i == 1 && argv[i] && std::strncmp(argv[i], "-psn", 4) == 0) continue;
        gargv[gargc++] = argv[i];
    }
    gargv[gargc] = nullptr;
}

const char* LGetLocale(int category)
{
    if (gLocaleDone) return gLocaleName;
    gLocaleDone = true;
    // The user's environment names the locale; a stored "AppleLocale" stands in when it names none.
    const char* set = std::setlocale(LC_ALL, "");
    if (!set) {
        char stored[260] = {};
        LUserSettingGetString("", "AppleLocale", "", stored);
        stored[5] = 0;
        if (stored[0]) std::setlocale(LC_ALL, stored);
    }
    const char* name = std::setlocale(category, nullptr);
    gLocaleName = name ? strdup(name) : nullptr;
    return gLocaleName;
}

bool LUnixAppInitCommon(int argc, char** argv)
{
    LDebugThreadSetName("MAIN");
    LUnixAppCopyCommandLineArguments(argc, argv);
    LGetLocale(LC_ALL);
    // Every WAV the program opens decodes the codecs that plug into the reader (IMA ADPCM, MP3).
    LAudioFileRegisterWaveCodecs();
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        rlim_t want = 4096;
        if (limit.rlim_max != RLIM_INFINITY && want > limit.rlim_max) want = limit.rlim_max;
        limit.rlim_cur = want;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    return true;
}

bool LAppIsAppRunScheduled() { return gargc >= 2 && (ArgumentIs(1, "-sevendays") || ArgumentIs(1, "-surveysched")); }

void LAppInstallerRecordUpdate()
{
    char version[260] = {};
    LUserSettingGetString("Software", "InstalledByVersion", "", version);
    if (version[0]) {
        if (std::strcmp(version, kQuelorVersion) != 0) {
            LUserSettingDeleteItem("Software", "InstalledBy");
            LUserSettingDeleteItem("Software", "InstalledByVersion");
        }
        return;
    }
    char by[260] = {};
    LUserSettingGetString("Software", "InstalledBy", "", by);
    if (by[0]) LUserSettingSetString("Software", "InstalledByVersion", kQuelorVersion);
}

bool LAppRunCommandLineMode(int& status)
{
    if (gargc < 2) return false;
    const char* first = Argument(1);
    if (gargc >= 3) {
        if (ArgumentIs(1, "-exe")) {
            status = LProcessAsExeRun(Argument(2)) == 0 ? 0 : 1;
            return true;
        }
        if (ArgumentIs(1, "-call_launchctl_script")) {
            status = RunLaunchAgentScript(Argument(2));
            return true;
        }
        if (ArgumentIs(1, "-elevated")) {
            status = 1;
            return true;
        }
    }
    if (ArgumentIs(1, "-installer")) bInstallerShouldRun = true;
    if (std::strncmp(first, "-installrelated", 15) == 0) {
        // The related programs the first-run installation handed over; no voice engine starts.
        status = LInstallRelatedChainHandle(gargc >= 3 ? Argument(2) : "");
        return true;
    }
    if (gargc == 2 && ArgumentIs(1, "-crashhandler")) {
        LDebugCrashHandlerBugReport();
        status = 0;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------
// The application delegate.

LAppDelegate::~LAppDelegate() { delete pMainDialog; }

bool LAppDelegate::applicationWillFinishLaunching()
{
    if (!Install()) return false;
    pMainDialog = new MainDialog;
    return true;
}

bool LAppDelegate::applicationDidFinishLaunching()
{
    if (!pMainDialog) return true;
    return pMainDialog->AppStart(gargc, gargv);
}

bool LAppDelegate::applicationShouldTerminateAfterLastWindowClosed() const
{
    return !pMainDialog || pMainDialog->AppWindowDestroyed();
}

void LAppDelegate::applicationWillTerminate()
{
    char value[32] = {};
    LUserSettingGetString("Settings", "ContinueInstallAtExit", "", value);
    if (value[0] && std::strcmp(value, "0") != 0) {
        // Written back only when the entry is there, so a failed write is tried again next time.
        if (LInstallAddDesktopEntry()) LUserSettingSetString("Settings", "ContinueInstallAtExit", "0");
    }
    delete pMainDialog;
    pMainDialog = nullptr;
    LInstallEndBackgroundThread();
    value[0] = 0;
    LUserSettingGetString("Settings", "DisableLaunchAtLogin", "", value);
    if (value[0] && std::strcmp(value, "0") != 0) {
        LUserSettingDeleteItem("Settings", "DisableLaunchAtLogin");
        LAppWithdrawLaunchAtLogin();
    }
}

void LAppDelegate::applicationWillHide()
{
    if (pMainDialog) pMainDialog->EvHide();
}

void LAppDelegate::applicationWillUnhide()
{
    if (pMainDialog) pMainDialog->EvShow();
}

int LAppDelegate::handleAppleEvent(const LAppleEvent& event)
{
    return pMainDialog ? pMainDialog->AppEvent(event) : 0;
}

// ---------------------------------------------------------------------------------------------------

int QuelorMain(int argc, char** argv)
{
    // --help and --version answer before anything else: no display, no settings, no sound server.
    // The program's own modes ("-installrelated", "-crashhandler"...) are single-dash words it reads
    // itself below.
    platform::options::Program program(
        "quelor", "[FILE...|tolvik.quelor:ADDRESS]",
        "Changes your voice in real time and publishes it as the microphone \"Quelor Virtual\n"
        "Device\" for any chat or recording program. A sound file given opens for processing\n"
        "through a voice; a tolvik.quelor: address is handed to the running Quelor.",
        kQuelorVersion);
    program.keepSingleDashWords = true;
    std::vector<std::string> rest;
    if (const int status = platform::options::Read(program, argc, argv, rest); status >= 0) return status;
    LUnixAppInitCommon(argc, argv);
    // Audio threads ask RealtimeKit where the limits refuse them real-time scheduling; the sound
    // server library's delivery thread (the microphone's audio) is raised as it starts.
    LThreadUseRealtimeKit();
    platform::audio::SetDeliveryThreadStart([] { LRaiseCallingAudioThread(); });
    QuelorMakerRegisterNotices();
    QuelorMakerWireExitSequence();
    QuelorMakerWireHelp();
    LAppInstallerRecordUpdate();
    int status = 0;
    if (LAppRunCommandLineMode(status)) return status;
    LComponentInstallBundledComponentsFromResourcesFolder();
    LComponentSetPermissionsForAllComponents();
    return LAppRun();
}

int LAppRun()
{
    if (!platform::ui::Init()) {
        std::fprintf(stderr, "Quelor: no display can be opened (is DISPLAY set?)\n");
        LOG("Quelor: no display can be opened");
        return 1;
    }
    // A second start hands its arguments to the running one, which comes forward, and ends here.
    if (!LApplication::ClaimSingleInstance(gargc, gargv)) return 0;
    LAppDelegate delegate;
    gAppDelegate = &delegate;
    // A polite end asked by the session, the system or a terminal (SIGTERM, SIGHUP, SIGINT, the
    // desktop's session manager, a shutdown) goes through the window's own exit, so unsaved voices
    // are asked about and the default input is given back.
    LApplication::WatchSessionEnd();
    // The loop ends once the main window has been torn down.
    LApplication::onEventLoopFinished = [] { platform::runloop::Quit(); };
    const bool run = delegate.applicationWillFinishLaunching() && !LApplication::SessionEndedDuringStartUp() &&
                     delegate.applicationDidFinishLaunching();
    if (run && !LApplication::SessionEndedDuringStartUp()) platform::runloop::Run();
    LApplication::onEventLoopFinished = nullptr;
    LApplication::StopWatchingSessionEnd();
    delegate.applicationWillTerminate();
    gAppDelegate = nullptr;
    LApplication::ReleaseSingleInstance();
    return 0;
}
