// ctest-labels: voices
// ctest-links: quelor_app
// The program's start without a window: the command line as the program keeps it, the modes that
// end the process, the installer record, and the first-run installation that copies the stock
// voices into the shared data folder and records itself in the settings (read back with plistlib).
#include <gtest/gtest.h>

#include <llib/core/lfile.h>
#include <llib/data/lsettings.h>
#include <llib/net/lmakerservices.h>
#include <llib/sound/lwavefile.h>

#include <startup/quelorapp.h>
#include <voices/quelordata.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "appfixture.h"
#include "storedsettings.h"
#include "testsupport.h"

using apptest::StoredSettings;

namespace {

std::string SharedFolder()
{
    char shared[kLFilePathSize];
    LFile::GetSharedDataFolderApp(shared);
    return shared;
}

std::vector<std::string> Args(std::vector<std::string> argv)
{
    std::vector<char*> raw;
    static std::vector<std::string> keep;
    keep = std::move(argv);
    for (auto& s : keep) raw.push_back(s.data());
    LUnixAppCopyCommandLineArguments(static_cast<int>(raw.size()), raw.data());
    std::vector<std::string> out;
    for (int i = 0; i < gargc; ++i) out.push_back(gargv[i]);
    EXPECT_EQ(gargv[gargc], nullptr);
    return out;
}

}  // namespace

