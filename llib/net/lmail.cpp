/*
 * Checks email addresses and sends a message by one of three routes: the desktop's mail program,
 * the sendmail tool or SMTP. The stored Email settings pick the route when Process gets an
 * LEmailSendProcess, and the message's fields are then handed on to the code for that route.
 * Failures found here are put on the LProcessInterface before LProcessResultFailed is returned.
 * The sendmail route streams headers, body and attachments into a pipe, so the order in which the
 * pipe's ends are closed matters. The address checks stand apart from sending; the dialogs call
 * them before a message is built.
 */
#include <llib/net/lmail.h>

#include <llib/data/lsettings.h>
#include <llib/net/lsmtp.h>
#include <llib/system/lrunprogram.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

namespace {

// Compares plain ASCII ranges, so the locale can't let accented letters through.
bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// "yes" readings of the flag settings.
bool YesUnlessZero(const char* name) { return LEmailSetting("Email", name, "") != "0"; }
// An unset flag reads as off here, while YesUnlessZero reads it as on.
bool YesWhenSet(const char* name) {
    std::string v = LEmailSetting("Email", name, "");
    return !v.empty() && v != "0";
}

// Writes into the pipe to sendmail with SIGPIPE held back, so a sendmail that ended early makes the
// write fail instead of ending this process.
class PipeWriter {
public:
    explicit PipeWriter(int fd) : fd_(fd) {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        // The old mask is saved so the destructor can give the thread back just what it had.
        pthread_sigmask(SIG_BLOCK, &pipe, &old_);
    }
    ~PipeWriter() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        timespec zero{};
        // A write to a closed pipe leaves SIGPIPE pending while it is blocked. It has to be
        // drained before the old mask returns, or it would be delivered at that moment and could
        // end the process. The zero timeout ends the loop at once when nothing is pending.
        while (sigtimedwait(&pipe, nullptr, &zero) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    bool Write(const std::string& text) {
        size_t done = 0;
        // A pipe may take only part of the text, so the loop goes on from done. The first real
        // error clears ok_ for good and later calls write nothing, which lets the caller send all
        // its pieces and check ok() once.
        while (ok_ && done < text.size()) {
            ssize_t n = write(fd_, text.data() + done, text.size() - done);
            if (n > 0) done += size_t(n);
            else if (n < 0 && errno == EINTR) continue;
            else ok_ = false;
        }
        return ok_;
    }
    bool ok() const { return ok_; }

private:
    int fd_;
    bool ok_ = true;
    sigset_t old_;
};

// The user's PATH is searched first. An empty result means no sendmail was found, and Process
// turns that into its error.
std::string SendMailProgram() {
    LFilePath path;
    if (LUnixExecutableGetAbsolutePath(path, "sendmail")) return path;
    // The usual places outside a user's PATH.
    for (const char* p : {"/usr/sbin/sendmail", "/usr/lib/sendmail"})
        if (access(p, X_OK) == 0) return p;
    return "";
}

}  // namespace

bool LEmail::IsAtextCharacter(char c) {
    // strchr also finds the closing zero of the string, so a zero c must be ruled out first.
    return IsAsciiAlnum(c) || (c && strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr);
}

bool LEmail::ValidateAddressSingle(const char* address) {
    if (!address) return false;
    size_t len = strlen(address);
    // 320 is 64 for the local part, one for the @ and 255 for the domain.
    if (len > 320) return false;
    const char* at = strchr(address, '@');
    if (!at) return false;
    std::string local(address, size_t(at - address));
    std::string domain(at + 1);
    // Cutting to 259 can't turn a bad length into a good one, as 259 is still above the limits of
    // 64 and 255 tested below.
    if (local.size() > 259) local.resize(259);
    if (domain.size() > 259) domain.resize(259);
    if (local.empty() || local.size() > 64) return false;
    if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string::npos) return false;
    for (char c : local)
        if (c != '.' && !IsAtextCharacter(c)) return false;
    if (domain.empty() || domain.size() > 255) return false;
    if (!IsAsciiAlnum(domain.front()) || !IsAsciiAlnum(domain.back())) return false;
    if (domain.find('.') == std::string::npos || domain.find("..") != std::string::npos) return false;
    for (char c : domain)
        if (!IsAsciiAlnum(c) && c != '-' && c != '.') return false;
    return true;
}

