// ctest-labels: net acceptance
// Push notifications: the notification file fetched from a loopback stand-in at most weekly, its
// lines read (vital keys, an empty line ends the file), the show rules on an injected clock and OS
// version, Viewed and RemindLater records (read back by python3's plistlib), and buttons that open
// only https addresses of the maker's hosts.
#include <llib/net/lpushnotification.h>

#include <llib/core/llog.h>
#include <llib/data/lsettings.h>
#include <llib/net/lmakerservices.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../app/storedsettings.h"
#include "netfixture.h"
#include "testsupport.h"

namespace {

// Follows notifications from the fetched file through parsing and the show rules to the stored
// records and the button addresses. LocalTime builds the moments used as the injected clock, and
// Read turns one line into a notification and fails the test if the line is refused. Time and
// system version are passed as arguments, so results do not depend on the day or machine of the
// run. What carries over between calls lies in the scratch home: the Viewed and RemindLater
// records, the time of the last poll and the fetched copy. The file test therefore moves its clock
// forward step by step.
std::int64_t LocalTime(int y, int mo, int d, int h, int mi, int s) {
    struct tm t {};
    // struct tm counts years from 1900 and months from 0, so March 2026 is stored as 126 and 2.
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // Lets mktime work out whether summer time applies. The 0 left by the initialiser would mean
    // standard time and put summer dates an hour off.
    t.tm_isdst = -1;
    return mktime(&t);
}

LPushNotificationData Read(const std::string& line, bool* supportedOut = nullptr) {
    LPushNotificationData n;
    bool supported = false;
    // EXPECT rather than ASSERT, because gtest's fatal checks need a function that returns void.
    // After a refused line the caller still gets an object, with the failure recorded.
    EXPECT_TRUE(n.ReadLine(line, supported)) << line;
    if (supportedOut) *supportedOut = supported;
    return n;
}

class PushTest : public ::testing::Test {
protected:
    qtest::ScopedHome home;
    LProcessInterfaceVoid pi;
    // Local time, matching the local midnights at which the date limits below begin and end.
    const std::int64_t noon = LocalTime(2026, 3, 10, 12, 0, 0);
};

TEST_F(PushTest, ShowRules) {
    struct Case {
        const char* line;
        int os;
        std::int64_t now;
        bool shows;
    };
    const std::int64_t day = LocalTime(2026, 3, 10, 0, 0, 0);
    // Limits include their own value, and systems compare as plain numbers: 1100 passes
    // osmin=1015, 1105 passes osmax=1200. A datemax covers its whole day, so 86399 seconds after
    // midnight still shows and 86400 does not. The appmin and appmax rows hold while this
    // program's number lies between 900 and 1000.
    const Case cases[] = {
        {"id=a&body=b&osmin=1015", 1015, noon, true},
        {"id=a&body=b&osmin=1015", 1100, noon, true},
        {"id=a&body=b&osmin=1015", 1014, noon, false},
        {"id=a&body=b&osmax=1200", 1200, noon, true},
        {"id=a&body=b&osmax=1200", 1105, noon, true},
        {"id=a&body=b&osmax=1200", 1300, noon, false},
        {"id=a&body=b&os=mac", 1300, noon, true},
        {"id=a&body=b&os=win", 1300, noon, false},
        {"id=a&body=b&os=linux", 1300, noon, false},
        {"id=a&body=b&appmin=1001", 1300, noon, false},
        {"id=a&body=b&appmax=1000&appmin=900", 1300, noon, true},
        {"id=a&body=b&svnmax=842015", 1300, noon, false},
        {"id=a&body=b&datemin=2026-03-10", 1300, day, true},
        {"id=a&body=b&datemin=2026-03-10", 1300, day - 1, false},
        {"id=a&body=b&datemax=2026-03-10", 1300, day + 86399, true},
        {"id=a&body=b&datemax=2026-03-10", 1300, day + 86400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " os " + std::to_string(c.os));
        // The rows share the id a, which works because nothing here stores a Viewed or RemindLater
        // record under it.
        EXPECT_EQ(Read(c.line).CanShow(c.now, c.os), c.shows);
    }
}

TEST_F(PushTest, ViewedAndRemindLater) {
    const LPushNotificationData n = Read("id=spring&body=Hello");
    // Shows that no other rule hides this notification, so the refusals below must come from the
    // records.
    ASSERT_TRUE(n.CanShow(noon, 1300));
    // Works on a const object because the record goes into the settings under the notification's
    // id, where CanShow finds it.
    n.RemindLaterSet(noon);
    EXPECT_FALSE(n.CanShow(noon + 11 * 3600, 1300)) << "not yet 12 hours later";
    // The wait ends at exactly 12 hours, not a second after.
    EXPECT_TRUE(n.CanShow(noon + 12 * 3600, 1300));
    n.ViewedSet(noon + 13 * 3600);
    EXPECT_FALSE(n.CanShow(noon + 100 * 86400, 1300)) << "a dealt-with notification never shows again";
    const auto s = apptest::StoredSettings();
    EXPECT_EQ(s.at("PushNotifications/spring/Viewed"), std::to_string(noon + 13 * 3600));
    EXPECT_EQ(s.count("PushNotifications/spring/RemindLater"), 0u) << "setting one deletes the other";
}

TEST_F(PushTest, FileFromAStandInReadsInOrder) {
    qtest::TempDir dir;
    mkdir((dir / "r").c_str(), 0700);
    const unsigned short port = nettest::FreePort();
    // Each line tests one reading rule. The unknown key foo is harmless in the second line but
    // drops the third, whose vital list names it. The empty line keeps the fourth from being read.
    const std::string file =
        "id=one&os=win&body=Windows+only\n"
        "id=two&body=Try+%22Robot%22&foo=1&btn1act=webpage&btn1label=More&btn1data=https%3A%2F%2Fwww.tolviksoftware.com%2Fa.html"
        "&btn2act=install&btn2label=Get&btn2data=comp%3Dx%26key%3Dnotes%26swift%3D1\n"
        "id=three&body=dropped&foo=1&vital=body%2Cfoo\n"
        "\n"
        "id=four&body=after+the+empty+line\n";
    qtest::WriteFile(dir / "r/quelor.txt",
                     "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(file.size()) + "\r\n\r\n" + file);
    // The list is fetched over TLS, from a stand-in whose certificate the test CA signed.
    nettest::TestPki pki;
    // The certificate's name must match the host part of ComponentHost, so that setting says
    // localhost here and not 127.0.0.1.
    ASSERT_TRUE(pki.Issue("component", "localhost", "subjectAltName=DNS:localhost"));
    // Has to come before the first fetch, so that the test CA is known when the server's
    // certificate is checked.
    pki.Trust();
    nettest::LoopbackServer server({"python3", std::string(QUELOR_SOURCE_DIR) + "/tests/llib/net/maker_server.py",
                                    std::to_string(port), dir / "log", dir / "r", pki.dir / "component.pem",
                                    pki.dir / "component.key"},
                                   port, true);
    ASSERT_TRUE(server.ready());
    LUserSettingSetString("Settings", "ComponentHost", ("localhost:" + std::to_string(port)).c_str());

    std::string path;
    // There is no copy yet, so this call fetches, and noon becomes the time from which the week is
    // counted.
    ASSERT_TRUE(LPushNotificationDataFileGet(pi, path, noon));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const auto list = LPushNotificationsRead(text.str());
    ASSERT_EQ(list.size(), 2u) << "the vital-key record is dropped, the empty line ends the file";
    // Reading does not filter by system: the os=win record stays in the list and is passed over
    // later, when one is chosen to show.
    EXPECT_EQ(list[0].id, "one");
    EXPECT_EQ(list[0].os, 2);
    const LPushNotificationData& two = list[1];
    EXPECT_EQ(two.body, "Try \"Robot\"");
    EXPECT_EQ(two.button1.action, 1);
    EXPECT_EQ(two.button1.data, "https://www.tolviksoftware.com/a.html");
    EXPECT_EQ(two.button2.action, 2);
    // The button's data is itself a query. Decoding the line gives comp=x&key=notes&swift=1, which
    // is then split once more into these fields.
    EXPECT_EQ(two.button2.key, "notes");
    EXPECT_EQ(two.button2.comp, "x");
    EXPECT_TRUE(two.button2.swift);
    EXPECT_TRUE(two.WellFormed());
    const LPushNotificationData* first = LPushNotificationFirstToShow(list, noon, 1300);
    // Must be fatal, since the next line dereferences the pointer.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->id, "two");

    // Fresh for a week: no fetch; one second later it is fetched again.
    const auto requests = [&] { std::ifstream l(dir / "log"); std::stringstream s; s << l.rdbuf(); return s.str(); };
    const std::size_t before = requests().size();
    // 604800 seconds is 7 times 86400. The copy still counts as fresh at exactly one week, so the
    // log must not grow.
    EXPECT_TRUE(LPushNotificationDataFileGet(pi, path, noon + 604800));
    EXPECT_EQ(requests().size(), before);
    EXPECT_TRUE(LPushNotificationDataFileGet(pi, path, noon + 604801));
    EXPECT_GT(requests().size(), before);
    // The space after the name is part of the match: the request target ends there, with no query
    // added.
    EXPECT_NE(requests().find("GET /components/notifications/quelor.txt "), std::string::npos);

    // A list larger than any notification list can be is refused as soon as its length is stated:
    // nothing is stored, the old copy stays, and the log says why.
    qtest::WriteFile(dir / "r/quelor.txt", "HTTP/1.0 200 OK\r\nContent-Length: 536870912\r\n\r\n" + file);
    // Collects the log's lines as text, so the reason for the refusal can be checked.
    struct Lines : LLogWindowSink {
        std::string text;
        void DisplayStatus(const char*, const char* line, unsigned char) override { text += std::string(line) + "\n"; }
    } logged;
    gLLog.SetWindow(&logged);
    // Three weeks is past the last fetch at 604801 seconds, so the server is asked again. The
    // reply states 536870912 bytes but carries the small file, so the refusal has to come from the
    // stated length.
    EXPECT_FALSE(LPushNotificationDataFileGet(pi, path, noon + 3 * 604800));
    // The log holds a pointer to a local object, so it must be detached before that object goes
    // out of scope.
    gLLog.SetWindow(nullptr);
    EXPECT_EQ(qtest::ReadFile(path), file);
    EXPECT_NE(logged.text.find("was not fetched: the server's reply is larger than the 1048576 bytes"),
              std::string::npos)
        << logged.text;

    // A failed fetch still counts as a poll.
    LUserSettingSetString("Settings", "ComponentHost", ("127.0.0.1:" + std::to_string(nettest::FreePort())).c_str());
    // Nothing listens on the new port, so the connection is refused. The clock is two weeks on,
    // otherwise the copy could count as fresh and no fetch would be tried.
    EXPECT_FALSE(LPushNotificationDataFileGet(pi, path, noon + 5 * 604800));
    EXPECT_EQ(apptest::StoredSettings().at("PushNotifications/Polled"), std::to_string(noon + 5 * 604800));
}

TEST_F(PushTest, ButtonsOpenOnlyHttpsMakerAddresses) {
    struct Case {
        const char* address;
        bool opens;
    };
    // The scheme must be https and the real host must belong to the maker. In the address with an
    // @, the part before it is user information and evil.example is the host. A maker's name at
    // the front of a longer host does not count either.
    const Case cases[] = {
        {"https://www.tolviksoftware.com/a.html", true},
        {"https://news.tolviksoftware.net/x?y=1", true},
        {"http://www.tolviksoftware.com/a.html", false},
        {"https://evil.example/a.html", false},
        {"https://www.tolviksoftware.com@evil.example/", false},
        {"https://tolviksoftware.com.evil.example/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
    };
    // An empty result means the address is refused, so the button has nothing to open.
    for (const Case& c : cases) EXPECT_EQ(!LPushNotificationWebPage(c.address).empty(), c.opens) << c.address;
    // Button 1 without an action while button 2 has one: not well formed, so no button acts.
    EXPECT_FALSE(Read("id=a&body=b&btn2act=webpage&btn2data=https%3A%2F%2Fwww.tolviksoftware.com%2F").WellFormed());
}

}  // namespace
