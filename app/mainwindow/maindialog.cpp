// The main dialog's start-up, timers, messages, hot keys and exit.
#include "maindialog.h"

#include <llib/core/lfile.h>
#include <llib/core/llog.h>
#include <llib/data/lsettings.h>
#include <llib/net/lurlcoding.h>
#include <llib/sound/lwavefile.h>
#include <llib/net/lmakerservices.h>
#include <llib/vdevice/lvadbundle.h>
#include <llib/vdevice/lvadinstaller.h>
#include <platform/audio.h>
#include <platform/runloop.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <llib/ui/dialogs/llogwindow.h>
#include <llib/ui/menus/lmainmenu.h>
#include <llib/ui/dialogs/lprogressdialog.h>

#include "maindialogbars.h"
#include "maker/makerpush.h"
#include "maker/makerwiring.h"
#include "files/processfile.h"
#include "maindialogtables.h"

// Runs the main window from its building to its closing: restores the last voice and volume,
// brings up the virtual audio device, then turns messages, timers, keys and device events into
// work on the voice data and the engine. InitDialog has to finish before EvWindowReady, which
// starts a worker thread; the worker's result returns through the main loop to EvDeviceLoaded,
// where the engine is started. Voice changes meet in EvVoiceListChanged, which keeps the selection
// in the voice data, the engine, the tree and the detail panel in step. Edits to a running voice
// go through SwapRunningChain or RestartEngine. CmCancel decides whether the window may close, and
// DestroyDialog undoes the set-up and stores what the next start reads.
MainDialog* MainDialog::pInstance = nullptr;

namespace {

// Section names under which the user's settings are stored. Renaming one leaves the values already
// saved under the old name unread, so each setting would fall back to its default.
constexpr const char* kSettings = "Settings";
constexpr const char* kAudio = "Audio";
constexpr const char* kHotkey = "Hotkey";

// Where voice files of the installation match: ".quelor" voices and the ".quelorcat" categories.
bool IsVoiceDataFile(const char* name) { return LFile::IsMatch("*.quelor*", name); }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The virtual device is loaded and reached on a thread of its own: the helper, the audio host and
// the sound server may each take seconds to answer (or never answer), and the window must go on
// meanwhile. The thread only installs and connects; the engine is started on the main thread once
// the device is there.
class MainDialogDeviceLoader : public LThread {
public:
    // kRunning is the starting value and means that nothing has been reported yet; EvDeviceLoaded
    // returns without acting on it. The other four are final results, each with its own branch
    // there (kFailed takes the default one).
    enum Outcome { kRunning, kLoaded, kNoServer, kFailed, kStopped };

    explicit MainDialogDeviceLoader(LFilterDriver& l) : LThread("device loader"), link(l) {}
    // The thread is stopped here, while outcome and onDone still exist, because ThreadFunction
    // uses both.
    ~MainDialogDeviceLoader() override { StopThreadNow(); }

    std::atomic<int> outcome{kRunning};
    std::function<void()> onDone;  // posted to the main thread when the thread ends

protected:
    // The outcome is stored before the report is posted, so the main thread finds the final value
    // when it handles the report. The post is given a copy of onDone and no pointer to this
    // loader, which may have been replaced by the time the main loop runs it.
    void ThreadFunction() override
    {
        outcome = Load();
        auto done = onDone;
        if (done) platform::runloop::Post(done);
    }

private:
    // Each step depends on the one before: the back end is known only after the device list was
    // asked for, and the link can connect only to a driver that is loaded. A step that fails after
    // a stop was requested counts as kStopped instead of kFailed, so a deliberate stop does not
    // raise the driver error in EvDeviceLoaded.
    Outcome Load()
    {
        // Asking for the device list connects to the sound server (or settles on the null back end).
        platform::audio::ListDevices(platform::audio::Direction::Input);
        if (platform::audio::UsingNullBackend()) return kNoServer;
        if (!LVADLoad(*this)) return IsToStop() ? kStopped : kFailed;
        if (IsToStop()) return kStopped;
        if (!link.Connect(*this, kLVADDriverName)) return IsToStop() ? kStopped : kFailed;
        return kLoaded;
    }

