/*
 * Stands in for macOS launch agents on Linux. A property list in the agents folder describes each
 * job, and loading that file turns it into a systemd user timer or a desktop autostart entry. The
 * scheduler builds such a list, writes it and loads it; the launch-at-login functions do the same
 * with one fixed label. The state they share is on disk: the agent file, the timer or entry made
 * from it, and one user setting. Loading and unloading both read the label from the file, so it
 * must be written before a load and deleted only after an unload.
 */
#include <llib/system/llaunchd.h>

#include <llib/core/lfiletake.h>
#include <llib/core/llog.h>
#include <llib/data/lsettings.h>

#include <platform/launchd.h>
#include <platform/prefs.h>
#include <platform/services.h>
#include <platform/userjobs.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr char kLoginLabel[] = "com.tolviksoftware.quelor";
constexpr char kScheduleLabel[] = "com.tolviksoftware.quelor.schedule.";

// Hands a path back whole in the caller's LFilePath, or refuses it (empty, false) when it is too long.
bool Take(LFilePath& out, const std::string& text) { return LFileTakePath(out, text.c_str(), text.size()); }

// Creates the missing parents too: each slash, and the end of the text, closes a prefix to create.
// For "/a/b", i = 2 makes "/a" and i = 4 makes "/a/b". Empty and relative paths are refused.
bool MakeFolders(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return false;
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/')
            continue;
        // A prefix that already exists is the normal case for the upper folders, so EEXIST does
        // not stop the walk.
        if (::mkdir(path.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST is also what mkdir gives when a plain file holds the name, so only this last look
    // tells whether a folder is there.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Quotes pass through unchanged, which is enough for text between tags but not for an attribute
// value.
std::string XmlEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// Uses lstat, so a symbolic link is refused even when it points to a regular file. A null path
// gives false.
bool IsRegularFile(const char* path)
{
    struct stat st;
    return path && ::lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The entries of a "StartCalendarInterval" value: one dictionary or an array of them.
bool CalendarEntries(const LPlistValue& value, std::vector<platform::launchd::CalendarEntry>& entries)
{
    // An absent key leaves its field at the default of CalendarEntry and is no error; one bad
    // value fails the whole entry.
    auto one = [](const LPlistValue& d, platform::launchd::CalendarEntry& e) {
        if (d.kind != LPLIST_DICT)
            return false;
        auto field = [&d](const char* key, int& out) {
            const LPlistValue* v = d.Get(key);
            if (!v)
                return true;
            if (v->kind != LPLIST_INTEGER || v->integer < 0 || v->integer > 59)
                return false;
            out = static_cast<int>(v->integer);
            return true;
        };
        return field("Month", e.month) && field("Day", e.day) && field("Weekday", e.weekday) &&
               field("Hour", e.hour) && field("Minute", e.minute);
    };
    // Entries are appended, and those read before a bad array element stay in the vector, so use
    // it only when the result is true. An empty array succeeds with nothing added.
    if (value.kind == LPLIST_DICT) {
        platform::launchd::CalendarEntry e;
        if (!one(value, e))
            return false;
        entries.push_back(e);
        return true;
    }
    if (value.kind != LPLIST_ARRAY)
        return false;
    for (uint64_t i = 0; i < value.Count(); ++i) {
        platform::launchd::CalendarEntry e;
        if (!one(*value.At(i), e))
            return false;
        entries.push_back(e);
    }
    return true;
}

// On success the agent still holds the parsed dictionary, so callers go on to read further keys
// from it. On failure the outputs may be partly filled.
bool ReadAgent(const char* path, std::string& label, std::vector<std::string>& arguments, LCFDictionary& agent)
{
    if (!IsRegularFile(path) || !agent.CreateFromFullPath(path) || !agent.dictionary)
        return false;
    const LPlistValue* l = agent.dictionary->Get("Label");
    // The label goes on to identify the timer and the autostart entry, so an invalid one ends the
    // read here.
    if (!l || l->kind != LPLIST_STRING || !platform::launchd::IsValidLabel(l->string.c_str()))
        return false;
    label = l->string.c_str();
    arguments.clear();
    // A file without ProgramArguments is accepted with an empty list, since unloading needs just
    // the label. A caller that uses the first argument must check for an empty list.
    if (const LPlistValue* a = agent.dictionary->Get("ProgramArguments")) {
        if (a->kind != LPLIST_ARRAY)
            return false;
        for (uint64_t i = 0; i < a->Count(); ++i) {
            if (a->At(i)->kind != LPLIST_STRING)
                return false;
            arguments.push_back(a->At(i)->string.c_str());
        }
    }
    return true;
}

// With no agents folder the result stays empty instead of becoming a path at the root; callers
// test for that.
std::string LoginAgentPath()
{
    std::string folder = platform::launchd::AgentsFolder();
    return folder.empty() ? folder : folder + "/" + kLoginLabel + ".plist";
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Agent files

bool LLaunchd::GetUserLaunchAgentsFolder(LFilePath& path) { return Take(path, platform::launchd::AgentsFolder()); }

bool LLaunchd::WriteToUserLaunchAgentsFolder(const LPlist& plist, LFilePath& path)
{
    // Emptied first, so every failure below leaves the caller with an empty path.
    path[0] = 0;
    LStringLongTemplate<char> label;
    if (!plist.GetString("Label", label) || !platform::launchd::IsValidLabel(label.c_str()))
        return false;
    std::string folder = platform::launchd::AgentsFolder();
    if (!MakeFolders(folder))
        return false;
    // The file is named after its own label, which lets LScheduler::Delete find it again from the
    // label alone.
    std::string file = folder + "/" + label.c_str() + ".plist";
    // A file whose path cannot be handed back is not written: the caller could not load it.
    if (file.size() >= kLFilePathSize || !plist.WriteToFile(file.c_str()))
        return false;
    return Take(path, file);
}

bool LLaunchd::LaunchdLoad(char const* path)
{
    if (!IsRegularFile(path))
        return false;
    // Clears both the timer and the autostart entry of this label, so a job that changes from one
    // kind to the other leaves nothing of the old kind behind. The result is ignored because
    // loading goes ahead either way.
    LaunchdUnload(path);
    std::string label;
    std::vector<std::string> arguments;
    LCFDictionary agent;
    if (!ReadAgent(path, label, arguments, agent))
        return false;

    // A calendar takes precedence: every path in this branch returns, so an agent that also has
    // RunAtLoad gets a timer and no autostart entry.
    if (const LPlistValue* calendar = agent.dictionary->Get("StartCalendarInterval")) {
        std::vector<platform::launchd::CalendarEntry> entries;
        if (!CalendarEntries(*calendar, entries) || entries.empty())
            return false;
        if (!platform::launchd::UserSystemdAvailable()) {
            LOGF("Scheduled launch %s left out: no systemd user instance runs", label.c_str());
            return false;
        }
        return platform::launchd::InstallTimer(label, "Quelor scheduled launch", arguments, entries);
    }
    // Without a calendar, only a boolean true makes an autostart entry; an agent with neither
    // trigger is reported as not loaded.
    const LPlistValue* atLoad = agent.dictionary->Get("RunAtLoad");
    if (atLoad && atLoad->kind == LPLIST_BOOL && atLoad->boolean)
        return platform::launchd::WriteAutostartEntry(label, "Quelor", arguments);
    return false;
}

bool LLaunchd::LaunchdUnload(char const* path)
{
    if (!IsRegularFile(path))
        return false;
    std::string label;
    std::vector<std::string> arguments;
    LCFDictionary agent;
    if (!ReadAgent(path, label, arguments, agent))
        return false;
    // The timer result is kept aside so that the autostart entry is removed even when the timer
    // removal fails. Both are tried because the file may have been loaded as either kind.
    bool ok = platform::launchd::RemoveTimer(label);
    return platform::launchd::RemoveAutostartEntry(label) && ok;
}

// ---------------------------------------------------------------------------------------------------
// Scheduler

bool LScheduler::MakePlist(LPlist& plist, char const* name, char const* executable, char const* arguments,
                           LDateTime const& when) const
{
    // The inner test keeps a null name out of std::string; the check below then refuses null and
    // empty names before the caller's plist is touched.
    std::string label = std::string(kScheduleLabel) + (name ? name : "");
    if (!name || !name[0] || !platform::launchd::IsValidLabel(label))
        return false;
    plist = LPlist();
    plist.SetString("Label", label.c_str());
    LStringLongTemplate<char> items[3];
    items[0] = executable ? executable : "";
    items[1] = "-scheduled_launch";
    // The extra arguments go in as one item, so "-a -b" reaches the program as a single argument.
    // The count is 3 with them and 2 without.
    unsigned long count = 2;
    if (arguments && arguments[0])
        items[count++] = arguments;
    plist.SetValue("ProgramArguments", items, count);

    time_t moment = when;
    struct tm local {};
    localtime_r(&moment, &local);
    // Daily wins when both flags are set. Keys left out match any value, so Hour 9 with Minute 30
    // alone means 09:30 every day.
    if (daily) {
        LPlist d;
        d.SetInteger("Hour", local.tm_hour);
        d.SetInteger("Minute", local.tm_min);
        plist.SetDictionary("StartCalendarInterval", d);
    } else if (weekly) {
        // Each set bit becomes its own dictionary with the same time: a mask of 34 (bits 1 and 5)
        // gives two entries, Weekday 1 and Weekday 5.
        LPlist days[7];
        unsigned long n = 0;
        for (int day = 0; day < 7; ++day) {
            if (!(weekdayMask & (1 << day)))
                continue;
            days[n].SetInteger("Weekday", day);
            days[n].SetInteger("Hour", local.tm_hour);
            days[n].SetInteger("Minute", local.tm_min);
            ++n;
        }
        // With no day chosen the calendar key is left out, and LaunchdLoad then finds nothing to
        // install.
        if (n > 0)
            plist.SetValue("StartCalendarInterval", days, n);
    } else {
        LPlist d;
        // tm_mon counts from 0 while the calendar counts months from 1, so March is 2 here and 3
        // in the file.
        d.SetInteger("Month", local.tm_mon + 1);
        d.SetInteger("Day", local.tm_mday);
        d.SetInteger("Hour", local.tm_hour);
        d.SetInteger("Minute", local.tm_min);
        plist.SetDictionary("StartCalendarInterval", d);
    }
    return true;
}

bool LScheduler::Add(char const* name, char const* executable, char const* arguments, LDateTime const& when)
{
    LPlist plist;
    if (!MakePlist(plist, name, executable, arguments, when))
        return false;
    char path[kLFilePathSize];
    if (LLaunchd::WriteToUserLaunchAgentsFolder(plist, path))
        LLaunchd::LaunchdLoad(path);
    return true;
}

void LScheduler::Delete(char const* name)
{
    // Must build the label exactly as MakePlist does, or the job could no longer be found.
    std::string label = std::string(kScheduleLabel) + (name ? name : "");
    if (!name || !name[0] || !platform::launchd::IsValidLabel(label))
        return;
    std::string path = platform::launchd::AgentsFolder() + "/" + label + ".plist";
    // Unloading needs a readable agent file. When that fails, the timer is removed by label, which
    // is the kind a calendar job gets. The file goes last because the unload reads it.
    if (!LLaunchd::LaunchdUnload(path.c_str()))
        platform::launchd::RemoveTimer(label);
    ::unlink(path.c_str());
}

// ---------------------------------------------------------------------------------------------------
// Launch at login

bool LCreateLaunchAtLoginPlist(LFilePath& folder, LFilePath& path)
{
    std::string agents = platform::launchd::AgentsFolder();
    std::string file = LoginAgentPath();
    // Paths too long to hand back whole are refused before anything is written.
    bool whole = Take(folder, agents) && Take(path, file);
    // One path may have fitted while the other did not; both are emptied so that the caller never
    // gets half an answer.
    if (!whole)
        folder[0] = path[0] = 0;
    std::string program = platform::services::ExecutablePath();
    if (!whole || agents.empty() || program.empty() || !MakeFolders(agents))
        return false;
    // LIsLaunchAtLogin checks the label, the program path, KeepAlive and RunAtLoad written here,
    // so a change to any of them must be made there as well. The label must also equal
    // kLoginLabel.
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "   <key>Label</key>\n"
        "   <string>com.tolviksoftware.quelor</string>\n"
        "   <key>ProgramArguments</key>\n"
        "   <array>\n"
        "      <string>" + XmlEscape(program) + "</string>\n"
        "   </array>\n"
        "   <key>KeepAlive</key>\n"
        "   <false/>\n"
        "   <key>RunAtLoad</key>\n"
        "   <true/>\n"
        "</dict>\n"
        "</plist>\n";
    return platform::PrefsReplaceFile(file, text);
}

bool LLaunchAtLoginUser()
{
    // Takes back the mark that LLaunchAtLoginUserRemove leaves. The load runs only once the file
    // has been written.
    LUserSettingDeleteItem("Settings", "DisableLaunchAtLogin");
    char folder[kLFilePathSize], path[kLFilePathSize];
    return LCreateLaunchAtLoginPlist(folder, path) && LLaunchd::LaunchdLoad(path);
}

bool LIsLaunchAtLogin(char const* path)
{
    std::string label;
    std::vector<std::string> arguments;
    LCFDictionary agent;
    // ReadAgent accepts a file without arguments, so the empty test must come before arguments[0]
    // is used.
    if (!ReadAgent(path, label, arguments, agent) || label != kLoginLabel || arguments.empty())
        return false;
    // Compared whole: two programs whose paths share their first 4095 bytes are still two programs.
    const std::string& first = arguments[0];
    std::string program = platform::services::ExecutablePath();
    const LPlistValue* atLoad = agent.dictionary->Get("RunAtLoad");
    const LPlistValue* keepAlive = agent.dictionary->Get("KeepAlive");
    // The path must be that of the running program, so an agent written for a copy in another
    // place gives false.
    return !program.empty() && first == program && atLoad && atLoad->kind == LPLIST_BOOL && atLoad->boolean &&
           keepAlive && keepAlive->kind == LPLIST_BOOL && !keepAlive->boolean;
}

bool LIsLaunchAtLoginUser()
{
    std::string path = LoginAgentPath();
    if (path.empty() || !IsRegularFile(path.c_str()))
        return false;
    // A file without its autostart entry is treated as switched off. This query then deletes the
    // file and records the setting, so asking can change stored state.
    if (!platform::launchd::HasAutostartEntry(kLoginLabel)) {
        LLaunchAtLoginUserRemove();
        return false;
    }
    return LIsLaunchAtLogin(path.c_str());
}

bool LLaunchAtLoginUserRemove()
{
    std::string path = LoginAgentPath();
    // The autostart entry is what starts the program at the next login: it goes at once.
    platform::launchd::RemoveAutostartEntry(kLoginLabel);
    // The setting is recorded only when a file was really deleted; a second call in a row returns
    // false and leaves the setting alone.
    if (path.empty() || ::unlink(path.c_str()) != 0)
        return false;
    LUserSettingSetString("Settings", "DisableLaunchAtLogin", "1");
    return true;
}
