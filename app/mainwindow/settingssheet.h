// The settings sheet "Quelor Settings": the "Preview Audio" page (the real microphone the engine
// records from, the output for previews, the preview mode, uninstalling the virtual device) and the
// "Voice Hotkey" page (four global hot keys, each selecting a voice). Neither device list ever
// offers the virtual device or its feed. Main thread only.
#pragma once

#include <llib/ui/window/lkey.h>
#include <llib/ui/dialogs/lpropertysheet.h>

#include "voices/quelordata.h"

constexpr const char* kVVirtualDeviceName = "Quelor Virtual Device";

class VSettingsAudioPage : public LPropertyPage {
public:
    enum : int {
        kIdRecorder = 22603,
        kIdRecorderLabel = 22604,
        kIdPlayer = 22606,
        kIdPlayerLabel = 22607,
        kIdModeGroup = 22608,
        kIdModeSentence = 22609,
        kIdModeLive = 22610,
        kIdUninstall = 22613,
    };
    static const LDialogGenData& Description();

    void InitDialog() override;
    void Command(int id, int notifyCode) override;
    bool CmOk() override;
    void CmHelp() override;

    // Fills the recording list with every input but the virtual device; selects `currentName`
    // (a stored UID) when it is listed, else the first entry.
    void FillRecordDeviceList(int id, const char* currentName);
};

class VSettingsHotkeyPage : public LPropertyPage {
public:
    enum : int { kIdGroup = 23601, kIdFirstList = 23603 };
    static int ListId(int n) { return 23598 + 5 * n; }     // n = 1..4
    static int ButtonId(int n) { return 23600 + 5 * n; }
    static int KeyTextId(int n) { return 23601 + 5 * n; }
    static const LDialogGenData& Description();

    explicit VSettingsHotkeyPage(const VQuelorData& voices) : pVoices(&voices) {}

    void InitDialog() override;
    void Command(int id, int notifyCode) override;
    bool CmOk() override;
    void CmHelp() override;
    void CmSetHotKey(unsigned short n);

    // The key stored for row n (its default Shift-Cmd-n when none is stored).
    static LKey StoredKey(int n);
    // Why a key may not be taken for row n ("" when it may).
    static const char* RefuseReason(int n, const LKey& key);

    // The "Press Key" dialog; true and the key set when one was chosen. A test may put its own in
    // place.
    static bool (*pKeyDialog)(NSViewHandle parent, LKey& key);

    const VQuelorData* pVoices;
};

// Runs the sheet over the parent with the page `startPage` first (0 audio, 1 hot keys); true when
// it was closed with OK.
bool OpenSettingsDialog(NSViewHandle parent, unsigned long startPage, const VQuelorData& voices);
