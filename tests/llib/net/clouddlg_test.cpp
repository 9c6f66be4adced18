// ctest-labels: net gui acceptance
// ctest-links: X11
// The cloud dialogs on a private X display against python3 HTTPS stand-ins with the test CA: the
// upload run signs in through the test browser, lists the root in the upload dialog and uploads a
// recording whose sha256 the stand-in checks; the explorer opens a start path level by level, grows
// its tree and drops folders the service no longer has; the upload dialog cleans names, adds the
// chosen format and remembers it; a Google Drive run lists the drive and uploads into the opened folder.
#include <llib/data/lsettings.h>
#include <llib/net/lclouddlg.h>
#include <llib/net/ldropbox.h>
#include <llib/net/lgoogledrive.h>

#include <gtest/gtest.h>
#include <platform/ui.h>

#include <string>
#include <vector>

#include "../ui/guitest.h"
#include "cloudfixture.h"
#include "testsupport.h"

namespace {

// The tree's items below a node as "name(child child)" text.
std::string TreeText(LCloudExplorer& d, NSTreeNode* node) {
    // Each level of the recursion has its own buffer, and the text is copied into `out` before the
    // children are visited. A leaf comes back as its bare name; a root holding Music (with Live
    // inside) and Notes gives "/(Music(Live) Notes)".
    char text[260];
    std::string out = d.TVGetText(LCloudExplorer::kIdFolders, node, text);
    std::string inner;
    // Walks the siblings in the order the tree shows them, so the expected strings also check the
    // order. Folders the dialog has not listed yet have no children here and print as leaves.
    for (NSTreeNode* c = d.TVGetFirstChild(LCloudExplorer::kIdFolders, node); c;
         c = d.TVGetNextChild(LCloudExplorer::kIdFolders, c))
        inner += (inner.empty() ? "" : " ") + TreeText(d, c);
    return inner.empty() ? out : out + "(" + inner + ")";
}

// The list's rows as "name size" lines.
std::string Rows(LCloudExplorer& d) {
    // Both columns are taken as displayed text, so a size reads "2 kB" and not a byte count. An
    // empty list gives an empty string.
    std::string out;
    for (unsigned long r = 0; r < d.LVGetCount(LCloudExplorer::kIdFiles); ++r) {
        char name[260], size[260];
        d.LVGetColumnString(LCloudExplorer::kIdFiles, int(r), 0, name);
        d.LVGetColumnString(LCloudExplorer::kIdFiles, int(r), 1, size);
        out += std::string(name) + " " + size + "\n";
    }
    return out;
}

// Gives the first row whose name matches exactly, case included, or -1 when there is none. The
// callers pass the result straight to LVSetCurSel, so the row has to be in the folder shown at
// that moment.
int RowOf(LCloudExplorer& d, const char* name) {
    for (unsigned long r = 0; r < d.LVGetCount(LCloudExplorer::kIdFiles); ++r) {
        char text[260];
        if (std::string(d.LVGetColumnString(LCloudExplorer::kIdFiles, int(r), 0, text)) == name) return int(r);
    }
    return -1;
}

// Without a handle or a window the caption is empty, so a dialog that is not up fails the
// comparison in the test instead of dereferencing null.
std::string Caption(LCloudExplorer& d) {
    platform::ui::Window* w = d.GetHandle() ? d.GetHandle()->GetWindow() : nullptr;
    return w ? w->Title() : std::string();
}

// The buffer starts as an empty string, so it holds valid text even if the call writes nothing.
std::string NameField(LCloudExplorer& d) {
    char text[260] = "";
    d.GetText(LCloudExplorerUpload::kIdName, text, sizeof text);
    return text;
}

class DropboxUploadRun : public cloudtest::CloudStandIn {
protected:
    void SetUp() override { Start("dropbox_server.py", "DropboxV2", {"AuthHost", "APIHost", "ContentHost"}); }
};

class CloudTree : public cloudtest::CloudStandIn {
protected:
    void SetUp() override {
        Start("cloudtree_server.py", "DropboxV2", {"AuthHost", "APIHost", "ContentHost"});
        ASSERT_TRUE(LUserSettingSetPassword("DropboxV2", "Token", "good-token"));
        box.SetAccessTokenFromRegistry();
    }
    // How many listings of `folder` the stand-in saw (the first page of each).
    int Listings(const std::string& folder) {
        // The root is asked for as "", so Listings("") counts the root. Follow-up pages go to
        // another address and are not counted. The folder is pasted into a quoted python string
        // and must hold no quote; stoi stops at the newline that print adds.
        return std::stoi(Query("print(sum(1 for x in entries if x.get('path')=='/2/files/list_folder' and "
                               "x['body']['path']=='" + folder + "'))"));
    }
    LDropBox box;
};

}  // namespace

