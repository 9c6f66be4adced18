// The log window: a status window that the process-wide log hands every line it writes to, from
// whatever thread. It registers itself with the log when made and leaves when destroyed; the main
// dialog binds it to a text control of its window.
#pragma once

#include <llib/core/llog.h>
#include <llib/ui/dialogs/lstatuswindow.h>

class LLogWindow : public LStatusWindow, public LLogWindowSink {
public:
    LLogWindow();
    ~LLogWindow() override;
    void DisplayStatus(const char* time, const char* text, unsigned char level) override {
        LStatusWindow::DisplayStatus(time, text, level);
    }
};
