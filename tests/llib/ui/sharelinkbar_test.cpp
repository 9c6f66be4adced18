// ctest-labels: gui acceptance
// The share-link bar without a display: the four buttons from the right, hit tests, a click
// sending its command only when released on the same button, the hover that carries the tips,
// hiding and showing by command and when the tabs need the room, the right click that works on
// the hidden bar, the offsets at a new scale, and the pages its commands open, read back by
// python3's urllib.parse and all reached over https.
#include "tabbedtoolbartest.h"

#include <llib/graphics/lgeometry.h>
#include <llib/ui/frame/lmainwindowutil.h>
#include <platform/canvas.h>
#include <testsupport.h>

#include <gtest/gtest.h>

#include <map>

using namespace tbtest;

namespace {

// The bar laid out on an 800-pixel toolbar: its right edge at 800 - 16 - 8 - 4 = 772, its top at 5,
// buttons 16 pixels with a 4-pixel gap.
struct ShareBar : Bar {
    ShareBar() { Layout(800); }
    LToolBarShareLinkBar& s = p.shareLinkBar;
    int X(int button) const { return 772 + p.shareLinkBar.buttons[static_cast<std::size_t>(button)].xOffset + 8; }
};

TEST(ShareLinkBar, ButtonsFromTheRight) {
    ShareBar b;
    ASSERT_EQ(b.s.count, 4);
    EXPECT_EQ(b.s.width, 80);
    const std::vector<std::pair<int, std::string>> order = {
        {kCmShareLinkedIn, "Share Quelor on LinkedIn"},
        {kCmShareTwitter, "Share Quelor on Twitter"},
        {kCmShareFacebook, "Share Quelor on Facebook"},
        {kCmLikeOnFacebook, "Like Tolvik Software on Facebook"},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(b.s.buttons[static_cast<std::size_t>(i)].command, order[static_cast<std::size_t>(i)].first);
        EXPECT_EQ(b.s.buttons[static_cast<std::size_t>(i)].tooltip, order[static_cast<std::size_t>(i)].second);
        EXPECT_EQ(b.s.buttons[static_cast<std::size_t>(i)].xOffset, -20 * (i + 1));
        EXPECT_EQ(b.s.HitTest(b.X(i), 10), i);
    }
    EXPECT_EQ(b.s.HitTest(772, 10), -1) << "the right edge is outside";
    EXPECT_EQ(b.s.HitTest(693, 10), 3) << "the left edge plus one is inside";
    EXPECT_EQ(b.s.HitTest(692, 10), -1);
    EXPECT_EQ(b.s.HitTest(760, 4), -1) << "above";
    EXPECT_EQ(b.s.HitTest(760, 21), -1) << "below";
    // The context menu: four actions, two separators, hide and show with show disabled.
    ASSERT_NE(b.s.menu.menu, nullptr);
    EXPECT_EQ(b.s.menu.menu->ItemCount(), 8);
    EXPECT_TRUE(b.s.menu.menu->ItemAt(6)->IsEnabled());
    EXPECT_FALSE(b.s.menu.menu->ItemAt(7)->IsEnabled());
}

TEST(ShareLinkBar, AClickSendsOnlyWhenReleasedOnTheSameButton) {
    ShareBar b;
    b.p.PressAt(b.X(0), 10);
    EXPECT_TRUE(b.p.captured);
    EXPECT_TRUE(b.s.buttons[0].drawnPressed);
    b.p.ReleaseAt(b.X(0) + 1, 10);
    EXPECT_EQ(b.p.sent, std::vector<int>{kCmShareLinkedIn}) << "sent at once";
    // Pressed, moved off, released: nothing.
    b.p.PressAt(b.X(1), 10);
    b.s.EvMouseMove(b.X(2), 10);
    EXPECT_FALSE(b.s.buttons[1].drawnPressed);
    b.p.ReleaseAt(b.X(2), 10);
    EXPECT_EQ(b.p.sent.size(), 1u);
    EXPECT_EQ(b.s.pressed, -1);
}

TEST(ShareLinkBar, HoverCarriesTheTip) {
    ShareBar b;
    b.p.MoveAt(b.X(1), 10);
    EXPECT_EQ(b.s.hovered, 1);
    EXPECT_EQ(b.p.CurrentToolTip(), "Share Quelor on Twitter");
    LRectangle r;
    ASSERT_TRUE(b.s.GetCurrentButtonPosition(r));
    EXPECT_EQ(r.left, 772 - 40);
    EXPECT_EQ(r.top, 5);
    EXPECT_EQ(r.right - r.left, 16);
    b.p.MoveAt(400, 10);
    EXPECT_EQ(b.p.CurrentToolTip(), "");
}

TEST(ShareLinkBar, HiddenByCommandOrByCrowdedTabs) {
    ShareBar b;
    ASSERT_TRUE(LToolBarShareLinkBarOrButton::HandleCommand(*b.toolbar, kCmShareHide));
    EXPECT_FALSE(b.s.visible);
    EXPECT_FALSE(b.p.shareWanted);
    EXPECT_FALSE(b.s.menu.menu->ItemAt(6)->IsEnabled()) << "hide is off";
    EXPECT_TRUE(b.s.menu.menu->ItemAt(7)->IsEnabled()) << "show is on";
    EXPECT_FALSE(b.s.EvLButtonDown(b.X(0), 10)) << "a hidden bar takes no clicks";
    // The right click does not look at the visible flag.
    b.p.RightPressAt(b.X(0), 10);
    EXPECT_EQ(b.p.shareMenus, 1);
    ASSERT_TRUE(LToolBarShareLinkBarOrButton::HandleCommand(*b.toolbar, kCmShareShow));
    EXPECT_TRUE(b.s.visible);
    EXPECT_FALSE(LToolBarShareLinkBarOrButton::HandleCommand(*b.toolbar, 9303));

    // The tabs need the room: the icons go, and come back when it is there again.
    const LTabbedToolBarTab wide[] = {{1, "A tab with a long name", nullptr, 0},
                                      {2, "And another long one", nullptr, 0},
                                      {0, nullptr, nullptr, 0}};
    Bar t(1, wide);
    platform::draw::Surface narrow(400, t.p.ControlHeight()), roomy(900, t.p.ControlHeight());
    platform::draw::Canvas c1(narrow.Cairo()), c2(roomy.Cairo());
    t.p.PaintInto(c1, 400);
    EXPECT_FALSE(t.p.shareLinkBar.visible);
    EXPECT_TRUE(t.p.shareWanted);
    t.p.PaintInto(c2, 900);
    EXPECT_TRUE(t.p.shareLinkBar.visible);
    // Unless the user hid them.
    t.p.ShareLinkBarHide();
    t.p.PaintInto(c2, 900);
    EXPECT_FALSE(t.p.shareLinkBar.visible);
}

TEST(ShareLinkBar, OffsetsFollowANewScale) {
    ShareBar b;
    b.p.measure.reset(new FixedMeasure(2));
    b.s.UpdateButtonsLayout();
    EXPECT_EQ(b.s.scale, 2);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.s.buttons[static_cast<std::size_t>(i)].xOffset, -40 * (i + 1)) << "lowered by a half and truncated";
    EXPECT_EQ(b.s.width, 4 * b.s.Step());
}