TEST(ProgramStart, CommandLineDropsOnlyASessionArgumentInFirstPlace)
{
    struct Case {
        std::vector<std::string> in, out;
    } cases[] = {
        {{"quelor", "-psn_0_12345"}, {"quelor"}},
        {{"quelor", "-psn"}, {"quelor"}},
        {{"quelor", "-x", "-psn_0_1"}, {"quelor", "-x", "-psn_0_1"}},
        {{"quelor"}, {"quelor"}},
        {{"quelor", "-installer", "-username", "ann"}, {"quelor", "-installer", "-username", "ann"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Args(c.in), c.out) << c.in.size();
}

// After the program's common start, a WAV holding IMA ADPCM (made by sox) opens through the plain
// WAV reader: the reader's codecs are plugged in at start.
TEST(ProgramStart, CommonStartLetsTheWavReaderDecodeItsCodecs)
{
    char dir[] = "/tmp/quelor-start-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string ima = std::string(dir) + "/ima.wav";
    ASSERT_EQ(qtest::Run({"sox", "-n", "-r", "22050", "-c", "1", "-e", "ima-adpcm", ima, "synth", "0.5", "sine", "440"}).status, 0);
    char program[] = "quelor";
    char* argv[] = {program, nullptr};
    ASSERT_TRUE(LUnixAppInitCommon(1, argv));
    LSoundSource source = LWaveFile::OpenSource(ima.c_str());
    EXPECT_TRUE(source.IsOK());
    if (source.IsOK()) { EXPECT_NEAR(double(source->GetEndSample()), 11025.0, 1100.0); }
    qtest::Run({"rm", "-rf", dir});
}

TEST(ProgramStart, ModesThatEndTheProcess)
{
    qtest::ScopedHome home;
    qtest::TempDir dir;
    const std::string marker = dir / "ran";
    const std::string script = dir / "script.sh";
    qtest::WriteFile(script, "echo yes > '" + marker + "'\n");

    struct Case {
        std::vector<std::string> argv;
        bool ends;
        int status;
        bool installer;
    } cases[] = {
        {{"quelor", "-elevated", "x"}, true, 1, false},
        {{"quelor", "-elevated"}, false, 0, false},
        // A mask of 0 or none installs nothing; a text that is no mask is refused (the copy that
        // installs a mask is tested with its window).
        {{"quelor", "-installrelated", "0"}, true, 0, false},
        {{"quelor", "-installrelated", "zz"}, true, 2, false},
        {{"quelor", "-installrelatedXYZ"}, true, 0, false},
        {{"quelor", "-installer", "-username", "ann"}, false, 0, true},
        {{"quelor", "-crashhandler", "more"}, false, 0, false},
        {{"quelor", "-exe", "no such job"}, true, 1, false},
        {{"quelor", "-call_launchctl_script", dir / "missing.sh"}, true, 0, false},
        {{"quelor", "-scheduled_launch", "x"}, false, 0, false},
        {{"quelor"}, false, 0, false},
    };
    for (const auto& c : cases) {
        bInstallerShouldRun = false;
        Args(c.argv);
        int status = -7;
        EXPECT_EQ(LAppRunCommandLineMode(status), c.ends) << c.argv[1 < c.argv.size() ? 1 : 0];
        if (c.ends) { EXPECT_EQ(status, c.status) << c.argv[1]; }
        EXPECT_EQ(bInstallerShouldRun, c.installer) << c.argv[0];
    }

    // The launch-agent script runs through bash from an argument vector, waited for.
    Args({"quelor", "-call_launchctl_script", script});
    int status = -7;
    EXPECT_TRUE(LAppRunCommandLineMode(status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(qtest::ReadFile(marker), "yes\n");

    Args({"quelor", "-sevendays"});
    EXPECT_TRUE(LAppIsAppRunScheduled());
    Args({"quelor", "-scheduled_launch"});
    EXPECT_FALSE(LAppIsAppRunScheduled());
}

TEST(ProgramStart, InstallerRecordFollowsTheVersion)
{
    struct Case {
        const char* by;
        const char* version;
        const char* byAfter;
        const char* versionAfter;
    } cases[] = {
        {"dl", "10.00", "dl", "10.00"},
        {"dl", "9.01", "", ""},
        {"dl", "", "dl", "10.00"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        qtest::ScopedHome home;
        if (c.by[0]) LUserSettingSetString("Software", "InstalledBy", c.by);
        if (c.version[0]) LUserSettingSetString("Software", "InstalledByVersion", c.version);
        LAppInstallerRecordUpdate();
        auto stored = StoredSettings();
        EXPECT_EQ(stored["Software/InstalledBy"], c.byAfter) << c.by << " " << c.version;
        EXPECT_EQ(stored["Software/InstalledByVersion"], c.versionAfter) << c.by << " " << c.version;
    }
}

TEST(FirstRun, InstallsTheStockVoicesAndRecordsTheInstallation)
{
    qtest::ScopedHome home;
    apptest::PointMakerHostsAtLoopback();  // the installation's referral lookup stays on this machine
    const std::string install = LInstallGetInstallFolder();
    ASSERT_TRUE(LFile::TestFileExists((install + "/categories.quelorcat").c_str())) << install;
    ASSERT_TRUE(LUnixInstallShouldInstall());

    const long long before = time(nullptr);
    ASSERT_TRUE(Install());
    const std::string shared = SharedFolder();
    for (const char* name : {"Robot.quelor", "Chipmunk.quelor", "categories.quelorcat", "Dark Lord.quelor"}) {
        EXPECT_TRUE(LFile::TestFileExists((shared + "/" + name).c_str())) << name;
        EXPECT_TRUE(LFile::TestFileExists((shared + "/Voices/" + name).c_str())) << name;
    }
    auto stored = StoredSettings();
    EXPECT_EQ(stored["Settings/CurrentVersion"], "10.00");
    EXPECT_EQ(stored["Settings/RunsSinceLastInstall"], "0");
    EXPECT_EQ(stored["Settings/OSCheckRequired"], "1");
    EXPECT_EQ(stored["Settings/ContinueInstallAtExit"], "1");
    EXPECT_EQ(stored["Settings/PreviousVersion"], "");
    const long long date = std::stoll("0" + stored["Settings/InstallDate"]);
    EXPECT_GE(date, before);
    EXPECT_EQ(stored["Settings/InstallDateFirst"], stored["Settings/InstallDate"]);
    EXPECT_FALSE(LUnixInstallShouldInstall());

    // The voice data reads what was installed: every stock voice, built in.
    VQuelorData data;
    data.LoadCategories();
    data.LoadVoices();
    int voices = 0;
    for (VVoice* v = data.voices.head; v; v = v->next) {
        ++voices;
        EXPECT_TRUE(v->bBuiltIn) << v->szName;
    }
    EXPECT_EQ(voices, 50);
    EXPECT_NE(data.GetVoice("Chipmunk"), nullptr);
}

TEST(FirstRun, ReinstallRenewsStockFilesAndKeepsTheUsersOwn)
{
    qtest::ScopedHome home;
    apptest::PointMakerHostsAtLoopback();  // the installation's referral lookup stays on this machine
    ASSERT_TRUE(Install());
    const std::string shared = SharedFolder();
    const std::string first = StoredSettings()["Settings/InstallDateFirst"];
    const std::string stock = qtest::ReadFile(shared + "/Robot.quelor");
    ASSERT_FALSE(stock.empty());

    // The user changed a stock voice, put one of their own beside it and a stock name in a folder.
    qtest::WriteFile(shared + "/Robot.quelor", "edited");
    qtest::WriteFile(shared + "/Mine.quelor", "mine");
    mkdir((shared + "/extra").c_str(), 0700);
    qtest::WriteFile(shared + "/extra/Robot.quelor", "in a folder");

    // Nothing is due while the version and the program are unchanged.
    EXPECT_FALSE(LUnixInstallShouldInstall());
    LUserSettingSetString("Settings", "CurrentVersion", "9.50");
    ASSERT_TRUE(LUnixInstallShouldInstall());
    ASSERT_TRUE(Install());
    EXPECT_EQ(qtest::ReadFile(shared + "/Robot.quelor"), stock);
    EXPECT_EQ(qtest::ReadFile(shared + "/Voices/Robot.quelor"), stock);
    EXPECT_EQ(qtest::ReadFile(shared + "/Mine.quelor"), "mine");
    EXPECT_EQ(qtest::ReadFile(shared + "/Voices/Mine.quelor"), "mine");
    auto stored = StoredSettings();
    EXPECT_EQ(stored["Settings/PreviousVersion"], "9.50");
    EXPECT_EQ(stored["Settings/CurrentVersion"], "10.00");
    EXPECT_EQ(stored["Settings/InstallDateFirst"], first);
    EXPECT_EQ(stored["Settings/OSCheckRequired"], "1");  // from the first installation only

    // A file of the install tree's sub-folder is no stock file: an existing copy stays.
    qtest::TempDir tree;
    mkdir((tree / "extra").c_str(), 0700);
    qtest::WriteFile(tree / "extra/Robot.quelor", "new");
    qtest::WriteFile(tree / "Robot.quelor", "new robot");
    LInstallCopyFolderFiles(tree.path().c_str(), tree.path().c_str(), shared.c_str());
    EXPECT_EQ(qtest::ReadFile(shared + "/extra/Robot.quelor"), "in a folder");
    EXPECT_EQ(qtest::ReadFile(shared + "/Robot.quelor"), "new robot");
}

TEST(FirstRun, ANewerProgramInstallsAgain)
{
    qtest::ScopedHome home;
    apptest::PointMakerHostsAtLoopback();  // the installation's referral lookup stays on this machine
    ASSERT_TRUE(Install());
    EXPECT_FALSE(LUnixInstallShouldInstall());
    // An installation recorded before the program file was made is out of date.
    LUserSettingSetString("Settings", "InstallDate", "1000");
    EXPECT_TRUE(LUnixInstallShouldInstall());
}

// XDG_DATA_DIRS pointed at a folder of the test's for the life of the object (a Quelor installed
// on the machine would otherwise decide whether a per-user entry is written).
class ScopedDataDirs {
public:
    explicit ScopedDataDirs(const std::string& dirs)
    {
        const char* old = getenv("XDG_DATA_DIRS");
        had_ = old != nullptr;
        if (old) old_ = old;
        setenv("XDG_DATA_DIRS", dirs.c_str(), 1);
    }
    ~ScopedDataDirs()
    {
        if (had_) setenv("XDG_DATA_DIRS", old_.c_str(), 1);
        else unsetenv("XDG_DATA_DIRS");
    }

private:
    bool had_ = false;
    std::string old_;
};

TEST(FirstRun, AnInstalledDesktopEntryIsNotHiddenByAPerUserCopy)
{
    qtest::ScopedHome home;
    qtest::TempDir system;
    ScopedDataDirs dirs(system.path() + "/empty:" + system.path() + "/share");
    ASSERT_EQ(mkdir((system / "share").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((system / "share/applications").c_str(), 0755), 0);
    qtest::WriteFile(system / "share/applications/quelor.desktop", qtest::ReadFile(std::string(QUELOR_SOURCE_DIR) + "/data/quelor.desktop"));
    EXPECT_TRUE(LInstallHasInstalledDesktopEntry());
    EXPECT_TRUE(LInstallAddDesktopEntry());
    const std::string entry = std::string(getenv("XDG_DATA_HOME")) + "/applications/quelor.desktop";
    struct stat st;
    EXPECT_NE(stat(entry.c_str(), &st), 0) << "a per-user entry was written beside the installed one";
}

TEST(FirstRun, DesktopEntryNamesThisProgramAndTheAddressScheme)
{
    qtest::ScopedHome home;
    qtest::TempDir system;
    ScopedDataDirs dirs(system.path());
    EXPECT_FALSE(LInstallHasInstalledDesktopEntry());
    ASSERT_TRUE(LInstallAddDesktopEntry());
    const std::string entry = std::string(getenv("XDG_DATA_HOME")) + "/applications/quelor.desktop";
    const std::string text = qtest::ReadFile(entry);
    EXPECT_NE(text.find("MimeType=x-scheme-handler/tolvik.quelor;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(entry.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    const auto valid = qtest::Run({"desktop-file-validate", entry});
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
    EXPECT_EQ(qtest::Run({"desktop-file-validate", std::string(QUELOR_SOURCE_DIR) + "/data/quelor.desktop"}).status, 0);
    // Written again only when it would change.
    ASSERT_TRUE(LInstallAddDesktopEntry());
    EXPECT_EQ(qtest::ReadFile(entry), text);

    // The Exec line reads back, through the desktop's own rules (GLib), as the program's path
    // followed by the address field code, whatever characters the path has.
    for (const std::string& path : {std::string("/opt/my apps/quelor"), std::string("/a/\"b\"/$c/50%/d\\e")}) {
        const std::string t = LInstallDesktopEntryText(path, "quelor");
        qtest::TempDir dir;
        qtest::WriteFile(dir / "e.desktop", t);
        // GLib's Python binding comes with the system's own interpreter.
        const auto r = qtest::Run({"/usr/bin/python3", "-c",
                                   "import sys\n"
                                   "from gi.repository import GLib\n"
                                   "k=GLib.KeyFile();k.load_from_file(sys.argv[1],0)\n"
                                   "ok,argv=GLib.shell_parse_argv(k.get_string('Desktop Entry','Exec'))\n"
                                   "print('\\n'.join(argv))\n",
                                   dir / "e.desktop"});
        if (r.status != 0 && r.err.find("No module named 'gi'") != std::string::npos) GTEST_SKIP() << "python3-gi is not installed";
        std::string expected = path;
        for (size_t at = 0; (at = expected.find('%', at)) != std::string::npos; at += 2) expected.insert(at, "%");
        EXPECT_EQ(r.out, expected + "\n%u\n") << t << r.err;
    }
}

// The installation resets the split tests and the command counts, makes the installation id, and
// does not wait for the referral lookup: against a secure host that takes the connection and never
// answers, the installation returns at once, and the program's end stops the lookup promptly.
TEST(FirstRun, ResetsSplitTestsAndCountsMakesTheIdAndNeverWaitsForTheLookup)
{
    qtest::ScopedHome home;
    const int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &length), 0);
    LUserSettingSetString("Settings", "SecureWebHost", ("127.0.0.1:" + std::to_string(ntohs(addr.sin_port))).c_str());
    LUserSettingSetString("Software", "SVar", "QUELORDarkv3on");
    const std::string counts = LOptionsCountPath();
    qtest::WriteFile(counts, std::string(12, '\1'));

    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Install());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "the installation waited for the lookup";
    auto stored = StoredSettings();
    EXPECT_EQ(stored["Software/SVar"], "");
    EXPECT_FALSE(LFile::TestFileExists(counts.c_str()));
    const std::string id = stored["Software/IID"];
    EXPECT_EQ(id.size(), 11u) << id;
    EXPECT_EQ(id.find_first_of("+/="), std::string::npos) << id;
    // The lookup has reached the silent host and waits there; the end stops it.
    EXPECT_TRUE(qtest::WaitUntil([&] {
        pollfd p{silent, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    })) << "the lookup never asked";
    const auto ending = std::chrono::steady_clock::now();
    LInstallEndBackgroundThread();
    EXPECT_LT(std::chrono::steady_clock::now() - ending, std::chrono::seconds(5)) << "the lookup held the end";
    EXPECT_EQ(StoredSettings()["Software/RefData"], "");
    close(silent);
}