TEST_F(DropboxUploadRun, SignsInListsTheRootAndUploadsTheRecordingWhole) {
    // No token stored: the check finds none and the run signs in through the browser.
    std::string local = dir / "Recording 1.wav";
    std::string data;
    // The shifted term changes every 128 bytes, so each byte differs from the one 128 places
    // further on. Neighbouring blocks are therefore unlike, and a block sent twice or out of place
    // would show in the sha256.
    for (int i = 0; i < 300000; ++i) data += char((i * 31) ^ (i >> 7));
    qtest::WriteFile(local, data);
    LDropBox service;
    service.SetAccessTokenFromRegistry();
    std::string caption, rows, tree, name, format;
    bool okEnabled = false;
    LCloudUploadRunHooks hooks;
    // The hook runs while the dialog is open. Everything is copied out first and compared after
    // the run, because the last command ends the dialog and its controls.
    hooks.dialogReady = [&](LCloudExplorerUpload& d) {
        char text[260];
        caption = Caption(d);
        rows = Rows(d);
        tree = TreeText(d, d.TVGetRoot(LCloudExplorer::kIdFolders));
        name = NameField(d);
        format = d.PDLGetText(LCloudExplorerUpload::kIdFormat, text);
        okEnabled = LMacWindow::IsControlEnabled(d.GetControlHandle(kCmdOk));
        d.SendCommand(kCmdOk);
    };
    std::vector<std::string> alerts;
    hooks.alert = [&](const char* headline, const char* text) { alerts.push_back(std::string(headline) + ": " + text); };
    // The one call covers sign-in, dialog and upload; the hooks stand in for the user, so nothing
    // waits for input.
    EXPECT_EQ(LCloudUploadRun(nullptr, service, {local}, hooks), "Upload completed");
    EXPECT_TRUE(alerts.empty());
    EXPECT_STREQ(service.GetAccessToken(), "good-token");
    EXPECT_EQ(caption, "Dropbox: Save File As");
    EXPECT_EQ(tree, "/(Takes)");
    EXPECT_EQ(rows, "big.wav 4882812 kB\nb.wav 0 kB\n");
    EXPECT_EQ(name, "Recording 1.wav");
    EXPECT_EQ(format, ".wav");
    EXPECT_TRUE(okEnabled);
    qtest::RunResult sum = qtest::Run({"sha256sum", local});
    EXPECT_EQ(Query("e=[x for x in entries if 'stored' in x]\nprint(len(e),e[0]['stored'],e[0]['sha256'],e[0]['mode'])"),
              "1 /Recording 1.wav " + sum.out.substr(0, 64) + " overwrite\n");
    // One listing for the whole run: the root is not asked for twice, and the folder Takes is not
    // listed just because it appears in the tree.
    EXPECT_EQ(Query("print(sum(1 for x in entries if x.get('path')=='/2/files/list_folder'))"), "1\n");

    // A refused upload is reported and the run goes on; Cancel in the dialog ends the run.
    int opened = 0;
    hooks.dialogReady = [&](LCloudExplorerUpload& d) {
        if (opened++ == 0) d.SetText(LCloudExplorerUpload::kIdName, "conflict");
        d.SendCommand(opened == 1 ? kCmdOk : kCmdCancel);
    };
    // Three files are given but two dialogs open, as the Cancel for the second file drops the
    // third as well. A cancelled run returns an empty text, even though an earlier file was
    // already tried.
    EXPECT_EQ(LCloudUploadRun(nullptr, service, {local, local, local}, hooks), "");
    EXPECT_EQ(opened, 2);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Upload Failed: Upload to Dropbox did not complete successfully.");
}

TEST_F(DropboxUploadRun, ADeclinedSignInEndsTheRunBeforeAnyDialog) {
    LDropBox service;
    browserSuffix = "&deny=1";
    bool dialog = false;
    LCloudUploadRunHooks hooks;
    // A dialog that opened by mistake is cancelled at once, so the test would fail on the flag
    // instead of waiting for a user.
    hooks.dialogReady = [&](LCloudExplorerUpload& d) {
        dialog = true;
        d.SendCommand(kCmdCancel);
    };
    // The local file is not created: the run ends at the sign-in, and declining gives the same
    // empty result as Cancel.
    EXPECT_EQ(LCloudUploadRun(nullptr, service, {dir / "x.wav"}, hooks), "");
    EXPECT_FALSE(dialog);
    EXPECT_EQ(Query("print(sum(1 for x in entries if 'stored' in x))"), "0\n");
}

