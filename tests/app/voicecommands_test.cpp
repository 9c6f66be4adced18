// ctest-labels: voices app
// ctest-links: quelor_app
// The voice and category commands over voice files in a private home, driven through a host that
// answers the prompts and questions from a script and records the alerts, tips and what the window
// was asked to show: the names refused and their alerts, the files each command leaves on disk
// (read back by a fresh load), and that a failed write keeps the voice's file and unsaved changes.
#include <gtest/gtest.h>

#include <llib/core/lfile.h>
#include <llib/core/lfiletake.h>
#include <llib/effects/lspgain.h>

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "testsupport.h"
#include "voices/voicecommands.h"
#include "categorypath.h"
#include "mainwindow/voicepanel.h"

namespace {

using apptest::MakeCategory;
using apptest::Path;
using apptest::PathOf;

// The path lies inside the private home the fixture sets up, so call this only while the fixture
// is alive.
std::string UserFolder()
{
    char f[kLFilePathSize];
    VQuelorData::GetUserVoicesFolder(f);
    return f;
}

std::string SharedFolder()
{
    char f[kLFilePathSize];
    LFile::GetSharedDataFolderAppSubFolder(kVVoicesFolderName, f);
    return f;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
// Mirrors the naming of a user voice's file: voice "Bolt" is expected at the user folder plus
// "/Bolt.quelor". The name goes in as given, so its case has to match the file's where the file
// system tells cases apart.
std::string UserFile(const std::string& name) { return UserFolder() + "/" + name + ".quelor"; }

struct AlertRecord {
    std::string text, title;
};

// Answers come from queues the test fills before a command runs; what the command does to the
// window and engine is kept in plain fields to check afterwards. Nothing here judges a name or a
// voice, so every refusal seen in a test comes from the commands themselves.
class ScriptedHost : public VVoiceCommandsHost {
public:
    // Each prompt takes the next answer; a missing answer (or kCancel) cancels. What the prompt
    // showed when it opened is kept.
    static constexpr const char* kCancel = "\x01";
    // Used up from the front, one per prompt, across commands: an answer left over from one
    // command would be given to the next. Tests assign the whole queue, which drops any leftovers.
    std::deque<std::string> answers;
    std::vector<std::string> promptsShown, promptCaptions;
    std::vector<AlertRecord> alerts;
    // Replies to Ask, true for yes, used up from the front. With none left the reply is no, so a
    // command that needs consent does nothing unless the test grants it.
    std::deque<bool> questions;
    std::vector<std::string> questionTitles;
    VCategory selectedCategory;
    std::vector<std::string> tips;
    bool toolbarEnabled = true;
    bool effectWindowOpen = false;
    int treeUpdates = 0, restarts = 0, stops = 0;
    // A marker that is neither null nor a real voice and must not be dereferenced. Starting from
    // null, a check such as engineVoice == nullptr would pass even if the command never told the
    // engine anything.
    VVoice* engineVoice = reinterpret_cast<VVoice*>(1);
    VVoice* shown = reinterpret_cast<VVoice*>(1);
    VVoice* effectWindowVoice = nullptr;
    std::string importPath, exportPath;

    // The text buffer goes both ways: it brings in what the prompt opens with and takes the answer
    // away. On cancel it is left as it was.
    bool PromptName(char* text, const char* caption, const char* label, const char* topic) override
    {
        promptsShown.emplace_back(text);
        promptCaptions.emplace_back(caption);
        // Running out of answers cancels instead of failing, so a command that asks again after
        // each refused name comes to an end and cannot loop on the script.
        if (answers.empty()) return false;
        std::string a = answers.front();
        answers.pop_front();
        if (a == kCancel) return false;
        VCopyName(text, a.c_str());
        return true;
    }
    void Alert(const char* text, const char* title) override { alerts.push_back({text, title}); }
    bool Ask(const char* text, const char* title, const char* yes, const char* no, bool warning) override
    {
        // Kept before the reply is chosen, so a question is on record even when the script holds
        // no answer for it.
        questionTitles.emplace_back(title);
        if (questions.empty()) return false;
        bool a = questions.front();
        questions.pop_front();
        return a;
    }
    void GetSelectedCategory(VCategory* category) override { *category = selectedCategory; }
    void VoiceTreeUpdate() override { ++treeUpdates; }
    void DetailShowVoice(VVoice* voice) override { shown = voice; }
    void EngineSetVoice(VVoice* voice) override { engineVoice = voice; }
    void EngineStop() override { ++stops; }
    void EngineRestart() override { ++restarts; }
    // Selects the voice in the shared data, then gives it to engine and panel. It counts as a
    // restart, so restarts adds up these calls and those of EngineRestart, and a count of 0 rules
    // out both.
    void VoiceListChanged(VVoice* voice) override
    {
        data->SelectVoice(voice);
        engineVoice = shown = voice;
        ++restarts;
    }
    bool IsEffectChainWindowOpen() override { return effectWindowOpen; }
    void OpenEffectChainWindow(VVoice* voice) override
    {
        effectWindowOpen = true;
        effectWindowVoice = voice;
    }
    void EffectChainWindowShowVoice(VVoice* voice) override { effectWindowVoice = voice; }
    void EffectChainWindowClose() override
    {
        effectWindowOpen = false;
        effectWindowVoice = nullptr;
    }
    // One switch for the whole toolbar: the item id is ignored, so a test cannot turn off Save and
    // leave Delete on.
    bool IsToolBarItemEnabled(int) override { return toolbarEnabled; }
    void BubbleTipOnVoiceTree(const char* text) override { tips.emplace_back(text); }
    void BubbleTipOnToolBarItem(int id, const char* text, const char* heading) override
    {
        // The id is put before the text so that one list holds both kinds of tip and still tells
        // them apart: a tip on item 110 reads "110: ...", while one on the voice tree is the bare
        // text. The heading is not kept.
        tips.push_back(std::to_string(id) + ": " + text);
    }
    bool BrowseImportVoice(LFilePath& path) override
    {
        // An empty importPath plays the user closing the file dialog: the result is false and path
        // is not touched.
        return !importPath.empty() && LFileTakePath(path, importPath.c_str());
    }
    bool BrowseExportVoice(LFilePath& path) override
    {
        return !exportPath.empty() && LFileTakePath(path, exportPath.c_str());
    }

    // Set by the fixture's SetUp to the same data the commands work on. VoiceListChanged
    // dereferences it, so a host used without the fixture has to set it first.
    VQuelorData* data = nullptr;
};

class VoiceCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.data = &data;
        // An empty folder would turn a voice's path into "/Robot.quelor", at the root of the file
        // system, so the test stops here before anything is written.
        ASSERT_FALSE(UserFolder().empty());
        ASSERT_FALSE(SharedFolder().empty());
    }

