// ctest-labels: net acceptance
// The e-mail client against a python3 SMTP server on 127.0.0.1 that records the session and each
// message (STARTTLS and AUTH LOGIN with a test CA made by openssl in the test); messages are parsed
// back with python3's email package. The sendmail path runs a fake sendmail that records its
// arguments and standard input. Also the pure pieces: encoded words, address lists, reply parsing.
#include <llib/data/lsettings.h>
#include <llib/net/lmail.h>
#include <llib/net/lsmtp.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "netfixture.h"
#include "testsupport.h"

namespace {

using nettest::FreePort;

// Keeps what the send reports.
class Recorder : public LProcessInterfaceVoid {
public:
    // Holds only the latest error. A Recorder used for several sends keeps the earlier text if a
    // later send reports none.
    std::string error;
    std::vector<std::string> status;
    void SetError(const char* text) override { error = text; }
    void SetStatus(const char* text, int line) override { status.push_back(std::to_string(line) + ":" + text); }
};

// A fixed seed gives the same bytes on every run. Any byte value can occur, line breaks and zeros
// included, so the attachments really depend on their encoding.
std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(rng() & 0xFF);
    return s;
}

// Runs python3 over the message file: prints one fact per line.
std::string Python(const std::string& script, const std::string& arg) {
    // The script goes in as one argument with no shell between, and the file path arrives as
    // sys.argv[1]. A script that fails marks the test as failed, but its output is still returned.
    qtest::RunResult r = qtest::Run({"python3", "-c", script, arg});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// ---- Pure pieces

TEST(EmailText, EncodedWordsOnlyForTextsWithHighBytes) {
    // A text without high bytes passes unchanged, even with "?", "_" and "=" in it. One high byte
    // makes the whole text an encoded word, where space becomes =20, "_" =5F, "?" =3F and "=" =3D,
    // as these have a meaning of their own there.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Plain subject? a_b=c", "Plain subject? a_b=c"},
        {"", ""},
        {"Gr\xC3\xBC\xC3\x9F" "e a_b?=", "=?utf-8?q?Gr=C3=BC=C3=9Fe=20a=5Fb=3F=3D?="},
        {"\xE2\x82\xAC\t", "=?utf-8?q?=E2=82=AC=09?="},
    };
    for (const Case& c : cases) {
        char out[260];
        LRFC2047Encode(out, c.in, sizeof out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
    // Eight bytes leave room for seven characters and the terminator, so the result is cut to
    // "=?utf-8" and must not run past the buffer.
    char small[8];
    LRFC2047Encode(small, "\xC3\xA9t\xC3\xA9", sizeof small);
    EXPECT_STREQ(small, "=?utf-8");
}

TEST(EmailText, AddressListWalksOnlyCommaSeparatedAddresses) {
    // The iterator stands on the first address as soon as it is built, so Current is read before
    // the first Next. An empty Current at that point means an empty list.
    auto walk = [](const char* list) {
        std::vector<std::string> got;
        LEmailAddressListIterator it(list);
        if (it.Current()[0]) {
            got.push_back(it.Current());
            while (it.Next()) got.push_back(it.Current());
        }
        return got;
    };
    EXPECT_EQ(walk("a@x.org, b@y.org ,c@z.org"), (std::vector<std::string>{"a@x.org", "b@y.org", "c@z.org"}));
    // Without a comma the walk ends after the first address; the second is not returned.
    EXPECT_EQ(walk("a@x.org b@y.org"), (std::vector<std::string>{"a@x.org"}));
    EXPECT_EQ(walk(""), (std::vector<std::string>{}));
    EXPECT_EQ(walk("a@x.org,"), (std::vector<std::string>{"a@x.org"}));
    // An overlong entry is cut, not refused: 400 characters come back as 259.
    std::string longOne(400, 'q');
    EXPECT_EQ(walk(longOne.c_str())[0].size(), 259u);
}

TEST(EmailText, AddressValidation) {
    // The part before the @ may have 64 characters at most, so these two stand on either side of
    // the limit.
    std::string local64(64, 'a'), local65(65, 'a');
    struct Case {
        std::string address;
        bool ok;
    } cases[] = {
        {"bob@example.org", true},
        {"bob@example.org, carol@example.com", true},
        {"bob@example.org,carol@example.com", true},
        {"bob@example.org carol@example.com", false},
        {"bob@example.org ", false},
        {"bob@example.org,", false},
        {"bob@example", false},
        {local64 + "@example.org", true},
        {local65 + "@example.org", false},
        {".bob@example.org", false},
        {"bob.@example.org", false},
        {"b..ob@example.org", false},
        {"b!#$%&'*+-/=?^_`{|}~ob@example.org", true},
        {"bob@-example.org", false},
        {"bob@example..org", false},
        {"bob@exa_mple.org", false},
        {"bobexample.org", false},
        {"", false},
        {"bob\r\n@example.org", false},
    };
    for (const Case& c : cases) EXPECT_EQ(LEmail::ValidateAddress(c.address.c_str()), c.ok) << c.address;
    EXPECT_TRUE(LEmail::ValidateAddressSingle((local64 + "@example.org").c_str()));
    EXPECT_FALSE(LEmail::ValidateAddressSingle((std::string(300, 'a') + "@" + std::string(30, 'b') + ".org").c_str()));
    EXPECT_TRUE(LEmail::IsAtextCharacter('~'));
    EXPECT_FALSE(LEmail::IsAtextCharacter('('));
    // Zero needs its own check because a strchr lookup also finds the terminator of the string it
    // searches.
    EXPECT_FALSE(LEmail::IsAtextCharacter('\0'));
}

TEST(EmailText, ReplyParser) {
    {
        // The text kept starts after the first colon and runs on through the later lines without
        // their line ends: " line", then "250-STARTTLS", then "250 last". A hyphen after the code
        // means more lines follow and a space marks the last, so the 354 line is left alone and
        // the code stays 250.
        LSMTPReplyParser p(true);
        std::string reply = "250-first: line\r\n250-STARTTLS\r\n250 last\r\n354 never read\r\n";
        // Fed in pieces that cut lines in the middle.
        for (size_t i = 0; i < reply.size(); i += 5) p.Feed(reply.data() + i, std::min<size_t>(5, reply.size() - i));
        EXPECT_TRUE(p.Done());
        EXPECT_EQ(p.code, 250);
        EXPECT_TRUE(p.startTLSOffered);
        EXPECT_STREQ(p.errorText, " line250-STARTTLS250 last");
    }
    {
        LSMTPReplyParser p(false);
        // Feed returns true only once the reply is complete. Here the line has not ended, yet the
        // code can already be read.
        EXPECT_FALSE(p.Feed("550 mailbox", 11));
        EXPECT_EQ(p.code, 550);  // the provisional code of a line not yet ended
        // A bare line feed is enough to end the line; no carriage return is needed.
        EXPECT_TRUE(p.Feed(" gone\n", 6));
        EXPECT_EQ(p.code, 550);
        EXPECT_STREQ(p.errorText, "");
    }
    {
        LSMTPReplyParser p(true);
        // The colon comes only after 5004 characters and 500 more follow it. The kept text is cut
        // to 259 while the code is still read correctly.
        std::string huge = "250 " + std::string(5000, 'x') + ":" + std::string(500, 'y') + "\n";
        EXPECT_TRUE(p.Feed(huge.data(), huge.size()));
        EXPECT_EQ(p.code, 250);
        EXPECT_EQ(strlen(p.errorText), 259u);
    }
}

TEST(EmailText, BoundaryAvoidsTheBody) {
    // The number at the end of the boundary goes up until the result does not occur in the text:
    // with the one ending in 0 present, the answer ends in 1. The search stops at 99.
    EXPECT_EQ(LEmailBoundary("hello"), "gc0p4Jq0M2Yt08jU534c0");
    EXPECT_EQ(LEmailBoundary("x gc0p4Jq0M2Yt08jU534c0 y"), "gc0p4Jq0M2Yt08jU534c1");
    std::string all;
    for (int i = 0; i < 100; ++i) all += "gc0p4Jq0M2Yt08jU534c" + std::to_string(i) + " ";
    EXPECT_EQ(LEmailBoundary(all), "gc0p4Jq0M2Yt08jU534c99");
    // Both kinds of slash end a folder name, so only the last part is left, with its capitals
    // kept.
    EXPECT_EQ(LEmailAttachmentName("/a/b\\c/take.WAV"), "take.WAV");
}

// ---- Against the loopback server

class SmtpTest : public ::testing::Test {
protected:
    static nettest::TestPki* pki;
    static void SetUpTestSuite() {
        pki = new nettest::TestPki();
        pki->Issue("mail", "localhost", "subjectAltName=DNS:localhost,IP:127.0.0.1");
        pki->Trust();
    }
    static void TearDownTestSuite() {
        delete pki;
        pki = nullptr;
    }

    qtest::ScopedHome home;
    qtest::TempDir dir;
    // Declared last so that it is destroyed first, before the folder its process writes the log
    // and messages into.
    std::unique_ptr<nettest::LoopbackServer> server;

    // Starts the server script with a port and the output folder, then the certificate if wanted,
    // then the test's own options. An ASSERT that fails here leaves only this function, not the
    // test that called it.
    void Start(std::vector<std::string> options, bool withTls = true) {
        ASSERT_TRUE(pki->ok);
        unsigned short port = FreePort();
        std::vector<std::string> args = {"python3", std::string(QUELOR_SOURCE_DIR) + "/tests/llib/net/smtp_server.py",
                                         std::to_string(port), dir.path()};
        if (withTls) args.insert(args.end(), {"--cert", pki->dir / "mail.pem", "--key", pki->dir / "mail.key"});
        args.insert(args.end(), options.begin(), options.end());
        server = std::make_unique<nettest::LoopbackServer>(args, port, false);
        ASSERT_TRUE(server->ready());
    }
    std::string Host() const { return "localhost:" + std::to_string(server->port()); }
    // Read from disk on each call, so a test that sends twice sees the lines of both sends.
    std::string Log() const { return qtest::ReadFile(dir / "session.log"); }
    // A complete message with login and TLS. Tests change only the fields they are about.
    EmailSMTPSendProcess Mail() const {
        EmailSMTPSendProcess m;
        m.recipients = "bob@example.org";
        m.sender = "alice@example.org";
        m.subject = "Hello";
        m.body = "Hi Bob";
        m.mailHost = Host();
        m.userName = "user";
        m.password = "s3cret pass";
        m.useTLS = true;
        return m;
    }
};
nettest::TestPki* SmtpTest::pki = nullptr;

TEST_F(SmtpTest, StartTlsAuthAndMessageParsedByPython) {
    Start({});
    std::string wav = dir / "take one.WAV";
    std::string bin = dir / "data.bin";
    // 57 bytes make exactly one base64 line of 76 characters. 100003 bytes make 1754 full lines
    // with 25 bytes over, so the last line is short and ends in padding.
    std::string wavBytes = RandomBytes(100003, 1), binBytes = RandomBytes(57, 2);
    qtest::WriteFile(wav, wavBytes);
    qtest::WriteFile(bin, binBytes);
    EmailSMTPSendProcess m = Mail();
    m.subject = "Gr\xC3\xBC\xC3\x9F" "e from the take";
    std::string longLine(1000, 'L');
    std::string words;
    while (words.size() < 800) words += "word ";
    // Holds the difficult line forms together: lines starting with a dot, a dot alone, a line with
    // no space to break at, a long line of words, a bare line feed, and a last line without an
    // end.
    m.body = ".first line\r\n.\r\nmiddle\r\n..two\r\n" + longLine + "\r\n" + words + "\nlone LF\r\nlast";
    m.attachments = {wav, bin};
    Recorder pi;
    ASSERT_EQ(Process(pi, m), LProcessResultDone) << pi.error;

    std::string log = Log();
    EXPECT_NE(log.find("PLAIN STARTTLS"), std::string::npos) << log;
    EXPECT_NE(log.find("AUTH TLS user s3cret pass"), std::string::npos) << log;
    EXPECT_NE(log.find("TLS MAIL FROM:<alice@example.org>"), std::string::npos) << log;
    EXPECT_NE(log.find("TLS RCPT TO:<bob@example.org>"), std::string::npos) << log;
    // No login may be seen before the switch to TLS, as the password would then cross the wire
    // readable.
    EXPECT_EQ(log.find("PLAIN AUTH"), std::string::npos) << log;
    EXPECT_NE(log.find("TLS QUIT"), std::string::npos) << log;

    // Dot-stuffing and folding on the wire.
    std::string raw = qtest::ReadFile(dir / "raw0");
    // Each line that starts with a dot gets one more, so "." goes out as ".." and cannot end the
    // message early. The 1000 letters have no space to break at and are split into 700 and 300.
    EXPECT_NE(raw.find("\r\n..first line\r\n..\r\nmiddle\r\n...two\r\n" + std::string(700, 'L') + "\r\n" +
                       std::string(300, 'L') + "\r\n"),
              std::string::npos);
    EXPECT_NE(raw.find("\r\nlone LF\r\nlast"), std::string::npos);
    EXPECT_EQ(raw.find("\n.\n"), std::string::npos);
    // Measures each line without its line end; 998 characters is the limit the mail format sets.
    for (size_t at = 0, next; (next = raw.find("\r\n", at)) != std::string::npos; at = next + 2)
        EXPECT_LE(next - at, 998u);

    // The default policy makes Python decode the subject and parse the date, so the headers are
    // judged by an independent reader. get_payload(decode=True) undoes the base64 before the hash
    // is taken.
    std::string out = Python(R"(
import email, email.policy, sys, hashlib
m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)
print(m['Subject']); print(m['From']); print(m['To']); print(m['MIME-Version']); print(m['X-Mailer'])
print(m['Date'].datetime is not None)
print(m.get_content_type())
parts = list(m.iter_parts())
print(len(parts))
print(parts[0].get_content_type(), parts[0].get_content_charset())
body = parts[0].get_content()
print(repr(body[:40]))
for p in parts[1:]:
    print(p.get_content_type(), p.get_filename(), hashlib.sha256(p.get_payload(decode=True)).hexdigest())
)",
                             dir / "msg0.eml");
    auto sha = [](const std::string& path) {
        return qtest::Run({"sha256sum", path}).out.substr(0, 64);
    };
    // The first 40 characters of the body are 31 up to the end of the "..two" line and then nine
    // of the L's, with the extra dots gone again. The upper-case extension still gives audio/wav.
    EXPECT_EQ(out, "Gr\xC3\xBC\xC3\x9F" "e from the take\nalice@example.org\nbob@example.org\n1.0\nQuelor "
                   "www.tolviksoftware.com\nTrue\nmultipart/mixed\n3\ntext/plain utf-8\n'.first line\\r\\n.\\r\\nmiddle\\r\\n..two\\r\\nLLLLLLLLL'\n"
                   "audio/wav take one.WAV " + sha(wav) + "\napplication/octet-stream data.bin " + sha(bin) + "\n");
    // Base64 lines of 76 characters at most, no empty lines between them.
    size_t b64 = raw.find("filename=\"take one.WAV\"\r\n\r\n");
    ASSERT_NE(b64, std::string::npos);
    // The searched text is 27 characters long, so the encoded data starts right after it. The 78
    // characters taken are one line of 76 and its line end.
    EXPECT_EQ(raw.substr(b64 + 27, 78).substr(76), "\r\n");
}