bool LEmail::ValidateAddress(const char* list) {
    if (!list) return false;
    const char* p = list;
    for (;;) {
        std::string one;
        while (*p && *p != ' ' && *p != '\t' && *p != ',') {
            if (one.size() < 259) one += *p;
            ++p;
        }
        if (!ValidateAddressSingle(one.c_str())) return false;
        if (!*p) return true;
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p || *p != ',') return false;
        ++p;
        while (*p == ' ' || *p == '\t') ++p;
    }
}

void LEmail::CheckInstallDefaults() {
    std::string set = LEmailSetting("Email", "DefaultsSet", "");
    if (!set.empty() && set != "0") return;
    // The mark is written before the lookup, so the defaults are tried once even if none are
    // found, and later calls don't overwrite what the user has entered.
    LUserSettingSetString("Email", "DefaultsSet", "1");
    char host[260], account[260];
    if (LEmailGetDefaultSettings(host, account)) {
        LUserSettingSetString("Email", "MailSMTPHost", host);
        LUserSettingSetString("Email", "ReplyToEmail", account);
    }
}

bool LEmailGetDefaultSettings(char* host, char* account) {
    if (host) host[0] = 0;
    if (account) account[0] = 0;
    return false;
}

LProcessResult Process(LProcessInterface& pi, LEmailSendProcessSendMail& mail) {
    pi.SetStatus("Sending Email", 0);
    pi.SetStatus(mail.recipients.c_str(), 1);
    // Every header value is one line: a break in it would add header lines of the sender's making.
    if (LEmailHasLineBreak(mail.recipients) || LEmailHasLineBreak(mail.sender) || LEmailHasLineBreak(mail.subject)) {
        pi.SetError("The email's address, sender or subject holds a line break; it was not sent.");
        return LProcessResultFailed;
    }
    const char* failed =
        "Unable to run the unix \"sendmail\" tool to send the email. We suggest you try selecting the SMTP email "
        "option using Email Settings.";
    std::string program = SendMailProgram();
    int fds[2];
    // O_CLOEXEC keeps the write end out of the started program; a copy held there would stop the
    // pipe from ever reaching its end.
    if (program.empty() || pipe2(fds, O_CLOEXEC) != 0) {
        pi.SetError(failed);
        return LProcessResultFailed;
    }
    std::vector<std::string> argv = {program};
    if (!mail.sender.empty()) argv.insert(argv.end(), {"-f", mail.sender});
    // With -t sendmail reads the recipients from the headers, so the To line written below decides
    // who gets the mail. With -oi a line holding a lone dot doesn't end the message early.
    argv.insert(argv.end(), {"-oi", "-t"});
    pid_t pid = LSpawnProgram(argv, fds[0], -1);
    // The parent must drop its read end: while it stays open, writes made after sendmail has gone
    // would fill the pipe and block instead of failing.
    close(fds[0]);
    if (pid < 0) {
        close(fds[1]);
        pi.SetError(failed);
        return LProcessResultFailed;
    }
    LProcessResult result = LProcessResultDone;
    {
        PipeWriter out(fds[1]);
        out.Write("Mime-Version: 1.0\nFrom: " + mail.sender + "\nTo: " + mail.recipients + "\nSubject: " +
                  mail.subject + "\n");
        std::string boundary;
        if (!mail.attachments.empty()) {
            // Without attachments the boundary stays empty and unused, and the message is a single
            // plain text part.
            boundary = LEmailBoundary(mail.body);
            out.Write("Content-Type: multipart/mixed; boundary=" + boundary + "\n\n--" + boundary + "\n");
        }
        out.Write("Content-Type: text/plain; charset=\"utf-8\"\n\n" + mail.body);
        const size_t n = mail.attachments.size();
        // The range from 0.3 to 0.9 is split evenly among the files: two files get 0.3 and 0.3,
        // then 0.6 and 0.3.
        for (size_t j = 0; j < n && result == LProcessResultDone; ++j) {
            std::string name = LEmailAttachmentName(mail.attachments[j]);
            // The name stands in quotes in two headers, where a quote or line break would end it
            // early, so a"b.txt becomes a_b.txt.
            for (char& c : name)
                if (c == '\r' || c == '\n' || c == '"') c = '_';
            out.Write("\n--" + boundary + "\nContent-Type: application/octet-stream; name=\"" + name +
                      "\"\nContent-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=\"" + name +
                      "\"\n\n");
            // A file that cannot be read leaves its part empty and the next one follows.
            if (LEmailFileBase64Lines(pi, mail.attachments[j].c_str(), 0.3 + 0.6 * double(j) / n, 0.6 / n,
                                      [&](const std::string& line) {
                                          // Done is returned even when the write failed; the
                                          // failure stays in ok_ and is picked up after the loop.
                                          out.Write(line);
                                          return LProcessResultDone;
                                      }) == LProcessResultStopped)
                result = LProcessResultStopped;
        }
        if (result == LProcessResultDone && n > 0) out.Write("\n--" + boundary + "--\n");
        if (result == LProcessResultDone && !out.ok()) {
            pi.SetError("The \"sendmail\" tool ended before it took the whole email; it was not sent.");
            result = LProcessResultFailed;
        }
        // This gives sendmail its end of input. It must come before LWaitProgram, or parent and
        // child would wait for each other.
        close(fds[1]);
    }
    LWaitProgram(pid);
    return result;
}

