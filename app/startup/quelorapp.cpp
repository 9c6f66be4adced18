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
#include <llib/ui/frame/lmainwindow.h>
#include <llib/ui/dialogs/lcrashreport.h>
#include <platform/audio.h>
#include <platform/options.h>
#include <platform/prefs.h>
#include <platform/app.h>
#include <platform/spawn.h>

#include <platform/runloop.h>
#include <platform/ui.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <sys/stat.h>

#include <cerrno>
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

// The file of argument lines that reached no running instance, one a line.
std::string KeptArgumentsPath()
{
    char folder[kLFilePathSize] = {};
    LFile::GetUserDataFolderApp(folder);
    return folder[0] ? std::string(folder) + "/Kept Addresses.txt" : std::string();
}

// Replaces the file whole (a temporary file beside it, then a rename); false when it failed.
bool ReplaceKeptArguments(const std::string& path, const std::string& text)
{
    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fchmod(fd, 0600) == 0;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        ok = w > 0;
        if (ok) done += static_cast<size_t>(w);
    }
    ok = ok && fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

std::string ReadWholeFile(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return text;
    char buffer[4096];
    ssize_t n;
    // Bounded: the file holds a few addresses, never more than a megabyte is taken.
    while (text.size() < (1u << 20) && (n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

}  // namespace

void LAppReportUnreachableInstance(int argc, char** argv)
{
    std::string address;
    for (int i = 1; i < argc && address.empty(); ++i)
        if (argv[i] && std::strncmp(argv[i], kURLSchemePrefix, std::strlen(kURLSchemePrefix)) == 0) address = argv[i];
    const std::string line = platform::app::JoinArguments(argc, argv);
    bool kept = false;
    const std::string path = KeptArgumentsPath();
    if (!address.empty() && !path.empty() && line.find_first_of("\r\n") == std::string::npos) {
        std::string text = ReadWholeFile(path);
        if (!text.empty() && text.back() != '\n') text += '\n';
        kept = ReplaceKeptArguments(path, text + line + "\n");
    }
    std::fprintf(stderr, "Quelor: Quelor is already running but does not answer; end it or try again.\n");
    if (!address.empty()) {
        if (kept)
            std::fprintf(stderr, "Quelor: the address %s is kept and opens at Quelor's next start.\n", address.c_str());
        else
            std::fprintf(stderr, "Quelor: the address %s could not be kept; open it again later.\n", address.c_str());
    }
    LOGF("A start of Quelor could not reach the running instance%s%s", address.empty() ? "" : "; address ",
         address.empty() ? "" : (kept ? "kept: " + address : "lost: " + address).c_str());
}

std::vector<std::string> LAppTakeKeptArguments()
{
    std::vector<std::string> lines;
    const std::string path = KeptArgumentsPath();
    if (path.empty()) return lines;
    const std::string text = ReadWholeFile(path);
    if (text.empty()) return lines;
    ::unlink(path.c_str());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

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
    // When the running one cannot be reached, the start fails where the user sees it, and an
    // address of the program's scheme it carried is kept for the next start.
    bool unreachable = false;
    if (!LApplication::ClaimSingleInstance(gargc, gargv, &unreachable)) {
        if (!unreachable) return 0;
        LAppReportUnreachableInstance(gargc, gargv);
        return 1;
    }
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
    if (run && !LApplication::SessionEndedDuringStartUp()) {
        // Addresses a start could not hand over while another instance ran are opened now.
        for (const std::string& line : LAppTakeKeptArguments())
            platform::runloop::Post([line] { LApplication::EvSecondInstance(line); });
        LAppFollowHelperLog(true);
        platform::runloop::Run();
        LAppFollowHelperLog(false);
    }
    LApplication::onEventLoopFinished = nullptr;
    LApplication::StopWatchingSessionEnd();
    delegate.applicationWillTerminate();
    gAppDelegate = nullptr;
    LApplication::ReleaseSingleInstance();
    return 0;
}