TEST_F(CloudTree, StartPathOpensLevelByLevelAndShowsOnlyTheLastFolder) {
    LCloudExplorer dialog(box, nullptr, "/Music/Live");
    std::string tree, rows, folder;
    // The hook is called when the start path has already been opened, so the tree, the rows and
    // the current folder can be read without further waiting.
    dialog.onReady = [&](LCloudExplorer& d) {
        tree = TreeText(d, d.TVGetRoot(LCloudExplorer::kIdFolders));
        rows = Rows(d);
        folder = d.GetCurrentFolder();
        d.SendCommand(kCmdCancel);
    };
    EXPECT_FALSE(dialog.Open(nullptr, "CloudExplorer"));
    // Old is known because Live itself was listed, and Notes came with the root's listing. Notes
    // was not opened, so it stands here without children.
    EXPECT_EQ(tree, "/(Music(Live(Old)) Notes)");
    EXPECT_EQ(folder, "/Music/Live");
    EXPECT_EQ(rows, "encore.wav 4 kB\n");
    // The root, Music and Live were each listed once (each in two pages).
    EXPECT_EQ(Listings(""), 1);
    EXPECT_EQ(Listings("/Music"), 1);
    EXPECT_EQ(Listings("/Music/Live"), 1);
    EXPECT_EQ(Query("print(sum(1 for x in entries if x.get('path')=='/2/files/list_folder/continue'))"), "3\n");

    // A path that does not exist opens as far as it does.
    LCloudExplorer partial(box, "Browse", "/Notes/Missing/Deeper");
    partial.onReady = [&](LCloudExplorer& d) {
        folder = d.GetCurrentFolder();
        rows = Rows(d);
        d.SendCommand(kCmdCancel);
    };
    EXPECT_FALSE(partial.Open(nullptr, "CloudExplorer"));
    // Missing is not among the folders of Notes, so the walk ends there. Notes stays the current
    // folder and its files fill the list, with no failure for the rest of the path.
    EXPECT_EQ(folder, "/Notes");
    EXPECT_EQ(rows, "a.txt 0 kB\n");
}

TEST_F(CloudTree, FoldersGoneFromTheServiceLeaveTheTreeAndFileRowsCloseWithOk) {
    LCloudExplorer dialog(box, nullptr, "/");
    std::string before, after, rootRows, musicRows;
    // Set to false as the last step of the hook, so the check after Open shows that the hook ran
    // to its end.
    bool closedOnFolderRow = true;
    dialog.onReady = [&](LCloudExplorer& d) {
        NSTreeNode* root = d.TVGetRoot(LCloudExplorer::kIdFolders);
        rootRows = Rows(d);
        // Selecting a node lists its folder before the call returns, which is why the next line
        // can read Music's files. The root's rows have to be taken before this.
        d.TVSelectItem(LCloudExplorer::kIdFolders, d.FindChild(root, "Music"));
        musicRows = Rows(d);
        // Music now shows Live, found by listing Music. Live has not been opened, so its own
        // subfolder Old is still unknown and missing from the text.
        before = TreeText(d, root);
        // The stand-in drops the folder Notes; listing the root again removes it from the tree.
        qtest::Run({"python3", "-c",
                    "import json,ssl,sys,urllib.request\n"
                    "ctx=ssl.create_default_context(cafile=sys.argv[2])\n"
                    "r=urllib.request.Request('https://'+sys.argv[1]+'/test/remove',data=b'{\"path\":\"/Notes\"}',"
                    "headers={'Content-Type':'application/json','Authorization':'Bearer good-token'})\n"
                    "urllib.request.urlopen(r,context=ctx).read()\n",
                    host, pki->dir / "ca.pem"});
        // The root node stays valid across its second listing, and Music keeps the child it
        // already had. The listing is merged into the tree and does not rebuild it.
        d.TVSelectItem(LCloudExplorer::kIdFolders, root);
        after = TreeText(d, root);
        // Double-clicking a file row closes the dialog with OK.
        d.LVSetCurSel(LCloudExplorer::kIdFiles, RowOf(d, "root.wav"));
        // The command carries no row and works on the current selection, so the row is selected
        // first.
        d.Command(LCloudExplorer::kCmFileDoubleClick, 0);
        closedOnFolderRow = false;
    };
    EXPECT_TRUE(dialog.Open(nullptr, "CloudExplorer"));
    EXPECT_FALSE(closedOnFolderRow);
    EXPECT_EQ(rootRows, "Band.WAV 0 kB\nroot.wav 2 kB\n");
    EXPECT_EQ(musicRows, "song.wav 2 kB\n");
    EXPECT_EQ(before, "/(Music(Live) Notes)");
    EXPECT_EQ(after, "/(Music(Live))");
    // The chosen entry can still be read once the dialog has closed. It holds the full remote
    // path, not just the name shown in the row.
    ASSERT_NE(dialog.SelectedFileGet(), nullptr);
    EXPECT_STREQ(dialog.SelectedFileGet()->path, "/root.wav");
}

