// ctest-labels: voices
// ctest-links: quelor_app
// The main dialog's way out without a window: the question about each unsaved voice of the user's
// own (the answers scripted), what is saved or discarded by each answer and by the "for all" box,
// and a voice that cannot be written keeping the program open instead of being lost.
#include <gtest/gtest.h>

#include <llib/core/lfile.h>

#include <mainwindow/maindialog.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "testsupport.h"

namespace {

struct Answer {
    int answer;
    bool all;
};

// A dialog with four voices: two changed voices of the user's own, a changed stock voice and an
// unchanged voice of the user's own.
class ExitFixture {
public:
    ExitFixture()
    {
        for (const char* name : {"Beta", "Alpha", "Stock", "Clean"}) {
            auto* v = new VVoice(name);
            v->bDirty = std::string(name) != "Clean";
            v->bBuiltIn = std::string(name) == "Stock";
            dialog.data.voices.AddTail(v);
        }
        dialog.askUnsavedVoice = [this](const char* name, bool& all) {
            asked.push_back(name);
            if (next >= answers.size()) return int(MainDialog::kAnswerCancel);
            all = answers[next].all;
            return answers[next++].answer;
        };
        dialog.showAlert = [this](const char* text, const char* title) { alerts.push_back(title); };
    }

    std::string UserFile(const char* name) const
    {
        char folder[kLFilePathSize];
        LFile::GetUserDataFolderApp(folder);
        return std::string(folder) + "/" + name + ".quelor";
    }
    bool Saved(const char* name) const { return LFile::TestFileExists(UserFile(name).c_str()); }
    bool Dirty(const char* name) const { return dialog.data.GetVoice(name)->bDirty; }

    qtest::ScopedHome home;
    MainDialog dialog;
    std::vector<Answer> answers;
    size_t next = 0;
    std::vector<std::string> asked, alerts;
};

constexpr int kYes = MainDialog::kAnswerYes, kNo = MainDialog::kAnswerNo, kCancel = MainDialog::kAnswerCancel;

}  // namespace

TEST(MainDialogExit, EachAnswerSavesOrKeepsWhatItSays)
{
    struct Case {
        const char* what;
        std::vector<Answer> answers;
        bool closes;
        std::vector<std::string> asked;
        bool betaSaved, alphaSaved;
    } cases[] = {
        {"yes, then no", {{kYes, false}, {kNo, false}}, true, {"Beta", "Alpha"}, true, false},
        {"no, then yes", {{kNo, false}, {kYes, false}}, true, {"Beta", "Alpha"}, false, true},
        {"cancel", {{kCancel, false}}, false, {"Beta"}, false, false},
        {"yes to all", {{kYes, true}}, true, {"Beta"}, true, true},
        {"no to all", {{kNo, true}}, true, {"Beta"}, false, false},
        {"yes, then cancel", {{kYes, false}, {kCancel, false}}, false, {"Beta", "Alpha"}, true, false},
    };
    for (const auto& c : cases) {
        ExitFixture f;
        f.answers = c.answers;
        EXPECT_EQ(f.dialog.CmCancel(), c.closes) << c.what;
        EXPECT_EQ(f.asked, c.asked) << c.what;  // never about a stock or an unchanged voice
        EXPECT_EQ(f.Saved("Beta"), c.betaSaved) << c.what;
        EXPECT_EQ(f.Saved("Alpha"), c.alphaSaved) << c.what;
        EXPECT_FALSE(f.Saved("Stock")) << c.what;
        EXPECT_FALSE(f.Saved("Clean")) << c.what;
        EXPECT_TRUE(f.alerts.empty()) << c.what;
    }
}

TEST(MainDialogExit, AVoiceThatCannotBeWrittenKeepsTheProgramOpen)
{
    for (const bool all : {false, true}) {
        ExitFixture f;
        // A folder stands where the voice's file would go: the write fails, for root too.
        ASSERT_TRUE(LFile::CreateFolderTree(f.UserFile("Beta").c_str()));
        f.answers = {{kYes, all}, {kYes, all}};
        EXPECT_FALSE(f.dialog.CmCancel()) << "the changes to Beta would be lost (all=" << all << ")";
        EXPECT_TRUE(f.Dirty("Beta"));
        EXPECT_EQ(f.alerts, std::vector<std::string>{"Voice Not Saved"});
        // With the way cleared, the next try saves and closes.
        ASSERT_EQ(rmdir(f.UserFile("Beta").c_str()), 0);
        f.answers = {{kYes, true}};
        f.next = 0;
        EXPECT_TRUE(f.dialog.CmCancel());
        EXPECT_TRUE(f.Saved("Beta"));
        EXPECT_TRUE(f.Saved("Alpha"));
    }
}

// Escape or the close box asks about each unsaved voice once: a voice answered "No" is not asked
// about again inside the quit that follows.
TEST(MainDialogExit, TheCloseBoxAsksAboutEachVoiceOnce)
{
    ExitFixture f;
    f.answers = {{kNo, false}, {kNo, false}, {kCancel, false}};
    f.dialog.Command(kCmdCancel, 0);
    EXPECT_EQ(f.asked, (std::vector<std::string>{"Beta", "Alpha"}));
    EXPECT_FALSE(f.Saved("Beta"));
    EXPECT_FALSE(f.Saved("Alpha"));
}
