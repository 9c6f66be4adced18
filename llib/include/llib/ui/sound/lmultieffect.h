// The effect-chain editor: a modeless window that edits one voice's chain in place. The master
// pane holds a tree of the effects that can be added and the list of the chain's effects (a tick
// per effect, rows reordered by dragging); the detail pane edits the selected effect (generic
// sliders grouped by kind, or a note, with the effect's built-in presets below). Every change is
// told to the window's parent by inter-window message, so that the owner marks the voice changed
// and rebuilds its live chain:
//
//   2000 (0, 0)  an effect was enabled or disabled (sent), or a parameter changed (posted)
//   2000 (1, 0)  effects were removed (sent, after 2004)
//   2001 (0, 0)  the chain was reordered by dragging (posted)
//   2003 (0, 0)  an effect was appended (sent)
//   2004 (0, 0)  effects were removed (sent)
//   7900-7932    an effect of a known type was appended (sent; see LMultiEffectUsageOf)
//
// The window never owns the chain: the voice does. Main thread only.
#pragma once

#include <llib/effects/lsoundprocess.h>
#include <llib/ui/controls/leditslider.h>
#include <llib/ui/frame/lframewindow.h>
#include <llib/ui/window/lguifont.h>
#include <llib/ui/window/lioseventhandler.h>
#include <llib/ui/controls/llistview.h>
#include <llib/ui/dialogs/lmasterdetail.h>
#include <llib/ui/theme/lpaintbackground.h>
#include <llib/ui/sound/lcurveeditors.h>

#include <string>
#include <vector>

// Inter-window messages and commands of the editor.
enum : int {
    kMEMsgChanged = 2000,
    kMEMsgReorder = 2001,
    kMEMsgAppended = 2003,
    kMEMsgRemoved = 2004,
    kMEMsgFactoryPreset = 6000,
    kMEMsgReset = 6002,
    kMECmdSelChanged = 1000,
    kMECmdAddDoubleClick = 1001,
    kMECmdCheckChanged = 1002,
    kMECmdTreeClick = 1003,
    kMECmdTreeSelChanged = 1004,
    kMECmdEdit = 1008,
    kMECmdParameterChanged = 2000,
    kMECmdDetailShowing = 10000,
    kMECmdDetailHiding = 10001,
};

// The usage counter's key and the message id recorded when an effect of `type` is appended;
// false for a type that records nothing.
bool LMultiEffectUsageOf(int type, const char*& key, int& message);

// ---------------------------------------------------------------------------------------------
// The slider editor: one labelled control per parameter of an effect whose editor type is 1.

class LMultiEffectEditSlider : public LEditSlider {
public:
    LMultiEffectEditSlider(int minimum, int maximum, int parameter) : LEditSlider(minimum, maximum), index(parameter) {}
    int index;
};

class LMultiEffectEditSliderDouble : public LEditSliderDouble {
public:
    LMultiEffectEditSliderDouble(double minimum, double maximum, int parameter)
        : LEditSliderDouble(minimum, maximum, 2), index(parameter)
    {
    }
    int index;
};

class LMultiEffectPanelSliderEditor : public LEmbeddedWindow, public LPaintBackground {
public:
    // Control ids: label 5000 + 2 i, control 5001 + 2 i for parameter i.
    static int LabelId(int index) { return 5000 + 2 * index; }
    static int ControlId(int index) { return 5001 + 2 * index; }

    LMultiEffectPanelSliderEditor() : LEmbeddedWindow(false, true) {}
    ~LMultiEffectPanelSliderEditor();

    void InitDialog() override;
    void DestroyDialog() override;
    void Command(int id, int notifyCode) override;
    void LayoutControls(int x, int y, int w, int h) override;

    void SetupSliders();
    void ClearSliders();
    void SetupResponsiveLayout();
    // Sets every control from the effect (after a preset or a reset).
    void UpdateToModel();
    // Writes one parameter when `value` differs from the effect's; sends command 2000 then.
    template <class T>
    void UpdateEffectParameter(int index, T value);

    // A control record of a dB edit or a check box.
    struct Record {
        int id;
        int index;
    };

