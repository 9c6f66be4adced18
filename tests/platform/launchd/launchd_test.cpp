// ctest-labels: platform
// ctest-links: platform_launchd
// The per-user service registry: job files as python3's plistlib reads and writes them, which files
// are trusted, and starting a registered service when a connection finds nobody listening.
#include <platform/ipc.h>
#include <platform/launchd.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "testsupport.h"

using namespace platform::launchd;

namespace {

// Tries three fixed absolute paths in order and returns the first that may be executed, or an
// empty string when none can, which the caller turns into a skipped test. A bare "python3" would
// not do for a job, because LaunchService refuses programs that are not given by an absolute path.
std::string Python()
{
    for (const char* p : {"/usr/bin/python3", "/usr/local/bin/python3", "/bin/python3"})
        if (::access(p, X_OK) == 0)
            return p;
    return std::string();
}

TEST(JobFile, WrittenTextIsReadByPlistlib)
{
    // The last argument holds a space, angle brackets and an ampersand, so the text is only
    // readable if FormatJob escapes them.
    Job job{"com.example.svc", {"/opt/x/bin/prog", "--accept", "/a b/<c>&d"}, {"com.example.svc", "other"}};
    const std::string code =
        "import plistlib,sys,json\n"
        "d=plistlib.loads(sys.stdin.buffer.read())\n"
        "print(json.dumps(d,sort_keys=True))\n";
    // The formatted job is fed to python on standard input. Sorting the keys there makes the
    // expected output independent of the order in which FormatJob writes them. The plain list of
    // service names comes back as a dictionary whose values are true.
    auto r = qtest::Run({"python3", "-c", code}, FormatJob(job));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"Label\": \"com.example.svc\", \"MachServices\": {\"com.example.svc\": true, \"other\": true}, "
              "\"ProgramArguments\": [\"/opt/x/bin/prog\", \"--accept\", \"/a b/<c>&d\"]}\n");
    Job back;
    ASSERT_TRUE(ParseJob(FormatJob(job), back));
    EXPECT_EQ(back, job);
}

TEST(JobFile, ReadsWhatPlistlibWrites)
{
    // Keys the registry does not use, nested values and a service switched off are all read past.
    const std::string code =
        "import plistlib,sys\n"
        "d={'Label':'L & co','ProgramArguments':['/bin/true','x<y'],"
        "'MachServices':{'on.svc':True,'off.svc':False},'RunAtLoad':True,'Nice':5,"
        "'Env':{'A':[1,2.5,{'b':b'\\x00\\x01'}]}}\n"
        "sys.stdout.buffer.write(plistlib.dumps(d))\n";
    auto r = qtest::Run({"python3", "-c", code});
    ASSERT_EQ(r.status, 0) << r.err;
    Job job;
    // The dictionary of services is reduced to a list of the names whose value is true, so
    // "on.svc" is kept and "off.svc" is dropped. The nested Env value has to be parsed and skipped
    // without upsetting the keys around it.
    ASSERT_TRUE(ParseJob(r.out, job)) << r.out;
    EXPECT_EQ(job.label, "L & co");
    EXPECT_EQ(job.programArguments, (std::vector<std::string>{"/bin/true", "x<y"}));
    EXPECT_EQ(job.machServices, (std::vector<std::string>{"on.svc"}));
}

