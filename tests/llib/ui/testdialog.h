// A test window with controls of several kinds created by id, which records what reaches it.
#pragma once

#include <llib/ui/theme/lpaintcontrol.h>
#include <llib/ui/window/lioseventhandler.h>
#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lmacwindowmanager.h>
#include <llib/ui/window/lmacwindow.h>
#include <platform/runloop.h>
#include <platform/ui.h>
#include <testsupport.h>

#include "guitest.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace guitest {

using platform::ui::Rect;
using platform::ui::View;
using platform::ui::ViewKind;

enum : int {
    kIdLabel = 10,
    kIdInput = 11,
    kIdCheck = 12,
    kIdRadioGroup = 20,
    kIdRadio1 = 21,
    kIdRadio2 = 22,
    kIdUpDown = 30,
    kIdUpDownInput = 31,
    kIdBox = 50,
    kIdInsideBox = 51,
    kIdPaint = 40,
    kIdAction = 60,
};

// Paints its whole area in one colour: what the screenshot looks for.
class SolidPaint : public LPaintControl {
public:
    void EvPaint(platform::draw::Context& context, const Rect&) override {
        Rect f = GetPaintView()->Frame();
        context.FillRect(0, 0, f.w, f.h, platform::draw::Color{0.8, 0.1, 0.1, 1});
    }
    void EvSize() override { ++sizes; }
    void PaintControlCommand(int command, int notifyCode) override { commands.emplace_back(command, notifyCode); }
    int sizes = 0;
    std::vector<std::pair<int, int>> commands;
};

// Where the test window puts its controls, in client pixels at a backing scale of 1.
struct Placement {
    int id, x, y, w, h;
};
inline const std::vector<Placement> kLayout = {
    {kIdLabel, 16, 16, 200, 20},  {kIdInput, 16, 44, 200, 24},     {kIdCheck, 16, 80, 150, 20},
    {kIdRadioGroup, 240, 16, 150, 60}, {kIdUpDown, 240, 90, 120, 26}, {kIdPaint, 16, 120, 120, 60},
    {kIdAction, 240, 130, 110, 24}, {kIdBox, 400, 16, 60, 60},
};

class TestDialog : public LWindow, public LInterWinMessageHandler {
public:
    explicit TestDialog(int width = 480, int height = 260, unsigned long style = platform::ui::kStyleTitled |
                                                                                  platform::ui::kStyleClosable) {
        CreateCocoaWindow(width, height, style, false, nullptr);
    }
    ~TestDialog() {
        if (hWnd) DestroyCommon();
    }

    // Adds a stock control with its id, sending its own id as a command when clicked.
    View* Add(ViewKind kind, int id, const char* text, View* into = nullptr) {
        View* v = View::Create(kind);
        v->SetTag(id);
        if (text) v->SetText(text);
        if (kind == ViewKind::PushButton || kind == ViewKind::CheckBox || kind == ViewKind::RadioButton) {
            v->onAction = [](View& view) {
                LViewSendCommand(&view, view.Tag(), static_cast<LWindow*>(LMacWindow::GetControlParent(&view)));
            };
            v->onMouseButton = [](View& view, const platform::ui::MouseEvent& e) {
                if (e.down && e.button == 1) LViewLoseEditControlFocus(&view);
            };
        }
        if (kind == ViewKind::Entry)
            v->onTextChanged = [](View& view) {
                LWindow* w = static_cast<LWindow*>(LMacWindow::GetControlParent(&view));
                int id = LViewGetCommandId(&view, &keyCmdTextChanged);
                LViewSendCommand(&view, id < 0 ? view.Tag() : id, w);
            };
        (into ? into : hWnd)->AddSubview(v);
        v->Release();
        return v;
    }

