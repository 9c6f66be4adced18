// The "Synthesize Text into Speech" window: the user types or loads text, picks one of the speech
// voices and has it read aloud (optionally through the current voice, "Preview Mode"), saved as a
// WAV or MP3 file, processed through the current voice into a file, or handed to the companion
// programs (audio editor, converter, disc burner). Reading runs on the synthesis thread, which the
// window drives with queued notifications; file output runs in modal progress dialogs on the main
// thread. Main thread only.
#pragma once

#include <llib/devices/lsoundplayer.h>
#include <llib/sound/lwavefile.h>
#include <llib/ui/controls/lcoolbutton.h>
#include <llib/ui/frame/lframewindow.h>
#include <llib/ui/menus/ltabbedtoolbar.h>
#include <llib/ui/window/ltimer.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ttsthread.h"

class MainDialog;
struct LMp3EncodeSettings;

class VTextToSpeechDlg : public LFrameWindow,
                         public LCoolButtonContainer,
                         public LTimerHandler,
                         public LQueuedNotifyDataHandler,
                         public VOpenTTSThreadNotify {
public:
    enum : int {
        kIdEdit = 1000,
        kIdVoiceLabel = 1030,
        kIdVoices = 1031,
        kIdVoiceOptions = 1019,
        kIdRead = 1032,
        kIdStop = 1033,
        kIdProcess = 1034,
        kIdStatusBar = 800,
        kIdToolBar = 2000,

        kCmTextChanged = 1001,
        kCmLoadClipboard = 1002,
        kCmLoadFile = 1005,
        kCmReadCurrent = 1006,
        kCmReadFile = 1007,
        kCmReadClipboard = 1008,
        kCmReadAll = 1009,
        kCmReadSelected = 1010,
        kCmSaveCurrent = 1011,
        kCmSaveWav = 1012,
        kCmSaveMp3 = 1013,
        kCmSaveFromFile = 1014,
        kCmSaveFromClipboard = 1015,
        kCmSaveKey1 = 1016,
        kCmSaveKey2 = 1017,
        kCmPreview = 1018,
        kCmClearAll = 1020,
        kCmEditor = 1021,
        kCmConverter = 1022,
        kCmBurnAudio = 1023,
        kCmBurnMp3 = 1024,
        kCmOptions = 1025,
        kCmSelectAll = 1039,
        kCmMenuLoad = 2003,
        kCmMenuSave = 2004,
        kCmMenuRead = 2005,
        kCmMenuTools = 2006,
        kCmMenuBurn = 2007,
    };
    enum : int { kTimerReadEnd = 4 };
    // Texts of at least this many bytes (NUL included) go to the thread by pointer.
    static constexpr size_t kPointerTextBytes = 50000;
    // The longest text a save takes (bytes, without the NUL).
    static constexpr size_t kLongestSavedText = 743998;
    // The converter is refused texts of this many bytes (NUL included) or more.
    static constexpr size_t kConverterTextBytes = 1048576;

    // `main` may be null (no current voice; tests); the monitor player is the engine's.
    VTextToSpeechDlg(MainDialog* main, LSoundPlayer& monitor);
    ~VTextToSpeechDlg() override;

    void InitDialog() override;
    void DestroyDialog() override;
    void EnableControls() override;
    void Close(int code) override;
    void Close() override { Close(kCmdCancel); }
    bool CmOk() override { return false; }  // Return types a line break
    void Command(int id, int notifyCode) override;
    void CmHelp() override;
    bool LayoutControls(int w, int h) override;
    using LFrameWindow::LayoutControls;
    bool EvKeyDown(LKey key) override;
    void EvQueuedNotifyData(unsigned int, const void*, unsigned long) override {}
    void EvTimer(int id) override;
    void openttsntf() override { EnableControls(); }

    // ---- Commands
    void CmReadPauseContinue();
    void CmRead();
    void CmStop();
    void CmSaveFormat(bool wav, bool explicitFormat);
    void CmProcess();
    void CmCompanion(int command);
    // The open panel and the load; false only when the panel was cancelled.
    bool CmOpenFile();
    // Loads the document into the text; true when it finished.
    bool LoadFile(const char* path);

    // The text of the edit control.
    std::string GetTextBytes() const;
    // True when the text holds a byte above 32 (blanks, tabs and line breaks are no text).
    static bool HasText(const std::string& text);
    bool IsAnyReadingFlag() const;
    int VoiceSelection() const;

    // The window while it is open (the main window opens at most one).
    static VTextToSpeechDlg* pOpen;

    VOpenTTSThread thread;
    LQueuedNotifyDataSender sender;
    LTabbedToolBar toolBar;
    MainDialog* owner;
    LSoundPlayer& monitor;
    std::unique_ptr<char[]> longText;  // the last text of kPointerTextBytes or more handed over
    bool flagCurrent = false, flagFile = false, flagClipboard = false, flagAll = false, flagSelected = false;
    bool closing = false;
    bool fileLoaded = false, clipboardTaken = false;
    std::string readLabel = "Read";  // the Read button's label as last set

    // ---- What a person would answer, when set (tests and scripted runs); unset, the window asks.
    // Alerts and questions: the answer (1 the first button, 2 the second); every alert's text is
    // kept in `alerts` either way.
    std::function<int(const char* text, const char* title)> answer;
    // Open and save panels: the chosen path, or "" for Cancel.
    std::function<std::string(const char* title, const char* filter, const char* extension)> choosePath;
    // The WAV and MP3 format dialogs: true for OK.
    std::function<bool(LWaveFileFormat& format)> chooseWaveFormat;
    std::function<bool(LMp3EncodeSettings& settings)> chooseMp3Settings;
    // The current voice's chain over a source (Process and Preview Mode); unset, the main window's
    // selected voice is used. Return an unusable source for "no voice".
    std::function<LSoundSource(LSoundSource& source)> voiceChain;
    // Opens a web page of the maker (unset: the browser).
    std::function<void(const char* page)> openWebPage;
    // The number of speech voices; unset, the synthesiser's.
    std::function<int()> speakerCount;
    std::vector<std::string> alerts;
    std::string lastBubbleTip;

private:
    int Alert(const char* text, const char* title, const char* first = "OK", const char* second = nullptr);
    std::string ChoosePath(bool save, const char* title, const char* filter, const char* extension);
    // Voices present and one selected; otherwise the "No Speech Engine Found" alert, false.
    bool CheckValidVoiceSelection();
    void NoSpeechVoicesAlert();
    int SpeakerCount() const;
    void SetReadLook(int look);  // 0 idle, 1 pause, 2 continue
    void ClearReadingFlags();
    // Speaks the text with the selected voice into a new private file in the cache; "" when the
    // synthesis did not finish (`result` says whether it failed or was stopped).
    std::string Synthesize(const std::string& text, const char* prefix, LProcessResult* result = nullptr);
    // The chain over a source for Process and Preview Mode; `present` says whether there is a voice.
    LSoundSource VoiceChain(LSoundSource& source, bool& present);
    bool ReadStoredWaveFormat(LWaveFileFormat& format);
    void ShowMenu(int command);
    std::vector<std::string> temporaryFiles;  // removed when the window goes
    LToolTip tips;
};

// Command 127 of the main window: the window, modally, with live preview off while it is open.
void VOpenTextToSpeech(MainDialog& main);