    // A user voice file with a gain effect, or a shipped one.
    void WriteVoice(const std::string& name, const Path& category, bool stock = false, int effects = 1)
    {
        VVoice v(name.c_str());
        v.category = MakeCategory(category);
        // The number of effects is what later tells versions of a voice apart: files start with
        // one, a test adds a second in memory, and a chain count of 1 or 2 shows whether the edit
        // reached a given file.
        for (int i = 0; i < effects; ++i) v.chain.AddTail(new LSPGain);
        // Shipped voices differ in both folder and save call. A failed ASSERT here leaves only
        // this helper: the failure is recorded, but the calling test runs on.
        if (stock) {
            ASSERT_TRUE(v.SaveStockToSDF((SharedFolder() + "/" + name + ".quelor").c_str()));
        }
        else
            ASSERT_TRUE(v.SaveToSDF(UserFile(name).c_str()));
    }
    void WriteCategories(const std::vector<Path>& paths)
    {
        // Written through a separate VQuelorData, so the fixture's own data knows nothing of these
        // categories until Load. The order of paths becomes the order later read back.
        VQuelorData d;
        for (const Path& p : paths) d.categories.AddTail(new VCategory(MakeCategory(p)));
        ASSERT_TRUE(d.SaveCategories());
    }
    void Load()
    {
        // Categories come first because loading a voice also lists its category when that is
        // missing. Stored ones thus keep their order and those found only through voices follow,
        // as "Custom" does at the end of the lists below. Call this after the files are written.
        data.LoadCategories();
        data.LoadVoices();
    }
    // What a fresh start would find on disk.
    struct Disk {
        // Its own data, filled once by the constructor, so a Disk has to be made after the command
        // whose result it shows. Voices it returns belong to it: keep the Disk in a variable while
        // using them.
        VQuelorData d;
        Disk()
        {
            d.LoadCategories();
            d.LoadVoices();
        }
        VVoice* Voice(const char* name) { return d.GetVoice(name); }
        std::vector<Path> Categories()
        {
            std::vector<Path> out;
            for (VCategory* c = d.categories.head; c; c = c->next) out.push_back(PathOf(*c));
            return out;
        }
    };
    // Gathers the titles of all alerts since the host was made or its list was last cleared, not
    // only those of the latest command.
    std::vector<std::string> AlertTitles() const
    {
        std::vector<std::string> t;
        for (auto& a : host.alerts) t.push_back(a.title);
        return t;
    }