    void InitDialog() override {
        initRunning = true;
        Add(ViewKind::Label, kIdLabel, "Voice name:");
        Add(ViewKind::Entry, kIdInput, "Robot");
        Add(ViewKind::CheckBox, kIdCheck, "Monitor");
        View* group = Add(ViewKind::RadioGroup, kIdRadioGroup, nullptr);
        Add(ViewKind::RadioButton, kIdRadio1, "Low", group)->SetFrame(Rect{0, 0, 150, 24});
        Add(ViewKind::RadioButton, kIdRadio2, "High", group)->SetFrame(Rect{0, 30, 150, 24});
        View* updown = Add(ViewKind::UpDown, kIdUpDown, nullptr);
        Add(ViewKind::Entry, kIdUpDownInput, "12", updown)->SetFrame(Rect{0, 0, 90, 26});
        View* box = Add(ViewKind::Plain, kIdBox, nullptr);
        Add(ViewKind::PushButton, kIdInsideBox, "x", box);
        Add(ViewKind::PushButton, kIdAction, "Apply");
        View* paint = AddPaintControl(kIdPaint);
        paintControl.SetPaintView(paint);
        Add(ViewKind::PushButton, kCmdOk, "OK")->SetDefaultButton(true);
        Add(ViewKind::PushButton, kCmdCancel, "Cancel");
        const double f = GetBackingScaleFactor();
        for (const Placement& p : kLayout)
            MoveControlPixels(p.id, static_cast<int>(p.x * f), static_cast<int>(p.y * f), static_cast<int>(p.w * f),
                              static_cast<int>(p.h * f));
        int w = 0, h = 0;
        GetClientSize(w, h);
        LayoutOkCancelHelp(0, 0, w, h);
        HandleInterWinMessage(*this, 9100);
        if (onInit) onInit(*this);
        readyDuringInit = readyCount > 0;
        initRunning = false;
    }
    void EvWindowReady() override {
        readyAfterInit = !initRunning;
        ++readyCount;
        if (onReady) onReady(*this);
    }
    void Command(int id, int notifyCode) override {
        log.push_back("cmd " + std::to_string(id) + " " + std::to_string(notifyCode));
        commands.emplace_back(id, notifyCode);
        LMacWindow::Command(id, notifyCode);
    }
    bool CmOk() override {
        okText = hWnd ? GetControlHandle(kIdInput)->Text() : std::string();
        return allowOk;
    }
    bool CmCancel() override { return allowCancel; }
    void CmHelp() override { ++helpCount; }
    void EnableControls() override { ++enableCount; }
    void DestroyDialog() override { InterWinMessageHandlerDestroy(); }
    void EvInterWinMessage(int message, long data1, long data2) override {
        log.push_back("msg " + std::to_string(message) + " " + std::to_string(data1) + " " + std::to_string(data2));
        if (onMessage) onMessage(message, data1, data2);
    }

    // The control's rectangle on the screen, in pixels.
    Rect ScreenRect(int id) const {
        int x = 0, y = 0, w = 0, h = 0;
        GetControlPixels(id, x, y, w, h);
        int sx = 0, sy = 0;
        _GetControlAbsoluteScreenPositionPixels(GetControlHandle(id), sx, sy);
        return Rect{double(sx), double(sy), double(w), double(h)};
    }

    std::function<void(TestDialog&)> onInit, onReady;
    std::function<void(int, long, long)> onMessage;
    SolidPaint paintControl;
    std::vector<std::pair<int, int>> commands;
    std::vector<std::string> log;
    std::string okText;
    bool allowOk = true, allowCancel = true;
    bool initRunning = false, readyDuringInit = false, readyAfterInit = false;
    int readyCount = 0, enableCount = 0, helpCount = 0;
};

// Turns the main loop until `done` or the time is up. What the tests wait for comes from the X
// server or the window manager, which a busy machine may keep waiting for seconds.
inline bool PumpUntil(const std::function<bool()>& done, int ms = qtest::kReadyMs) {
    return platform::runloop::RunUntil(done, ms);
}
// What `get` answers once it answers `want`, or at the deadline: for what the program makes of
// input that the X server has already taken, which reaches it some time later on a busy machine.
template <class Get, class T>
auto Soon(Get get, const T& want) -> decltype(get()) {
    PumpUntil([&] { return get() == want; });
    return get();
}
// Turns the main loop until `done`, checking it every few milliseconds between turns rather than
// after an event: for what the X server shows (pixels, the cursor), which changes without the
// program hearing of it.
inline bool PumpPolling(const std::function<bool()>& done, int ms = qtest::kReadyMs) {
    return qtest::WaitUntil(
        [&] {
            platform::runloop::DispatchPending();
            return done();
        },
        ms);
}
// The screen once `drawn` holds for it, or the last screenshot at the deadline (for the checks to
// report). A window is mapped, moved and given new fonts some time before it shows them: on a busy
// machine its paint can come seconds later, so the screenshot is retried until it shows it.
inline Shot ScreenshotWhen(const std::string& name, const std::function<bool(const Shot&)>& drawn,
                           int ms = qtest::kReadyMs) {
    Shot s;
    PumpPolling(
        [&] {
            s = Screenshot(name);
            return s.ok() && drawn(s);
        },
        ms);
    return s;
}
// Whether the pixel is the solid red that SolidPaint paints.
inline bool IsPaintRed(const Shot& s, int x, int y) {
    int r, g, b;
    s.Pixel(x, y, r, g, b);
    return r > 180 && g < 60 && b < 60;
}
// Lets the display settle: turns the loop for a while.
inline void Settle(int ms = 200) {
    platform::runloop::RunUntil([] { return false; }, ms);
}

}  // namespace guitest
