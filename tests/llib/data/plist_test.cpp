// ctest-labels: data acceptance
// Property lists: what we write is read by python3's plistlib, and what plistlib writes we read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include <llib/data/lplist.h>

#include "testsupport.h"

namespace {

// Three readers check one file: xmllint that it is well formed, plistlib that the values, their
// kinds and their order are right, and LPlist itself that it can read back what it wrote.
TEST(Plist, LaunchAgentIsReadByPlistlib) {
    qtest::TempDir dir;
    LPlist plist;
    plist.SetString("Label", "com.example.agent");
    LStringLongTemplate<char> args[3] = {LStringLongTemplate<char>("/opt/app/bin/app"),
                                         LStringLongTemplate<char>("-scheduled_launch"), LStringLongTemplate<char>()};
    ASSERT_TRUE(plist.SetValue("ProgramArguments", args, 3));  // a string without text becomes ""
    plist.SetBool("RunAtLoad", true);
    plist.SetBool("KeepAlive", false);
    LPlist when;
    when.SetInteger("Month", 12);
    when.SetInteger("Day", 31);
    when.SetInteger("Hour", 23);
    when.SetInteger("Minute", -59);
    // list[0] stays an empty plist, which must be written as an empty dictionary and not left out;
    // plistlib shows it as {}.
    LPlist list[2];
    list[1] = when;
    ASSERT_TRUE(plist.SetValue("Intervals", list, 2));
    plist.SetDictionary("StartCalendarInterval", when);
    // XML parsers turn a literal \r\n into \n, so the \r survives only if it is written as a
    // character reference; & and < must be escaped too. The trailing spaces check that text isn't
    // trimmed.
    plist.SetString("Text", "a & b < c > d \"q\" 'a' \xC3\xA9 \r\n\t end  ");
    plist.SetString("Blank", "   ");
    plist.SetString("Label", "com.example.agent2");  // replaced in its place

    const std::string path = dir / "agent.plist";
    // A file created with the common mode 0666 would end up as 0640 under this mask, so the 0600
    // below shows that the writer itself keeps the group out.
    mode_t oldMask = umask(027);
    bool written = plist.WriteToFile(path.c_str());
    // Put back before the ASSERT, which could leave the test and keep the mask for the rest of the
    // process.
    umask(oldMask);
    ASSERT_TRUE(written);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // private to the user; the umask could only take more
    auto lint = qtest::Run({"xmllint", "--noout", path});
    EXPECT_EQ(lint.status, 0) << lint.err;

    // json.dumps keeps the order of the keys and prints booleans as true and false, so a single
    // comparison of the output catches a wrong order or a boolean stored as a number.
    // ensure_ascii=False leaves the accented letter as UTF-8.
    const char* reader = R"PY(
import plistlib, sys, json
d = plistlib.load(open(sys.argv[1], 'rb'))
print(json.dumps(d, ensure_ascii=False))
)PY";
    auto py = qtest::Run({"python3", "-c", reader, path});
    ASSERT_EQ(py.status, 0) << py.err;
    EXPECT_EQ(py.out,
              "{\"Label\": \"com.example.agent2\", \"ProgramArguments\": [\"/opt/app/bin/app\", \"-scheduled_launch\", "
              "\"\"], \"RunAtLoad\": true, \"KeepAlive\": false, \"Intervals\": [{}, {\"Month\": 12, \"Day\": 31, "
              "\"Hour\": 23, \"Minute\": -59}], \"StartCalendarInterval\": {\"Month\": 12, \"Day\": 31, \"Hour\": 23, "
              "\"Minute\": -59}, \"Text\": \"a & b < c > d \\\"q\\\" 'a' \xC3\xA9 \\r\\n\\t end  \", "
              "\"Blank\": \"   \"}\n");