TEST_F(SmtpTest, NoAttachmentIsOnePlainPart) {
    Start({});
    EmailSMTPSendProcess m = Mail();
    // A body that is only a dot would look like the end of the message if it were sent as it
    // stands.
    m.body = ".";
    Recorder pi;
    ASSERT_EQ(Process(pi, m), LProcessResultDone) << pi.error;
    std::string out = Python(R"(
import email, sys
m = email.message_from_bytes(open(sys.argv[1], 'rb').read())
print(m.get_content_type(), m.get_content_charset(), repr(m.get_payload()))
)",
                             dir / "msg0.eml");
    // The line end before the terminating dot belongs to the text.
    EXPECT_EQ(out, "text/plain utf-8 '.\\r\\n'\n");
    EXPECT_NE(qtest::ReadFile(dir / "raw0").find("\r\n\r\n..\r\n"), std::string::npos);
}

TEST_F(SmtpTest, AServerWithoutStartTlsIsRefusedBeforeTheLogin) {
    Start({"--no-starttls"});
    EmailSMTPSendProcess m = Mail();
    Recorder pi;
    EXPECT_EQ(Process(pi, m), LProcessResultFailed);
    EXPECT_NE(pi.error.find("does not offer a secure connection"), std::string::npos) << pi.error;
    std::string log = Log();
    // With login data set and no STARTTLS on offer, the send must stop before any AUTH, so neither
    // the name nor the password goes out.
    EXPECT_EQ(log.find("AUTH"), std::string::npos) << log;
    EXPECT_EQ(log.find("MAIL FROM"), std::string::npos) << log;
    // The TLS flag off does not let the password go in the clear either.
    m.useTLS = false;
    EXPECT_EQ(Process(pi, m), LProcessResultFailed);
    EXPECT_EQ(Log().find("AUTH"), std::string::npos);
}

