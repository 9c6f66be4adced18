// ctest-labels: gui app
// ctest-links: quelor_app X11
// The voice tree over voice data held in memory, as the voice picker (a dialog over an owner that
// records the panel's messages) on a private X display: the order of the categories, where each
// voice goes, what selecting, double clicking and dragging tell the owner, the selected category
// and rebuilding the tree without telling anyone.
#include "../llib/ui/testdialog.h"

#include <llib/ui/controls/ltreeview.h>

#include <string>
#include <vector>

#include "categorypath.h"
#include "mainwindow/voicepanel.h"

using namespace guitest;
namespace ui = platform::ui;

namespace {

using apptest::MakeCategory;
using apptest::Path;
using apptest::PathOf;

using Picker = VVoicePanel<LDialog>;

class VoiceTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui::Init()) << "no display";
        LSVariantAppSet("Tr2f", false);
        LSVariantAppSet("CXrg", true);
        LSVariantAppSet("Tosc", false);
    }
    void TearDown() override
    {
        if (panel.hWnd) panel.DestroyCommon();
    }

    void AddCategory(const Path& path) { data.categories.AddTail(new VCategory(MakeCategory(path))); }
    VVoice* AddVoice(const char* name, const Path& path, bool builtIn = false)
    {
        VVoice* v = new VVoice(name);
        v->category = MakeCategory(path);
        v->bBuiltIn = builtIn;
        data.voices.AddTail(v);
        return v;
    }

    void Open()
    {
        owner.onMessage = [this](int message, long a, long b) {
            messages.emplace_back(message, a);
            // As the main window does: the voice picked becomes the selected voice.
            if (message == kVMsgVoiceSelected) data.SelectVoice(reinterpret_cast<VVoice*>(a));
        };
        ASSERT_TRUE(owner.RunFloating(nullptr, kCenterScreen, true));
        ASSERT_TRUE(panel.CreateCocoaWindow(320, 360, ui::kStyleTitled | ui::kStyleClosable, false, nullptr));
        ASSERT_TRUE(panel.RunFloating(&owner, kCenterScreen, true));
        ASSERT_TRUE(WaitForFocus(panel.pCocoaWindow->NativeId()));
    }

    std::string Text(NSTreeNode* item)
    {
        char buf[260];
        return panel.TVGetText(kIdVoiceTree, item, buf);
    }
    std::vector<std::string> Children(NSTreeNode* parent)
    {
        std::vector<std::string> out;
        for (NSTreeNode* i = panel.TVGetFirstChild(kIdVoiceTree, parent); i; i = panel.TVGetNextChild(kIdVoiceTree, i))
            out.push_back(Text(i));
        return out;
    }
    // The item at the end of a path of texts from the top level.
    NSTreeNode* Find(const Path& path)
    {
        NSTreeNode* parent = nullptr;
        for (const std::string& name : path) {
            NSTreeNode* found = nullptr;
            for (NSTreeNode* i = panel.TVGetFirstChild(kIdVoiceTree, parent); i && !found;
                 i = panel.TVGetNextChild(kIdVoiceTree, i))
                if (Text(i) == name) found = i;
            if (!found) return nullptr;
            parent = found;
        }
        return parent;
    }
    int Count(int message) const
    {
        int n = 0;
        for (auto& m : messages) n += m.first == message;
        return n;
    }
    void ClickItem(NSTreeNode* item, int repeat = 1)
    {
        const Rect r = ui::OutlineRowFrame(panel.GetControlHandle(kIdVoiceTree), LOutlineRowId(item));
        int cx = 0, cy = 0, w = 0, h = 0;
        panel.GetControlPixels(kIdVoiceTree, cx, cy, w, h);
        int sx = 0, sy = 0;
        panel._GetControlAbsoluteScreenPositionPixels(panel.GetControlHandle(kIdVoiceTree), sx, sy);
        const double f = panel.GetBackingScaleFactor();
        const int x = int(sx + (r.x + 60) * f), y = int(sy + (r.y + r.h / 2) * f);
        qtest::Run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "--repeat",
                    std::to_string(repeat), "--delay", "60", "1"});
    }

    qtest::ScopedHome home;
    VQuelorData data;
    TestDialog owner;
    Picker panel{&data, false};
    std::vector<std::pair<int, long>> messages;
};

