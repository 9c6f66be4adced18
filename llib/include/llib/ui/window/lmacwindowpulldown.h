// The pull-down lists of a window, created and driven by control id, and the output-device list of
// the sound settings on top of them.
//
// Entry indexes count from 0 and count neither the hidden title item nor separators. Ids that name
// no pull-down list make the operations no-ops that answer -1, 0 or the empty text. Texts are
// UTF-8; buffers handed in hold 260 bytes. Main thread only.
#pragma once

namespace platform::ui {
class View;
}
class LMacWindow;
class LWindow;
class LSoundPlayDevice;
class LSoundRecordDevice;
using NSViewHandle = platform::ui::View*;

class LMacWindowPullDown {
public:
    NSViewHandle AddPullDownList(int id);
    NSViewHandle AddPullDownList(int id, int x, int y, int width, int height);
    void PDLClear(int id);
    int PDLAddString(int id, const char* text);
    void PDLFill(int id, const char* const* texts);
    int PDLInsertString(int id, int index, const char* text);
    void PDLDeleteItem(int id, int index);
    // A separator right after the entry with that index.
    void PDLAddSeparator(int id, int index);
    void PDLClearSeparators(int id);
    int PDLGetCount(int id) const;
    void PDLSetCurSel(int id, int index);
    void PDLSetCurSel(int id, const char* text);
    int PDLGetCurSel(int id) const;
    char* PDLGetText(int id, char* buffer) const;
    char* PDLGetText(int id, int index, char* buffer) const;
    int PDLGetInt(int id) const;
    int PDLFindString(int id, const char* text) const;
    void PDLSetItemData(int id, int index, unsigned long data);
    unsigned long PDLGetItemData(int id, int index) const;
    int PDLFindItemData(int id, unsigned long data) const;
    void HandlePDLSelChange(int id, int command);
    void PDLSetSoundPlayDevice(int id, LSoundPlayDevice& device);
    LSoundPlayDevice PDLGetSoundPlayDevice(int id, bool unused) const;
    // "Default Playback Device", then every output device with a UID, in list order.
    void PDLFillSoundPlayDevice(int id, bool unused1, bool unused2, bool unused3);

protected:
    ~LMacWindowPullDown() = default;

private:
    LMacWindow& Self();
    const LMacWindow& Self() const;
};

// Takes an input-device selection from a pull-down list of input devices: the selected entry's
// index, channel 0, and the second channel 1 when the device has more than one channel, else 0.
void LSoundRecordDeviceApply(const LWindow& window, int control, LSoundRecordDevice& device);
