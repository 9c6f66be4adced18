// The info bar: a yellow message strip a window shows above its status bar to tell the user
// something and offer up to three actions ("Open File", "Open Folder"). It is the painted control
// 9599 of its owner window; a click on a button or on the close cross hides the bar and then sends
// the button's command (when it is 1 or more) to the owner. The owner lays its content out again
// whenever the bar is shown or hidden. Main thread only.
#pragma once

#include <llib/ui/window/lguifont.h>
#include <llib/ui/window/lmacwindow.h>
#include <llib/ui/theme/lpaintcontrol.h>
#include <llib/ui/layout/lresizable.h>

#include <cstdint>

inline constexpr int kIdInfoBar = 9599;

struct LInfoBarButton {
    char label[260] = {0};
    std::int32_t command = -1;
    std::int32_t style = 1;  // 1 the primary colours, 0 the secondary ones
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;  // hit rectangle, pixels of the bar
};

struct LInfoBarCloseButton {
    std::int32_t command = 0;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// What the bar does for any owner window; LInfoBar binds it to the owner's type.
class LInfoBarBase : public LPaintControl {
public:
    LInfoBarBase(LWindow* window, LResizable* layout, bool controlFont);
    ~LInfoBarBase() override;
    // The control's own forms stay callable beside the bar's.
    using LPaintControl::EvDisplayScaleFactorChanged;
    using LPaintControl::Init;

    // Adds the hidden control 9599 to the owner.
    void Init();
    // Shows the bar with the message and up to three buttons (null labels leave a button out);
    // a close command of -1 becomes 0. A shown bar is refilled without a new layout.
    void Show(const char* message, const char* label1, int command1, const char* label2, int command2,
              const char* label3, int command3, int closeCommand);
    // Hides the bar; the owner's relayout result, false when it was not shown.
    bool Hide();
    // Takes the bar's strip from the bottom of the rectangle (pixels) while the bar is shown.
    void Layout(int& x, int& y, int& width, int& height);
    bool IsShown() const { return bShown; }
    // The bar's height in pixels: int(2.375 H + 0.5).
    int BarHeight() const;
    // A button's width for a label in pixels.
    int MeasureCommandButtonWidth(const char* label) const;

    // Screen readers: the message, each button and the close cross.
    std::vector<platform::ui::AccessibleItem> AccessibleItems() const override;
    // What a click on the button of `command` does.
    void Press(int command);

    void EvMouseOut() override;
    void EvMouseMove(int x, int y) override;
    void EvLButtonDown(int x, int y) override;
    void EvLButtonUp(int x, int y) override;
    void EvPaint(platform::draw::Context& context, const platform::ui::Rect& dirty) override;
    void EvDisplayScaleFactorChanged() {}

    // The command of the button at a point of the bar (buttons 1 to 3, then the cross), or -1.
    int HitTest(int x, int y) const;

    LWindow* pOwner;
    LResizable* pLayout;
    bool bControlFont;
    bool bShown = false;
    char message[260] = {0};
    LInfoBarButton buttons[3];
    LInfoBarCloseButton closeButton;
    std::int32_t hover = -1;
    std::int32_t pressed = -1;
    bool dashedLine = false;
    platform::draw::Color lineColor{145 / 255.0, 145 / 255.0, 145 / 255.0, 1};
    std::int32_t lineWidth = 1;
    // How many times showing or hiding the bar laid the owner out again.
    int relayouts = 0;

private:
    void Relayout();
};

template <class T>
class LInfoBar : public LInfoBarBase {
public:
    // The main window's bar measures its text in the control font, a frame window's in the
    // dialog font.
    explicit LInfoBar(T* owner, bool controlFont = true) : LInfoBarBase(owner, owner, controlFont) {}
};