TEST_F(CloudTree, UploadDialogNamesFormatsAndTheRememberedChoice) {
    // The dialog gets no count, so the list must end with a null pointer. The first entry is the
    // format used when nothing else was chosen.
    const char* formats[] = {".wav", ".mp3", nullptr};
    // An offered extension is recognised whatever its case, so TAKE.WAV stays as typed. "take" and
    // "take.ogg" carry no offered one and get ".wav" added. In the last case the leading dots, the
    // backslash, the colon and the slash drop out, leaving abc, and then the extension follows.
    struct Case {
        const char* typed;
        const char* folder;  // opened before OK, or null
        const char* output;
    } cases[] = {
        {"Recording 1.wav", nullptr, "/Recording 1.wav"},
        {"Recording 1.wav", "Music", "/Music/Recording 1.wav"},
        {"take", nullptr, "/take.wav"},
        {"TAKE.WAV", nullptr, "/TAKE.WAV"},
        {"take.ogg", nullptr, "/take.ogg.wav"},
        {"..a\\b:c/", nullptr, "/abc.wav"},
    };
    for (const Case& c : cases) {
        char output[260] = "";
        LCloudExplorerUpload dialog(box, nullptr, "/");
        dialog.formats = formats;
        // OK writes the full remote path into this buffer of the caller, so it has to outlive
        // Open.
        dialog.output = output;
        dialog.name = "proposed.wav";
        std::string shown, caption;
        dialog.onReady = [&](LCloudExplorer& e) {
            // The hook is declared for the base dialog. The cast is valid because the object that
            // calls it is the upload dialog made above.
            auto& d = static_cast<LCloudExplorerUpload&>(e);
            caption = Caption(d);
            if (c.folder)
                d.TVSelectItem(LCloudExplorer::kIdFolders, d.FindChild(d.TVGetRoot(LCloudExplorer::kIdFolders), c.folder));
            d.SetText(LCloudExplorerUpload::kIdName, c.typed);
            d.SendCommand(kCmdOk);
            // OK puts the cleaned name back into the field, which is still readable inside the
            // hook. The field gets "abc" while the extension goes into the output path alone.
            shown = NameField(d);
        };
        EXPECT_TRUE(dialog.Open(nullptr, "CloudExplorer")) << c.typed;
        EXPECT_STREQ(output, c.output) << c.typed;
        EXPECT_EQ(caption, "Upload File");
        if (std::string(c.typed).find(':') != std::string::npos) { EXPECT_EQ(shown, "abc"); }
    }

    // An unusable name is refused with the alert and the dialog stays; OK is disabled while the field
    // is empty; a chosen format replaces an offered extension and is selected first next time.
    char output[260] = "kept";
    std::vector<std::string> alerts;
    std::string afterFormat, afterPlain, afterClick;
    // Starts as true so that the expected false has to come from the hook.
    bool okWhileEmpty = true;
    {
        LCloudExplorerUpload dialog(box, "Dropbox: Save File As", "/");
        dialog.formats = formats;
        dialog.output = output;
        dialog.onAlert = [&](const char* h, const char* t) { alerts.push_back(std::string(h) + " " + t); };
        dialog.onReady = [&](LCloudExplorer& e) {
            auto& d = static_cast<LCloudExplorerUpload&>(e);
            // This dialog was given no name, so the field is empty. Sending the field's own
            // command makes the dialog react as to an edit before the state of OK is read.
            d.Command(LCloudExplorerUpload::kIdName, 0);
            okWhileEmpty = LMacWindow::IsControlEnabled(d.GetControlHandle(kCmdOk));
            // Nothing is left of "..." once the dots are stripped. OK raises the alert and returns
            // with the dialog open, so the steps below go on in the same dialog.
            d.SetText(LCloudExplorerUpload::kIdName, "...");
            d.SendCommand(kCmdOk);
            d.SetText(LCloudExplorerUpload::kIdName, "song.WAV");
            // Index 1 is ".mp3". The test follows the selection with the change command, which
            // makes the dialog adjust the name: song.WAV becomes song.mp3, while ".txt" is not an
            // offered extension and stays, giving plain.txt.mp3.
            d.PDLSetCurSel(LCloudExplorerUpload::kIdFormat, 1);
            d.Command(LCloudExplorerUpload::kCmFormatChange, 0);
            afterFormat = NameField(d);
            d.SetText(LCloudExplorerUpload::kIdName, "plain.txt");
            d.Command(LCloudExplorerUpload::kCmFormatChange, 0);
            afterPlain = NameField(d);
            // Picking an existing file takes over its name without the extension. With ".mp3"
            // still chosen, OK then gives /root.mp3 and not the /root.wav that was clicked.
            d.LVSetCurSel(LCloudExplorer::kIdFiles, RowOf(d, "root.wav"));
            d.Command(LCloudExplorer::kCmFileSelChange, 0);
            afterClick = NameField(d);
            d.SendCommand(kCmdOk);
        };
        EXPECT_TRUE(dialog.Open(nullptr, "CloudExplorer"));
    }
    EXPECT_FALSE(okWhileEmpty);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "No valid file name provided. Please enter a valid name for the file you are saving.");
    EXPECT_EQ(afterFormat, "song.mp3");
    EXPECT_EQ(afterPlain, "plain.txt.mp3");
    EXPECT_EQ(afterClick, "root");
    EXPECT_STREQ(output, "/root.mp3");
    char stored[260] = "";
    // The choice is stored as the extension's text, not as an index, so it still fits if the list
    // of formats changes its order.
    LUserSettingGetString("Cloud", "FileFormat", "", stored);
    EXPECT_STREQ(stored, ".mp3");
    std::string first;
    LCloudExplorerUpload again(box, nullptr, "/");
    again.formats = formats;
    again.output = output;
    again.onReady = [&](LCloudExplorer& d) {
        char text[260];
        first = d.PDLGetText(LCloudExplorerUpload::kIdFormat, text);
        d.SendCommand(kCmdCancel);
    };
    // The list passed in still begins with ".wav", so ".mp3" as the selected entry comes from the
    // settings. Cancel leaves the caller's buffer with the earlier path.
    EXPECT_FALSE(again.Open(nullptr, "CloudExplorer"));
    EXPECT_EQ(first, ".mp3");
    EXPECT_STREQ(output, "/root.mp3");
}

