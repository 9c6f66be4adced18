/*
 * Runs two dialogs: one edits the stored email settings, the other asks for an address and sends a
 * message with them. The settings dialog loads the stored values into its controls, switches
 * controls on and off with the chosen method, and writes the values back once its checks pass on
 * OK. The send dialog makes the user go through the settings first if they were never accepted,
 * then builds an LEmailSendProcess and runs it behind a progress dialog. The two share no objects
 * in memory; they meet in the settings store, which the sending code reads as well.
 */
#include <llib/net/lmaildlg.h>

#include <llib/data/lsettings.h>
#include <llib/net/lsmtp.h>
#include <llib/ui/frame/lmainwindowutil.h>
#include <llib/ui/dialogs/lprogressdialog.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

constexpr const char* kSection = "Email";

// An unset flag counts as off. The sending code reads an unset UseAppleMail as on, so the two
// agree only because InitDialog falls back to the desktop choice.
bool Yes(const char* name) {
    std::string v = LEmailSetting(kSection, name, "");
    return !v.empty() && v != "0";
}

void OpenKnowledgeBase() {
    std::string address = "https://" + LMakerProductWebHost() + "/kb/10018.html";
    // The hook may be unset, and then Help does nothing.
    if (gLMainWindowOpenPageHook) gLMainWindowOpenPageHook(address.c_str());
}

// This is row 0 of the host list and no real preset. Searches through the presets start at 1, and
// CmOk takes a selected row 0 as no host.
constexpr const char* kHeading = "--Most Popular--";

}  // namespace

