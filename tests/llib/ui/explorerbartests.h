// The explorer bar in a window on a private X display: its layout, topics opened and closed by
// their titles and triangles, items hidden and renamed, an item's click reaching the window that
// holds the bar, and the open states stored and read back (python3's plistlib reads the settings).
// Included by one test program per backing scale.
#pragma once

#include "guitest.h"
#include "testdialog.h"

#include <llib/data/lsettings.h>
#include <llib/ui/controls/lexplorerbar.h>

namespace guitest {

class EXPLORERBAR_FIXTURE : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        ASSERT_TRUE(host.RunFloating(nullptr, kCenterScreen, true));
        // The bar has the window to itself.
        for (const Placement& p : kLayout) host.ShowControl(p.id, false);
        host.ShowControl(kCmdOk, false);
        host.ShowControl(kCmdCancel, false);
    }
    // The settings file's keys under a section and their values, as python's plistlib reads them.
    std::string Stored(const std::string& section) {
        qtest::RunResult r = qtest::Run(
            {"python3", "-c",
             "import plistlib,os,sys\n"
             "p=os.path.join(os.environ['XDG_CONFIG_HOME'],'com.tolviksoftware.quelor.plist')\n"
             "d=plistlib.load(open(p,'rb')) if os.path.exists(p) else {}\n"
             "print(' '.join(k+'='+v for k,v in sorted(d.items()) if k.startswith(sys.argv[1]+'/')))\n",
             section});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
    qtest::ScopedHome home;
    TestDialog host{480, 420};
};

enum : int { kTri1 = 700, kTitle1 = 701, kItemA = 710, kItemB = 711, kTri2 = 720, kTitle2 = 721, kItemC = 730 };

TEST_F(EXPLORERBAR_FIXTURE, ABarWithoutTopicsIsAsHighAsItsMarginsAndStoresNothing) {
    LExplorerBar bar(5);
    bar.Create(host);
    bar.MovePixels(0, 0, 200, 300);
    bar.Update();
    const int H1 = static_cast<int>(bar.fCharHeightPixels + 0.5f);
    const int H059 = static_cast<int>(0.59f * bar.fCharHeightPixels + 0.5f);
    EXPECT_EQ(bar.contentHeight, H1 + H059);
    bar.DestroyExplorerBar();
    EXPECT_EQ(Stored("ExplorerBar5"), "\n");
}

TEST_F(EXPLORERBAR_FIXTURE, TitlesToggleTopicsItemsHideAndTheOpenStatesAreStored) {
    {
        LExplorerBar bar(0);
        bar.AddTopic("Speak", kTri1, kTitle1, true);
        bar.AddTopicItem(0, "Speak the text", kItemA);
        bar.AddTopicItem(0, "Save as a file", kItemB);
        bar.AddTopic("Voices", kTri2, kTitle2, false);
        bar.AddTopicItem(1, "Choose a voice", kItemC);
        bar.Create(host);
        bar.MovePixels(0, 0, 240, 380);
        bar.Update();
        EXPECT_TRUE(bar.IsTopicOpen(0));
        EXPECT_FALSE(bar.IsTopicOpen(1));
        // Items of an open topic are shown, those of a closed one are not.
        EXPECT_TRUE(bar._IsControlVisible(bar.GetControlHandle(kItemA)));
        EXPECT_FALSE(bar._IsControlVisible(bar.GetControlHandle(kItemC)));
        const int closedHeight = bar.contentHeight;
        // A title click toggles its topic and lays the bar out again; a triangle click only lays out.
        int before = bar.updates;
        bar.Command(kTitle2, 0);
        EXPECT_TRUE(bar.IsTopicOpen(1));
        EXPECT_EQ(bar.updates, before + 1);
        EXPECT_GT(bar.contentHeight, closedHeight);
        EXPECT_TRUE(bar._IsControlVisible(bar.GetControlHandle(kItemC)));
        before = bar.updates;
        bar.Command(kTri1, 0);
        EXPECT_EQ(bar.updates, before + 1);
        EXPECT_TRUE(bar.IsTopicOpen(0));
        bar.Command(kTitle2, 0);
        // Hiding an item changes the layout once; hiding it again does nothing.
        before = bar.updates;
        bar.HideTopicItem(kItemB, true);
        bar.HideTopicItem(kItemB, true);
        EXPECT_EQ(bar.updates, before + 1);
        EXPECT_FALSE(bar._IsControlVisible(bar.GetControlHandle(kItemB)));
        EXPECT_FALSE(bar.SetTopicItemText(999, "nothing"));
        EXPECT_TRUE(bar.SetTopicItemText(kItemA, "Speak it"));
        EXPECT_EQ(bar.GetTopicItem(kItemA)->text, "Speak it");
        EXPECT_EQ(bar.GetTopicItem(999), nullptr);
        // Other commands go to the window that holds the bar.
        host.commands.clear();
        bar.Command(kItemA, 0);
        bar.Command(kCmdReady, 0);
        ASSERT_EQ(host.commands.size(), 1u);
        EXPECT_EQ(host.commands[0].first, kItemA);
        bar.DestroyExplorerBar();
    }
    EXPECT_EQ(Stored("ExplorerBar0"), "ExplorerBar0/Topic0=1 ExplorerBar0/Topic1=0\n");
    // A bar made again opens its topics as they were stored.
    LExplorerBar again(0);
    again.AddTopic("Speak", kTri1, kTitle1, false);
    again.AddTopic("Voices", kTri2, kTitle2, true);
    again.Create(host);
    EXPECT_TRUE(again.IsTopicOpen(0));
    EXPECT_FALSE(again.IsTopicOpen(1));
    again.DestroyExplorerBar();
}

