// The maker's other applications: named by a build key, found when installed, launched (argv, no
// shell) and optionally waited for, and handed arguments through a running instance's socket.
//
// Nothing is downloaded and run: an application counts as installed when its program (the
// application key lower-cased) is an executable in PATH, which is where its Debian package puts
// it; a missing application is reported plainly and never fetched from the network.
#pragma once

#include <llib/core/lprocess.h>

namespace platform::ui {
class View;
}

#include <cstddef>
#include <string>
#include <vector>

struct LLaunchApplication {
    bool bWaitToFinish = false;
    const char* szApplication = "";
    const char* szArguments = "";
    const char* szInstalledBy = "";
    // When not empty, the application's arguments instead of `szArguments`, each one argument as it
    // is: a file name that holds blanks or quotes stays one argument and adds none.
    std::vector<std::string> arguments = {};
};

// The product table's look-ups (29 rows: build key, application key, web folder, zip key). A key
// that is not in the table is its own application key; its web folder and zip key are it
// lower-cased.
const char* LLaunchGetApplicationKeyFromBuildKey(const char* buildKey);
void LLaunchGetRemoteFolderFromApplicationKey(char* out, const char* applicationKey);
void LLaunchGetZipKeyFromApplicationKey(char* out, const char* applicationKey);
// The installed program of a build key: its full path, or empty.
std::string LLaunchFindInstalledProgram(const char* buildKey);
bool LIsProgramInstalled(const char* buildKey, bool = false);

// Installs nothing: 0 when the application is installed, else 2 with the error
// "<name> is not installed. Install its package from your distribution to use it."
LProcessResult ProcessDownloadAndInstallApplication(LProcessInterface& pi, const LLaunchApplication& app);
// Runs the installed application with the arguments (the list, else `szArguments` as one argument,
// surrounding double quotes removed), waiting for it to exit when asked (the interface's stop
// request ends the wait with 1).
LProcessResult ProcessLaunchAppleApplication(LProcessInterface& pi, const LLaunchApplication& app);
// Install (when missing) and launch, as the progress dialog's main function does: the result of
// a failed install, else 0.
LProcessResult ProcessLaunchApplicationMain(LProcessInterface& pi, const LLaunchApplication& app);
// The main function of LProcessDialog<LLaunchApplication> (ProcessLaunchApplicationMain): a
// missing program is reported by the dialog's error alert.
LProcessResult Process(LProcessInterface& pi, LLaunchApplication& app);
// Runs the launch under a modal progress dialog titled `caption` over `parent`; true when the
// dialog's result is 0.
bool LLaunchApplicationUnderDialog(platform::ui::View* parent, const char* caption, const LLaunchApplication& app);
// The same with the caption the windows give it: "Run <application>".
bool LLaunchApplicationRun(platform::ui::View* parent, const LLaunchApplication& app);

// The hand-over record: code 2, application (260 bytes), arguments (260 bytes), 32760 reserved.
constexpr std::size_t kLLaunchHandOverSize = 33284;
void LLaunchBuildHandOver(unsigned char* record, const char* application, const char* arguments);
// The running instance's socket: the temporary folder + "/.spipe.<application>".
std::string LLaunchInstanceSocketPath(const char* application);
// Sends the record to a running instance; false when there is no instance or the send fails.
// `instance`, when given, receives the process id of the instance that took it (0 when unknown).
bool LLaunchSendArgumentsToInstance(const char* application, const char* arguments, int* instance = nullptr);
// The same, then, when asked to wait, a progress dialog titled `caption` over `parent` that waits
// until the running instance exits (no second instance is started); true when the record was sent
// (and the wait, if any, ended well).
bool LLaunchSendArgumentsToInstance(platform::ui::View* parent, const char* application, const char* arguments,
                                    bool waitToFinish, const char* caption);
// The wait for the running instance that took a hand-over (the process serving the socket):
// "Waiting for <application>" until it has exited; the interface's stop request ends it with 1.
struct LLaunchWaitForInstance {
    const char* szApplication = "";
    int pid = 0;
};
LProcessResult Process(LProcessInterface& pi, LLaunchWaitForInstance& wait);
// Opens a file in (or hands arguments to) the maker's audio editor "Undalo": a running editor gets
// the text through its socket; otherwise the editor is started with it under a progress dialog
// "Run Undalo". True when it was handed over or started.
bool LLaunchUndalo(platform::ui::View* parent, const char* filePath, bool waitToFinish);
// The Launch menus' editor item: a running editor is brought back (handed "-restore"); otherwise
// it is started with nothing to open under a progress dialog "Run Undalo".
bool LLaunchUndaloRestore(platform::ui::View* parent);
