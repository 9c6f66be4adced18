// ctest-labels: gui acceptance
// ctest-links: X11
// The effect-chain editor on a private X display, over a parent window that records every message
// the editor sends it: adding with the tree's root selected only tells the user; adding "Echo",
// unticking it, removing two rows and dragging the first row to the end each send exactly the
// messages of the edit, once; Escape closes the window and its size comes back at the next
// opening. The slider editor shows an effect's controls grouped by kind, writes a moved control
// into the effect and reports it once; the presets strip numbers duplicate names and "Reset"
// restores the defaults; a screen reader knows each slider by its parameter's name.
#include <llib/effects/lspecho.h>
#include <llib/effects/lspgain.h>
#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/controls/llistview.h>
#include <llib/ui/sound/lmultieffect.h>
#include <platform/uiaccess.h>
// Last: the X headers' macros (Bool, None) would clash with names in the headers above.
#include "../guitest.h"
#include "../testdialog.h"

#include <memory>
#include <string>
#include <vector>

using namespace guitest;

namespace {

// An effect of our own with parameters of alternating kinds and presets whose names repeat.
class MixedEffect : public LSoundProcess {
public:
    LSoundSource OpenSource(LSoundSource& input) override { return input; }
    void GetName(char* out) const override { lsp::CopyName(out, "Mixed"); }
    int GetNumParameters() override { return 5; }
    void GetParameterByIndex(int index, LSoundProcessParameter* out) override
    {
        switch (index) {
        case 0: out->Init<LdB<signed char>>(LSPP_DB, LdB<signed char>(-40), LdB<signed char>(0), "Floor", ""); out->Value<LdB<signed char>>() = floor; break;
        case 1: out->Init<int>(LSPP_INT32, 0, 100, "Depth", "%"); out->Value<int>() = depth; break;
        case 2: out->Init<bool>(LSPP_BOOL, false, true, "Smooth", ""); out->Value<bool>() = smooth; break;
        case 3: out->Init<float>(LSPP_FLOAT, 0.0f, 2.0f, "Rate", "Hz"); out->Value<float>() = rate; break;
        case 4: out->Init<int>(LSPP_TIME, 0, 1000, "Delay", "ms"); out->Value<int>() = delay; break;
        default: break;
        }
    }
    void SetParameterByIndex(int index, void* value) override
    {
        ++writes;
        switch (index) {
        case 0: floor = *static_cast<LdB<signed char>*>(value); break;
        case 1: depth = *static_cast<int*>(value); break;
        case 2: smooth = *static_cast<bool*>(value); break;
        case 3: rate = *static_cast<float*>(value); break;
        case 4: delay = *static_cast<int*>(value); break;
        default: break;
        }
    }
    int GetNumPresets() override { return 4; }
    void GetPresetsName(int index, char* out) override
    {
        static const char* const names[] = {"Robot", "Deep", "Robot", "Robot"};
        lsp::CopyName(out, names[index]);
    }
    void SetPreset(int index) override { depth = 10 * (index + 1); }
    int GetIndexInPreset() override { return depth % 10 == 0 && depth >= 10 && depth <= 40 ? depth / 10 - 1 : -1; }
    void ResetToDefault() override
    {
        depth = 50;
        rate = 1.0f;
        delay = 100;
    }
    LdB<signed char> floor{-20};
    int depth = 50, delay = 100;
    bool smooth = true;
    float rate = 1.0f;
    int writes = 0;
};

LSoundProcess* Make(LSoundProcessType type) { return LSoundProcessMulti::CreateSoundProcessByType(type); }

std::string Name(const LSoundProcess* e)
{
    char name[260] = {};
    e->GetName(name);
    return name;
}

std::vector<std::string> Names(const LSoundProcessMulti& chain)
{
    std::vector<std::string> out;
    for (const LSoundProcess* e = chain.head; e; e = e->next) out.push_back(Name(e));
    return out;
}

class MultiEffectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        parent = std::make_unique<TestDialog>(300, 200);
        ASSERT_TRUE(parent->RunFloating(nullptr, kCenterScreen, true));
        for (LSoundProcessType t : {LSP_TYPE_GAIN, LSP_TYPE_CHORUS, LSP_TYPE_DISTORTION}) chain.Append(Make(t));
    }
    void TearDown() override
    {
        if (window.IsOpen()) window.Close();
        PumpUntil([&] { return !window.IsOpen(); });
    }
    void Open()
    {
        window.CustomiseEffects().AddTail(Make(LSP_TYPE_GAIN));
        window.CustomiseEffects().AddTail(Make(LSP_TYPE_ECHO));
        window.Open(parent->GetHandle(), &chain);
        ASSERT_TRUE(PumpUntil([&] { return window.IsOpen() && window.current.GetHandle() && window.IsWindowVisible(); }));
        parent->log.clear();
    }
    // The messages the parent got, after the posted ones had their turn of the main loop.
    std::vector<std::string> Messages()
    {
        platform::runloop::RunUntil([] { return false; }, 150);
        std::vector<std::string> out;
        for (const std::string& line : parent->log)
            if (line.rfind("msg ", 0) == 0) out.push_back(line);
        parent->log.clear();
        return out;
    }
    NSTreeNode* TreeItem(const char* text)
    {
        constexpr int tree = LMultiEffectPanelAvailable::kIdTree;
        for (NSTreeNode* n = window.available.TVGetFirstChild(tree, window.available.root); n;
             n = window.available.TVGetNextChild(tree, n)) {
            char t[260] = {};
            window.available.TVGetText(tree, n, t);
            if (text == std::string(t)) return n;
        }
        return nullptr;
    }
    // A click on a row's check box: the box shows the new state, then the list reports it.
    void Untick(int row)
    {
        window.current.LVSetCheck(LMultiEffectPanelCurrent::kIdList, row, false);
        ListManager()->handleCheckboxToggle(ListManager()->listView->itemAtRow(row), false);
    }
    LCocoaListViewManager* ListManager()
    {
        return LCocoaListViewImpl::Of(window.current.GetControlHandle(LMultiEffectPanelCurrent::kIdList))->listManager();
    }

    qtest::ScopedHome home;
    std::unique_ptr<TestDialog> parent;
    LSoundProcessMulti chain;
    LMultiEffectWindow window;
};

