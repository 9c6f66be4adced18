// ctest-labels: gui app net acceptance
// ctest-links: quelor_app X11
// The main window's "Check for New Version" against a loopback stand-in of the maker's component
// host, under a real progress dialog on a private X display: what it asks for each published
// version (none, ours, a newer one, a newer one with the prompt turned off, no server at all) and
// which page the answer opens; an information page that is not https is never opened.
#include "maker/makerversioncheck.h"

#include <gtest/gtest.h>

#include <llib/data/lsettings.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "../llib/net/netfixture.h"
#include "makerwindowfixture.h"

using namespace guitest;
using namespace makertest;

namespace {

TestDialog* gNone() { return nullptr; }

class VersionCheckTest : public MakerWindowTest<TestDialog, gNone> {
protected:
    void SetUp() override
    {
        MakerWindowTest::SetUp();
        mkdir((home.path() + "/r").c_str(), 0700);
        LUserSettingSetString("Settings", "ComponentHost", ("127.0.0.1:" + std::to_string(port)).c_str());
        gVMakerAskHook = [this](NSViewHandle, const char* title, const char*, const char*, const char*) {
            asked.emplace_back(title);
            return answer;
        };
        gVMakerFollowHook = [this](NSViewHandle) {
            asked.emplace_back("Follow Tolvik Software Releases");
            return follow;
        };
    }
    void Publish(const std::string& body)
    {
        qtest::WriteFile(home.path() + "/r/quelor_mac.txt",
                         "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        if (!server)
            server = std::make_unique<nettest::LoopbackServer>(
                std::vector<std::string>{"python3", std::string(QUELOR_SOURCE_DIR) + "/tests/llib/net/maker_server.py",
                                         std::to_string(port), home.path() + "/log", home.path() + "/r"},
                port, true);
    }
    const unsigned short port = nettest::FreePort();
    std::unique_ptr<nettest::LoopbackServer> server;
    std::vector<std::string> asked;
    int answer = 1;
    int follow = -1;
};

// The pages opened, in order: "newsletter" stands for any https newsletter address.
void ExpectPages(const std::vector<std::string>& expected)
{
    ASSERT_EQ(gPages.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] == "newsletter") {
            EXPECT_NE(gPages[i].find("https://"), std::string::npos) << gPages[i];
        }
        else
            EXPECT_EQ(gPages[i], expected[i]);
    }
}

TEST_F(VersionCheckTest, EachPublishedVersionAsksItsQuestionAndOpensItsPage)
{
    struct Case {
        const char* file;  // null: no server answers
        bool promptOff;
        const char* question;  // empty: none
        std::vector<std::string> pages;
    };
    const Case cases[] = {
        {nullptr, false, "No Version Information", {}},
        {"version=10.00&info=https://web.test/new.html&download=https://web.test/q.zip", false, "Version Current",
         {"newsletter"}},
        {"version=10.50&info=https://web.test/new.html&download=https://web.test/q.zip", false,
         "Updated Version Available", {"https://web.test/new.html"}},
        {"version=10.50&info=http://web.test/new.html&download=https://web.test/q.zip", false,
         "Updated Version Available", {}},
        {"version=10.50&info=https://web.test/new.html&download=https://web.test/q.zip", true, "", {}},
        {"version=&info=https://web.test/new.html", false, "No Version Information", {}},
    };
    TestDialog owner{300, 200};
    ASSERT_TRUE(owner.RunFloating(nullptr, kCenterScreen, true));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no server");
        if (c.file) Publish(c.file);
        LUserSettingSetString("Settings", "PromptUpdateDisabled", c.promptOff ? "1" : "");
        asked.clear();
        gPages.clear();
        VMakerCheckForVersionUpdate(owner);
        std::vector<std::string> questions;
        if (c.question[0]) questions.emplace_back(c.question);
        if (std::string(c.question) == "Version Current") questions.emplace_back("Follow Tolvik Software Releases");
        EXPECT_EQ(asked, questions);
        ExpectPages(c.pages);
    }
    // The stand-in was asked for the version file on the component host.
    EXPECT_NE(qtest::ReadFile(home.path() + "/log").find("GET /versions/quelor_mac.txt"), std::string::npos);
}

// After "current version", whichever button was chosen, the follow menu: each item opens its page
// (a setting, https only), closing it opens nothing.
TEST_F(VersionCheckTest, TheCurrentVersionOffersToFollowTheReleases)
{
    struct Case {
        int answer, follow;
        const char* facebook;  // the setting; empty: the default
        std::vector<std::string> pages;
    };
    const Case cases[] = {
        {1, 5001, "", {"newsletter", "https://www.facebook.com/tolviksoftware"}},
        {2, 5002, "", {"https://twitter.com/tolviksoftware"}},
        {2, -1, "", {}},
        {2, 5001, "https://www.facebook.com/somewhere.else", {"https://www.facebook.com/somewhere.else"}},
        {2, 5001, "http://www.facebook.com/plain", {}},
    };
    TestDialog owner{300, 200};
    ASSERT_TRUE(owner.RunFloating(nullptr, kCenterScreen, true));
    Publish("version=10.00&info=https://web.test/new.html&download=https://web.test/q.zip");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.answer) + " " + std::to_string(c.follow) + " " + c.facebook);
        answer = c.answer;
        follow = c.follow;
        if (c.facebook[0]) LUserSettingSetString("Settings", "FacebookPage", c.facebook);
        asked.clear();
        gPages.clear();
        VMakerCheckForVersionUpdate(owner);
        EXPECT_EQ(asked, (std::vector<std::string>{"Version Current", "Follow Tolvik Software Releases"}));
        ExpectPages(c.pages);
    }
}

}  // namespace