// Row numbers of the host box are used as indexes into this list, so the box must be filled from
// it in the same order. The server stands in square brackets, where CmOk cuts it out, and ":25"
// inside them makes Command switch TLS off.
const std::vector<std::string>& LEmailSendSettingsDlg::Presets() {
    static const std::vector<std::string> presets = [] {
        std::vector<std::string> popular = {
            "Gmail [smtp.gmail.com]",          "Outlook.com [smtp-mail.outlook.com]", "Yahoo Mail [smtp.mail.yahoo.com]",
            "iCloud Mail [smtp.mail.me.com]",  "AOL Mail [smtp.aol.com]",             "Office 365 [smtp.office365.com]",
            "Zoho Mail [smtp.zoho.com]",       "GMX Mail [mail.gmx.com]",             "Fastmail [smtp.fastmail.com]",
        };
        std::vector<std::string> others = {
            "1&1 IONOS [smtp.ionos.com]",         "Airmail [smtp.airmail.net]",
            "AT&T [smtp.mail.att.net]",           "BT Internet [mail.btinternet.com]",
            "Bluewin [smtpauths.bluewin.ch]",     "CenturyLink [smtp.centurylink.net]",
            "Charter Spectrum [mobile.charter.net]", "Comcast Xfinity [smtp.comcast.net]",
            "Cox [smtp.cox.net]",                 "EarthLink [smtpauth.earthlink.net]",
            "Free.fr [smtp.free.fr]",             "Frontier [smtp.frontier.com]",
            "GMX Germany [mail.gmx.net]",         "Hotmail [smtp-mail.outlook.com]",
            "Hushmail [smtp.hushmail.com]",       "Juno [smtp.juno.com]",
            "La Poste [smtp.laposte.net]",        "Libero [smtp.libero.it]",
            "Mail.com [smtp.mail.com]",           "Mail.ru [smtp.mail.ru]",
            "Mailbox.org [smtp.mailbox.org]",     "NetZero [smtp.netzero.com]",
            "NTL World [smtp.ntlworld.com:25]",   "Optimum [mail.optonline.net]",
            "Orange [smtp.orange.fr]",            "Posteo [posteo.de]",
            "Rackspace [secure.emailsrvr.com]",   "RCN [smtp.rcn.com:25]",
            "Rogers [smtp.broadband.rogers.com]", "SaskTel [smtp.sasktel.net:25]",
            "Shaw [mail.shaw.ca:25]",             "Sky [smtp.tools.sky.com]",
            "SFR [smtp.sfr.fr]",                  "T-Online [securesmtp.t-online.de]",
            "TalkTalk [smtp.talktalk.net:25]",    "Telus [smtp.telus.net]",
            "Tiscali [smtp.tiscali.it]",          "Verizon [smtp.verizon.net]",
            "Virgin Media [smtp.virginmedia.com]", "Web.de [smtp.web.de]",
            "Windstream [smtp.windstream.net:25]", "Yandex [smtp.yandex.com]",
            "Ziggo [smtp.ziggo.nl]",
        };
        // Case is ignored, so Airmail comes before AT&T; a plain byte comparison would put AT&T
        // first. The popular group isn't sorted and keeps its order as written.
        std::sort(others.begin(), others.end(),
                  [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
        std::vector<std::string> all = {kHeading};
        all.insert(all.end(), popular.begin(), popular.end());
        all.insert(all.end(), others.begin(), others.end());
        return all;
    }();
    return presets;
}

// Creates the controls first, then fills them from the store. EnableControls comes last because it
// reads the radio buttons set on the way.
void LEmailSendSettingsDlg::InitDialog() {
    SetCaption("Email Settings");
    LStaticFlags plain;
    AddGroup(kIdGroup, "Send Method", 18, 14, 604, 292);
    AddRadioButtonGroup(kIdAppleMail, "Use the desktop's mail app to send email");
    AddRadioButton(kIdSendMail, "Use sendmail unix default script");
    AddRadioButton(kIdDirect, "Send directly to other side (work as own SMTP server)");
    AddRadioButton(kIdSMTP, "Use SMTP to send email directly to the mail server");
    MoveControlPixels(kIdAppleMail, 30, 40, 578, 21);
    MoveControlPixels(kIdSendMail, 30, 66, 578, 21);
    MoveControlPixels(kIdDirect, 30, 92, 578, 21);
    MoveControlPixels(kIdSMTP, 30, 118, 578, 21);
    AddStatic(kIdHostLabel, "SMTP Mail Host:", plain, 54, 156, 154, 21);
    AddComboBox(kIdHost, 208, 154, 400);
    AddStatic(kIdUserLabel, "User Name:", plain, 54, 188, 146, 21);
    AddInput(kIdUser, LInputFlags{}, 208, 186, 240);
    AddStatic(kIdPasswordLabel, "Password:", plain, 54, 220, 146, 21);
    LInputFlags password;
    password.bPassword = true;
    AddInput(kIdPassword, password, 208, 218, 240);
    AddCheckBox(kIdTLS, "Use secure connection (SSL/TLS) if available", 54, 250, 554, 21);
    AddCheckBox(kIdFallback, "If server is down, attempt to send directly", 54, 276, 554, 21);
    AddGroup(kIdReplyGroup, "Default Reply Email", 18, 316, 604, 62);
    AddStatic(kIdReplyLabel, "Default reply email:", plain, 30, 344, 170, 21);
    AddInput(kIdReply, LInputFlags{}, 208, 342, 400);
    AddPushButton(kCmdHelp, "Help", 18, 388, 100, 21);
    AddCancel(408, 388, 100);
    AddOk(522, 388, 100);

    // Has to run before the settings are read below, as it may store a mail host and reply
    // address.
    LEmail::CheckInstallDefaults();
    // The first flag that is on wins, in this order, so exactly one button gets checked even if
    // several flags are stored as on. With none on, the desktop's mail app is chosen.
    const int method = Yes("SendDirect")    ? kIdDirect
                       : Yes("UseSMTPHost") ? kIdSMTP
                       : Yes("UseSendMail") ? kIdSendMail
                                            : kIdAppleMail;
    for (int id : {kIdAppleMail, kIdSendMail, kIdDirect, kIdSMTP}) SetRadioCheck(id, id == method);
    SetCheck(kIdFallback, Yes("SMTPDownSend"));
    CBPromptSet(kIdHost, "smtp.example.com");
    for (const std::string& p : Presets()) {
        CBAddString(kIdHost, p.c_str());
        // The line goes below the popular group, so this name must stay the last one in that
        // group.
        if (p.find("Fastmail") == 0) CBAddSeparator(kIdHost);
    }
    SetText(kIdReply, LEmailSetting(kSection, "ReplyToEmail", "").c_str());
    const std::string host = LEmailSetting(kSection, "MailSMTPHost", "");
    if (!host.empty()) {
        int found = -1;
        const std::vector<std::string>& presets = Presets();
        // The brackets make the whole server name match: "orange.fr" doesn't find
        // "[smtp.orange.fr]". The first match wins, so smtp-mail.outlook.com shows as Outlook.com
        // and not as Hotmail. A host without a preset is shown as typed text.
        for (size_t i = 1; i < presets.size() && found < 0; ++i)
            if (presets[i].find("[" + host + "]") != std::string::npos) found = int(i);
        if (found >= 0) CBSetCurSel(kIdHost, found);
        else CBSetText(kIdHost, host.c_str());
    }
    HandleCBSelChange(kIdHost, kCmHostSelChange);
    SetText(kIdUser, LEmailSetting(kSection, "SMTPUserName", "").c_str());
    LStringLongTemplate<char> pass;
    LUserSettingGetPassword(kSection, "SMTPPassword", "", pass);
    SetPasswordText(kIdPassword, pass.c_str());
    // Set after the host has been chosen, since a change of host row can alter this box and the
    // stored choice must win.
    SetCheck(kIdTLS, Yes("UseSSL"));
    EnableControls();
}

void LEmailSendSettingsDlg::EvWindowReady() {
    if (onReady) onReady(*this);
}

void LEmailSendSettingsDlg::EnableControls() {
    const bool smtp = GetRadioCheck(kIdSMTP);
    // The reply address is open for the two methods for which CmOk demands one; the server fields
    // are open for SMTP alone.
    const bool reply = smtp || GetRadioCheck(kIdDirect);
    EnableControl(kIdAppleMail, true);
    for (int id : {kIdHost, kIdHostLabel, kIdUser, kIdUserLabel, kIdPassword, kIdPasswordLabel, kIdTLS, kIdFallback})
        EnableControl(id, smtp);
    EnableControl(kIdReply, reply);
    EnableControl(kIdReplyLabel, reply);
}

void LEmailSendSettingsDlg::Command(int id, int notifyCode) {
    switch (id) {
    case kCmHostSelChange:
    case kCmHostSelOk: {
        int sel = CBGetCurSel(kIdHost);
        // Row 0 is the heading and a negative row is no selection; both leave the TLS box alone.
        // Testing for 1 first also keeps a negative number from turning into a huge index. Picking
        // "Sky [smtp.tools.sky.com]" checks TLS, while "Shaw [mail.shaw.ca:25]" clears it.
        if (sel >= 1 && size_t(sel) < Presets().size())
            SetCheck(kIdTLS, Presets()[size_t(sel)].find(":25") == std::string::npos);
        return;
    }
    case kIdAppleMail:
    case kIdSendMail:
    case kIdDirect:
    case kIdSMTP:
        // Each button is set in turn so that one of the four is on, which the flags written by
        // CmOk rely on.
        for (int r : {kIdAppleMail, kIdSendMail, kIdDirect, kIdSMTP}) SetRadioCheck(r, r == id);
        EnableControls();
        return;
    case kCmdHelp: CmHelp(); return;
    default: LDialog::Command(id, notifyCode);
    }
}

void LEmailSendSettingsDlg::CmHelp() { OpenKnowledgeBase(); }

// Reads all the fields, refuses with a tip at the first one that fails, and starts writing
// settings only when the checks for the chosen method have passed. A refusal therefore leaves the
// stored settings as they were.
bool LEmailSendSettingsDlg::CmOk() {
    char text[1024] = {};
    CBGetTextAndTrim(kIdHost, text);
    std::string typed = text;
    // For text that is all blanks the search gives npos, and the erase then empties the string.
    typed.erase(0, typed.find_first_not_of(" \t"));
    while (!typed.empty() && (typed.back() == ' ' || typed.back() == '\t')) typed.pop_back();
    snprintf(text, sizeof text, "%s", typed.c_str());
    std::string host;
    // Gets the bare server from a preset or from typed text: "Gmail [smtp.gmail.com]" gives
    // smtp.gmail.com, and text without a bracket is taken whole. A port stays in, so "RCN
    // [smtp.rcn.com:25]" is stored as smtp.rcn.com:25 and finds its row again next time. If the
    // closing bracket is missing, the rest of the text is used.
    if (text[0] && CBGetCurSel(kIdHost) != 0) {
        const char* open = strchr(text, '[');
        if (open) {
            const char* close = strchr(open + 1, ']');
            host.assign(open + 1, close ? size_t(close - open - 1) : strlen(open + 1));
        } else {
            host = text;
        }
        if (host.size() > 259) host.resize(259);
    }
    char user[1024] = {}, password[1024] = {}, reply[1024] = {};
    GetTextAndTrim(kIdUser, user);
    GetPasswordTextAndTrim(kIdPassword, password);
    GetTextAndTrim(kIdReply, reply);
    const bool smtp = GetRadioCheck(kIdSMTP), direct = GetRadioCheck(kIdDirect);
    // Returns false so that a check can show its tip and leave CmOk in one statement. The message
    // is also kept in lastTip.
    auto refuse = [&](int id, const char* message, const char* title) {
        lastTip = message;
        BubbleTipShow(bubbleTip, id, message, 0, title);
        return false;
    };
    // The desktop and sendmail methods skip these checks, so they can be stored with an empty
    // reply address.
    if (smtp || direct) {
        if (!reply[0])
            return refuse(kIdReply, "If you choose SMTP you must enter a valid reply-to address. Enter your email address.",
                          "Reply Email Required");
        if (!LEmail::ValidateAddress(reply)) return refuse(kIdReply, "Please enter a valid reply-to email address.", nullptr);
    }
    if (smtp) {
        if (host.empty())
            return refuse(kIdHost,
                          "If you choose SMTP you must enter an SMTP mail host. Call your ISP if you don't know what "
                          "your SMTP mail host is.",
                          "Mail host required");
        if (!user[0])
            return refuse(kIdUser,
                          "If your SMTP server requires authentication, you must enter a SMTP username to connect to "
                          "your server.",
                          "User Name Required");
        if (!password[0])
            return refuse(kIdPassword,
                          "If your SMTP server requires authentication, you must enter a valid SMTP password to "
                          "connect to your server.",
                          "Password Required");
        // Written for SMTP alone; with another method the earlier fallback choice stays stored.
        LUserSettingSetString(kSection, "SMTPDownSend", GetCheck(kIdFallback) ? "1" : "0");
    }
    LUserSettingSetString(kSection, "SendDirect", direct ? "1" : "0");
    // The "0" must really be written: a missing UseAppleMail counts as on when sending and would
    // win over the other methods.
    LUserSettingSetString(kSection, "UseAppleMail", GetRadioCheck(kIdAppleMail) ? "1" : "0");
    LUserSettingSetString(kSection, "UseSendMail", GetRadioCheck(kIdSendMail) ? "1" : "0");
    LUserSettingSetString(kSection, "UseSMTPHost", smtp ? "1" : "0");
    // Host, user name and password are stored whichever method is chosen, so they are there again
    // when the user returns to SMTP.
    LUserSettingSetString(kSection, "MailSMTPHost", host.c_str());
    LUserSettingSetString(kSection, "SMTPUserName", user);
    // The password is kept enciphered, never as plain text.
    LUserSettingSetPassword(kSection, "SMTPPassword", password);
    memset(password, 0, sizeof password);
    LUserSettingSetString(kSection, "ReplyToEmail", reply);
    LUserSettingSetString(kSection, "UseSSL", GetCheck(kIdTLS) ? "1" : "0");
    // Tells LEmailSend::CmOk that the settings were accepted once. Cancelling doesn't get here, so
    // the next send asks again.
    LUserSettingSetString(kSection, "SetViewed", "1");
    return true;
}

bool LEmailSendSettingsDlg::Open(NSViewHandle parent) { return OpenBlankNonResizable(parent, 320, 212); }

bool LEmailSendSettingsDialog(NSViewHandle parent) {
    LEmailSendSettingsDlg dialog;
    return dialog.Open(parent);
}

// ---- Send to Email

void LEmailSend::InitDialog() {
    SetCaption("Send to Email");
    LStaticFlags plain;
    AddStatic(kIdLabel, "Email:", plain, 18, 16, 254, 21);
    AddInput(kIdAddress, LInputFlags{}, 280, 14, 262);
    AddHLine(kIdLine, 18, 46, 524);
    AddPushButton(kCmdHelp, "Help", 18, 62, 100, 21);
    AddPushButton(kIdSettings, "Settings...", 156, 62, 160, 21);
    AddCancel(330, 62, 100);
    AddOk(444, 62, 100, "Send");
    // Offers the address stored by the last CmOk that got past its address check.
    SetText(kIdAddress, LEmailSetting("Settings", "EmailTo", "").c_str());
}

void LEmailSend::EvWindowReady() {
    if (onReady) onReady(*this);
}

void LEmailSend::Command(int id, int notifyCode) {
    if (id == kIdSettings) {
        // The answer isn't needed here, as the user stays in this dialog either way; CmOk does
        // depend on it.
        openSettings(GetHandle());
        return;
    }
    if (id == kCmdHelp) {
        CmHelp();
        return;
    }
    LDialog::Command(id, notifyCode);
}

void LEmailSend::CmHelp() { OpenKnowledgeBase(); }

// Checks the address, makes sure the settings were accepted once, builds the message and sends it.
// True comes back only for a finished send; a stopped one gets the same tip as a failed one.
bool LEmailSend::CmOk() {
    char address[1024] = {};
    GetTextAndTrim(kIdAddress, address);
    auto tip = [&](const char* text) {
        lastTip = text;
        BubbleTipShow(bubbleTip, kIdAddress, text, 0, nullptr);
        return false;
    };
    if (!LEmail::ValidateAddress(address)) return tip("Please enter a valid email address.");
    // Stored before sending, so the address is kept for the next time even if the send fails.
    LUserSettingSetString("Settings", "EmailTo", address);
    std::string viewed = LEmailSetting(kSection, "SetViewed", "");
    // The settings are opened only while SetViewed is empty or "0". If the user backs out, nothing
    // is sent and no tip is shown.
    if ((viewed.empty() || viewed == "0") && !openSettings(GetHandle())) return false;
    // Must come before ReplyToEmail is read for the sender, because it may store that value.
    LEmail::CheckInstallDefaults();
    LEmailSendProcess mail;
    mail.recipients = address;
    mail.subject = subject;
    mail.body = body;
    if (attachment) mail.attachments.push_back(attachment);
    mail.sender = LEmailSetting(kSection, "ReplyToEmail", "");
    LProcessResult result = LProcessResultFailed;
    // When runSend is set it takes the place of the progress dialog, and its result is judged in
    // the same way.
    if (runSend) {
        result = runSend(mail);
    } else {
        // The dialog gets a pointer to mail, which lives until CmOk returns and so outlasts it.
        LProcessDialog<LEmailSendProcess> progress("Sending Email", &mail);
        // Set beforehand so that a dialog closed without a result counts as a failed send.
        progress.result = LProcessResultFailed;
        progress.Open(GetHandle());
        result = progress.result;
    }
    if (result == LProcessResultDone) return true;
    return tip("Unable to send the email, please check your settings and the address you are sending to.");
}

bool LEmailSend::Open(NSViewHandle parent) { return OpenBlankNonResizable(parent, 280, 50); }