TEST_F(MultiEffectTest, EachChainEditSendsItsMessagesOnce)
{
    Open();
    constexpr int list = LMultiEffectPanelCurrent::kIdList, tree = LMultiEffectPanelAvailable::kIdTree;
    EXPECT_EQ(window.current.LVGetCount(list), 3ul);
    EXPECT_TRUE(window.available.IsNativeEffectRootSelected()) << "the tree opens on its root";

    // Add with the root selected: the tip, nothing added, nothing sent.
    window.pButtons->SendCommand(LMultiEffectPanelButtons::kIdAdd);
    EXPECT_EQ(window.lastTip, "Please select an effect to add");
    EXPECT_EQ(chain.Count(), 3u);
    EXPECT_TRUE(Messages().empty());

    auto addEnabled = [&] {
        return LMacWindow::IsControlEnabled(window.pButtons->GetControlHandle(LMultiEffectPanelButtons::kIdAdd));
    };
    EXPECT_FALSE(addEnabled()) << "nothing to add while the root is selected";

    // Add "Echo": appended enabled, its usage message, then 2003.
    window.available.TVSelectItem(tree, TreeItem("Echo"));
    EXPECT_TRUE(PumpUntil([&] { return addEnabled(); })) << "an effect selected in the tree can be added";
    window.pButtons->SendCommand(LMultiEffectPanelButtons::kIdAdd);
    EXPECT_EQ(Names(chain), (std::vector<std::string>{"Amplify", "Chorus", "Distortion", "Echo"}));
    EXPECT_FALSE(chain.Last()->bDisabled);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"msg 7902 0 0", "msg 2003 0 0"}));
    EXPECT_EQ(window.current.LVGetFirstSel(list), 3) << "the new row is selected";
    EXPECT_EQ(window.editor.pEffect, chain.Last()) << "and shown in the editor";

    // Untick it: disabled, one 2000 (0, 0); the list keeps the tick state through a rebuild.
    Untick(3);
    EXPECT_TRUE(chain.Last()->bDisabled);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"msg 2000 0 0"}));
    window.current.UpdateEffectList(chain);
    EXPECT_FALSE(window.current.LVGetCheck(list, 3));
    EXPECT_TRUE(window.current.LVGetCheck(list, 0));
    EXPECT_TRUE(Messages().empty()) << "a rebuild sends nothing";

    // Remove two rows at once (Chorus and Distortion): 2004, then 2000 (1, 0); the row that moved
    // into the last removed one's place is selected.
    window.current.LVSetCurSel(list, 1);
    ListManager()->selectRows({1, 2}, false);
    ASSERT_EQ(window.current.LVGetSelCount(list), 2);
    Messages();
    window.pButtons->SendCommand(LMultiEffectPanelButtons::kIdRemove);
    EXPECT_EQ(Names(chain), (std::vector<std::string>{"Amplify", "Echo"}));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"msg 2004 0 0", "msg 2000 1 0"}));
    EXPECT_EQ(window.current.LVGetFirstSel(list), 1);
    EXPECT_EQ(window.editor.pEffect, chain.GetAt(1));

    // Drag the first row onto the end: the order changes and 2001 comes once.
    window.current.LVSetCurSel(list, 0);
    Messages();
    window.current.EvLVDragFinish(list, 2);
    EXPECT_EQ(Names(chain), (std::vector<std::string>{"Echo", "Amplify"}));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"msg 2001 0 0"}));
    EXPECT_EQ(window.current.LVGetFirstSel(list), 1) << "the selection follows the dragged effect";

    // Removing the last effects leaves "No effect to remove" and an empty editor.
    ListManager()->selectRows({0, 1}, false);
    window.pButtons->SendCommand(LMultiEffectPanelButtons::kIdRemove);
    EXPECT_TRUE(chain.IsEmpty());
    EXPECT_EQ(window.editor.pEffect, nullptr);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"msg 2004 0 0", "msg 2000 1 0"}));
    window.pButtons->SendCommand(LMultiEffectPanelButtons::kIdRemove);
    EXPECT_EQ(window.lastTip, "No effect to remove");
    EXPECT_TRUE(Messages().empty()) << "a refused removal tells the parent nothing";
}

