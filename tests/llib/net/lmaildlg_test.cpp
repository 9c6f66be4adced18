// ctest-labels: net gui acceptance
// ctest-links: X11
// The e-mail dialogs on a private X display: "Email Settings" refuses with its tips and stores the
// choices (read back by python3's plistlib, the password only enciphered), presets set or clear the
// TLS box; "Send to Email" opens the settings before the first send and stays open on a failure.
#include <llib/data/lsettings.h>
#include <llib/net/lmaildlg.h>
#include <llib/ui/window/lmacwindow.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../ui/guitest.h"
#include "testsupport.h"

namespace {

// gtest builds a new fixture for each test, so the home folder is set up before the test body runs
// and is gone after it. What one test stores is not meant to reach the next.
class MailDialogs : public ::testing::Test {
protected:
    qtest::ScopedHome home;

    // Every key of the settings file, as python3's plistlib reads it.
    std::map<std::string, std::string> Stored() {
        // A variable that is set but empty counts as unset, and the path then falls back to
        // .config under the test's own home.
        const char* config = getenv("XDG_CONFIG_HOME");
        std::string folder = config && config[0] ? std::string(config) : home.path() + "/.config";
        // One line per key: name, tab, value. Line breaks inside a value become spaces because the
        // loop below splits on them, and str() makes a stored number 1 and a stored text "1" look
        // the same to the checks.
        qtest::RunResult r = qtest::Run({"python3", "-c",
                                         "import plistlib, sys\n"
                                         "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                         "for k, v in d.items(): print(k + '\\t' + str(v).replace('\\n', ' '))\n",
                                         folder + "/com.tolviksoftware.quelor.plist"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::map<std::string, std::string> out;
        size_t at = 0;
        while (at < r.out.size()) {
            // If the last line has no line break, end is npos and the huge count is cut by substr
            // to what is left; the step at the bottom of the loop then moves to the end.
            size_t end = r.out.find('\n', at);
            std::string line = r.out.substr(at, end - at);
            // Only the first tab splits the line, so a value may hold tabs itself. A line without
            // one is dropped.
            size_t tab = line.find('\t');
            if (tab != std::string::npos) out[line.substr(0, tab)] = line.substr(tab + 1);
            at = end == std::string::npos ? r.out.size() : end + 1;
        }
        return out;
    }
};

// rfind with position 0 can match only at the very start, so this finds the first preset that
// begins with the given text. It gives -1 when none does, and callers hand the result on
// unchecked.
int PresetIndex(const char* start) {
    const auto& p = LEmailSendSettingsDlg::Presets();
    for (size_t i = 0; i < p.size(); ++i)
        if (p[i].rfind(start, 0) == 0) return int(i);
    return -1;
}

// onReady drives the open dialog and only records what it sees; the checks run after Open returns.
// Each refused CmOk must leave the dialog open, since the next step corrects one field of the same
// dialog.
TEST_F(MailDialogs, SettingsRefuseThenStore) {
    using D = LEmailSendSettingsDlg;
    EXPECT_EQ(D::Presets().size(), 53u);
    LEmailSendSettingsDlg dialog;
    std::vector<std::string> tips;
    // Each flag starts at the opposite of the expected value, so a callback that never ran would
    // fail the checks.
    bool tlsAfter25 = true, tlsAfterPlain = false, hostEnabledBefore = true, hostEnabledAfter = false;
    dialog.onReady = [&](D& d) {
        hostEnabledBefore = LMacWindow::IsControlEnabled(d.GetControlHandle(D::kIdHost));
        d.Command(D::kIdSMTP, 0);
        hostEnabledAfter = LMacWindow::IsControlEnabled(d.GetControlHandle(D::kIdHost));
        // Choosing a row from code is followed by the selection-change command, which is the step
        // expected to update the TLS box: off for the first preset, on for the second.
        d.CBSetCurSel(D::kIdHost, PresetIndex("Shaw"));
        d.Command(D::kCmHostSelChange, 0);
        tlsAfter25 = d.GetCheck(D::kIdTLS);
        d.CBSetCurSel(D::kIdHost, PresetIndex("Gmail"));
        d.Command(D::kCmHostSelChange, 0);
        tlsAfterPlain = d.GetCheck(D::kIdTLS);
        // No reply address, then a bad one, then the heading as host, then no user, no password.
        d.CmOk();
        tips.push_back(d.lastTip);
        d.SetText(D::kIdReply, "me@example");
        d.CmOk();
        tips.push_back(d.lastTip);
        d.SetText(D::kIdReply, "me@example.org");
        // Row 0 is a heading in the list and must be refused as a host, even though the box is not
        // empty.
        d.CBSetCurSel(D::kIdHost, 0);
        d.CmOk();
        tips.push_back(d.lastTip);
        // The spaces around the typed host are there to be trimmed: the stored value below is
        // "mail.my-isp.test:2525".
        d.CBSetText(D::kIdHost, "  mail.my-isp.test:2525 ");
        d.CmOk();
        tips.push_back(d.lastTip);
        d.SetText(D::kIdUser, "me");
        d.CmOk();
        tips.push_back(d.lastTip);
        d.SetText(D::kIdPassword, "p4ss word");
        d.SetCheck(D::kIdFallback, true);
        d.SendCommand(kCmdOk);
    };
    ASSERT_TRUE(dialog.Open(nullptr));
    EXPECT_FALSE(hostEnabledBefore);
    EXPECT_TRUE(hostEnabledAfter);
    EXPECT_FALSE(tlsAfter25);
    EXPECT_TRUE(tlsAfterPlain);
    ASSERT_EQ(tips.size(), 5u);
    EXPECT_EQ(tips[0], "If you choose SMTP you must enter a valid reply-to address. Enter your email address.");
    EXPECT_EQ(tips[1], "Please enter a valid reply-to email address.");
    EXPECT_EQ(tips[2].rfind("If you choose SMTP you must enter an SMTP mail host.", 0), 0u) << tips[2];
    EXPECT_EQ(tips[3].rfind("If your SMTP server requires authentication, you must enter a SMTP username", 0), 0u);
    EXPECT_EQ(tips[4].rfind("If your SMTP server requires authentication, you must enter a valid SMTP password", 0),
              0u);

    // Indexing a key that is not in the map gives an empty text, so a setting that was not written
    // fails its comparison here and does not throw.
    auto stored = Stored();
    EXPECT_EQ(stored["Email/UseSMTPHost"], "1");
    EXPECT_EQ(stored["Email/UseAppleMail"], "0");
    EXPECT_EQ(stored["Email/SendDirect"], "0");
    EXPECT_EQ(stored["Email/MailSMTPHost"], "mail.my-isp.test:2525");
    EXPECT_EQ(stored["Email/SMTPUserName"], "me");
    EXPECT_EQ(stored["Email/ReplyToEmail"], "me@example.org");
    EXPECT_EQ(stored["Email/SMTPDownSend"], "1");
    EXPECT_EQ(stored["Email/SetViewed"], "1");
    // Looks through every value for the start of the password, so the check holds whatever key the
    // password is stored under.
    for (auto& [key, value] : stored) EXPECT_EQ(value.find("p4ss"), std::string::npos) << key;
    char password[260] = {};
    EXPECT_TRUE(LUserSettingGetPassword("Email", "SMTPPassword", "", password));
    EXPECT_STREQ(password, "p4ss word");

    // Opened again: the typed host matches no preset and shows as the text; Cancel stores nothing.
    LEmailSendSettingsDlg again;
    std::string shown;
    bool smtpChosen = false;
    again.onReady = [&](D& d) {
        char text[260];
        shown = d.CBGetText(D::kIdHost, text);
        smtpChosen = d.GetRadioCheck(D::kIdSMTP);
        // Picks another mail method before cancelling. If Cancel stored anything, UseSMTPHost
        // would no longer be "1" in the last check.
        d.Command(D::kIdAppleMail, 0);
        d.SendCommand(kCmdCancel);
    };
    EXPECT_FALSE(again.Open(nullptr));
    EXPECT_EQ(shown, "mail.my-isp.test:2525");
    EXPECT_TRUE(smtpChosen);
    EXPECT_EQ(Stored()["Email/UseSMTPHost"], "1");
}

TEST_F(MailDialogs, SendOpensSettingsFirstAndStaysOpenOnFailure) {
    LEmailSend dialog;
    dialog.attachment = "/tmp/take.wav";
    dialog.subject = "Quelor Voice Changer Attachment";
    dialog.body = "Please see the attachment sent by Quelor Voice Changer.";
    int settingsOpened = 0;
    bool settingsAnswer = false;
    std::vector<LEmailSendProcess> sends;
    LProcessResult sendAnswer = LProcessResultFailed;
    // Stands in for the settings dialog. It marks the settings as viewed only when it answers
    // true, so of the three tries with a good address the first two open it and the third does
    // not: settingsOpened ends at 2.
    dialog.openSettings = [&](NSViewHandle) {
        ++settingsOpened;
        if (settingsAnswer) LUserSettingSetString("Email", "SetViewed", "1");
        return settingsAnswer;
    };
    dialog.runSend = [&](LEmailSendProcess& m) {
        // Copied before the answer is given, so a failed send is counted too: one failure and one
        // success make two entries.
        sends.push_back(m);
        return sendAnswer;
    };
    LUserSettingSetString("Email", "ReplyToEmail", "me@example.org");
    std::vector<std::string> tips;
    bool stillOpen = false;
    dialog.onReady = [&](LEmailSend& d) {
        // Two addresses with only a space between them are not a valid list, so this try ends with
        // a tip before the settings are asked for.
        d.SetText(LEmailSend::kIdAddress, "bob@example.org carol@example.org");
        d.CmOk();
        tips.push_back(d.lastTip);
        d.SetText(LEmailSend::kIdAddress, " bob@example.org, carol@example.org ");
        // Cleared so that the empty tips[1] shows that cancelling the settings gives no message,
        // not that an old one was left over.
        d.lastTip.clear();
        stillOpen = !d.CmOk();  // settings cancelled: nothing sent
        tips.push_back(d.lastTip);
        settingsAnswer = true;
        d.CmOk();  // the send fails
        tips.push_back(d.lastTip);
        sendAnswer = LProcessResultDone;
        d.SendCommand(kCmdOk);
    };
    ASSERT_TRUE(dialog.Open(nullptr));
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(tips.size(), 3u);
    EXPECT_EQ(tips[0], "Please enter a valid email address.");
    EXPECT_EQ(tips[1], "");
    EXPECT_EQ(tips[2], "Unable to send the email, please check your settings and the address you are sending to.");
    EXPECT_EQ(settingsOpened, 2);
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[1].recipients, "bob@example.org, carol@example.org");
    EXPECT_EQ(sends[1].sender, "me@example.org");
    EXPECT_EQ(sends[1].subject, "Quelor Voice Changer Attachment");
    ASSERT_EQ(sends[1].attachments.size(), 1u);
    EXPECT_EQ(sends[1].attachments[0], "/tmp/take.wav");
    EXPECT_EQ(Stored()["Settings/EmailTo"], "bob@example.org, carol@example.org");

    // Opened again, it shows the last recipient.
    LEmailSend again;
    std::string shown;
    again.onReady = [&](LEmailSend& d) {
        char text[260];
        shown = d.GetText(LEmailSend::kIdAddress, text);
        d.SendCommand(kCmdCancel);
    };
    again.Open(nullptr);
    EXPECT_EQ(shown, "bob@example.org, carol@example.org");
}

}  // namespace