// Subject, attachments and recipients are checked before xdg-email is started, so a refusal opens
// no mail window. Each attachment and each address becomes an argument of its own.
LProcessResult LEmailSendProcessDesktopMail(LProcessInterface& pi, const LEmailSendProcess& mail) {
    if (mail.subject.empty()) {
        pi.SetError("Subject must not be empty");
        return LProcessResultFailed;
    }
    for (const std::string& a : mail.attachments)
        if (access(a.c_str(), F_OK) != 0) {
            pi.SetErrorF("The attachment \"%s\" does not exist", a.c_str());
            return LProcessResultFailed;
        }
    if (mail.recipients.empty()) {
        pi.SetError("Email address must not be empty when we are using the send action");
        return LProcessResultFailed;
    }
    std::vector<std::string> argv = {"xdg-email", "--utf8", "--subject", mail.subject, "--body",
                                     mail.body.empty() ? std::string(" ") : mail.body};
    for (const std::string& a : mail.attachments) argv.insert(argv.end(), {"--attach", a});
    LEmailAddressListIterator it(mail.recipients.c_str());
    // The first address is tested apart because the do loop uses Current() before it calls Next().
    if (it.Current()[0]) do {
            // An address is never taken for one of the program's options.
            if (it.Current()[0] == '-') {
                pi.SetErrorF("Invalid email address to send to: %s", it.Current());
                return LProcessResultFailed;
            }
            argv.push_back(it.Current());
        } while (it.Next());
    int status = -1;
    if (!LRunProgram(argv, &status)) {
        pi.SetError("There was a problem running the script");
        return LProcessResultFailed;
    }
    return LProcessResultDone;
}

// Picks the route in a fixed order: desktop mail, sendmail, then SMTP. UseAppleMail counts as on
// until it is stored as "0", so with no settings at all the desktop's mail program is used.
LProcessResult Process(LProcessInterface& pi, LEmailSendProcess& mail) {
    pi.SetStatusF(0, "To: %.259s", mail.recipients.c_str());
    pi.SetStatus("Preparing message", 1);
    if (YesUnlessZero("UseAppleMail")) return LEmailSendProcessDesktopMail(pi, mail);
    if (YesWhenSet("UseSendMail")) {
        // Filled by position, so the order here must match the fields of
        // LEmailSendProcessSendMail.
        LEmailSendProcessSendMail sm{mail.recipients, mail.sender, mail.subject, mail.body, mail.attachments};
        return Process(pi, sm);
    }
    EmailSMTPSendProcess smtp;
    smtp.recipients = mail.recipients;
    smtp.sender = mail.sender;
    smtp.subject = mail.subject;
    smtp.body = mail.body;
    smtp.attachments = mail.attachments;
    if (YesUnlessZero("UseSMTPHost")) {
        smtp.mailHost = LEmailSetting("Email", "MailSMTPHost", "");
        smtp.userName = LEmailSetting("Email", "SMTPUserName", "");
        LStringLongTemplate<char> password;
        LUserSettingGetPassword("Email", "SMTPPassword", "", password);
        smtp.password = password.c_str();
        // The check box the settings dialog shows for the fallback.
        smtp.fallback = YesWhenSet("SMTPDownSend");
        smtp.useTLS = YesWhenSet("UseSSL");
    } else {
        // The dialog's "Send directly" choice ends up here: it stores "0" for UseAppleMail,
        // UseSendMail and UseSMTPHost, so both earlier routes are passed over. No mail host is
        // set, and SendDirect itself isn't read.
        smtp.fallback = true;
        smtp.useTLS = false;
    }
    return Process(pi, smtp);
}
