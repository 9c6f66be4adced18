// ctest-labels: app net gui acceptance
// ctest-links: quelor_app X11
// The recordings browser's "Upload to Dropbox" on a private display against the python3 Dropbox
// stand-in with the test CA: with no token stored it signs in through the test browser, offers the
// recording's name and format in the upload dialog, uploads it whole (sha256 equal on the stand-in,
// overwrite mode) and says "Upload completed"; nothing selected, nothing happens.
#include <files/findnplaydlg.h>
#include <llib/data/lsettings.h>
#include <llib/net/lclouddlg.h>
#include <llib/ui/controls/llistview.h>

#include <sys/stat.h>

#include <string>

#include "../llib/net/cloudfixture.h"
#include "pulsefixture.h"
#include "testsupport.h"
// Last: it brings Xlib, whose macros clash with names of the library.
#include "../llib/ui/guitest.h"
#include "../llib/ui/testdialog.h"

using namespace guitest;

namespace {

class BrowserUpload : public cloudtest::CloudStandIn {
protected:
    void SetUp() override {
        if (!qtest::HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
        Start("dropbox_server.py", "DropboxV2", {"AuthHost", "APIHost", "ContentHost"});
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        folder = dir / "rec";
        mkdir(folder.c_str(), 0700);
        ASSERT_TRUE(qtest::MakeToneWav(folder + "/take one.wav", 440, 1.5, 0.2));
        dialog.folder = folder;
        ASSERT_TRUE(dialog.OpenModeless(nullptr, "FindPlayDlgTest", 142, 50, 142, 30));
        ASSERT_TRUE(PumpUntil([&] { return dialog.LVGetCount(VFindNPlayDlg::kIdList) == 1; }));
        gLCloudUploadRunHooks = &hooks;
    }
    void TearDown() override {
        gLCloudUploadRunHooks = nullptr;
        if (dialog.IsOpen()) dialog.Close();
        CloudStandIn::TearDown();
    }

    std::string folder;
    LCloudUploadRunHooks hooks;
    VFindNPlayDlg dialog;
};

TEST_F(BrowserUpload, SignsInAndUploadsTheSelectedRecordingWhole) {
    // Nothing selected: no sign-in, no dialog, nothing said.
    int dialogs = 0;
    std::string name, format;
    hooks.dialogReady = [&](LCloudExplorerUpload& d) {
        ++dialogs;
        char text[260] = "";
        d.GetText(LCloudExplorerUpload::kIdName, text, sizeof text);
        name = text;
        format = d.PDLGetText(LCloudExplorerUpload::kIdFormat, text);
        d.SendCommand(kCmdOk);
    };
    dialog.LVSelectNone(VFindNPlayDlg::kIdList);
    ASSERT_EQ(dialog.LVGetSelCount(VFindNPlayDlg::kIdList), 0);
    const std::string before = dialog.infoText;
    dialog.Command(VFindNPlayDlg::kCmUploadDropbox, 0);
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(dialog.infoText, before);
    EXPECT_EQ(Query("print(len(entries))"), "0\n");

    LCocoaListViewImpl::ManagerOfControl(dialog, VFindNPlayDlg::kIdList)->selectRows({0}, false);
    ASSERT_EQ(dialog.LVGetSelCount(VFindNPlayDlg::kIdList), 1);
    dialog.Command(VFindNPlayDlg::kCmUploadDropbox, 0);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(name, "take one.wav");
    EXPECT_EQ(format, ".wav");
    EXPECT_EQ(dialog.infoText, "Upload completed");
    qtest::RunResult sum = qtest::Run({"sha256sum", folder + "/take one.wav"});
    EXPECT_EQ(Query("e=[x for x in entries if 'stored' in x]\nprint(len(e),e[0]['stored'],e[0]['sha256'],e[0]['mode'])"),
              "1 /take one.wav " + sum.out.substr(0, 64) + " overwrite\n");
    // The sign-in went through the provider's page, and the token is kept for the next run.
    EXPECT_EQ(Query("print(sum(1 for x in entries if x.get('path')=='/oauth2/authorize'))"), "1\n");
    char token[260] = "";
    EXPECT_TRUE(LUserSettingGetPassword("DropboxV2", "Token", "", token));
    EXPECT_STREQ(token, "good-token");
}

}  // namespace
