// The voice changer's main window and its controller. It owns the voice data, the sound engine and
// the panels of the window, and turns menu commands, toolbar clicks, keys, global hot keys, timers
// and messages from the other windows into calls on the engine and the voice data.
//
// Life of the one instance: constructed by the application delegate (no window yet) -> InitDialog
// (window built, voices loaded, timers and hot keys armed; the engine is not running) ->
// EvWindowReady on a later turn of the main loop (virtual device loaded off the main thread, engine
// started at 44100 Hz, 2 channels, or the driver error shown) -> running -> CmCancel (unsaved
// voices) and DestroyDialog (engine stopped, the system's default input given back, last voice and
// volume stored) -> destructor. Everything runs on the main thread except OnInstall, which the
// first-run installation calls on its own thread and which only touches files.
#pragma once

#include <llib/ui/dragdrop/ldragdrop.h>
#include <llib/devices/lsoundplayer.h>
#include <llib/ui/frame/lframewindow.h>
#include <llib/ui/frame/lmainwindow.h>
#include <llib/ui/window/lmacwindowdevices.h>
#include <llib/ui/window/lioseventhandler.h>
#include <llib/ui/window/ltimer.h>

#include <llib/ui/menus/ltabbedtoolbar.h>
#include <platform/runloop.h>

#include "voices/quelordata.h"
#include "engine/soundengine.h"
#include "voices/voicecommands.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class MainDialogDeviceLoader;
class LPushNotificationClient;
class MainDialogToolBar;
class LProcessDialogRunInterface;
class LLogWindow;
class VInfoPanel;
class VVoiceDetailPanel;
class LEmbeddedWindow;
template <class T>
class VVoicePanel;

// The window class the main dialog is built on.
using MainDialogWindow = LMainWindow;