    LSoundProcess* pEffect = nullptr;
    std::vector<LMultiEffectEditSlider*> sliders;
    std::vector<LMultiEffectEditSliderDouble*> doubleSliders;
    std::vector<Record> dbEdits;
    std::vector<Record> checkBoxes;
    // Parameters that got a label only.
    std::vector<int> labelsOnly;
    int layoutHeight = 0;
};

// ---------------------------------------------------------------------------------------------
// The presets strip under the slider editor.

class LMultiEffectPanelPresets : public LEmbeddedWindow, public LPaintBackground {
public:
    enum : int { kIdLabel = 4000, kIdList = 4001, kIdSaveAs = 4002, kIdDelete = 4003, kIdAdvanced = 4004, kIdReset = 4009,
                 kCmdSelect = 5000 };

    LMultiEffectPanelPresets() : LEmbeddedWindow(false, false) {}

    void InitDialog() override;
    void DestroyDialog() override;
    void Command(int id, int notifyCode) override;
    void EnableControls() override;

    void UpdatePresets();
    void UpdatePresetsFromParameterChange();
    void CmSelectPreset();
    void CmReset();
    // The entries the list shows for an effect's preset names: duplicates numbered " 1", " 2", ...
    static std::vector<std::string> NumberedNames(const std::vector<std::string>& names);

    LSoundProcess* pEffect = nullptr;
    int preferredWidth = 0;
    bool bListShown = true;
};

// ---------------------------------------------------------------------------------------------
// The editor panel: the title strip, the editor for the effect's editor type and the presets.

class LMultiEffectPanelGUITitle : public LEmbeddedWindow {
public:
    enum : int { kIdText = 4000 };
    LMultiEffectPanelGUITitle() : LEmbeddedWindow(false, false) {}
    void InitDialog() override;
    void LayoutControls(int x, int y, int w, int h) override;
    void SetTitle(const char* text);

    LGuiFont font;
    bool bFontMade = false;
};

class LMultiEffectPanelGUI : public LEmbeddedWindow, public LPaintBackground, public LInterWinMessageHandler {
public:
    enum : int { kIdNote = 6000 };
    static constexpr const char* kNoEffect = "No Effect Selected";
    static constexpr const char* kNoParameters = "This effect does not have editable parameters.";

    LMultiEffectPanelGUI() : LEmbeddedWindow(true, true) {}

    void InitDialog() override;
    void DestroyDialog() override;
    void Command(int id, int notifyCode) override;
    void EvInterWinMessage(int message, long a, long b) override;
    void LayoutControls(int x, int y, int w, int h) override;

    // Brings the editor's controls up to date from the effect.
    void UIUpdateToModel();
    void EvFactoryPresetChanged(int index);
    // The editor type the panel shows: 0 without an effect.
    int ShownEditorType() const;
    static int EditorTypeShown(int editorType);
    // The kind of editor an effect needs (by its type where the effect keeps the generic answer).
    static int EditorTypeOf(LSoundProcess& effect);

    LSoundProcess* pEffect = nullptr;
    LMultiEffectPanelGUITitle title;
    LMultiEffectPanelPresets presets;
    LMultiEffectPanelSliderEditor sliderEditor;
    LEqBandDisplay bandDisplay{1000, 5000};
    LEqPointLineDisplay curveDisplay;
    LDRCPointLineEditor drcEditor;
    bool bSliderEditorUp = false, bPresetsUp = false;
};

// ---------------------------------------------------------------------------------------------
// The list panels and the button bar.

class LMultiEffectPanelAvailable : public LEmbeddedWindow {
public:
    enum : int { kIdTree = 100 };
    LMultiEffectPanelAvailable() : LEmbeddedWindow(false, false) {}
    ~LMultiEffectPanelAvailable() { templates.Clear(); }

    void InitDialog() override;
    void DestroyDialog() override;
    void Command(int id, int notifyCode) override;
    void LayoutControls(int x, int y, int w, int h) override;

    void FillEffectList();
    bool IsNativeEffectRootSelected() const;
    bool IsEffectSelected() const;
    // A new copy of the selected template (the caller's), or null.
    LSoundProcess* GetSelectedEffect() const;
    // The root item's text: "<product> Effects".
    static std::string RootText();

    LList<LSoundProcess> templates;
    NSTreeNode* root = nullptr;
};

