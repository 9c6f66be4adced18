// Launching the maker's other applications (installed packages only) and handing them arguments.
#include <llib/net/lmakerlaunch.h>

#include <llib/core/lfile.h>
#include <llib/data/lsettings.h>
#include <llib/system/lrunprogram.h>
#include <llib/ui/dialogs/lprogressdialog.h>
#include <platform/spawn.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Finds the related applications installed on this machine, starts them, or hands arguments to a
// copy that is already running. A table turns a build key into an application key, whose
// lower-case form is the program name looked up on PATH. Launching and waiting run as processes
// under a progress dialog, and the dialog's result becomes the return value. The hand-over sends
// one fixed-size record through a local socket named after the application, and can then wait for
// the process at the other end.
struct ProductRow {
    const char* buildKey;
    const char* applicationKey;
    const char* webFolder;
    const char* zipKey;
};

// Two build keys may share an application key, and a lookup by application key takes the first row
// that fits: "Wavora" gives the zip key "wavora", not "wavoraplus". Keep the plain product above
// its variant. The bound must match the number of rows, because spare rows would hold null keys
// that the lookups pass to strcmp.
const ProductRow kProducts[29] = {
    {"Wavora", "Wavora", "wavora", "wavora"},           {"WavoraPlus", "Wavora", "wavora", "wavoraplus"},
    {"DaskerBurn", "DaskerBurn", "burn", "daskerburn"},   {"Scriva", "Scriva", "scriva", "scriva"},
    {"Mixeta", "Mixeta", "mixeta", "mixeta"},             {"Tonalo", "Tonalo", "tonalo", "tonalo"},
    {"Convra", "Convra", "convra", "convra"},             {"Pixelo", "Pixelo", "pixelo", "pixelo"},
    {"Videra", "Videra", "videra", "videra"},             {"VideraPlus", "Videra", "videra", "videraplus"},
    {"Recora", "Recora", "recora", "recora"},             {"Dictra", "Dictra", "dictra", "dictra"},
    {"Transcra", "Transcra", "transcra", "transcra"},     {"Beatro", "Beatro", "beatro", "beatro"},
    {"Ringo", "Ringtonia", "ringtonia", "ringtonia"},     {"Musiva", "Musiva", "musiva", "musiva"},
    {"Photra", "Photra", "photra", "photra"},             {"Slidra", "Slidra", "slidra", "slidra"},
    {"Discra", "Discra", "discra", "discra"},             {"Copira", "Copira", "copira", "copira"},
    {"Fixera", "Fixera", "fixera", "fixera"},             {"Notara", "Notara", "notara", "notara"},
    {"Faxa", "Faxara", "faxara", "faxara"},               {"Invora", "Invora", "invora", "invora"},
    {"Keepra", "Keepra", "keepra", "keepra"},             {"Telra", "Telra", "telra", "telra"},
    {"Switcha", "Switcha", "switcha", "switcha"},         {"Streama", "Streama", "streama", "streama"},
    {"Podra", "Podra", "podra", "podra"},
};

const ProductRow* ByBuildKey(const char* key) {
    for (const ProductRow& r : kProducts)
        if (std::strcmp(r.buildKey, key) == 0) return &r;
    return nullptr;
}
const ProductRow* ByApplicationKey(const char* key) {
    for (const ProductRow& r : kProducts)
        if (std::strcmp(r.applicationKey, key) == 0) return &r;
    return nullptr;
}

// `out` must have room for 260 bytes: up to 259 characters and the terminator. The cast to
// unsigned char is needed because tolower is undefined for negative values.
void CopyLower(char* out, const char* text) {
    std::size_t i = 0;
    for (; text[i] && i < 259; ++i) out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    out[i] = 0;
}

}  // namespace

// A key without a row comes back unchanged, as "Undalo" does. The result may therefore be the
// caller's own pointer and lives only as long as that text.
const char* LLaunchGetApplicationKeyFromBuildKey(const char* buildKey) {
    const ProductRow* r = ByBuildKey(buildKey);
    return r ? r->applicationKey : buildKey;
}