class MainDialog : public MainDialogWindow,
                   public LInterWinMessageHandler,
                   public LSoundPlayerNotify,
                   public LTimerHandler,
                   public LHotKeyHandler,
                   public LDragDropHandler,
                   public VVoiceCommandsHost {
public:
    // Command ids of the main window (menus, toolbar, keys, info bar).
    enum Command : int {
        kCmSave = 101,
        kCmVoiceNew = 102,
        kCmProcessFile = 104,
        kCmSettings = 105,
        kCmMute = 107,
        kCmPreview = 108,
        kCmBypass = 109,
        kCmVoiceEdit = 110,
        kCmVoiceDelete = 111,
        kCmVoiceRename = 112,
        kCmSaveAll = 113,
        kCmSaveAsNew = 114,
        kCmPreviewFile = 115,
        kCmCategoryNew = 124,
        kCmCategoryDelete = 125,
        kCmCategoryRename = 126,
        kCmSynthesize = 127,
        kCmRecordings = 128,
        kCmExportVoice = 129,
        kCmImportVoice = 130,
        kCmLogToggle = 131,
        kCmBackground = 132,
        kCmBackgroundSetup = 133,
        kCmHotkey = 134,
        kCmReduceNoise = 135,
        kCmRecord = 136,
        kCmHelp = 300,
        kCmMoreInfo = 301,
        kCmLaunchEditor = 1012,
        kCmLaunchMultitrack = 1013,
        kCmLaunchRecorder = 1014,
        kCmLaunchStreaming = 1015,
        kCmOpenConvertedFile = 3100,
        kCmOpenConvertedFolder = 3101,
        kCmAudioDeviceAdded = 10100,
        kCmAudioDeviceRemoved = 10101,
        kCmDevicesChanged = 10102,  // what the device watch sends; the names decide
    };
    // Control ids.
    enum : int { kIdLog = 1000, kIdToolBar = 2100, kIdTabVoice = 2101, kIdTabTools = 2102, kIdTabRecordings = 2103 };
    // Timer ids: start-up checks, apply effect changes, apply the output volume.
    enum : int { kTimerStartup = 1, kTimerEffects = 2, kTimerVolume = 3 };
    static constexpr unsigned kTimerDelayMs = 300;
    // The volume slider runs over this range of dB (its bottom is silence).
    static constexpr int kSliderMinDb = -48, kSliderMaxDb = 0;

    MainDialog();
    ~MainDialog();

    // The one main dialog of the process, or null.
    static MainDialog* GetInstance() { return pInstance; }

    // First-run hook: renews the shared "Voices" folder from the voice files the installation
    // copied into the shared data folder. Runs on the installation thread; files only.
    static void OnInstall();

    // ---- The application's side of the window (maindialogbars.cpp)
    // Start-up checks, the window and its first showing; false: the application ends.
    bool AppStart(int argc, char** argv);
    // The main window was torn down (closing the last window then ends the application).
    bool AppWindowDestroyed() const;
    // Open, reopen, quit and open-address events of the desktop.
    int AppEvent(const LAppleEvent& event);
    // Quit as the window's own exit does (unsaved voices asked about first).
    void AppQuit();
    // A quit from the desktop (the session's end, a shutdown, an interrupt) ends the device's
    // loading first, then quits as the window's exit does.
    int EvAppleEvent(const LAppleEvent& event) override;
    // Sound files dropped on the window are processed through the chosen voice.
    void EvDropFiles(LDroppedFileData& data) override;
    // A "tolvik.quelor:" address handed to the program (a sign-in redirect) reaches whoever waits for it.
    void EvURISchemeInvoke(const char* address) override;

    // ---- Window life
    void InitDialog() override;
    void EvWindowReady() override;
    // The device loader's outcome, on the main thread: starts the engine or says why not.
    void EvDeviceLoaded();
    // Asks the device loader to stop (its outcome still arrives, as stopped), and stops looking
    // for a sound server.
    void StopDeviceLoading();
    // How often a missing sound server is looked for again.
    static constexpr unsigned int kServerRetryMs = 5000;
    void EndDeviceLoading();
    // The voice marked selected in the voice data, or null.
    VVoice* SelectedVoice() const;
    void DestroyDialog() override;
    // Whether the voice's file is on disk (the user's voice file, or the shipped one).
    bool VoiceHasFile(const VVoice* voice) const;
    // "Settings/LastVoice" at exit: the selected voice when it can be selected again at the next
    // start.
    void StoreLastVoice();
    // Remembers the voice as the last one in use that can be selected again at the next start.
    void NoteVoiceInUse(const VVoice* voice);
    std::string lastVoiceWithFile;
    bool CmCancel() override;
    void EnableControls() override;
    void Command(int id, int notifyCode) override;
    // The keys of the guarded toggles (preview, record, bypass, reduce noise, background) reach
    // their commands even while their menu items are greyed, so that a refused command says why.
    bool EvKeyDown(LKey key) override;
    // The settings sheet on its audio (0) or hot-key (1) page.
    virtual void CmSettings(unsigned long page);
    void CmSettings() override { CmSettings(0); }
    using MainDialogWindow::LayoutControls;
    // The content below the bars: the panels and the log.
    void LayoutControls(int x, int y, int w, int h) override;
    // The tabbed toolbar's strip under the menu bar; its height.
    int LayoutTopStrip(int width, int top) override;
    void UpdateCaptionAndStatusText();
    void ShowWelcomeMessage();

    // ---- Messages, timers, previews
    void EvInterWinMessage(int message, long data1, long data2) override;
    void EvTimer(int id) override;
    void spntfLevel(LDBMultiChannel<LdB<signed char> > const& levels, long id) override;
    void spntfStop(long id) override;

    // ---- The current voice and the running chain
    void EvVoiceListChanged(VVoice* voice);
    void EvEffectReorder();
    void ApplyEffectChanges();
    // Stop, then start at the running rate and channel count (nothing when the engine never ran).
    void RestartEngine();
    // Builds a fresh chain and hands it to the running pump (no restart).
    void SwapRunningChain();

    // ---- Hot keys
    void EvHotKey(unsigned id) override;
    void CmSelectVoice(unsigned n);
    void HotKeysStart();
    void HotKeysStop();
    // The stored key of hot key i (0-3), in the packed key form, or its default.
    static unsigned HotKeyStored(unsigned i);

    // ---- Engine toggles, preview and record
    void CmMuteToggle();
    void CmBypassToggle();
    void CmReduceNoiseToggle();
    void CmBGSoundToggle();
    void CmBGSoundSet();
    void CmPreviewToggle();
    void CmRecord();
    // The maker's related programs (1012-1015): none runs on Linux, which the user is told.
    void CmLaunchRelated(int id);
    // Sound devices arrived or left: the commands 10100 and 10101, unless only the program's own
    // virtual device (and its feed) came or went, as it does while it loads.
    void EvDevicesAdded(const LStringListTemplate<char>& devices) override;
    void EvDevicesRemoved(const LStringListTemplate<char>& devices) override;
    void CmLogWindowToggle();
    void EvPreviewStop();
    void EvPreviewPlay();
    void EvPreviewRecord(bool record);
    void EvAudioDeviceAddedOrRemoved();
    void EvAudioDeviceRemoved();
    // Refusals of the guards: true (with the tip) while muted, or bypassed.
    bool RefusedByMute(const char* tip);
    bool RefusedByBypass(const char* tip);
    // Toolbar and menu check marks of one command together.
    void SetCheck(int id, bool check);
    // Lays the window out again at its present size.
    void Relayout();
    // The split test of a tag (stored on first use).
    static bool SplitTest(const char* tag);
    // A yes/no question over the window; true for yes.
    bool AskYesNo(const char* text, const char* title, const char* yes, const char* no);
    // The live mode as stored: "0" speak-then-listen, empty the default, anything else live.
    bool ReadLiveMode() const;

    // Timer 1: the virtual device as the default input, the start-count info bars.
    void StartupChecks();
    // Keeps the window open (with an alert) when a voice could not be saved at exit.
    bool SaveFailedKeepOpen();
    enum : int { kAnswerYes = 1, kAnswerNo = 2, kAnswerCancel = 3 };

    // ---- Volume: slider level (0-100) <-> master gain in dB
    static int SliderFromGain(int gainDb);
    static int GainFromSlider(int level);

    // ---- Tips of refused commands (nothing for a null text)
    void BubbleTipRunOnMuteTabToolBarItem(const char* text);
    void BubbleTipRunOnBypassTabToolBarItem(const char* text);
    void BubbleTipRunOnVoicePanel(const char* text, const char* heading);

    // ---- Toolbar and info bar (the window's bars; the menu items are the window's own)
    void EnableToolBarItem(int id, bool enable);
    void SetToolBarItemCheck(int id, bool check);
    void ShowInfoBar(const char* text, const char* button1, int command1, const char* button2, int command2);
    void SetStatusText(const char* text);

    // ---- Panels (glue to the panel windows: maindialogpanels.cpp)
    void PanelsCreate();
    void PanelsDelete();
    void PanelsInit();
    void PanelsDestroy();
    void PanelsLayout(int x, int y, int w, int h, int logHeight);
    void VoiceTreeUpdate() override;
    // Puts the tree's selection on the voice without a selection-changed message.
    void VoiceTreeSelect(const VVoice* voice);
    void DetailShowVoice(VVoice* voice) override;
    void DetailRelayout();
    VSoundEngineNotify* InfoPanelNotify();
    int InfoPanelSliderLevel() const;
    void InfoPanelSetSliderLevel(int level);
    int InfoPanelLastStreamState() const;
    // The tree's selection is a category row of the user's own.
    bool PanelsCategoryRowSelected();
    // The effect-chain window: follow a new current voice, open one voice, close it.
    void EffectWindowFollow(VVoice* voice);
    void OpenVoiceInEffectWindow(VVoice* voice);
    void EffectWindowClose();
    // The preview dialog: show a level on its meter; back to its idle look after a stop.
    void PreviewDialogShowLevel(const LDBMultiChannel<LdB<signed char> >* level);
    void PreviewDialogIdle();
    void PreviewDialogTip(const char* text);
    // Runs the preview dialog modally, in record or preview mode.
    void RunPreviewDialog(bool record);
    // The modal dialogs of the toggles and the settings: true on OK.
    bool RunNoiseGateDialog();
    bool RunBackgroundSetup();
    bool RunSettingsSheet(unsigned long page);

    // ======== Voice and category commands (maindialogvoices.cpp) ========
    // The commands themselves live in VVoiceCommands; the window is their host.
    bool PromptName(char* text, const char* caption, const char* label, const char* helpTopic) override;
    void Alert(const char* text, const char* title) override;
    bool Ask(const char* text, const char* title, const char* yes, const char* no, bool warning) override;
    void GetSelectedCategory(VCategory* category) override;
    void EngineSetVoice(VVoice* voice) override;
    void EngineStop() override;
    void EngineRestart() override;
    void VoiceListChanged(VVoice* voice) override;
    bool IsEffectChainWindowOpen() override;
    void OpenEffectChainWindow(VVoice* voice) override;
    void EffectChainWindowShowVoice(VVoice* voice) override;
    void EffectChainWindowClose() override;
    bool IsToolBarItemEnabled(int id) override;
    void BubbleTipOnVoiceTree(const char* text) override;
    void BubbleTipOnToolBarItem(int id, const char* text, const char* heading) override;
    bool BrowseImportVoice(LFilePath& path) override;
    bool BrowseExportVoice(LFilePath& path) override;
    void CmSaveFile();
    void CmVoiceNew();
    void CmSaveAsNew();
    void CmVoiceRename();
    void CmVoiceEdit();
    void CmVoiceDelete();
    void CmExportVoice();
    void CmImportVoice();
    void CmCategoryNew();
    void CmCategoryRename();
    void CmCategoryDelete();
    // ======== end of voice and category commands ========

    VQuelorData data;
    VSoundEngine engine;
    VVoiceCommands voiceCommands{data, *this};
    LTabbedToolBar toolBar;
    std::unique_ptr<MainDialogToolBar> toolBarTables;
    // The Help menu's links (9021 on) and the arrival and removal of sound devices (10100, 10101).
    LHelpLinks helpLinks;
    LDeviceHandler deviceHandler;
    // The progress dialog shown while the virtual device loads (null otherwise).
    std::unique_ptr<LProcessDialogRunInterface> loadingDialog;
    // The log's lines in the log control under the panels.
    std::unique_ptr<LLogWindow> logWindow;
    VInfoPanel* pInfoPanel = nullptr;
    VVoicePanel<LEmbeddedWindow>* pVoicePanel = nullptr;
    VVoiceDetailPanel* pDetailPanel = nullptr;
    // The volume slider's level (0-100) while no information panel holds it.
    int sliderLevel = 100;
    bool bLogShown = true;
    bool bLiveModeDefault = false;
    // The voice tree takes the whole height and the log sits under the right-hand panels.
    bool bSplitLayout = false;
    // Set once the virtual device was loaded and the engine started by EvWindowReady.
    bool bEngineRunning = false;
    // Set once the device loader has reported (whatever the outcome).
    bool bDeviceLoadDone = false;
    // The reason the engine is not running (empty when it runs), for the log and the info bar.
    std::string engineProblem;
    // What the bars show last: the status bar's first part, the info bar's text, the last tip.
    std::string statusText, infoBarText, lastTip;
    // The unsaved-voice question and the alerts, when something other than a person answers
    // them (unset: the alerts over the window).
    std::function<int(const char* voiceName, bool& all)> askUnsavedVoice;
    std::function<void(const char* text, const char* title)> showAlert;

private:
    static MainDialog* pInstance;
    std::unique_ptr<MainDialogDeviceLoader> loader;
    // Loads the virtual device off the main thread; its outcome comes to EvDeviceLoaded.
    void StartDeviceLoader();
    // Runs the loader again in kServerRetryMs while no sound server answers.
    void LookForServerLater();
    platform::runloop::SourceId serverRetry = 0;
    static constexpr const char* kNoServerProblem = "no sound server answers";
    // The maker's notifications for the information bar (started with the window).
    std::unique_ptr<LPushNotificationClient> push;
    void PushNotificationsStart();
    // Expires with the dialog: work posted to the main loop checks it before touching the dialog.
    std::shared_ptr<bool> aliveToken = std::make_shared<bool>(true);
};