    LFilterDriver& link;
};

// ---------------------------------------------------------------------------------------------------

MainDialog::MainDialog()
{
    // pInstance is set last, so GetInstance still returns null while PanelsCreate runs; code
    // called from there cannot rely on it.
    LOptionsCountLoad();
    PanelsCreate();
    pInstance = this;
}

MainDialog::~MainDialog()
{
    // The retry timer goes first, so it cannot start a new loader during the teardown. Resetting
    // the loader then stops its thread while the engine, whose link the thread uses, still exists.
    if (serverRetry) platform::runloop::Cancel(serverRetry);
    LOptionsCountSave();
    pInstance = nullptr;
    loader.reset();
    loadingDialog.reset();
    logWindow.reset();
    PanelsDelete();
}

void MainDialog::OnInstall()
{
    char shared[kLFilePathSize];
    char voices[kLFilePathSize];
    LFile::GetSharedDataFolderApp(shared);
    // An empty path means there is no shared folder to work in. Leaving here keeps
    // DeleteFolderTree below from running on a path built from nothing.
    if (!shared[0]) return;
    LFile::MakeFilePath(voices, shared, kVVoicesFolderName, "");
    // The folder is removed and made again, so voices that the installation no longer brings do
    // not linger. Anything else that was put into it is lost too.
    if (LFile::TestFolderExists(voices)) LFile::DeleteFolderTree(voices);
    LFile::CreateFolderTree(voices);
    LFile::SetFolderSecurityAllAccess(voices);
    DIR* d = opendir(shared);
    if (!d) return;
    while (dirent* e = readdir(d)) {
        if (!IsVoiceDataFile(e->d_name)) continue;
        char from[kLFilePathSize];
        char to[kLFilePathSize];
        LFile::MakeFilePath(from, shared, e->d_name, "");
        if (!LFile::TestFileExists(from)) continue;
        LFile::MakeFilePath(to, voices, e->d_name, "");
        if (LFile::CopyFile(from, to)) LFile::SetFolderSecurityAllAccess(to);
    }
    closedir(d);
}

// ---------------------------------------------------------------------------------------------------
// Start-up.

void MainDialog::InitDialog()
{
    BarsInit(*this);
    DragDropInit(*this);
    UpdateCaptionAndStatusText();
    PanelsInit();
    BarsAddLog(*this);

    data.LoadCategories();
    data.LoadVoices();
    // The message numbers this window signs up for. The numbers 0 to 5 have no case in
    // EvInterWinMessage and end in its default branch, which does nothing.
    static const int kMessages[] = {0,  1,  2,  3,  4,  5,  6,  9,  7,  8,  11,   12,   14,   16,
                                    15, 17, 18, 21, 22, 23, 24, 25, 2000, 2003, 2001, 7891};
    for (int id : kMessages) HandleInterWinMessage(*this, id);

    // With no stored name the first voice's name is the default, and a stored name that matches no
    // voice also ends on the first voice. With an empty voice list nothing is selected, and the
    // engine's current voice becomes null.
    if (data.voices.head) {
        char name[260] = {};
        LUserSettingGetString(kSettings, "LastVoice", data.voices.head->szName, name);
        if (!data.SelectVoice(name)) data.SelectVoice(static_cast<const VVoice*>(data.voices.head));
    }
    engine.pCurrentVoice = SelectedVoice();
    NoteVoiceInUse(engine.pCurrentVoice);
    // The end of a recording's playback puts the preview dialog back to its idle text.
    engine.pPlayerStopNotify = this;
    TimerInit(*this);

    // The clamp comes before the cast because a signed char cannot hold more: a stored 200 would
    // turn into -56, while clamped it becomes 127. The engine gets the stored gain itself and the
    // slider only its nearest position, so a gain below the slider's range, such as -127, is kept
    // while the slider shows 0.
    int volume = LUserSettingGet<int>(kSettings, "LastVolume", 0);
    volume = std::clamp(volume, -127, 127);
    InfoPanelSetSliderLevel(SliderFromGain(volume));
    engine.outputVolume = LdB<signed char>(static_cast<signed char>(volume));

    VoiceTreeUpdate();
    DetailShowVoice(engine.pCurrentVoice);

    // The count is raised and written here, before the start-up timer fires, because StartupChecks
    // reads it back to decide which info bars to show. The first start counts as 1.
    const int runs = LUserSettingGet<int>(kSettings, "QuelorRunTimes", 0) + 1;
    LUserSettingSetString(kSettings, "QuelorRunTimes", std::to_string(runs).c_str());

    bLiveModeDefault = true;
    LUserSettingSetString(kAudio, "LiveModeDefault", "1");
    if (InfoPanelLastStreamState() != kStreamStateDriverFailed) ShowWelcomeMessage();
    TimerSet(kTimerStartup, 0);
    HotKeysStart();

    char recording[kLFilePathSize];
    LFile::GetUserDataFolderAppSubFolder("Recording", recording);
    // A recording cut off by the program's end (killed, crashed, the power gone) still claims the
    // length of a file being written: its header gets what it really holds.
    if (const int mended = LWaveFile::MendUnfinishedIn(recording))
        LOGF("Quelor mended %d unfinished recording%s in %s", mended, mended == 1 ? "" : "s", recording);
    BarsInitLate(*this);
    helpLinks.Init(*this, kMainHelpLinks);
    deviceHandler.HandleDeviceAddedOrRemoved(*this, kCmDevicesChanged, kCmDevicesChanged, "LDeviceInterfaceAudio");
}

void MainDialog::EvWindowReady()
{
    BarsOpenLoading(*this, "Loading virtual audio device");
    // Set before the loader starts, since EvDeviceLoaded reports a failed driver through
    // engine.pNotify and would otherwise only write to the log.
    engine.pNotify = InfoPanelNotify();
    StartDeviceLoader();
}

void MainDialog::StartDeviceLoader()
{
    // Assigning a new loader destroys the one from an earlier try, whose destructor stops its
    // thread.
    loader = std::make_unique<MainDialogDeviceLoader>(engine.GetLink());
    // The thread's report arrives through the main loop; a dialog gone by then is not touched.
    std::weak_ptr<bool> alive = aliveToken;
    loader->onDone = [this, alive] {
        if (!alive.expired()) EvDeviceLoaded();
    };
    // A thread that did not start will never post a report, so the failure is handled at once. The
    // outcome has to be set first: with kRunning still in it, EvDeviceLoaded would return early
    // and the loading dialog would stay open.
    if (!loader->Start(LThread::kPriorityNormal)) {
        loader->outcome = MainDialogDeviceLoader::kFailed;
        EvDeviceLoaded();
    }
}

void MainDialog::StopDeviceLoading()
{
    if (serverRetry) {
        platform::runloop::Cancel(serverRetry);
        serverRetry = 0;
    }
    if (loader) loader->StopThreadSoon();
}

void MainDialog::LookForServerLater()
{
    // At most one retry is pending: an earlier timer is cancelled before a new one is added. The
    // callback sets serverRetry back to 0, so that nobody later cancels a timer that has already
    // fired, and it gives up when the window is going or the problem is no longer the missing
    // server.
    if (serverRetry) platform::runloop::Cancel(serverRetry);
    std::weak_ptr<bool> alive = aliveToken;
    serverRetry = platform::runloop::AddTimer(kServerRetryMs, [this, alive] {
        if (alive.expired()) return;
        serverRetry = 0;
        if (!GetHandle() || IsDestroying() || engineProblem != kNoServerProblem) return;
        StartDeviceLoader();
    });
}

void MainDialog::EvDeviceLoaded()
{
    // A window torn down meanwhile starts nothing.
    if (!GetHandle() || IsDestroying()) return;
    // Having no loader at all counts as a failure, so the window still leaves its loading state.
    const int outcome = loader ? loader->outcome.load() : MainDialogDeviceLoader::kFailed;
    if (outcome == MainDialogDeviceLoader::kRunning) return;
    if (loader) loader->StopThreadNow();
    // Read before engineProblem is cleared below. It tells a repeated search from the first try: a
    // repeat that still finds no server stays quiet, and one that finds a server says so in the
    // log.
    const bool serverLooked = engineProblem == kNoServerProblem;
    if (serverLooked && outcome == MainDialogDeviceLoader::kNoServer) {
        LookForServerLater();  // still none: nothing to tell again
        return;
    }
    bDeviceLoadDone = true;
    engineProblem.clear();
    switch (outcome) {
    case MainDialogDeviceLoader::kLoaded:
        if (serverLooked) {
            LOG("A sound server answers now: Quelor loads its virtual device.");
            // The info bar is hidden only when its text still begins with the missing-server
            // message, so another notice shown since then stays up.
            if (infoBarText.rfind("No sound server answers", 0) == 0) {
                infoBarText.clear();
                infoBar.Hide();
            }
        } else {
            BarsLoadingStatus(*this, "Starting Quelor Engine");
        }
        bEngineRunning = engine.Start(VSoundEngine::kDefaultRate, VSoundEngine::kDefaultChannels);
        if (!bEngineRunning) engineProblem = "the virtual device did not answer";
        break;
    case MainDialogDeviceLoader::kNoServer:
        engineProblem = kNoServerProblem;
        {
            LOGERROR("No sound server answers: Quelor runs without sound and looks for one every 5 seconds.");
            ShowInfoBar("No sound server answers, so Quelor cannot change your voice. Start the sound server: Quelor "
                        "finds it within 5 seconds.",
                        "More Info...", kCmMoreInfo, nullptr, 0);
        }
        // A server started later is found without anything asking for it: the loader runs again
        // every 5 seconds (the audio layer itself asks the server at most that often).
        LookForServerLater();
        break;
    case MainDialogDeviceLoader::kStopped:
        engineProblem = "stopped";
        break;
    default:
        engineProblem = "the virtual device could not be loaded";
        if (engine.pNotify)
            engine.pNotify->vsentfError(kStreamStateDriverFailed);
        else
            LOGERROR("Driver connection failed. Please restart Quelor to try again.");
        break;
    }
    VoiceTreeUpdate();
    DetailShowVoice(SelectedVoice());
    BarsCloseLoading(*this);
    EnableControls();
}

void MainDialog::UpdateCaptionAndStatusText()
{
    BarsSetCaption(*this);
    SetStatusText("Quelor v 10.00 Tolvik Software");
}

void MainDialog::ShowWelcomeMessage()
{
    LOG("Welcome to Quelor!");
    LOG("Quelor has started correctly.");
    LOGINFO("If you want to apply voice effects to files, you can use the process file tool or drag and drop files onto main area.");
    LOGINFO("If you just want to test the selected voice, then click on the 'Preview' button");
}

VVoice* MainDialog::SelectedVoice() const
{
    for (VVoice* v = data.voices.head; v; v = v->next)
        if (v->bSelected) return v;
    return nullptr;
}

void MainDialog::LayoutControls(int x, int y, int w, int h)
{
    MainDialogWindow::LayoutControls(x, y, w, h);
    // The log takes 200 pixels at the bottom, or none when hidden. In the split layout it leaves
    // the left 400 pixels to the voice tree: in a content area 1000 wide it starts 400 in and is
    // 600 wide.
    const int logHeight = bLogShown ? 200 : 0;
    PanelsLayout(x, y, w, h, logHeight);
    BarsLayoutLog(*this, bSplitLayout ? x + 400 : x, y + h - logHeight, bSplitLayout ? w - 400 : w, logHeight);
}

int MainDialog::LayoutTopStrip(int width, int top) { return BarsLayoutToolBar(*this, width, top); }

void MainDialog::EnableControls()
{
    // Works out every enabled state and check mark afresh from the engine's switches and the
    // selected voice, so it must be called after either changes. Muting greys everything that
    // needs sound, bypass included; bypass greys only the noise and background commands. Saving
    // needs a changed voice, and deleting or renaming needs one that is not built in. Where v
    // itself is passed, a null pointer means disabled.
    VVoice* v = SelectedVoice();
    const bool unmuted = !engine.bMute;
    const bool usable = unmuted && v;
    const bool extras = unmuted && !engine.bBypass;
    const bool dirty = v && v->bDirty;
    const bool userVoice = v && !v->bBuiltIn;
    const bool categoryRow = PanelsCategoryRowSelected();

    for (int id : {kCmVoiceEdit, kCmSaveAsNew, kCmExportVoice}) EnableMenuItem(id, v);
    for (int id : {kCmVoiceDelete, kCmVoiceRename}) EnableMenuItem(id, userVoice);
    for (int id : {kCmPreviewFile, kCmProcessFile, kCmPreview, kCmRecord}) {
        EnableMenuItem(id, usable);
        EnableToolBarItem(id, usable);
    }
    EnableMenuItem(kCmSaveAll, data.IsAnyVoiceDirty());
    EnableMenuItem(kCmSave, dirty);
    EnableMenuItem(kCmCategoryRename, categoryRow);
    EnableMenuItem(kCmCategoryDelete, categoryRow);
    EnableMenuItem(kCmBypass, unmuted);
    EnableToolBarItem(kCmBypass, unmuted);
    for (int id : {kCmBackground, kCmReduceNoise, kCmBackgroundSetup}) {
        EnableMenuItem(id, extras);
        EnableToolBarItem(id, extras);
    }
    EnableToolBarItem(kCmSave, dirty);
    EnableToolBarItem(kCmVoiceEdit, v);
    EnableToolBarItem(kCmVoiceDelete, userVoice);

    SetToolBarItemCheck(kCmPreview, engine.bPreview);
    SetToolBarItemCheck(kCmBypass, engine.bBypass);
    SetToolBarItemCheck(kCmReduceNoise, engine.bNoiseReduction);
    SetToolBarItemCheck(kCmBackground, engine.bBackgroundNoise);
}

// ---------------------------------------------------------------------------------------------------
// Volume.

int MainDialog::SliderFromGain(int gainDb)
{
    // Maps -48..0 dB onto 0..100 and drops the fraction: -30 gives 18 * 100 / 48 = 37. Gains
    // outside the range land on the nearest end, so -127 gives 0.
    const int v = std::clamp(gainDb, kSliderMinDb, kSliderMaxDb);
    return (v - kSliderMinDb) * 100 / (kSliderMaxDb - kSliderMinDb);
}

int MainDialog::GainFromSlider(int level)
{
    // The division drops the fraction, so level 50 gives -24 and level 37 gives -48 + 17 = -31.
    // Levels 0, 1 and 2 all come out at -48, which is returned as -127 so that the bottom of the
    // slider is silent; level 3 is the first audible step, at -47.
    int v = kSliderMinDb + level * (kSliderMaxDb - kSliderMinDb) / 100;
    v = std::clamp(v, kSliderMinDb, kSliderMaxDb);
    v = std::clamp(v, -127, 127);
    return v == kSliderMinDb ? -127 : v;
}

// ---------------------------------------------------------------------------------------------------
// The running chain.

void MainDialog::RestartEngine()
{
    // A start that fails leaves bEngineRunning false, so later calls do nothing until a device
    // load has started the engine again.
    if (!bEngineRunning) return;
    engine.Stop();
    bEngineRunning = engine.Start(VSoundEngine::kDefaultRate, VSoundEngine::kDefaultChannels);
}

void MainDialog::SwapRunningChain()
{
    // Lets the background sound go on where it was instead of starting over with the new chain.
    // The position is added to the earlier resume point: with 4000 ms stored and a position of
    // 2500 ms, the new chain resumes at 6500 ms. It has to be read before SwapChain replaces the
    // chain it belongs to.
    if (engine.bBackgroundNoise && engine.IsStarted()) {
        engine.nBackgroundResumeMs += engine.GetProcessThread().GetSourcePosition().ms;
        engine.bBackgroundResume = true;
    }
    if (engine.IsStarted()) engine.SwapChain();
}

void MainDialog::EvVoiceListChanged(VVoice* voice)
{
    // Null means that no voice is chosen, as when the tree's selection is emptied. The index -1
    // matches no voice, so the voice data ends with none selected, while the engine is not told
    // and keeps the voice it has.
    if (!voice) {
        data.SelectVoice(static_cast<unsigned int>(-1));
        EnableControls();
        return;
    }
    // The voice data comes first, because EnableControls at the end asks SelectedVoice which
    // commands to allow.
    data.SelectVoice(static_cast<const VVoice*>(voice));
    engine.SelectVoice(voice);
    // The tree shows the voice in use, also when a hot key or an import chose it.
    VoiceTreeSelect(voice);
    NoteVoiceInUse(voice);
    DetailShowVoice(voice);
    EffectWindowFollow(voice);
    EnableControls();
}

void MainDialog::EvEffectReorder()
{
    // A changed order of effects stops and starts the engine, whereas ApplyEffectChanges only
    // swaps the chain of the running one. The voice is marked changed before the tree and the
    // controls are refreshed, so that both show it as unsaved.
    VVoice* v = SelectedVoice();
    if (!v) return;
    engine.pCurrentVoice = v;
    RestartEngine();
    DetailShowVoice(v);
    EffectWindowFollow(v);
    v->bDirty = true;
    VoiceTreeUpdate();
    EnableControls();
}

void MainDialog::ApplyEffectChanges()
{
    DetailRelayout();
    SwapRunningChain();
    if (VVoice* v = SelectedVoice()) {
        v->bDirty = true;
        VoiceTreeUpdate();
        EnableControls();
    }
}

// ---------------------------------------------------------------------------------------------------
// Timers.

void MainDialog::EvTimer(int id)
{
    switch (id) {
    case kTimerStartup: StartupChecks(); break;
    case kTimerEffects: ApplyEffectChanges(); break;
    case kTimerVolume: {
        // The new gain is stored before the swap, so it is in place when the fresh chain is built.
        engine.outputVolume = LdB<signed char>(static_cast<signed char>(GainFromSlider(InfoPanelSliderLevel())));
        SwapRunningChain();
        break;
    }
    default: break;
    }
}

void MainDialog::StartupChecks()
{
    // The virtual device becomes the system's default input once it is there; the engine's start
    // does it when the device loads later than this.
    if (bEngineRunning) {
        int index = -1;
        char uid[260] = {};
        int v = -1;
        unsigned vid = 0;
        LSoundRecordDevice::GetDefaultSoundRecordDevice(index, uid);
        // Nothing is changed when the virtual device is not found or is already the default input.
        if (LSoundRecordDevice::FindDeviceByName(kLVADDeviceName, v, vid) && v != index)
            engine.SetQuelorDeviceSystemDefault();
    }
    const int runs = LUserSettingGet<int>(kSettings, "QuelorRunTimes", 1);
    if (runs <= 0) return;
    // Shows this bar on runs 7, 14, 28, 56 and so on, doubling each time: the run count divided by
    // 7 must be a power of two, which has no bit in common with the number one below it. Run 21
    // gives 3, and 3 & 2 is 2, so nothing is shown. Such runs are never multiples of 10, so this
    // bar and the next one do not meet on the same start.
    if (runs % 7 == 0) {
        const int power = runs / 7;
        if ((power & (power - 1)) == 0)
            ShowInfoBar("To record the audio on your computer", "Try Quissel Streaming Audio Recorder Now",
                        kCmLaunchStreaming, "No Thanks", 0);
    }
    if (runs % 10 == 0)
        ShowInfoBar("For a full-featured audio editor", "Try Undalo Sound Editing Software Now", kCmLaunchEditor,
                    "No Thanks", 0);
}

// ---------------------------------------------------------------------------------------------------
// Messages.

void MainDialog::EvInterWinMessage(int message, long a, long b)
{
    // Some messages carry a pointer in a, so the sender must keep the object alive until the
    // message is handled. Message 6 accepts null as "no voice", while 9 and 12 ignore it. Messages
    // 2000 and 2003 lead to the same ApplyEffectChanges, the first after 300 ms and the second at
    // once.
    switch (message) {
    case 6: EvVoiceListChanged(reinterpret_cast<VVoice*>(a)); break;
    case 7:
        ShowInfoBar("Quelor's output level is too high. Try reducing the output volume.", "More Info...", kCmMoreInfo,
                    nullptr, 0);
        break;
    case 8: TimerSet(kTimerVolume, kTimerDelayMs); break;
    case 9:
        if (a) OpenVoiceInEffectWindow(reinterpret_cast<VVoice*>(a));
        break;
    case 11: Command(kCmVoiceEdit, 0); break;
    case 12:
        if (a) data.SaveVoice(reinterpret_cast<VVoice*>(a));
        break;
    case 14: PreviewDialogShowLevel(reinterpret_cast<const LDBMultiChannel<LdB<signed char> >*>(a)); break;
    case 15: EvPreviewStop(); break;
    case 16: EvPreviewPlay(); break;
    case 17: EvPreviewRecord(a != 0); break;
    case 18: CmPreviewToggle(); break;
    case 21: Command(kCmVoiceRename, 0); break;
    case 22: Command(kCmSaveAsNew, 0); break;
    case 23: Command(kCmImportVoice, 0); break;
    case 24:
    case 25: CmSettings(0); break;
    case 2000: TimerSet(kTimerEffects, kTimerDelayMs); break;
    case 2001: EvEffectReorder(); break;
    case 2003: ApplyEffectChanges(); break;
    case 7891: BarsAlert(*this, "Successfully uploaded the file.", "Upload Complete"); break;
    default: break;
    }
}

void MainDialog::spntfLevel(LDBMultiChannel<LdB<signed char> > const& levels, long id)
{
    if (!engine.pNotify) return;
    // The engine's own guard: while a live preview plays the device, the engine's level reports
    // already describe it.
    if (engine.bPreview && engine.bLivePreview) return;
    // Reduces the report to the single channel that is passed on: the louder of the first two, so
    // -20 and -12 give -12. A report without channels stays at -127.
    signed char level = -127;
    const int channels = levels.GetChannels();
    if (channels == 1)
        level = levels.Get(0).GetValue();
    else if (channels > 1)
        level = std::max(levels.Get(0).GetValue(), levels.Get(1).GetValue());
    LDBMultiChannel<LdB<signed char> > one;
    one.nChannels = 1;
    one.Set(0, level);
    engine.pNotify->vsentfLevel(one);
}

void MainDialog::spntfStop(long id) { PreviewDialogIdle(); }

// ---------------------------------------------------------------------------------------------------
// Hot keys.

void MainDialog::EvHotKey(unsigned id)
{
    // Hot keys are registered under the ids 0 to 3, while the stored voice names count from 1, so
    // id 0 picks "VoiceName1".
    if (id <= 3) CmSelectVoice(id + 1);
}

void MainDialog::CmSelectVoice(unsigned n)
{
    char key[32];
    std::snprintf(key, sizeof key, "VoiceName%u", n);
    char name[260] = {};
    LUserSettingGetString(kHotkey, key, "", name);
    // A hot key with no voice assigned does nothing, and neither does one whose voice has since
    // been deleted or renamed.
    if (!name[0]) return;
    if (VVoice* v = data.GetVoice(name)) EvVoiceListChanged(v);
}

unsigned MainDialog::HotKeyStored(unsigned i)
{
    // Used while the user has stored no key of their own. The mask keeps the index inside the four
    // entries; the setting's name counts from 1, so i = 0 reads "VoiceKey1".
    static const unsigned kDefaults[4] = {0x30031, 0x30032, 0x30033, 0x30034};
    char key[32];
    std::snprintf(key, sizeof key, "VoiceKey%u", i + 1);
    return static_cast<unsigned>(LUserSettingGet<long>(kHotkey, key, static_cast<long>(kDefaults[i & 3])));
}

void MainDialog::HotKeysStart()
{
    for (unsigned i = 0; i < 4; ++i) BarsRegisterHotKey(*this, i, HotKeyStored(i));
}

void MainDialog::HotKeysStop()
{
    for (unsigned i = 0; i < 4; ++i) BarsUnregisterHotKey(*this, i);
}

// ---------------------------------------------------------------------------------------------------
// Exit.

bool MainDialog::CmCancel()
{
    // Returns true when the window may close. Built-in voices are passed over even when changed. A
    // plain yes or no moves on to the next voice, "no" for all closes at once, and "yes" for all
    // saves everything and ends the questions. Cancel, or a save that fails, returns false and the
    // window stays.
    EffectWindowClose();
    for (VVoice* v = data.voices.head; v; v = v->next) {
        if (!v->bDirty || v->bBuiltIn) continue;
        bool all = false;
        const int answer = askUnsavedVoice ? askUnsavedVoice(v->szName, all) : BarsAskUnsavedVoice(*this, v->szName, all);
        if (answer == kAnswerCancel) {
            VoiceTreeUpdate();
            return false;
        }
        if (answer == kAnswerYes) {
            if (all) {
                // A voice that could not be written stays changed: going on would lose it.
                const bool saved = data.SaveVoices();
                VoiceTreeUpdate();
                if (!saved) return SaveFailedKeepOpen();
                break;
            }
            if (!data.SaveVoice(v)) return SaveFailedKeepOpen();
            continue;
        }
        if (all) return true;
    }
    return true;
}

bool MainDialog::SaveFailedKeepOpen()
{
    VoiceTreeUpdate();
    BarsAlert(*this, "A voice could not be saved, so Quelor stays open. Check that the voice folder can be written.",
              "Voice Not Saved");
    // CmCancel returns this value as its own, so false here is what stops the closing.
    return false;
}

bool MainDialog::VoiceHasFile(const VVoice* voice) const
{
    char path[kLFilePathSize];
    return voice && data.GetVoiceFilePath(voice, path) && LFile::TestFileExists(path);
}

void MainDialog::StoreLastVoice()
{
    // The next start selects the stored voice again. A voice that was never written (a new voice
    // whose changes were discarded) will not be there: the last voice in use that has its file is
    // stored instead, rather than a name that leaves the next start on the first voice.
    if (VVoice* v = SelectedVoice(); v && VoiceHasFile(v)) {
        LUserSettingSetString(kSettings, "LastVoice", v->szName);
        return;
    }
    // VoiceHasFile accepts null, so a remembered voice that is gone leads to the delete below. The
    // next InitDialog then finds no stored name and takes the first voice.
    if (VoiceHasFile(data.GetVoice(lastVoiceWithFile.c_str())))
        LUserSettingSetString(kSettings, "LastVoice", lastVoiceWithFile.c_str());
    else
        LUserSettingDeleteItem(kSettings, "LastVoice");
}

void MainDialog::NoteVoiceInUse(const VVoice* voice)
{
    // A voice without a file leaves the earlier name standing, which is what StoreLastVoice falls
    // back on.
    if (VoiceHasFile(voice)) lastVoiceWithFile = voice->szName;
}

void MainDialog::DestroyDialog()
{
    // The order matters. The player's notification is cut before PreviewStop, so a late stop
    // report does not reach the preview dialog. The loader is stopped before the engine, because
    // its thread works on the engine's link. The panels go after the engine has stopped, since its
    // level reports are delivered to the information panel.
    engine.pPlayerStopNotify = nullptr;
    if (push) push->Destroy();
    DragDropDestroy(*this);
    TimerDestroy();
    if (loader) loader->StopThreadNow();
    BarsCloseLoading(*this);
    engine.QueuedNotifyDataHandlerDestroy();
    engine.PreviewStop();
    engine.Stop();
    bEngineRunning = false;
    engine.RestoreSystemDefaultInput();
    engine.GetProcessThread().QueuedNotifyDataHandlerDestroy();

    StoreLastVoice();
    // The gain the engine uses, not one read back from the slider: the slider has 101 steps over
    // 48 dB, so a stored -30 would come back as -31, and lower at every start.
    LUserSettingSetString(kSettings, "LastVolume", std::to_string(int(engine.outputVolume.GetValue())).c_str());
    PanelsDestroy();
    HotKeysStop();
    UninstallDeviceAddedAndRemoveEventHandler();
    deviceHandler.Destroy();
    BarsDestroy(*this);
}

namespace {
// Whether any of the devices is another than the program's own virtual device and its feed.
bool AnyOtherDevice(const LStringListTemplate<char>& devices)
{
    // Compares only the beginning of each name, so a device whose name continues after the virtual
    // device's name, as its feed does, also counts as the program's own. An empty list gives
    // false.
    for (size_t i = 0; i < devices.GetCount(); ++i)
        if (std::strncmp(devices[i], kLVADDeviceName, std::strlen(kLVADDeviceName)) != 0) return true;
    return false;
}
}  // namespace

void MainDialog::EvDevicesAdded(const LStringListTemplate<char>& devices)
{
    if (AnyOtherDevice(devices)) Command(kCmAudioDeviceAdded, 0);
}

void MainDialog::EvDevicesRemoved(const LStringListTemplate<char>& devices)
{
    if (AnyOtherDevice(devices)) Command(kCmAudioDeviceRemoved, 0);
}

void MainDialog::EvURISchemeInvoke(const char* address) { LURISchemeHandler::instance.Invoke(address); }

void MainDialog::EvDropFiles(LDroppedFileData& data)
{
    // The parameter named data hides the window's own voice data in this method.
    std::vector<std::string> files;
    for (size_t i = 0; i < data.paths.GetCount(); ++i) files.emplace_back(data.paths[i]);
    VProcessFileCommands(*this).EvDropFiles(files);
}

bool MainDialog::EvKeyDown(LKey key)
{
    // A greyed menu item takes no key, but these commands explain themselves when refused (a tip
    // on the Mute or Bypass button, or on the voice tree when no voice is selected).
    static constexpr int kGuarded[] = {kCmPreview, kCmRecord, kCmBypass, kCmReduceNoise, kCmBackground,
                                       kCmBackgroundSetup};
    // A key the menu accepts goes the usual way, so its command is sent once. Only the keys left
    // over are looked up in keyMapMain, with both sides brought to the same form by
    // LMenuShortcutKey before comparing; returning true after a match ends the handling of the
    // key.
    if (LMenuFindShortcut(mainMenuBar.BarMenu(), key)) return MainDialogWindow::EvKeyDown(key);
    const LKey pressed = LMenuShortcutKey(key);
    for (const LKeyToCommandMap& row : keyMapMain)
        if (LMenuShortcutKey(row.key).value == pressed.value &&
            std::find(std::begin(kGuarded), std::end(kGuarded), row.command) != std::end(kGuarded)) {
            SendCommand(row.command);
            return true;
        }
    return MainDialogWindow::EvKeyDown(key);
}
