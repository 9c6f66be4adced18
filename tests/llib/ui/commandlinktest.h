// What the command-link test programs share: a test window with two command links on a private X
// display, and the main text's pixels read back from a screenshot. Each program decides its run's
// theme before including this.
#pragma once

#include "paintcontroltest.h"

#include <llib/ui/controls/lcommandlink.h>

#include <cmath>
#include <functional>
#include <string>

namespace guitest {

enum : int { kIdLink = 90, kIdLongLink = 91 };

class CommandLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        d.onInit = [this](TestDialog& self) {
            link = LCommandLinkButton::AddCommandLink(self, kIdLink, "&Record a voice", "Speak && hear it back");
            self.GetControlHandle(kIdLink)->SetFrame(Rect{16, 200, 400, 70});
            longLink = LCommandLinkButton::AddCommandLink(self, kIdLongLink, "Share",
                                                          std::string(120, 'x').insert(60, " ").c_str());
            std::string note;
            for (int i = 0; i < 60; ++i) note += "words wrap ";
            longLink->Init(self, kIdLongLink, "Share", note.c_str());
        };
        ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
        d.MoveWindowPixels(100, 80, 480, 300, false);
        ASSERT_TRUE(PumpUntil([&] { return d.ScreenRect(kIdLink).x == 116; })) << "the window did not reach its place";
        at = d.ScreenRect(kIdLink);
        d.commands.clear();
    }

    // Where the link's main text goes on the screen: right of the bullet, from the top gap down
    // one line of the main text's font (the note starts lower), as wide as the text measures.
    Rect MainTextArea() const {
        const LCommandLinkButton::Metrics m = LCommandLinkButton::MetricsFor(d.fCharWidthPixels, d.fCharHeightPixels);
        const double size = d.GetControlHandle(kIdLink)->GetFont().size * 1.25;
        const double width = platform::draw::TextWidth(platform::draw::Font{"", size}, link->mainText);
        return Rect{at.x + m.pad + m.indent + m.bullet + m.indent, at.y + m.pad + m.gap, std::ceil(width),
                    std::ceil(size)};
    }
    // How many pixels of the main text's area the test takes for text.
    int MainTextPixels(const Shot& s, const std::function<bool(int r, int g, int b)>& isText) const {
        const Rect a = MainTextArea();
        int count = 0;
        for (int y = static_cast<int>(a.y); y < static_cast<int>(a.y + a.h); ++y)
            for (int x = static_cast<int>(a.x); x < static_cast<int>(a.x + a.w); ++x) {
                int r = 0, g = 0, b = 0;
                s.Pixel(x, y, r, g, b);
                if (isText(r, g, b)) ++count;
            }
        return count;
    }

    TestDialog d{480, 300};
    LCommandLinkButton* link = nullptr;
    LCommandLinkButton* longLink = nullptr;
    Rect at;
};

}  // namespace guitest