    // Members are built in this order and destroyed in reverse: the private home has to be in
    // place before data exists and outlast it, and commands needs both data and host.
    qtest::ScopedHome home;
    VQuelorData data;
    ScriptedHost host;
    VVoiceCommands commands{data, host};
};

TEST_F(VoiceCommandsTest, NamesAreTrimmedAndCheckedInOrder)
{
    WriteVoice("Robot", {"Custom"});
    Load();
    struct Case {
        const char* typed;
        // The trimmed name is read back from the buffer that was passed in, since ValidateName
        // edits it in place.
        const char* stored;  // after trimming; null when refused
        const char* title;
    };
    const Case cases[] = {
        {" Fresh  ", "Fresh", nullptr},
        {"   ", nullptr, "No name provided"},
        {"a/b", nullptr, "Invalid characters"},
        {"a\\b", nullptr, "Invalid characters"},
        {"a:b", nullptr, "Invalid characters"},
        {"a*b", nullptr, "Invalid characters"},
        {"a?b", nullptr, "Invalid characters"},
        {"rOBOT", nullptr, "Voice Name Already Exists"},
        {"Robot ", nullptr, "Voice Name Already Exists"},
    };
    for (const Case& c : cases) {
        // Without clearing, the check below for exactly one alert would count those of earlier
        // cases.
        host.alerts.clear();
        char name[260];
        VCopyName(name, c.typed);
        EXPECT_EQ(commands.ValidateName(name), c.stored != nullptr) << c.typed;
        if (c.stored) {
            EXPECT_STREQ(name, c.stored);
            EXPECT_TRUE(host.alerts.empty());
        } else {
            ASSERT_EQ(host.alerts.size(), 1u) << c.typed;
            EXPECT_EQ(host.alerts[0].title, c.title);
        }
    }
    char bad[260] = "x?";
    commands.ValidateName(bad);
    EXPECT_EQ(host.alerts.back().text,
              "That name contains invalid characters. You must choose a name without any of the following "
              "characters: / \\\\ * ? : ");
    // The existing voice is "Robot", found regardless of case, but the message quotes the name as
    // typed, 'ROBOT'.
    char taken[260] = "ROBOT";
    commands.ValidateName(taken);
    EXPECT_EQ(host.alerts.back().text, "The Voice name 'ROBOT' already exists. Please provide a different Voice name.");
    char empty[260] = "";
    commands.ValidateName(empty);
    EXPECT_EQ(host.alerts.back().text, "You must provide a name");
}

TEST_F(VoiceCommandsTest, NewVoiceGoesIntoTheSelectedCategoryAndIsSavedOnSave)
{
    WriteCategories({{"Robots"}});
    WriteVoice("Robot", {"Robots"});
    Load();
    host.selectedCategory = MakeCategory({"Robots"});
    // One VoiceNew call uses all four: three are refused, each with its own alert and a new
    // prompt, and the fourth is trimmed to "Fresh" and accepted.
    host.answers = {"", "Bad/Name", "robot", " Fresh "};
    commands.VoiceNew();
    EXPECT_EQ(AlertTitles(), (std::vector<std::string>{"No name provided", "Invalid characters",
                                                       "Voice Name Already Exists"}));
    // The prompt comes back with the text as typed (and trimmed where it was tested).
    EXPECT_EQ(host.promptsShown, (std::vector<std::string>{"", "", "Bad/Name", "robot"}));
    // A new voice is put at the head of the list, which is how the tests get hold of it.
    VVoice* fresh = data.voices.head;
    ASSERT_STREQ(fresh->szName, "Fresh");
    EXPECT_TRUE(fresh->bSelected && fresh->bDirty);
    EXPECT_EQ(PathOf(fresh->category), (Path{"Robots"}));
    EXPECT_EQ(host.engineVoice, fresh);
    EXPECT_EQ(host.shown, fresh);
    EXPECT_EQ(host.effectWindowVoice, fresh);
    EXPECT_EQ(host.restarts, 1);
    EXPECT_FALSE(Exists(UserFile("Fresh")));  // only Save writes it

    commands.SaveFile();
    EXPECT_FALSE(fresh->bDirty);
    Disk disk;
    ASSERT_NE(disk.Voice("Fresh"), nullptr);
    EXPECT_EQ(PathOf(disk.Voice("Fresh")->category), (Path{"Robots"}));

    // Without a selected category the voice goes into "Custom"; Cancel adds nothing.
    host.selectedCategory = VCategory();
    host.answers = {"Other"};
    commands.VoiceNew();
    EXPECT_EQ(PathOf(data.voices.head->category), (Path{"Custom"}));
    const uint64_t count = data.voices.Count();
    host.answers = {ScriptedHost::kCancel};
    commands.VoiceNew();
    EXPECT_EQ(data.voices.Count(), count);
}