TEST_F(SmtpTest, PlainSendWithoutLoginOrTls) {
    Start({}, false);
    EmailSMTPSendProcess m = Mail();
    m.userName.clear();
    m.password.clear();
    m.useTLS = false;
    // With no sender given, the expected address is made from "Quelor@" and the mail host, port
    // included.
    m.sender.clear();
    Recorder pi;
    ASSERT_EQ(Process(pi, m), LProcessResultDone) << pi.error;
    std::string log = Log();
    // A send without login or TLS opens with the older HELO greeting; matching at position 0 shows
    // that it is the very first command.
    EXPECT_EQ(log.rfind("PLAIN HELO ", 0), 0u) << log;
    EXPECT_NE(log.find("PLAIN MAIL FROM:<Quelor@" + Host() + ">"), std::string::npos) << log;
}

TEST_F(SmtpTest, AuthAnswered503GetsASecondGreetingAndLogin) {
    Start({"--auth503"});
    EmailSMTPSendProcess m = Mail();
    Recorder pi;
    ASSERT_EQ(Process(pi, m), LProcessResultDone) << pi.error;
    std::string log = Log();
    size_t first = log.find("TLS AUTH LOGIN");
    ASSERT_NE(first, std::string::npos) << log;
    // Each search starts where the one before it matched, which proves the order: login, new
    // greeting, login again.
    size_t hello = log.find("TLS EHLO", first);
    ASSERT_NE(hello, std::string::npos) << log;
    EXPECT_NE(log.find("TLS AUTH LOGIN", hello), std::string::npos) << log;
}

