// The status window: a read-only text control that shows a running log. Lines come from any
// thread; the last few kilobytes of them are kept in a buffer of its own, the control is updated
// on the main thread with the newest line in view, and the whole text takes the colour of the
// level of the last line (an error line turns it red).
#pragma once

#include <llib/system/queuednotify.h>
#include <llib/ui/window/lguicolor.h>
#include <llib/ui/window/lmacwindow.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

class LStatusWindow : public LThreadQueuedNotify {
public:
    static constexpr std::size_t kBufferSize = 4096;
    // Room kept for one line ("time<TAB>text<LF>", cut to 259 bytes).
    static constexpr std::size_t kLineSize = 260;

    LStatusWindow() = default;
    ~LStatusWindow() override;

    // Binds to the text control `id` of the window (made by AddStatusWindow); black text, and a
    // background by the dark theme. Lines kept so far appear with the next line.
    void Init(LWindow& window, int id);
    // Forgets the window (before it goes); lines keep being kept.
    void Detach();
    void SetTextColor(LGuiColorRef color);
    void SetBackgroundColor(LGuiColorRef color);

    // Adds a line: any thread.
    void DisplayStatus(const char* time, const char* text, unsigned char level);
    // On the main thread: shows the buffer in the control and its last line at the bottom.
    void EvNotify() override;

    // A copy of the lines kept now.
    std::string GetText() const;
    // The colour the text was given last (main thread).
    LGuiColorRef GetTextColor() const { return textColor; }

    // The colours of the control.
    static LGuiColorRef ColorTextStart() { return LGuiColor::FromRGB8(0x00, 0x00, 0x00); }
    static LGuiColorRef ColorBackgroundDark() { return LGuiColor::FromRGB8(0x40, 0x40, 0x40); }
    static LGuiColorRef ColorBackgroundLight() { return LGuiColor::FromRGB8(0x00, 0x52, 0x95); }
    static LGuiColorRef ColorError() { return LGuiColor::FromRGB8(0xF6, 0x28, 0x50); }
    static LGuiColorRef ColorText() { return LGuiColor::FromRGB8(0xF0, 0xF0, 0xF0); }

    LWindow* pWindow = nullptr;
    int controlId = 0;
    NSViewHandle textView = nullptr;
    NSViewHandle control = nullptr;

private:
    mutable std::mutex lock;
    char buffer[kBufferSize] = {0};
    std::size_t used = 0;
    // The level of the last line added, for the colour the next update gives the text; -1 before
    // any line.
    std::atomic<int> lastLevel{-1};
    LGuiColorRef textColor = ColorTextStart();
};