TEST_F(VoiceCommandsTest, SaveWithoutAnythingToSaveShowsATip)
{
    WriteVoice("Robot", {"Custom"});
    Load();
    // Tips belong to the disabled toolbar item. The first save has no voice selected and points to
    // the tree; the second has an unchanged voice and points to item 110.
    host.toolbarEnabled = false;
    commands.SaveFile();
    data.SelectVoice("Robot");
    commands.SaveFile();
    EXPECT_EQ(host.tips, (std::vector<std::string>{"Select a voice to save",
                                                   "110: Make edits to a voice in order to save changes"}));
    host.tips.clear();
    host.toolbarEnabled = true;
    commands.SaveFile();
    // No voice has this name, which leaves none selected. Edit and Delete then stay silent as
    // well, because the toolbar counts as enabled.
    data.SelectVoice("nobody");
    commands.VoiceEdit();
    commands.VoiceDelete();
    EXPECT_TRUE(host.tips.empty());
}

TEST_F(VoiceCommandsTest, SaveAsNewOfAShippedVoiceTakesTheEditsIntoCustom)
{
    WriteCategories({{"People"}});
    WriteVoice("Stock", {"People"}, true, 1);
    Load();
    VVoice* stock = data.GetVoice("Stock");
    ASSERT_NE(stock, nullptr);
    ASSERT_TRUE(stock->bBuiltIn);
    data.SelectVoice(stock);
    // The file holds one effect, so the voice now has two in memory: the new voice must end up
    // with two and the shipped one go back to one.
    stock->chain.AddTail(new LSPGain);  // an edit
    stock->bDirty = true;

    // Saving under a new name words its refusals differently from VoiceNew, so the titles expected
    // below are not the ones ValidateName gives. The voice's own name, typed as "stock", is
    // refused too.
    host.answers = {"", "stock", "a/b", "Mine"};
    commands.SaveFile();  // a changed shipped voice is saved as a new one
    EXPECT_EQ(AlertTitles(), (std::vector<std::string>{"No Voice Name Provided", "Voice Name Already Exists",
                                                       "Invalid File Name"}));
    EXPECT_EQ(host.alerts[1].text, "The Voice name 'stock' already exists, Please provide a different Voice name.");
    EXPECT_EQ(host.promptsShown.front(), "Stock");

    VVoice* mine = data.voices.head;
    ASSERT_STREQ(mine->szName, "Mine");
    EXPECT_EQ(mine->chain.Count(), 2u);
    EXPECT_EQ(PathOf(mine->category), (Path{"Custom"}));
    EXPECT_FALSE(mine->bSelected);
    // The shipped voice is itself again and stays selected.
    EXPECT_EQ(stock->chain.Count(), 1u);
    EXPECT_FALSE(stock->bDirty);
    EXPECT_TRUE(stock->bSelected);
    EXPECT_EQ(PathOf(stock->category), (Path{"People"}));

    Disk disk;
    ASSERT_NE(disk.Voice("Mine"), nullptr);
    EXPECT_EQ(disk.Voice("Mine")->chain.Count(), 2u);
    EXPECT_EQ(disk.Voice("Stock")->chain.Count(), 1u);
}