TEST_F(SmtpTest, ServerRefusalsHaveTheirTexts) {
    // Each text is searched for inside the error, so other words may stand around it. The four
    // --data-code cases differ only in the code given to the server script, and each expects a
    // text of its own.
    struct Case {
        std::vector<std::string> options;
        std::string text;
    } cases[] = {
        {{"--reject-rcpt"}, "Error while trying to send email."},
        {{"--auth-fail"}, "Email authentication username or password not accepted (535): bob@example.org"},
        {{"--data-code", "552"}, "The email exceeds the size limits set for this account. (Subject Hello)"},
        {{"--data-code", "554"}, "The recipient's email server rejected this email"},
        {{"--data-code", "550"}, "error:  too bad"},
        {{"--data-code", "451"}, "Mail host server error (data terminator not accepted) emailto: bob@example.org"},
    };
    for (const Case& c : cases) {
        Start(c.options);
        EmailSMTPSendProcess m = Mail();
        Recorder pi;
        EXPECT_EQ(Process(pi, m), LProcessResultFailed);
        EXPECT_NE(pi.error.find(c.text), std::string::npos) << pi.error;
        // Ends this server before the next Start. Assigning over it would build the new server
        // while the old one was still there, with both using the same folder.
        server.reset();
    }
}

TEST_F(SmtpTest, LineBreaksAndAngleBracketsInHeaderTextsAreRefusedBeforeConnecting) {
    Start({});
    struct Case {
        // A pointer to member lets one table change a different field in each row; the other
        // fields keep the values from Mail().
        std::string EmailSMTPSendProcess::*field;
        std::string value;
    } cases[] = {
        {&EmailSMTPSendProcess::subject, "Hi\r\nBcc: eve@example.org"},
        {&EmailSMTPSendProcess::recipients, "bob@example.org\r\nRCPT TO:<eve@example.org>"},
        {&EmailSMTPSendProcess::sender, "alice@example.org>\r\nRCPT TO:<eve@example.org"},
        {&EmailSMTPSendProcess::sender, "a>b@example.org"},
        {&EmailSMTPSendProcess::recipients, "Bob <to@example.com>"},
        {&EmailSMTPSendProcess::recipients, "to@example.com>, eve@example.org"},
    };
    for (const Case& c : cases) {
        EmailSMTPSendProcess m = Mail();
        m.*(c.field) = c.value;
        Recorder pi;
        EXPECT_EQ(Process(pi, m), LProcessResultFailed) << c.value;
        EXPECT_FALSE(pi.error.empty());
    }
    EmailSMTPSendProcess m = Mail();
    // The file name is written between quotes in the part's header, so a quote inside it would end
    // the name early.
    m.attachments = {dir / "bad\"name.wav"};
    Recorder pi;
    EXPECT_EQ(Process(pi, m), LProcessResultFailed);
    // Checked once for all the sends above: no greeting in the log means that each was refused
    // before it spoke to the server.
    EXPECT_EQ(Log().find("EHLO"), std::string::npos);
}

