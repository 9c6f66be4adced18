// What the tabbed toolbar tests share: a toolbar whose window effects are recorded instead of
// carried out, measured by a fixed measurer (8 by 17 pixel characters, 7 pixels a letter), and the
// tables of two tabs.
#pragma once

#include <llib/ui/menus/ltabbedtoolbar.h>

#include <string>
#include <vector>

namespace tbtest {

enum : int {
    kTabVoice = 2101,
    kTabTools = 2102,
    kCmOpen = 500,
    kCmSave = 501,
    kCmSaveMenu = 511,
    kCmMute = 502,
    kCmLow = 503,
    kCmHigh = 504,
    kCmPresets = 505,
    kCmShared = 506,
};

// Text is 7 pixels a byte at scale 1; everything scales with s.
class FixedMeasure : public LTabbedToolBarMeasure {
public:
    explicit FixedMeasure(double s = 1) : s_(s) {}
    double Scale() const override { return s_; }
    float CharWidth() const override { return static_cast<float>(8 * s_); }
    float CharHeight() const override { return static_cast<float>(17 * s_); }
    double TextWidth(bool, const std::string& text) const override { return 7.0 * s_ * text.size(); }
    double TextHeight(bool, const std::string&) const override { return 14 * s_; }

private:
    double s_;
};

// Records what would reach the window.
class RecordingToolBar : public LTabbedToolBarPrivate {
public:
    explicit RecordingToolBar(double s = 1) { measure.reset(new FixedMeasure(s)); }
    bool HasWindow() const override { return windowPresent; }
    void SendToWindow(int command) override { sent.push_back(command); }
    void PostToWindow(int command) override { posted.push_back(command); }
    void Repaint() override { ++repaints; }
    void RepaintRect(int, int, int, int) override { ++repaints; }
    void SetToolTip(const std::string& text) override { toolTipText = text; }
    void ShowChevronMenu() override { menus.push_back(ChevronMenuEntries()); }
    void ShowShareMenu() override { ++shareMenus; }
    void RunHelp() override { ++helps; }
    void CaptureMouse() override { captured = true; }
    void ReleaseMouse() override { captured = false; }
    bool MouseButtonDown() const override { return captured; }
    bool HoldsCapture() const override { return captured; }
    void ShowBubbleTipAt(const char* text, int x, int y) override { tips.push_back({text ? text : "", x, y}); }
    void ControlScreenPosition(int& x, int& y) const override {
        x = 100;
        y = 50;
    }

    struct Tip {
        std::string text;
        int x, y;
    };
    bool windowPresent = true;
    bool captured = false;
    std::vector<int> sent, posted;
    std::vector<std::vector<LTabbedToolBarMenuEntry>> menus;
    std::vector<Tip> tips;
    int repaints = 0, shareMenus = 0, helps = 0;
};

using Item = LToolBar::ToolBarItem;

// Voice: Open, |, Save (split), |, |, Mute (toggle), Low, High (exclusive), Shared
inline const Item kVoiceItems[] = {
    {0, kCmOpen, 401, "Open", "Open", "Open a voice"},
    {6, 0, 0, "", "", ""},
    {3, kCmSave, 402, "Save", "Save", "Save the voice"},
    {6, 0, 0, "", "", ""},
    {6, 0, 0, "", "", ""},
    {10, kCmMute, 403, "Mute", "Mute", "Mute the output"},
    {7, kCmLow, 404, "Low", "Low", "Low pitch"},
    {7, kCmHigh, 405, "High", "High", "High pitch"},
    {15, kCmShared, 406, "Shared", "Shared", "In both tabs"},
};
// Tools: a separator alone before the suite button, a menu button and the shared toggle.
inline const Item kToolsItems[] = {
    {16, kCmPresets, 407, "Presets", "Presets", "Presets"},
    {15, kCmShared, 406, "Shared", "Shared", "In both tabs"},
    {6, 0, 0, "", "", ""},
};
inline const Item kSeparatorOnly[] = {{6, 0, 0, "", "", ""}};

inline const LTabbedToolBarTab kTabs[] = {
    {kTabVoice, "Voice", kVoiceItems, 9},
    {kTabTools, "Tools", kToolsItems, 3},
    {0, nullptr, nullptr, 0},
};

// A toolbar over kTabs, laid out `width` pixels wide.
struct Bar {
    explicit Bar(double s = 1, const LTabbedToolBarTab* tabs = kTabs) : priv(new RecordingToolBar(s)), p(*priv) {
        toolbar = std::make_unique<LTabbedToolBar>(std::unique_ptr<LTabbedToolBarPrivate>(priv));
        p.UpdateToolBarSizes();
        p.AddTabs(tabs);
        p.shareLinkBar.Init(p);
    }
    RecordingToolBar* priv;
    RecordingToolBar& p;
    std::unique_ptr<LTabbedToolBar> toolbar;

    LToolBarItemInternal& ItemOf(int command, int tab = 1) {
        for (auto& item : p.tabs[static_cast<std::size_t>(tab)].items)
            if (item.command == command) return item;
        return p.tabs[static_cast<std::size_t>(tab)].items.back();
    }
    std::vector<LToolBarItemInternal>& Items(int tab = 1) { return p.tabs[static_cast<std::size_t>(tab)].items; }
    void Layout(int width) {
        p.paintedWidth = width;
        p.FitTabs(width);
        p.tabAreaEnd = p.TabAreaEnd(width);
        p.helpX = p.tabAreaEnd + p.MapX(0.5f);
        p.helpY = (p.tabRowHeight - p.IconSize()) / 2;
        p.shareLinkBar.right = p.tabAreaEnd - p.MapX(0.5f);
        p.shareLinkBar.top = p.helpY;
        p.LayoutButtonRow(width);
    }
    // The middle of a button in the row.
    int MidY() const { return p.ButtonRowTop() + p.buttonRowHeight / 2; }
};

}  // namespace tbtest
