// ctest-labels: core
// ctest-links: quelor_helperlib
// The helper's own library: crash-report data and its URL encoding, the signal handlers, path and
// size texts, sound-time and level texts, text helpers, enciphered text strings and the bookmark
// manager, property-list values, data files, settings extras, detached threads and thread reports,
// named signals.
#include "hbookmarks.h"
#include "hcharsets.h"
#include "hcrashdata.h"
#include "hdatfile.h"
#include "hdates.h"
#include "hfiles.h"
#include "hlocks.h"
#include "hprocess.h"
#include "hpaths.h"
#include "hsettings.h"
#include "hsignals.h"
#include "hplist.h"
#include "hsoundtext.h"
#include "hthreads.h"
#include "htext.h"

#include <llib/core/lblowfish.h>
#include <llib/core/lstring.h>
#include <llib/data/lsettings.h>
#include <llib/data/lxml.h>

#include <platform/runloop.h>

#include <gtest/gtest.h>
#include <testsupport.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- crash data

TEST(HelperCrashData, URLEncodingKeepsUnreservedAndEscapesTheRest)
{
    // The encoder works byte by byte, so the two UTF-8 bytes of the accented letter become two
    // escapes, C3 and A9, in upper-case hex. Letters, digits and the marks ~ ! - . _ pass through
    // as they are, while the space, & and = are escaped. The result is 24 characters long, far
    // below the room of 64, so nothing here depends on cutting.
    char out[64];
    LURLEncodeWhole(out, sizeof out, "a b~!-._Z9&=\xC3\xA9");
    EXPECT_STREQ(out, "a%20b~!-._Z9%26%3D%C3%A9");
}

// The size given to the encoder counts the terminator, so a size of 6 leaves 5 characters.
// Encoding stops at the first character whose whole form does not fit: for two letters and two
// spaces, 2 + 3 = 5 characters fit at size 6, and only at size 9 is there room for 2 + 3 + 3 = 8.
// A size of 1 still gives a terminated empty text.
TEST(HelperCrashData, URLEncodingNeverCutsAnEscapeInHalf)
{
    // Room for 5 characters: "ab" fits, the next escape needs 3 and fits, the one after it does not.
    struct Case { const char* in; size_t size; const char* want; } cases[] = {
        {"ab  ", 6, "ab%20"},  // 5 characters: the second escape would need 3 more
        {"ab  ", 7, "ab%20"},  // 6 characters of room: still not a whole second escape
        {"ab  ", 9, "ab%20%20"},
        {" ", 3, ""},          // 2 characters of room: no whole escape
        {"abc", 1, ""},
    };
    for (const auto& c : cases) {
        char out[16];
        // Filling the buffer with a visible letter first makes a missing terminator show up,
        // because the comparison would then run on into the X characters.
        std::memset(out, 'X', sizeof out);
        size_t n = LURLEncodeWhole(out, c.size, c.in);
        EXPECT_STREQ(out, c.want) << c.in << " in " << c.size;
        // The return value is the length actually written, without the terminator, and not the
        // length a large enough buffer would have needed.
        EXPECT_EQ(n, std::strlen(c.want));
    }
}

// The writer form gives plain, unencoded text. The figures are compared with what sysconf reports
// on the running machine, so the expectations hold on any computer.
TEST(HelperCrashData, CrashReportTextHasBothAmpersandsAndTheMachineData)
{
    char text[400];
    // The capacity given to the writer does not count the terminator, so one byte of the array is
    // held back for Terminate to use.
    LFixedLengthStringWriterTemplate<char> w(text, sizeof text - 1);
    LDebugGetMachineDataForCrashReport(w, 12, -3);
    w.Terminate();
    std::string s = text;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for a prefix. The double & before memphys is part of the expected text, and the
    // negative second figure keeps its minus sign.
    EXPECT_EQ(s.rfind("memfrhp=12&memfrlg=-3&&memphys=", 0), 0u) << s;
    EXPECT_NE(s.find("&cpu="), std::string::npos);
    EXPECT_NE(s.find(" CPUs)&disp="), std::string::npos);
    long cpus = sysconf(_SC_NPROCESSORS_CONF);
    EXPECT_NE(s.find("(" + std::to_string(cpus) + " CPUs)"), std::string::npos);
    // The multiplication binds tighter than the shift, so the whole byte count is divided by 2^20.
    // For example 4194304 pages of 4096 bytes give 17179869184 bytes, which is 16384. The cast on
    // the first factor makes the product 64 bits wide.
    long long mib = (long long)sysconf(_SC_PHYS_PAGES) * sysconf(_SC_PAGESIZE) >> 20;
    EXPECT_NE(s.find("memphys=" + std::to_string(mib) + "&"), std::string::npos);
}

// With room for seven characters the text breaks off in the middle of the first name. The writer
// discards the surplus silently, so a caller gets no sign of the loss other than the short text.
TEST(HelperCrashData, ASmallWriterDropsWhatDoesNotFit)
{
    char text[8];
    LFixedLengthStringWriterTemplate<char> w(text, 7);
    LDebugGetMachineDataForCrashReport(w, 1, 2);
    w.Terminate();
    EXPECT_STREQ(text, "memfrhp");
}

TEST(HelperCrashData, EncodedFormStaysTerminatedWithinItsBuffer)
{
    // The form that takes a bare pointer expects a buffer of 8194 bytes. Sixteen extra bytes
    // filled with Z lie behind it, so that a write beyond the end would be noticed instead of
    // damaging other memory.
    std::string out(8194 + 16, 'Z');
    LDebugGetMachineDataForCrashReport(out.data(), 5, 6);
    size_t n = std::strlen(out.c_str());
    EXPECT_LE(n, 8193u);
    EXPECT_EQ(out[8194], 'Z');  // nothing written past the buffer
    std::string s(out.c_str());
    // The same report start as in the plain form, with each = written as %3D and each & as %26.
    // The doubled & therefore appears as two escapes in a row.
    EXPECT_EQ(s.rfind("memfrhp%3D5%26memfrlg%3D6%26%26memphys%3D", 0), 0u) << s;
    // Every "%" starts a whole escape.
    for (size_t i = 0; i < n; ++i)
        if (s[i] == '%') {
            // The index test comes first, so the two hex digits are looked at only when both lie
            // inside the text. The assertion stops at the first broken escape and prints the text
            // from there on.
            ASSERT_TRUE(i + 2 < n && isxdigit(s[i + 1]) && isxdigit(s[i + 2])) << s.substr(i);
        }
}

// The search looks in one folder for reports of the given program, takes the newest and then
// checks it. The temporary folder starts empty and grows through the steps below, so their order
// matters: each step relies on the files that earlier ones left behind.
TEST(HelperCrashData, LatestCrashReportSearch)
{
    qtest::TempDir dir;
    const std::string folder = dir.path();
    const char* bundle = "Quelor.app";
    const char* exe = "/opt/Quelor.app/Contents/MacOS/QuelorRizAdovav";
    // Builds the header of a text report with the fields that the cases below vary one at a time:
    // process, path, identifier, version and date.
    auto report = [](const char* process, const char* path, const char* identifier, const char* version,
                     const char* date) {
        return std::string("Process:         ") + process + " [123]\nPath:            " + path +
               "\nIdentifier:      " + identifier + "\nVersion:         " + version +
               "\n\nDate/Time:       " + date + "\nOS Version:      Linux\n";
    };
    // This path differs from the executable's own path in its first folder, /Applications instead
    // of /opt, and still qualifies. What the two share is the part from the bundle name on.
    const char* goodPath = "/Applications/Quelor.app/Contents/MacOS/QuelorRizAdovav";
    char out[260] = "unchanged";
    // A folder that does not exist gives false and leaves the output as it was. The caller's
    // buffer is written only when a report is found, a rule the cases further down check again for
    // refused reports.
    EXPECT_FALSE(LFindLatestCrashReport(out, (folder + "/missing").c_str(), bundle, exe));
    EXPECT_STREQ(out, "unchanged");

    // Reports named by date: the latest date wins; a name without a date does not count.
    qtest::WriteFile(folder + "/QuelorRizAdovav-2024-03-01-101010.ips", "{}");
    qtest::WriteFile(folder + "/QuelorRizAdovav-2024-05-02-090000.ips", "{}");
    qtest::WriteFile(folder + "/QuelorRizAdovav-latest.ips", "{}");
    qtest::WriteFile(folder + "/Other-2030-01-01-000000.ips", "{}");  // another program's name
    // Four files are present now. Taken by date alone the file from 2030 would win, but its name
    // begins with another program's name, so the report of 2 May 2024 is the expected answer.
    ASSERT_TRUE(LFindLatestCrashReport(out, folder.c_str(), bundle, exe));
    EXPECT_EQ(std::string(out), folder + "/QuelorRizAdovav-2024-05-02-090000.ips");

    // A newer text report that fails one condition makes the result false.
    struct Case { std::string text; bool qualifies; } cases[] = {
        {report("QuelorRizAdovav", goodPath, "QuelorRizAdovav", "1.0 (1)", "2025-01-02 03:04:05.123 +0100"), true},
        {report("Other", goodPath, "QuelorRizAdovav", "1.0", "2025-01-02 03:04:05"), false},
        {report("QuelorRizAdovav", "/Applications/Other.app/x", "QuelorRizAdovav", "1.0", "2025-01-02 03:04:05"), false},
        {report("QuelorRizAdovav", goodPath, "QuelorRizAdovavX", "1.0", "2025-01-02 03:04:05"), false},
        {report("QuelorRizAdovav", goodPath, "QuelorRizAdovav", "1.01", "2025-01-02 03:04:05"), false},
        {report("QuelorRizAdovav", "/Applications/Quelor.app/Contents/MacOS/Other", "QuelorRizAdovav", "1.0",
                "2025-01-02 03:04:05"), false},
    };
    // Every case writes to the same file name, so each replaces the one before. The dated reports
    // from 2024 stay in the folder, yet a refused newer report does not make the search fall back
    // to them. Version 1.0 followed by a build number in brackets qualifies, while 1.01 does not,
    // and an identifier with one more letter at its end is refused as well.
    for (const auto& c : cases) {
        std::string path = folder + "/QuelorRizAdovav_2025.crash";
        qtest::WriteFile(path, c.text);
        // The marker is put back before each case, since a path left over from the qualifying case
        // would otherwise hide whether a refused one wrote to the buffer.
        std::strcpy(out, "unchanged");
        EXPECT_EQ(LFindLatestCrashReport(out, folder.c_str(), bundle, exe), c.qualifies) << c.text;
        EXPECT_EQ(std::string(out), c.qualifies ? path : std::string("unchanged")) << c.text;
    }
    // A qualifying text report without a readable date is older than every dated one.
    qtest::WriteFile(folder + "/QuelorRizAdovav_2025.crash",
                     report("QuelorRizAdovav", goodPath, "QuelorRizAdovav", "1.0", "yesterday"));
    ASSERT_TRUE(LFindLatestCrashReport(out, folder.c_str(), bundle, exe));
    EXPECT_EQ(std::string(out), folder + "/QuelorRizAdovav-2024-05-02-090000.ips");
}

// Only the leading slash is checked, because the folder itself depends on the account that runs
// the test. That is enough to show that an absolute path was delivered.
TEST(HelperCrashData, UserFolderComesFromTheUserDatabase)
{
    LFilePath home;
    LGetUserFolderNonSandboxed(home);
    EXPECT_EQ(home[0], '/');
}