TEST_F(MultiEffectTest, EscapeClosesAndTheSizeComesBack)
{
    Open();
    const unsigned long xid = WaitForWindowNamed(LMultiEffectWindow::kTitle);
    ASSERT_NE(xid, 0ul);
    qtest::Run({"xdotool", "windowsize", "--sync", std::to_string(xid), "1250", "760"});
    ASSERT_TRUE(PumpUntil([&] {
        int w = 0, h = 0;
        window.GetWindowSize(w, h);
        return w == 1250;
    }));
    int w = 0, h = 0;
    window.GetWindowSize(w, h);
    ASSERT_TRUE(WaitForFocus(xid));
    PressKey("Escape");
    ASSERT_TRUE(PumpUntil([&] { return !window.IsOpen(); })) << "Escape closes the window";

    Open();
    int w2 = 0, h2 = 0;
    window.GetWindowSize(w2, h2);
    EXPECT_EQ(w2, w);
    EXPECT_EQ(h2, h);
}

TEST_F(MultiEffectTest, SlidersAreGroupedByKindAndAMoveIsWrittenAndToldOnce)
{
    chain.Clear();
    chain.Append(Make(LSP_TYPE_GAIN));
    chain.Append(Make(LSP_TYPE_ECHO));
    auto* mixed = new MixedEffect;
    chain.Append(mixed);
    Open();
    LMultiEffectPanelSliderEditor& sliders = window.editor.sliderEditor;
    auto label = [&](int index) {
        char text[260] = {};
        return std::string(sliders.GetText(LMultiEffectPanelSliderEditor::LabelId(index), text));
    };
    auto top = [&](int index) {
        int x = 0, y = 0, w = 0, h = 0;
        sliders.GetControlPixels(LMultiEffectPanelSliderEditor::LabelId(index), x, y, w, h);
        return y;
    };

    // Amplify: its one integer slider, labelled with its unit.
    ASSERT_EQ(window.editor.pEffect, chain.head);
    ASSERT_EQ(sliders.sliders.size(), 1u);
    EXPECT_EQ(label(0).back(), ':');
    // Echo: gain and time, both integer sliders, in parameter order.
    window.SelectEffect(1);
    ASSERT_EQ(window.editor.pEffect, chain.GetAt(1));
    ASSERT_EQ(sliders.sliders.size(), 2u);
    EXPECT_EQ(label(0), "Gain (%):");
    EXPECT_EQ(label(1), "Time (ms):");
    EXPECT_LT(top(0), top(1));
    // A screen reader knows each slider by its parameter's name.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(platform::ui::AccessibleName(sliders.sliders[static_cast<size_t>(i)]->GetControlHandle(LEditSlider::kIdTrackBar)),
                  i == 0 ? "Gain" : "Time");

    // Moving Echo's time: written into the effect, one 2000 for the parent.
    parent->log.clear();
    auto* echo = static_cast<LSPEcho*>(chain.GetAt(1));
    LMultiEffectEditSlider* time = sliders.sliders[1];
    time->SetValueNoNotify(400);
    sliders.SendCommand(LMultiEffectPanelSliderEditor::ControlId(1));
    LSoundProcessParameter p;
    echo->GetParameterByIndex(1, &p);
    EXPECT_EQ(p.Value<int>(), 400);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"msg 2000 0 0"}));
    // The same value again changes nothing and tells nothing.
    sliders.SendCommand(LMultiEffectPanelSliderEditor::ControlId(1));
    EXPECT_TRUE(Messages().empty());

    // Alternating kinds: integer sliders first, then decimal, then dB, then the check box.
    window.SelectEffect(2);
    ASSERT_EQ(window.editor.pEffect, mixed);
    EXPECT_EQ(sliders.sliders.size(), 2u);
    EXPECT_EQ(sliders.doubleSliders.size(), 1u);
    EXPECT_EQ(sliders.dbEdits.size(), 1u);
    EXPECT_EQ(sliders.checkBoxes.size(), 1u);
    const std::vector<int> order = {1, 4, 3, 0, 2};  // Depth, Delay, Rate, Floor, Smooth
    for (size_t i = 1; i < order.size(); ++i) EXPECT_LT(top(order[i - 1]), top(order[i])) << label(order[i]);
    EXPECT_EQ(label(3), "Rate (Hz):");

    // A float from its edit: 0.5 stored as a float, one 2000.
    mixed->writes = 0;
    sliders.doubleSliders[0]->SetValueDoubleNoNotify(0.5);
    sliders.SendCommand(LMultiEffectPanelSliderEditor::ControlId(3));
    EXPECT_FLOAT_EQ(mixed->rate, 0.5f);
    EXPECT_EQ(mixed->writes, 1);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"msg 2000 0 0"}));
}

