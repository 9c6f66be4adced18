// Starting this user's programs at login and at calendar times.
//
// Launch at login is an XDG autostart entry, "$XDG_CONFIG_HOME/autostart/<label>.desktop".
// Scheduled launches are `systemd --user` timers: "<label>.timer" and "<label>.service" in
// "$XDG_CONFIG_HOME/systemd/user", enabled and started through systemctl (an argument vector, never
// a shell). Where no user systemd answers, a timer is left out (the caller logs it).
#pragma once

#include <string>
#include <vector>

namespace platform::launchd {

// --- launch at login
std::string AutostartFolder();
std::string AutostartEntryPath(const std::string& label);
// The entry's text; false when an argument cannot be written into an Exec line (control characters)
// or the program is not an absolute path.
bool FormatAutostartEntry(const std::string& name, const std::vector<std::string>& programArguments,
                          std::string& text);
// Writes the entry (folder made 0700 when missing; file 0600 less the umask, replaced
// atomically). False for an invalid label, unusable arguments, or a failed write.
bool WriteAutostartEntry(const std::string& label, const std::string& name,
                         const std::vector<std::string>& programArguments);
// True when no entry of that label is left.
bool RemoveAutostartEntry(const std::string& label);
// True when an entry of that label exists.
bool HasAutostartEntry(const std::string& label);

// --- calendar launches
// One firing time; -1 in a field means "every". Weekday 0 is Sunday.
struct CalendarEntry {
    int month = -1;
    int day = -1;
    int weekday = -1;
    int hour = -1;
    int minute = -1;
};

std::string UserUnitFolder();
// The OnCalendar= value of one entry, e.g. "Mon *-*-* 08:30:00" or "*-12-31 23:59:00"; empty for
// a field out of range.
std::string FormatOnCalendar(const CalendarEntry& entry);
// The texts of "<label>.timer" and "<label>.service". False when there is no entry, an entry is out
// of range, the program is not an absolute path, or an argument holds control characters.
bool FormatTimerUnits(const std::string& label, const std::string& description,
                      const std::vector<std::string>& programArguments,
                      const std::vector<CalendarEntry>& entries, std::string& timer, std::string& service);

// True when a user systemd answers systemctl.
bool UserSystemdAvailable();
// Writes the two units and enables and starts the timer. False (and nothing left behind) when the
// units cannot be made, no user systemd runs, or systemctl fails.
bool InstallTimer(const std::string& label, const std::string& description,
                  const std::vector<std::string>& programArguments, const std::vector<CalendarEntry>& entries);
// Stops and disables the timer (when a user systemd runs) and deletes both units. True when no unit
// file of the label is left. A service the timer started goes on running.
bool RemoveTimer(const std::string& label);
// True when the timer unit file of the label exists.
bool HasTimer(const std::string& label);

// Tests point this at a stand-in program; empty restores the system's systemctl.
void SetSystemctlForTesting(const std::string& path);

}  // namespace platform::launchd
