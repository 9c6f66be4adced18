// ctest-labels: core acceptance
// Launch at login and scheduled launches: agent files read by python3's plistlib, the autostart
// entry checked by desktop-file-validate, timer units by systemd-analyze verify, all removed again
// when turned off. systemctl is a recording stand-in, so no real user systemd is touched.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <string>

#include <llib/system/llaunchd.h>
#include <llib/data/lsettings.h>

#include <platform/launchd.h>
#include <platform/services.h>
#include <platform/userjobs.h>

#include "testsupport.h"

namespace {

// Follows symbolic links and asks only for existence, so a folder counts as present and a dangling
// link as absent.
bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::string Setting(const char* name)
{
    char value[260] = {};
    LUserSettingGetString("Settings", name, "<none>", value);
    return value;
}

// A private home and a systemctl stand-in that logs its arguments and answers with `status`.
struct AgentFixture : ::testing::Test {
    // gtest builds a new fixture for each TEST_F, so agents, units and settings written under this
    // home do not carry over from one test to the next.
    qtest::ScopedHome home;
    std::string log;
    void SetUp() override { UseSystemctl(0); }
    // The override is held outside the fixture, so without this reset it would go on naming a
    // script in the home of a finished test.
    void TearDown() override { platform::launchd::SetSystemctlForTesting(""); }
    // May be called again within a test: the script is replaced, but the log path stays the same,
    // so lines from both scripts gather in one file.
    void UseSystemctl(int status) {
        log = home.path() + "/systemctl.log";
        std::string script = home.path() + "/systemctl";
        // "$*" joins the arguments with spaces, so one call becomes one line such as "--user
        // daemon-reload". The append keeps earlier calls, and the line is written before the exit,
        // so failing calls are logged too. The log path sits in single quotes and must not contain
        // one itself.
        qtest::WriteFile(script, "#!/bin/sh\necho \"$*\" >> '" + log + "'\nexit " + std::to_string(status) + "\n");
        ::chmod(script.c_str(), 0755);
        platform::launchd::SetSystemctlForTesting(script);
    }
    // The script creates the log on its first call. Until then there is no file, and "not called"
    // reads as an empty string.
    std::string Log() { return Exists(log) ? qtest::ReadFile(log) : std::string(); }
    // Callers paste paths into single-quoted Python literals, so those paths must be free of
    // quotes and backslashes. A failed run is recorded with EXPECT because ASSERT cannot be used
    // in a function that returns a value; the caller still gets whatever was printed.
    std::string Python(const std::string& code) {
        auto r = qtest::Run({"python3", "-c", code});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
};

TEST_F(AgentFixture, LaunchAtLoginOnOffOn) {
    std::string agent = platform::launchd::AgentsFolder() + "/com.tolviksoftware.quelor.plist";
    std::string entry = platform::launchd::AutostartEntryPath("com.tolviksoftware.quelor");
    EXPECT_FALSE(LIsLaunchAtLoginUser());
    LUserSettingSetString("Settings", "DisableLaunchAtLogin", "1");

    ASSERT_TRUE(LLaunchAtLoginUser());
    EXPECT_EQ(Setting("DisableLaunchAtLogin"), "<none>");
    EXPECT_TRUE(LIsLaunchAtLoginUser());
    std::string program = platform::services::ExecutablePath();
    // Indexing with d[...] raises KeyError for a missing key, so KeepAlive has to be written out
    // as false; leaving it to a default would fail here.
    EXPECT_EQ(Python("import plistlib; d = plistlib.load(open('" + agent + "', 'rb')); "
                     "print(d['Label'], d['ProgramArguments'] == ['" + program + "'], d['RunAtLoad'], d['KeepAlive'])"),
              "com.tolviksoftware.quelor True True False\n");
    struct stat st;
    ASSERT_EQ(::stat(agent.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(platform::launchd::AgentsFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);

    ASSERT_TRUE(Exists(entry));
    if (qtest::HaveProgram("desktop-file-validate")) {
        auto v = qtest::Run({"desktop-file-validate", entry});
        EXPECT_EQ(v.status, 0) << v.out << v.err;
        // The validator can print warnings and still exit with 0, so the output must be empty as
        // well.
        EXPECT_EQ(v.out, "");
    }
    // The newline right after the closing quote shows that the login entry passes no arguments to
    // the program.
    EXPECT_NE(qtest::ReadFile(entry).find("Exec=\"" + program + "\"\n"), std::string::npos);

    ASSERT_TRUE(LLaunchAtLoginUserRemove());
    EXPECT_FALSE(Exists(agent));
    EXPECT_FALSE(Exists(entry));
    EXPECT_EQ(Setting("DisableLaunchAtLogin"), "1");
    EXPECT_FALSE(LIsLaunchAtLoginUser());
    EXPECT_FALSE(LLaunchAtLoginUserRemove());  // nothing left to delete

    ASSERT_TRUE(LLaunchAtLoginUser());  // on again within the same run
    EXPECT_EQ(Setting("DisableLaunchAtLogin"), "<none>");
    EXPECT_TRUE(LIsLaunchAtLoginUser());

    // An agent whose autostart entry went away counts as off and is removed.
    ::unlink(entry.c_str());
    // This query is not a plain read: finding the entry gone, it deletes the agent file itself.
    // The Exists check has to come after it.
    EXPECT_FALSE(LIsLaunchAtLoginUser());
    EXPECT_FALSE(Exists(agent));
}

// Every job file, from either writer, the login entry, the timer units and the settings they
// touch: the user's own (0600) in the user's own folders (0700), under the common umask 022.
TEST_F(AgentFixture, EveryWriterLeavesPrivateFilesInPrivateFolders) {
    const std::string program = platform::services::ExecutablePath();
    // Under 022 a file created with the usual 0666 ends up 0644 and a folder created with 0777
    // ends up 0755, so a writer that leaves its modes to the umask is caught below.
    mode_t oldMask = umask(022);
    // The calls up to the restored umask use EXPECT, not ASSERT: an early return would leave the
    // changed mask in force for the whole process and the tests after this one.
    EXPECT_TRUE(platform::launchd::WriteJob({"com.example.one", {"/bin/true"}, {"com.example.one"}}));
    LPlist plist;
    plist.SetString("Label", "com.example.two");
    LFilePath written;
    EXPECT_TRUE(LLaunchd::WriteToUserLaunchAgentsFolder(plist, written));
    EXPECT_TRUE(LLaunchAtLoginUser());
    LScheduler scheduler;
    EXPECT_TRUE(scheduler.Add("morning", program.c_str(), nullptr, LDateTime(time(nullptr))));
    umask(oldMask);

    // Every file below the data and configuration folders, with its mode, and the modes of the
    // folders the writers made.
    std::string listing = Python(
        "import os\n"
        "home = '" + home.path() + "'\n"
        "for top in ('.config', '.local/share'):\n"
        "    for root, dirs, files in os.walk(os.path.join(home, top)):\n"
        "        for f in files:\n"
        "            p = os.path.join(root, f)\n"
        "            print(oct(os.lstat(p).st_mode & 0o777), 'file', os.path.relpath(p, home))\n"
        "for d in ('" + platform::launchd::AgentsFolder() + "', '" + platform::launchd::UserUnitFolder() + "'):\n"
        "    print(oct(os.stat(d).st_mode & 0o777), 'folder', os.path.relpath(d, home))\n");
    // Guards the mode check below against passing on an empty or partial listing. The timer units
    // are matched by suffix alone.
    for (const char* name : {"com.example.one.plist", "com.example.two.plist", "com.tolviksoftware.quelor.plist",
                             "com.tolviksoftware.quelor.desktop", ".timer", ".service"})
        EXPECT_NE(listing.find(name), std::string::npos) << name << " not written:\n" << listing;
    size_t start = 0;
    // Relies on every line ending in a newline, which print supplies. Without one, find gives
    // npos, end + 1 wraps to 0 and the loop would start over.
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        const std::string line = listing.substr(start, end - start);
        // Mode and kind are matched together, so a file with 0o700 fails just as one with 0o644
        // does. The walk takes in whatever lies below the two top folders, settings files
        // included.
        EXPECT_TRUE(line.starts_with("0o600 file ") || line.starts_with("0o700 folder ")) << line;
        start = end + 1;
    }
}

// Each refused dictionary differs from the accepted one in a single point, so a failure names the
// check that broke. The label is compared with case, the program must be the path of the running
// executable, and KeepAlive must be present, not just false by absence.
TEST_F(AgentFixture, LoginAgentChecks) {
    std::string file = home.path() + "/agent.plist";
    std::string program = platform::services::ExecutablePath();
    struct Case {
        const char* what;
        std::string dict;
        bool ours;
    } cases[] = {
        {"ours", "{'Label': 'com.tolviksoftware.quelor', 'ProgramArguments': ['" + program +
                     "'], 'RunAtLoad': True, 'KeepAlive': False}", true},
        {"moved program", "{'Label': 'com.tolviksoftware.quelor', 'ProgramArguments': ['/opt/old/quelor'], "
                          "'RunAtLoad': True, 'KeepAlive': False}", false},
        {"other label", "{'Label': 'com.tolviksoftware.Quelor', 'ProgramArguments': ['" + program +
                            "'], 'RunAtLoad': True, 'KeepAlive': False}", false},
        {"no KeepAlive", "{'Label': 'com.tolviksoftware.quelor', 'ProgramArguments': ['" + program +
                             "'], 'RunAtLoad': True}", false},
        {"RunAtLoad false", "{'Label': 'com.tolviksoftware.quelor', 'ProgramArguments': ['" + program +
                                "'], 'RunAtLoad': False, 'KeepAlive': False}", false},
        {"empty arguments", "{'Label': 'com.tolviksoftware.quelor', 'ProgramArguments': [], "
                            "'RunAtLoad': True, 'KeepAlive': False}", false},
    };
    for (const auto& c : cases) {
        // The dictionaries are Python literals, and plistlib overwrites the same file for each
        // case, so the reader is tried on files that its own writer did not make.
        Python("import plistlib; plistlib.dump(" + c.dict + ", open('" + file + "', 'wb'))");
        EXPECT_EQ(LIsLaunchAtLogin(file.c_str()), c.ours) << c.what;
    }
    qtest::WriteFile(file, "not a property list");
    EXPECT_FALSE(LIsLaunchAtLogin(file.c_str()));
    EXPECT_FALSE(LIsLaunchAtLogin((home.path() + "/missing.plist").c_str()));
}

TEST_F(AgentFixture, ScheduleAgents) {
    time_t when;
    LDateTime::SetDateTime(when, 2026, 12, 31, 23, 59, 0);
    std::string file = home.path() + "/s.plist";
    // Sends the plist through a file and plistlib, so the comparison covers key names and value
    // types as another reader sees them. The get call prints None when the schedule key is absent,
    // where indexing would raise an error.
    auto dump = [&](const LScheduler& s, const char* args) {
        LPlist plist;
        EXPECT_TRUE(s.MakePlist(plist, "nightly", "/opt/quelor/bin/quelor", args, LDateTime(when)));
        EXPECT_TRUE(plist.WriteToFile(file.c_str()));
        return Python("import plistlib; d = plistlib.load(open('" + file + "', 'rb')); "
                      "print(d['Label'], d['ProgramArguments'], d.get('StartCalendarInterval'))");
    };
    LScheduler once;
    // A launch without daily or weekly keeps month and day but no year, since launchd's calendar
    // intervals have no key for one.
    EXPECT_EQ(dump(once, ""), "com.tolviksoftware.quelor.schedule.nightly ['/opt/quelor/bin/quelor', "
                              "'-scheduled_launch'] {'Month': 12, 'Day': 31, 'Hour': 23, 'Minute': 59}\n");
    LScheduler daily;
    daily.daily = true;
    // Daily drops Month and Day from the same date. The argument text stays one element, space
    // included: '-voice Robot' is not split in two.
    EXPECT_EQ(dump(daily, "-voice Robot"), "com.tolviksoftware.quelor.schedule.nightly ['/opt/quelor/bin/quelor', "
                                           "'-scheduled_launch', '-voice Robot'] {'Hour': 23, 'Minute': 59}\n");
    LScheduler weekly;
    weekly.weekly = true;
    // Bit n selects Weekday n: bits 1 and 5 give 2 + 32 = 34, and the result is a list with one
    // dictionary per chosen day, all at the same hour and minute.
    weekly.weekdayMask = (1 << 1) | (1 << 5);
    EXPECT_EQ(dump(weekly, nullptr),
              "com.tolviksoftware.quelor.schedule.nightly ['/opt/quelor/bin/quelor', '-scheduled_launch'] "
              "[{'Weekday': 1, 'Hour': 23, 'Minute': 59}, {'Weekday': 5, 'Hour': 23, 'Minute': 59}]\n");
    // With no day chosen the plist is still made, but it carries no schedule key at all.
    weekly.weekdayMask = 0;
    EXPECT_EQ(dump(weekly, nullptr), "com.tolviksoftware.quelor.schedule.nightly ['/opt/quelor/bin/quelor', "
                                     "'-scheduled_launch'] None\n");

    LPlist plist;
    // The name becomes the tail of the label, and the label names the files on disk, so a name
    // with path parts could lead out of the agents folder.
    EXPECT_FALSE(once.MakePlist(plist, "../../escape", "/bin/true", nullptr, LDateTime(when)));
    EXPECT_FALSE(once.MakePlist(plist, "", "/bin/true", nullptr, LDateTime(when)));
}

TEST_F(AgentFixture, TimersAddedVerifiedAndDeleted) {
    time_t when;
    LDateTime::SetDateTime(when, 2026, 3, 9, 8, 30, 0);
    std::string program = platform::services::ExecutablePath();
    std::string label = "com.tolviksoftware.quelor.schedule.morning";
    std::string units = platform::launchd::UserUnitFolder() + "/" + label;
    LScheduler s;
    s.weekly = true;
    // 0x3E is binary 0111110: bits 1 to 5 are set, while bit 0 for Sunday and bit 6 for Saturday
    // are clear.
    s.weekdayMask = 0x3E;  // Monday to Friday
    ASSERT_TRUE(s.Add("morning", program.c_str(), "-voice \"Dark Lord\" 100%", LDateTime(when)));
    ASSERT_TRUE(Exists(units + ".timer"));
    ASSERT_TRUE(Exists(units + ".service"));
    std::string timer = qtest::ReadFile(units + ".timer");
    // Weekly schedules take just the time from the date, here 08:30, and write one OnCalendar line
    // for each chosen day.
    EXPECT_NE(timer.find("OnCalendar=Mon *-*-* 08:30:00\n"), std::string::npos);
    EXPECT_NE(timer.find("OnCalendar=Fri *-*-* 08:30:00\n"), std::string::npos);
    EXPECT_EQ(timer.find("Sat"), std::string::npos);
    std::string service = qtest::ReadFile(units + ".service");
    // In the unit file the argument reads "-voice \"Dark Lord\" 100%%". systemd turns \" back into
    // a quote and %% into one percent sign, which alone would start a specifier, so the program
    // receives the text as it was given to Add.
    EXPECT_NE(service.find("ExecStart=\"" + program + "\" \"-scheduled_launch\" \"-voice \\\"Dark Lord\\\" 100%%\"\n"),
              std::string::npos);
    if (qtest::HaveProgram("systemd-analyze")) {
        auto v = qtest::Run({"systemd-analyze", "verify", units + ".timer", units + ".service"});
        EXPECT_EQ(v.status, 0) << v.out << v.err;
    }
    EXPECT_NE(Log().find("--user enable --now " + label + ".timer\n"), std::string::npos) << Log();
    EXPECT_NE(Log().find("--user daemon-reload\n"), std::string::npos);

    // Scheduling the same name again rewrites the units and restarts the timer.
    s.daily = true;
    // weekly and its mask are still set here, so this also pins that daily takes precedence over
    // them.
    ASSERT_TRUE(s.Add("morning", program.c_str(), nullptr, LDateTime(when)));
    // The earlier weekly lines have a day name straight after the equals sign, so this text can
    // match only a daily line.
    EXPECT_NE(qtest::ReadFile(units + ".timer").find("OnCalendar=*-*-* 08:30:00\n"), std::string::npos);
    EXPECT_NE(Log().find("--user disable --now " + label + ".timer\n"), std::string::npos);
    EXPECT_NE(Log().find("--user restart " + label + ".timer\n"), std::string::npos);

    s.Delete("morning");
    EXPECT_FALSE(Exists(units + ".timer"));
    EXPECT_FALSE(Exists(units + ".service"));
    EXPECT_FALSE(Exists(platform::launchd::AgentsFolder() + "/" + label + ".plist"));
}

TEST_F(AgentFixture, NoUserSystemd) {
    // From here on systemctl calls fail, as on a system where no user manager answers.
    UseSystemctl(1);
    time_t when;
    LDateTime::SetDateTime(when, 2026, 3, 9, 8, 30, 0);
    LScheduler s;
    // Add still reports success, because the agent file is written even though the timer cannot be
    // started.
    EXPECT_TRUE(s.Add("later", "/bin/true", nullptr, LDateTime(when)));
    std::string units = platform::launchd::UserUnitFolder() + "/com.tolviksoftware.quelor.schedule.later";
    EXPECT_FALSE(Exists(units + ".timer"));
    EXPECT_FALSE(Exists(units + ".service"));
    // The failure has to be noticed before the enable step, and the unit files must not stay
    // behind.
    EXPECT_EQ(Log().find("enable"), std::string::npos);
    LFilePath path;
    ASSERT_TRUE(LLaunchd::GetUserLaunchAgentsFolder(path));
    EXPECT_TRUE(Exists(std::string(path) + "/com.tolviksoftware.quelor.schedule.later.plist"));
    // Deleting must remove the agent file even while systemctl keeps failing.
    s.Delete("later");
    EXPECT_FALSE(Exists(std::string(path) + "/com.tolviksoftware.quelor.schedule.later.plist"));
}

// The formatters only build text, so this test needs neither the private home nor the script.
TEST(UserJobTexts, ExecLinesKeepArgumentsWhole) {
    std::string text;
    ASSERT_TRUE(platform::launchd::FormatAutostartEntry(
        "Quelor", {"/opt/My App/quelor", "a\"b", "$HOME", "50%", "back\\slash"}, text));
    // Desktop entries are unescaped twice, first as a string value and then as a quoted argument.
    // The file holds "\\$HOME": the first pass leaves \$HOME, the second $HOME. A single backslash
    // therefore becomes four: \\\\, then \\, then \. A percent sign is doubled because it would
    // start a field code.
    EXPECT_NE(text.find("Exec=\"/opt/My App/quelor\" \"a\\\\\"b\" \"\\\\$HOME\" \"50%%\" \"back\\\\\\\\slash\"\n"),
              std::string::npos)
        << text;
    if (qtest::HaveProgram("desktop-file-validate")) {
        qtest::TempDir dir;
        qtest::WriteFile(dir / "x.desktop", text);
        auto v = qtest::Run({"desktop-file-validate", dir / "x.desktop"});
        EXPECT_EQ(v.status, 0) << v.out << v.err;
    }
    EXPECT_FALSE(platform::launchd::FormatAutostartEntry("Quelor", {"relative/quelor"}, text));
    // A raw newline would end the Exec line, and the rest of the argument would be read as a line
    // of its own.
    EXPECT_FALSE(platform::launchd::FormatAutostartEntry("Quelor", {"/bin/true", "two\nlines"}, text));

    std::string timer, service;
    // A timer without calendar entries would never fire, so an empty list is refused.
    EXPECT_FALSE(platform::launchd::FormatTimerUnits("x", "d", {"/bin/true"}, {}, timer, service));
    platform::launchd::CalendarEntry bad;
    // Hours run from 0 to 23, so 24 is the first value past the range.
    bad.hour = 24;
    EXPECT_FALSE(platform::launchd::FormatTimerUnits("x", "d", {"/bin/true"}, {bad}, timer, service));
    EXPECT_FALSE(platform::launchd::FormatTimerUnits("../x", "d", {"/bin/true"}, {{}}, timer, service));
    // {{}} is a list with one entry whose fields are all unset. Each unset field becomes an
    // asterisk and the seconds are 00, so the timer fires every minute.
    ASSERT_TRUE(platform::launchd::FormatTimerUnits("x", "d", {"/bin/echo", "$PATH"}, {{}}, timer, service));
    // systemd expands $PATH in ExecStart, and the doubled dollar sign keeps it as plain text.
    // Desktop entries use a backslash for the same purpose, so the two escapes cannot be shared.
    EXPECT_NE(service.find("ExecStart=\"/bin/echo\" \"$$PATH\"\n"), std::string::npos);
    EXPECT_NE(timer.find("OnCalendar=*-*-* *:*:00\n"), std::string::npos);
}

}  // namespace