TEST_F(VoiceCommandsTest, SaveAsNewKeepsAUserVoiceUnsavedAndInItsCategory)
{
    // Two categories share the deepest name "Big", so a copy or lookup that went by that name
    // alone could move the voice to Fantasy. The check on the whole path below would show it.
    WriteCategories({{"Robots", "Big"}, {"Fantasy", "Big"}});
    WriteVoice("Bolt", {"Robots", "Big"});
    Load();
    VVoice* bolt = data.GetVoice("Bolt");
    data.SelectVoice(bolt);
    bolt->chain.AddTail(new LSPGain);
    bolt->bDirty = true;
    host.answers = {"Bolt Copy"};
    commands.SaveAsNew();
    ASSERT_TRUE(Exists(UserFile("Bolt Copy")));
    // Writing the copy did not save the voice's own file, so its changes still count as unsaved,
    // and its own category is kept.
    EXPECT_TRUE(bolt->bDirty);
    EXPECT_TRUE(data.IsAnyVoiceDirty());
    EXPECT_EQ(PathOf(bolt->category), (Path{"Robots", "Big"}));
    Disk disk;
    EXPECT_EQ(disk.Voice("Bolt")->chain.Count(), 1u);
}

TEST_F(VoiceCommandsTest, RenameMovesTheFileAndAFailedWriteKeepsTheOldOne)
{
    WriteVoice("Bolt", {"Custom"});
    Load();
    data.SelectVoice("Bolt");
    VVoice* bolt = data.GetVoice("Bolt");

    // Its own name is refused as existing; then a name no file can have: the voice keeps its name
    // and its file, and the user hears of it.
    host.answers = {"bolt", ".hidden"};
    commands.VoiceRename();
    EXPECT_EQ(AlertTitles(), (std::vector<std::string>{"Voice Name Already Exists", "Voice Not Saved"}));
    EXPECT_STREQ(bolt->szName, "Bolt");
    EXPECT_TRUE(Exists(UserFile("Bolt")));

    host.answers = {"Bolt Two"};
    commands.VoiceRename();
    EXPECT_STREQ(bolt->szName, "Bolt Two");
    EXPECT_TRUE(Exists(UserFile("Bolt Two")));
    // If the old file stayed, the next start would load the voice twice, under both names.
    EXPECT_FALSE(Exists(UserFile("Bolt")));

    // A never saved voice is renamed in memory only; a shipped one not at all.
    host.answers = {"Unsaved"};
    // VoiceNew leaves its voice selected, so the rename below acts on it and no longer on "Bolt
    // Two".
    commands.VoiceNew();
    host.answers = {"Renamed"};
    commands.VoiceRename();
    EXPECT_STREQ(data.voices.head->szName, "Renamed");
    EXPECT_FALSE(Exists(UserFile("Renamed")));
}

TEST_F(VoiceCommandsTest, DeleteAsksThenRemovesTheFileAndFollowsTheNextVoice)
{
    WriteVoice("Alpha", {"Custom"});
    WriteVoice("Beta", {"Custom"});
    WriteVoice("Stock", {"People"}, true);
    Load();
    data.SelectVoice("Alpha");

    host.questions = {false};
    commands.VoiceDelete();
    EXPECT_TRUE(Exists(UserFile("Alpha")));
    EXPECT_EQ(host.questionTitles.back(), "Delete the voice?");

    host.questions = {true};
    // Set directly, so effectWindowVoice is still null: it can match the new selection below only
    // if the command passes the voice to the open window.
    host.effectWindowOpen = true;
    commands.VoiceDelete();
    EXPECT_FALSE(Exists(UserFile("Alpha")));
    EXPECT_EQ(data.GetVoice("Alpha"), nullptr);
    // Which voice comes next is left open; what counts is that the selection, the panel, the
    // engine and the effect window agree on it.
    VVoice* now = VGetSelectedVoice(data);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(host.shown, now);
    EXPECT_EQ(host.engineVoice, now);
    EXPECT_EQ(host.effectWindowVoice, now);
    // Covers both calls above: the delete answered with no must not have stopped the engine.
    EXPECT_EQ(host.stops, 1);

    // A shipped voice is not deleted (a tip when the toolbar's Delete is off).
    data.SelectVoice("Stock");
    host.toolbarEnabled = false;
    commands.VoiceDelete();
    EXPECT_NE(data.GetVoice("Stock"), nullptr);
    EXPECT_EQ(host.tips.back(), "111: Default voice cannot be deleted");
}