TEST(JobFile, RefusesMalformedText)
{
    const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    // This text is well formed and has a valid label, so the 20 nested arrays are the only ground
    // for refusing it. They sit under a key the registry does not use, which shows that the depth
    // limit also covers values that are merely read past.
    std::string deep = head + "<dict><key>Label</key><string>x</string><key>K</key>";
    for (int i = 0; i < 20; ++i)
        deep += "<array>";
    for (int i = 0; i < 20; ++i)
        deep += "</array>";
    deep += "</dict></plist>";
    // Each text is meant to be wrong in one way. For "too large", the label alone is
    // kMaxJobFileSize letters long, so the markup around it takes the whole text over the limit.
    // For "wide character reference", 300 is more than a single byte can hold.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"no plist element", "<dict><key>Label</key><string>x</string></dict>"},
        {"top level not a dictionary", head + "<array/></plist>"},
        {"no label", head + "<dict><key>ProgramArguments</key><array/></dict></plist>"},
        {"label not text", head + "<dict><key>Label</key><true/></dict></plist>"},
        {"arguments not text", head + "<dict><key>Label</key><string>x</string><key>ProgramArguments</key><array><integer>1</integer></array></dict></plist>"},
        {"unterminated comment", head + "<dict><key>Label</key><string>x</string><!-- never closed"},
        {"unclosed", head + "<dict><key>Label</key><string>x</string>"},
        {"mismatched close", head + "<dict><key>Label</key><string>x</dict></string></plist>"},
        {"unknown entity", head + "<dict><key>Label</key><string>&bogus;</string></dict></plist>"},
        {"wide character reference", head + "<dict><key>Label</key><string>&#300;</string></dict></plist>"},
        {"value without key", head + "<dict><string>x</string></dict></plist>"},
        {"trailing text", head + "<dict><key>Label</key><string>x</string></dict></plist>junk"},
        {"nesting too deep", deep},
        {"too large", head + "<dict><key>Label</key><string>" + std::string(kMaxJobFileSize, 'a') + "</string></dict></plist>"},
    };
    for (const auto& c : cases) {
        Job job;
        EXPECT_FALSE(ParseJob(c.text, job)) << c.what;
    }
}