class LMultiEffectPanelCurrent : public LEmbeddedWindow, public LListViewDragHandler {
public:
    enum : int { kIdList = 102 };
    LMultiEffectPanelCurrent() : LEmbeddedWindow(false, false) {}

    void InitDialog() override;
    void DestroyDialog() override;
    void Command(int id, int notifyCode) override;
    void LayoutControls(int x, int y, int w, int h) override;
    void EvLVDragFinish(int listId, int drop) override;
    using LListViewDragHandler::EvLVDragFinish;

    void UpdateEffectList(LList<LSoundProcess>& chain);

    bool bSuppressCheck = false;
    bool bSuppressSelection = false;
};

class LMultiEffectPanelButtons : public LEmbeddedWindow {
public:
    enum : int { kIdAdd = 101, kIdRemove = 103, kIdEdit = 1008 };
    LMultiEffectPanelButtons() : LEmbeddedWindow(false, false) {}
    virtual ~LMultiEffectPanelButtons() = default;

    void InitDialog() override;
    void Command(int id, int notifyCode) override;
    void CmHelp() override;
    virtual void InitCustomButtons() {}

    int buttonWidth = 0;
};

// ---------------------------------------------------------------------------------------------
// The master-detail pane and the window.

class LMultiEffectMasterDetail : public LMasterDetailWindow, public LInterWinMessageHandler {
public:
    enum : int { kIdLine = 108 };
    LMultiEffectMasterDetail() : LMasterDetailWindow(false, false) {}
    virtual ~LMultiEffectMasterDetail();

    void InitDialog() override;
    void DestroyDialog() override;
    void Command(int id, int notifyCode) override;
    void EvMasterDetailWindowDetailShowing() override;
    void EvMasterDetailWindowDetailHiding() override;
    void EvInterWinMessage(int message, long a, long b) override;

    void SetupLayout(LMultiEffectPanelAvailable& available, LMultiEffectPanelCurrent& current, LMultiEffectPanelGUI& editor);
};

class LMultiEffectWindow : public LFrameWindow, public LPaintBackground, public LInterWinMessageHandler {
public:
    static constexpr const char* kTitle = "Apply Multiple Effects";

    LMultiEffectWindow() = default;
    ~LMultiEffectWindow();

    // Opens the window modeless and floating over `parent` on `chain` (not owned); an open window
    // is only brought to the front.
    void Open(NSViewHandle parent, LSoundProcessMulti* chain);
    // The templates the available tree offers; filled by the caller before every Open.
    LList<LSoundProcess>& CustomiseEffects() { return available.templates; }
    void SetEffectChain(LSoundProcessMulti* chain);
    void SelectEffect(int index);
    LSoundProcessMulti* GetEffectChain() const { return pChain; }

    void InitDialog() override;
    void DestroyDialog() override;
    void EnableControls() override;
    void Command(int id, int notifyCode) override;
    void CmHelp() override;
    bool LayoutControls(int w, int h) override;
    using LFrameWindow::LayoutControls;
    void EvInterWinMessage(int message, long a, long b) override;
    bool EvKeyDown(LKey key) override;

    bool AddSelectedEffect();
    void RemoveSelectedEffect();
    void UpdateEffectEnabledState();
    void UpdateEffectDisplay();
    void Reorder(int from, int to);
    void TrackNativeEffectUsage(int type);

    // Records a usage counter; the application puts its own in place (null: nothing recorded).
    static void (*pUsageHook)(const char* key);

    LSoundProcessMulti* pChain = nullptr;
    NSViewHandle parentView = nullptr;
    LMultiEffectPanelAvailable available;
    LMultiEffectPanelCurrent current;
    LMultiEffectPanelGUI editor;
    LMultiEffectPanelButtons* pButtons = nullptr;
    LMultiEffectMasterDetail* pMasterDetail = nullptr;
    // The last bubble tip shown (kept for whoever asks what the user was told).
    std::string lastTip;

private:
    void ShowTip(int controlId, LWindow& panel, const char* text);
    void SelectRowSilently(int row);
    void ReinitEditor(LSoundProcess* effect);
    void SendToParent(int message, long a, long b);
    void PostToParent(int message, long a, long b);
};