TEST_F(VoiceCommandsTest, DeletingTheLastVoiceLeavesNoneAndTheEngineStopped)
{
    WriteVoice("Only", {"Custom"});
    Load();
    data.SelectVoice("Only");
    host.effectWindowOpen = true;
    host.questions = {true};
    commands.VoiceDelete();
    EXPECT_TRUE(data.voices.IsEmpty());
    // Both pointers began as non-null markers, so null here proves the command cleared the panel
    // and the engine.
    EXPECT_EQ(host.shown, nullptr);
    EXPECT_EQ(host.engineVoice, nullptr);
    EXPECT_FALSE(host.effectWindowOpen);
    EXPECT_EQ(host.restarts, 0);
    EXPECT_FALSE(Exists(UserFile("Only")));
}

TEST_F(VoiceCommandsTest, ImportKeepsTheFileCategoryUnderItsOwnName)
{
    WriteCategories({{"Robots"}});
    Load();
    qtest::TempDir docs;
    const std::string file = docs.path() + "/Visitor.quelor";
    {
        VVoice v("Visitor");
        v.category = MakeCategory({"Aliens", "Grey"});
        v.chain.AddTail(new LSPGain);
        ASSERT_TRUE(v.SaveToSDF(file.c_str()));
    }
    host.importPath = file;
    host.answers = {"Visitor"};
    commands.ImportVoice();
    VVoice* visitor = data.GetVoice("Visitor");
    ASSERT_NE(visitor, nullptr);
    EXPECT_TRUE(visitor->bSelected);
    EXPECT_EQ(host.engineVoice, visitor);
    {
        Disk disk;
        EXPECT_EQ(disk.Categories(), (std::vector<Path>{{"Robots"}, {"Aliens", "Grey"}}));
        ASSERT_NE(disk.Voice("Visitor"), nullptr);
        EXPECT_EQ(PathOf(disk.Voice("Visitor")->category), (Path{"Aliens", "Grey"}));
    }

    // Under another name it takes the selected category; an existing name brings the file's name
    // back into the prompt.
    host.selectedCategory = MakeCategory({"Robots"});
    // "visitor" clashes with the voice just imported. The next prompt shows "Visitor", the name
    // from the file, whereas VoiceNew brings back what was typed.
    host.answers = {"visitor", "Guest"};
    commands.ImportVoice();
    EXPECT_EQ(host.promptsShown.back(), "Visitor");
    ASSERT_NE(data.GetVoice("Guest"), nullptr);
    EXPECT_EQ(PathOf(data.GetVoice("Guest")->category), (Path{"Robots"}));
    EXPECT_TRUE(Exists(UserFile("Guest")));

    // A file that is no voice file is refused, not imported empty.
    const std::string junk = docs.path() + "/Junk.quelor";
    qtest::WriteFile(junk, "not a voice");
    host.importPath = junk;
    // A valid name is ready, so the import cannot come to nothing merely because the prompt was
    // cancelled.
    host.answers = {"Junk"};
    const uint64_t count = data.voices.Count();
    commands.ImportVoice();
    EXPECT_EQ(data.voices.Count(), count);
    EXPECT_EQ(host.alerts.back().title, "Import Voice");
    EXPECT_FALSE(Exists(UserFile("Junk")));
}

