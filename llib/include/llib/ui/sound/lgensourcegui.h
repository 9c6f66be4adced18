// The file dispatcher's window form: decoding jobs run under modal progress dialogs, the raw and
// VOX options dialogs show while the caller's interactive flag is set, and the first error pops up.
#pragma once

#include <llib/audiofile/lgensource.h>
#include <llib/ui/window/lmacwindow.h>

class LGenSourceOpenInterfaceGUI : public LGenSourceOpenInterface {
public:
    // interactive: the caller's flag; while it is true the next options dialog shows and the next
    // error pops up, and either use clears it.
    LGenSourceOpenInterfaceGUI(bool* interactive, NSViewHandle parent);

    bool IsToStop() override { return false; }
    int ProcessWait(unsigned int ms) override { return void_.ProcessWait(ms); }
    int ProcessWaitSignal(LSignalObjectRef signal, unsigned int ms) override { return void_.ProcessWaitSignal(signal, ms); }
    int ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned int ms) override {
        return void_.ProcessWaitSignalObjectGroup(group, ms);
    }
    void SetError(const char* text) override;

    // Opening a raw or VOX file always leaves the flag false.
    LProcessResult AskRawSettings(LRawSettings& settings, bool vox) override;
    LProcessResult RunJob(const char* title, LGenSourceJob& job) override;

    bool* pInteractive;
    NSViewHandle parentView;
    // Where errors went (for the caller's log and for tests), the popped-up one first.
    std::vector<std::string> errors;

private:
    LProcessInterfaceVoid void_;
};