TEST(Registry, WritesReadsAndRemovesJobsInThePrivateFolder)
{
    qtest::ScopedHome home;
    EXPECT_EQ(AgentsFolder(), home.path() + "/.local/share/quelor/LaunchAgents");
    Job job{"com.example.one", {"/bin/true"}, {"com.example.one"}};
    ASSERT_TRUE(WriteJob(job));
    // The file name is the label with ".plist" added.
    const std::string file = AgentsFolder() + "/com.example.one.plist";
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(AgentsFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    Job back;
    ASSERT_TRUE(ReadJob("com.example.one", back));
    EXPECT_EQ(back, job);
    // A job found by a service it lists, whatever its file is called.
    ASSERT_TRUE(WriteJob(Job{"com.example.two", {"/bin/false"}, {"svc.a", "svc.b"}}));
    // Neither listed service equals the label or the file name, so this lookup succeeds only by
    // searching the service lists inside the job files, past the first entry.
    ASSERT_TRUE(FindJobForService("svc.b", back));
    EXPECT_EQ(back.label, "com.example.two");
    EXPECT_FALSE(FindJobForService("svc.none", back));

    EXPECT_TRUE(RemoveJob("com.example.one"));
    EXPECT_FALSE(ReadJob("com.example.one", back));
    EXPECT_TRUE(RemoveJob("com.example.one"));  // nothing left is success
    // A label becomes part of a path, so "../x" would otherwise name a file outside the folder.
    // Removal refuses these names too, while a well-formed label without a file counts as removed.
    for (const char* bad : {"", "../x", "a/b", ".hidden", "sp ace"}) {
        EXPECT_FALSE(WriteJob(Job{bad, {"/bin/true"}, {}})) << bad;
        EXPECT_FALSE(RemoveJob(bad)) << bad;
    }
}

TEST(Registry, OnlyTrustedFilesAreRead)
{
    qtest::ScopedHome home;
    qtest::TempDir elsewhere;
    // This job is the control: without a successful lookup, the refusals below could just mean
    // that nothing is ever found.
    ASSERT_TRUE(WriteJob(Job{"com.example.ok", {"/bin/true"}, {"svc.ok"}}));
    const std::string folder = AgentsFolder();
    // A link to a job file elsewhere, and a file others may write, are both passed over.
    qtest::WriteFile(elsewhere / "x.plist", FormatJob(Job{"com.example.link", {"/bin/true"}, {"svc.link"}}));
    ASSERT_EQ(::symlink((elsewhere / "x.plist").c_str(), (folder + "/com.example.link.plist").c_str()), 0);
    qtest::WriteFile(folder + "/com.example.open.plist", FormatJob(Job{"com.example.open", {"/bin/true"}, {"svc.open"}}));
    // The mode is set with chmod because the umask can take bits away when a file is created.
    ASSERT_EQ(::chmod((folder + "/com.example.open.plist").c_str(), 0666), 0);
    Job job;
    EXPECT_TRUE(FindJobForService("svc.ok", job));
    EXPECT_FALSE(FindJobForService("svc.link", job));
    EXPECT_FALSE(FindJobForService("svc.open", job));
    EXPECT_FALSE(ReadJob("com.example.link", job));
}

TEST(Registry, LaunchesOnlyAbsoluteExecutablePrograms)
{
    qtest::ScopedHome home;
    qtest::TempDir dir;
    const std::string marker = dir / "ran";
    ASSERT_TRUE(WriteJob(Job{"svc.touch", {"/usr/bin/touch", marker}, {"svc.touch"}}));
    ASSERT_TRUE(WriteJob(Job{"svc.relative", {"touch", marker + "2"}, {"svc.relative"}}));
    // WriteJob takes this job before its program file exists, and also takes a relative program
    // and an empty argument list. Whether a job can be started is decided in LaunchService.
    ASSERT_TRUE(WriteJob(Job{"svc.notexec", {dir / "plain", marker + "3"}, {"svc.notexec"}}));
    qtest::WriteFile(dir / "plain", "#!/bin/sh\n");
    ASSERT_TRUE(WriteJob(Job{"svc.empty", {}, {"svc.empty"}}));

    EXPECT_TRUE(LaunchService("svc.touch"));
    EXPECT_FALSE(LaunchService("svc.relative"));
    EXPECT_FALSE(LaunchService("svc.notexec"));
    EXPECT_FALSE(LaunchService("svc.empty"));
    EXPECT_FALSE(LaunchService("svc.unknown"));
    // LaunchService does not wait for the program to finish, so the marker is polled for up to 200
    // times 10 ms, about two seconds.
    for (int i = 0; i < 200 && ::access(marker.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(::access(marker.c_str(), F_OK), 0);
    EXPECT_NE(::access((marker + "2").c_str(), F_OK), 0);
}

TEST(Registry, ConnectingToARegisteredServiceStartsIt)
{
    const std::string python = Python();
    if (python.empty())
        GTEST_SKIP() << "no python3";
    qtest::ScopedHome home;
    const std::string folder = platform::ipc::SocketFolder();
    ASSERT_FALSE(folder.empty());
    // The service's program: listens on the service's socket, answers one connection, ends.
    const std::string code =
        "import socket,sys\n"
        "s=socket.socket(socket.AF_UNIX)\n"
        "s.bind(sys.argv[1]); s.listen(1)\n"
        "c,_=s.accept(); c.recv(1); c.close(); s.close()\n"
        "import os; os.unlink(sys.argv[1])\n";
    // With "-c", python puts "-c" itself in sys.argv[0], so the socket path arrives as
    // sys.argv[1].
    ASSERT_TRUE(WriteJob(Job{"svc.py", {python, "-c", code, folder + "/svc.py"}, {"svc.py"}}));
    // With no launcher set, a registered job alone must not be enough to get a connection.
    platform::ipc::SetServiceLauncher(nullptr);
    EXPECT_EQ(platform::ipc::Connection::ConnectService("svc.py"), nullptr);  // nobody starts it
    InstallLauncher();
    auto c = platform::ipc::Connection::ConnectService("svc.py");
    // The launcher outlives this test's variables, so it is cleared before the assertion, which
    // would leave the function early on failure.
    platform::ipc::SetServiceLauncher(nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_GT(c->Peer().pid, 0);
    // The script sits in recv(1) and removes its socket only after a byte or the end of the
    // connection arrives.
    c->Cancel();
}

}  // namespace