    // Read back by ourselves.
    LPlist again;
    ASSERT_TRUE(again.CreateFromFile(path.c_str()));
    LStringLongTemplate<char> text;
    ASSERT_TRUE(again.GetString("Text", text));
    EXPECT_STREQ(text.c_str(), "a & b < c > d \"q\" 'a' \xC3\xA9 \r\n\t end  ");
    // Each starts with the opposite of the expected value, so a getter that returns true without
    // storing anything is caught.
    bool run = false, keep = true;
    EXPECT_TRUE(again.GetBool("RunAtLoad", run));
    EXPECT_TRUE(again.GetBool("KeepAlive", keep));
    EXPECT_TRUE(run);
    EXPECT_FALSE(keep);
    const void* v = nullptr;
    ASSERT_TRUE(again.GetValue("ProgramArguments", v));
    const LPlistValue* a = static_cast<const LPlistValue*>(v);
    ASSERT_EQ(a->kind, LPLIST_ARRAY);
    ASSERT_EQ(a->Count(), 3u);
    const void* first = a->At(0);
    char small[260];
    EXPECT_TRUE(LPlist::ConvertFromValue(small, first));
    EXPECT_STREQ(small, "/opt/app/bin/app");
    EXPECT_FALSE(again.TestKeyExists("Missing"));
    EXPECT_FALSE(again.GetValue("Missing", v));
}

TEST(Plist, ReadsWhatPlistlibWrites) {
    qtest::TempDir dir;
    const std::string path = dir / "py.plist";
    // plistlib sorts the keys by default, so the order compared at the end is the alphabetical
    // one. 2**62 doesn't fit 32 bits and 1.5e300 doesn't fit a float, so a narrower type on the
    // way would show.
    const char* writer = R"PY(
import plistlib, sys, datetime
d = {
  'str': 'x < y & z \u263a', 'empty': '', 'int': -42, 'big': 2**62, 'real': 0.1, 'exp': 1.5e300,
  'yes': True, 'no': False, 'when': datetime.datetime(2024, 5, 1, 12, 30, 0),
  'bytes': bytes(range(256)), 'list': [1, 'two', [3.5], {'k': 'v'}, [], {}],
  'nested': {'a': {'b': {'c': 'deep'}}},
}
with open(sys.argv[1], 'wb') as f: plistlib.dump(d, f)
)PY";
    auto w = qtest::Run({"python3", "-c", writer, path});
    ASSERT_EQ(w.status, 0) << w.err;

    LPlist p;
    ASSERT_TRUE(p.CreateFromFile(path.c_str()));
    LStringLongTemplate<char> s;
    EXPECT_TRUE(p.GetString("str", s));
    EXPECT_STREQ(s.c_str(), "x < y & z \xE2\x98\xBA");
    EXPECT_TRUE(p.GetString("empty", s));
    EXPECT_STREQ(s.c_str(), "");
    long long n = 0;
    EXPECT_TRUE(p.GetInteger("int", n));
    EXPECT_EQ(n, -42);
    EXPECT_TRUE(p.GetInteger("big", n));
    EXPECT_EQ(n, 1LL << 62);
    EXPECT_FALSE(p.GetString("int", s));  // another kind: false, text emptied
    EXPECT_STREQ(s.c_str(), "");
    const LPlistValue* d = p.dictionary;
    ASSERT_TRUE(d);
    // An exact comparison is right: Python writes the shortest digits that read back as the same
    // double.
    EXPECT_EQ(d->Get("real")->real, 0.1);
    EXPECT_EQ(d->Get("exp")->real, 1.5e300);
    EXPECT_EQ(d->Get("when")->kind, LPLIST_DATE);
    EXPECT_STREQ(d->Get("when")->string.c_str(), "2024-05-01T12:30:00Z");
    ASSERT_EQ(d->Get("bytes")->data.count, 256u);
    // The file holds the bytes as base64; all 256 values in order show that zero and bytes above
    // 127 come through.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(d->Get("bytes")->data.data[i], i);
    EXPECT_STREQ(d->Get("nested")->Get("a")->Get("b")->Get("c")->string.c_str(), "deep");
    ASSERT_EQ(d->Get("list")->Count(), 6u);

    // Written again, plistlib reads the same values.
    const std::string back = dir / "back.plist";
    ASSERT_TRUE(p.WriteToFile(back.c_str()));
    // Python's == on dictionaries ignores order, so the order of the top keys is compared through
    // list(). A failed assert ends python3 with a non-zero status and both values in its error
    // output.
    const char* compare = R"PY(
