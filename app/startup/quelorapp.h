// The program's start: the process set-up, the command-line modes that end at once, the
// application delegate that carries the main dialog through its life, and the first-run
// installation that copies the stock voices into the shared data folder.
#pragma once

#include <string>
#include <vector>

class MainDialog;
struct LAppleEvent;

// ---- Process-wide values of the start

// The command line as the program sees it: argv without a desktop session argument ("-psn...")
// in position 1, ended by a null entry. Written once at start, read from any thread after.
extern int gargc;
extern char** gargv;
// Set when the first argument is "-installer".
extern bool bInstallerShouldRun;

// The version every record of the installation carries (kQuelorVersion).
#include <llib/core/lversion.h>

// Prepares the process: the main thread's name, the command line, the locale, the open-file
// limit. Always true. The user's file-creation mask is kept: files are made private by their
// modes, never by clearing it.
bool LUnixAppInitCommon(int argc, char** argv);
void LUnixAppCopyCommandLineArguments(int argc, char** argv);
// Sets the process locale once from the user's environment (or the stored "AppleLocale") and
// answers the name the first call found, whatever category later calls pass.
const char* LGetLocale(int category);
// True when the program was started by one of its own scheduled launches.
bool LAppIsAppRunScheduled();

// Keeps the record of who installed the program consistent with this version.
void LAppInstallerRecordUpdate();
// The command-line modes that end the process: true (with the exit status) when one matched.
bool LAppRunCommandLineMode(int& status);

// The whole program: set-up, modes, then the application until it quits; the exit status.
int QuelorMain(int argc, char** argv);
// The application: the display, the delegate's launch, the main loop, the delegate's end.
int LAppRun();
// A start that found another instance running but could not hand it its arguments: says so on
// standard error and in the log, and keeps an address of the program's scheme it carried (in the
// user data folder's "Kept Addresses.txt") for the next start.
void LAppReportUnreachableInstance(int argc, char** argv);
// The argument lines kept that way, taken (the file is removed): the running instance hears them
// as lines handed over by a later start.
std::vector<std::string> LAppTakeKeptArguments();
// Follows the day log file (once a second, on the main loop) for the helper service's lines about
// the audio host (paused after ending again and again, running again) and shows them in the log
// window too; false stops.
void LAppFollowHelperLog(bool follow);

// Ends a running launch-at-login start of the program (what the system set up for it).
void LAppWithdrawLaunchAtLogin();

// ---- The application delegate: the main dialog's owner.

class LAppDelegate {
public:
    LAppDelegate() = default;
    ~LAppDelegate();
    LAppDelegate(const LAppDelegate&) = delete;
    LAppDelegate& operator=(const LAppDelegate&) = delete;

    // Installation and the main dialog; false when the application must end at once.
    bool applicationWillFinishLaunching();
    // The start-up checks, the window and its first showing; false when the application must end.
    bool applicationDidFinishLaunching();
    bool applicationShouldTerminateAfterLastWindowClosed() const;
    // Installation duties left for the exit, the main dialog deleted, launch at login withdrawn
    // when the user turned it off.
    void applicationWillTerminate();
    void applicationWillHide();
    void applicationWillUnhide();
    // Open, reopen, quit and open-address events (dropped while there is no main dialog).
    int handleAppleEvent(const LAppleEvent& event);

    MainDialog* pMainDialog = nullptr;
};

// The running application's delegate (null outside LAppRun).
extern LAppDelegate* gAppDelegate;

// ---- First-run installation

// True when an installation is due: never installed, another version, or a program file newer
// than the last installation.
bool LUnixInstallShouldInstall();
// Runs the installation when it is due (the copy on a thread of its own while the main thread
// shows the related-programs offer, then waits for the copy; ticked programs are handed to a
// second copy of the program); true: go on starting this process.
bool Install();
// Ends the installation thread's referral lookup, if one still runs (at the program's end).
void LInstallEndBackgroundThread();
// The installation steps the installation thread runs: referral text, stock files, settings.
bool LInstallerMain();
// Copies the files of `from` into `to` (folders recursively): a file already there is replaced
// only when its path relative to `root` is one of the stock files that are always renewed.
void LInstallCopyFolderFiles(const char* root, const char* from, const char* to);
// Records the installation in the settings and renews the stock voices folder.
void LUnixInstallCommon();
// True when the path relative to the install folder names a stock file that is always renewed.
bool LInstallIsNormalOverwrite(const char* relativePath);
// The folder the stock files come from: "install" of the program's resources (in the build tree,
// the folder the build writes the stock voices into).
std::string LInstallGetInstallFolder();
// Adds the program to the desktop's application menu (its .desktop entry and icon in the user's
// data folder, which also make it the handler of "tolvik.quelor:" addresses); nothing when an
// entry for this program is there already. False when it could not be written.
bool LInstallAddDesktopEntry();
// True when an installation put a desktop entry for Quelor into the program's own prefix or one of
// the system's data folders ($XDG_DATA_DIRS): then no per-user entry is written.
bool LInstallHasInstalledDesktopEntry();
// The entry's text for the program at `exe` with the icon (a name or a path).
std::string LInstallDesktopEntryText(const std::string& exe, const std::string& icon);