TEST_F(VoiceTreeTest, CategoriesAndVoicesTakeTheirPlaces)
{
    // A listed path under a built-in name, two paths sharing their head, a path of its own.
    AddCategory({"People", "Twins"});
    AddCategory({"Robots", "Big"});
    AddCategory({"Custom"});
    AddCategory({"Robots", "Small"});
    AddVoice("Anna", {"People", "Twins"});
    AddVoice("Bolt", {"Robots", "Big", "Gone"});  // deepest existing: Robots/Big
    AddVoice("Cave", {"Locations"});
    AddVoice("Drift", {"Nowhere", "At all"});  // no item at all: the top level
    AddVoice("Echo", {});
    Open();

    EXPECT_EQ(Children(nullptr), (std::vector<std::string>{"People", "Fantasy", "Sci-Fi", "Strange & Silly", "Effects",
                                                          "Locations", "Robots", "Custom", "Drift", "Echo"}));
    EXPECT_EQ(Children(Find({"People"})), (std::vector<std::string>{"Twins"}));
    EXPECT_EQ(Children(Find({"People", "Twins"})), (std::vector<std::string>{"Anna"}));
    EXPECT_EQ(Children(Find({"Robots"})), (std::vector<std::string>{"Big", "Small"}));
    EXPECT_EQ(Children(Find({"Robots", "Big"})), (std::vector<std::string>{"Bolt"}));
    EXPECT_EQ(Children(Find({"Locations"})), (std::vector<std::string>{"Cave"}));
    // Categories carry 0, voices 1.
    EXPECT_EQ(panel.TVGetUserData(kIdVoiceTree, Find({"Robots", "Small"})), kVTreeItemCategory);
    EXPECT_EQ(panel.TVGetUserData(kIdVoiceTree, Find({"Drift"})), kVTreeItemVoice);
}

TEST_F(VoiceTreeTest, CustomGoesFirstWhenItsSplitTestIsOn)
{
    LSVariantAppSet("Tosc", true);
    AddCategory({"Custom"});
    AddCategory({"Robots", "Custom"});
    Open();
    EXPECT_EQ(Children(nullptr).front(), "Custom");
    EXPECT_EQ(Children(nullptr)[1], "People");
    EXPECT_EQ(Children(Find({"Robots"})), (std::vector<std::string>{"Custom"}));
}

TEST_F(VoiceTreeTest, SelectingTellsTheOwnerAndRebuildingDoesNot)
{
    AddCategory({"Robots"});
    VVoice* bolt = AddVoice("Bolt", {"Robots"});
    VVoice* robotsVoice = AddVoice("robots", {});  // a voice named like a category, in another case
    VVoice* anna = AddVoice("Anna", {"People"});
    data.SelectVoice(anna);
    Open();
    // The tree opens on the selected voice.
    EXPECT_EQ(Text(panel.TVGetSel(kIdVoiceTree)), "Anna");

    // A click on a voice: message 6 with that voice; the owner selects it.
    messages.clear();
    ClickItem(Find({"Robots", "Bolt"}));
    ASSERT_TRUE(PumpUntil([&] { return Count(kVMsgVoiceSelected) == 1; }));
    EXPECT_EQ(messages.back().second, reinterpret_cast<long>(bolt));
    EXPECT_TRUE(bolt->bSelected);

    // A category whose name is also a voice's name (ignoring case) sends that voice; any other
    // category sends null.
    auto select = [&](const Path& path) {
        messages.clear();
        panel.TVSelectItem(kIdVoiceTree, Find(path));
        return Count(kVMsgVoiceSelected) == 1 ? messages.back().second : -1;
    };
    EXPECT_EQ(select({"Robots"}), reinterpret_cast<long>(robotsVoice));
    EXPECT_EQ(select({"Fantasy"}), 0);
    EXPECT_EQ(select({"People", "Anna"}), reinterpret_cast<long>(anna));

    // Rebuilding clears and sets the selection again (the selected voice of the data) silently.
    messages.clear();
    panel.UpdateList();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Text(panel.TVGetSel(kIdVoiceTree)), "Anna");

    // In the picker a double click on a voice chooses it and closes the picker, as OK does; it
    // asks for no editor (the main window's own tree does).
    ClickItem(Find({"People", "Anna"}), 2);
    ASSERT_TRUE(PumpUntil([&] { return !panel.hWnd || !panel.pCocoaWindow || panel.pCocoaWindow->IsClosed(); }));
    EXPECT_EQ(Count(kVMsgEditVoice), 0);
    EXPECT_TRUE(anna->bSelected);
}

