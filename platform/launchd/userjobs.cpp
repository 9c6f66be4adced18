/*
 * Turns launch requests into files that a Linux desktop session and the user's systemd manager
 * understand: desktop entries for launch at login, and a timer with its service for calendar
 * launches. The Format functions validate and build text without touching the disk; the Write and
 * Install functions then make the folder and replace the files. Labels name the files and pass
 * through IsValidLabel before a path is used. Calendar launches also need systemctl, run through
 * RunSystemctl, while autostart entries need files alone. The path set for systemctl is the one
 * piece of shared state, guarded by a mutex.
 */
#include <platform/launchd.h>
#include <platform/spawn.h>
#include <platform/userjobs.h>
#include <platform/prefs.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform::launchd {

namespace {

// The configuration counterpart of the data folder lookup: absolute values only, and empty when
// neither variable gives one.
std::string ConfigHome()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.config";
    return std::string();
}

// Makes the folder and its missing parents; new folders get the mode (before the umask).
bool MakeFolders(const std::string& path, mode_t mode)
{
    if (path.empty() || path[0] != '/')
        return false;
    // For "/a/b" this makes "/a" and then "/a/b". EEXIST is accepted on the way; the stat at the
    // end settles whether the last part is a folder, and there a link to a folder is good enough.
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/')
            continue;
        std::string part = path.substr(0, i);
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Replaces the file with the text through the shared replacement (0600 less the umask).
bool WriteFileAtomically(const std::string& path, const std::string& text)
{
    return platform::PrefsReplaceFile(path, text);
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

bool Exists(const std::string& path)
{
    struct stat st;
    // lstat sees the name itself, so a link whose target is gone still exists.
    return ::lstat(path.c_str(), &st) == 0;
}

bool HasControlCharacters(const std::string& s)
{
    // The unsigned type matters: with a signed char the bytes of UTF-8 text would be negative and
    // count as below 0x20.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

// Guards gSystemctl, which may be set while another thread looks the program up.
std::mutex gSystemctlLock;
std::string gSystemctl;

// Returns the path set by SetSystemctlForTesting if there is one, else the first executable
// candidate, else an empty string. The string is copied under the lock, so the caller holds no
// reference to shared state.
std::string Systemctl()
{
    {
        std::lock_guard<std::mutex> lock(gSystemctlLock);
        if (!gSystemctl.empty())
            return gSystemctl;
    }
    for (const char* p : {"/usr/bin/systemctl", "/bin/systemctl"})
        if (::access(p, X_OK) == 0)
            return p;
    return std::string();
}

// Runs systemctl --user with the arguments, its output discarded; true when it exited with 0.
bool RunSystemctl(const std::vector<std::string>& arguments)
{
    std::string program = Systemctl();
    if (program.empty())
        return false;
    std::vector<std::string> argv{program, "--user"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return platform::spawn::Run(argv) == 0;
}

// An argument of a desktop entry's Exec line: always quoted, with the characters that stay special
// inside quotes escaped, "%" doubled (field codes), and then every backslash doubled once more,
// since the value itself is a string of the key file.
std::string DesktopExecArgument(const std::string& a)
{
    std::string q = "\"";
    for (char c : a) {
        // For the argument a$b this pass gives "a\$b" with its quotes, and the second pass below
        // makes it "a\\$b". A single backslash thus ends up as four.
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            q += '\\';
        if (c == '%')
            q += '%';
        q += c;
    }
    q += '"';
    // This must be a separate pass over the finished text, because it also has to double the
    // backslashes that the first pass added.
    std::string v;
    for (char c : q) {
        if (c == '\\')
            v += '\\';
        v += c;
    }
    return v;
}

// An argument of a unit's ExecStart: double-quoted with backslash and quote escaped, "%"
// specifiers and "$" variable references doubled so the text reaches the program as it is.
std::string UnitExecArgument(const std::string& a)
{
    std::string q = "\"";
    for (char c : a) {
        // Here one pass is enough: 50% becomes "50%%" and $HOME becomes "$$HOME", both within the
        // quotes.
        if (c == '"' || c == '\\')
            q += '\\';
        if (c == '%')
            q += '%';
        if (c == '$')
            q += '$';
        q += c;
    }
    return q + '"';
}

// The program must be an absolute path. Control characters are refused in all arguments because
// both file formats are line-based: a newline would end the value and start a new key. Later
// arguments may be empty, and are then written as a pair of quotes.
bool UsableArguments(const std::vector<std::string>& args)
{
    if (args.empty() || args[0].empty() || args[0][0] != '/')
        return false;
    for (const auto& a : args)
        if (HasControlCharacters(a))
            return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Launch at login

std::string AutostartFolder()
{
    std::string config = ConfigHome();
    return config.empty() ? config : config + "/autostart";
}

std::string AutostartEntryPath(const std::string& label)
{
    std::string folder = AutostartFolder();
    return folder.empty() ? folder : folder + "/" + label + ".desktop";
}

// Builds the desktop entry in text. On failure text is left empty, so an earlier value cannot be
// mistaken for a result.
bool FormatAutostartEntry(const std::string& name, const std::vector<std::string>& programArguments,
                          std::string& text)
{
    text.clear();
    if (!UsableArguments(programArguments) || name.empty() || HasControlCharacters(name))
        return false;
    std::string exec;
    for (const auto& a : programArguments) {
        // The test for a separator works even after an empty argument, since a quoted argument has
        // at least two characters.
        if (!exec.empty())
            exec += ' ';
        exec += DesktopExecArgument(a);
    }
    std::string escapedName;
    for (char c : name) {
        // The name is a plain string value, so it needs only its backslashes doubled, without the
        // quoting that Exec requires.
        if (c == '\\')
            escapedName += '\\';
        escapedName += c;
    }
    text = "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name=" + escapedName + "\n"
           "Exec=" + exec + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
    return true;
}

bool WriteAutostartEntry(const std::string& label, const std::string& name,
                         const std::vector<std::string>& programArguments)
{
    std::string text;
    // Everything is validated before the folder is made, so bad input leaves nothing on disk.
    if (!IsValidLabel(label) || !FormatAutostartEntry(name, programArguments, text))
        return false;
    std::string folder = AutostartFolder();
    if (folder.empty() || !MakeFolders(folder, 0700))
        return false;
    return WriteFileAtomically(AutostartEntryPath(label), text);
}

bool RemoveAutostartEntry(const std::string& label)
{
    if (!IsValidLabel(label))
        return true;  // no entry can have such a name
    std::string path = AutostartEntryPath(label);
    // Without a configuration folder there can be no entry, which counts as success.
    return path.empty() || RemoveFile(path);
}

bool HasAutostartEntry(const std::string& label)
{
    return IsValidLabel(label) && !AutostartFolder().empty() && Exists(AutostartEntryPath(label));
}

// ---------------------------------------------------------------------------------------------------
// Calendar launches

std::string UserUnitFolder()
{
    std::string config = ConfigHome();
    return config.empty() ? config : config + "/systemd/user";
}

// Gives a systemd calendar expression, or an empty string when a field is out of range. A field of
// -1 means that it does not restrict the time: weekday 1, hour 9, minute 0 and the rest -1 give
// "Mon *-*-* 09:00:00".
std::string FormatOnCalendar(const CalendarEntry& e)
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    auto inRange = [](int v, int lo, int hi) { return v == -1 || (v >= lo && v <= hi); };
    if (!inRange(e.month, 1, 12) || !inRange(e.day, 1, 31) || !inRange(e.weekday, 0, 7) ||
        !inRange(e.hour, 0, 23) || !inRange(e.minute, 0, 59))
        return std::string();
    auto field = [](int v) {
        if (v < 0)
            return std::string("*");
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d", v);
        return std::string(buf);
    };
    std::string s;
    // Both 0 and 7 stand for Sunday, as 7 % 7 is 0.
    if (e.weekday >= 0)
        s = std::string(kDays[e.weekday % 7]) + " ";
    s += "*-" + field(e.month) + "-" + field(e.day) + " " + field(e.hour) + ":" + field(e.minute) + ":00";
    return s;
}

// Builds both units or neither: the outputs are cleared first and set only after every entry and
// argument has passed.
bool FormatTimerUnits(const std::string& label, const std::string& description,
                      const std::vector<std::string>& programArguments,
                      const std::vector<CalendarEntry>& entries, std::string& timer, std::string& service)
{
    timer.clear();
    service.clear();
    if (!IsValidLabel(label) || entries.empty() || !UsableArguments(programArguments) ||
        HasControlCharacters(description))
        return false;
    std::string calendars;
    for (const auto& e : entries) {
        std::string c = FormatOnCalendar(e);
        if (c.empty())
            return false;
        // Several OnCalendar lines in one timer add up, so the timer fires for each of the
        // entries.
        calendars += "OnCalendar=" + c + "\n";
    }
    std::string desc;
    for (char c : description) {
        // systemd expands "%" specifiers in descriptions too, so 50% has to be written as 50%%.
        if (c == '%')
            desc += '%';
        desc += c;
    }
    std::string exec;
    for (const auto& a : programArguments) {
        if (!exec.empty())
            exec += ' ';
        exec += UnitExecArgument(a);
    }
    // The label goes in unescaped, since the characters that IsValidLabel allows include neither
    // "%" nor spaces.
    timer = "[Unit]\nDescription=" + desc + "\n\n[Timer]\n" + calendars + "Unit=" + label +
            ".service\n\n[Install]\nWantedBy=timers.target\n";
    service = "[Unit]\nDescription=" + desc + "\n\n[Service]\nType=exec\nExecStart=" + exec + "\n";
    return true;
}

// show-environment has to ask the running user manager, so it fails when systemctl is installed
// but no manager answers.
bool UserSystemdAvailable() { return RunSystemctl({"show-environment"}); }

// Writes the units and activates the timer, returning true only if all steps succeed. The manager
// is probed before anything is written, so a session without systemd is left untouched.
bool InstallTimer(const std::string& label, const std::string& description,
                  const std::vector<std::string>& programArguments, const std::vector<CalendarEntry>& entries)
{
    std::string timer, service;
    if (!FormatTimerUnits(label, description, programArguments, entries, timer, service))
        return false;
    if (!UserSystemdAvailable())
        return false;
    std::string folder = UserUnitFolder();
    if (folder.empty() || !MakeFolders(folder, 0700))
        return false;
    std::string base = folder + "/" + label;
    // The order matters: the service is there before the timer that names it, and the manager
    // reloads its units before it is told to enable one. The first failure skips the rest.
    bool ok = WriteFileAtomically(base + ".service", service) && WriteFileAtomically(base + ".timer", timer) &&
              RunSystemctl({"daemon-reload"}) && RunSystemctl({"enable", "--now", label + ".timer"});
    // An existing timer of the same label picks up the new calendar only when restarted.
    ok = ok && RunSystemctl({"restart", label + ".timer"});
    // Takes away whatever was written, so that a failure does not leave half of the pair behind.
    if (!ok)
        RemoveTimer(label);
    return ok;
}

bool RemoveTimer(const std::string& label)
{
    if (!IsValidLabel(label))
        return true;
    std::string folder = UserUnitFolder();
    if (folder.empty())
        return true;
    std::string base = folder + "/" + label;
    // Remembered now, because the files are gone by the time of the last reload.
    bool had = Exists(base + ".timer") || Exists(base + ".service");
    // Disabling comes before the removal: systemctl reads the [Install] section of the unit file
    // to find which links to delete.
    if (had && UserSystemdAvailable())
        RunSystemctl({"disable", "--now", label + ".timer"});
    bool ok = RemoveFile(base + ".timer");
    // RemoveFile stands first in the expression so that the service file is removed even if the
    // timer file could not be.
    ok = RemoveFile(base + ".service") && ok;
    if (had && UserSystemdAvailable())
        RunSystemctl({"daemon-reload"});
    // The result speaks for the files alone; failures of systemctl are not reported.
    return ok;
}

bool HasTimer(const std::string& label)
{
    // Tells whether the unit file exists, not whether the timer is active.
    return IsValidLabel(label) && !UserUnitFolder().empty() && Exists(UserUnitFolder() + "/" + label + ".timer");
}

void SetSystemctlForTesting(const std::string& path)
{
    std::lock_guard<std::mutex> lock(gSystemctlLock);
    // An empty path brings back the lookup in the standard places.
    gSystemctl = path;
}

}  // namespace platform::launchd