TEST_F(EXPLORERBAR_FIXTURE, APressOnAnItemsLinkSendsItsCommandToTheWindowThatHoldsTheBar) {
    LExplorerBar bar(4);
    bar.AddTopic("Speak", kTri1, kTitle1, true);
    bar.AddTopicItem(0, "Speak the text", kItemA);
    bar.Create(host);
    bar.MovePixels(0, 0, 240, 380);
    bar.Update();
    // The press as the toolkit hands it to the item's link.
    host.commands.clear();
    NSViewHandle link = bar.GetControlHandle(kItemA);
    ASSERT_TRUE(link && link->onMouseButton);
    platform::ui::MouseEvent press;
    press.button = 1;
    press.down = true;
    press.x = 4;
    press.y = 4;
    link->onMouseButton(*link, press);
    ASSERT_EQ(host.commands.size(), 1u);
    EXPECT_EQ(host.commands[0].first, kItemA);
    bar.DestroyExplorerBar();
}

// A person's click on an item's link, on the screen, reaches the window that holds the bar. The
// click is made once the link has drawn itself: before that the toolkit has not put it on the
// screen and drops a press that comes too early.
TEST_F(EXPLORERBAR_FIXTURE, AClickOnAnItemsLinkOnTheScreenSendsItsCommand) {
    LExplorerBar bar(6);
    bar.AddTopic("Speak", kTri1, kTitle1, true);
    bar.AddTopicItem(0, "Speak the text", kItemA);
    bar.Create(host);
    NSViewHandle link = bar.GetControlHandle(kItemA);
    ASSERT_TRUE(link && link->onPaint);
    bool drawn = false;
    auto paint = link->onPaint;
    link->onPaint = [&drawn, paint](platform::ui::View& v, platform::draw::Context& c, const platform::ui::Rect& r) {
        paint(v, c, r);
        drawn = true;
    };
    bar.MovePixels(0, 0, 240, 380);
    bar.Update();
    ASSERT_TRUE(WaitForFocus(host.pCocoaWindow->NativeId()));
    ASSERT_TRUE(PumpUntil([&] { return drawn; })) << "the link never drew";
    host.commands.clear();
    int x, y, w, h;
    bar.GetControlPixels(kItemA, x, y, w, h);
    const platform::ui::Rect p = bar.ConvertToCocoaPointScreen(x + std::min(w / 2, 20), y + h / 2);
    const double s = host.GetBackingScaleFactor();
    Click(static_cast<int>(p.x * s), static_cast<int>(p.y * s));
    auto sent = [&] {
        for (const auto& c : host.commands)
            if (c.first == kItemA) return true;
        return false;
    };
    EXPECT_TRUE(PumpUntil(sent)) << "the click never arrived";
    bar.DestroyExplorerBar();
}

TEST_F(EXPLORERBAR_FIXTURE, SuspendedUpdatesAreMadeOnceWhenResumed) {
    LExplorerBar bar(3);
    bar.AddTopic("Speak", kTri1, kTitle1, true);
    bar.AddTopicItem(0, "Speak the text", kItemA);
    bar.AddTopicItem(0, "Save as a file", kItemB);
    bar.Create(host);
    const int before = bar.updates;
    bar.SuspendUpdates(true);
    bar.HideTopicItem(kItemA, true);
    bar.HideTopicItem(kItemB, true);
    EXPECT_EQ(bar.updates, before);
    bar.SuspendUpdates(false);
    EXPECT_EQ(bar.updates, before + 1);
    bar.DestroyExplorerBar();
}

}  // namespace guitest