// `out` must hold 260 bytes. The folder need not resemble the key: "DaskerBurn" gives "burn". A
// key without a row is used in lower case.
void LLaunchGetRemoteFolderFromApplicationKey(char* out, const char* applicationKey) {
    const ProductRow* r = ByApplicationKey(applicationKey);
    if (r) std::snprintf(out, 260, "%s", r->webFolder);
    else CopyLower(out, applicationKey);
}

void LLaunchGetZipKeyFromApplicationKey(char* out, const char* applicationKey) {
    const ProductRow* r = ByApplicationKey(applicationKey);
    if (r) std::snprintf(out, 260, "%s", r->zipKey);
    else CopyLower(out, applicationKey);
}

// Returns the full path of the first match in PATH order, or an empty string. The build key
// "Ringo" leads to a search for "ringtonia".
std::string LLaunchFindInstalledProgram(const char* buildKey) {
    char program[260];
    CopyLower(program, LLaunchGetApplicationKeyFromBuildKey(buildKey));
    // The name must be a single path component; a slash in it would take the search out of the
    // listed folders.
    if (!program[0] || std::strchr(program, '/')) return "";
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    // The bound includes the size so that the last entry is handled too. "/usr/bin:/bin" has 13
    // characters: the entries start at 0 and 9, then `at` becomes 14 and the loop ends.
    while (at <= dirs.size()) {
        std::size_t colon = dirs.find(':', at);
        if (colon == std::string::npos) colon = dirs.size();
        const std::string dir = dirs.substr(at, colon - at);
        at = colon + 1;
        // Only absolute folders count. A shell would take an empty entry as the current directory,
        // but here it is skipped.
        if (dir.empty() || dir[0] != '/') continue;
        const std::string candidate = dir + "/" + program;
        struct stat st {};
        // Folders usually pass the execute test as well, so the regular file test is what rules
        // them out.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

bool LIsProgramInstalled(const char* buildKey, bool) { return !LLaunchFindInstalledProgram(buildKey).empty(); }

// Downloads nothing: it succeeds if the program is already there and otherwise asks the user to
// install the package.
LProcessResult ProcessDownloadAndInstallApplication(LProcessInterface& pi, const LLaunchApplication& app) {
    pi.SetStatus("Download install-on-demand", 0);
    pi.SetStatus(app.szApplication, 1);
    if (LIsProgramInstalled(app.szApplication)) return LProcessResultDone;
    pi.SetErrorF("%s is not installed. Install its package from your distribution to use it.", app.szApplication);
    return LProcessResultFailed;
}

LProcessResult ProcessLaunchAppleApplication(LProcessInterface& pi, const LLaunchApplication& app) {
    const std::string program = LLaunchFindInstalledProgram(app.szApplication);
    if (program.empty()) {
        pi.SetErrorF("%s is not installed. Install its package from your distribution to use it.", app.szApplication);
        return LProcessResultFailed;
    }
    // The launched application's settings record that a related program of its maker's is installed.
    LSettingForApplicationSetString(app.szApplication, "Settings", "RelatedProgramsInstalled", "1");
    std::vector<std::string> argv = {program};
    // The argument list wins over the single string, and each of its items reaches the program as
    // one argument.
    if (!app.arguments.empty()) {
        argv.insert(argv.end(), app.arguments.begin(), app.arguments.end());
    } else {
        // The string is passed as a single argument and is not split at spaces. No shell is
        // involved to remove quotes, so one surrounding pair is taken off here; a string of just
        // two quotes becomes empty and adds no argument.
        std::string argument = app.szArguments ? app.szArguments : "";
        if (argument.size() >= 2 && argument.front() == '"' && argument.back() == '"')
            argument = argument.substr(1, argument.size() - 2);
        if (!argument.empty()) argv.push_back(argument);
    }
    platform::spawn::Options options;
    // The program is already a full path, so a second PATH search is not wanted.
    options.searchPath = false;
    const platform::spawn::Child child = platform::spawn::Spawn(argv, options);
    if (!child) {
        pi.SetErrorF("%s could not be started.", app.szApplication);
        return LProcessResultFailed;
    }
    const pid_t pid = child.pid;
    if (!app.bWaitToFinish) {
        // Somebody has to collect the exit status of a child nobody waits for, or it would remain
        // as a zombie process.
        platform::spawn::ReapInBackground(pid);
        return LProcessResultDone;
    }
    pi.SetStatusF(0, "Waiting for %s", app.szApplication);
    pi.SetStatusF(1, "%s will resume when %s has exited.", "Quelor", app.szApplication);
    for (;;) {
        int status = 0;
        // WNOHANG returns at once while the child runs, which lets the loop notice a stop request
        // between short waits. The exit status is not examined, so a program that ends with an
        // error still counts as done.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return LProcessResultDone;
        if (done < 0 && errno != EINTR) return LProcessResultFailed;
        if (pi.IsToStop()) {
            // Stopping ends the wait, not the launched program, which runs on and is collected in
            // the background.
            platform::spawn::ReapInBackground(pid);
            return LProcessResultStopped;
        }
        pi.ProcessWait(50);
    }
}

LProcessResult ProcessLaunchApplicationMain(LProcessInterface& pi, const LLaunchApplication& app) {
    if (!LIsProgramInstalled(app.szApplication)) {
        const LProcessResult r = ProcessDownloadAndInstallApplication(pi, app);
        if (r != LProcessResultDone) return r;
    }
    ProcessLaunchAppleApplication(pi, app);
    return LProcessResultDone;
}

LProcessResult Process(LProcessInterface& pi, LLaunchApplication& app) { return ProcessLaunchApplicationMain(pi, app); }

bool LLaunchApplicationUnderDialog(platform::ui::View* parent, const char* caption, const LLaunchApplication& app) {
    // The dialog needs a record it may change, so it gets a copy. Texts the record points to still
    // belong to the caller and must last until Open returns.
    LLaunchApplication record = app;
    LProcessDialog<LLaunchApplication> dialog(caption, &record);
    // Set before opening, so a dialog that closes without a result from the process counts as a
    // failure.
    dialog.result = LProcessResultFailed;
    dialog.Open(parent);
    return dialog.result == LProcessResultDone;
}

bool LLaunchApplicationRun(platform::ui::View* parent, const LLaunchApplication& app) {
    const std::string caption = std::string("Run ") + app.szApplication;
    return LLaunchApplicationUnderDialog(parent, caption.c_str(), app);
}

// The layout is a 4-byte code at 0, the application at 4 and the arguments at 264, each text cut
// to 259 characters. `record` must have kLLaunchHandOverSize bytes, and clearing it first keeps
// stray memory out of the unused parts.
void LLaunchBuildHandOver(unsigned char* record, const char* application, const char* arguments) {
    std::memset(record, 0, kLLaunchHandOverSize);
    const std::int32_t code = 2;
    std::memcpy(record, &code, 4);
    std::snprintf(reinterpret_cast<char*>(record + 4), 260, "%s", application ? application : "");
    std::snprintf(reinterpret_cast<char*>(record + 264), 260, "%s", arguments ? arguments : "");
}

// The name goes into the path with its case unchanged, so the receiving instance must use the same
// spelling.
std::string LLaunchInstanceSocketPath(const char* application) {
    LFilePath folder = {};
    LFile::GetTempFolder(folder);
    return std::string(folder) + "/.spipe." + application;
}

// True means the whole record was handed to the socket, not that the instance has acted on it.
// `instance` may be null; otherwise it receives the other process's id, or 0 if that is not known.
bool LLaunchSendArgumentsToInstance(const char* application, const char* arguments, int* instance) {
    if (instance) *instance = 0;
    const std::string path = LLaunchInstanceSocketPath(application);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path and its terminator must fit the fixed address field, and a slash in the name would
    // point to another folder.
    if (path.size() >= sizeof addr.sun_path || std::strchr(application, '/')) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // Non-blocking, so an instance that does not read cannot freeze the caller inside send; the
    // loop below waits with poll instead.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    std::vector<unsigned char> record(kLLaunchHandOverSize);
    LLaunchBuildHandOver(record.data(), application, arguments);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ucred peer{};
    socklen_t peerSize = sizeof peer;
    if (ok && instance && getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) == 0) *instance = peer.pid;
    std::size_t sent = 0;
    // Only a poll that times out after 200 ms spends from this, two units each time. The 7500th
    // timeout finds 2 left and gives up, after 25 minutes without progress in total.
    int budget = 15000;
    while (ok && sent < record.size()) {
        // A send may take only part of the record, so it continues from `sent`. Without
        // MSG_NOSIGNAL, an instance that closed its end would raise SIGPIPE, which by default ends
        // this program.
        const ssize_t n = send(fd, record.data() + sent, record.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += std::size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            ok = false;
            break;
        }
        pollfd p{fd, POLLOUT, 0};
        const int r = poll(&p, 1, 200);
        if (r < 0 && errno != EINTR) ok = false;
        else if (r == 0) {
            if (budget < 3) ok = false;
            budget -= 2;
        }
    }
    close(fd);
    return ok && sent == record.size();
}

LProcessResult Process(LProcessInterface& pi, LLaunchWaitForInstance& wait) {
    // With 0 or a negative id, kill would address process groups instead of one process, so an
    // unknown instance fails here.
    if (wait.pid <= 0) return LProcessResultFailed;
    pi.SetStatusF(0, "Waiting for %s", wait.szApplication);
    pi.SetStatusF(1, "%s will resume when %s has exited.", "Quelor", wait.szApplication);
    // Signal 0 delivers nothing and only tests whether the process exists. EPERM also means that
    // it exists, under another user. waitpid would not work, since the instance is not a child of
    // this program.
    while (kill(wait.pid, 0) == 0 || errno == EPERM) {
        if (pi.IsToStop()) return LProcessResultStopped;
        pi.ProcessWait(100);
    }
    return LProcessResultDone;
}

bool LLaunchSendArgumentsToInstance(platform::ui::View* parent, const char* application, const char* arguments,
                                    bool waitToFinish, const char* caption) {
    int instance = 0;
    if (!LLaunchSendArgumentsToInstance(application, arguments, &instance)) return false;
    if (!waitToFinish) return true;
    // Starting the application again would open a second, empty instance here: the one that
    // took the arguments is waited for instead.
    LLaunchWaitForInstance wait{application, instance};
    LProcessDialog<LLaunchWaitForInstance> dialog(caption, &wait);
    dialog.result = LProcessResultFailed;
    dialog.Open(parent);
    return dialog.result == LProcessResultDone;
}

// Tries a running instance first and starts the program if there is none or the hand-over fails. A
// null path is treated as an empty one.
bool LLaunchUndalo(platform::ui::View* parent, const char* filePath, bool waitToFinish) {
    const char* path = filePath ? filePath : "";
    char program[260];
    CopyLower(program, LLaunchGetApplicationKeyFromBuildKey("Undalo"));
    if (LIsApplicationRunning(program) &&
        LLaunchSendArgumentsToInstance(parent, "Undalo", path, waitToFinish, "Run Undalo"))
        return true;
    // ProcessLaunchAppleApplication takes these quotes off again, so an empty path starts the
    // program without an argument. The string must outlive the dialog, which reads it through the
    // record below.
    const std::string quoted = std::string("\"") + path + "\"";
    const LLaunchApplication app{waitToFinish, "Undalo", quoted.c_str(), ""};
    return LLaunchApplicationUnderDialog(parent, "Run Undalo", app);
}

// "-restore" travels in the place of a file path. When the program is not running, it is started
// without arguments.
bool LLaunchUndaloRestore(platform::ui::View* parent) {
    char program[260];
    CopyLower(program, LLaunchGetApplicationKeyFromBuildKey("Undalo"));
    if (LIsApplicationRunning(program) && LLaunchUndalo(parent, "-restore", false)) return true;
    return LLaunchApplicationUnderDialog(parent, "Run Undalo", LLaunchApplication{false, "Undalo", "", ""});
}
