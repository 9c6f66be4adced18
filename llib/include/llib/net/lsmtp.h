// The application's own SMTP client: one message (a text body and file attachments) through the
// user's mail server (port 587, retried on 25, implicit TLS on 465, STARTTLS, AUTH LOGIN) or
// directly to each recipient's mail exchanger. Runs under a process interface: status lines,
// progress, stop requests; every failure with a text of its own goes through SetError.
//
// Safety: the password is sent only over TLS (a server that offers no STARTTLS while a user name is
// set, or while TLS is asked for, is refused); recipients, sender, subject and attachment names
// holding CR or LF are refused before anything is sent, so no text can add header lines or SMTP
// commands; certificates and host names are checked by the TLS socket.
#pragma once

#include <llib/net/lsslsocket.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct EmailSMTPSendProcess {
    std::string recipients;  // comma-separated addresses
    std::string sender;      // reply address of the settings; may be empty
    std::string subject;
    std::string body;
    std::vector<std::string> attachments;  // local file paths
    std::string mailHost;                  // "host[:port]"; empty: deliver directly
    std::string userName;
    std::string password;
    bool fallback = false;  // deliver directly when the mail host cannot be reached
    bool useTLS = false;    // STARTTLS when the server offers it
};

// Walks a comma-separated address list: the current address is the text up to a blank, tab or
// comma (at most 259 characters); blanks (bytes below 33) after it are skipped.
class LEmailAddressListIterator {
public:
    explicit LEmailAddressListIterator(const char* list);
    // False when the current address is empty or the next character is not ','; otherwise takes
    // the next address and is true when it is not empty.
    bool Next();
    const char* Current() const { return aCurrent; }

private:
    void Take();
    const char* pPos;
    char aCurrent[260] = {};
};

// RFC 2047 "Q" encoded word for a text holding bytes of 0x80 or more; other texts are copied. Cut
// at outSize - 1 bytes and NUL-terminated.
void LRFC2047Encode(char* out, const char* text, size_t outSize);

// The reply parser the SMTP reader feeds with what arrives: lines of "ddd-text" continue, the first
// other line ends the reply with its number as the code. Lines are kept to 258 characters.
class LSMTPReplyParser {
public:
    explicit LSMTPReplyParser(bool wantText) : bWantText(wantText) {}
    // True once the last line of the reply has ended (bytes after it are ignored).
    bool Feed(const char* data, size_t n);
    bool Done() const { return bDone; }
    int code = 0;
    bool startTLSOffered = false;  // "STARTTLS" in any line
    char errorText[260] = {};      // everything after the first ':' of the reply, CR LF left out

private:
    bool bWantText;
    bool bDone = false;
    bool bColonSeen = false;
    size_t nText = 0;
    char aLine[260] = {};
    size_t nLine = 0;
};

// Fills the address with the first mail exchanger of the domain ("domain:port" skips the look-up),
// port 25; the domain itself without an MX record; 0.0.0.0 when the name does not resolve.
void LEmailMXLookup(LIPAddressWithPort& address, const char* domain);

LProcessResult ProcessSendEmailSMTPRecv(LProcessInterface& pi, LSSLSocketTCP& socket, int& code, char* errorText);
LProcessResult ProcessSendEmailSMTPRecvEhloResponse(LProcessInterface& pi, LSSLSocketTCP& socket,
                                                    bool& startTlsOffered, int& code);
LProcessResult ProcessSendEmailSMTPData(LProcessInterface& pi, EmailSMTPSendProcess& mail, LSSLSocketTCP& socket,
                                        const char* sender);
LProcessResult ProcessSendEmailSMTPDataMessage(LProcessInterface& pi, LSSLSocketTCP& socket, const char* body);
LProcessResult ProcessSendEmailSMTPDataMessageContent(LProcessInterface& pi, LSSLSocketTCP& socket,
                                                      const char* body);
LProcessResult ProcessSendEmailStringBase64(LProcessInterface& pi, LSSLSocketTCP& socket, const unsigned char* data,
                                            size_t len);
LProcessResult ProcessSendEmailSMTPSendDataBase64(LProcessInterface& pi, LSSLSocketTCP& socket, const char* path,
                                                  double progressStart, double progressSpan);

// Sends the message. 0 sent, 1 stopped, 2 failed.
LProcessResult Process(LProcessInterface& pi, EmailSMTPSendProcess& mail);

// Shared with the sendmail sender: the multipart boundary ("gc0p4Jq0M2Yt08jU534c" and the first
// number 0..99 not found in the body, 99 when all are), the attachment's name (last component after
// '/' or '\', at most 258 characters), and the "Date: " value of now.
std::string LEmailBoundary(const std::string& body);
std::string LEmailAttachmentName(const std::string& path);
std::string LEmailDateNow();
// True when the text holds CR or LF (a header value that could start a line of its own).
bool LEmailHasLineBreak(const std::string& text);
// A text setting of the current user (the default when absent).
std::string LEmailSetting(const char* section, const char* name, const char* defaultValue);
// Reads the file (read-only, shared lock waited for up to 1000 ms) in blocks of 57 bytes and hands
// each to `line` as one Base64 line with its CR LF, setting the progress from start over span at
// most every 500 ms. -1 when the file cannot be opened, locked or measured or is empty; 1 at a stop
// request after a block; else 0 or the first result of `line` that is not 0.
int LEmailFileBase64Lines(LProcessInterface& pi, const char* path, double progressStart, double progressSpan,
                          const std::function<LProcessResult(const std::string&)>& line);
