// ctest-labels: gui acceptance
// ctest-links: X11 Xfixes
// The installed font families against fc-list's, the lookup from a member font's own name to its
// family, and the monitors' rectangles in global pixels, for screens laid out as tables and for
// the private X display's one screen.
#include "guitest.h"

#include <llib/ui/theme/lfontsinstalled.h>
#include <llib/ui/window/lmacwindow.h>
#include <platform/ui.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

namespace {

// Splits on newlines and drops empty lines, so neither the newline that ends a program's output
// nor a font printed with a blank name becomes an entry.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

TEST(FontsInstalled, FamiliesAreFcListsSortedOnce) {
    if (!qtest::HaveProgram("fc-list")) GTEST_SKIP() << "fc-list is not installed";
    // fc-list prints a line for each font, so a family with four styles comes four times. The set
    // folds these into one and sorts them by byte value, and comparing with it as a vector checks
    // the iterator's order and its lack of duplicates together.
    std::set<std::string> expected;
    for (const std::string& f : Lines(qtest::Run({"fc-list", "-f", "%{family[0]}\\n"}).out)) expected.insert(f);
    LFontsInstalledIterator fonts;
    std::vector<std::string> got;
    for (const char* n = fonts.Current(); n; fonts.Next(), n = fonts.Current()) got.push_back(n);
    EXPECT_EQ(got, std::vector<std::string>(expected.begin(), expected.end()));
    // With no fonts installed, "x" is a new name and the count becomes 1, hence the max below;
    // otherwise the first family is added again and the count must stay as it was.
    fonts.AddFontToList(got.empty() ? "x" : got.front().c_str());
    EXPECT_EQ(fonts.Count(), std::max<std::size_t>(got.size(), 1)) << "a name already there is not added";
}

TEST(FontsInstalled, AMembersOwnNameLeadsToItsFamily) {
    if (!qtest::HaveProgram("fc-list")) GTEST_SKIP() << "fc-list is not installed";
    // One own name may be listed under several families, for instance when two files carry the
    // same font, so the lookup may answer with whichever of them it likes.
    std::map<std::string, std::set<std::string>> familiesOf;
    for (const std::string& line : Lines(qtest::Run({"fc-list", "-f", "%{postscriptname}\\t%{family[0]}\\n"}).out)) {
        const std::size_t tab = line.find('\t');
        // A tab in the first column means a font without a PostScript name, which can't be looked
        // up.
        if (tab == std::string::npos || tab == 0) continue;
        familiesOf[line.substr(0, tab)].insert(line.substr(tab + 1));
    }
    ASSERT_FALSE(familiesOf.empty()) << "no fonts with names";
    LFontsInstalledIterator fonts;
    for (const auto& [own, families] : familiesOf) {
        const char* family = fonts.GetFontName(own.c_str());
        ASSERT_NE(family, nullptr) << own;
        EXPECT_TRUE(families.count(family)) << own << " gave " << family;
    }
    EXPECT_EQ(fonts.GetFontName(""), nullptr);
    EXPECT_EQ(fonts.GetFontName("No Such Font Anywhere"), nullptr);
    // A family name with a space is nobody's own name.
    for (const char* n = fonts.Current(); n; fonts.Next(), n = fonts.Current())
        if (std::string(n).find(' ') != std::string::npos && !familiesOf.count(n)) {
            EXPECT_EQ(fonts.GetFontName(n), nullptr) << n;
            // One such family is enough; the loop ends at the first.
            break;
        }
}

// The frame is in points with y growing downwards, and the scale is pixels per point.
LScreenInfo Screen(double x, double y, double w, double h, double scale) {
    LScreenInfo s;
    s.frame = platform::ui::Rect{x, y, w, h};
    s.visible = s.frame;
    s.scale = scale;
    return s;
}

TEST(MonitorInfo, ScreensLaidOutAsTables) {
    struct Case {
        const char* what;
        std::vector<LScreenInfo> screens;
        int index;
        LRectangle want;
    };
    const LScreenInfo main2 = Screen(0, 0, 1440, 900, 2);
    const LScreenInfo right1 = Screen(1440, -180, 1920, 1080, 1);  // bottoms aligned
    // Index 0 asks for the desktop, the union of the screens, and 1 onwards for a single screen.
    // The right screen starts where the main one's pixels end, 1440 * 2 = 2880, and its 1920
    // points at scale 1 take it to 4800. Bottoms aligned in points part in pixels: 900 against
    // 1800.
    const std::vector<Case> cases = {
        {"one screen, the desktop", {main2}, 0, {0, 0, 2880, 1800}},
        {"one screen, itself", {main2}, 1, {0, 0, 2880, 1800}},
        {"past the last", {main2}, 2, {}},
        {"negative", {main2}, -1, {}},
        {"no screens", {}, 0, {}},
        {"a screen to the right", {main2, right1}, 2, {2880, -180, 4800, 900}},
        {"the desktop of both", {main2, right1}, 0, {0, -180, 4800, 1800}},
        {"a mirror does not widen it", {main2, Screen(0, 0, 1440, 900, 2)}, 0, {0, 0, 2880, 1800}},
        {"a screen below", {Screen(0, 0, 1280, 1024, 1), Screen(0, 1024, 800, 600, 1)}, 2, {0, 1024, 800, 1624}},
    };
    for (const Case& c : cases) {
        // Starts with values no case expects, so an index without a screen passes only if the call
        // clears the rectangle.
        LRectangle r{1, 2, 3, 4};
        LMonitorInfo::GetMonitorRect(c.index, r, c.screens);
        EXPECT_EQ(r.left, c.want.left) << c.what;
        EXPECT_EQ(r.top, c.want.top) << c.what;
        EXPECT_EQ(r.right, c.want.right) << c.what;
        EXPECT_EQ(r.bottom, c.want.bottom) << c.what;
    }
}

TEST(MonitorInfo, ThePrivateDisplaysScreen) {
    ASSERT_TRUE(platform::ui::Init()) << "no display";
    LRectangle r;
    LMonitorInfo::GetMonitorRect(0, r);
    EXPECT_EQ(r.right - r.left, guitest::kScreenWidth);
    EXPECT_EQ(r.bottom - r.top, guitest::kScreenHeight);
    LMonitorInfo::GetMonitorRect(1, r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, guitest::kScreenWidth);
    // The rectangle still holds the screen from the call before, so a right edge of 0 shows that
    // it was reset.
    LMonitorInfo::GetMonitorRect(nullptr, r);
    EXPECT_EQ(r.right, 0) << "no view, no screen";
}

}  // namespace
