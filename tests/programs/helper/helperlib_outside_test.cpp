// ctest-labels: core acceptance
// ctest-links: quelor_helperlib
// The helper library's text conversions read back by python3 (property-list values by plistlib): the URL-encoded crash-report data
// decodes to the plain text, the UTC date forms and readings agree with python's calendar, and the
// compact XML output is read by xmllint, the character-set conversions agree with python's codecs, and UTF-16 text files are
// read and written as python3 does.
#include "hcharsets.h"
#include "hcrashdata.h"
#include "hdates.h"
#include "hfiles.h"
#include "hplist.h"
#include "hsettings.h"

#include <llib/core/lcharset.h>
#include <llib/core/lstring.h>
#include <llib/data/lxml.h>

#include <platform/prefs.h>

#include <gtest/gtest.h>
#include <testsupport.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

// Appends one code point as UTF-8.
void LAppendUTF8Std(std::string& out, unsigned c)
{
    char bytes[8];
    // append reads the array only after both arguments are evaluated, so LEncodeUTF8 has already
    // filled it and its result serves as the byte count. No terminator is needed.
    out.append(bytes, LEncodeUTF8(c, bytes));
}

// Runs the script with input on standard input and returns what it printed. A failed run is
// recorded with EXPECT, since ASSERT cannot be used in a function that returns a value. The caller
// therefore still gets the output, and its own comparison usually fails as well.
std::string Python(const std::string& script, const std::string& input)
{
    qtest::RunResult r = qtest::Run({"python3", "-c", script}, input);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// Each input line "codec text" encoded by python3's codec, as one hexadecimal line.
std::string PythonEncodedHex(const std::string& input)
{
    // Only the first space splits a line, so the text may hold spaces itself, as "iso2022_jp"
    // followed by a text ending in " abc" does. It must not hold a line break, which would start a
    // new entry. Standard input is read as bytes and decoded explicitly, so the result does not
    // depend on python3's locale.
    return Python("import sys\n"
                  "for line in sys.stdin.buffer.read().decode('utf-8').splitlines():\n"
                  "    name, text = line.split(' ', 1)\n"
                  "    print(text.encode(name).hex())\n",
                  input);
}

TEST(HelperOutside, URLEncodedCrashDataDecodesToThePlainText)
{
    ASSERT_TRUE(qtest::HaveProgram("python3"));
    std::vector<char> plain(8194);
    // The writer gets 8193 of the 8194 bytes. The last one stays free for the terminator stored at
    // w.position below, even when the text fills the writer's whole room.
    LFixedLengthStringWriterTemplate<char> w(plain.data(), 8193);
    LDebugGetMachineDataForCrashReport(w, 1234, 56);
    w.buffer[w.position] = 0;
    std::string encoded(8194, '\0');
    LDebugGetMachineDataForCrashReport(encoded.data(), 1234, 56);
    // The string was made 8194 zero bytes long for the call to write into. It is cut back to the
    // text, because leftover zeros would add parts to the split on the zero byte in the script.
    encoded.resize(std::strlen(encoded.c_str()));
    // python3 both decodes ours and encodes the plain text with the same unreserved set.
    std::string out = Python(
        "import sys, urllib.parse\n"
        "enc, plain = sys.stdin.buffer.read().split(b'\\0')\n"
        "dec = urllib.parse.unquote_to_bytes(enc.decode('ascii'))\n"
        "ours = urllib.parse.quote_from_bytes(plain, safe='!~')\n"
        "print('same' if dec == plain else 'differs', 'match' if ours == enc.decode() else 'nomatch')\n",
        encoded + std::string(1, '\0') + plain.data());
    // "same" alone would accept needless escapes or lower-case hexadecimal digits. "match"
    // requires the exact spelling that quote_from_bytes gives, for example %20 for a space.
    EXPECT_EQ(out, "same match\n");
}

TEST(HelperOutside, CutEncodingStillDecodes)
{
    // A text of many escapes cut by the room: python3 decodes the result without complaint.
    std::string text(4000, ' ');
    std::string out(8194, '\0');
    // Each space becomes the three characters %20, so the full encoding would take 12000
    // characters and cannot fit in 8194 bytes.
    size_t n = LURLEncodeWhole(out.data(), 8194, text.c_str());
    out.resize(n);
    // One byte goes to the terminator, leaving 8193. That is 2731 whole escapes of three
    // characters, so the expected length is exactly 8193 and no escape is split at the end.
    EXPECT_EQ(n, 8193u / 3 * 3);
    std::string result = Python(
        "import sys, urllib.parse\n"
        "s = sys.stdin.read()\n"
        "d = urllib.parse.unquote(s, errors='strict')\n"
        "print(len(d), set(d) == {' '}, '%' not in d)\n",
        out);
    // unquote leaves an incomplete escape in the text as it stands, so a cut inside %20 would show
    // up as a leftover '%' and a set with more than the space. The expected length is 2731, one
    // space for each whole escape.
    EXPECT_EQ(result, std::to_string(8193 / 3) + " True True\n");
}

TEST(HelperOutside, LocalDateFormsAgreeWithPython)
{
    ASSERT_TRUE(qtest::HaveProgram("python3"));
    // The zone reaches python3 through the environment it inherits.
    const char* old = getenv("TZ");
    // The value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid once the variable is changed.
    std::string saved = old ? old : "";
    setenv("TZ", "America/New_York", 1);
    // Makes the C library take up the new zone now, since some local time functions are not
    // required to look at TZ again themselves.
    tzset();
    // The third moment is 07:00 UTC on 14 March 2021, when New York clocks jump from 02:00 to
    // 03:00, and the fourth is an hour later. The fifth is 06:00 UTC on 7 November 2021, when they
    // go back from 02:00 to 01:00. The last two are the largest signed 32-bit value and one beyond
    // it. Moment 1 falls on the evening of 31 December 1969 local time.
    std::vector<long long> moments = {1, 951782400, 1615705200, 1615708800, 1636264800, 2147483647, 4102444799LL};
    std::string input, ours;
    for (long long m : moments) {
        char text[260], month[260], minutes[260];
        LDateTimeExtra::GetDateTime(time_t(m), text);
        LDateTimeExtra::GetDateYYYYHMM(time_t(m), month);
        LDateTimeExtra::GetDateYYYYHMMHDDTimeHHCMM(time_t(m), minutes);
        input += std::to_string(m) + "\n";
        ours += std::string(text) + "|" + month + "|" + minutes + "\n";
    }
    std::string theirs = Python(
        "import sys, time\n"
        "for line in sys.stdin:\n"
        "    t = time.localtime(int(line))\n"
        "    print(time.strftime('%Y-%m-%d %H:%M:%S', t) + '|' + time.strftime('%Y-%m', t) + '|' +\n"
        "          time.strftime('%Y-%m-%d %H:%M', t))\n",
        input);
    // The zone is put back before the comparison, so a mismatch cannot leave New York time behind
    // for later tests in the same process. Unset and empty are kept apart, because an unset TZ
    // means the system's zone while an empty one means UTC.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_EQ(ours, theirs);
}

TEST(HelperOutside, UTCDateFormsAgreeWithPython)
{
    ASSERT_TRUE(qtest::HaveProgram("python3"));
    // These cover 29 February in 2000 and in 2024, the last second of 1999, the largest signed
    // 32-bit value, and the last second of 2099, which needs more than 32 signed bits. Zero is
    // left out because it has no date text, as the end of the test shows.
    std::vector<long long> moments = {1, 951782400, 1709164800, 2147483647, 4102444799LL, 946684799};
    std::string input, ours;
    for (long long m : moments) {
        char text[260], date[260];
        LDateTimeExtra::GetDateTimeUTC(time_t(m), text);
        LDateTimeExtra::GetDateUTC(time_t(m), date);
        time_t back = 0;
        // Reads the text just produced back into a time, so the third column checks the parser
        // against calendar.timegm as well as against the formatter.
        LDateTimeExtra::SetDateTimeUTC(back, text);
        input += std::to_string(m) + "\n";
        ours += std::string(text) + "|" + date + "|" + std::to_string((long long)back) + "\n";
    }
    std::string theirs = Python(
        "import sys, datetime, calendar\n"
        "for line in sys.stdin:\n"
        "    d = datetime.datetime.fromtimestamp(int(line), datetime.timezone.utc)\n"
        "    print(d.strftime('%Y-%m-%d %H:%M:%S') + '|' + d.strftime('%Y-%m-%d') + '|' +\n"
        "          str(calendar.timegm(d.timetuple())))\n",
        input);
    EXPECT_EQ(ours, theirs);
    // The buffer starts with "x" so that the check proves the call wrote an empty string. An
    // untouched buffer would fail.
    char empty[260] = "x";
    LDateTimeExtra::GetDateTimeUTC(0, empty);
    EXPECT_STREQ(empty, "");
}

TEST(HelperOutside, CompactXMLIsWellFormedAndKeepsEveryValue)
{
    ASSERT_TRUE(qtest::HaveProgram("xmllint"));
    LXMLDocument doc;
    char error[260] = "";
    ASSERT_TRUE(doc.LoadFromBuffer("<?xml version=\"1.0\"?>\n<Settings>\n  <Voices count=\"2\">\n"
                                   "    <Item name=\"Robot\">12abc</Item>\n    <Item name=\"Echo\"/>\n"
                                   "    <!-- kept -->\n    <Empty></Empty>\n  </Voices>\n</Settings>\n",
                                   error))
        << error;
    LXMLElement* voices = doc.GetElement("Settings")->GetElement("Voices");
    ASSERT_NE(voices, nullptr);
    // The value holds '<', '"' and '&', which must be escaped inside a double-quoted attribute.
    // The written form and xmllint's reading of it are both checked further down.
    voices->SetAttribute("note", "a<b \"c\" & d");
    // Of the two Item elements the first is read, and the number is taken from the leading digits
    // of "12abc". The default -1 is given only when no such element exists, as the next line
    // shows.
    EXPECT_EQ(voices->GetInt("Item", -1), 12);
    EXPECT_EQ(voices->GetInt("Missing", -1), -1);
    char value[260];
    // An element that is present but empty gives the empty string. The default is kept for an
    // element that is absent.
    voices->GetString("Empty", "default", value);
    EXPECT_STREQ(value, "");
    voices->GetString("Missing", "default", value);
    EXPECT_STREQ(value, "default");
    voices->SetInt("Empty", 42);
    // Setting a value changes an existing element only. A missing name is not created, so callers
    // must add the element first.
    voices->SetString("Missing", "never made");
    EXPECT_FALSE(voices->TestFieldExists("Missing"));
    LStringLongTemplate<char> out;
    // The document is a linked list of top-level nodes, each of which appends its own text to the
    // same output.
    for (const LXMLElement* c = doc.children.head; c; c = c->next)
        c->SaveToBufferNoFormatting(out);
    std::string text(out.c_str());
    // The source was indented and had line breaks between its elements, so this shows that
    // whitespace used for layout does not reach the compact output.
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_EQ(text.find('\t'), std::string::npos) << text;
    EXPECT_NE(text.find("<Empty>42</Empty>"), std::string::npos) << text;
    EXPECT_NE(text.find("<Item name=\"Echo\"/>"), std::string::npos) << text;
    EXPECT_NE(text.find("note=\"a&lt;b &quot;c&quot; &amp; d\""), std::string::npos) << text;
    // xmllint reads it, and its own compact form of what it read has the same values.
    qtest::RunResult r = qtest::Run({"xmllint", "--noblanks", "--xpath",
                                     "concat(//Voices/@note,'|',count(//Item),'|',//Empty,'|',//Item[1])", "-"},
                                    text);
    EXPECT_EQ(r.status, 0) << r.err;
    // XPath returns values with the escapes resolved, so the note appears with its plain '<', '"'
    // and '&'. The count of 2 shows that the empty Echo item survived, and 42 is the number set
    // above.
    EXPECT_EQ(r.out, "a<b \"c\" & d|2|42|12abc\n") << r.err;

    // Deleting the second of three children keeps the first and the third.
    LXMLElement list("List");
    list.AddElement("A");
    list.AddElement("B");
    list.AddElement("C");
    list.DeleteElement("B");
    LStringLongTemplate<char> small;
    list.SaveToBufferNoFormatting(small);
    EXPECT_STREQ(small.c_str(), "<List><A/><C/></List>");
    // An element with only empty text children closes itself.
    LXMLElement empty("E");
    empty.AddChild(LXMLElement::NewText(""));
    LStringLongTemplate<char> closed;
    empty.SaveToBufferNoFormatting(closed);
    // Having a child is not enough to produce separate opening and closing tags: an empty text
    // node writes nothing, so the short form is used.
    EXPECT_STREQ(closed.c_str(), "<E/>");
}

TEST(HelperOutside, CharacterSetConversionsAgreeWithPythonCodecs)
{
    ASSERT_TRUE(qtest::HaveProgram("python3"));
    // Each row pairs python's codec name with the two conversion functions and a UTF-8 text the
    // set can represent. In the iso8859-2 row the literal is split before the "d", because a
    // hexadecimal escape takes every hexadecimal digit that follows and would swallow that letter.
    struct Set {
        const char* python;
        size_t (*to)(LStringLongTemplate<char>&, const char*);
        size_t (*from)(LStringLongTemplate<char>&, const char*);
        const char* text;
    } sets[] = {
        {"latin-1", LCopyToISO88591, LCopyFromISO88591, "Caf\xC3\xA9 cr\xC3\xA8me"},
        {"cp1252", LCopyToWIN1252, LCopyFromWIN1252, "\xE2\x82\xAC 5 \xE2\x80\x93 na\xC3\xAFve"},
        {"cp1251", LCopyToWIN1251, LCopyFromWIN1251, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"koi8-r", LCopyToKOI8R, LCopyFromKOI8R, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"iso8859-5", LCopyToISO88595, LCopyFromISO88595, "\xD0\x9F\xD1\x80\xD0\xB8"},
        {"iso8859-2", LCopyToISO88592, LCopyFromISO88592, "\xC5\x81\xC3\xB3" "d\xC5\xBA"},
        {"cp1256", LCopyToWIN1256, LCopyFromWIN1256, "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85"},
        {"shift_jis", LCopyToSHIFTJIS932, LCopyFromSHIFTJIS932, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"iso2022_jp", LCopyToISO2022JP, LCopyFromISO2022JP, "\xE6\x97\xA5\xE6\x9C\xAC abc"},
        {"euc_kr", LCopyToEUCKR, LCopyFromEUCKR, "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"},
        {"gb18030", LCopyToGB18030, LCopyFromGB18030, "\xE4\xB8\xAD\xE6\x96\x87"},
        {"mac_roman", LCopyToMacRoman, LCopyFromMacRoman, "Caf\xC3\xA9"},
    };
    std::string input, ours;
    for (const auto& s : sets) {
        LStringLongTemplate<char> encoded, decoded;
        s.to(encoded, s.text);
        s.from(decoded, encoded.c_str());
        // The way back is checked without python. The hexadecimal comparison after the loop then
        // rules out two conversions that merely undo each other but use the wrong bytes.
        EXPECT_STREQ(decoded.c_str(), s.text) << s.python;
        std::string hex;
        for (size_t i = 0; i < size_t(encoded.len); ++i) {
            char two[3];
            // The cast stops a byte above 0x7F from being passed as a negative int. Without it
            // 0xE9 could print as ffffffe9, which the three-byte buffer would cut to "ff" instead
            // of "e9".
            std::snprintf(two, sizeof two, "%02x", (unsigned char)encoded.c_str()[i]);
            hex += two;
        }
        input += std::string(s.python) + " " + s.text + "\n";
        ours += hex + "\n";
    }
    std::string theirs = PythonEncodedHex(input);
    EXPECT_EQ(ours, theirs);
}

TEST(HelperOutside, CodePageAndWindowsLatinConversionsAgreeWithPythonCodecs)
{
    ASSERT_TRUE(qtest::HaveProgram("python3"));
    // Takes an untyped pointer so that it can print UTF-16 units as well as chars. Units come out
    // in memory order, which matches python's utf-16-le on a little-endian machine.
    auto hex = [](const void* bytes, size_t n) {
        std::string h;
        for (size_t i = 0; i < n; ++i) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", static_cast<const unsigned char*>(bytes)[i]);
            h += two;
        }
        return h;
    };
    // Into code pages by number, and back.
    struct Case { unsigned page; const char* text; } cases[] = {
        {1252, "\xE2\x82\xAC 5 \xE2\x80\x93 na\xC3\xAFve"},
        {1250, "\xC5\x81\xC3\xB3" "d\xC5\xBA"},
        {1251, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {932, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {936, "\xE4\xB8\xAD\xE6\x96\x87"},
        {949, "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"},
        {950, "\xE4\xB8\xAD\xE6\x96\x87"},
        {437, "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90"},
    };
    std::string input, ours;
    for (const auto& c : cases) {
        char encoded[260], decoded[260];
        // The size of each buffer is passed along, and a refused conversion stops the test before
        // the buffer's contents are used.
        ASSERT_TRUE(LCopyToSpecificCodePage(c.page, encoded, c.text, sizeof encoded)) << c.page;
        LCopyFromSpecificCodePage(c.page, decoded, encoded, sizeof decoded);
        EXPECT_STREQ(decoded, c.text) << c.page;
        // python names these codecs "cp" followed by the number, so page 932 is sent as cp932.
        input += "cp" + std::to_string(c.page) + " " + c.text + "\n";
        ours += hex(encoded, strlen(encoded)) + "\n";
    }
    std::string theirs = PythonEncodedHex(input);
    EXPECT_EQ(ours, theirs);

    // Every byte Windows Latin 1 defines, read as UTF-16 and as UTF-8.
    std::string ansi;
    // Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no character in python's cp1252, whose decoder
    // would raise an error on them. The delete character 0x7F is left out too, leaving 218 bytes.
    for (int b = 0x20; b < 0x100; ++b)
        if (b != 0x7F && b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D)
            ansi += char(b);
    LStringLongTemplate<char16_t> wide;
    LCopyUnicodeFromAnsi(wide, LStringLongTemplate<char>(ansi.c_str()));
    // All characters of this set lie below U+10000, so one byte gives exactly one UTF-16 unit,
    // with no surrogate pairs.
    ASSERT_EQ(size_t(wide.len), ansi.size());
    // Four bytes is the longest UTF-8 form of a character, and the extra byte is for the
    // terminator, so nothing can be cut.
    std::vector<char> utf8(4 * ansi.size() + 1);
    size_t n = LCopyUTF8FromAnsi(utf8.data(), ansi.c_str(), utf8.size());
    std::string expected = Python(
        "import sys\n"
        "b = sys.stdin.buffer.read()\n"
        "print(b.decode('cp1252').encode('utf-16-le').hex())\n"
        "print(b.decode('cp1252').encode('utf-8').hex())\n",
        ansi);
    // The length counts units, hence the factor of two for bytes. Byte 0x80, the euro sign, should
    // give ac20 in the first line and e282ac in the second.
    EXPECT_EQ(hex(wide.c_str(), 2 * size_t(wide.len)) + "\n" + hex(utf8.data(), n) + "\n", expected);

    // Written back as ISO Latin 1: every character up to U+00FF, from UTF-8 and from UTF-16.
    std::string latinText;
    // Leaves out 0x7F to 0x9F, the delete character and the upper control codes. That keeps 95
    // characters of one UTF-8 byte and 96 of two.
    for (unsigned c = 0x20; c < 0x100; ++c)
        if (c < 0x7F || c >= 0xA0)
            LAppendUTF8Std(latinText, c);
    // Sized from the UTF-8 text of 287 bytes, which is more than enough, as the result has one
    // byte for each of the 191 characters.
    std::vector<char> latin(latinText.size() + 1);
    ASSERT_TRUE(LCopyAnsiFromUTF8(latin.data(), latinText.c_str(), latin.size()));
    std::string latinExpected = Python("import sys\nprint(sys.stdin.buffer.read().decode('utf-8').encode('latin-1').hex())\n",
                                       latinText);
    EXPECT_EQ(hex(latin.data(), strlen(latin.data())) + "\n", latinExpected);
    std::u16string units;
    // A Latin 1 byte has the same value as its code point, so widening it gives the UTF-16 unit.
    // The loop variable is unsigned char so that 0xE9 becomes 0x00E9 and not 0xFFE9.
    for (unsigned char c : std::string(latin.data()))
        units += char16_t(c);
    LStringLongTemplate<char> back;
    ASSERT_TRUE(LCopyAnsiFromUnicode(back, units.c_str()));
    EXPECT_STREQ(back.c_str(), latin.data());
}

TEST(HelperOutside, SavedTextCarriesTheEncodingAttribute)
{
    ASSERT_TRUE(qtest::HaveProgram("python3"));
    qtest::TempDir dir;
    std::string path = dir / "saved.txt";
    ASSERT_TRUE(LSaveText(path.c_str(), "caf\xC3\xA9\n"));
    // User attributes depend on the file system, so a refusal here skips the test instead of
    // failing it.
    if (!LSetFileAttributeTextEncodingUTF8(path.c_str()))
        GTEST_SKIP() << "the temporary folder's file system takes no user attributes";
    std::string theirs = Python(
        "import os, sys\n"
        "p = sys.stdin.read()\n"
        "print(os.getxattr(p, 'user.com.apple.TextEncoding').decode('ascii'))\n"
        "print(open(p, encoding='utf-8').read(), end='')\n",
        path);
    // The first line is the attribute's value and the second is the file's own text, which shows
    // that setting the attribute left the contents alone.
    EXPECT_EQ(theirs, "utf-8;134217984\ncaf\xC3\xA9\n");
    // Appending must keep the attribute. If the file were replaced by a new one without it,
    // getxattr would raise an error. The 15 expected below is the length of "utf-8;134217984".
    ASSERT_TRUE(LSaveAppendText(path.c_str(), "more\n"));
    theirs = Python("import os, sys\np = sys.stdin.read()\nprint(len(os.getxattr(p, 'user.com.apple.TextEncoding')))\n", path);
    EXPECT_EQ(theirs, "15\n");
}

TEST(HelperOutside, UTF16TextFilesMatchPython)
{
    ASSERT_TRUE(qtest::HaveProgram("python3"));
    qtest::TempDir dir;
    // The text has a character of two UTF-8 bytes and one of four, U+1F3A4. In UTF-16 the latter
    // is the surrogate pair D83C DFA4, so a reader that converts unit by unit would fail.
    const std::string text = "Caf\xC3\xA9 \xF0\x9F\x8E\xA4 line\n";
    // python3 -c takes its arguments after the script.
    qtest::RunResult r = qtest::Run({"python3", "-c",
                                     "import sys\n"
                                     "t = sys.stdin.buffer.read().decode('utf-8')\n"
                                     "open(sys.argv[1], 'wb').write(t.encode('utf-16-le'))\n"
                                     "open(sys.argv[2], 'wb').write(b'\\xfe\\xff' + t.encode('utf-16-be'))\n"
                                     "open(sys.argv[3], 'wb').write(b'\\xff\\xfe' + t.encode('utf-16-le'))\n",
                                     dir / "plain", dir / "big", dir / "little"},
                                    text);
    ASSERT_EQ(r.status, 0) << r.err;
    LStringLongTemplate<char> out;
    ASSERT_TRUE(LLoadTextAsUTF16((dir / "plain").c_str(), out));
    EXPECT_EQ(std::string(out.c_str()), text);
    // The mark FE FF selects big-endian order and FF FE little-endian, and neither may appear in
    // the text read. The same out is used for each load, so a load must also replace what the one
    // before left there.
    ASSERT_TRUE(LLoadTextUnicode((dir / "big").c_str(), out));
    EXPECT_EQ(std::string(out.c_str()), text);
    ASSERT_TRUE(LLoadTextUnicode((dir / "little").c_str(), out));
    EXPECT_EQ(std::string(out.c_str()), text);
    // Without a mark the file is taken as little-endian, the order in which "plain" was written.
    ASSERT_TRUE(LLoadTextUnicode((dir / "plain").c_str(), out));
    EXPECT_EQ(std::string(out.c_str()), text);
    // A file of 5 bytes gives its first two units.
    qtest::WriteFile(dir / "odd", std::string("a\0b\0c", 5));
    ASSERT_TRUE(LLoadTextAsUTF16((dir / "odd").c_str(), out));
    EXPECT_STREQ(out.c_str(), "ab");
    EXPECT_FALSE(LLoadTextUnicode((dir / "missing").c_str(), out));

    // Saving: python3 reads the mark and the text; the file is the user's alone.
    LStringLongTemplate<char> saved;
    saved = text.c_str();
    std::string path = dir / "saved.txt";
    ASSERT_TRUE(LSaveTextAsUnicodeBOM(path.c_str(), saved));
    r = qtest::Run({"python3", "-c",
                    "import sys\nb = open(sys.argv[1], 'rb').read()\n"
                    "sys.stdout.buffer.write(b[:2].hex().encode() + b'|' + b[2:].decode('utf-16-le').encode())\n",
                    path});
    // The first two bytes are printed as hexadecimal and the rest is decoded separately, so both
    // the little-endian mark and the text after it are checked exactly.
    EXPECT_EQ(r.out, "fffe|" + text);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also carries. 0600
    // means reading and writing for the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A save that cannot be made keeps the old file and says so.
    EXPECT_FALSE(LSaveTextAsUnicodeBOM((dir / "no/such/folder.txt").c_str(), saved));
    EXPECT_EQ(r.status, 0);
}


TEST(HelperOutside, PropertyListValuesAreReadByPlistlib)
{
    ASSERT_TRUE(qtest::HaveProgram("python3"));
    qtest::TempDir dir;
    LPlist inner;
    inner.SetString("Name", "Caf\xC3\xA9");
    LPlist plist;
    const void* v = nullptr;
    // The overload is chosen by the C++ type of the argument, and v is pointed at the resulting
    // value. The same v serves every conversion here, so each value is put into the dictionary
    // before the next call overwrites the pointer.
    ASSERT_TRUE(HPlistConvertToValue(true, v));
    plist.dictionary = new LPlistValue(LPLIST_DICT);
    // The conversion hands out an untyped const pointer while Set takes a modifiable LPlistValue,
    // hence the two casts.
    plist.dictionary->Set("On", const_cast<LPlistValue*>(static_cast<const LPlistValue*>(v)));
    ASSERT_TRUE(HPlistConvertToValue(-42, v));
    plist.dictionary->Set("Pitch", const_cast<LPlistValue*>(static_cast<const LPlistValue*>(v)));
    // 2.5 and the 3.5 used later are exact in binary, so they pass through text and back unchanged
    // and can be compared without a tolerance.
    ASSERT_TRUE(HPlistConvertToValue(2.5f, v));
    plist.dictionary->Set("Gain", const_cast<LPlistValue*>(static_cast<const LPlistValue*>(v)));
    LStringLongTemplate<char> text;
    text = "a <b> & c";
    ASSERT_TRUE(HPlistConvertToValue(text, v));
    plist.dictionary->Set("Text", const_cast<LPlistValue*>(static_cast<const LPlistValue*>(v)));
    ASSERT_TRUE(HPlistConvertToValue(inner, v));
    plist.dictionary->Set("Inner", const_cast<LPlistValue*>(static_cast<const LPlistValue*>(v)));
    std::string path = dir / "values.plist";
    ASSERT_TRUE(plist.WriteToFile(path.c_str()));
    qtest::RunResult r = qtest::Run({"python3", "-c",
                                     "import plistlib, sys\n"
                                     "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                     "print(d['On'] is True, type(d['Pitch']).__name__, d['Pitch'], d['Gain'],\n"
                                     "      d['Text'], d['Inner'])\n"
                                     "d['Back'] = {'N': 7, 'F': 3.5, 'B': False}\n"
                                     "plistlib.dump(d, open(sys.argv[1], 'wb'))\n",
                                     path});
    ASSERT_EQ(r.status, 0) << r.err;
    // "is True" and the type name tell a real boolean and integer from values that merely compare
    // equal, such as 1 or -42.0. The Text entry also shows that '<', '>' and '&' survive the XML
    // form.
    EXPECT_EQ(r.out, "True int -42 2.5 a <b> & c {'Name': 'Caf\xC3\xA9'}\n");
    // What plistlib wrote converts back.
    LPlist read;
    ASSERT_TRUE(read.CreateFromFile(path.c_str()));
    // python3 added Back to the dictionary and wrote it over the same file, so this value comes
    // from plistlib and not from the library's own writer.
    ASSERT_TRUE(read.GetValue("Back", v));
    LPlist back;
    ASSERT_TRUE(HPlistConvertFromValue(back, v));
    const void* n = nullptr;
    int i = 0;
    float f = 0;
    // Starts as true so that the final check can only pass if the conversion really stored false.
    bool b = true;
    ASSERT_TRUE(back.GetValue("N", n));
    EXPECT_TRUE(HPlistConvertFromValue(i, n));
    EXPECT_EQ(i, 7);
    ASSERT_TRUE(back.GetValue("F", n));
    // A real number is refused for an int instead of being cut to 3, while the same value converts
    // to a float on the next line.
    EXPECT_FALSE(HPlistConvertFromValue(i, n));
    EXPECT_TRUE(HPlistConvertFromValue(f, n));
    EXPECT_EQ(f, 3.5f);
    ASSERT_TRUE(back.GetValue("B", n));
    EXPECT_TRUE(HPlistConvertFromValue(b, n));
    EXPECT_FALSE(b);
}


TEST(HelperOutside, HelperSettingsDomainIsReadByPlistlib)
{
    ASSERT_TRUE(qtest::HaveProgram("python3"));
    qtest::ScopedHome home;
    ASSERT_TRUE(HSettingSetString(kLSettingCurrentUser, "Voices", "Old", "Old"));
    // The slash in the key puts this value below the entry made by the line before. In the stored
    // domain the two become the flat names "Voices/Old" and "Voices/Old/Pitch".
    ASSERT_TRUE(HSettingSetString(kLSettingCurrentUser, "Voices/Old", "Pitch", "12"));
    // The second element holds a code point above U+FFFF whole, which relies on a wchar_t of 32
    // bits. The final 0 ends the string.
    const wchar_t wide[] = {L'\u00E9', static_cast<wchar_t>(0x1F3A4), 0};
    ASSERT_TRUE(HSettingSetUnicodeString(kLSettingCurrentUser, "Text", "Wide", wide));
    char renamed[260];
    // The rename has to move the entry and everything below it, and also change the entry's own
    // value from "Old" to "New", as the list at the end shows.
    ASSERT_TRUE(HSettingChangePrimaryKey(kLSettingCurrentUser, "Voices/Old", "New", renamed));
    std::string path = platform::PrefsDomainPath(kHelperSettingDomain);
    EXPECT_NE(path.find("com.tolviksoftware.QuelorRizAdovav"), std::string::npos);
    qtest::RunResult r = qtest::Run({"python3", "-c",
                                     "import plistlib, sys\n"
                                     "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                     "sys.stdout.buffer.write(repr(sorted(d.items())).encode('ascii', 'backslashreplace'))\n",
                                     path});
    ASSERT_EQ(r.status, 0) << r.err;
    // The items are sorted, so the order in the file does not matter, and the whole list is
    // compared, so any key left under "Voices/Old" would fail the test. Characters outside ASCII
    // are printed as escapes to keep the output independent of the locale.
    EXPECT_EQ(r.out, "[('Text/Wide', '\\xe9\\U0001f3a4'), ('Voices/New', 'New'), ('Voices/New/Pitch', '12')]");
}

}  // namespace