TEST_F(SmtpTest, UnreachableHostWithoutFallbackFails) {
    EmailSMTPSendProcess m;
    m.recipients = "bob@example.org";
    m.mailHost = "127.0.0.1:" + std::to_string(FreePort());
    Recorder pi;
    EXPECT_EQ(Process(pi, m), LProcessResultFailed);
    EXPECT_EQ(pi.error, "Unable to connect to mail server \"" + m.mailHost +
                            "\" when sending an email to \"bob@example.org\".");
    // The host is still the unreachable one, so this error shows that the recipient list is
    // checked before the connection is tried.
    m.recipients.clear();
    EXPECT_EQ(Process(pi, m), LProcessResultFailed);
    EXPECT_EQ(pi.error, "No recipients listed to receive email.");
}

TEST_F(SmtpTest, DirectDeliveryMakesOneDeliveryPerRecipient) {
    Start({}, false);
    // No mail host is set, so each message goes to the domain of its recipient. Putting the
    // server's address and port in the domain brings both deliveries to the loopback server.
    std::string domain = "127.0.0.1:" + std::to_string(server->port());
    EmailSMTPSendProcess m;
    m.recipients = "bob@" + domain + ", carol@" + domain;
    m.sender = "alice@example.org";
    m.subject = "s";
    m.body = "b";
    Recorder pi;
    ASSERT_EQ(Process(pi, m), LProcessResultDone) << pi.error;
    std::string log = Log();
    EXPECT_NE(log.find("RCPT TO:<bob@" + domain + ">"), std::string::npos) << log;
    EXPECT_NE(log.find("RCPT TO:<carol@" + domain + ">"), std::string::npos) << log;
    // The second message file exists only if the two recipients were served by separate
    // deliveries.
    EXPECT_TRUE(qtest::ReadFile(dir / "msg1.eml").find("To: ") != std::string::npos);

    // Without an @ there is no domain to deliver to, so the address is refused by name.
    m.recipients = "nobody";
    EXPECT_EQ(Process(pi, m), LProcessResultFailed);
    EXPECT_EQ(pi.error, "Invalid email address to send to: nobody");
}

