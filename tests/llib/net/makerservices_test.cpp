// ctest-labels: net acceptance
// The maker's services against loopback stand-ins with an injected clock: the installation id, the
// referral lookup over https (its query read by python3's urllib.parse), the tracking query
// strings (parsed by urllib.parse.parse_qs), the counts file (written and read by python3's
// struct), days of use, the version file and the page addresses. With no server answering,
// nothing changes and nothing waits longer than the request's own time-out.
#include <llib/net/lmakerservices.h>
#include <llib/ui/frame/lmainwindowutil.h>

#include <llib/data/lsettings.h>
#include <llib/data/lsplittest.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../../app/storedsettings.h"
#include "netfixture.h"
#include "testsupport.h"

namespace {

// Calls the maker's service functions and checks what they leave behind: stored settings, the
// counts file, the request a local server logged, or the address they built. MakerTest supplies
// the clock and an emptied counts table; MakerServer serves replies a test has written as files
// and logs each request, which ReadAll fetches as one string, empty if there is no file yet.
// Stored values are read back through Stored, and addresses are split by ParseQuery rather than by
// the code under test. The later tests swap in a server that stays silent, or a hook that captures
// opened pages.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

using nettest::ParseQuery;

// A maker host stand-in: replies by file name, request lines logged.
class MakerServer {
public:
    // Without a certificate the script gets no certificate arguments; with one, both the
    // certificate and the key must be given, since only the first is tested for being empty.
    MakerServer(const std::string& cert = "", const std::string& key = "")
        : port_(nettest::FreePort()), server_(Args(cert, key), port_, true) {}
    // Tests assert this before the first request; otherwise a server that failed to start would
    // look like a failing lookup.
    bool ready() const { return server_.ready(); }
    // The text is the whole reply, status line and headers included, so a test can also serve an
    // error status. Writing the same name again changes the answer of a server that is already
    // running.
    void Reply(const std::string& name, const std::string& raw) { qtest::WriteFile(dir_ / name, raw); }
    // The complete log since the server started. It grows with each request, so an unchanged size
    // proves that no request was made.
    std::string Requests() const { return ReadAll(dir_ / "requests.log"); }
    // The host name can be chosen because a certificate issued for localhost does not match a
    // numeric address.
    std::string HostPort(const std::string& host = "127.0.0.1") const { return host + ":" + std::to_string(port_); }

private:
    // Called while server_ is being initialised, so it may use dir_ and port_ but nothing declared
    // after them.
    std::vector<std::string> Args(const std::string& cert, const std::string& key) {
        mkdir((dir_ / "replies").c_str(), 0700);
        std::vector<std::string> args = {"python3", std::string(QUELOR_SOURCE_DIR) + "/tests/llib/net/maker_server.py",
                                         std::to_string(port_), dir_ / "requests.log", dir_.path()};
        // Positional arguments: the certificate and the key follow the port, the log file and the
        // reply folder.
        if (!cert.empty()) args.insert(args.end(), {cert, key});
        return args;
    }
    // The order of these three members matters. They are initialised as declared, and building
    // server_ needs the folder and the port; on destruction the server goes first, while its
    // folder still exists.
    qtest::TempDir dir_;
    unsigned short port_;
    nettest::LoopbackServer server_;
};

// Builds a complete successful reply with a length that fits the body. It is served over the
// network and also handed straight to the version parser, which takes the reply with its headers.
std::string Ok(const std::string& body) {
    return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class MakerTest : public ::testing::Test {
protected:
    qtest::ScopedHome home;
    LProcessInterfaceVoid pi;
    // Read through the hook at each call, so a test moves time by assigning here. Starts at a
    // fixed second, which makes ages and day counts exact.
    std::int64_t clock = 1700000000;
    void SetUp() override {
        gLMakerNow = [this] { return clock; };
        // The counts table is shared by the whole process. Filling it with 64 zero records keeps
        // one test's counts out of the next test's usage key.
        LCmdCounts().assign(64, LCmdCount{});
    }
    void TearDown() override {
        // The hook installed in SetUp points into this fixture and must not outlive it.
        gLMakerNow = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    }
    // Gives an empty string for a key that is not stored; where absence itself matters, the tests
    // use count.
    static std::string Stored(const std::string& key) { return apptest::StoredSettings()[key]; }
    // Builds the common and the usage part as one query. The made-up address in front gives
    // ParseQuery something to split the query from.
    static std::string Common() {
        char buf[8194];
        // The writer gets one character less than the buffer holds, which leaves room for the
        // terminator that Terminate writes.
        LFixedLengthStringWriterTemplate<char> w(buf, 8193);
        LTrackingParametersAppendCommon(w);
        LTrackingParametersAppendUsage(w);
        w.Terminate();
        return std::string("https://x/p") + buf;
    }
};

TEST_F(MakerTest, InstallIdIsElevenCharactersWithoutPlusOrSlash) {
    struct Case {
        unsigned char bytes[8];
        const char* id;
    };
    // Eight bytes are 64 bits: ten groups of six and four bits left over, which makes eleven
    // characters once the padding sign is dropped. In the second row the last four bits 1111 are
    // filled up to 111100, which is 60 and stands for the digit 8 in base64.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, "AAAAAAAAAAA"},
        {{0xFB, 0xFF, 0xBF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "00000000008"},  // "+/+///////8": every '+' and '/' becomes '0'
        {{1, 2, 3, 4, 5, 6, 7, 8}, "AQIDBAUGBwg"},
    };
    for (const Case& c : cases) {
        const std::string id = LInstallIIDEncode(c.bytes);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(id.size(), 11u);
        EXPECT_EQ(id.find_first_of("+/="), std::string::npos) << id;
    }
    char first[260] = {}, again[260] = {};
    LInstallIIDGet(first);
    EXPECT_EQ(std::strlen(first), 11u);
    EXPECT_EQ(std::string(first).find_first_of("+/="), std::string::npos);
    // The second call must find the id that the first one stored. A new random id on each call
    // would make one installation look like many.
    LInstallIIDGet(again);
    EXPECT_STREQ(first, again) << "made once, read ever after";
    EXPECT_EQ(Stored("Software/IID"), first);
}

TEST_F(MakerTest, ReferralLookupAgainstAnHttpsStandIn) {
    nettest::TestPki pki;
    // The name in the certificate must equal the host in the address, so the setting below uses
    // localhost and not 127.0.0.1.
    ASSERT_TRUE(pki.Issue("server", "localhost", "subjectAltName=DNS:localhost"));
    pki.Trust();
    MakerServer server((pki.dir / "server.pem"), (pki.dir / "server.key"));
    ASSERT_TRUE(server.ready());
    LUserSettingSetString("Settings", "SecureWebHost", server.HostPort("localhost").c_str());
    // A known id, so that the query can be compared exactly instead of by length.
    LUserSettingSetString("Software", "IID", "AbCdEfGhIjK");

    // Two archives newer than this program: the first of the list wins, and its age is sent.
    const std::string downloads = home.path() + "/Downloads";
    mkdir(downloads.c_str(), 0700);
    // Based on the real time, because the archives are compared with the age of this program's own
    // file. An hour ahead is newer than any build that has just been made.
    const std::int64_t future = std::time(nullptr) + 3600;
    // The injected clock stands 120 seconds after the archives' time, and that difference is the
    // age expected in the query.
    clock = future + 120;
    // Both files get the same time, so the choice between them can come only from their place in
    // the list.
    for (const char* name : {"quelorpaidmaci.zip", "quelormacu.zip"}) {
        qtest::WriteFile(downloads + "/" + name, "zip");
        struct utimbuf t = {time_t(future), time_t(future)};
        utime((downloads + "/" + name).c_str(), &t);
    }
    // The first name of the list is older than this program: passed over.
    qtest::WriteFile(downloads + "/quelormaci.zip", "old");
    // One second into 1970, older than any program file.
    struct utimbuf old = {1, 1};
    utime((downloads + "/quelormaci.zip").c_str(), &old);

    // The value is sent percent-encoded and must be stored decoded: a%20b becomes "a b".
    server.Reply("getrefdata.exe", Ok("refdata=a%20b&country=AU"));
    ASSERT_EQ(LTolvikRefDataGetFromServer(pi), LProcessResultDone);
    EXPECT_EQ(Stored("Software/RefData"), "a b");
    EXPECT_EQ(Stored("Software/InstCountry"), "AU");
    const std::string line = server.Requests();
    // A request line is the method, the target and the protocol with spaces between. Checking sp2
    // alone is enough: if there were no first space, the second search would start at 0 and find
    // nothing either.
    const std::size_t sp = line.find(' '), sp2 = line.find(' ', sp + 1);
    ASSERT_NE(sp2, std::string::npos) << line;
    // The log has only the path and query, so a made-up host is put in front to form a full
    // address.
    const auto q = ParseQuery("https://h" + line.substr(sp + 1, sp2 - sp - 1));
    // These 27 characters reach just past the question mark, which fixes the path and shows that
    // the software key comes first.
    EXPECT_EQ(line.substr(sp + 1, 27), "/cgi-bin/getrefdata.exe?sof");
    EXPECT_EQ(q.at("software"), "Quelor");
    EXPECT_EQ(q.at("lang"), "EN");
    EXPECT_EQ(q.at("platform"), "Mac");
    EXPECT_EQ(q.at("download"), "quelorpaidmaci.zip");
    EXPECT_EQ(q.at("iid"), "AbCdEfGhIjK");
    EXPECT_EQ(q.at("age"), "120");

    LStringLongTemplate<char> enc;
    // Encodes the stored "a b" again for use in an address, which gives back the form the server
    // sent.
    EXPECT_TRUE(LTolvikRefDataGetURIEncoded(enc));
    EXPECT_STREQ(enc.c_str(), "a%20b");

    // Any other status: failed, nothing changes; with no archive, "download=" is empty and no age.
    for (const char* name : {"quelorpaidmaci.zip", "quelormacu.zip"}) unlink((downloads + "/" + name).c_str());
    server.Reply("getrefdata.exe", "HTTP/1.0 500 Oops\r\nContent-Length: 21\r\n\r\nrefdata=x&country=NZ");
    EXPECT_EQ(LTolvikRefDataGetFromServer(pi), LProcessResultFailed);
    EXPECT_EQ(Stored("Software/RefData"), "a b");
    EXPECT_EQ(Stored("Software/InstCountry"), "AU");
    const std::string all = server.Requests();
    // The log is never cleared, so the first line belongs to the earlier lookup and is skipped.
    const std::string second = all.substr(all.find('\n') + 1);
    // quelormaci.zip is still in the folder, but being older than the program it is not reported,
    // which leaves the download value empty.
    EXPECT_NE(second.find("&download=&iid="), std::string::npos) << second;
    EXPECT_EQ(second.find("age="), std::string::npos) << second;
}

TEST_F(MakerTest, NoServerAnsweringChangesNothingAndDoesNotHang) {
    // A free port has no listener, so the connection is refused rather than left waiting.
    LUserSettingSetString("Settings", "SecureWebHost", ("127.0.0.1:" + std::to_string(nettest::FreePort())).c_str());
    LUserSettingSetString("Settings", "ComponentHost", ("127.0.0.1:" + std::to_string(nettest::FreePort())).c_str());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(LTolvikRefDataGetFromServer(pi), LProcessResultFailed);
    // Starts at -1 so that the 0 expected afterwards shows the function sets the result even when
    // it fails.
    double version = -1;
    EXPECT_EQ(LAboutAppUpdateVersionGet(pi, version), LProcessResultFailed);
    EXPECT_EQ(version, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    const auto s = apptest::StoredSettings();
    // Counted rather than read, because an empty value written by mistake would look the same as
    // no value through Stored.
    EXPECT_EQ(s.count("Software/RefData"), 0u);
    EXPECT_EQ(s.count("Settings/NewerVersion"), 0u);
}

TEST_F(MakerTest, VersionFileFromTheComponentHostStandIn) {
    struct Case {
        const char* body;
        LProcessResult result;
        double version;
        const char* info;
    };
    // A usable file needs a version and a download address that are not empty. The second row
    // shows that a version equal to the running one is still a good parse; judging whether it is
    // newer is not the parser's task.
    const Case cases[] = {
        {"version=10.01&info=https://w/new.html&download=https://w/q.zip", LProcessResultDone, 10.01, "https://w/new.html"},
        {"version=10.00&info=i&download=d", LProcessResultDone, 10.00, "i"},
        {"version=&info=i&download=d", LProcessResultFailed, 0, ""},
        {"version=10.01&info=i&download=", LProcessResultFailed, 0, ""},
        {"info=i&download=d&version=11", LProcessResultFailed, 0, ""},  // the fields come in order
        {"nothing here", LProcessResultFailed, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        LProcessCheckForVersionUpdates data;
        const std::string raw = Ok(c.body);
        EXPECT_EQ(LVersionFileParse(raw.c_str(), data), c.result);
        // The outputs are compared for successful rows alone, so the 0 and the empty text in the
        // failing rows just fill the table.
        if (c.result == LProcessResultDone) {
            EXPECT_DOUBLE_EQ(data.version, c.version);
            EXPECT_STREQ(data.info, c.info);
        }
    }

    MakerServer server;
    ASSERT_TRUE(server.ready());
    LUserSettingSetString("Settings", "ComponentHost", server.HostPort().c_str());
    server.Reply("quelor_mac.txt", Ok("version=10.01&info=https://w/new.html&download=https://w/q.zip"));
    double version = 0;
    ASSERT_EQ(LAboutAppUpdateVersionGet(pi, version), LProcessResultDone);
    EXPECT_DOUBLE_EQ(version, 10.01);
    // Stored as a whole number of hundredths: 10.01 becomes 1001, and the next call turns it back
    // into 10.01.
    EXPECT_EQ(Stored("Settings/NewerVersion"), "1001");
    EXPECT_NE(server.Requests().find("GET /versions/quelor_mac.txt "), std::string::npos);
    // A stored newer version is trusted without a download; 1000 or less downloads again.
    const std::size_t before = server.Requests().size();
    // The second call must be answered from the setting, which the unchanged size of the log
    // proves.
    ASSERT_EQ(LAboutAppUpdateVersionGet(pi, version), LProcessResultDone);
    EXPECT_DOUBLE_EQ(version, 10.01);
    EXPECT_EQ(server.Requests().size(), before);
    // 1000 stands for 10.00, the version this program reports itself, so there is nothing newer on
    // record and the server has to be asked again.
    LUserSettingSetString("Settings", "NewerVersion", "1000");
    server.Reply("quelor_mac.txt", Ok("version=10.00&info=i&download=d"));
    ASSERT_EQ(LAboutAppUpdateVersionGet(pi, version), LProcessResultDone);
    EXPECT_GT(server.Requests().size(), before);
    EXPECT_EQ(Stored("Settings/NewerVersion"), "1000");
}

TEST_F(MakerTest, CommonQueryAndUsageKeysParseIntoTheExpectedKeys) {
    // A fresh installation: no ref, no svar, instby dl, help 0, no usage keys.
    auto q = ParseQuery(Common());
    EXPECT_EQ(q.at("software"), "Quelor");
    EXPECT_EQ(q.at("appname"), "Quelor");
    EXPECT_EQ(q.at("version"), "10.00MAC");
    EXPECT_EQ(q.at("instby"), "dl");
    EXPECT_EQ(q.at("help"), "0");
    EXPECT_EQ(q.at("iid").size(), 11u);
    // Two dots mean three parts in the system version, whatever system the test runs on.
    EXPECT_EQ(std::count(q.at("osver").begin(), q.at("osver").end(), '.'), 2);
    for (const char* absent : {"ref", "svar", "usage", "usagestats", "usechoice", "daysusedprogram", "usedkeys"})
        EXPECT_EQ(q.count(absent), 0u) << absent;

    // Only reserved names under UsageStats: no usagestats key; a UsageStatsChoice key is never
    // taken for UsageStats.
    LUserSettingSetString("UsageStats", "LastFailed", "7");
    LUserSettingSetString("UsageStats", "LastFailedReason", "9");
    // This section name begins with UsageStats, so a match on the beginning of the name alone
    // would pull Rate into usagestats.
    LUserSettingSetString("UsageStatsChoice", "Rate", "44100");
    q = ParseQuery(Common());
    EXPECT_EQ(q.count("usagestats"), 0u);
    EXPECT_EQ(q.at("usechoice"), "Rate(44100)");

    LUserSettingSetString("Software", "Ref", "abc");
    LUserSettingSetString("Software", "SVar", "CFRcTr2fon");
    LUserSettingSetString("Software", "HelpOpens", "4");
    LUserSettingSetString("UsageStats", "Rec", "3");
    LUserSettingSetString("Settings", "DaysUsedProgram", "5");
    // The value contains an ampersand and an equals sign; without escaping, the query would gain a
    // key named b.
    LUserSettingSetString("Settings", "UsedKeys", "a&b=c");
    // The usage text is the id as four hex digits and the count as two. 300 does not fit in two
    // digits and is capped, so the record is written as 1234FF.
    LCmdCounts()[0] = {0x1234, 300};
    const std::string address = Common();
    // Checked in the raw address because ParseQuery undoes the escaping and would hide parentheses
    // that were sent as they are.
    EXPECT_NE(address.find("&usagestats=Rec%283%29"), std::string::npos) << address;
    EXPECT_NE(address.find("&usage=1234FF"), std::string::npos) << "a count above 255 is reported as FF";
    q = ParseQuery(address);
    EXPECT_EQ(q.at("ref"), "abc");
    EXPECT_EQ(q.at("svar"), "CFRcTr2fon");
    EXPECT_EQ(q.at("help"), "4");
    EXPECT_EQ(q.at("usagestats"), "Rec(3)");
    EXPECT_EQ(q.at("daysusedprogram"), "5");
    EXPECT_EQ(q.at("usedkeys"), "a&b=c") << "stored keys cannot add query keys of their own";
    EXPECT_EQ(q.count("b"), 0u);

    // A table whose first id is 0 gives no usage key even with later entries set.
    LCmdCounts()[0] = {0, 0};
    // The second record is valid in itself and would be reported as usage if the reader skipped
    // the zero id instead of stopping at it.
    LCmdCounts()[1] = {7, 7};
    EXPECT_EQ(Common().find("&usage="), std::string::npos);

    char buf[64];
    LFixedLengthStringWriterTemplate<char> w(buf, 63);
    // The stored count does not yet include the current run, so 9 is reported as 10.
    LUserSettingSetString("Settings", "Runs", "9");
    LTrackingParametersAppendLongTerm(w, 12);
    w.Terminate();
    EXPECT_STREQ(buf, "&days=12&runs=10");
}

TEST_F(MakerTest, CountsFileRoundTripThroughPythonStruct) {
    const std::string path = LOptionsCountPath();
    // A file claiming 1000 records (with 300 present) reads 256.
    auto r = qtest::Run({"python3", "-c",
                         "import struct,sys\n"
                         "recs=b''.join(struct.pack('<ii',i+1,i*2) for i in range(300))\n"
                         "open(sys.argv[1],'wb').write(struct.pack('<I',1000)+recs)\n",
                         path});
    ASSERT_EQ(r.status, 0) << r.err;
    // The file is a four-byte record count followed by eight-byte records of id and count,
    // little-endian. The claimed 1000 must be cut to 256 before it sizes the table. The last
    // record kept has i = 255, hence id 256 and count 510.
    LOptionsCountLoad();
    ASSERT_EQ(LCmdCounts().size(), 256u);
    EXPECT_EQ(LCmdCounts()[255].id, 256);
    EXPECT_EQ(LCmdCounts()[255].count, 510);
    // A negative count has to survive saving and loading, so the field is signed in the file as
    // well. 0x4321 is the 17185 that Python prints.
    LCmdCounts()[3] = {0x4321, -5};
    LOptionsCountSave();
    r = qtest::Run({"python3", "-c",
                    "import struct,sys\n"
                    "d=open(sys.argv[1],'rb').read()\n"
                    "n=struct.unpack_from('<I',d)[0]\n"
                    "assert len(d)==4+8*n,(len(d),n)\n"
                    "rec=[struct.unpack_from('<ii',d,4+8*i) for i in range(n)]\n"
                    "print(n,rec[0],rec[3],rec[255])\n",
                    path});
    ASSERT_EQ(r.status, 0) << r.err;
    // Python also asserts the file length, 4 + 8 * 256 = 2052 bytes, so no surplus records from
    // the larger input remain.
    EXPECT_EQ(r.out, "256 (1, 0) (17185, -5) (256, 510)\n");

    // A short file leaves the records it does not reach as they were; a missing file changes nothing.
    LCmdCounts().assign(4, LCmdCount{9, 9});
    r = qtest::Run({"python3", "-c",
                    "import struct,sys\nopen(sys.argv[1],'wb').write(struct.pack('<Iii',3,5,6))\n", path});
    LOptionsCountLoad();
    // The file claims three records but holds one. The table keeps its four entries: the first
    // becomes id 5, and the others keep their nines.
    ASSERT_EQ(LCmdCounts().size(), 4u);
    EXPECT_EQ(LCmdCounts()[0].id, 5);
    EXPECT_EQ(LCmdCounts()[1].id, 9);
    LInstallCommon();
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "the install-time reset deletes the counts file";
    // Loading without a file must not clear the table, so the id 5 from the earlier load is still
    // there.
    LOptionsCountLoad();
    EXPECT_EQ(LCmdCounts()[0].id, 5);
}

TEST_F(MakerTest, DaysSinceInstallAndDaysOfUse) {
    int days = -1;
    // Without a stored install date the function returns false and still sets days, replacing the
    // -1 with 0.
    EXPECT_FALSE(LAppGetDaysSinceFirstInstalled(days));
    EXPECT_EQ(days, 0);
    // 179.6 days must come out as 180, so the result is rounded and not cut off.
    LUserSettingSetString("Settings", "InstallDateFirst", std::to_string(clock - std::int64_t(179.6 * 86400)).c_str());
    EXPECT_TRUE(LAppGetDaysSinceFirstInstalled(days));
    EXPECT_EQ(days, 180);

    // Two exits on the same calendar day count once; the next day counts again.
    clock = 1700000000;  // a mid-day time in every time zone's calendar differs by less than a day
    LMakerTrackDaysUsedProgram();
    LMakerTrackDaysUsedProgram();
    EXPECT_EQ(Stored("Settings/DaysUsedProgram"), "1");
    // The date of the first use is stored as the full time in seconds, not as a day number.
    EXPECT_EQ(Stored("Settings/DayFirstRunDate"), "1700000000");
    // Exactly 24 hours later, enough to reach the next calendar date.
    clock += 86400;
    LMakerTrackDaysUsedProgram();
    EXPECT_EQ(Stored("Settings/DaysUsedProgram"), "2");
}

TEST_F(MakerTest, PageAddresses) {
    LUserSettingSetString("Settings", "WebHost", "web.test");
    LUserSettingSetString("Settings", "SecondaryWebHost", "web2.test");
    LUserSettingSetString("Settings", "HelpHost", "help.test");
    char out[260];
    // A leading plus picks WebHost and is dropped from the path; without it the address uses
    // SecondaryWebHost. The return value is the length of the address: 17 characters up to the
    // slash after the host, 21 for the path and 5 for the ending make 43.
    EXPECT_EQ(LGetTolvikWebPageURL(out, "+voicechanger/tutorial"), 43);
    EXPECT_STREQ(out, "https://web.test/voicechanger/tutorial.html");
    LGetTolvikWebPageURL(out, "voicechanger/tutorial");
    EXPECT_STREQ(out, "https://web2.test/voicechanger/tutorial.html");
    // A host setting cannot carry a path or a scheme into the address.
    LUserSettingSetString("Settings", "WebHost", "evil.test/x?y");
    LGetTolvikWebPageURL(out, "+a");
    EXPECT_STREQ(out, "https://evil.test/a.html");

    // The beta form adds a folder to the path and carries no query, while the normal form below
    // has the tracking keys.
    EXPECT_EQ(LHelpGetOnlineHelpPageURL("intro", true), "https://help.test/help/en/quelor/mac/beta/intro.html");
    const std::string online = LHelpGetOnlineHelpPageURL("intro", false);
    EXPECT_EQ(online.rfind("https://help.test/help/en/quelor/mac/intro.html?software=Quelor", 0), 0u) << online;
    const auto q = ParseQuery(online);
    // Nothing is stored in this test, so the days since installation are 0 and the current run is
    // the first.
    EXPECT_EQ(q.at("days"), "0");
    EXPECT_EQ(q.at("runs"), "1");
}

}  // namespace

namespace {

// A server that takes every connection and never answers.
std::vector<std::string> SilentServer(unsigned short port) {
    // The accepted sockets go into a list because Python would close a dropped one, and the client
    // would take the closed connection as the end of its wait.
    return {"python3", "-c",
            "import socket,sys\n"
            "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
            "s.bind(('127.0.0.1',int(sys.argv[1]))); s.listen(64)\n"
            "keep=[]\n"
            "while True: keep.append(s.accept()[0])\n",
            std::to_string(port)};
}

// A stand-in that takes the connection and never answers: the first-run lookup must not hold up
// start-up, and the reply that finally comes (here: none) changes nothing.
TEST_F(MakerTest, StartUpNeverWaitsForTheReferralLookup) {
    qtest::TempDir dir;
    const unsigned short port = nettest::FreePort();
    nettest::LoopbackServer silent(SilentServer(port), port, true);
    ASSERT_TRUE(silent.ready());
    LUserSettingSetString("Settings", "SecureWebHost", ("127.0.0.1:" + std::to_string(port)).c_str());
    // The real clock is needed here: the injected one does not move while the call runs.
    const auto start = std::chrono::steady_clock::now();
    // Returns while the lookup is still under way. The two-second limit leaves room for a slow
    // machine but not for a wait on the silent server.
    LMakerStartFirstRunLookup();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(Stored("Software/IID").size(), 11u) << "the id is made before start-up goes on";
    EXPECT_EQ(apptest::StoredSettings().count("Software/RefData"), 0u);
}

// The program may end while the lookup still waits for the server (a user who quits at once):
// the process ends cleanly, whatever step the lookup has reached. Each child starts the lookup
// and exits after a different delay, so the exit meets the connect, the secure set-up and the
// wait for the reply.
TEST_F(MakerTest, ExitDuringTheReferralLookupEndsCleanly) {
    const unsigned short port = nettest::FreePort();
    nettest::LoopbackServer silent(SilentServer(port), port, true);
    ASSERT_TRUE(silent.ready());
    LUserSettingSetString("Settings", "SecureWebHost", ("127.0.0.1:" + std::to_string(port)).c_str());
    // Failures are gathered and shown together at the end, so one run tells which delays end badly
    // instead of stopping at the first.
    std::vector<std::string> ends;
    // Three rounds of eight delays make 24 children. What step the lookup has reached after a
    // given delay varies from run to run, so repeating raises the chance of meeting each one.
    for (int round = 0; round < 3; ++round) {
        for (int delayUs : {0, 200, 1000, 3000, 10000, 30000, 100000, 300000}) {
            // The child gets a copy of any output still in the buffers and would write it a second
            // time when it exits, so they are emptied before the fork.
            fflush(stdout);
            fflush(stderr);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            // The child leaves through std::exit, which does not destroy local objects. The server
            // and the fixture therefore stay in the parent's hands and are not shut down by the
            // first child to end.
            if (child == 0) {
                LMakerStartFirstRunLookup();
                usleep(useconds_t(delayUs));
                std::exit(0);  // static clean-up and the libraries' exit handlers run, as at a real exit
            }
            int status = 0;
            // Each child is collected before the next one starts, so the status belongs to the
            // delay of this turn.
            ASSERT_EQ(waitpid(child, &status, 0), child);
            // Death by a signal and a status other than 0 both count as a bad end; the message
            // says which it was.
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                ends.push_back("after " + std::to_string(delayUs) + " us: " +
                               (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                    : "status " + std::to_string(WEXITSTATUS(status))));
        }
    }
    EXPECT_TRUE(ends.empty()) << testing::PrintToString(ends);
}

}  // namespace

namespace {

// The page hook is a free function, so the addresses it sees are kept in a global that the test
// empties itself.
std::vector<std::string> gOpened;
void CaptureOpen(const char* address) { gOpened.push_back(address); }

TEST_F(MakerTest, HelpPagesCountAndOpenLocalOrOnline) {
    // MakerTest does not set the page hook, so this test installs it and takes it off again at the
    // end.
    gLMainWindowOpenPageHook = CaptureOpen;
    gOpened.clear();
    LUserSettingSetString("Settings", "HelpHost", "help.test");
    // A topic with no local page goes to the online address, which makes the outcome independent
    // of the help files on this machine.
    LOpenHelpPage("no-such-topic-here");
    LOpenHelpPage("no-such-topic-here");
    EXPECT_EQ(Stored("Software/HelpOpens"), "2") << "each call counts, even when the page is not local";
    ASSERT_EQ(gOpened.size(), 2u);
    EXPECT_EQ(gOpened[1].rfind("https://help.test/help/en/quelor/mac/no-such-topic-here.html?software=Quelor", 0), 0u);
    const auto q = ParseQuery(gOpened[1]);
    EXPECT_EQ(q.at("help"), "2") << "the count is raised before the address is made";
    EXPECT_EQ(q.at("runs"), "1");

    LUserSettingSetString("Settings", "WebHost", "web.test");
    LUserSettingSetString("Settings", "ForumHost", "forum.test");
    const std::string news = LTolvikNewsletterPageURL();
    // Fixes the order of the first keys as well as their values, which a parsed query could not
    // show.
    EXPECT_EQ(news.rfind("https://web.test/software/newsletter.html?software=Quelor&appname=Quelor&version=10.00MAC", 0), 0u);
    EXPECT_EQ(ParseQuery(news).count("email"), 0u) << "no mail account known";
    EXPECT_EQ(LTolvikForumPageURL(), "http://forum.test/index.php?/forum/148-quelor/");
    gLMainWindowOpenPageHook = nullptr;
}

}  // namespace