import plistlib, sys
a = plistlib.load(open(sys.argv[1], 'rb'))
b = plistlib.load(open(sys.argv[2], 'rb'))
assert a == b, (a, b)
assert list(a) == list(b)
print('same')
)PY";
    auto c = qtest::Run({"python3", "-c", compare, path, back});
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(c.out, "same\n");
}

TEST(Plist, RefusesWhatIsNoPropertyList) {
    qtest::TempDir dir;
    const char* bad[] = {
        "",
        "not xml at all",
        "<plist version=\"1.0\"><array><string>a</string></array></plist>",  // the top is no dictionary
        "<plist><dict><key>a</key></dict></plist>",                          // a key without its value
        "<plist><dict><string>a</string><string>b</string></dict></plist>",  // a value where a key belongs
        "<plist><dict><key>n</key><integer>12x</integer></dict></plist>",
        "<plist><dict><key>n</key><real>abc</real></dict></plist>",
        "<plist><dict><key>n</key><unknown/></dict></plist>",
        "<plist><dict><key>a</key><string>x</string></plist>",  // not well formed
    };
    int i = 0;
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        std::string path = dir / ("bad" + std::to_string(i++) + ".plist");
        qtest::WriteFile(path, text);
        LPlist p;
        // Present before the read, so that a reader which clears or half fills the plist before it
        // finds the error is caught.
        p.SetString("kept", "x");
        EXPECT_FALSE(p.CreateFromFile(path.c_str()));
        EXPECT_TRUE(p.TestKeyExists("kept"));  // a failed read leaves the plist as it was
    }
    LCFDictionary d;
    EXPECT_FALSE(d.CreateFromFullPath((dir / "missing.plist").c_str()));
    EXPECT_FALSE(LPlist().WriteToFile((dir / "no/such/folder/x.plist").c_str()));

    // A bare dictionary without the plist element is read too.
    qtest::WriteFile(dir / "bare.plist", "<dict><key>k</key><string>v</string></dict>");
    EXPECT_TRUE(d.CreateFromFullPath((dir / "bare.plist").c_str()));
}

TEST(Plist, ValueConversions) {
    const void* v = nullptr;
    std::string longText(300, 'x');
    // The character takes bytes 258 and 259. A char[260] has room for 259 bytes and the zero,
    // which would split it, so 258 bytes remain.
    longText.replace(258, 2, "\xC3\xA9");
    ASSERT_TRUE(LPlist::ConvertToValue(longText.c_str(), v));
    char small[260];
    EXPECT_TRUE(LPlist::ConvertFromValue(small, v));
    EXPECT_EQ(std::string(small), std::string(258, 'x'));  // cut before the split character
    LStringLongTemplate<char> all;
    EXPECT_TRUE(LPlist::ConvertFromValue(all, v));
    EXPECT_EQ(std::string(all.c_str()), longText);
    LPlist::ReleaseValue(v);

    LPlistValue number(LPLIST_INTEGER);
    const void* nv = &number;
    // Old text must be emptied on failure, so a caller that ignores the result doesn't go on with
    // a stale string.
    std::strcpy(small, "old");
    EXPECT_FALSE(LPlist::ConvertFromValue(small, nv));
    EXPECT_STREQ(small, "");
    const void* none = nullptr;
    EXPECT_FALSE(LPlist::ConvertFromValue(all, none));
    EXPECT_STREQ(all.c_str(), "");
}

}  // namespace