// Runs `body` in a child process and returns its exit status (-1 when it did not exit).
template <class F>
int ChildStatus(F body)
{
    // The body runs in a copy of the process, so whatever it does to signal handlers, global
    // flags, limits or the environment ends with the child and does not reach later tests.
    pid_t pid = fork();
    if (pid == 0) {
        body();
        // Reached only when the body returns. The value 77 therefore means "came back without
        // exiting" wherever the callers compare with it. _exit leaves without running exit
        // handlers or flushing the output buffers copied from the parent.
        _exit(77);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status, so it is reported as -1 and cannot be
    // confused with a status from 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An exit status keeps only its low eight bits, so 666 arrives as 666 - 2 * 256 = 154, which is
// why the expected values are masked. SIGUSR1 is not treated as fatal here: the handler returns
// and the child ends with 77.
TEST(HelperSignals, FirstFatalSignalExitsWith666AndASecondOneReturns)
{
    struct Case { int signal; int status; } cases[] = {
        {SIGSEGV, 666 & 255}, {SIGBUS, 666 & 255}, {SIGFPE, 666 & 255}, {SIGABRT, 666 & 255}, {SIGUSR1, 77},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChildStatus([&] { LDebugSignalHandler(c.signal, nullptr, nullptr); }), c.status) << c.signal;
    // A second fatal signal while the first is handled returns at once.
    EXPECT_EQ(ChildStatus([] {
                  // Setting the flag by hand puts the child in the state of a crash already being
                  // handled. The handler must then return without exiting, which shows as status
                  // 77. The parent's copy of the flag stays untouched.
                  bLLibExceptionAlreadyTrapped = 1;
                  LDebugSignalHandler(SIGSEGV, nullptr, nullptr);
              }),
              77);
}

// The earlier cases call the handler as a plain function; here the system delivers the signal.
// SA_SIGINFO is needed because the handler takes three arguments, and it selects the sa_sigaction
// member in place of the one-argument form.
TEST(HelperSignals, RealCrashThroughTheInstalledHandlerEndsWith666)
{
    int status = ChildStatus([] {
        struct sigaction action = {};
        action.sa_sigaction = LDebugSignalHandler;
        action.sa_flags = SA_SIGINFO;
        sigaction(SIGSEGV, &action, nullptr);
        raise(SIGSEGV);
    });
    EXPECT_EQ(status, 666 & 255);
}

// Unlike the crash handler, this one ends the process with status 0 for SIGTERM and SIGINT. For
// another signal such as SIGHUP it returns, so the child goes on to its closing 77.
TEST(HelperSignals, TermAndIntExitCleanly)
{
    EXPECT_EQ(ChildStatus([] { LIntTermSignalHandler(SIGTERM, nullptr, nullptr); }), 0);
    EXPECT_EQ(ChildStatus([] { LIntTermSignalHandler(SIGINT, nullptr, nullptr); }), 0);
    EXPECT_EQ(ChildStatus([] { LIntTermSignalHandler(SIGHUP, nullptr, nullptr); }), 77);
}

// ---- paths and sizes

TEST(HelperPaths, RelativePathFromAbsolutePath)
{
    // The base must match up to a separator: /a/b is no base of /a/bc although the letters agree.
    // Backslashes in the path count as separators. A path equal to the base succeeds with an empty
    // result only when the base ends in a slash, and is refused without one.
    struct Case { const char* base; const char* path; bool ok; const char* out; } cases[] = {
        {"/a/b", "/a/bc", false, ""},   {"/a/b", "/a/b/c", true, "c"},  {"/a/b", "\\a\\b\\c", true, "c"},
        {"/a/b/", "/a/b/c/d", true, "c/d"}, {"/a/b/", "/a/b", true, ""}, {"/a/b", "/a/b", false, ""},
        {"/a/b", "/x/b/c", false, ""},
    };
    for (const auto& c : cases) {
        // The buffer starts with other text, because a refusal must also clear it. The failing
        // cases expect an empty string and not the old content.
        char out[260] = "junk";
        EXPECT_EQ(LFileExtra::GetRelativePathFromAbsolutePath(out, c.base, c.path), c.ok) << c.base << " " << c.path;
        EXPECT_STREQ(out, c.out) << c.base << " " << c.path;
    }
}

TEST(HelperPaths, MakeRelativeFilePath)
{
    // Whole components are compared, not letters: /a/bc and /a/bd share only /a, so the way leads
    // one level up, to ../bd/x. From /x/y to /z nothing but the root is shared, which gives two
    // steps up. A target inside the base needs no step at all.
    struct Case { const char* base; const char* path; const char* out; } cases[] = {
        {"/a/bc", "/a/bd/x", "../bd/x"}, {"/a/b/", "/a/b/c.txt", "c.txt"}, {"/x/y", "/z", "../../z"},
        {"/a/b", "/a/b/c/d", "c/d"},
    };
    for (const auto& c : cases) {
        char out[260];
        EXPECT_TRUE(LFileExtra::MakeRelativeFilePath(out, c.base, c.path));
        EXPECT_STREQ(out, c.out) << c.base << " " << c.path;
    }
    // A long result stays within 259 characters.
    std::string deep = "/" + std::string(200, 'q') + "/" + std::string(200, 'r');
    char out[260];
    // From three levels down the full answer would be 9 characters of "../" steps followed by 200
    // + 1 + 200 characters, 410 in all. The result is cut to the 259 characters that fit beside
    // the terminator.
    LFileExtra::MakeRelativeFolder(out, "/a/b/c", deep.c_str());
    EXPECT_EQ(std::strlen(out), 259u);
}

// Each refusal writes the reason as text, and a valid folder clears the message. The root alone
// and a single slash at the end are accepted, whereas an empty component between two slashes is
// not. The buffer begins with other text so that a message left unwritten would be seen.
TEST(HelperPaths, FolderValidationMessages)
{
    struct Case { const char* path; bool ok; const char* message; } cases[] = {
        {"", false, "Folder must not be empty"},
        {"a/b", false, "Folder must begin with /"},
        {"/a//b", false, "Folder name must not be empty"},
        {"/a/.hidden", false, "Folder name must not start with a period"},
        {"/a/b\x01", false, "Folder name must not contain control characters"},
        {"/a:b", false, "Folder component must not contain character :"},
        {"/", true, ""},
        {"/a/b/", true, ""},
        {"/home/user/Music", true, ""},
    };
    for (const auto& c : cases) {
        char message[260] = "junk";
        EXPECT_EQ(LFileExtra::IsFolderValid(c.path, message), c.ok) << c.path;
        EXPECT_STREQ(message, c.message) << c.path;
    }
    // A slash and 259 letters make 260 characters, the shortest length that is refused, since a
    // path must stay below 260.
    std::string tooLong = "/" + std::string(259, 'a');
    char message[260];
    EXPECT_FALSE(LFileExtra::IsFolderValid(tooLong.c_str(), message));
    EXPECT_STREQ(message, "Folder must be less than 260 character long");
    // The message buffer is optional. A caller interested only in the yes or no may pass null,
    // even when the folder is refused.
    EXPECT_FALSE(LFileExtra::IsFolderValid("x", nullptr));
}

TEST(HelperPaths, SizeTexts)
{
    // The whole form cuts fractions off and does not round: 1536 bytes are 1.5 KB and read "1 KB".
    // The exact form adds two decimals from MB upwards, so 1572864 bytes, 1.5 * 1048576, read
    // "1.50 MB", while bytes and KB look the same in both forms.
    struct Case { unsigned long long bytes; const char* whole; const char* exact; } cases[] = {
        {0, "0 Bytes", "0 Bytes"},
        {1023, "1023 Bytes", "1023 Bytes"},
        {1536, "1 KB", "1 KB"},
        {1572864, "1 MB", "1.50 MB"},
        {5ULL << 30, "5 GB", "5.00 GB"},
        {(3ULL << 40) + (1ULL << 39), "3 TB", "3.50 TB"},
    };
    for (const auto& c : cases) {
        char whole[260], exact[260];
        LFileExtra::GetSizeFormattedBytes(c.bytes, whole);
        LFileExtra::GetExactSizeFormattedBytes(c.bytes, exact);
        EXPECT_STREQ(whole, c.whole);
        EXPECT_STREQ(exact, c.exact);
    }
}

TEST(HelperPaths, SecureJoiningKeepsEveryPartInsideItsFolder)
{
    // The name and the extension are each reduced to what follows their last separator, with
    // backslashes counted as separators. So "../../etc/passwd" joins as "passwd" and an extension
    // "x/../../.wav" as ".wav". An extension is appended as it stands, without a dot being added,
    // which is why "../evil" gives "takeevil".
    struct Case { const char* folder; const char* name; const char* ext; const char* joined; } cases[] = {
        {"/srv/data", "take", ".wav", "/srv/data/take.wav"},
        {"/srv/../etc", "passwd", "", "etc/passwd"},          // no "../" survives in the folder
        {"/srv/data", "../../etc/passwd", "", "/srv/data/passwd"},
        {"/srv/data", "..\\..\\boot.ini", "", "/srv/data/boot.ini"},
        {"/srv/data", "sub/..", "", "/srv/data/"},             // a ".." name joins as nothing
        {"/srv/data", "take", "x/../../.wav", "/srv/data/take.wav"},
        {"/srv/data", "take", "../evil", "/srv/data/takeevil"},
    };
    for (const auto& c : cases) {
        char out[260];
        LFileExtra::_MakeFilePathSecure(out, c.folder, c.name, c.ext);
        EXPECT_STREQ(out, c.joined) << c.folder << " | " << c.name << " | " << c.ext;
    }
    char out[260];
    // The formatted variant builds the name from a pattern first and then joins it to the folder;
    // %03d turns 7 into 007.
    LFileExtra::MakeFilePathF(out, "/srv/data", "take %03d.%s", 7, "wav");
    EXPECT_STREQ(out, "/srv/data/take 007.wav");
    // A path longer than the buffer is refused (left empty), never cut to another file's name.
    std::string longName(400, 'n');
    // With 400 letters the name alone exceeds the 260-byte buffer. A shortened name could belong
    // to a different file, so the caller has to check for an empty result after every call.
    LFileExtra::MakeFilePathF(out, "/srv", "%s", longName.c_str());
    EXPECT_EQ(strlen(out), 0u);
}

TEST(HelperPaths, SharedDataFolderIsCreatedOwnerOnly)
{
    // The object gives the process a private home folder while it lives, so the folders made here
    // do not touch the real one. It must therefore be created before the first folder is asked
    // for.
    qtest::ScopedHome home;
    char shared[260], app[260];
    LFileExtra::GetSharedDataFolder(shared);
    LFileExtra::GetSharedDataFolderAppNoWarn(app);
    EXPECT_EQ(std::string(app), std::string(shared) + "/Tolvik Software/QuelorRizAdovav");
    EXPECT_EQ(std::string(app).rfind(home.path(), 0), 0u) << app;
    // Both the outer and the inner level are examined, because each is created on demand. The mask
    // 077 picks the permission bits of group and others, and none of them may be set.
    for (std::string level : {std::string(shared) + "/Tolvik Software", std::string(app)}) {
        struct stat st;
        ASSERT_EQ(stat(level.c_str(), &st), 0) << level;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 077, 0u) << level;
    }
    char again[260];
    LFileExtra::GetSharedDataFolderAppNoWarn(again);  // existing levels are taken as they are
    EXPECT_STREQ(again, app);
}

// The three results differ: a file with content gives true, an empty one gives false but still
// delivers its time, and a missing one gives false with time and size both set to zero. A caller
// that wants to tell empty from missing has to look at the time.
TEST(HelperPaths, LastWriteTimeAndSize)
{
    qtest::TempDir dir;
    std::string file = dir / "f.bin", empty = dir / "empty.bin";
    {
        int fd = open(file.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // 5 GiB is 5368709120 bytes, more than 32 bits can hold, so a size put together wrongly
        // from two halves or cut to 32 bits would be noticed.
        ASSERT_EQ(ftruncate(fd, 5LL << 30), 0);  // sparse: 5 GiB without the disk space
        close(fd);
        close(open(empty.c_str(), O_CREAT | O_WRONLY, 0600));
    }
    // The first entry is the time of last access, the second that of the last change. Both are set
    // to the same fixed moment so that the reading can be compared exactly.
    struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    // Both variables start with values no case expects, so a call that forgot to write one of them
    // would fail the comparison.
    long time = -1;
    unsigned long long size = 1;
    EXPECT_TRUE(LFileExtra::GetFileLastWriteAndSize64(file.c_str(), time, size));
    EXPECT_EQ(time, 1700000000L);
    EXPECT_EQ(size, 5ULL << 30);
    EXPECT_FALSE(LFileExtra::GetFileLastWriteAndSize64(empty.c_str(), time, size));
    EXPECT_GT(time, 0);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(LFileExtra::GetFileLastWriteAndSize64((dir / "missing").c_str(), time, size));
    EXPECT_EQ(time, 0);
    EXPECT_EQ(size, 0u);
}

TEST(HelperPaths, NamesTypesAndVolumes)
{
    // The lookup ignores letter case, and an extension that is not in the table falls back to the
    // general binary type instead of null.
    EXPECT_STREQ(LFileExtra::GetMimeTypeFromFileExtension(".JPG"), "image/jpg");
    EXPECT_STREQ(LFileExtra::GetMimeTypeFromFileExtension(".midi"), "audio/mid");
    EXPECT_STREQ(LFileExtra::GetMimeTypeFromFileExtension(".quelor"), "application/octet-stream");
    // Such a list has no length; the null entry ends it and must not be left out. The comparison
    // ignores letter case.
    const char* list[] = {".wav", ".mp3", nullptr};
    EXPECT_TRUE(LIsFileExtensionInList(list, ".MP3"));
    EXPECT_FALSE(LIsFileExtensionInList(list, ".ogg"));
    // Compares the end of the first text with the second and returns 0 on a match, as strcmp does.
    // An ending longer than the text itself cannot match and gives -1.
    EXPECT_EQ(tstrcmpend("abc", "abcd"), -1);
    EXPECT_EQ(tstrcmpend("file.wav", ".wav"), 0);
    EXPECT_NE(tstrcmpend("file.wav", ".mp3"), 0);
    EXPECT_TRUE(LFileIsLetterOrNumber('z'));
    EXPECT_FALSE(LFileIsLetterOrNumber('_'));
    // The result is a class and not a number of bytes: 0 for the fat and FAT16 names, 1 for the
    // FAT32 names and FAT16B, and 2 for the other names tried, the empty one included. Letter case
    // plays no part.
    struct Case { const char* type; int limit; } types[] = {
        {"fat", 0}, {"FAT16", 0}, {"fat32", 1}, {"FAT16B", 1}, {"exfat", 2}, {"msdos", 2}, {"ntfs", 2}, {"", 2},
    };
    for (const auto& c : types)
        EXPECT_EQ(LFileExtra::GetFileSizeLimitOfType(c.type), c.limit) << c.type;
    // A null path and a folder that does not exist both end in class 2, the same answer that an
    // unknown file system name gets.
    EXPECT_EQ(LFileExtra::GetVolumeFileSizeLimit("/"), 2);
    EXPECT_EQ(LFileExtra::GetVolumeFileSizeLimit(nullptr), 2);
    EXPECT_EQ(LFileExtra::GetVolumeFileSizeLimit("/no/such/folder"), 2);
}

// ---- sound-time and level texts

TEST(HelperSoundText, WrittenForms)
{
    // Times are rounded to the last place shown, halves upwards, and the carry runs through all
    // fields. So 59999 ms become 01:00.0, and 90061950 ms become 25:01:02.0 while one millisecond
    // less stays at 25:01:01.9. The forms without hours drop them: 1:02:03.456 reads 02:03 with
    // minutes and seconds only. Hours are not limited to 24.
    struct Case { long long ms; LSoundTimeForm form; const char* text; } cases[] = {
        {3723500, LSoundTimeForm::HMMSSF, "1:02:03.5"},
        {3723500, LSoundTimeForm::Text0, "1:02:04"},
        {-1500, LSoundTimeForm::MMSSF, "-00:01.5"},
        {3723456, LSoundTimeForm::HMMSSFFF, "1:02:03.456"},
        {3723456, LSoundTimeForm::HMMSSFF, "1:02:03.46"},
        {3723456, LSoundTimeForm::MMSSFF, "02:03.46"},
        {3723456, LSoundTimeForm::MMSS, "02:03"},
        {59999, LSoundTimeForm::MMSSF, "01:00.0"},
        {90061950, LSoundTimeForm::Text1, "25:01:02.0"}, {90061949, LSoundTimeForm::Text1, "25:01:01.9"},
        {500, LSoundTimeForm::Text0, "0:00:01"}, {499, LSoundTimeForm::Text0, "0:00:00"},
    };
    for (const auto& c : cases) {
        char out[64];
        int n = LSoundTimeGetText(LSoundTime(c.ms), c.form, out);
        EXPECT_STREQ(out, c.text) << c.ms << " form " << int(c.form);
        // The function returns the length of the text it wrote, so callers can append behind it
        // without measuring again.
        EXPECT_EQ(n, int(std::strlen(c.text)));
    }
    char out[64];
    // The smallest 64-bit value has no positive counterpart, so a plain change of sign would
    // overflow. It is written as a subtraction because its digits alone do not fit a signed
    // literal. Only the minus sign is checked.
    LSoundTimeGetText(LSoundTime(-9223372036854775807LL - 1), LSoundTimeForm::Text1, out);
    EXPECT_EQ(out[0], '-');
}

TEST(HelperSoundText, ReadingTimes)
{
    // Characters that are neither digits nor separators are skipped, so "2m 5s" reads as 25
    // seconds. A minus anywhere makes the whole time negative, as in "0:-30". Digits beyond
    // thousandths are dropped without rounding, and a fourth field is a fraction: 1:2:3:4 is 3723
    // seconds and 0.4, thus 3723400 ms.
    struct Case { const char* text; long long ms; } cases[] = {
        {"1:02:03.5", 3723500}, {"90", 90000}, {"-0.25", -250}, {"1.2345", 1234}, {"1:2:3:4", 3723400},
        {"", 0}, {"2m 5s", 25000}, {"0:-30", -30000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LSoundTimeFromText(c.text).ms, c.ms) << c.text;
    // Enormous texts stay positive and do not wrap.
    EXPECT_GT(LSoundTimeFromText("99999999999999999999999:99999999999999:999999999999999").ms, 0);
}

TEST(HelperSoundText, ValidTimeTexts)
{
    // This check is stricter than the reader, which makes something of any text. It allows at most
    // four fields, one decimal point and only in the last field, and a minus only at the front and
    // only when the flag permits it. The empty text is invalid here although the reader takes it
    // as 0.
    struct Case { const char* text; bool minus; bool valid; } cases[] = {
        {"1:2:3:4", false, true}, {"1:2:3:4:5", false, false}, {"1.5:3", false, false},
        {"-1:00", true, true},    {"-1:00", false, false},      {"1-2", true, false},
        {"", true, false},        {"1.2.3", false, false},      {"12:30.250", false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LSoundTimeIsValid(c.text, c.minus), c.valid) << c.text;
}

TEST(HelperSoundText, ReadingLevels)
{
    // Readings are limited to -127 and 127, so "-200dB" and "300" end at the borders. The text
    // "--dB" stands for the lowest level, -127, and an empty text gives 0. The unit may be missing
    // or set off by a space.
    struct Case { const char* text; int dB; } cases[] = {
        {"-200dB", -127}, {"6dB", 6}, {"--dB", -127}, {"-12 dB", -12}, {"300", 127}, {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(int(LdBFromText(c.text).GetValue()), c.dB) << c.text;
}

// ---- text helpers

TEST(HelperText, CommaSeparatedFields)
{
    // The position is passed by reference and moves on with each call, so a line is read by
    // calling again until false comes back. Spaces around a field and the quotes are removed,
    // while a comma inside quotes belongs to the field.
    const char* line = "a, \"b,c\" ,d\r\nnext";
    size_t position = 0;
    char out[16];
    const char* want[] = {"a", "b,c", "d"};
    for (const char* w : want) {
        EXPECT_TRUE(GetCSVListItem(line, position, out, sizeof out));
        EXPECT_STREQ(out, w);
    }
    // Reading stops in front of the line break and leaves it in place. Further calls then give
    // false; a caller that wants the next line has to step over the break itself.
    EXPECT_EQ(line[position], '\r');
    EXPECT_FALSE(GetCSVListItem(line, position, out, sizeof out));
    // A long field is cut to the room and the rest of it is skipped.
    position = 0;
    // Room for four bytes holds "abc" and the terminator. The remaining "defgh" must be passed
    // over up to the comma, or the next call would return the rest as a field of its own.
    EXPECT_TRUE(GetCSVListItem("abcdefgh,i", position, out, 4));
    EXPECT_STREQ(out, "abc");
    EXPECT_TRUE(GetCSVListItem("abcdefgh,i", position, out, 4));
    EXPECT_STREQ(out, "i");
}

TEST(HelperText, QueryItemsFieldsAndMarks)
{
    // The item is removed in place together with the & in front of it. The first item has none, so
    // removing "a" leaves the text beginning with the & of its neighbour. A name that does not
    // occur leaves the query unchanged.
    struct Case { const char* name; const char* query; const char* out; } items[] = {
        {"b", "a=1&b=2&c=3", "a=1&c=3"}, {"a", "a=1&b=2", "&b=2"}, {"c", "a=1&c=3", "a=1"}, {"z", "a=1", "a=1"},
    };
    for (const auto& c : items) {
        char query[64];
        std::strcpy(query, c.query);
        LRemoveHTTPItem(c.name, query);
        EXPECT_STREQ(query, c.out) << c.name << " of " << c.query;
    }
    char out[260];
    // The field is what lies between the two marks. When the closing mark is missing, the field
    // runs to the end of the text, as "value" does below, where room for four bytes cuts it to
    // "val". When the opening mark is missing, the result is false and the output is cleared.
    EXPECT_TRUE(LStringFindTextField("x<b>bold</b>y", "<b>", "</b>", out, sizeof out));
    EXPECT_STREQ(out, "bold");
    EXPECT_TRUE(LStringFindTextField("key: value", "key: ", "\n", out, 4));
    EXPECT_STREQ(out, "val");
    EXPECT_FALSE(LStringFindTextField("abc", "zz", "c", out, sizeof out));
    EXPECT_STREQ(out, "");
    // This form removes the whole "(&F)" group, in contrast to the next call, which takes out a
    // single & and turns a doubled one into one visible &.
    LStringRemoveJPStyleAmpersand(out, "File(&F)", sizeof out);
    EXPECT_STREQ(out, "File");
    LPrepareForDisplay(out, "Save && &Quit");
    EXPECT_STREQ(out, "Save & Quit");
    // The last argument is the size of the output. A size of one leaves space for nothing but the
    // terminator.
    LStringRemoveAmpersandAllLocalization(out, "&Open", 1);
    EXPECT_STREQ(out, "");
    char tabbed[] = "Open\tCtrl+O";
    // The text is cut in place at the tab, and the pointer to that spot comes back: "Open" has
    // four letters, so it is the address of index 4.
    EXPECT_EQ(LStripFromFirstTabToEnd(tabbed), tabbed + 4);
    EXPECT_STREQ(tabbed, "Open");
}

TEST(HelperText, NumbersAndWideCompare)
{
    // The comparison ends with the first text, so "ab" equals "abc". It works as a test for a
    // beginning and is not symmetric, unlike the C library function its name resembles.
    EXPECT_EQ(wstrcmp(L"ab", L"abc"), 0);
    EXPECT_EQ(wstrcmp(L"ab", L"ax"), -1);
    // Reading hex stops at the first character that is no hex digit. Nine digits are one too many
    // for 32 bits, and the leading 1 falls out at the top.
    EXPECT_EQ(wtoh(L"1fZ"), 0x1fu);
    EXPECT_EQ(wtoh(L"123456789"), 0x23456789u);  // higher digits wrap
    unsigned long v = 0;
    // Leading digits are enough for success, and what follows them is ignored. Without any digit
    // the result is false.
    EXPECT_TRUE(ttosize_t("42x", v));
    EXPECT_EQ(v, 42u);
    EXPECT_FALSE(ttosize_t("x", v));
    char out[64];
    // The conversions return the buffer they filled, so the call can stand directly inside an
    // expression.
    EXPECT_STREQ(_i64toa(-5, out, 10), "-5");
    EXPECT_STREQ(_ui64toa(255, out, 16), "ff");
    EXPECT_STREQ(_ui64toa(8, out, 8), "10");
}

// The helper's formatted writes: a fixed buffer keeps what fits; width is ignored for texts,
// precision follows the C library; "%J" is not part of the helper's engine (its argument is taken,
// nothing is put). UTF-16 lengths, and the C library's generator behind the random numbers.
TEST(HelperText, FormattingLengthsAndRandomNumbers)
{
    char small[4];
    // The count is what was really put, here 3, and not the 6 that snprintf would report. A caller
    // cannot detect a cut by comparing the result with the size in the usual way.
    EXPECT_EQ(tplsnprintf(small, sizeof small, "%s", "abcdef"), 3u);
    EXPECT_STREQ(small, "abc");
    char out[64];
    // The width of 5 is ignored for the text, so the bracket holds two letters. The length is 4 +
    // 1 + 4 + 1 + 3 = 13, with the precision and the zero filling of the number still in force.
    EXPECT_EQ(tplsnprintf(out, sizeof out, "[%5s] %.2f %03d", "ab", 3.14159, 7), 13u);
    EXPECT_STREQ(out, "[ab] 3.14 007");
    // A size of zero means that there is no space even for a terminator, so nothing may be written
    // and the count is 0.
    EXPECT_EQ(tplsnprintf(out, 0, "%s", "x"), 0u);

    LStringLongTemplate<char> text;
    LStringLongTemplateWriter<char> writer(text);
    // One string is reused by every call, so its length is set back to zero before writing. Its
    // data pointer may still be null when nothing was put, hence the fallback to an empty text.
    auto format = [&](const char* f, ...) {
        text.len = 0;
        va_list ap;
        va_start(ap, f);
        tplprintf(writer, f, ap);
        va_end(ap);
        writer.Terminate();
        return std::string(text.data ? text.data : "");
    };
    EXPECT_EQ(format("%J|%d", "a\"b", 5), "a\\\"b|5");  // the application's engine escapes
    // Initialising the helper library switches the %J conversion off for the whole process. The
    // following result shows that its argument is nevertheless consumed: %d still receives 5 and
    // not the pointer.
    LHelperLibraryInit();
    EXPECT_EQ(format("%J|%d", "a\"b", 5), "|5");
    // (Through a variable: the compiler's format check knows no %J.)
    const char* withJ = "<%J>%s";
    EXPECT_EQ(tplsnprintf(out, sizeof out, withJ, "x", "y"), 3u);
    EXPECT_STREQ(out, "<>y");
    // The switch is global, so it is turned back on here. Later tests in the same program would
    // otherwise run with the reduced engine.
    LPrintfSetJSONConversion(true);

    testing::internal::CaptureStdout();
    tprintf("%d-%s\n", 4, "x");
    // The text may still sit in the C library's buffer. Without the flush the captured output
    // could be empty.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "4-x\n");

    EXPECT_EQ(tplstrlen(u"h\u00e9llo"), 5u);
    EXPECT_EQ(tplstrlen(u"\U0001F600"), 2u);  // a surrogate pair is two units
    EXPECT_EQ(tplstrlen(nullptr), 0u);

    // The first call seeds the generator. It has to happen before srand below, because otherwise
    // that seeding would replace the fixed seed and the comparison with rand would fail.
    LRandomInt();  // seeds once; later calls draw from the C library's generator
    srand(7);
    const int first = LRandomInt();
    const float second = LRandomFloat();
    // The same seed is set a second time so that rand repeats the sequence. The first value must
    // equal the integer, and the second divided by 2147483647 must equal the fraction, which shows
    // that each call draws exactly one number.
    srand(7);
    EXPECT_EQ(first, rand());
    EXPECT_FLOAT_EQ(second, float(double(rand()) / 2147483647.0));
    for (int i = 0; i < 1000; ++i) {
        const float f = LRandomFloat();
        // Both ends of the range are possible, since the generator's largest value divided by
        // itself gives exactly 1. Code that multiplies by a count to get an index must allow for
        // that.
        ASSERT_GE(f, 0.0f);
        ASSERT_LE(f, 1.0f);
    }
}

// ---- enciphered text strings

TEST(HelperBlowFish, EncipheredTextsRoundTripAtEveryLength)
{
    // One cipher object serves all lengths, encoding and decoding in turn, so no text may leave a
    // trace that changes the next one.
    LBlowFish cipher("helper test key");
    LStringLongTemplate<char> encoded, decoded;
    cipher.StringEncodeBase64(encoded, "");
    EXPECT_EQ(encoded.len, 12u);  // one block of zero bytes
    // The lengths lie on both sides of the eight-byte block border and of 263, the longest text
    // whose encoded form fits the fixed buffer of 353 bytes used in the next test.
    for (size_t n : {0, 1, 7, 8, 9, 15, 16, 263, 264, 1000}) {
        std::string text(n, 'x');
        for (size_t i = 0; i < n; ++i)
            text[i] = char('a' + i % 26);
        cipher.StringEncodeBase64(encoded, text.c_str());
        // The text is filled with zero bytes to the next block, and at least one is always added:
        // 7 characters take 8 bytes, 8 characters take 16. Base64 turns every three bytes into
        // four characters, with a last group for the rest. For 8 characters that is 16 / 3 * 4 + 4
        // = 24; for 263 it is 264 / 3 * 4 = 352 without a rest.
        EXPECT_EQ(size_t(encoded.len), (n / 8 + 1) * 8 / 3 * 4 + ((n / 8 + 1) * 8 % 3 ? 4 : 0)) << n;
        // The encoded text must come out in one line, since line breaks would not survive in
        // places that store one value per line.
        EXPECT_EQ(std::string(encoded.c_str()).find_first_of("\r\n"), std::string::npos);
        cipher.StringDecodeBase64(decoded, encoded.c_str());
        EXPECT_EQ(std::string(decoded.c_str()), text) << n;
    }
}

TEST(HelperBlowFish, FixedFormsCutWhereTheyMust)
{
    LBlowFish cipher("k");
    std::string text(300, 'q');
    char encoded[353];
    // The fixed form takes 353 bytes, 352 characters and the terminator. These stand for 264 bytes
    // or 33 whole blocks, so a text of 300 characters is cut before it is enciphered, and the
    // result still decodes.
    cipher.StringEncodeBase64(encoded, text.c_str());
    EXPECT_EQ(std::strlen(encoded), 352u);
    char decoded[260];
    // The output is an array of 260, so the decoded text is cut a second time, to 259 characters,
    // and is terminated.
    cipher.StringDecodeBase64(decoded, encoded);
    EXPECT_EQ(std::string(decoded), std::string(259, 'q'));
    // A damaged text with a partial last block: the whole blocks decode, nothing is overrun.
    LStringLongTemplate<char> full;
    cipher.StringEncodeBase64(full, "abcdefghijk");
    std::string damaged(full.c_str());
    // Eleven characters fill two blocks, 16 bytes, encoded as 24 characters. Without the last
    // four, 15 bytes are left: one complete block and seven bytes that cannot be deciphered. Only
    // the first eight characters come back.
    damaged.resize(damaged.size() - 4);
    LStringLongTemplate<char> out;
    cipher.StringDecodeBase64(out, damaged.c_str());
    EXPECT_EQ(std::string(out.c_str()), "abcdefgh");
    cipher.StringDecodeBase64(out, "");
    EXPECT_EQ(out.len, 0u);
}

}  // namespace

// ---- bookmarks (stored absolute paths, checked for existence and ownership)

namespace {

// Gives each bookmark test private settings and two places to work with, a home folder and a
// folder beyond it. The manager is a single shared instance, so a test creates it itself and may
// destroy and create it again to imitate a restart of the program.
class HelperBookmarks : public ::testing::Test {
protected:
    qtest::ScopedHome home;  // the settings and the "home folder" are private
    qtest::TempDir outside;  // a folder outside the home folder

    void SetUp() override
    {
        qtest::WriteFile(outside / "Voice.wav", "RIFF");
        mkdir((outside / "Sub").c_str(), 0700);
        qtest::WriteFile(outside / "Sub/inner.txt", "x");
    }
    // Runs before the folders of the fixture are removed, and also when a test ended early on an
    // assertion. The next test thus starts without an instance.
    void TearDown() override { LSandboxBookmarkManager::Destroy(); }

    // Reads the stored list of bookmark names straight from the settings and not from the manager,
    // so the tests see what the next run would find. The names are separated by line breaks.
    std::string StoredKeys()
    {
        char keys[260];
        _LSettingGetString(kLSettingCurrentUser, kLBookmarkSection, kLBookmarkKeysName, "", keys);
        return keys;
    }
};

TEST_F(HelperBookmarks, StoredPathsComeBackAtTheNextRunAndVanishedOnesAreDropped)
{
    LSandboxBookmarkManager::Create();
    auto* m = LSandboxBookmarkManager::pInstance;
    std::string file = outside / "Voice.wav", folder = outside / "Sub";
    // The second flag decides whether the bookmark is stored under the given name or lives only as
    // long as the manager. The first goes with access being started at once.
    EXPECT_TRUE(m->AddFilePath(file.c_str(), true, true, "recent0"));
    EXPECT_TRUE(m->AddFilePath(folder.c_str(), true, true, "folder0"));
    EXPECT_EQ(StoredKeys(), "recent0\nfolder0");
    LSandboxBookmarkManager::Destroy();

    // Creating the manager again loads the stored bookmarks. The pointer must be fetched anew
    // after each Create, because the old instance is gone.
    LSandboxBookmarkManager::Create();
    m = LSandboxBookmarkManager::pInstance;
    EXPECT_EQ(m->FileCount(), 1u);
    EXPECT_EQ(m->FolderCount(), 1u);
    EXPECT_TRUE(m->IsAccessStarted(file.c_str()));
    EXPECT_TRUE(m->IsAccessStarted((outside / "Sub/inner.txt").c_str()));  // inside a started folder
    EXPECT_FALSE(m->IsAccessStarted((outside / "Subway").c_str()));          // not at a separator
    LSandboxBookmarkManager::Destroy();

    // The file disappears while no manager exists, so the loss is discovered only during loading.
    // The entry then has to vanish in three places: the items in memory, the stored list of names
    // and the stored path itself.
    unlink(file.c_str());
    LSandboxBookmarkManager::Create();
    m = LSandboxBookmarkManager::pInstance;
    EXPECT_EQ(m->FileCount(), 0u);
    EXPECT_EQ(m->Keys(), std::vector<std::string>{"folder0"});
    EXPECT_EQ(StoredKeys(), "folder0");
    char value[260];
    EXPECT_FALSE(_LSettingGetString(kLSettingCurrentUser, kLBookmarkSection, "recent0", "", value));
}

// Paths over 300 bytes are stored, loaded at the next run and followed out through a link whole:
// a stored path cut short would name another file and its bookmark would be dropped.
TEST_F(HelperBookmarks, PathsOver300BytesComeBackWhole)
{
    // The tests elsewhere use path buffers of 260 bytes, and a folder this deep goes well beyond
    // that. The helper gives an empty string when it could not build the folder, which is checked
    // before anything is created in it.
    const std::string deep = qtest::MakeDeepFolder(outside.path(), "bookmarked-folder-of-long-takes", 320);
    ASSERT_FALSE(deep.empty());
    const std::string file = deep + "/Voice.wav";
    qtest::WriteFile(file, "RIFF");
    LSandboxBookmarkManager::Create();
    auto* m = LSandboxBookmarkManager::pInstance;
    EXPECT_TRUE(m->AddFilePath(file.c_str(), true, true, "deepfile"));
    EXPECT_TRUE(m->AddFilePath(deep.c_str(), true, true, "deepfolder"));
    LSandboxBookmarkManager::Destroy();

    LSandboxBookmarkManager::Create();
    m = LSandboxBookmarkManager::pInstance;
    // The order in which the bookmarks were added survives storing and loading.
    EXPECT_EQ(m->Keys(), (std::vector<std::string>{"deepfile", "deepfolder"}));
    EXPECT_EQ(m->FileCount(), 1u);
    EXPECT_EQ(m->FolderCount(), 1u);
    EXPECT_TRUE(m->IsAccessStarted(file.c_str()));

    // Through a link from the home folder, the real path beyond it comes back whole.
    const std::string link = home.path() + "/LinkedLong";
    ASSERT_EQ(symlink(outside.path().c_str(), link.c_str()), 0);
    char real[PATH_MAX];
    // The expected path is resolved by the system as well, because the temporary folder may itself
    // be reached through a link. A comparison with the path as written could then fail.
    ASSERT_NE(realpath(file.c_str(), real), nullptr);
    const std::string viaLink = link + file.substr(outside.path().size());
    LFilePath out;
    EXPECT_TRUE(LFileMakeNonSandboxedFilePath(out, viaLink.c_str()));
    EXPECT_STREQ(out, real);
    // The last part does not exist yet. Its folder is resolved and the new name is attached, so a
    // path can be followed out before the file is created.
    EXPECT_TRUE(LFileMakeNonSandboxedFilePath(out, (link + deep.substr(outside.path().size()) + "/new.wav").c_str()));
    EXPECT_EQ(std::string(out), std::string(realpath(deep.c_str(), real)) + "/new.wav");
    // The text of the path begins with the home folder, yet the decision rests on where the path
    // really ends, which is outside.
    EXPECT_FALSE(LSandboxBookmarkManager::IsAccessAllowedByEntitlement(viaLink.c_str()));
}

TEST_F(HelperBookmarks, OneItemPerPathAndCountedReleases)
{
    LSandboxBookmarkManager::Create();
    auto* m = LSandboxBookmarkManager::pInstance;
    std::string file = outside / "Voice.wav", upper = outside / "VOICE.WAV";
    EXPECT_TRUE(m->AddFilePath(file.c_str(), true, false, nullptr));
    // A path differing only in letter case finds the item that is already there. The call succeeds
    // without adding a second one.
    EXPECT_TRUE(m->AddFilePath(upper.c_str(), true, false, nullptr));
    EXPECT_EQ(m->FileCount(), 1u);
    EXPECT_EQ(StoredKeys(), "");  // not stored

    // Adding the path does not count as a hold. Two Retain calls need two Release calls: after the
    // first the item is still listed, and with the second it is removed.
    m->Retain(file.c_str());
    m->Retain(file.c_str());
    m->Release(file.c_str());
    EXPECT_EQ(m->FileCount(), 1u);
    m->Release(file.c_str());
    EXPECT_EQ(m->FileCount(), 0u);

    // Stop and start again by path.
    EXPECT_TRUE(m->AddFilePath(file.c_str(), true, false, nullptr));
    // Stopping access leaves the item in the list, which is why it can be started again by its
    // path alone.
    EXPECT_TRUE(m->StopAccessingSecurityScopedResource(file.c_str()));
    EXPECT_FALSE(m->IsAccessStarted(file.c_str()));
    EXPECT_TRUE(m->StartAccessingSecurityScopedResource(file.c_str()));
    EXPECT_TRUE(m->IsAccessStarted(file.c_str()));
    // An item that was added without being stored can be put in the settings later under a name of
    // its own.
    EXPECT_TRUE(m->AddFilePathToSettings(file.c_str(), false, "later"));
    EXPECT_EQ(StoredKeys(), "later");
    // The stored names are joined by line breaks. A name that contains one would come back as two,
    // so it is refused.
    EXPECT_FALSE(m->AddFilePathToSettings(file.c_str(), false, "bad\nkey"));
}

TEST_F(HelperBookmarks, MissingForeignAndHomePaths)
{
    LSandboxBookmarkManager::Create();
    auto* m = LSandboxBookmarkManager::pInstance;
    // Both a path without a file behind it and a path that does not start at the root are refused,
    // although storing was asked for. The empty list of stored names further down confirms that
    // nothing was written for them.
    EXPECT_FALSE(m->AddFilePath((outside / "missing.wav").c_str(), true, true, "k"));
    EXPECT_FALSE(m->AddFilePath("relative/path", true, true, "k"));
    // A file of another user is refused.
    std::string foreign = outside / "foreign.txt";
    // Only root can give a file to another user. An ordinary account uses a system file instead,
    // one that does not belong to it.
    if (geteuid() == 0) {
        qtest::WriteFile(foreign, "x");
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    } else {
        foreign = "/etc/hostname";
    }
    EXPECT_FALSE(m->AddFilePath(foreign.c_str(), true, true, "k"));
    EXPECT_EQ(StoredKeys(), "");
    // Inside the home folder nothing is needed: no item is made.
    std::string mine = home.path() + "/Music";
    mkdir(mine.c_str(), 0700);
    EXPECT_TRUE(LSandboxBookmarkManager::IsAccessAllowedByEntitlement(mine.c_str()));
    // Success here means that access is given anyway. The caller must not conclude that an item or
    // a stored name exists, as the folder count shows.
    EXPECT_TRUE(m->AddFilePath(mine.c_str(), true, true, "music"));
    EXPECT_EQ(m->FolderCount(), 0u);
    // A home folder whose name only begins the same is not inside it.
    EXPECT_FALSE(LFileIsPathInSandbox((home.path() + "x/file").c_str()));
    // A link from the home folder to the outside folder leads out of it.
    std::string link = home.path() + "/Linked";
    ASSERT_EQ(symlink(outside.path().c_str(), link.c_str()), 0);
    LFilePath out;
    // The link lies in the home folder, but resolving it gives the real path in the outside
    // folder. True reports that the path does leave the home folder.
    EXPECT_TRUE(LFileMakeNonSandboxedFilePath(out, (link + "/Voice.wav").c_str()));
    char real[PATH_MAX];
    ASSERT_NE(realpath((outside / "Voice.wav").c_str(), real), nullptr);
    EXPECT_STREQ(out, real);
    EXPECT_TRUE(LFileMakeNonSandboxedFilePath(out, (link + "/not-yet.wav").c_str()));
    EXPECT_EQ(std::string(out), std::string(realpath(outside.path().c_str(), real)) + "/not-yet.wav");
    EXPECT_FALSE(LSandboxBookmarkManager::IsAccessAllowedByEntitlement((link + "/Voice.wav").c_str()));
}

}  // namespace

// ---- files, locks and dates

namespace {

TEST(HelperFiles, LengthPrefixedStrings)
{
    qtest::TempDir dir;
    std::string path = dir / "strings.bin";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // The writer and the reader below use the same descriptor and therefore one common file
    // position. That is why every change from writing to reading is followed by a Seek to the
    // start.
    LWriteFileRef w(fd);
    std::string s254(254, 'a'), s255(255, 'b'), s300(300, 'c');
    for (const std::string* s : {&s254, &s255, &s300})
        ASSERT_TRUE(LWriteStringLenUTF8(w, s->c_str()));
    ASSERT_TRUE(LWriteStringLenUTF8(w, "end"));
    // 254 takes one length byte; 255 the byte 255 and four bytes.
    EXPECT_EQ(w.GetFileSize(), int64_t(1 + 254 + 5 + 255 + 5 + 300 + 1 + 3));
    LReadFileRef r(fd);
    r.Seek(0);
    char out[260];
    ASSERT_TRUE(LReadStringLenUTF8(r, out));
    EXPECT_EQ(std::string(out), s254);
    ASSERT_TRUE(LReadStringLenUTF8(r, out));
    EXPECT_EQ(std::string(out), s255);
    ASSERT_TRUE(LReadStringLenUTF8(r, out));
    EXPECT_EQ(std::string(out), std::string(259, 'c'));  // cut, and the next read starts after it
    ASSERT_TRUE(LReadStringLenUTF8(r, out));
    EXPECT_STREQ(out, "end");
    // At the end of the file there is no length byte to read, and this gives false just like
    // damage does.
    EXPECT_FALSE(LReadStringLenUTF8(r, out));
    // A length running past the end of the file is damage: nothing is taken.
    unsigned char damaged[] = {255, 0xff, 0xff, 0xff, 0x7f, 'x', 'y'};
    // Making the file shorter does not move the position, so the Seek that follows is needed.
    // Otherwise the damaged bytes would be written behind a gap of zeros and not at the start.
    ASSERT_TRUE(w.SetFileSize(0));
    w.Seek(0);
    ASSERT_TRUE(w.Write(damaged, sizeof damaged));
    r.Seek(0);
    // The stated length is 0x7fffffff while two bytes are left. The length has to be compared with
    // what the file still holds before anything is read, and the output is cleared.
    EXPECT_FALSE(LReadStringLenUTF8(r, out));
    EXPECT_STREQ(out, "");
    close(fd);
}

TEST(HelperFiles, DeleteWaitsDoubleWithinTheTimeout)
{
    // The waits add up to 8 + 16 + 32 + 64 + 128 + 256 = 504 ms. One more doubling to 512 would
    // bring the sum to 1016, past the limit of 1000.
    EXPECT_EQ(LDeleteFolderTreeWaits(1000), (std::vector<unsigned>{8, 16, 32, 64, 128, 256}));
    EXPECT_EQ(LDeleteFolderTreeWaits(0), std::vector<unsigned>{});
    EXPECT_EQ(LDeleteFolderTreeWaits(1), std::vector<unsigned>{});  // a wait of 1 is not below 1
    qtest::TempDir dir;
    std::string tree = dir / "tree";
    mkdir(tree.c_str(), 0700);
    mkdir((tree + "/sub").c_str(), 0700);
    qtest::WriteFile(tree + "/sub/f", "x");
    // The tree has a file in a subfolder, so the deletion has to work from the inside out. An
    // empty path and a missing folder give false and are not taken as already done.
    EXPECT_TRUE(LDeleteFolderTreeTimed(tree.c_str(), 1000));
    EXPECT_NE(access(tree.c_str(), F_OK), 0);
    EXPECT_FALSE(LDeleteFolderTreeTimed("", 1000));
    EXPECT_FALSE(LDeleteFolderTreeTimed((dir / "missing").c_str(), 100));
}

TEST(HelperFiles, FolderSizesCountFullSizesAndFollowNoFolderLinks)
{
    qtest::TempDir dir;
    std::string big = dir / "big.bin";
    int fd = open(big.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 5LL << 30), 0);  // sparse: 5 GiB of size, no disk
    close(fd);
    mkdir((dir / "sub").c_str(), 0700);
    qtest::WriteFile(dir / "sub/a", "12345");
    // The link points back to the folder being measured. Following it would count the large file
    // again and go round in a circle.
    ASSERT_EQ(symlink(dir.path().c_str(), (dir / "sub/loop").c_str()), 0);
    // The flag chooses whether subfolders are included. Without it only the large file counts,
    // with it the five bytes in the subfolder are added. The link contributes nothing, and a
    // missing folder measures 0.
    EXPECT_EQ(LGetFolderSizeBytes(dir.path().c_str(), false), 5ULL << 30);
    EXPECT_EQ(LGetFolderSizeBytes(dir.path().c_str(), true), (5ULL << 30) + 5);
    EXPECT_EQ(LGetFolderSizeBytes((dir / "none").c_str(), true), 0u);
}

TEST(HelperFiles, OldFilesByPattern)
{
    qtest::TempDir dir;
    qtest::WriteFile(dir / "a.log", "x");
    qtest::WriteFile(dir / "b.txt", "x");
    // An age of zero switches the deletion off instead of matching every file, so an unset age
    // cannot empty a folder.
    LDeleteOldFiles(dir.path().c_str(), "*.log", 0);  // no age: nothing
    LDeleteOldFiles(dir.path().c_str(), "*.log", 1);  // made now: not old
    EXPECT_EQ(access((dir / "a.log").c_str(), F_OK), 0);
}

// Records progress and answers a stop request after `stopAfter` questions (never when negative).
class FilesProcess : public LProcessInterfaceVoid {
public:
    // Zero stops at the very first question. Since the counter is raised after the comparison, a
    // value of 2 would answer no twice and yes from the third question on.
    int stopAfter = -1;
    int asked = 0;
    std::vector<double> progress;
    std::vector<std::string> status;
    // The sign is tested first, so with a negative limit the questions are not even counted.
    bool IsToStop() override { return stopAfter >= 0 && asked++ >= stopAfter; }
    void SetProgress(double f) override { progress.push_back(f); }
    // Puts the number of the status line in front of the text, so one comparison covers both.
    void SetStatus(const char* text, int line) override { status.push_back(std::to_string(line) + text); }
};

// Moves both time stamps of an entry into the past. The flag makes the call act on a link itself
// and not on its target. An assertion failing in here leaves only this helper; the calling test
// runs on.
void SetAgeSeconds(const std::string& path, long seconds)
{
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time(nullptr) - seconds;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Uses lstat, so a link counts as existing even when its target is gone, and a link that was
// deleted counts as gone although the target remains.
bool Exists(const std::string& path) { struct stat st; return lstat(path.c_str(), &st) == 0; }

TEST(HelperFiles, DeletingUnderAProcessByAge)
{
    qtest::TempDir dir, outside;
    std::string tree = dir / "tree";
    ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((tree + "/sub").c_str(), 0700), 0);
    for (const char* name : {"old1", "old2", "sub/old3"}) {
        qtest::WriteFile(tree + "/" + name, "x");
        SetAgeSeconds(tree + "/" + name, 2 * 86400);
    }
    qtest::WriteFile(tree + "/new1", "x");
    qtest::WriteFile(tree + "/sub/new2", "x");
    qtest::WriteFile(outside / "keep", "x");
    ASSERT_EQ(symlink(outside.path().c_str(), (tree + "/link").c_str()), 0);
    // The link is given an age of its own, because whether an entry goes depends on the time of
    // the entry itself. Its target outside stays new.
    SetAgeSeconds(tree + "/link", 2 * 86400);

    // A day's age: the old files and the link go, newer files and their folders stay.
    FilesProcess process;
    // The tree cannot go completely while newer files are in it, and this is reported as a failure
    // although all old entries were deleted. Callers who clean up by age should expect that
    // result.
    EXPECT_EQ(LDeleteFolderTree(process, tree.c_str(), 86400), LProcessResultFailed);
    for (const char* gone : {"old1", "old2", "sub/old3", "link"})
        EXPECT_FALSE(Exists(tree + "/" + gone)) << gone;
    for (const char* kept : {"new1", "sub/new2"})
        EXPECT_TRUE(Exists(tree + "/" + kept)) << kept;
    EXPECT_TRUE(Exists(outside / "keep"));  // the link was not followed
    ASSERT_FALSE(process.progress.empty());
    EXPECT_DOUBLE_EQ(process.progress.back(), 1.0);
    // Progress may stand still but never move back, and at the end it has to be exactly 1, even
    // when some files were kept.
    for (size_t i = 1; i < process.progress.size(); ++i)
        EXPECT_LE(process.progress[i - 1], process.progress[i]);
    EXPECT_EQ(process.status.front(), "0Please wait...");

    // A stop already asked for keeps everything.
    FilesProcess stopped;
    stopped.stopAfter = 0;
    // The question is asked before the first deletion, so a stop that is already pending costs no
    // file.
    EXPECT_EQ(LDeleteFolderContents(stopped, tree.c_str(), 0), LProcessResultStopped);
    EXPECT_TRUE(Exists(tree + "/new1"));

    // No age: everything goes, the folder too.
    FilesProcess all;
    EXPECT_EQ(LDeleteFolderTree(all, tree.c_str(), 0), LProcessResultDone);
    EXPECT_FALSE(Exists(tree));

    // An empty path must not be taken as the current folder, and a path to a file is no folder.
    // Both are refused before anything is deleted.
    EXPECT_EQ(LDeleteFolderContents(all, "", 0), LProcessResultFailed);
    EXPECT_EQ(LDeleteFolderContents(all, (outside / "keep").c_str(), 0), LProcessResultFailed);
    ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
    // A folder with nothing in it counts as done. The process object is used again here without
    // any stop limit.
    EXPECT_EQ(LDeleteFolderContents(all, tree.c_str(), 0), LProcessResultDone);  // empty
}

TEST(HelperFiles, CopyingAFolderTreeUnderAProcess)
{
    qtest::TempDir dir;
    std::string from = dir / "from", to = dir / "to";
    ASSERT_EQ(mkdir(from.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((from + "/a").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((from + "/a/b").c_str(), 0700), 0);
    qtest::WriteFile(from + "/top.txt", "top");
    qtest::WriteFile(from + "/a/mid.bin", std::string(100000, 'm'));
    qtest::WriteFile(from + "/a/b/deep.txt", "deep");
    ASSERT_EQ(mkdir(to.c_str(), 0700), 0);
    FilesProcess process;
    // The target folder exists beforehand and receives the contents of the source, not the source
    // folder as a further level. The comparison that follows relies on that.
    EXPECT_EQ(Process(process, LProcessCopyFolder{from.c_str(), to.c_str()}), LProcessResultDone);
    // diff compares the two trees file by file.
    qtest::RunResult diff = qtest::Run({"diff", "-r", from, to});
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
    for (double f : process.progress) {
        EXPECT_GE(f, 0.0);
        // The small allowance covers rounding when many portions are added up. Values below zero
        // are not tolerated.
        EXPECT_LE(f, 1.0 + 1e-9);
    }
    // A source that does not exist is a failure, not an empty copy.
    EXPECT_EQ(Process(process, LProcessCopyFolder{(dir / "missing").c_str(), to.c_str()}), LProcessResultFailed);
    FilesProcess stopped;
    stopped.stopAfter = 0;
    ASSERT_EQ(mkdir((dir / "other").c_str(), 0700), 0);
    EXPECT_EQ(Process(stopped, LProcessCopyFolder{from.c_str(), (dir / "other").c_str()}), LProcessResultStopped);
}

TEST(HelperFiles, CollectingFilePathsByExtension)
{
    // Eight files are laid out: five in plain view and three that are hidden, either by a leading
    // period in their own or their folder's name, or by lying in the __MACOSX folder. The counts
    // further down rest on that split.
    qtest::TempDir dir;
    std::string root = dir.path();
    for (const char* folder : {"/sub", "/sub/deeper", "/.hidden", "/__MACOSX"})
        ASSERT_EQ(mkdir((root + folder).c_str(), 0700), 0);
    for (const char* file : {"/a.WAV", "/b.mp3", "/c.txt", "/.dot.wav", "/sub/d.wav", "/sub/deeper/e.Mp3",
                             "/.hidden/f.wav", "/__MACOSX/g.wav"})
        qtest::WriteFile(root + file, "x");
    // Runs one search and returns the paths without the root folder. They are sorted because the
    // order in which a folder lists its entries is not fixed.
    auto collect = [&](const char* const* exts, bool hidden) {
        LFileProcessGetFilePathsFromSubFolders data(root.c_str(), exts, hidden);
        FilesProcess process;
        EXPECT_EQ(Process(process, data), LProcessResultDone);
        std::vector<std::string> names;
        for (size_t i = 0; i < data.paths.GetCount(); ++i)
            names.push_back(std::string(data.paths[i]).substr(root.size()));
        std::sort(names.begin(), names.end());
        return names;
    };
    const char* const sound[] = {".wav", ".mp3", nullptr};
    const char* const none[] = {nullptr};
    // Extensions are compared without regard to letter case, so .WAV and .Mp3 match. The expected
    // names are in byte order, where the period comes before the underscore and both come before
    // small letters.
    EXPECT_EQ(collect(sound, false), (std::vector<std::string>{"/a.WAV", "/b.mp3", "/sub/d.wav", "/sub/deeper/e.Mp3"}));
    EXPECT_EQ(collect(sound, true), (std::vector<std::string>{"/.dot.wav", "/.hidden/f.wav", "/__MACOSX/g.wav", "/a.WAV",
                                                              "/b.mp3", "/sub/d.wav", "/sub/deeper/e.Mp3"}));
    // An extension list with no entries accepts every file, and so does a null list. That gives 5
    // files without the hidden ones and 8 with them.
    EXPECT_EQ(collect(none, false).size(), 5u);
    EXPECT_EQ(collect(nullptr, true).size(), 8u);

    LFileProcessGetFilePathsFromSubFolders data(root.c_str(), nullptr, false);
    FilesProcess stopped;
    stopped.stopAfter = 0;
    EXPECT_EQ(Process(stopped, data), LProcessResultStopped);
    const std::string missingFolder = dir / "missing";
    LFileProcessGetFilePathsFromSubFolders missing(missingFolder.c_str(), nullptr, false);
    // This process object would answer any question with a stop. Done therefore shows that a
    // missing folder ends the search before a question is asked, with an empty list and not as an
    // error.
    EXPECT_EQ(Process(stopped, missing), LProcessResultDone);
    EXPECT_EQ(missing.paths.GetCount(), 0u);
}

TEST(HelperFiles, BufferedReaderPeeksAndSeeksIn64Bits)
{
    qtest::TempDir dir;
    // The part i / 251 breaks up the pattern, which would otherwise repeat every 256 bytes. Bytes
    // read from a wrong offset then differ from the expected ones.
    std::string bytes(20000, 0);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 251);
    qtest::WriteFile(dir / "data", bytes);
    int fd = open((dir / "data").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    LReadFileBuffered reader(fd);
    EXPECT_EQ(LReadFileBufferedGetFileSizeBytes64(reader), 20000u);

    // Empty buffer: the peeked bytes are buffered and then read the same.
    char peek[9000], got[9000];
    // A peek fills the reader's buffer but leaves the position it reports at 0, so the read after
    // it delivers the same bytes once more.
    EXPECT_EQ(LReadFileBufferedPeek(reader, peek, 10), 10u);
    EXPECT_EQ(std::string(peek, 10), bytes.substr(0, 10));
    EXPECT_EQ(reader.GetPosition(), 0);
    EXPECT_EQ(reader.Read(got, 4), 4u);
    EXPECT_EQ(std::string(got, 4), bytes.substr(0, 4));
    // Six bytes still buffered: a peek past them reads on and puts the file back.
    EXPECT_EQ(LReadFileBufferedPeek(reader, peek, 100), 100u);
    EXPECT_EQ(std::string(peek, 100), bytes.substr(4, 100));
    EXPECT_EQ(reader.GetPosition(), 4);
    EXPECT_EQ(reader.Read(got, 100), 100u);
    EXPECT_EQ(std::string(got, 100), bytes.substr(4, 100));
    // At most a buffer's worth when nothing is buffered.
    EXPECT_EQ(LReadFileBufferedSeek64(reader, 10000), 0);
    EXPECT_EQ(reader.GetPosition(), 10000);
    // The request of 9000 bytes is larger than the buffer, and with nothing buffered only one
    // buffer's worth is given. A caller must use the returned count and not the requested one.
    EXPECT_EQ(LReadFileBufferedPeek(reader, peek, sizeof peek), LReadFileBuffered::kBufferSize);
    EXPECT_EQ(std::string(peek, LReadFileBuffered::kBufferSize), bytes.substr(10000, LReadFileBuffered::kBufferSize));
    EXPECT_EQ(reader.Read(got, 3), 3u);
    EXPECT_EQ(std::string(got, 3), bytes.substr(10000, 3));
    // A negative offset is ignored; the end of the file peeks nothing.
    EXPECT_EQ(LReadFileBufferedSeek64(reader, (unsigned long long)-5), 0);
    // The ignored seek does not restore the reading position of 10003. What is reported is where
    // the file itself stood after filling the buffer, one buffer's length past 10000.
    EXPECT_EQ(reader.GetPosition(), 10000 + (long)LReadFileBuffered::kBufferSize);
    EXPECT_EQ(LReadFileBufferedSeek64(reader, 20000), 0);
    EXPECT_EQ(LReadFileBufferedPeek(reader, peek, 10), 0u);
    close(fd);
    // A reader without a file answers with zero bytes and a size of zero, so callers need no test
    // of their own beforehand.
    LReadFileBuffered none;
    EXPECT_EQ(LReadFileBufferedPeek(none, peek, 10), 0u);
    EXPECT_EQ(LReadFileBufferedGetFileSizeBytes64(none), 0u);
}

TEST(HelperText, CaseInsensitiveSearchNeverFindsAnEmptyPattern)
{
    struct Case { const char* text; const char* pattern; long at; } cases[] = {
        {"Hello World", "WORLD", 6}, {"Hello World", "lo w", 3}, {"abc", "ABCD", -1},
        {"abc", "", -1}, {"", "a", -1}, {"aaab", "AAB", 1}, {"xyz", "q", -1},
    };
    for (const auto& c : cases) {
        // The result points into the searched text, and its distance from the start is the
        // position; null is shown as -1. An empty pattern finds nothing, whereas the C library's
        // strstr would return the start of the text.
        const char* found = tstristr(c.text, c.pattern);
        EXPECT_EQ(found ? found - c.text : -1, c.at) << c.text << " / " << c.pattern;
        // Copying each char into a wide one is enough here because the cases hold only ASCII. The
        // wide form has to find the same positions.
        std::wstring wide(c.text, c.text + strlen(c.text)), widePattern(c.pattern, c.pattern + strlen(c.pattern));
        const wchar_t* wfound = tstristr(wide.c_str(), widePattern.c_str());
        EXPECT_EQ(wfound ? wfound - wide.c_str() : -1, c.at) << c.text << " / " << c.pattern;
    }
    char text[] = "Take ONE";
    // For text that may be changed the search returns a pointer that may be written through. The
    // hit is at index 5, so the changed letter shows in the original.
    char* hit = tstristr(text, "one");
    ASSERT_NE(hit, nullptr);
    *hit = 'o';
    EXPECT_STREQ(text, "Take oNE");
}

TEST(HelperText, RandomPasswordsComeEvenlyFromTheKernel)
{
    // The three generators share one signature and differ only in their alphabets of 26, 36 and 62
    // characters, so one loop covers them all.
    struct Case { bool (*make)(char*, unsigned long); const char* alphabet; } cases[] = {
        {LStringGenerateRandomPassword, "abcdefghijklmnopqrstuvwxyz"},
        {LStringGenerateRandomPasswordAlphaNumCI, "0123456789abcdefghijklmnopqrstuvwxyz"},
        {LStringGenerateRandomPasswordAlphaNumCS,
         "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    };
    for (const auto& c : cases) {
        // With the largest alphabet 62000 draws give 1000 of each character on average. The
        // allowed distance is ten times the square root, about 316, so chance alone will
        // practically never fail the test, while a character that is clearly favoured or left out
        // does.
        const size_t n = 62000;
        std::vector<char> big(n + 1, 'X');
        ASSERT_TRUE(c.make(big.data(), n));
        EXPECT_EQ(strlen(big.data()), n);
        std::string alphabet = c.alphabet;
        std::vector<size_t> counts(alphabet.size());
        for (size_t i = 0; i < n; ++i) {
            size_t k = alphabet.find(big[i]);
            ASSERT_NE(k, std::string::npos) << big[i];
            ++counts[k];
        }
        // Every character turns up close to evenly (far more than 10 standard deviations off fails).
        double expected = double(n) / alphabet.size();
        for (size_t k = 0; k < counts.size(); ++k)
            EXPECT_NEAR(double(counts[k]), expected, 10 * std::sqrt(expected)) << alphabet[k];
        // The C library's generator plays no part: the same seed gives different passwords.
        char a[33], b[33];
        // The generator of the C library is set to the same seed before both calls. Were it the
        // source, the two passwords of 32 characters would be equal.
        srand(7);
        ASSERT_TRUE(c.make(a, 32));
        srand(7);
        ASSERT_TRUE(c.make(b, 32));
        EXPECT_STRNE(a, b);
        char empty[1] = {'X'};
        // A length of zero succeeds and writes just the terminator. The buffer always needs one
        // byte more than the length passed in.
        EXPECT_TRUE(c.make(empty, 0));
        EXPECT_EQ(empty[0], 0);
    }
}

TEST(HelperCharsets, CodePageAndLatinConversionFailuresLeaveNothing)
{
    // The conversion is all or nothing. The word needs four bytes and a terminator, so a size of 5
    // succeeds, while 4 gives false and an empty result and not a shortened word. A character
    // without a form in the page, broken UTF-8 and an unknown page end the same way.
    struct Case { unsigned page; const char* text; size_t size; bool ok; const char* bytes; } cases[] = {
        {1252, "caf\xC3\xA9", 260, true, "caf\xE9"},
        {1252, "caf\xC3\xA9", 5, true, "caf\xE9"},
        {1252, "caf\xC3\xA9", 4, false, ""},               // does not fit
        {1252, "\xD0\x9F", 260, false, ""},                 // no form in the page
        {1252, "bad \xC3", 260, false, ""},                  // cut UTF-8
        {12345, "abc", 260, false, ""},                      // no such page
        {65001, "\xE2\x82\xAC", 260, true, "\xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        char out[260];
        std::memset(out, 'X', sizeof out);
        EXPECT_EQ(LCopyToSpecificCodePage(c.page, out, c.text, c.size), c.ok) << c.page << " " << c.text;
        EXPECT_STREQ(out, c.bytes) << c.page << " " << c.text;
    }
    char latin[260];
    // A character without a Latin 1 form makes the whole conversion fail, and the "5 " that was
    // already converted is not left behind.
    EXPECT_FALSE(LCopyAnsiFromUTF8(latin, "5 \xE2\x82\xAC", sizeof latin));  // the euro sign has no Latin 1 form
    EXPECT_STREQ(latin, "");
    // Lack of room is treated differently from the code page function above: the text is cut to
    // three characters and the call still succeeds.
    EXPECT_TRUE(LCopyAnsiFromUTF8(latin, "na\xC3\xAFve", 4));  // room for three characters
    EXPECT_STREQ(latin, "na\xEF");
    LStringLongTemplate<char> out;
    EXPECT_FALSE(LCopyAnsiFromUnicode(out, u"\u20AC"));
    EXPECT_STREQ(out.c_str(), "");
    LStringLongTemplate<char16_t> wide;
    // The two directions are not mirror images. Reading takes byte 0x80 as the euro sign, as
    // Windows-1252 does, whereas writing the euro sign just above was refused.
    LCopyUnicodeFromAnsi(wide, LStringLongTemplate<char>("\x80"));
    ASSERT_EQ(wide.len, 1u);
    EXPECT_EQ(wide.c_str()[0], u'\u20AC');
    LStringLongTemplate<char> utf8;
    // Returns the number of UTF-8 bytes, here two Cyrillic letters of two bytes each. An unknown
    // page gives -1, which cannot be mistaken for an empty text of length 0.
    EXPECT_EQ(LCopyFromSpecificCodePage(1251, utf8, LStringLongTemplate<char>("\xCF\xF0")), 4);
    EXPECT_STREQ(utf8.c_str(), "\xD0\x9F\xD1\x80");
    EXPECT_EQ(LCopyFromSpecificCodePage(777, utf8, LStringLongTemplate<char>("x")), -1);
}

TEST(HelperFiles, SavingTextReplacesAtomicallyOwnerOnlyAndRespectsTheLock)
{
    qtest::TempDir dir;
    std::string path = dir / "notes.txt";
    // Looks at the entry itself and does not follow a link, so the later check of the replaced
    // link can tell a file from a link to one. A missing entry gives 0.
    auto mode = [](const std::string& p) { struct stat st; return lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u; };

    // A new file, then a replacement with an embedded zero byte, then appends.
    ASSERT_TRUE(LSaveText(path.c_str(), "first"));
    EXPECT_EQ(qtest::ReadFile(path), "first");
    EXPECT_EQ(mode(path), 0600u);
    // The mode is opened up on purpose. Saving again must bring it back to 0600, which shows that
    // the replacement does not take over the permissions of the file it replaces.
    ASSERT_TRUE(chmod(path.c_str(), 0644) == 0);
    LStringLongTemplate<char> withZero;
    // The length is passed along because the text contains a zero byte; measured as a C string it
    // would end after the first letter.
    withZero.Append("a\0b", 3);
    ASSERT_TRUE(LSaveText(path.c_str(), withZero));
    EXPECT_EQ(qtest::ReadFile(path), std::string("a\0b", 3));
    EXPECT_EQ(mode(path), 0600u);
    ASSERT_TRUE(LSaveTextAsUTF8(path.c_str(), withZero));  // up to the first zero byte
    EXPECT_EQ(qtest::ReadFile(path), "a");
    // Both forms of appending keep what is there: "a", then "-more", then again only the "a"
    // before the zero byte.
    ASSERT_TRUE(LSaveAppendText(path.c_str(), "-more"));
    ASSERT_TRUE(LSaveAppendTextAsUTF8(path.c_str(), withZero));
    EXPECT_EQ(qtest::ReadFile(path), "a-morea");
    std::string fresh = dir / "fresh.log";
    // Appending to a file that does not exist creates it, with the same owner-only mode as saving.
    // This form also writes the zero byte and what follows it.
    ASSERT_TRUE(LSaveAppendText(fresh.c_str(), withZero));
    EXPECT_EQ(qtest::ReadFile(fresh), std::string("a\0b", 3));
    EXPECT_EQ(mode(fresh), 0600u);

    // Another holder of the file's lock: nothing is written, after waiting the half second.
    int holder = open(path.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    // An flock lock belongs to the opened file and not to the process. A second opening of the
    // same file in this process is therefore locked out just as another program would be.
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    EXPECT_FALSE(LSaveText(path.c_str(), "replaced"));
    EXPECT_FALSE(LSaveAppendText(path.c_str(), "appended"));
    EXPECT_EQ(qtest::ReadFile(path), "a-morea");
    // Closing the only descriptor of that opening gives the lock back.
    close(holder);

    // A link is replaced by the file, never written through.
    std::string target = dir / "target.txt", link = dir / "link.txt";
    qtest::WriteFile(target, "keep");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // Appending has to keep the old content, which would mean writing to the link's target, so it
    // is refused. Saving may go ahead, because it puts a new file in the place of the link.
    EXPECT_FALSE(LSaveAppendText(link.c_str(), "x"));
    EXPECT_TRUE(LSaveText(link.c_str(), "own"));
    EXPECT_EQ(qtest::ReadFile(target), "keep");
    EXPECT_EQ(qtest::ReadFile(link), "own");
    EXPECT_EQ(mode(link), 0600u);
    // A folder that cannot take the file.
    EXPECT_FALSE(LSaveText((dir / "missing/x.txt").c_str(), "x"));
    EXPECT_FALSE(LSaveText("", "x"));
    // No temporary file stays behind.
    qtest::RunResult list = qtest::Run({"ls", "-A", dir.path()});
    EXPECT_EQ(list.out, "fresh.log\nlink.txt\nnotes.txt\ntarget.txt\n");
}

// Asks to stop after `stopAfter` questions.
class StopAfter : public LProcessInterfaceVoid {
public:
    // A value of 0 stops at the first question. With 2 the first two answers are no and the third
    // is yes, because the count is compared before it is lowered.
    explicit StopAfter(int n) : left_(n) {}
    bool IsToStop() override { return left_-- <= 0; }

private:
    int left_;
};

TEST(HelperXML, FloatFieldsAndLoadingUnderAProcess)
{
    LXMLDocument doc;
    char error[260];
    LProcessInterfaceVoid process;
    // Parsing succeeds and leaves an empty error text. Both are checked, since success alone does
    // not mean that the text was well formed, as the last case shows.
    ASSERT_TRUE(doc.LoadFromBuffer(process, "<r><gain>1.5</gain><empty></empty><text>x</text></r>", error));
    EXPECT_STREQ(error, "");
    LXMLElement* root = doc.GetElement("r");
    ASSERT_NE(root, nullptr);
    EXPECT_DOUBLE_EQ(root->GetFloat("gain"), 1.5);
    EXPECT_DOUBLE_EQ(root->GetFloat("gain", 7.0), 1.5);
    // The default is used when a field is missing and also when it is there without content.
    // Without a default of its own the call gives 0.
    EXPECT_DOUBLE_EQ(root->GetFloat("missing"), 0.0);
    EXPECT_DOUBLE_EQ(root->GetFloat("missing", 7.0), 7.0);
    EXPECT_DOUBLE_EQ(root->GetFloat("empty", 7.0), 7.0);
    EXPECT_DOUBLE_EQ(root->GetFloat("text", 7.0), 0.0);  // a value that is no number reads as 0
    // Numbers are written with six decimals, so finer digits are lost when a value is stored.
    root->SetFloat("gain", -0.25);
    char text[260];
    root->GetString("gain", "", text);
    EXPECT_STREQ(text, "-0.250000");
    // A value longer than a field copy still reads back whole.
    root->SetFloat("gain", 1e300);
    EXPECT_DOUBLE_EQ(root->GetFloat("gain"), 1e300);
    root->SetFloat("missing", 2.0);  // no field is created
    EXPECT_FALSE(root->TestFieldExists("missing"));

    // A stop request ends the load with false; parse problems still land in the error buffer.
    std::string big = "<r>";
    // The document is made large so that the loader has an occasion to ask about stopping while it
    // works.
    for (int i = 0; i < 20000; ++i)
        big += "<v>" + std::to_string(i) + "</v>";
    big += "</r>";
    LXMLDocument stopped;
    StopAfter stop(0);
    EXPECT_FALSE(stopped.LoadFromBuffer(stop, big.c_str(), error));
    LXMLDocument whole;
    EXPECT_TRUE(whole.LoadFromBuffer(process, big.c_str(), error));
    ASSERT_NE(whole.GetElement("r"), nullptr);
    // Of many fields with the same name the first one is read, which holds 0. The default of -1
    // would show that nothing was found.
    EXPECT_EQ(whole.GetElement("r")->GetInt("v", -1), 0);
    LXMLDocument bad;
    // A closing tag that does not match still returns true, and only the error text tells of it.
    // False is kept for a stop, so callers have to look at both.
    EXPECT_TRUE(bad.LoadFromBuffer(process, "<r><a></r>", error));
    EXPECT_STRNE(error, "");
}

// The scope waits in tries while another process holds the lock, gives up when asked to stop
// (taking and giving back nothing), and holds the lock for its lifetime once taken.
TEST(HelperLocks, SystemLockScopeWaitsStopsAndGivesBack)
{
    // The process number in the name keeps test runs that happen at the same time apart.
    std::string name = "helperlib-scope-" + std::to_string(getpid());
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    // The lock has to be held by a second process. The child reports through one pipe that it has
    // the lock, and the other pipe keeps it waiting until the parent lets it go.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Each side closes the ends it does not use. This one matters most: as long as the child
        // itself kept the writing end open, its read would not notice that the parent had closed
        // or died.
        close(toChild[1]);
        close(fromChild[0]);
        LSystemLockMutex held(name.c_str());
        char c = held.LockForever() ? 'L' : 'F';
        (void)!write(fromChild[1], &c, 1);
        (void)!read(toChild[0], &c, 1);  // holds until the parent says so (or dies)
        // Leaves without running the destructor of the lock object. The lock is given back by the
        // system when the process ends.
        _exit(0);
    }
    close(toChild[0]);
    close(fromChild[1]);
    char c = 0;
    // The parent goes on only after the letter has arrived, so the lock is certainly held before
    // the first attempt is made.
    ASSERT_EQ(read(fromChild[0], &c, 1), 1);
    ASSERT_EQ(c, 'L');

    {
        // The answers are no, no, yes, so the scope gives up after the third try, roughly 900 ms
        // after it began.
        StopAfter stop(2);
        LSystemLockMutexScope scope(stop, name.c_str());
        EXPECT_FALSE(scope.IsLocked());  // three tries of 300 ms, a question after each
    }
    // A timeout of 0 asks once without waiting. The refusal shows that the scope which gave up did
    // not release a lock belonging to somebody else.
    LSystemLockMutex probe(name.c_str());
    EXPECT_FALSE(probe.Lock(0)) << "the other process still holds the lock";

    // The scope waits until the other process lets go.
    std::atomic<bool> taken{false};
    std::thread waiter([&] {
        LProcessInterfaceVoid never;
        LSystemLockMutexScope scope(never, name.c_str());
        taken = scope.IsLocked();
        // A second lock object in the same process is refused as well. The lock belongs to the
        // object that took it and not to the process as a whole.
        LSystemLockMutex other(name.c_str());
        EXPECT_FALSE(other.Lock(0)) << "the scope holds the lock";
    });
    // Closing the writing end makes the child's read return, the child ends and the lock becomes
    // free. The waiting scope can then take it at one of its next tries.
    close(toChild[1]);
    waiter.join();
    EXPECT_TRUE(taken.load());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The scope ended together with its thread, so the lock must be free at the first attempt. It
    // is then returned and the file behind it is removed.
    EXPECT_TRUE(probe.Lock(0)) << "the scope gave the lock back";
    probe.Unlock();
    close(fromChild[0]);
    unlink(probe.GetPath());
}

TEST(HelperLocks, KeysAndSharedLock)
{
    // The values agree with a start of 11223, multiplied by 32 for each character with the
    // character's code added: 11223 * 32 + 85 = 359221, then 359221 * 32 + 73 = 11495145, then
    // 11495145 * 32 + 68 = 367844708. The empty name leaves the start value.
    EXPECT_EQ(LSystemLockKey("UID"), 367844708u);
    EXPECT_EQ(LSystemLockKey(""), 11223u);
    LLockObjectShared lock;
    // Two shared holds are taken on this thread, and the other thread takes over one of them.
    // Holds are merely counted and are not tied to the thread that took them.
    lock.LockShared();
    lock.LockShared();
    std::atomic<bool> upgraded{false};
    std::thread upgrader([&] {
        // An upgrade gives up the shared hold and waits until the other readers are gone.
        // Afterwards the exclusive hold is turned back into a shared one, which then has to be
        // released as usual.
        lock.UpgradeLock();
        upgraded = true;
        lock.DowngradeLock();
        lock.UnlockShared();
    });
    // The upgrade waits for the other reader.
    EXPECT_TRUE(qtest::WaitUntil([&] { return lock.Readers() == 1; }));
    EXPECT_FALSE(upgraded.load());
    lock.UnlockShared();
    upgrader.join();
    EXPECT_TRUE(upgraded.load());
    EXPECT_EQ(lock.Readers(), 0);
    // Taking the exclusive lock at the end shows that neither a reader nor an earlier exclusive
    // hold was left over; otherwise this call would block.
    lock.LockExclusive();
    lock.UnlockExclusive();
}

TEST(HelperDates, ValidationAndLeapYears)
{
    // The three years cover the rule: 2000 is divisible by 400, 1900 by 100 only, and 2024 by 4.
    EXPECT_TRUE(LDateTimeExtra::IsLeapYear(2000));
    EXPECT_FALSE(LDateTimeExtra::IsLeapYear(1900));
    EXPECT_TRUE(LDateTimeExtra::IsLeapYear(2024));
    EXPECT_TRUE(LDateTimeExtra::IsDateValid(2024, 2, 29));
    EXPECT_FALSE(LDateTimeExtra::IsDateValid(2023, 2, 29));
    // Dates before 1970 are not accepted, even when they exist in the calendar.
    EXPECT_FALSE(LDateTimeExtra::IsDateValid(1969, 1, 1));
    // The last argument selects the twelve-hour clock, on which 13 is no valid hour.
    EXPECT_TRUE(LDateTimeExtra::IsTimeValid(12, 0, 0, true));
    EXPECT_FALSE(LDateTimeExtra::IsTimeValid(13, 0, 0, true));
    // An empty date is valid and stands for no date. Single digits for month and day are accepted,
    // but all three parts are required. The form with a time also insists on seconds, refuses hour
    // 24 and refuses null.
    EXPECT_TRUE(LDateTimeExtra::ValidateDateYYYYHMMHDD(""));
    EXPECT_TRUE(LDateTimeExtra::ValidateDateYYYYHMMHDD("2021-6-5"));
    EXPECT_FALSE(LDateTimeExtra::ValidateDateYYYYHMMHDD("2021-6"));
    EXPECT_TRUE(LDateTimeExtra::ValidateDateTimeYYYYHMMHDDHHCMMCSS("2021-06-05 23:59:59"));
    EXPECT_FALSE(LDateTimeExtra::ValidateDateTimeYYYYHMMHDDHHCMMCSS("2021-06-05 23:59"));
    EXPECT_FALSE(LDateTimeExtra::ValidateDateTimeYYYYHMMHDDHHCMMCSS("2021-06-05 24:00:00"));
    EXPECT_FALSE(LDateTimeExtra::ValidateDateTimeYYYYHMMHDDHHCMMCSS(nullptr));
}

TEST(HelperDates, ReadingDatesInEachOrder)
{
    struct tm t;
    time_t m = 0;
    // The last argument gives the order of the parts: 0 for month first, 1 for day first and 2 for
    // year first. The result is midnight local time.
    LDateTimeExtra::SetTextDate(m, "31.12.2020", 1);
    ASSERT_TRUE(localtime_r(&m, &t));
    EXPECT_EQ(t.tm_year + 1900, 2020);
    EXPECT_EQ(t.tm_mon + 1, 12);
    EXPECT_EQ(t.tm_mday, 31);
    EXPECT_EQ(t.tm_hour, 0);
    LDateTimeExtra::SetTextDate(m, "2020-12-31", 2);  // only the year: month 0 is December before
    localtime_r(&m, &t);
    EXPECT_EQ(t.tm_year + 1900, 2019);
    EXPECT_EQ(t.tm_mon + 1, 12);
    EXPECT_EQ(t.tm_mday, 1);
    // A year of two digits is completed to four: 99 becomes 1999, while 21 further down becomes
    // 2021.
    LDateTimeExtra::SetTextDate(m, "12/31/99", 0);
    localtime_r(&m, &t);
    EXPECT_EQ(t.tm_year + 1900, 1999);
    // A text without any number sets the time to 0, the value that stands for an unset time.
    LDateTimeExtra::SetTextDate(m, "none", 0);
    EXPECT_EQ(m, 0);
    LDateTimeExtra::SetDateTimeNoon(m, "21-6-5");
    localtime_r(&m, &t);
    EXPECT_EQ(t.tm_year + 1900, 2021);
    EXPECT_EQ(t.tm_mon + 1, 6);
    EXPECT_EQ(t.tm_mday, 5);
    EXPECT_EQ(t.tm_hour, 12);
    // The order follows the part that comes first in the format. %D is month/day/year in the C
    // library, %e is a day, and %b and %h are month names.
    struct Case { const char* format; int order; } orders[] = {
        {"%m/%d/%y", 0}, {"%d.%m.%Y", 1}, {"%Y-%m-%d", 2}, {"%D", 0}, {"%e %b %Y", 1}, {"%y/%h/%e", 2},
    };
    for (const auto& c : orders)
        EXPECT_EQ(LDateTimeExtra::DateFormatOrderOf(c.format), c.order) << c.format;
}

// Puts the process in a time zone for the life of the object.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        // The old value is copied before setenv is called, because the pointer from getenv may no
        // longer be valid afterwards. Whether the variable existed is kept apart, so that unset
        // and empty are restored differently.
        const char* old = getenv("TZ");
        hadOld_ = old != nullptr;
        if (old)
            old_ = old;
        setenv("TZ", zone, 1);
        // localtime_r is not required to look at TZ by itself, so the change is made known
        // explicitly, both here and when the old zone is restored.
        tzset();
    }
    // Runs even when an assertion ends the test early, so the zone does not carry over to the
    // tests that follow.
    ~ScopedTimeZone()
    {
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

TEST(HelperDates, LocalTextForms)
{
    ScopedTimeZone zone("Europe/Berlin");
    const time_t m = 1622887629;  // 2021-06-05 10:07:09 UTC, 12:07:09 in Berlin (summer time)
    char out[260], date[260], clock[260];
    // All these functions share one signature, which lets a table drive them. Each is called for
    // the fixed moment and then for 0, with other text in the buffer so that the clearing is
    // visible.
    struct Form { void (*get)(time_t, char*); const char* text; } forms[] = {
        {LDateTimeExtra::GetDateTime, "2021-06-05 12:07:09"},
        {LDateTimeExtra::GetDateYYYYHMM, "2021-06"},
        {LDateTimeExtra::GetDateYYYYHMMHDDTimeHHCMM, "2021-06-05 12:07"},
        {LDateTimeExtra::GetTimeHHCMM, "12:07"},
        {LDateTimeExtra::GetTextTime, "12:07:09"},
        {LDateTimeExtra::GetDateInLocalFormat, "2021-06-05"},
        {LDateTimeExtra::GetTimeInLocalFormat, "12:07:09"},
    };
    for (const auto& f : forms) {
        f.get(m, out);
        EXPECT_STREQ(out, f.text);
        std::strcpy(out, "x");
        f.get(0, out);  // an unset time has no text
        EXPECT_STREQ(out, "");
    }
    // The overload with two buffers delivers the date and the clock separately and does not show
    // seconds.
    LDateTimeExtra::GetDateYYYYHMMHDDTimeHHCMM(m, date, clock);
    EXPECT_STREQ(date, "2021-06-05");
    EXPECT_STREQ(clock, "12:07");
    const char* byOrder[] = {"06/05/21", "05/06/21", "21/06/05"};
    // The index doubles as the order of the parts, again 0 for month, 1 for day and 2 for year
    // first, with years of two digits.
    for (int order = 0; order < 3; ++order) {
        LDateTimeExtra::GetDateLocalFormat(m, out, order);
        EXPECT_STREQ(out, byOrder[order]);
    }
    LDateTimeExtra::GetDateNowUTC(date);
    LDateTimeExtra::GetDateTimeNowUTC(out);
    EXPECT_EQ(strlen(date), 10u);
    EXPECT_EQ(std::string(out).substr(0, 10), date);
}

TEST(HelperDates, SettingTheTimeOfDayKeepsTheLocalDate)
{
    ScopedTimeZone zone("Europe/Berlin");
    struct tm t;
    time_t m = 1622887629;  // 2021-06-05 12:07:09 local
    // Only the clock changes: the day stays the 5th, and the single digits are read as 07:05:03.
    LDateTimeExtra::SetTextTime(m, "7:5:3");
    ASSERT_TRUE(localtime_r(&m, &t));
    EXPECT_EQ(t.tm_mday, 5);
    EXPECT_EQ(LDateTimeExtra::GetDayTime(m), 7 * 3600 + 5 * 60 + 3);
    // The fields are read as 18, 3 and 0, since the letters drop out and "z" has no digits left.
    // That makes 18 * 3600 + 3 * 60 = 64980 seconds.
    LDateTimeExtra::SetTextTime(m, "1x8:3o:z:59");  // other characters skipped, a fourth field ignored
    EXPECT_EQ(LDateTimeExtra::GetDayTime(m), 18 * 3600 + 3 * 60);
    LDateTimeExtra::SetTextTime(m, "");
    EXPECT_EQ(LDateTimeExtra::GetDayTime(m), 0);
    time_t unset = 0;
    // An unset time stays unset when a clock text is applied, unlike SetDayTime further down,
    // which starts from today in that case.
    LDateTimeExtra::SetTextTime(unset, "10:00:00");
    EXPECT_EQ(unset, 0);

    LDateTimeExtra::SetDayTime(m, 3 * 3600 + 4 * 60 + 5);
    localtime_r(&m, &t);
    EXPECT_EQ(t.tm_mday, 5);
    EXPECT_EQ(LDateTimeExtra::GetDayTime(m), 3 * 3600 + 4 * 60 + 5);
    // Across the change to summer time the clock still shows what was set.
    time_t change = 1616887800;  // 2021-03-28 00:30 local, before clocks go forward at 02:00
    // This day has only 23 hours. Adding the missing eleven and a half hours as seconds would show
    // 13:00, so the new time has to be formed from the calendar fields and not by adding.
    LDateTimeExtra::SetDayTime(change, 12 * 3600);
    localtime_r(&change, &t);
    EXPECT_EQ(t.tm_mday, 28);
    EXPECT_EQ(t.tm_hour, 12);
    EXPECT_EQ(t.tm_min, 0);
    time_t now = 0;
    // With an unset time the current date is used. The day of the year is compared with that of
    // the real clock.
    LDateTimeExtra::SetDayTime(now, 60);
    time_t real = time(nullptr);
    struct tm today;
    localtime_r(&real, &today);
    localtime_r(&now, &t);
    EXPECT_EQ(t.tm_yday, today.tm_yday);
    EXPECT_EQ(LDateTimeExtra::GetDayTime(now), 60);
}

TEST(HelperDates, SchedulesOverMidnight)
{
    const LDayTime h22 = 22 * 3600, h6 = 6 * 3600;
    // Weekdays are a set of bits, one per day, so a schedule can name several at once. Monday is
    // bit 1.
    const LWeekDay monday = 1u << 1;
    // The start of a schedule belongs to it and the end does not: with 6 to 22 o'clock, 6 holds
    // and 22 does not. A start later than the end runs over midnight, so 23 and 5 both hold for 22
    // to 6. Equal start and end never hold.
    struct Case { LDayTime now; LDayTime from; LDayTime to; bool holds; } cases[] = {
        {23 * 3600, h22, h6, true}, {5 * 3600, h22, h6, true}, {12 * 3600, h22, h6, false},
        {12 * 3600, h6, h6, false}, {6 * 3600, h6, h22, true}, {h22, h6, h22, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LDateTimeExtra::TestScheduleDetails(1000, c.now, monday, 0, 0, c.from, c.to, monday), c.holds)
            << c.now << " " << c.from << " " << c.to;
    // The start date 2000 lies after the current 1000, so the schedule has not begun, although the
    // hour and the weekday would fit.
    EXPECT_FALSE(LDateTimeExtra::TestScheduleDetails(1000, h22, monday, 2000, 0, h6, 0, monday));
    // The end date equals the current time and already counts as over. The start and end dates of
    // 0 in the other cases mean no limit.
    EXPECT_FALSE(LDateTimeExtra::TestScheduleDetails(1000, 23 * 3600, monday, 0, 1000, h22, h6, monday));
    EXPECT_FALSE(LDateTimeExtra::TestScheduleDetails(1000, 23 * 3600, 1u << 2, 0, 0, h22, h6, monday));
}

}  // namespace

// ---- character sets

namespace {

TEST(HelperCharsets, FixedConversionsStayTerminatedAndWhole)
{
    char out[64];
    // The short Latin 1 form of a text whose Latin 1 form is shorter fits.
    EXPECT_EQ(LCopyToISO88591(out, "Caf\xC3\xA9"), 4u);
    EXPECT_STREQ(out, "Caf\xE9");
    // The reverse of accented letters is cut to the input's length + 1 bytes, whole characters only.
    EXPECT_EQ(LCopyFromISO88591(out, "\xE9\xE9\xE9"), 2u);
    EXPECT_STREQ(out, "\xC3\xA9");
    // A set iconv does not know, and a character with no form in the set: what came before.
    EXPECT_EQ(LCopyIconvFixedLength(out, "abc", sizeof out, "NO-SUCH-SET", "UTF-8"), 0u);
    EXPECT_STREQ(out, "");
    // The text stops at the first character the set cannot express, and the letters after it are
    // not taken either. This differs from the code page function that empties its output.
    LCopyToISO88591(out, "ab\xE2\x82\xAC" "cd", sizeof out);
    EXPECT_STREQ(out, "ab");
    // A fixed limit inside a multi-byte character of the result.
    LCopyFromWIN1252(out, "\x80\x80", 5);
    EXPECT_STREQ(out, "\xE2\x82\xAC");
    // A limit of one byte leaves only the terminator.
    LCopyToSHIFTJIS932(out, "abc", 1);
    EXPECT_STREQ(out, "");
    // Code pages by number.
    EXPECT_EQ(LCopyFromSpecificCodePage(99999, out, "abc", sizeof out), -1);
    EXPECT_STREQ(out, "");
    EXPECT_GT(LCopyFromSpecificCodePage(1252, out, "\x80", sizeof out), 0);
    EXPECT_STREQ(out, "\xE2\x82\xAC");
}

TEST(HelperCharsets, UnicodeHelpers)
{
    char16_t out[5] = {1, 1, 1, 1, 1};
    // The units are stored with their high byte first, so on this machine A reads back as 0x4100.
    // The places up to the count are filled with spaces, 0x2000 in the same order, and the result
    // counts only the two real characters.
    EXPECT_EQ(LCopyToBigEndianUnicode(out, u"AB", 4, false), 2u);
    EXPECT_EQ(out[0], char16_t(0x4100));
    EXPECT_EQ(out[1], char16_t(0x4200));
    EXPECT_EQ(out[2], char16_t(0x2000));
    EXPECT_EQ(out[3], char16_t(0x2000));
    EXPECT_EQ(out[4], char16_t(1));  // nothing beyond the count
    // With the last flag set a zero follows the four units, so the buffer has to hold one unit
    // more than the count. A longer text is cut to the count.
    EXPECT_EQ(LCopyToBigEndianUnicode(out, u"ABCDEF", 4, true), 4u);
    EXPECT_EQ(out[4], char16_t(0));
    // The first code treated as right-to-left is 0x05D0, the one just before it is not, and 0xFEFC
    // still is.
    EXPECT_FALSE(LCharsetsIsLeftToRight(0x05D0));
    EXPECT_TRUE(LCharsetsIsLeftToRight(0x05CF));
    EXPECT_FALSE(LCharsetsIsLeftToRight(0xFEFC));
    EXPECT_TRUE(LCharsetsIsLeftToRight(L'a'));
    char16_t high, low;
    // 0x1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give the high half 0xD83D, and the
    // lower ten bits, 0x200, give the low half 0xDE00.
    LCharSetsCodePointToSurrogatePair(0x1F600, high, low);
    EXPECT_TRUE(LIsUTF16SurrogateHigh(high));
    EXPECT_TRUE(LIsUTF16SurrogateLow(low));
    EXPECT_EQ(LCharSetsSurrogatePairToCodePoint(high, low), char32_t(0x1F600));
    // A code that fits one unit comes back in the low half with a high half of 0. Callers have to
    // test the high half before they write both.
    LCharSetsCodePointToSurrogatePair(0x41, high, low);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(low, 0x41);
    // The bytes are one for a, two for the accented letter, three for the euro sign and one for b,
    // so the characters start at 0, 1, 3 and 6. The literal is split before the b because b would
    // otherwise be read as part of the hex escape.
    const char* text = "a\xC3\xA9\xE2\x82\xAC" "b";
    EXPECT_EQ(LGetUTF8CharacterByteCount(0xE2), 3);
    // A byte from the middle of a character counts as 1, so a loop that meets damaged text still
    // moves forward.
    EXPECT_EQ(LGetUTF8CharacterByteCount(0x82), 1);
    // The function looks backwards from the pointer to the start of the character: byte 5 is the
    // third byte of the euro sign and gives 2. The text before the pointer therefore has to be
    // readable.
    EXPECT_EQ(LGetUTF8CharacterByteIndex(text + 5), 2);
    EXPECT_EQ(LGetUTF8CharacterByteIndex(text + 3), 0);
    // Byte 3 is where the third character begins, so its index is 2. An index past the end gives
    // the number of characters in the text.
    EXPECT_EQ(LCharsetsUTF8ByteIndexToCharIndex(text, 3), 2u);
    EXPECT_EQ(LCharsetsUTF8ByteIndexToCharIndex(text, 100), 4u);
    EXPECT_TRUE(LCharsetsIsValidASCII("plain"));
    EXPECT_FALSE(LCharsetsIsValidASCII(text));
}

}  // namespace

// ---- process, user, command line and memory

namespace {

TEST(HelperProcess, CommandLineValues)
{
    char prog[] = "prog", psn[] = "-psn_0_123", x[] = "-x", five[] = "5";
    char* argv[] = {prog, psn, x, five, nullptr};
    LHelperCopyCommandLine(4, argv);
    // The program name is part of the count, so prog, -x and 5 remain.
    EXPECT_EQ(LHelperGetArgumentCount(), 3);  // the -psn argument is left out
    char out[260] = "junk";
    LGetCommandLineArgumentValue("-x", out);
    EXPECT_STREQ(out, "5");
    LGetCommandLineArgumentValue("5", out);  // the last argument is never an option
    EXPECT_STREQ(out, "");
    // The return value is the new count. The arguments behind the removed one move up, so a loop
    // that removes entries must not advance its index afterwards.
    EXPECT_EQ(LRemoveCommandLineArgument(1), 2);
    LGetCommandLineArgumentValue("-x", out);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(LRemoveCommandLineArgument(7), 2);  // out of range: nothing
}

TEST(HelperProcess, EnvironmentLimitsAndProcesses)
{
    ASSERT_TRUE(LSetEnvironmentVariable("QUELOR_HELPERLIB_TEST", "0123456789"));
    char out[4];
    // The result is the full length of the value, 10, even though only three characters fit. A
    // result that is not smaller than the size tells the caller that the value was cut.
    EXPECT_EQ(LGetEnvironmentVariable("QUELOR_HELPERLIB_TEST", out, sizeof out), 10u);
    EXPECT_STREQ(out, "012");
    // A null value deletes the variable, and reading it afterwards gives length 0 and an empty
    // text.
    ASSERT_TRUE(LSetEnvironmentVariable("QUELOR_HELPERLIB_TEST", nullptr));
    EXPECT_EQ(LGetEnvironmentVariable("QUELOR_HELPERLIB_TEST", out, sizeof out), 0u);
    EXPECT_STREQ(out, "");

    // In a child, so this test program keeps its own limit.
    int status = ChildStatus([] {
        struct rlimit limit;
        getrlimit(RLIMIT_NOFILE, &limit);
        // The soft limit cannot be raised beyond the hard one without privileges. Status 3 marks a
        // system where the case cannot be tried, and the parent accepts it.
        if (limit.rlim_max < 2048)
            _exit(3);  // cannot try the raising case here
        // The soft limit is lowered first, so that the later 1024 can only come from the call
        // being tested.
        limit.rlim_cur = 256;
        setrlimit(RLIMIT_NOFILE, &limit);
        if (LSetMaximumNumberOfOpenFiles() != 0)
            _exit(1);
        getrlimit(RLIMIT_NOFILE, &limit);
        _exit(limit.rlim_cur == 1024 ? 0 : 2);
    });
    EXPECT_TRUE(status == 0 || status == 3) << status;

    // This very process is found by its command name, in any letter case.
    char comm[64] = "";
    FILE* f = std::fopen("/proc/self/comm", "r");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(std::fgets(comm, sizeof comm, f), nullptr);
    std::fclose(f);
    // The line from /proc ends with a line break that is not part of the name.
    comm[std::strcspn(comm, "\n")] = 0;
    for (char* p = comm; *p; ++p)
        *p = char(toupper(*p));
    // A process that was found gives a number above 0 and an unknown name gives -1.
    EXPECT_GT(LGetBSDProcessUid(comm), 0);
    EXPECT_EQ(LGetBSDProcessUid("no-such-process-name"), -1);

    // No user name at all: no user has an empty name.
    EXPECT_EQ(ChildStatus([] {
                  // Both variables are removed inside the child only, so the parent's environment
                  // stays as it was. Without a name the call must report false and not switch to
                  // any user.
                  unsetenv("LOGNAME");
                  unsetenv("USER");
                  _exit(LSwitchToUser() ? 1 : 0);
              }),
              0);
}

TEST(HelperMemory, AlignmentAndQueries)
{
    // The smallest alignment is an ordinary one, and the largest is the usual size of a memory
    // page. The requested size of 100 is deliberately no multiple of any of them.
    for (size_t alignment : {size_t(16), size_t(64), size_t(4096)}) {
        void* block = LMemoryAlignedNew(100, alignment);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << alignment;
        // Blocks from the aligned allocation go back through their own function, and a null
        // pointer is accepted there.
        LMemoryAlignedDelete(block);
    }
    LMemoryAlignedDelete(nullptr);
    EXPECT_GT(LMemoryGetPhysicalMemorySize(), 0u);
    EXPECT_GT(LMemoryGetApplicationVirtualMemoryUsage(), 0u);
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_DATA, &limit), 0);
    // The heap figure equals the total address space only while the process has no limit on its
    // data. Under a limit the comparison would not apply, so it is skipped.
    if (limit.rlim_cur == RLIM_INFINITY) {
        EXPECT_EQ((unsigned long long)LMemoryGetTotalHeapSize(), LMemoryGetTotalVirtualMemorySize());
    }
    EXPECT_EQ(LMemoryGetPhysicalMemoryLoad(), 0u);
}


// ---- Property-list values

struct OwnedValue {
    // Holds a property-list value that a conversion writes through the reference, and releases it
    // when the test is left, including early exits on a failed assertion. Two of these must not
    // hold the same value, or it would be released twice.
    const void* value = nullptr;
    ~OwnedValue() { LPlist::ReleaseValue(value); }
};

TEST(HelperPlist, NumbersConvertOnlyWhenExact)
{
    struct Case {
        LPlistValue* value;
        bool intOk;
        int intValue;
        bool floatOk;
        float floatValue;
    };
    // A conversion succeeds only when nothing is lost. 2^40 does not fit an int but is exact as a
    // float; 2^24 + 1 fits an int, but a float has 24 significant bits and cannot hold it. The
    // real number 0.1 has more digits than a float keeps, and 1e300 is out of range.
    Case cases[] = {
        {LPlistValue::NewInteger(7), true, 7, true, 7.0f},
        {LPlistValue::NewReal(3.5), false, 0, true, 3.5f},
        {LPlistValue::NewReal(-12.0), true, -12, true, -12.0f},
        {LPlistValue::NewInteger(1LL << 40), false, 0, true, 1099511627776.0f},
        {LPlistValue::NewInteger((1LL << 24) + 1), true, (1 << 24) + 1, false, 0},
        {LPlistValue::NewReal(0.1), false, 0, false, 0},
        {LPlistValue::NewReal(1e300), false, 0, false, 0},
    };
    for (const Case& c : cases) {
        const void* v = c.value;
        int i = -1;
        float f = -1;
        EXPECT_EQ(HPlistConvertFromValue(i, v), c.intOk) << c.value->integer << " " << c.value->real;
        if (c.intOk) {
            EXPECT_EQ(i, c.intValue);
        }
        EXPECT_EQ(HPlistConvertFromValue(f, v), c.floatOk) << c.value->integer << " " << c.value->real;
        if (c.floatOk) {
            EXPECT_EQ(f, c.floatValue);
        }
        bool b;
        // A number never converts to a boolean, whatever its value. Booleans are a kind of their
        // own in these lists.
        EXPECT_FALSE(HPlistConvertFromValue(b, v));
        LPlist::ReleaseValue(c.value);
    }
    // A string is no number, and a number no dictionary.
    OwnedValue text, seven;
    LStringLongTemplate<char> s;
    s = "7";
    // The text "7" is stored as a string and is not read as a number when an int is asked for.
    // Types are checked, not interpreted.
    ASSERT_TRUE(HPlistConvertToValue(s, text.value));
    int i = 0;
    EXPECT_FALSE(HPlistConvertFromValue(i, text.value));
    ASSERT_TRUE(HPlistConvertToValue(7, seven.value));
    LPlist none;
    EXPECT_FALSE(HPlistConvertFromValue(none, seven.value));
    const void* null = nullptr;
    // A null value is refused like one of the wrong type, so the result of a failed lookup can be
    // passed on directly.
    EXPECT_FALSE(HPlistConvertFromValue(i, null));
}

TEST(HelperPlist, BooleansStringsAndDictionariesRoundTrip)
{
    OwnedValue t, f, empty, dict;
    ASSERT_TRUE(HPlistConvertToValue(true, t.value));
    ASSERT_TRUE(HPlistConvertToValue(false, f.value));
    bool b = false;
    // The variable starts with the opposite value for both conversions, so each of them has to
    // write to it.
    EXPECT_TRUE(HPlistConvertFromValue(b, t.value));
    EXPECT_TRUE(b);
    EXPECT_TRUE(HPlistConvertFromValue(b, f.value));
    EXPECT_FALSE(b);
    // A string without a buffer is the empty text.
    LStringLongTemplate<char> nothing;
    ASSERT_TRUE(HPlistConvertToValue(nothing, empty.value));
    LStringLongTemplate<char> back;
    EXPECT_TRUE(LPlist::ConvertFromValue(back, empty.value));
    EXPECT_STREQ(back.c_str(), "");

    LPlist inner;
    inner.SetInteger("Count", 3);
    inner.SetString("Name", "Robot");
    ASSERT_TRUE(HPlistConvertToValue(inner, dict.value));
    inner.SetInteger("Count", 4);  // the value is a copy
    LPlist out;
    // The count is still 3, although the source was changed to 4 after the conversion. Later
    // changes to a list do not reach values made from it.
    ASSERT_TRUE(HPlistConvertFromValue(out, dict.value));
    long long n = 0;
    EXPECT_TRUE(out.GetInteger("Count", n));
    EXPECT_EQ(n, 3);
    EXPECT_EQ(HPlistGetSize(out), 2u);
    // An empty list converts to an empty dictionary.
    LPlist blank;
    OwnedValue blankValue;
    ASSERT_TRUE(HPlistConvertToValue(blank, blankValue.value));
    // The target still holds two entries from the step before. Converting replaces the whole
    // content and does not merge, so the size falls to 0.
    ASSERT_TRUE(HPlistConvertFromValue(out, blankValue.value));
    EXPECT_EQ(HPlistGetSize(out), 0u);
}

TEST(HelperPlist, ValueTestsSizesAndRemoval)
{
    LPlist plist;
    EXPECT_EQ(HPlistGetSize(plist), 0u);
    plist.SetString("Voice", "Robot");
    plist.SetInteger("Pitch", 12);
    LStringLongTemplate<char> items[3];
    items[0] = "a";
    items[1] = "b";
    // The third string is never assigned. It still counts as an element, which the array size of 3
    // confirms further down.
    ASSERT_TRUE(plist.SetValue("List", items, 3));
    EXPECT_EQ(HPlistGetSize(plist), 3u);

    OwnedValue robot, voiceKey, twelve, thirteen;
    ASSERT_TRUE(LPlist::ConvertToValue("Robot", robot.value));
    ASSERT_TRUE(LPlist::ConvertToValue("Voice", voiceKey.value));
    ASSERT_TRUE(HPlistConvertToValue(12, twelve.value));
    ASSERT_TRUE(HPlistConvertToValue(13, thirteen.value));
    EXPECT_TRUE(HPlistTestValueExists(plist, robot.value));
    // The search looks at the values and not at the names they are stored under.
    EXPECT_FALSE(HPlistTestValueExists(plist, voiceKey.value));  // only a key
    EXPECT_TRUE(HPlistTestValueExists(plist, twelve.value));
    EXPECT_FALSE(HPlistTestValueExists(plist, thirteen.value));

    unsigned long count = 99;
    EXPECT_TRUE(HPlistGetValueArraySize(plist, "List", count));
    EXPECT_EQ(count, 3u);
    count = 99;
    // A key holding a single string is not an array, and a missing key is none either. In both
    // cases the count keeps its old value of 99, so it may be read only after a success.
    EXPECT_FALSE(HPlistGetValueArraySize(plist, "Voice", count));
    EXPECT_FALSE(HPlistGetValueArraySize(plist, "Missing", count));
    EXPECT_EQ(count, 99u);

    EXPECT_TRUE(HPlistRemoveValue(plist, "Voice"));
    EXPECT_FALSE(HPlistRemoveValue(plist, "Voice"));
    EXPECT_FALSE(HPlistTestValueExists(plist, robot.value));
    EXPECT_EQ(HPlistGetSize(plist), 2u);
    HPlistRemoveAllValues(plist);
    EXPECT_EQ(HPlistGetSize(plist), 0u);

    // A dictionary taken from another replaces what was held, as a copy.
    LPlist other;
    other.SetBool("On", true);
    // The former entries were removed just before, and the new ones are copied: switching the
    // source to false afterwards does not alter what this list returns.
    ASSERT_TRUE(HPlistCreateFromDictionary(plist, other.dictionary));
    other.SetBool("On", false);
    bool on = false;
    EXPECT_TRUE(plist.GetBool("On", on));
    EXPECT_TRUE(on);
}

TEST(HelperPlist, WideTextKeepsCharactersAboveTheBasicPlane)
{
    // Three characters, one above U+FFFF: four UTF-16 units, all kept.
    const wchar_t text[] = {L'a', static_cast<wchar_t>(0x1F3A4), L'b', 0};
    LCFString s;
    HCFStringSetWide(s, text);
    ASSERT_NE(s.Get(), nullptr);
    // One wchar_t holds the high character on this platform, while the string type counts UTF-16
    // units, in which it takes two. Lengths from the two kinds of text must not be exchanged.
    EXPECT_EQ(LSysStringGetLength(s.Get()), 4u);
    LStringLongTemplate<char> utf8;
    s.GetString(utf8);
    EXPECT_STREQ(utf8.c_str(), "a\xF0\x9F\x8E\xA4" "b");
    LStringLongTemplate<wchar_t> wide;
    HCFStringGetWide(s, wide);
    EXPECT_EQ(std::wstring(wide.data), std::wstring(text));
    wchar_t cut[3];
    // The limit counts wide characters including the terminator, so two remain and the high
    // character is not split.
    HCFStringGetWide(s, cut, 3);
    EXPECT_EQ(std::wstring(cut), std::wstring(text, 2));
    LCFString none;
    // A string object with nothing in it reads as empty text in both forms. In the growing form
    // the data pointer may be null, hence the check before it is used.
    HCFStringGetWide(none, wide);
    EXPECT_EQ(std::wstring(wide.data ? wide.data : L""), L"");
    HCFStringGetWide(none, cut, 3);
    EXPECT_EQ(cut[0], 0);
}


// ---- Data files

std::string ReadAll(const std::string& path)
{
    // Reads the file as it is on the disk, past the table that the data file functions keep in
    // memory. A file that cannot be opened gives an empty text, so missing and empty look the same
    // to the callers.
    std::string out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    fclose(f);
    return out;
}

// A clock in milliseconds that stands still until a test moves it. It has 32 bits like the clock
// it replaces, so the wrap can be tried without waiting.
uint32_t gFakeNow = 1000;
uint32_t FakeClock() { return gFakeNow; }

TEST(HelperDatFile, NewSectionsAreWrittenAtOnceAndKeysIgnoreCase)
{
    qtest::TempDir dir;
    std::string path = dir / "voices.dat";
    ASSERT_TRUE(LDatFileSetValue(path.c_str(), "Robot", "Pitch", "12"));
    ASSERT_TRUE(LDatFileSetValue(path.c_str(), "Robot", "Speed", "3"));
    // The file form is a section name in brackets, one line for each key and an empty line after
    // the section. The keys keep the order in which they were set.
    EXPECT_EQ(ReadAll(path), "[Robot]\nPitch=12\nSpeed=3\n\n");
    char out[260];
    EXPECT_TRUE(LDatFileGetValue(path.c_str(), "ROBOT", "pitch", "x", out));
    EXPECT_STREQ(out, "12");
    EXPECT_FALSE(LDatFileGetValue(path.c_str(), "Robot", "Missing", "x", out));
    EXPECT_STREQ(out, "x");
    // A null value removes the key; a null key the section, at the next save.
    ASSERT_TRUE(LDatFileSetValue(path.c_str(), "Robot", "Speed", nullptr));
    EXPECT_EQ(ReadAll(path), "[Robot]\nPitch=12\n\n");
    ASSERT_TRUE(LDatFileSetValue(path.c_str(), "Robot", nullptr, nullptr));
    EXPECT_EQ(ReadAll(path), "[Robot]\nPitch=12\n\n");
    ASSERT_TRUE(LDatFileFlush(path.c_str()));
    EXPECT_EQ(ReadAll(path), "");
    // A line break in a value cannot add a section or key.
    ASSERT_TRUE(LDatFileSetValue(path.c_str(), "A", "Name", "x\n[Evil]\nk=v"));
    // Line breaks are turned into spaces when the value is written. The value stays on one line,
    // so the text in brackets is not read as a section later.
    EXPECT_EQ(ReadAll(path), "[A]\nName=x [Evil] k=v\n\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A file that cannot be written says so.
    std::string lost = dir / "no/such.dat";
    // The failed write leaves the change in the table, so nothing is lost. The flush below finds
    // it still waiting and creates the file.
    EXPECT_FALSE(LDatFileSetValue(lost.c_str(), "A", "B", "C"));
    // The change is kept and saved once the folder is there.
    ASSERT_EQ(mkdir((dir / "no").c_str(), 0700), 0);
    EXPECT_TRUE(LDatFileFlush(lost.c_str()));
    EXPECT_EQ(ReadAll(lost), "[A]\nB=C\n\n");
}

TEST(HelperDatFile, ChangesOfOtherProcessesAreReloadedAndMerged)
{
    qtest::TempDir dir;
    std::string path = dir / "shared.dat";
    ASSERT_TRUE(LDatFileSetValue(path.c_str(), "S", "Kept", "1"));
    ASSERT_TRUE(LDatFileSetValue(path.c_str(), "S", "Other", "2"));
    // Another writer replaces the file without Kept and with a new value.
    qtest::WriteFile(path, "junk before a section\n[S]\nOther=20\nNew=a=b\nno equals sign\n[T]\nX=1\n");
    char out[260];
    // Reading notices that the file has changed since it was last loaded and takes over the new
    // content. No explicit reload is needed.
    EXPECT_TRUE(LDatFileGetValue(path.c_str(), "S", "Other", "", out));
    EXPECT_STREQ(out, "20");
    EXPECT_TRUE(LDatFileGetValue(path.c_str(), "S", "New", "", out));
    EXPECT_STREQ(out, "a=b");
    EXPECT_TRUE(LDatFileGetValue(path.c_str(), "S", "Kept", "", out));  // vanished there, stays here
    EXPECT_STREQ(out, "1");
    EXPECT_TRUE(LDatFileGetValue(path.c_str(), "T", "X", "", out));
    EXPECT_FALSE(LDatFileGetValue(path.c_str(), "S", "no equals sign", "", out));
}

TEST(HelperDatFile, IdleFilesLeaveTheTableAndAreLoadedAgain)
{
    qtest::TempDir dir;
    std::string path = dir / "idle.dat";
    // From here on the age of a table entry follows the test's own clock. It has to be set before
    // the entry is created, since each use is stamped with the current time.
    LDatFileSetClock(FakeClock);
    // Files of earlier tests were used at wall-clock times: two flushes half the clock apart find
    // each of them idle.
    gFakeNow = 1000;
    LDatFileFlush();
    gFakeNow += 0x80000000u;
    LDatFileFlush();
    ASSERT_EQ(LDatFileOpenCount(), 0u);
    gFakeNow = 1000;
    ASSERT_TRUE(LDatFileSetValue(path.c_str(), "S", "K", "v"));
    const unsigned long open = 1;
    // Nine minutes without use are too few for the file to be dropped. A flush does not count as a
    // use: two more minutes are enough later, although a flush took place in between.
    gFakeNow += 9 * 60 * 1000;
    LDatFileFlush();
    EXPECT_EQ(LDatFileOpenCount(), open);
    gFakeNow += 2 * 60 * 1000 + 1;  // eleven minutes without use
    LDatFileFlush();
    EXPECT_EQ(LDatFileOpenCount(), open - 1);
    char out[260];
    // The entry had left the table, so the value now comes from the disk. Reading brings the file
    // back into the table and the count returns to 1.
    EXPECT_TRUE(LDatFileGetValue(path.c_str(), "S", "K", "", out));
    EXPECT_STREQ(out, "v");
    EXPECT_EQ(LDatFileOpenCount(), open);
    // The clock wraps at 2^32 without making a fresh file look idle.
    gFakeNow = 0xFFFFFF00u;
    EXPECT_TRUE(LDatFileGetValue(path.c_str(), "S", "K", "", out));
    // The age is calculated in 32 bits without sign: 0x100 less 0xFFFFFF00 is 0x200, which is 512
    // ms. Comparing the two clock values directly would make the file look ancient.
    gFakeNow = 0x100;
    LDatFileFlush();
    EXPECT_EQ(LDatFileOpenCount(), open);
    // Null puts the normal clock back, which the tests after this one depend on.
    LDatFileSetClock(nullptr);
}

TEST(HelperDatFile, TypedValuesAndLists)
{
    qtest::TempDir dir;
    // One object stands for one file and offers readers and writers by type. Behind each the value
    // is a line of text, which the checks through GetString make visible.
    LDatFile file((dir / "typed.dat").c_str());
    ASSERT_TRUE(file.SetInt64("T", "Big", -(1LL << 40)));
    EXPECT_EQ(file.GetInt64("T", "Big", 0), -(1LL << 40));
    EXPECT_EQ(file.GetInt64("T", "None", 5), 5);
    ASSERT_TRUE(file.SetLong("T", "L", -17));
    EXPECT_EQ(file.GetLong("T", "L", 0), -17);
    ASSERT_TRUE(file.SetString("T", "Empty", ""));
    // A key that is present without content gives the default, just like a missing key.
    EXPECT_EQ(file.GetLong("T", "Empty", 9), 9);
    ASSERT_TRUE(file.SetString("T", "Flag", "true"));
    EXPECT_TRUE(file.GetBool("T", "Flag", false));
    ASSERT_TRUE(file.SetString("T", "Flag", "false"));
    EXPECT_FALSE(file.GetBool("T", "Flag", true));
    EXPECT_TRUE(file.GetBool("T", "Unset", true));
    EXPECT_FALSE(file.GetBool("T", "Unset", false));
    ASSERT_TRUE(file.SetDayTime("T", "Day", 13 * 3600 + 5 * 60 + 9));
    char out[260];
    file.GetString("T", "Day", "", out);
    // Day times are stored as a clock text with two digits in each field, and 13:05:09 reads back
    // as 47109 seconds.
    EXPECT_STREQ(out, "13:05:09");
    EXPECT_EQ(file.GetDayTime("T", "Day", 0), 13 * 3600 + 5 * 60 + 9);
    ASSERT_TRUE(file.SetDB("T", "Level", LdB<signed char>(-6)));
    file.GetString("T", "Level", "", out);
    EXPECT_STREQ(out, "-6dB");
    EXPECT_EQ(file.GetDB("T", "Level", LdB<signed char>(0)).GetValue(), -6);
    // The lowest value is written as "--dB" and not as a number.
    ASSERT_TRUE(file.SetDB("T", "Level", LdB<signed char>(-128)));
    file.GetString("T", "Level", "", out);
    EXPECT_STREQ(out, "--dB");
    ASSERT_TRUE(file.SetSoundTime("T", "Time", LSoundTime(3723456)));
    // Sound times keep their milliseconds when stored and read back.
    EXPECT_EQ(file.GetSoundTime("T", "Time", LSoundTime(0)).ms, 3723456);

    EXPECT_EQ(file.GetListCount("L", "item"), 0);
    // Returns the index of the new entry, starting at 0, so the count is always one more than the
    // last index returned.
    EXPECT_EQ(file.AddList("L", "item"), 0);
    EXPECT_EQ(file.AddList("L", "item"), 1);
    EXPECT_EQ(file.AddList("L", "item"), 2);
    EXPECT_EQ(file.GetListCount("L", "item"), 3);
    // The fields of a list entry are separate keys made of the list name, the index and the field
    // name.
    ASSERT_TRUE(file.SetString("L", "item2name", "Robot"));
    // Moving the entry from index 2 to 0 carries the named field along. Its old key must be gone,
    // or the value would appear twice.
    ASSERT_TRUE(file.MoveListItem("L", "item", "name", 2, 0));
    EXPECT_TRUE(file.GetString("L", "item0name", "", out));
    EXPECT_STREQ(out, "Robot");
    EXPECT_FALSE(file.GetString("L", "item2name", "", out));
}

// Day times stored by other programs (or damaged) are read field by field; a time past what an
// int holds gives the default instead of a wrapped number.
TEST(HelperDatFile, DayTimesOutOfRangeGiveTheDefault)
{
    qtest::TempDir dir;
    LDatFile file((dir / "days.dat").c_str());
    // The largest accepted text is 596523 * 3600 + 14 * 60 + 7 = 2147483647, the highest int, and
    // one second more gives the default. A minus applies to the whole time. The default of -1 is
    // the result of none of the valid cases, so the two cannot be mixed up.
    struct Case { const char* text; int expected; } cases[] = {
        {"07:30", 7 * 3600 + 30 * 60},
        {"1:2:3", 3723},
        {"-1:00:00", -3600},
        {"x", 0},
        {"596523:14:07", 596523 * 3600 + 14 * 60 + 7},  // INT_MAX
        {"596523:14:08", -1},
        {"3368547752:00:00", -1},
        {"0:0:99999999999999999999", -1},
        {"-926419544:1:1", -1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(file.SetString("T", "Day", c.text));
        EXPECT_EQ(file.GetDayTime("T", "Day", -1), c.expected) << c.text;
    }
}


// ---- Settings extras

TEST(HelperSettings, RenamingARecordMovesItsKeysAndLeavesItsNeighbours)
{
    qtest::ScopedHome home;
    LSettingUser me = kLSettingCurrentUser;
    // A record consists of two parts: an entry in the parent section whose name and value are both
    // the record's name, and the keys beneath its own path. A rename has to move both.
    ASSERT_TRUE(HSettingSetString(me, "Voices", "Old", "Old"));
    ASSERT_TRUE(HSettingSetString(me, "Voices/Old", "Pitch", "12"));
    ASSERT_TRUE(HSettingSetString(me, "Voices/Old", "Speed", "3"));
    ASSERT_TRUE(HSettingSetString(me, "Voices", "Older", "kept"));
    EXPECT_TRUE(HSettingTestKeyHasValue(me, "voices/old"));
    EXPECT_FALSE(HSettingTestKeyHasValue(me, "Voices/Older"));  // exists, but has no sub-keys
    EXPECT_FALSE(HSettingTestKeyHasValue(me, "Voices/Missing"));

    char newPath[260] = "x";
    // A slash at the end of the old path is accepted, and the new path comes back without one.
    ASSERT_TRUE(HSettingChangePrimaryKey(me, "Voices/Old/", "New", newPath));
    EXPECT_STREQ(newPath, "Voices/New");
    LStringLongTemplate<char> v;
    EXPECT_TRUE(HSettingGetString(me, "Voices", "New", "", v));
    // The value of the entry changes along with its name, because it repeated the old name.
    EXPECT_STREQ(v.c_str(), "New");
    EXPECT_TRUE(HSettingGetString(me, "Voices/New", "Pitch", "", v));
    EXPECT_STREQ(v.c_str(), "12");
    EXPECT_TRUE(HSettingGetString(me, "Voices/New", "Speed", "", v));
    EXPECT_STREQ(v.c_str(), "3");
    EXPECT_FALSE(HSettingTestExists(me, "Voices", "Old"));
    EXPECT_FALSE(HSettingTestKeyHasValue(me, "Voices/Old"));
    // Another record that only begins alike keeps its name and value.
    EXPECT_TRUE(HSettingGetString(me, "Voices", "Older", "", v));
    EXPECT_STREQ(v.c_str(), "kept");
    EXPECT_FALSE(HSettingTestExists(me, "Voices", "Newer"));

    // Refusals leave the new path empty.
    struct Refused {
        const char* oldPath;
        const char* newName;
    } refused[] = {{"Voices/New", ""}, {"Voices/New", "a/b"}, {"NoParent", "X"}, {"Voices/Absent", "X"}};
    // An empty name, a name with a slash, a path without a parent and a record that does not exist
    // are all refused. The buffer is filled anew each time so that the clearing is seen.
    for (const Refused& r : refused) {
        strcpy(newPath, "x");
        EXPECT_FALSE(HSettingChangePrimaryKey(me, r.oldPath, r.newName, newPath)) << r.oldPath << " " << r.newName;
        EXPECT_STREQ(newPath, "");
    }

    // Records: a record with no keys only changes its name; a stored one is renamed in the store.
    HSettingsRecord fresh;
    strcpy(fresh.name, "A");
    strcpy(fresh.path, "Voices/A");
    // Nothing is stored for this record yet, so there is nothing to move and the path stays as it
    // was. Code that goes on using the path must allow for that.
    EXPECT_TRUE(fresh.SetPrimaryKey("B"));
    EXPECT_STREQ(fresh.name, "B");
    EXPECT_STREQ(fresh.path, "Voices/A");
    HSettingsRecord record;
    strcpy(record.name, "New");
    strcpy(record.path, "Voices/New");
    EXPECT_TRUE(record.TestFieldExists("Pitch"));
    // For a stored record the path follows the new name, so the same object can be used to read
    // the moved keys straight away.
    ASSERT_TRUE(record.SetPrimaryKey("Robot"));
    EXPECT_STREQ(record.path, "Voices/Robot");
    EXPECT_TRUE(record.GetString("Pitch", "", v));
    EXPECT_STREQ(v.c_str(), "12");
    ASSERT_TRUE(record.SetString("Sub/Deep", "1"));
    // Deletes only what lies beneath the named part and leaves the record's other keys alone.
    EXPECT_TRUE(record.DeleteSubRecord("Sub"));
    EXPECT_FALSE(record.TestFieldExists("Sub/Deep"));
    EXPECT_TRUE(record.TestFieldExists("Pitch"));
    EXPECT_TRUE(record.DeleteRecord());
    EXPECT_FALSE(record.TestFieldExists("Pitch"));
    // Deleting the record also removes its entry in the parent section, and the similar name
    // beside it remains.
    EXPECT_FALSE(HSettingTestExists(me, "Voices", "Robot"));
    EXPECT_TRUE(HSettingTestExists(me, "Voices", "Older"));
}

TEST(HelperSettings, WideTextAndPasswords)
{
    qtest::ScopedHome home;
    const wchar_t text[] = {L'C', L'a', L'f', 0xE9, L' ', static_cast<wchar_t>(0x1F3A4), 0};
    // The text has one character beyond ASCII and one that needs four bytes in UTF-8. It is stored
    // as UTF-8, which the reading through the ordinary string function below confirms.
    ASSERT_TRUE(HSettingSetUnicodeString(kLSettingCurrentUser, "Text", "Name", text));
    wchar_t out[260];
    EXPECT_TRUE(HSettingGetUnicodeString(kLSettingCurrentUser, "Text", "Name", L"d", out));
    EXPECT_EQ(std::wstring(out), std::wstring(text));
    LStringLongTemplate<char> utf8;
    EXPECT_TRUE(HSettingGetString(kLSettingCurrentUser, "Text", "Name", "", utf8));
    EXPECT_STREQ(utf8.c_str(), "Caf\xC3\xA9 \xF0\x9F\x8E\xA4");
    EXPECT_FALSE(HSettingGetUnicodeString(kLSettingCurrentUser, "Text", "Missing", L"dflt", out));
    EXPECT_EQ(std::wstring(out), L"dflt");

    // A record's password is never stored as plain text.
    HSettingsRecord record;
    strcpy(record.path, "Accounts/Mail");
    ASSERT_TRUE(record.SetPassword("Secret", "hunter2"));
    LStringLongTemplate<char> stored;
    EXPECT_FALSE(record.GetString("Secret", "", stored));
    // The enciphered text lies under the name with two underscores in front. A reader looking for
    // the plain name finds nothing.
    EXPECT_TRUE(record.GetString("__Secret", "", stored));
    EXPECT_EQ(std::string(stored.c_str()).find("hunter2"), std::string::npos);
    LStringLongTemplate<char> back;
    EXPECT_TRUE(record.GetPassword("Secret", back));
    EXPECT_STREQ(back.c_str(), "hunter2");
}

TEST(HelperSettings, SharedFileValuesQueriesAndDeletions)
{
    qtest::ScopedHome home;
    LStringLongTemplate<char> out;
    // Never stored: empty, whatever the default.
    EXPECT_FALSE(HSharedSettingGetPassword("Mail", "Password", "default", out));
    EXPECT_STREQ(out.c_str(), "");
    // Long enough for the enciphered text to span several lines.
    std::string secret(150, 'p');
    // The added characters have a meaning in XML, and they too must come back unchanged.
    secret += " & <done>";
    ASSERT_TRUE(HSharedSettingSetPassword("Mail", "Password", secret.c_str()));
    EXPECT_TRUE(HSharedSettingGetPassword("Mail", "Password", "", out));
    EXPECT_EQ(std::string(out.c_str()), secret);
    // A plain value is stored under the same name beside the enciphered one. Both now exist, which
    // prepares the deletion below.
    ASSERT_TRUE(LSharedSettingSetString("Mail", "Password", "plain twin"));
    ASSERT_TRUE(LSharedSettingSetString("Mail", "Server", "smtp.example.org"));
    EXPECT_TRUE(HSharedSettingGetString("Mail", "Server", "d", out));
    EXPECT_STREQ(out.c_str(), "smtp.example.org");
    EXPECT_FALSE(HSharedSettingGetString("Mail", "Port", "25", out));
    EXPECT_STREQ(out.c_str(), "25");
    EXPECT_TRUE(HSharedSettingTestKeyExists("Mail"));
    EXPECT_FALSE(HSharedSettingTestKeyExists("Other"));
    EXPECT_TRUE(HSharedSettingTestExists("Mail", "Password"));
    EXPECT_FALSE(HSharedSettingTestExists("Other", "Password"));

    // Deleting an item removes the plain value and the one with the underscores together, so no
    // password is left behind, and the neighbouring key stays.
    EXPECT_TRUE(HSharedSettingDeleteItem("Mail", "Password"));
    EXPECT_FALSE(HSharedSettingTestExists("Mail", "Password"));
    EXPECT_FALSE(HSharedSettingTestExists("Mail", "__Password"));
    EXPECT_TRUE(HSharedSettingTestExists("Mail", "Server"));
    EXPECT_FALSE(HSharedSettingDeleteItem("Missing", "Password"));
    EXPECT_TRUE(HSharedSettingDeleteSection("Mail"));
    EXPECT_FALSE(HSharedSettingTestKeyExists("Mail"));
    // Deleting what is already gone reports false, as it does for an item in a section that does
    // not exist.
    EXPECT_FALSE(HSharedSettingDeleteSection("Mail"));
}


// ---- Detached threads and thread reports

std::atomic<int> gDetachedDeleted{0};

// Finishes at once, or runs until it is asked to stop.
class TestDetached : public LDetachedThread {
public:
    explicit TestDetached(bool untilStopped) : untilStopped_(untilStopped) {}
    // Counts the deletions, which is the only way to see from outside that a detached thread has
    // removed its own object.
    ~TestDetached() override { ++gDetachedDeleted; }

protected:
    void ThreadFunction() override
    {
        if (untilStopped_) ProcessWaitUntilStopped();
    }

private:
    bool untilStopped_;
};

// The thread is listed with its owner before it starts, because a quick one may already end and
// leave the list while this function is still running. For the same reason the returned pointer
// may no longer be valid, and the callers do not use it.
LDetachedThread* StartTestThread(LDetachedThreadsOwner& owner, bool untilStopped)
{
    auto* t = new TestDetached(untilStopped);
    owner.Add(t);
    EXPECT_TRUE(t->StartDetached(owner, LThread::kPriorityNormal));
    return t;
}

TEST(HelperThreads, DetachedThreadsDeleteThemselvesOrAreStoppedByTheirOwner)
{
    LProcessInterfaceVoid process;
    gDetachedDeleted = 0;
    {
        LDetachedThreadsOwner owner;
        EXPECT_TRUE(owner.WaitToStop(process, 0));  // nothing listed
        for (int i = 0; i < 3; ++i)
            StartTestThread(owner, false);
        // Threads that end on their own leave the list and are deleted.
        EXPECT_TRUE(owner.WaitToStop(process, 10000));
        EXPECT_EQ(owner.Count(), 0u);
        EXPECT_EQ(gDetachedDeleted.load(), 3);

        StartTestThread(owner, true);
        StartTestThread(owner, true);
        // A limit of zero only looks whether the list is empty. Neither this call nor the one with
        // 30 ms asks the threads to stop, so both remain listed.
        EXPECT_FALSE(owner.WaitToStop(process, 0));  // no time: the list stays whole
        EXPECT_EQ(owner.Count(), 2u);
        EXPECT_FALSE(owner.WaitToStop(process, 30));  // they do not end by themselves
        EXPECT_EQ(owner.Count(), 2u);
        // Only passes the request on and returns. The waiting is done by the next call, which is
        // why the two belong together.
        owner.StopThreadsSoon();
        EXPECT_TRUE(owner.WaitToStop(process, 10000));
        EXPECT_EQ(gDetachedDeleted.load(), 5);

        for (int i = 0; i < 4; ++i)
            StartTestThread(owner, i % 2 == 0);
        // Asks and waits in one step. Two of the four threads may already have ended by
        // themselves, and each must be deleted exactly once: 5 + 4 = 9.
        owner.StopThreadsNow();
        EXPECT_EQ(owner.Count(), 0u);
        EXPECT_EQ(gDetachedDeleted.load(), 9);
        StartTestThread(owner, true);
    }  // the owner stops and deletes what is left
    EXPECT_EQ(gDetachedDeleted.load(), 10);
}

// Records the reports that reach it.
class RecordingProcess : public LProcessInterfaceVoid {
public:
    // Every report is kept as one line of text in the order of arrival, so a whole sequence can be
    // compared at once.
    std::vector<std::string> events;
    bool stop = false;
    bool IsToStop() override { return stop; }
    void SetError(const char* text) override { events.push_back(std::string("error ") + text); }
    void SetStatus(const char* text, int line) override
    {
        events.push_back("status" + std::to_string(line) + " " + text);
    }
    void SetProgress(double value) override
    {
        char t[32];
        snprintf(t, sizeof t, "progress %.4f", value);
        events.push_back(t);
    }
    void SetProgressIndeterminateOn() override { events.push_back("on"); }
    void SetProgressIndeterminateOff() override { events.push_back("off"); }
};

class ReportingThread : public LThreadNotifyInterface {
public:
    using LThreadNotifyInterface::LThreadNotifyInterface;
    // The thread has to be stopped in the destructor of this class. Once it has finished, the part
    // with ThreadFunction is gone, and a thread still running would call into a half-destroyed
    // object.
    ~ReportingThread() override { StopThreadNow(); }

protected:
    void ThreadFunction() override
    {
        SetStatus("first", 0);
        SetStatus("second", 0);  // before the main thread ran: only this text shows
        SetStatus("other", 1);
        SetStatus("ignored", 2);
        SetProgress(0.999);
        SetError("went wrong");
        SetProgressIndeterminateOn();
        SetProgressIndeterminateOff();
        // The finished signal is the thread's own: set once it has let go of the object, so the
        // test may then delete it.
    }
};

TEST(HelperThreads, ReportsReachTheMainThreadInOrder)
{
    RecordingProcess target;
    ReportingThread thread(target);
    ASSERT_TRUE(thread.Start(LThread::kPriorityNormal));
    // The main thread waits here without handling its queue, so every report is queued before the
    // first is delivered. That makes the result below repeatable.
    ASSERT_TRUE(thread.GetFinishedSignal().WaitSignal(10000));
    ASSERT_TRUE(platform::runloop::RunUntil([&] { return target.events.size() >= 7; }, 10000));
    std::vector<std::string> expected = {"status0 second", "status0 second", "status1 other", "progress 0.9900",
                                         "error went wrong", "on", "off"};
    EXPECT_EQ(target.events, expected);
    // A damaged error notification (no terminator) shows nothing, nor do unknown codes.
    thread.EvQueuedNotifyData(LThreadNotifyError, "abc", 3);
    thread.EvQueuedNotifyData(LThreadNotifyError, nullptr, 0);
    thread.EvQueuedNotifyData(6, nullptr, 0);
    EXPECT_EQ(target.events.size(), 7u);
}

TEST(HelperThreads, SubProcessWithoutProgressForwardsOnlyStopWaitsAndErrors)
{
    RecordingProcess parent;
    // Passes a parent process to an inner step whose progress should not show. Status and progress
    // calls end here, while errors reach the parent, and a stop request at the parent is seen
    // through the inner object.
    LProcessInterfaceSubProcessNoProgress sub(parent);
    sub.SetStatus("s", 0);
    sub.SetProgress(0.5);
    sub.SetProgressIndeterminateOn();
    sub.SetProgressIndeterminateOff();
    EXPECT_TRUE(parent.events.empty());
    sub.SetError("e");
    EXPECT_EQ(parent.events, std::vector<std::string>{"error e"});
    EXPECT_FALSE(sub.IsToStop());
    parent.stop = true;
    EXPECT_TRUE(sub.IsToStop());
}


// ---- Signals

TEST(HelperSignalWaits, TripleWaitsAndGroupLimits)
{
    LSignalObject a, b, c;
    // A wait of 0 only looks at the signals. One of the three being set is enough, as the next
    // step shows with the last of them.
    EXPECT_FALSE(LSignalWaitSignalTriple(a.Ref(), b.Ref(), c.Ref(), 0));
    c.Set();
    EXPECT_TRUE(LSignalWaitSignalTriple(a.Ref(), b.Ref(), c.Ref(), 0));
    std::thread later([&] { b.Set(); });
    // An empty reference may take the place of a signal that is not needed. This wait ends when
    // the other thread sets b.
    EXPECT_TRUE(LSignalWaitSignalTriple(a.Ref(), b.Ref(), LSignalObjectRef(), 10000));
    later.join();

    LSignalObjectGroup big, ten;
    for (int i = 0; i < 250; ++i)
        big.Add(a.Ref());
    for (int i = 0; i < 10; ++i)
        ten.Add(b.Ref());
    // A group holds at most 256 entries. After 250 of them only six of the ten fit, and the rest
    // are left out without an error. The last place, index 255, must therefore hold b.
    big.Add(ten);
    EXPECT_EQ(big.GetCount(), 256u);
    big.Add(c.Ref());  // a 257th does nothing
    EXPECT_EQ(big.GetCount(), 256u);
    EXPECT_EQ(big.GetRecords()[255].fd, b.GetReadDescriptor());
}

TEST(HelperSignalWaits, NamedSignalsReachAListenerOfTheDataFolder)
{
    qtest::ScopedHome home;
    LSignalObjectNamedSignaller signaller("quelor-test-signal");
    ASSERT_TRUE(signaller.IsValid());
    // Without a listener at the path the signal cannot be delivered and the caller learns of it
    // through -1.
    EXPECT_EQ(signaller.Signal(), -1);  // nobody listens

    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The name is copied without a length check. That works because a signaller is valid only when
    // its path is short enough, as the refusal of a name of 120 letters at the end shows.
    strcpy(address.sun_path, signaller.GetPath());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << signaller.GetPath();
    ASSERT_EQ(listen(listener, 4), 0);
    // The call succeeds before accept is reached, because the system completes a connection as
    // soon as the socket listens and keeps it in the queue. One thread can therefore play both
    // sides.
    EXPECT_EQ(signaller.Signal(), 0);
    int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    unsigned char byte = 0;
    // A signal is a single byte of value 1, which the listener has to read.
    EXPECT_EQ(read(peer, &byte, 1), 1);
    EXPECT_EQ(byte, 1);

    // The named object drains what it is handed and removes the socket file with it.
    {
        LSignalObjectNamed named("quelor-test-signal");
        EXPECT_STREQ(named.GetPath(), signaller.GetPath());
        // The accepted connection is put into the object by hand, so Reset has something to drain
        // without an additional thread.
        named.fd = peer;
        named.Reset();
    }
    struct stat st;
    EXPECT_NE(stat(signaller.GetPath(), &st), 0);
    close(listener);

    // The name becomes part of a path in the data folder. Names with a slash, the two names made
    // of periods, an empty name and null could lead elsewhere or to no file at all, so they make
    // the object invalid, and Signal then gives -1.
    for (const char* bad : std::initializer_list<const char*>{"", ".", "..", "../escape", "a/b", nullptr}) {
        LSignalObjectNamedSignaller refused(bad);
        EXPECT_FALSE(refused.IsValid()) << (bad ? bad : "null");
        EXPECT_EQ(refused.Signal(), -1);
    }
    EXPECT_FALSE(LSignalObjectNamedSignaller(std::string(120, 'n').c_str()).IsValid());
}

}  // namespace