// A typed name is taken whole or refused with an alert the user sees, never cut: the remote path
// (at most 259 bytes) fits exactly, or OK says it is too long and the dialog stays.
TEST_F(CloudTree, UploadDialogRefusesANameTooLongInsteadOfCuttingIt) {
    const char* formats[] = {".wav", nullptr};
    // The slash in front and the closing null count too: 258 typed bytes make a path of 259 and
    // fill the 260-byte buffer, while 259 would need 261. The 5000-byte case is far beyond the
    // buffer, so a name cut to fit would show up as taken.
    struct Case {
        size_t typed;  // bytes of the typed name (with ".wav")
        bool taken;
    } cases[] = {{10, true}, {258, true}, {259, false}, {300, false}, {5000, false}};
    for (const Case& c : cases) {
        // Subtracting the four bytes of ".wav" needs every case to be at least 4, or the unsigned
        // length would wrap round.
        const std::string typed = std::string(c.typed - 4, 'n') + ".wav";
        char output[260] = "kept";
        std::vector<std::string> alerts;
        bool stayed = false;
        LCloudExplorerUpload dialog(box, nullptr, "/");
        dialog.formats = formats;
        dialog.output = output;
        dialog.onAlert = [&](const char* h, const char*) { alerts.push_back(h); };
        dialog.onReady = [&](LCloudExplorer& e) {
            auto& d = static_cast<LCloudExplorerUpload&>(e);
            d.SetText(LCloudExplorerUpload::kIdName, typed.c_str());
            d.SendCommand(kCmdOk);
            // The alert is raised before SendCommand returns, so it already tells whether OK was
            // refused. In that case Cancel is needed for Open to return at all; otherwise the
            // dialog has ended already.
            stayed = !alerts.empty();
            if (stayed) d.SendCommand(kCmdCancel);
        };
        EXPECT_EQ(dialog.Open(nullptr, "CloudExplorer"), c.taken) << c.typed;
        if (c.taken) {
            EXPECT_EQ(std::string(output), "/" + typed) << c.typed;
            EXPECT_TRUE(alerts.empty()) << c.typed;
        } else {
            // A refused name leaves the caller's buffer as it was, without even a partial path.
            EXPECT_STREQ(output, "kept") << c.typed;
            EXPECT_TRUE(stayed) << c.typed;
            ASSERT_EQ(alerts.size(), 1u) << c.typed;
            EXPECT_EQ(alerts[0], "The file's path is too long.") << c.typed;
        }
    }
}

