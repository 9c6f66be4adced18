// ctest-labels: app net
// ctest-links: quelor_app
// The main window's push-notification client against a loopback stand-in of the maker's component
// host: no thread before the second counted exit, the first notification that may show reaches the
// bar (once the bar is free), and its buttons and close box act and record what they did.
#include <gtest/gtest.h>

#include <llib/data/lsettings.h>

#include <maker/makerpush.h>

#include <platform/runloop.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "makerstandin.h"
#include "testsupport.h"

namespace {

std::string Setting(const std::string& section, const char* key)
{
    char value[260] = {};
    LUserSettingGetString(section.c_str(), key, "", value);
    return value;
}

class PushClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LPushNotificationClient::firstWaitMs = 0;
        LPushNotificationClient::retryMs = 50;
        ASSERT_TRUE(standIn.ready());
        window.showBar = [this](const char* text, const char* l1, int c1, const char* l2, int c2, int close) {
            bars.push_back(std::string(text) + "|" + (l1 ? l1 : "-") + ":" + std::to_string(c1) + "|" +
                           (l2 ? l2 : "-") + ":" + std::to_string(c2) + "|" + std::to_string(close));
        };
        window.canShowNow = [this] { return ++asked > 2; };  // busy twice, then free
        window.openPage = [this](const char* page) { pages.push_back(page); };
    }

    qtest::ScopedHome home;
    MakerNotificationsStandIn standIn{
        "id=mac1&os=mac&body=Windows+style&osmax=1\n"  // never for this system
        "id=n7&body=Try+the+%22Robot%22&btn1act=webpage&btn1label=More&"
        "btn1data=https%3A%2F%2Fwww.tolviksoftware.com%2Fa.html&btn2act=later&btn2label=Later\n"};
    LPushNotificationClient::Window window;
    std::vector<std::string> bars, pages;
    int asked = 0;
};

}  // namespace

TEST_F(PushClientTest, NothingIsFetchedBeforeTheSecondCountedExit)
{
    for (const char* runs : {"0", "1"}) {
        LUserSettingSetString("Settings", "Runs", runs);
        LPushNotificationClient client;
        client.Init(window);
        platform::runloop::RunUntil([] { return false; }, 300);
        client.Destroy();
    }
    EXPECT_EQ(standIn.Requests(), "");
    EXPECT_TRUE(bars.empty());
}

TEST_F(PushClientTest, TheFirstNotificationThatMayShowReachesTheBarAndItsButtonsAct)
{
    LUserSettingSetString("Settings", "Runs", "2");
    LPushNotificationClient client;
    client.Init(window);
    ASSERT_TRUE(platform::runloop::RunUntil([this] { return !bars.empty(); }, 20000)) << "no bar came";
    EXPECT_GE(asked, 3) << "the bar waits while the window is busy";
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0], "Try the \"Robot\"|More:811|Later:812|813");
    EXPECT_EQ(client.Current().id, "n7");
    // "More" opens the maker's https page and marks the notification viewed.
    EXPECT_TRUE(client.Command(LPushNotificationClient::kCmButton1, 0));
    EXPECT_EQ(pages, std::vector<std::string>{"https://www.tolviksoftware.com/a.html"});
    EXPECT_NE(Setting("PushNotifications/n7", "Viewed"), "");
    EXPECT_EQ(client.Current().id, "");
    // With nothing current the buttons and the close box do nothing; other commands are not its own.
    EXPECT_TRUE(client.Command(LPushNotificationClient::kCmButton2, 0));
    EXPECT_TRUE(client.Command(LPushNotificationClient::kCmClose, 0));
    EXPECT_FALSE(client.Command(814, 0));
    EXPECT_EQ(pages.size(), 1u);
    client.Destroy();
}

TEST_F(PushClientTest, LaterHidesItAndTheCloseBoxEndsIt)
{
    struct Case {
        int command;
        const char* field;
        const char* other;
    };
    const Case cases[] = {{LPushNotificationClient::kCmButton2, "RemindLater", "Viewed"},
                          {LPushNotificationClient::kCmClose, "Viewed", "RemindLater"}};
    for (const Case& c : cases) {
        LUserSettingDeleteItem("PushNotifications/n7", "Viewed");
        LUserSettingDeleteItem("PushNotifications/n7", "RemindLater");
        LUserSettingDeleteItem("PushNotifications", "Polled");
        LUserSettingSetString("Settings", "Runs", "5");
        bars.clear();
        asked = 10;
        LPushNotificationClient client;
        client.Init(window);
        ASSERT_TRUE(platform::runloop::RunUntil([this] { return !bars.empty(); }, 20000)) << c.field;
        client.Command(c.command, 0);
        EXPECT_NE(Setting("PushNotifications/n7", c.field), "") << c.field;
        EXPECT_EQ(Setting("PushNotifications/n7", c.other), "") << c.field;
        EXPECT_TRUE(pages.empty());
        client.Destroy();
    }
}