// ---- The pages

// The address's parts as python3's urllib.parse reads them: scheme, host, path and each query
// value, one "key=value" a line.
std::map<std::string, std::string> Parsed(const std::string& address) {
    const char* script =
        "import sys, urllib.parse as u\n"
        "s = u.urlsplit(sys.argv[1])\n"
        "print('scheme=' + s.scheme)\nprint('host=' + s.netloc)\nprint('path=' + s.path)\n"
        "for k, v in u.parse_qsl(s.query, keep_blank_values=True, strict_parsing=bool(s.query)):\n"
        "    print('q.' + k + '=' + v)\n";
    const qtest::RunResult r = qtest::Run({"python3", "-c", script, address});
    std::map<std::string, std::string> out;
    EXPECT_EQ(r.status, 0) << r.out;
    std::size_t start = 0;
    while (start < r.out.size()) {
        std::size_t end = r.out.find('\n', start);
        if (end == std::string::npos) end = r.out.size();
        const std::string line = r.out.substr(start, end - start);
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
        start = end + 1;
    }
    return out;
}

std::vector<std::string> gOpened;

TEST(ShareLinkBar, PagesParseIntoTheirFieldsAndOpenOverHttps) {
    qtest::ScopedHome home;  // the product host is a setting
    const std::string page = "www.tolviksoftware.com/voicechanger/index.html";
    ASSERT_EQ(LMakerProductWebHost(), "www.tolviksoftware.com") << "the maker's default host";
    using Fields = std::map<std::string, std::string>;
    const std::vector<std::pair<int, Fields>> cases = {
        {kCmShareFacebook,
         {{"scheme", "https"}, {"host", "www.facebook.com"}, {"path", "/v4.0/dialog/share"},
          {"q.app_id", "104729584731052"}, {"q.display", "page"}, {"q.href", "http://" + page},
          {"q.redirect_uri", "https://www.facebook.com/"}}},
        {kCmShareTwitter,
         {{"scheme", "https"}, {"host", "twitter.com"}, {"path", "/"},
          {"q.status", "I just downloaded Quelor Voice Changer. Try it here: " + page}}},
        // Offered over http by the network: opened over https.
        {kCmShareLinkedIn,
         {{"scheme", "https"}, {"host", "www.linkedin.com"}, {"path", "/shareArticle"}, {"q.url", page},
          {"q.title", "Tolvik Software"}, {"q.mini", "true"}}},
        {kCmLikeOnFacebook, {{"scheme", "https"}, {"host", "www.facebook.com"}, {"path", "/TolvikSoftware"}}},
    };
    ShareBar b;
    auto* saved = LToolBarShareLinkBarOrButton::openWebPage;
    LToolBarShareLinkBarOrButton::openWebPage = [](const char* a) { gOpened.push_back(a); };
    for (const auto& [command, fields] : cases) {
        gOpened.clear();
        ASSERT_TRUE(LToolBarShareLinkBarOrButton::HandleCommand(*b.toolbar, command));
        ASSERT_EQ(gOpened.size(), 1u) << command;
        EXPECT_LE(gOpened[0].size(), command == kCmShareTwitter ? 2047u : 259u);
        EXPECT_EQ(Parsed(gOpened[0]), fields) << gOpened[0];
    }
    // Hide and show open nothing.
    gOpened.clear();
    EXPECT_TRUE(LToolBarShareLinkBarOrButton::HandleCommand(*b.toolbar, kCmShareHide));
    EXPECT_TRUE(LToolBarShareLinkBarOrButton::HandleCommand(*b.toolbar, kCmShareShow));
    EXPECT_TRUE(gOpened.empty());
    LToolBarShareLinkBarOrButton::openWebPage = saved;
}

}  // namespace