namespace {
// A fixed clock makes the time left on the token the same in every run, however slow the machine.
time_t DriveClock() { return 1700000000; }

class DriveUploadRun : public cloudtest::CloudStandIn {
protected:
    void SetUp() override {
        Start("gdrive_server.py", "GoogleDrive", {"AuthHost", "APIHost"});
        LGoogleAuthNow = DriveClock;
        // Signed in, with an hour of the token left: no sign-in, no renewal.
        ASSERT_TRUE(LUserSettingSetPassword(LGoogleDrive::kSection, "AccessToken", "at-cached"));
        ASSERT_TRUE(LUserSettingSetPassword(LGoogleDrive::kSection, "RefreshToken", "rt-1"));
        // The expiry is stored as decimal text: 1700000000 + 3600 gives "1700003600". It is
        // computed from the same clock that the client was just given; with the real time the
        // token would count as expired.
        ASSERT_TRUE(LUserSettingSetString(LGoogleDrive::kSection, "AccessTokenExpires",
                                          std::to_string(DriveClock() + 3600).c_str()));
        ASSERT_TRUE(LUserSettingSetString(LGoogleDrive::kSection, "Scopes", LGoogleDrive::ScopeIdentifier(0).c_str()));
    }
};
}  // namespace

TEST_F(DriveUploadRun, ListsTheDriveFoldersAndUploadsIntoTheOpenedOne) {
    std::string local = dir / "Recording 2.wav";
    std::string data(70000, '\0');
    // The shifted term adds one every 512 bytes, so each byte differs from the one 512 places on
    // and a misplaced block changes the digest.
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 13 + (i >> 9));
    qtest::WriteFile(local, data);
    // No call loads the token as for Dropbox: this client finds what SetUp stored by itself.
    LGoogleDrive drive;
    std::string caption, rootTree, rows;
    LCloudUploadRunHooks hooks;
    hooks.dialogReady = [&](LCloudExplorerUpload& d) {
        caption = Caption(d);
        NSTreeNode* root = d.TVGetRoot(LCloudExplorer::kIdFolders);
        rootTree = TreeText(d, root);
        // The folder is opened before OK, as the current folder decides where the upload goes.
        d.TVSelectItem(LCloudExplorer::kIdFolders, d.FindChild(root, "Takes"));
        rows = Rows(d);
        d.SendCommand(kCmdOk);
    };
    hooks.alert = [&](const char* h, const char* t) { ADD_FAILURE() << h << " " << t; };
    EXPECT_EQ(LCloudUploadRun(nullptr, drive, {local}, hooks), "Upload completed");
    EXPECT_EQ(caption, "Google Drive: Save File As");
    EXPECT_EQ(rootTree, "/(Link Takes a_b)");
    // 5859375 kB times 1024 is about 6000000000 bytes, so the size must have passed through
    // without being cut to 32 bits.
    EXPECT_EQ(rows, "take.wav 5859375 kB\n");
    qtest::RunResult sum = qtest::Run({"sha256sum", local});
    // The upload has two parts, the JSON description and the file's bytes. The opened folder
    // travels as the id F1 in `parents` and not as a path, so the title is the bare file name.
    EXPECT_EQ(Query("u=[x for x in entries if x['path'].startswith('/upload')]\n"
                    "print(len(u),u[0]['parts'][0]['text'].strip(),u[0]['parts'][1]['sha256'],u[0]['length_ok'])"),
              "1 {\"title\":\"Recording 2.wav\",\"parents\":[{\"id\":\"F1\"}]} " + sum.out.substr(0, 64) + " True\n");
}