TEST_F(VoiceCommandsTest, CategoriesAreCreatedRenamedAndDeletedOnDisk)
{
    WriteCategories({{"Robots"}, {"Robots", "Big"}});
    WriteVoice("Bolt", {"Robots"});
    WriteVoice("Giant", {"Robots", "Big"});
    WriteVoice("Keep", {"Custom"});  // loading a voice of "Custom" lists it (never stored)
    Load();

    // New: a name of a category in another case is refused, and so is a voice's name.
    host.answers = {"robots", "bolt", "Aliens"};
    commands.CategoryNew();
    EXPECT_EQ(AlertTitles(), (std::vector<std::string>{"Category Name Already Exists", "Voice Name Already Exists"}));
    EXPECT_EQ(host.alerts[0].text,
              "The category name 'robots' already exists. Please provide a different category name.");
    EXPECT_EQ(Disk().Categories(), (std::vector<Path>{{"Robots"}, {"Robots", "Big"}, {"Aliens"}, {"Custom"}}));

    // Rename: every voice under it follows, on disk as well.
    host.selectedCategory = MakeCategory({"Robots"});
    host.answers = {"Machines"};
    commands.CategoryRename();
    {
        Disk disk;
        // Renaming keeps each category's place in the list and changes just the first part of the
        // path below it: Robots/Big becomes Machines/Big.
        EXPECT_EQ(disk.Categories(), (std::vector<Path>{{"Machines"}, {"Machines", "Big"}, {"Aliens"}, {"Custom"}}));
        EXPECT_EQ(PathOf(disk.Voice("Bolt")->category), (Path{"Machines"}));
        EXPECT_EQ(PathOf(disk.Voice("Giant")->category), (Path{"Machines", "Big"}));
    }

    // Delete: asked first; then the category, the one below it and their voices go.
    data.SelectVoice("Bolt");
    host.selectedCategory = MakeCategory({"Machines"});
    // One reply for each of the two CategoryDelete calls: the first must leave the files alone,
    // the second remove them.
    host.questions = {false, true};
    commands.CategoryDelete();
    EXPECT_TRUE(Exists(UserFile("Bolt")));
    commands.CategoryDelete();
    EXPECT_EQ(host.questionTitles.back(), "Delete Category?");
    EXPECT_FALSE(Exists(UserFile("Bolt")));
    EXPECT_FALSE(Exists(UserFile("Giant")));
    EXPECT_TRUE(Exists(UserFile("Keep")));
    EXPECT_EQ(Disk().Categories(), (std::vector<Path>{{"Aliens"}, {"Custom"}}));
    VVoice* now = VGetSelectedVoice(data);
    ASSERT_NE(now, nullptr);
    EXPECT_STREQ(now->szName, "Keep");
    EXPECT_EQ(host.engineVoice, now);
}

TEST_F(VoiceCommandsTest, ExportWritesACopyAndKeepsTheVoiceUnsaved)
{
    WriteVoice("Bolt", {"Custom"});
    Load();
    data.SelectVoice("Bolt");
    VVoice* bolt = data.GetVoice("Bolt");
    bolt->chain.AddTail(new LSPGain);
    bolt->bDirty = true;
    qtest::TempDir docs;
    host.exportPath = docs / "Shared Bolt.quelor";
    commands.ExportVoice();
    VVoice copy("x");
    ASSERT_TRUE(copy.LoadFromSDF(host.exportPath.c_str()));
    // Two effects, though Bolt's own file has one: the export writes the voice as it stands in
    // memory, unsaved edit included.
    EXPECT_EQ(copy.chain.Count(), 2u);
    // The voice's own file still lacks the edit, so the edit still counts as unsaved.
    EXPECT_TRUE(bolt->bDirty);
    // A place that cannot be written is reported.
    host.exportPath = docs / "missing folder/Bolt.quelor";
    commands.ExportVoice();
    ASSERT_FALSE(host.alerts.empty());
    EXPECT_EQ(host.alerts.back().title, "Export Failed");
    // No voice selected: the alert names the action.
    data.SelectVoice("nobody");
    commands.ExportVoice();
    EXPECT_EQ(host.alerts.back().text, "Please select a Voice to Export.");
}

TEST_F(VoiceCommandsTest, DefaultCategoriesAreKnownByTheirDeepestName)
{
    for (const char* name : {"People", "Fantasy", "Sci-Fi", "Strange & Silly", "Effects", "Locations", "Custom"})
        EXPECT_TRUE(VVoiceCommands::IsDefaultCategory(MakeCategory({name}))) << name;
    // Only the last part of the path decides: Robots/Custom counts as a default category,
    // People/Twins does not.
    EXPECT_TRUE(VVoiceCommands::IsDefaultCategory(MakeCategory({"Robots", "Custom"})));
    EXPECT_FALSE(VVoiceCommands::IsDefaultCategory(MakeCategory({"People", "Twins"})));
    // Case matters here, unlike in the checks for names already taken.
    EXPECT_FALSE(VVoiceCommands::IsDefaultCategory(MakeCategory({"custom"})));
    EXPECT_FALSE(VVoiceCommands::IsDefaultCategory(VCategory()));
}

}  // namespace