// ---- sendmail and the dispatcher

class SendMailTest : public ::testing::Test {
protected:
    qtest::ScopedHome home;
    qtest::TempDir bin;
    std::string oldPath;
    void SetUp() override {
        // A fake sendmail: its arguments one per line, its standard input as it came.
        qtest::WriteFile(bin / "sendmail", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                               (bin / "argv") + "\"\ncat > \"" + (bin / "stdin") + "\"\n");
        chmod((bin / "sendmail").c_str(), 0755);
        // Kept so that TearDown can put it back, because the environment belongs to the whole
        // process and later tests need the real PATH. The fake's folder goes in front, so its
        // sendmail is found first.
        oldPath = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", (bin.path() + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", oldPath.c_str(), 1); }
};

TEST_F(SendMailTest, HostileSenderIsOneArgumentAndTheMessageParses) {
    std::string wav = bin / "voice.wav";
    std::string bytes = RandomBytes(1000, 3);
    qtest::WriteFile(wav, bytes);
    // A shell would split this sender at the semicolon and run the rest. The second attachment
    // does not exist; the send still succeeds and the message has a part with its name.
    LEmailSendProcessSendMail m{"bob@example.org", "x@y.org; touch " + (bin / "pwned") + " $(id)", "Subject here",
                                "Body text", {wav, bin / "missing.wav"}};
    Recorder pi;
    ASSERT_EQ(Process(pi, m), LProcessResultDone) << pi.error;
    // The script writes one argument per line, so the whole sender on one line proves that it was
    // passed as a single argument. With -t sendmail takes the recipients from the message headers,
    // which is why none is listed, and -oi keeps a lone dot from ending the input.
    EXPECT_EQ(qtest::ReadFile(bin / "argv"), "-f\n" + m.sender + "\n-oi\n-t\n");
    EXPECT_NE(access((bin / "pwned").c_str(), F_OK), 0);
    std::string out = Python(R"(
import email, sys, hashlib
m = email.message_from_bytes(open(sys.argv[1], 'rb').read())
print(m['From']); print(m['To']); print(m['Subject'])
for p in m.get_payload():
    print(p.get_content_type(), p.get_filename(), hashlib.sha256(p.get_payload(decode=True)).hexdigest())
)",
                             bin / "stdin");
    std::string sha = qtest::Run({"sha256sum", wav}).out.substr(0, 64);
    // The body is hashed without a line end, so none may be added to the text. Here the .wav file
    // is expected as application/octet-stream, unlike in the SMTP message above.
    EXPECT_EQ(out, m.sender + "\nbob@example.org\nSubject here\ntext/plain None " +
                       qtest::Run({"sh", "-c", "printf 'Body text' | sha256sum"}).out.substr(0, 64) +
                       "\napplication/octet-stream voice.wav " + sha +
                       "\napplication/octet-stream missing.wav "
                       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n");

    LEmailSendProcessSendMail bad{"bob@example.org", "x@y.org\nBcc: eve@example.org", "s", "b", {}};
    EXPECT_EQ(Process(pi, bad), LProcessResultFailed);
}

