// The status window and the log window.
#include <llib/ui/dialogs/llogwindow.h>
#include <llib/ui/dialogs/lstatuswindow.h>

#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/theme/ldarktheme.h>
#include <platform/runloop.h>
#include <platform/uitext.h>

#include <cstring>

namespace {
platform::draw::Color ToDraw(LGuiColorRef c) {
    return platform::draw::Color{c.Red8() / 255.0, c.Green8() / 255.0, c.Blue8() / 255.0, 1};
}
}  // namespace

LStatusWindow::~LStatusWindow() { ThreadQueuedNotifyDestroy(); }

void LStatusWindow::Init(LWindow& window, int id) {
    pWindow = &window;
    controlId = id;
    control = window.GetControlHandle(id);
    NSViewHandle document = control ? control->DocumentView() : nullptr;
    textView = document && document->Kind() == platform::ui::ViewKind::TextView ? document : nullptr;
    SetTextColor(ColorTextStart());
    SetBackgroundColor(LDarkThemeIsEnabledGlobal() && window.bDarkThemeAllowed ? ColorBackgroundDark()
                                                                               : ColorBackgroundLight());
}

void LStatusWindow::Detach() {
    std::lock_guard<std::mutex> hold(lock);
    pWindow = nullptr;
    control = textView = nullptr;
}

void LStatusWindow::SetTextColor(LGuiColorRef color) {
    textColor = color;
    if (!textView) return;
    const platform::draw::Color c = ToDraw(color);
    textView->SetTextColor(&c);
}

void LStatusWindow::SetBackgroundColor(LGuiColorRef color) {
    if (!textView) return;
    const platform::draw::Color c = ToDraw(color);
    platform::ui::text::SetBackgroundColor(*textView, &c);
}

void LStatusWindow::DisplayStatus(const char* time, const char* text, unsigned char level) {
    // The line is cut to fit its room with its line feed, never inside a character.
    std::string line = std::string(time ? time : "") + '\t' + (text ? text : "");
    if (line.size() > kLineSize - 2) {
        std::size_t keep = kLineSize - 2;
        while (keep > 0 && (static_cast<unsigned char>(line[keep]) & 0xC0) == 0x80) --keep;
        line.resize(keep);
    }
    line += '\n';
    {
        std::lock_guard<std::mutex> hold(lock);
        if (used + kLineSize >= kBufferSize) {
            // The oldest half goes, cut where a character starts.
            std::size_t from = kBufferSize / 2;
            while (from < used && (static_cast<unsigned char>(buffer[from]) & 0xC0) == 0x80) ++from;
            std::memmove(buffer, buffer + from, used - from);
            used -= from;
        }
        std::memcpy(buffer + used, line.data(), line.size());
        used += line.size();
        buffer[used] = 0;
        lastLevel.store(level);
    }
    PostQueueNotify();
}

void LStatusWindow::EvNotify() {
    std::lock_guard<std::mutex> hold(lock);
    const int level = lastLevel.load();
    if (level >= 0) SetTextColor(level == kLLogLevelError ? ColorError() : ColorText());
    if (!pWindow || !control) return;
    pWindow->SetText(controlId, buffer);
    if (textView) platform::ui::text::ScrollToEnd(*textView);
}

std::string LStatusWindow::GetText() const {
    std::lock_guard<std::mutex> hold(lock);
    return std::string(buffer, used);
}

LLogWindow::LLogWindow() { gLLog.SetWindow(this); }

LLogWindow::~LLogWindow() {
    if (gLLog.GetWindow() == this) gLLog.SetWindow(nullptr);
    // No line may reach this object while it goes.
    ThreadQueuedNotifyDestroy();
}
