// ctest-labels: gui acceptance
// ctest-links: X11
// Windows on a private X display in a run without the dark theme: no window takes the textured
// style, the grey background or the caption view, the title is the platform's, and the dark theme
// of generated windows and of controls only records the window's flag.
#include "darkthemetest.h"

#include <llib/ui/window/lcocoaview.h>

using namespace guitest;

namespace {

const bool kLightDecided = (LDarkThemeDecideGlobal(false), true);

class DarkThemeOffTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kLightDecided);
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        ASSERT_FALSE(LDarkThemeIsEnabledGlobal());
    }
};

TEST_F(DarkThemeOffTest, NoWindowGetsTheDarkThemeAndTheTitleIsThePlatforms) {
    struct Case {
        const char* name;
        unsigned long style;
        const char* title;  // the platform title after SetCaption("Voices")
    };
    const Case cases[] = {
        {"titled", platform::ui::kStyleTitled | platform::ui::kStyleClosable, "Voices"},
        {"untitled", 0, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TestDialog d(400, 200, k.style);
        ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
        platform::ui::Window* w = d.pCocoaWindow;
        EXPECT_EQ(w->Style() & platform::ui::kStyleTextured, 0ul);
        EXPECT_FALSE(LCocoaWindowContentView::Of(d.hWnd)->hasDarkBackground);
        EXPECT_EQ(d.pDarkCaptionView, nullptr);
        EXPECT_EQ(w->TitleBarView(), nullptr);
        EXPECT_EQ(w->TitleBarHeight(), 0) << "no window manager draws a title bar";
        d.SetCaption("Voices");
        EXPECT_EQ(d.pDarkCaptionView, nullptr);
        EXPECT_EQ(w->Title(), k.title);
        Settle(100);
        std::map<std::string, std::string> names = XTitle(w->NativeId());
        EXPECT_EQ(names["WM_NAME"] == "Voices", k.style != 0) << names["WM_NAME"];
        EXPECT_EQ(names["_NET_WM_NAME"] == "Voices", k.style != 0) << names["_NET_WM_NAME"];
    }
}

TEST_F(DarkThemeOffTest, GeneratedWindowsAndControlsOnlyRecordTheFlag) {
    Dialog d(platform::ui::kStyleTitled | platform::ui::kStyleClosable, false, true);
    d.DarkThemeInitLXA();
    EXPECT_TRUE(d.bDarkThemeAllowed);
    EXPECT_FALSE(d.IsDarkThemeEnabled());
    EXPECT_FALSE(LCocoaWindowContentView::Of(d.hWnd)->hasDarkBackground);
    EXPECT_EQ(d.pDarkCaptionView, nullptr);
    EXPECT_EQ(d.pCocoaWindow->TitleBarView(), nullptr);
    EXPECT_EQ(d.pCocoaWindow->Style() & platform::ui::kStyleTextured, 0ul);
    LDarkThemeInputInit(d, kIdInput);
    EXPECT_FALSE(LViewIsDarkThemeEnabled(d.GetControlHandle(kIdInput)));
    // Turning it off where it never was on only clears the flag.
    d.SetCaption("Voices");
    d.DisableDarkTheme();
    EXPECT_FALSE(d.bDarkThemeAllowed);
    EXPECT_EQ(d.pCocoaWindow->Title(), "Voices");
}

}  // namespace