TEST_F(SendMailTest, ASendmailThatEndsEarlyFailsTheSendAndDoesNotKillUs) {
    // Ends without reading: a message larger than the pipe's buffer cannot be handed over.
    qtest::WriteFile(bin / "sendmail", "#!/bin/sh\nexit 0\n");
    std::string big = bin / "big.wav";
    // 2 << 20 is 2097152 bytes, far more than a pipe holds. The write must therefore meet the
    // closed end, where the default SIGPIPE would kill the whole test program.
    qtest::WriteFile(big, RandomBytes(2 << 20, 4));
    LEmailSendProcessSendMail m{"bob@example.org", "me@example.org", "s", "b", {big}};
    Recorder pi;
    EXPECT_EQ(Process(pi, m), LProcessResultFailed);
    EXPECT_EQ(pi.error, "The \"sendmail\" tool ended before it took the whole email; it was not sent.");
    // Without a sendmail at all.
    setenv("PATH", bin.path().c_str(), 1);
    unlink((bin / "sendmail").c_str());
    // The missing-tool case can be tested only where neither of these system paths has a sendmail;
    // elsewhere the check is skipped.
    if (access("/usr/sbin/sendmail", X_OK) != 0 && access("/usr/lib/sendmail", X_OK) != 0) {
        EXPECT_EQ(Process(pi, m), LProcessResultFailed);
        EXPECT_EQ(pi.error.rfind("Unable to run the unix \"sendmail\" tool", 0), 0u) << pi.error;
    }
}