TEST_F(MultiEffectTest, PresetsAreNumberedAndResetRestoresTheDefaults)
{
    EXPECT_EQ(LMultiEffectPanelPresets::NumberedNames({"Robot", "Deep", "Robot", "Robot"}),
              (std::vector<std::string>{"Robot 1", "Deep", "Robot 2", "Robot 3"}));
    chain.Clear();
    auto* mixed = new MixedEffect;
    chain.Append(mixed);
    Open();
    LMultiEffectPanelPresets& presets = window.editor.presets;
    constexpr int pdl = LMultiEffectPanelPresets::kIdList;
    std::vector<std::string> entries;
    for (int i = 0; i < presets.PDLGetCount(pdl); ++i) {
        char text[260] = {};
        entries.emplace_back(presets.PDLGetText(pdl, i, text));
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"--- Select Preset ---", "Robot 1", "Deep", "Robot 2", "Robot 3"}));
    EXPECT_EQ(presets.PDLGetCurSel(pdl), 0) << "depth 50 matches no preset";

    // Choosing "Deep" applies preset 1, moves the depth slider, and tells the parent once.
    presets.PDLSetCurSel(pdl, 2);
    presets.SendCommand(LMultiEffectPanelPresets::kCmdSelect);
    EXPECT_EQ(mixed->depth, 20);
    EXPECT_EQ(window.editor.sliderEditor.sliders[0]->GetValue(), 20);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"msg 2000 0 0"}));

    // Moving the slider off the preset moves the list back to the select entry.
    window.editor.sliderEditor.sliders[0]->SetValueNoNotify(33);
    window.editor.sliderEditor.SendCommand(LMultiEffectPanelSliderEditor::ControlId(1));
    EXPECT_EQ(presets.PDLGetCurSel(pdl), 0);
    Messages();

    // Reset: the defaults, the select entry, the sliders refreshed, one 2000.
    mixed->delay = 700;
    presets.SendCommand(LMultiEffectPanelPresets::kIdReset);
    EXPECT_EQ(mixed->depth, 50);
    EXPECT_EQ(mixed->delay, 100);
    EXPECT_EQ(presets.PDLGetCurSel(pdl), 0);
    EXPECT_EQ(window.editor.sliderEditor.sliders[0]->GetValue(), 50);
    EXPECT_EQ(window.editor.sliderEditor.sliders[1]->GetValue(), 100);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"msg 2000 0 0"}));
}

}  // namespace