TEST_F(VoiceTreeTest, SelectedCategoryAndTheCategoryOfAnItem)
{
    AddCategory({"Robots", "Big"});
    AddVoice("Bolt", {"Robots", "Big"});
    Open();
    struct Case {
        Path select;
        Path selectedCategory, categoryOfItem;
    };
    const std::vector<Case> cases = {
        {{"Robots", "Big"}, {"Robots", "Big"}, {"Robots", "Big"}},
        {{"Robots"}, {"Robots"}, {"Robots"}},
        // A voice: no selected category, but the category that holds it.
        {{"Robots", "Big", "Bolt"}, {}, {"Robots", "Big"}},
    };
    for (const Case& c : cases) {
        NSTreeNode* item = Find(c.select);
        ASSERT_NE(item, nullptr);
        panel.TVSelectItem(kIdVoiceTree, item);
        VCategory selected, ofItem;
        panel.GetSelectedCategory(&selected);
        panel.GetCategoryFromItem(item, &ofItem);
        EXPECT_EQ(PathOf(selected), c.selectedCategory) << c.select.back();
        EXPECT_EQ(PathOf(ofItem), c.categoryOfItem) << c.select.back();
    }
    panel.TVSelectItem(kIdVoiceTree, nullptr);
    VCategory none;
    panel.GetSelectedCategory(&none);
    EXPECT_TRUE(none.IsEmpty());
    panel.GetCategoryFromItem(nullptr, &none);
    EXPECT_TRUE(none.IsEmpty());
}

TEST_F(VoiceTreeTest, DraggingMovesUserVoicesOnly)
{
    AddCategory({"Robots", "Big"});
    VVoice* bolt = AddVoice("Bolt", {"Robots", "Big"});
    VVoice* stock = AddVoice("Stock", {"People"}, true);
    VVoice* anna = AddVoice("Anna", {"Fantasy"});
    Open();

    // Onto a voice: into that voice's category; the owner is asked to save the moved voice.
    panel.TVSelectItem(kIdVoiceTree, Find({"Robots", "Big", "Bolt"}));
    panel.EvTVDragFinish(kIdVoiceTree, Find({"Fantasy", "Anna"}));
    EXPECT_EQ(PathOf(bolt->category), (Path{"Fantasy"}));
    ASSERT_EQ(Count(kVMsgSaveVoice), 1);
    EXPECT_EQ(messages.back().second, reinterpret_cast<long>(bolt));
    EXPECT_NE(Find({"Fantasy", "Bolt"}), nullptr);  // the tree was rebuilt

    // Onto a nested category.
    panel.TVSelectItem(kIdVoiceTree, Find({"Fantasy", "Anna"}));
    panel.EvTVDragFinish(kIdVoiceTree, Find({"Robots", "Big"}));
    EXPECT_EQ(PathOf(anna->category), (Path{"Robots", "Big"}));

    // A shipped voice and a category stay where they are.
    const int saves = Count(kVMsgSaveVoice);
    panel.TVSelectItem(kIdVoiceTree, Find({"People", "Stock"}));
    panel.EvTVDragFinish(kIdVoiceTree, Find({"Effects"}));
    EXPECT_EQ(PathOf(stock->category), (Path{"People"}));
    panel.TVSelectItem(kIdVoiceTree, Find({"Robots"}));
    panel.EvTVDragFinish(kIdVoiceTree, Find({"Effects"}));
    EXPECT_NE(Find({"Robots", "Big"}), nullptr);
    EXPECT_EQ(Count(kVMsgSaveVoice), saves);
}

}  // namespace