TEST_F(SendMailTest, DispatcherFollowsTheSettings) {
    // Filled by position, with the sender last. LEmailSendProcessSendMail takes it second, so the
    // two lists cannot be swapped.
    LEmailSendProcess m{"bob@example.org", "Subject", "Body", {}, "alice@example.org"};
    // A fake desktop mail program for the default method.
    qtest::WriteFile(bin / "xdg-email", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                            (bin / "xdg") + "\"\n");
    chmod((bin / "xdg-email").c_str(), 0755);
    Recorder pi;
    ASSERT_EQ(Process(pi, m), LProcessResultDone) << pi.error;
    // No mail setting has been written yet, so this is the default method. The sender is not among
    // the arguments; the recipient comes last, after the options.
    EXPECT_EQ(qtest::ReadFile(bin / "xdg"), "--utf8\n--subject\nSubject\n--body\nBody\nbob@example.org\n");

    LUserSettingSetString("Email", "UseAppleMail", "0");
    LUserSettingSetString("Email", "UseSendMail", "1");
    ASSERT_EQ(Process(pi, m), LProcessResultDone) << pi.error;
    EXPECT_EQ(qtest::ReadFile(bin / "argv"), "-f\nalice@example.org\n-oi\n-t\n");

    // SMTP to a host that does not answer, without the fallback.
    LUserSettingSetString("Email", "UseSendMail", "0");
    LUserSettingSetString("Email", "UseSMTPHost", "1");
    // Nothing is expected to listen on this port, so the connection fails, and the error must name
    // the host from the settings.
    std::string host = "127.0.0.1:" + std::to_string(FreePort());
    LUserSettingSetString("Email", "MailSMTPHost", host.c_str());
    EXPECT_EQ(Process(pi, m), LProcessResultFailed);
    EXPECT_NE(pi.error.find("Unable to connect to mail server \"" + host + "\""), std::string::npos) << pi.error;

    // The recipient is valid and only the subject and sender are empty; the error must be the one
    // about the subject.
    LEmailSendProcess noSubject{"bob@example.org", "", "Body", {}, ""};
    LUserSettingSetString("Email", "UseAppleMail", "1");
    EXPECT_EQ(Process(pi, noSubject), LProcessResultFailed);
    EXPECT_EQ(pi.error, "Subject must not be empty");
}

}  // namespace