namespace {

TEST_F(MultiEffectTest, TheEditorFitsTheEffectAndAnEmptyChainShowsNone)
{
    chain.Clear();
    chain.Append(Make(LSP_TYPE_AM_RADIO));
    chain.Append(Make(LSP_TYPE_GAIN));
    Open();
    auto title = [&] {
        char text[260] = {};
        return std::string(window.editor.title.GetText(LMultiEffectPanelGUITitle::kIdText, text));
    };
    // "AM Radio": the title and the note, no sliders and no presets strip.
    ASSERT_EQ(window.editor.pEffect, chain.head);
    EXPECT_EQ(title(), "AM Radio");
    EXPECT_EQ(window.editor.ShownEditorType(), LSP_EDITOR_TEXT);
    EXPECT_FALSE(window.editor.presets.GetHandle());
    EXPECT_FALSE(window.editor.sliderEditor.GetHandle());
    EXPECT_FALSE(window.pMasterDetail->IsNarrow()) << "both panes show at the default size";
    EXPECT_TRUE(window.editor.IsWindowVisible());
    EXPECT_FALSE(window.editor.GetControlHandle(LMultiEffectPanelGUI::kIdNote)->IsHiddenOrHasHiddenAncestor());
    // "Amplify": sliders and presets.
    window.SelectEffect(1);
    EXPECT_EQ(title(), "Amplify");
    EXPECT_TRUE(window.editor.presets.GetHandle());
    EXPECT_TRUE(window.editor.sliderEditor.GetHandle());
    // Another voice's empty chain: nothing selected, "No Effect Selected".
    LSoundProcessMulti empty;
    window.SetEffectChain(&empty);
    window.SelectEffect(0);
    EXPECT_EQ(window.editor.pEffect, nullptr);
    EXPECT_EQ(title(), LMultiEffectPanelGUI::kNoEffect);
    EXPECT_EQ(window.current.LVGetCount(LMultiEffectPanelCurrent::kIdList), 0ul);
    window.SetEffectChain(&chain);
}

}  // namespace
