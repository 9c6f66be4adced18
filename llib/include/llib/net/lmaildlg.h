// The two e-mail dialogs: "Email Settings" (send method, SMTP server with provider presets, login,
// TLS, fallback, default reply address; keys of section "Email") and "Send to Email" (the recipient,
// then the send under a progress dialog). Refusals are bubble tips at the offending control; nothing
// is stored until every check passes.
#pragma once

#include <llib/net/lmail.h>
#include <llib/ui/dialogs/ldialog.h>

#include <functional>
#include <string>

class LEmailSendSettingsDlg : public LDialog {
public:
    enum : int {
        kIdGroup = 101,
        kIdAppleMail = 104,
        kIdSendMail = 105,
        kIdDirect = 106,
        kIdSMTP = 108,
        kIdHost = 110,
        kIdHostLabel = 111,
        kIdUser = 113,
        kIdUserLabel = 114,
        kIdPassword = 115,
        kIdPasswordLabel = 116,
        kIdTLS = 117,
        kIdFallback = 118,
        kIdReplyGroup = 122,
        kIdReply = 123,
        kIdReplyLabel = 124,
        kCmHostSelChange = 9001,
        kCmHostSelOk = 9000,
    };
    bool Open(NSViewHandle parent);
    void InitDialog() override;
    void EvWindowReady() override;
    bool CmOk() override;
    void EnableControls() override;
    void Command(int id, int notifyCode) override;
    void CmHelp() override;

    // The provider presets as the combo box lists them (heading first, separator left out).
    static const std::vector<std::string>& Presets();

    std::string lastTip;                        // the last refusal shown (for tests)
    std::function<void(LEmailSendSettingsDlg&)> onReady;  // runs once the window is on screen
};

// Runs "Email Settings" modally; true when it was closed with OK.
bool LEmailSendSettingsDialog(NSViewHandle parent);

class LEmailSend : public LDialog {
public:
    enum : int { kIdLabel = 102, kIdAddress = 101, kIdLine = 9501, kIdSettings = 103 };
    const char* attachment = nullptr;  // null: no attachment
    std::string subject;
    std::string body;

    bool Open(NSViewHandle parent);
    void InitDialog() override;
    void EvWindowReady() override;
    bool CmOk() override;
    void Command(int id, int notifyCode) override;
    void CmHelp() override;

    std::string lastTip;
    std::function<void(LEmailSend&)> onReady;
    // Opens the settings dialog (the real one unless a test puts its own).
    std::function<bool(NSViewHandle)> openSettings = LEmailSendSettingsDialog;
    // Runs the send (under a progress dialog unless a test puts its own); the send's result.
    std::function<LProcessResult(LEmailSendProcess&)> runSend;
};
