// ctest-labels: gui app net acceptance
// ctest-links: quelor_app X11
// The program as every end-to-end test starts it never reaches the maker's real hosts: the run
// points each maker host its test left unset at loopback, so the referral lookup of a first start
// goes to a listener on 127.0.0.1 (a python3 HTTPS stand-in with a test CA here), and its answer is
// the one the program keeps. A host the test set itself is left as it was.
#include <gtest/gtest.h>

#include <llib/data/lsettings.h>

#include <sys/stat.h>

#include <string>

#include "../llib/net/netfixture.h"
#include "appfixture.h"

using namespace apptest;

TEST(QuelorMakerHosts, AFirstStartSendsItsReferralLookupToLoopback)
{
    qtest::ScopedHome home;
    // Left alone, a run's maker hosts point at a loopback port where nothing listens.
    EXPECT_EQ(gMakerLoopbackHost, "127.0.0.1:9");

    nettest::TestPki pki;
    ASSERT_TRUE(pki.Issue("server", "127.0.0.1", "subjectAltName=IP:127.0.0.1"));
    pki.Trust();  // the program inherits the trust in the test CA
    qtest::TempDir dir;
    mkdir((dir / "r").c_str(), 0700);
    const std::string reply = "refdata=from%20loopback&country=ZZ";
    qtest::WriteFile(dir / "r/getrefdata.exe",
                     "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(reply.size()) + "\r\n\r\n" + reply);
    const unsigned short port = nettest::FreePort();
    nettest::LoopbackServer listener({"python3", std::string(QUELOR_SOURCE_DIR) + "/tests/llib/net/maker_server.py",
                                      std::to_string(port), dir / "log", dir / "r", pki.dir / "server.pem",
                                      pki.dir / "server.key"},
                                     port, true);
    ASSERT_TRUE(listener.ready());

    // This run's loopback is the listener; one host the test sets itself.
    const std::string saved = gMakerLoopbackHost;
    gMakerLoopbackHost = "127.0.0.1:" + std::to_string(port);
    LUserSettingSetString("Settings", "ComponentHost", "127.0.0.1:4");
    qtest::TempDir nowhere;
    {
        QuelorRun run({}, {{"PULSE_SERVER", "unix:" + (nowhere / "no-server")}});
        ASSERT_TRUE(run.started());
        EXPECT_TRUE(qtest::WaitUntil([&] { return StoredSettings()["Software/RefData"] == "from loopback"; }))
            << "requests seen: " << qtest::ReadFile(dir / "log") << "\n" << LogText();
        EXPECT_EQ(run.Stop(), 0);
    }
    gMakerLoopbackHost = saved;

    // The lookup arrived here, once, with the query of a first start.
    const std::string requests = qtest::ReadFile(dir / "log");
    EXPECT_EQ(requests.rfind("GET /cgi-bin/getrefdata.exe?software=Quelor&", 0), 0u) << requests;
    EXPECT_EQ(requests.find('\n'), requests.size() - 1) << requests;
    auto stored = StoredSettings();
    EXPECT_EQ(stored["Software/InstCountry"], "ZZ");
    for (const char* name : {"SecureWebHost", "CGIHost", "WebHost", "SecondaryWebHost", "HelpHost", "ForumHost",
                             "ProductWebHost", "SupportWebHost"})
        EXPECT_EQ(stored[std::string("Settings/") + name], "127.0.0.1:" + std::to_string(port)) << name;
    EXPECT_EQ(stored["Settings/ComponentHost"], "127.0.0.1:4") << "the test's own host was replaced";
}
