// ctest-labels: net acceptance
// URL coding compared with python3's urllib.parse over a table of cases, the decoder's own rules for
// malformed escapes, and the redirect receiver's callback registry.
#include <llib/net/lurlcoding.h>

#include <llib/core/llog.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport.h"

namespace {

std::string Encode(const std::string& s) {
    LStringLongTemplate<char> text;
    LStringLongTemplateWriter<char> w(text);
    for (char c : s) LURIEncodeToWriterDirect(w, c);
    w.Terminate();
    return text.data ? std::string(text.data, text.len) : std::string();
}

std::string Decode(const std::string& s, size_t* consumed = nullptr) {
    LStringLongTemplate<char> text;
    LStringLongTemplateWriter<char> w(text);
    size_t n = LURIDecodeToWriterDirect(w, s.c_str());
    w.Terminate();
    if (consumed) *consumed = n;
    return text.data ? std::string(text.data, text.len) : std::string();
}

std::string Hex(const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// Asks python3 for each case: one line of hex per input, written in hex so any byte passes.
std::vector<std::string> Python(const char* expression, const std::vector<std::string>& inputs) {
    std::string script =
        "import sys, urllib.parse\n"
        "for line in sys.stdin.read().split('\\n')[:-1]:\n"
        "    s = bytes.fromhex(line)\n"
        "    r = " + std::string(expression) + "\n"
        "    print(r.hex())\n";
    std::string input;
    for (auto& s : inputs) input += Hex(s) + "\n";
    qtest::RunResult r = qtest::Run({"python3", "-c", script}, input);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < r.out.size(); ++i) {
        if (r.out[i] == '\n') {
            lines.push_back(r.out.substr(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

}  // namespace

TEST(URLCoding, EncodingEqualsPythonQuote) {
    std::vector<std::string> cases = {
        "", "abc", "a b/c~", "A-Z_0.9!", "käse", "100%", "a+b=c&d", "line\r\nend", "?#[]@$'()*,;:",
        std::string("\x00\x01\x7f\xff", 4), "tolvik.quelor://dropboxauth/?code=1&state=x y",
    };
    auto expected = Python("urllib.parse.quote(s, safe='!').encode()", cases);
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(Hex(Encode(cases[i])), expected[i]) << cases[i];
    EXPECT_EQ(Encode("a b/c~"), "a%20b%2Fc~");
}

TEST(URLCoding, DecodingEqualsPythonUnquotePlusOnWellFormedText) {
    std::vector<std::string> cases = {
        "", "abc", "a+b", "a%20b%2Fc", "%e4%C3%A4", "caf%C3%A9+au+lait", "%7e%7E", "100%25", "%2B+%26",
        "key%3Dx", "x%ff%FE",
    };
    auto expected = Python("urllib.parse.unquote_to_bytes(s.replace(b'+', b' '))", cases);
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(Hex(Decode(cases[i])), expected[i]) << cases[i];
}

TEST(URLCoding, MalformedEscapesFollowTheDecodersOwnRules) {
    // Where python keeps a bad escape as it stands, ours reads a non-hexadecimal digit as nothing.
    struct {
        const char* in;
        std::string out;
        size_t consumed;
    } cases[] = {
        {"a+b%2fc%zz", "a b/c", 10},      // %zz is byte 0, dropped
        {"abc%4", "abc", 5},              // cut escape gives nothing
        {"abc%", "abc", 4},
        {"%00x", "x", 4},                 // a decoded 0 byte is dropped
        {"%z4", "\x04", 3},               // a bad first digit counts as 0
        {"%4z", "\x40", 3},               // a bad second digit adds nothing
    };
    for (auto& c : cases) {
        size_t n = 0;
        EXPECT_EQ(Decode(c.in, &n), c.out) << c.in;
        EXPECT_EQ(n, c.consumed) << c.in;
    }
    LStringLongTemplate<char> text;
    LStringLongTemplateWriter<char> w(text);
    EXPECT_EQ(LURIDecodeToWriterDirect(w, "key=value", "&="), 3u);
    w.Terminate();
    EXPECT_STREQ(text.data, "key");
    LStringLongTemplate<char> text2;
    LStringLongTemplateWriter<char> w2(text2);
    EXPECT_EQ(LURIDecodeToWriterDirect(w2, "key%3Dx&y", '&'), 7u);  // an encoded stop does not stop
    w2.Terminate();
    EXPECT_STREQ(text2.data, "key=x");
    LStringLongTemplate<char> text3;
    LStringLongTemplateWriter<char> w3(text3);
    EXPECT_EQ(LURIDecodeToWriterDirect(w3, "&x", "&"), 0u);
}

namespace {
std::vector<std::string> gCalls;
void Record(const char* text, long context) { gCalls.push_back(std::to_string(context) + ":" + text); }
}  // namespace

TEST(URISchemeReceiver, CallsTheNamedCallbackWithTheDecodedTextOnce) {
    gCalls.clear();
    LURISchemeHandler& h = LURISchemeHandler::instance;
    h.ScriptAdd("dropboxauth", Record, 7);
    h.Invoke("tolvik.quelor://dropboxauth/?x=1");
    h.Invoke("tolvik.quelor:/");             // only a slash: ignored
    h.Invoke("tolvik.quelor://other?x=1");   // not registered
    h.Invoke("tolvik.quelor:dropboxauth#code%3D%2541");  // decoded once: %2541 stays %41
    h.ScriptAdd("dropboxauth", Record, 8);   // replaces the callback's context
    h.Invoke("tolvik.quelor://dropboxauth?y");
    h.ScriptRemove("dropboxauth");
    h.Invoke("tolvik.quelor://dropboxauth?late");
    ASSERT_EQ(gCalls.size(), 3u);
    EXPECT_EQ(gCalls[0], "7:dropboxauth/?x=1");
    // Each ignored address left a line saying why, with its name but never what follows the name
    // (a sign-in code travels there).
    struct Lines : LLogWindowSink {
        std::string text;
        void DisplayStatus(const char*, const char* line, unsigned char) override { text += std::string(line) + "\n"; }
    } logged;
    gLLog.SetWindow(&logged);
    h.Invoke("tolvik.quelor:/");
    h.Invoke("tolvik.quelor://other?code=secret1");
    h.Invoke("tolvik.quelor://dropboxauth?code=secret2");
    gLLog.SetWindow(nullptr);
    EXPECT_EQ(logged.text,
              "Address of the program's scheme ignored: it names no handler\n"
              "Address of the program's scheme ignored: nothing waits for \"other\"\n"
              "Address of the program's scheme ignored: nothing waits for \"dropboxauth\"\n");
    EXPECT_EQ(gCalls[1], "7:dropboxauth#code=%41");
    EXPECT_EQ(gCalls[2], "8:dropboxauth?y");
}

TEST(URISchemeReceiver, ScopeReceivesTheRedirectAndUnregistersWhenGone) {
    LProcessInterfaceVoid pi;
    {
        LURISchemeHandlerScope scope("signin");
        LURISchemeHandler::instance.Invoke("tolvik.quelor://signin?code=abc&state=s1");
        EXPECT_EQ(scope.WaitForInvocation(pi, nullptr), LProcessResultDone);
        EXPECT_STREQ(scope.GetText(), "signin?code=abc&state=s1");
        LSignalObject cancel;
        cancel.Set();
        EXPECT_EQ(scope.WaitForInvocation(pi, &cancel), LProcessResultStopped);
    }
    gCalls.clear();
    LURISchemeHandler::instance.Invoke("tolvik.quelor://signin?late");  // must not touch the dead scope
    EXPECT_TRUE(gCalls.empty());
}
