// One e-mail sent by the method the e-mail settings choose: the desktop's mail program (xdg-email),
// the system's sendmail fed through a pipe, or the SMTP client (through a mail server or directly).
// Also the address validation the dialogs and the client share, and the settings' defaults.
//
// Programs run with an argument vector, never through a shell: a sender or address reaches sendmail
// or xdg-email as one argument of plain text. Header values holding line breaks are refused.
#pragma once

#include <llib/core/lprocess.h>

#include <cstddef>
#include <string>
#include <vector>

struct LEmailSendProcess {
    std::string recipients;  // comma-separated addresses
    std::string subject;
    std::string body;
    std::vector<std::string> attachments;
    std::string sender;  // the reply address of the settings; may be empty
};

struct LEmailSendProcessSendMail {
    std::string recipients;
    std::string sender;
    std::string subject;
    std::string body;
    std::vector<std::string> attachments;
};

class LEmail {
public:
    // Letters, digits and ! # $ % & ' * + - / = ? ^ _ ` { | } ~.
    static bool IsAtextCharacter(char c);
    // local@domain: at most 320 characters, a local part of 1 to 64 atext or '.' characters (no
    // leading, trailing or double '.'), a domain of ASCII letters, digits, '-' and '.' holding a '.',
    // beginning and ending with a letter or digit, without "..".
    static bool ValidateAddressSingle(const char* address);
    // Addresses separated by commas (blanks around them allowed); blank-separated addresses, a
    // trailing comma or trailing blanks make the list invalid.
    static bool ValidateAddress(const char* list);
    // Marks the defaults as taken (DefaultsSet) the first time; this system has no mail account
    // settings of its own to copy.
    static void CheckInstallDefaults();
};

// The system's default SMTP host and mail account (260 bytes each); both empty and false here.
bool LEmailGetDefaultSettings(char* host, char* account);

// The dispatcher: reads the settings of section "Email" and sends by the chosen method.
LProcessResult Process(LProcessInterface& pi, LEmailSendProcess& mail);
// The sendmail sender: "sendmail -f <sender> -oi -t" with the message on its standard input.
LProcessResult Process(LProcessInterface& pi, LEmailSendProcessSendMail& mail);
// The desktop's mail program (xdg-email) with a new message; send is not possible there, the user
// sends it. 0 when the program took the message.
LProcessResult LEmailSendProcessDesktopMail(LProcessInterface& pi, const LEmailSendProcess& mail);
