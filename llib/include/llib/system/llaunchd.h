// Starting the program at chosen times: scheduled launches at calendar times and launch at login.
//
// Agent files are launchd-style property lists in this user's agents folder (the one the service
// registry reads, platform::launchd::AgentsFolder()). Loading an agent makes the system start it:
// an agent with "StartCalendarInterval" becomes a `systemd --user` timer (left out, with a log line,
// where no user systemd runs), an agent with "RunAtLoad" true an XDG autostart entry. Unloading
// removes them again. No command is ever run through a shell.
#pragma once

#include <llib/core/ldatetime.h>
#include <llib/core/lfile.h>
#include <llib/data/lplist.h>

class LLaunchd {
public:
    // The agents folder whole; false (path empty) when it is unknown or too long for an LFilePath.
    static bool GetUserLaunchAgentsFolder(LFilePath& path);
    // Writes "<Label>.plist" into the agents folder (made 0700 when missing; the file 0600 less the
    // umask, as all user data). path receives the file's path, or the empty text; false without a
    // valid "Label", when the file's path is too long for an LFilePath, or when the write fails (the file
    // is written under a temporary name 8 bytes longer beside it, so the path must leave room for that).
    static bool WriteToUserLaunchAgentsFolder(const LPlist& plist, LFilePath& path);
    // Unloads the agent, then has the system start it as its file says. False when the file is
    // missing or unreadable, or nothing could be set up.
    static bool LaunchdLoad(char const* path);
    // Removes what loading the agent set up. False when the file is missing or unreadable.
    static bool LaunchdUnload(char const* path);
};

// A calendar launch of the program: daily at the time of day, weekly on the weekdays of the mask
// (bit i = weekday i, 0 = Sunday) at the time of day, or else once a year on the date and time.
class LScheduler {
public:
    bool daily = false;
    bool weekly = false;
    int weekdayMask = 0;

    // The agent "com.tolviksoftware.quelor.schedule.<name>" runs [executable, "-scheduled_launch",
    // arguments (one entry, when not empty)] at the local time of `when`; written and loaded. False
    // only for a name that cannot be part of a file name.
    bool Add(char const* name, char const* executable, char const* arguments, LDateTime const& when);
    // The agent's property list as Add writes it; false for an unusable name.
    bool MakePlist(LPlist& plist, char const* name, char const* executable, char const* arguments,
                   LDateTime const& when) const;
    // Unloads the agent and deletes its file.
    void Delete(char const* name);
};

// The launch-at-login agent: "com.tolviksoftware.quelor" running this program's own path.
// Turns launch at login on: deletes "Settings"/"DisableLaunchAtLogin", writes and loads the agent.
bool LLaunchAtLoginUser();
// True when the agent exists, is loaded and is this program's (a file that is not loaded is
// removed as for LLaunchAtLoginUserRemove).
bool LIsLaunchAtLoginUser();
// True when the file is this program's launch-at-login agent: the label, this program's path as
// entry 0 of "ProgramArguments", "RunAtLoad" true and "KeepAlive" false.
bool LIsLaunchAtLogin(char const* path);
// Turns launch at login off: unloads and deletes the agent, then writes
// "Settings"/"DisableLaunchAtLogin" = "1". False when the file cannot be deleted.
bool LLaunchAtLoginUserRemove();
// Writes the agent file; folder and path receive the agents folder and the file, whole. False (both
// empty, nothing written) when either is too long for an LFilePath.
bool LCreateLaunchAtLoginPlist(LFilePath& folder, LFilePath& path);
