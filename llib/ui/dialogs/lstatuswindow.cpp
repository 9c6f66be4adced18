// The status window and the log window.
#include <llib/ui/dialogs/llogwindow.h>
#include <llib/ui/dialogs/lstatuswindow.h>

#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/theme/ldarktheme.h>
#include <platform/runloop.h>
#include <platform/uitext.h>

#include <cstdio>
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
            // The error lines that are left move with the text; one cut through keeps its rest.
            std::vector<std::pair<std::size_t, std::size_t>> kept;
            for (const auto& [start, end] : errorLines)
                if (end > from) kept.emplace_back(start > from ? start - from : 0, end - from);
            errorLines.swap(kept);
        }
        std::memcpy(buffer + used, line.data(), line.size());
        // The line without its line feed.
        if (level == kLLogLevelError) errorLines.emplace_back(used, used + line.size() - 1);
        used += line.size();
        buffer[used] = 0;
        lastLevel.store(level);
    }
    PostQueueNotify();
}

namespace {
// The characters (code points) of the first `bytes` bytes of a UTF-8 text.
long Characters(const char* text, std::size_t bytes) {
    long n = 0;
    for (std::size_t i = 0; i < bytes; ++i) n += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    return n;
}
}  // namespace

void LStatusWindow::EvNotify() {
    std::lock_guard<std::mutex> hold(lock);
    // Each line shows in the colour of its own level: an error line in the error colour, every
    // other line in the text colour, also when an error line is the last one.
    if (lastLevel.load() >= 0) SetTextColor(ColorText());
    if (!pWindow || !control) return;
    pWindow->SetText(controlId, buffer);
    if (textView) {
        char error[8];
        const LGuiColorRef c = ColorError();
        std::snprintf(error, sizeof error, "#%02x%02x%02x", c.Red8(), c.Green8(), c.Blue8());
        for (const auto& [start, end] : errorLines)
            platform::ui::text::SetAttribute(*textView, platform::ui::text::Attribute::Foreground, error,
                                             Characters(buffer, start), Characters(buffer, end));
        platform::ui::text::ScrollToEnd(*textView);
    }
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
