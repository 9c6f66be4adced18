// ctest-labels: voices
// ctest-links: quelor_app
// The main window's fixed tables: the menu bar's rows and their nesting, the key maps' packed keys,
// and the toolbar's tabs and rows as the split tests shape them.
#include <gtest/gtest.h>

#include <llib/net/lurlcoding.h>
#include <llib/ui/frame/lmainwindowutil.h>
#include <llib/ui/menus/lsharelinkbar.h>

#include <mainwindow/maindialog.h>
#include <mainwindow/maindialogtables.h>

#include <map>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

// The menu table read as a person sees it: "File/New Voice...", "Tools/-" for a separator.
std::vector<std::string> MenuPaths()
{
    std::vector<std::string> out, levels;
    for (const LMenuItem& item : kMainMenu) {
        if (item.command == -1 && item.text) {
            levels.push_back(item.text);
            continue;
        }
        if (item.command == -1) {
            EXPECT_FALSE(levels.empty()) << "a level closed that was never opened";
            if (!levels.empty()) levels.pop_back();
            continue;
        }
        std::string path;
        for (const auto& l : levels) path += l + "/";
        out.push_back(path + (item.command == 0 ? "-" : std::to_string(item.command < 0 ? -item.command : item.command)));
    }
    EXPECT_TRUE(levels.empty()) << "every submenu is closed";
    return out;
}

std::map<std::string, bool> gTags;
bool Tag(const char* tag) { return gTags[tag]; }

std::vector<int> Commands(const MainDialogToolBar& bar, int tab)
{
    std::vector<int> out;
    for (const auto& item : bar.Rows(tab)) out.push_back(item.type == LToolBar::kSeparator ? 0 : item.command);
    return out;
}

}  // namespace

TEST(MainDialogTables, MenuBarRowsAndNesting)
{
    const std::vector<std::string> expected = {
        "File/102", "File/110", "File/111", "File/112", "File/-", "File/101", "File/113", "File/114", "File/-",
        "File/129", "File/130", "File/-", "File/124", "File/125", "File/126", "File/-", "File/131", "File/-",
        "File/Launch/1012", "File/Launch/1013", "File/Launch/1014", "File/Launch/1015",
        "Tools/108", "Tools/136", "Tools/-", "Tools/107", "Tools/109", "Tools/135", "Tools/-", "Tools/132",
        "Tools/133", "Tools/-", "Tools/115", "Tools/104",
    };
    EXPECT_EQ(MenuPaths(), expected);
    // Check items carry their command negated; the log toggle's text keeps its trailing blank.
    std::vector<int> checks;
    for (const LMenuItem& item : kMainMenu)
        if (item.command < -1) checks.push_back(-item.command);
    EXPECT_EQ(checks, (std::vector<int>{131, 108, 107, 109, 135, 132}));
    EXPECT_STREQ(kMainMenu[17].text, "Hide Log Window ");
    for (const LMenuItem& item : kMainMenu) EXPECT_EQ(item.image, -1);
}

TEST(MainDialogTables, KeyMapsPackKeysAndModifiers)
{
    struct Case {
        unsigned key;
        int command;
    } main[] = {
        {0x0001004E, 102}, {0x33010000, 111}, {0x00010053, 101}, {0x00030048, 134}, {0x00030050, 108}, {0x63000000, 109},
        {0x0003004E, 124}, {0x0003004D, 107}, {0x00030042, 132}, {0x00030052, 135}, {0x0001002C, 105},
    };
    ASSERT_EQ(std::size(main), kKeyMapMainCount);
    for (size_t i = 0; i < kKeyMapMainCount; ++i) {
        EXPECT_EQ(keyMapMain[i].key.value, main[i].key) << i;
        EXPECT_EQ(keyMapMain[i].command, main[i].command) << i;
    }
    // Option rows carry Command and Option.
    EXPECT_EQ(keyMapTTS[4].key.value, 0x00090053u);
    EXPECT_EQ(keyMapTTS[4].command, 1017);
    // The recordings browser: Space alone, F2 and F5 by key code.
    EXPECT_EQ(keyCommand[1].key.value, 0x20u);
    EXPECT_EQ(keyCommand[3].key.value, 0x78000000u);
    EXPECT_EQ(keyCommand[7].key.value, 0x60000000u);
    EXPECT_EQ(keyCommand[15].command, 2002);
}

TEST(MainDialogTables, ToolbarTabsFollowTheSplitTests)
{
    struct Case {
        std::map<std::string, bool> tags;
        std::vector<int> voiceTab;
        const char* firstCaption;
        int tabs;
    } cases[] = {
        {{}, {102, 110, 101, 111, 0, 134, 0, 108, 136, 128, 0, 105}, "New", 2},
        {{{"NSHc", true}, {"Jqlf", true}}, {102, 110, 101, 111, 0, 134, 0, 108, 136, 128, 0, 105}, "New Voice", 3},
        {{{"UUuf", true}, {"BNEh", true}}, {102, 110, 101, 111, 0, 134, 0, 108, 136, 128, 0, 107, 135, 0, 105}, "New", 2},
        {{{"Ouif", true}, {"BNEh", true}}, {102, 110, 101, 111, 0, 108, 136, 128, 0, 135, 0, 134, 105}, "New", 2},
    };
    for (const auto& c : cases) {
        gTags = c.tags;
        MainDialogToolBar bar(&Tag);
        EXPECT_EQ(Commands(bar, 0), c.voiceTab);
        EXPECT_STREQ(bar.Rows(0)[0].caption, c.firstCaption);
        ASSERT_EQ(bar.TabCount(), c.tabs);
        EXPECT_EQ(bar.Tabs()[0].id, 2101);
        EXPECT_EQ(bar.Tabs()[1].id, 2102);
        EXPECT_EQ(bar.Tabs()[c.tabs].name, nullptr);  // the ending entry
        if (c.tabs == 3) { EXPECT_EQ(bar.Tabs()[2].id, 2103); }
    }
    gTags.clear();
    MainDialogToolBar bar(&Tag);
    EXPECT_EQ(Commands(bar, 1), (std::vector<int>{108, 136, 0, 107, 109, 135, 0, 132, 133, 0, 115, 104, 0, 127}));
    EXPECT_EQ(Commands(bar, 2), (std::vector<int>{136, 128, 0, 115, 104, 0, 1012}));
    EXPECT_EQ(bar.Rows(1)[0].type, LToolBar::kToggle);
    EXPECT_EQ(bar.Tabs()[1].count, 14);
}

// The toolbar's share buttons reach the main window as commands of their own: each opens its page,
// over https, and a command that is not one of them is left to the window.
TEST(MainDialogCommands, ShareButtonsOpenTheirPagesOverHttps)
{
    qtest::ScopedHome home;
    static std::vector<std::string> opened;
    opened.clear();
    auto* previous = LToolBarShareLinkBarOrButton::openWebPage;
    LToolBarShareLinkBarOrButton::openWebPage = [](const char* address) { opened.push_back(address); };
    MainDialog dialog;
    const int shares[] = {kCmShareFacebook, kCmShareTwitter, kCmShareLinkedIn, kCmLikeOnFacebook};
    for (int id : shares) {
        SCOPED_TRACE(id);
        size_t before = opened.size();
        dialog.Command(id, 0);
        ASSERT_EQ(opened.size(), before + 1);
        EXPECT_EQ(opened.back().rfind("https://", 0), 0u) << opened.back();
        EXPECT_EQ(opened.back(), LToolBarShareLinkBarOrButton::AddressFor(id));
    }
    LToolBarShareLinkBarOrButton::openWebPage = previous;
}

namespace {

// A "tolvik.quelor:" address handed to the program (as the desktop does for a sign-in redirect)
// reaches the callback registered under its name, once and decoded; other arguments reach nobody.
TEST(MainDialogCommands, SchemeAddressesReachTheirWaitingCallback)
{
    qtest::ScopedHome home;
    MainDialog dialog;
    static std::vector<std::string> heard;
    heard.clear();
    LURISchemeHandler::instance.ScriptAdd("signin", [](const char* text, long) { heard.push_back(text); }, 0);
    dialog.EvRunArguments("Quelor tolvik.quelor://signin?code=a%20b");
    dialog.EvRunArguments("Quelor https://signin?code=x");
    dialog.EvRunArguments("Quelor tolvik.quelor://other?code=y");
    LURISchemeHandler::instance.ScriptRemove("signin");
    dialog.EvRunArguments("Quelor tolvik.quelor://signin?code=z");
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_NE(heard[0].find("code=a b"), std::string::npos) << heard[0];
}

// The Help menu's link opens its page over https; a number past the links goes to the window.
TEST(MainDialogCommands, HelpLinksOpenTheirPages)
{
    qtest::ScopedHome home;
    static std::vector<std::string> opened;
    opened.clear();
    auto* previous = gLMainWindowOpenPageHook;
    gLMainWindowOpenPageHook = [](const char* address) { opened.push_back(address); };
    MainDialog dialog;
    dialog.helpLinks.Init(dialog, kMainHelpLinks);
    dialog.Command(LHelpLinks::kCmdFirstLink, 0);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind("https://", 0), 0u) << opened[0];
    EXPECT_EQ(opened[0], "https://www.tolvik.com/voicechanger/tutorial") << "a page of the maker's second server";
    EXPECT_FALSE(dialog.helpLinks._HandleCommand(LHelpLinks::kCmdFirstLink + 1));
    gLMainWindowOpenPageHook = previous;
}

}  // namespace

namespace {

// A sound device arriving stops the preview (it plays through devices that may have changed);
// the program's own virtual device coming as it loads is no arrival.
TEST(MainDialogCommands, ADeviceArrivalStopsThePreviewButTheVirtualDeviceDoesNot)
{
    qtest::ScopedHome home;
    MainDialog dialog;
    dialog.engine.bPreview = true;
    LStringListTemplate<char> own;
    own.Add("Quelor Virtual Device");
    own.Add("Quelor Virtual Device Feed");
    dialog.EvDevicesAdded(own);
    EXPECT_TRUE(dialog.engine.bPreview) << "the program's own device";
    LStringListTemplate<char> usb;
    usb.Add("USB Headset");
    dialog.EvDevicesAdded(usb);
    EXPECT_FALSE(dialog.engine.bPreview) << "another device";
}

}  // namespace
