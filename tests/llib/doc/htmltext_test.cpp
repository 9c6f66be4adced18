// ctest-labels: doc acceptance
// Character references agree with python3's html.unescape except for the reader's noted choices,
// the 140 colour names of the reader's own table, and the colour value forms.
#include <llib/doc/lhtml.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

// ParseHtmlText rewrites the string in place, and the result is copied out before the local string
// goes away. Input is taken as a C string, so it ends at the first zero byte.
std::string Decode(const std::string& in)
{
    LHtmlParser p;
    LStringLongTemplate<char> t(in.c_str());
    p.ParseHtmlText(t);
    return t.c_str();
}

// The texts python3's html.unescape makes of each input (one per line, hex-escaped both ways).
std::vector<std::string> PythonUnescape(const std::vector<std::string>& inputs)
{
    // Hex keeps each text on one line even if it decodes to a line break. Blank input lines are
    // skipped, so an empty input would yield no output and shift the results after it.
    std::string script =
        "import sys, html\n"
        "for line in sys.stdin.read().split('\\n'):\n"
        "    if line == '': continue\n"
        "    s = bytes.fromhex(line).decode('utf-8')\n"
        "    print(html.unescape(s).encode('utf-8').hex())\n";
    std::string input;
    for (const std::string& s : inputs) {
        static const char* kHex = "0123456789abcdef";
        // The unsigned type keeps bytes above 127 from becoming negative indexes: 0xC3 gives 12
        // and 3, written as "c3".
        for (unsigned char c : s)
            input += std::string{kHex[c >> 4], kHex[c & 15]};
        input += "\n";
    }
    qtest::RunResult r = qtest::Run({"python3", "-c", script}, input);
    // An ASSERT can't be used here because it returns without a value, and this function returns a
    // vector. After a failure the caller therefore still receives whatever was printed.
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::string bytes;
        // Takes two digits at a time, so "c3a9" becomes the bytes C3 and A9. A blank line passes
        // through as an empty string and still counts as a result, which keeps the later ones in
        // step with their inputs.
        for (size_t i = 0; i + 1 < line.size(); i += 2)
            bytes.push_back(char(std::stoi(line.substr(i, 2), nullptr, 16)));
        out.push_back(bytes);
    }
    return out;
}

TEST(HtmlText, ReferencesAgreeWithPythonExceptTheNotedChoices)
{
    // Inputs where the reader and python3 agree.
    const std::vector<std::string> same = {
        "fish &amp; chips", "&lt;b&gt; &quot;x&quot; &#39;y&#39;", "&#65;&#x41;&#X41;",
        "&#65 and on", "&#128512; face", "&#x1F600;", "&#153; mark", "&#150; dash", "&#128;uro",
        "&#xD800; lone surrogate", "&#x110000; too large", "&#0; nul", "& alone", "&#; nothing", "&#x; nothing",
        "tail &", "&nbsp;", "caf\xC3\xA9 &amp; cr\xC3\xA8me", "&#1046;&#x416;", "&#233;t&#xe9;",
        // Every named reference of HTML, as the standard's list gives it: with ";", the legacy names
        // a page may write without it (longest first), capitals where the list has them.
        "caf&eacute;", "kl&auml;ng &uuml;ber Stra&szlig;e", "&copy; 2024", "&copy 2024", "a&mdash;b&ndash;c",
        "wait&hellip;", "&bull; item", "5 &euro;", "it&apos;s", "x&nbsp;y", "&trade; &reg; &deg;",
        "3 &times; 4 &divide; 2 = &frac12;", "&alpha;&beta;&Omega;", "&rarr; &larr; &hearts;",
        "&para; &sect; &dagger; &Dagger;", "&laquo;quoted&raquo;", "a&thinsp;b&ensp;c", "&Eacute;cole",
        "gar&ccedil;on &oslash; &iexcl;&cent;", "&AMP; in capitals", "&amp", "&lt", "&notit;", "&NotEqualTilde;",
        "&fjlig;", "&nosuchname; stays", "&Amacr;&amacr;&ETH;&thorn;", "&zwj;&zwnj;", "&lowast;&minus;&le;&ge;",
    };
    // All inputs go through a single Python process, and results are matched to inputs by
    // position.
    auto py = PythonUnescape(same);
    // Has to stop the test on a mismatch, since the loop below indexes py by the positions of
    // same.
    ASSERT_EQ(py.size(), same.size());
    for (size_t i = 0; i < same.size(); ++i)
        EXPECT_EQ(Decode(same[i]), py[i]) << same[i];

    // The reader's own choices, kept because the spoken text wants them: typographic quotes as
    // plain ones, 160 as a blank.
    struct Deviation {
        std::string in, reader;
    };
    // Only the numeric form of 160 is listed here. The named &nbsp; is in the list above, where
    // the reader must agree with Python and keep the no-break space. For &#1; Python returns an
    // empty text, while the reader keeps the control byte.
    const Deviation deviations[] = {
        {"&lsquo;a&rsquo;", "'a'"},
        {"&ldquo;a&rdquo;", "\"a\""},
        {"a&#160;b", "a b"},
        {"&#1;", "\x01"},
    };
    std::vector<std::string> inputs;
    for (const Deviation& d : deviations)
        inputs.push_back(d.in);
    auto pyd = PythonUnescape(inputs);
    for (size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(Decode(deviations[i].in), deviations[i].reader) << deviations[i].in;
        // Fails as soon as both sides give the same text, so an entry that has stopped being a
        // deviation can't linger in this list.
        EXPECT_NE(Decode(deviations[i].in), pyd[i]) << deviations[i].in << " is no deviation any more";
    }
}

// Walks the table as pairs of name and value, checks each against the reader, then tries mixed
// case and names the table lacks.
TEST(HtmlText, TheOneHundredAndFortyColourNames)
{
    // The reader's own table (several values differ from the published ones on purpose).
    const char* table =
        "aliceblue f0f8ff antiquewhite f0e8d0 aqua 00ffff aquamarine 80ffd0 azure f0ffff beige f0f0e0 "
        "bisque ffe0c0 black 000000 blanchedalmond ffe8d0 blue 0000ff blueviolet 8028e0 brown a02820 "
        "burlywood e0b880 cadetblue 60a0a0 chartreuse 80ff00 chocolate d06820 coral ff8050 cornflowerblue 6090f0 "
        "cornsilk fff8e0 cyan 00ffff darkblue 000080 darkcyan 008880 darkgoldenrod b08800 darkgray a0a8a0 "
        "darkgreen 006000 darkkhaki c0b860 darkmagenta 800080 darkolivegreen 506830 darkorange ff8800 "
        "darkorchid 9030d0 darkred 800000 darksalmon e09870 darkseagreen 90b890 darkslateblue 403880 "
        "darkslategray 305050 darkturquoise 00d0d0 darkviolet 9000d0 deeppink ff1090 deepskyblue 00c0ff "
        "dimgray 606860 dodgerblue 2090ff firebrick b02020 floralwhite fff8f0 forestgreen 208820 fuchsia ff00ff "
        "gainsboro e0d8e0 ghostwhite f0f7ff gold ffd800 goldenrod d0a020 gray 808080 green 00ff00 "
        "greenyellow b0ff30 grey 808080 honeydew f0fff0 hotpink ff68b0 indianred d05860 ivory fffff0 "
        "khaki f0e890 lavender e0e8f0 lavenderblush fff0f0 lawngreen 80f800 lemonchiffon fff8d0 "
        "lightblue b0d8e0 lightcoral f08080 lightcyan e0ffff lightgoldenrodyellow f0f8d0 lightgreen 90f090 "
        "lightpink ffb8c0 lightsalmon ffa070 lightseagreen 20b0a0 lightskyblue 80d0f0 lightslateblue 0000e0 "
        "lightslategray 708890 lightsteelblue b0c0e0 lightyellow ffffe0 lime 00ff00 linen f0f0e0 "
        "magenta ff00ff maroon 800000 mediumaquamarine 60c8a0 mediumblue 0000d0 mediumorchid b050d0 "
        "mediumpurple 9070d0 mediumseagreen 40b070 mediumslateblue 7068f0 mediumspringgreen 00f890 "
        "mediumturquoise 40d0d0 mediumvioletred b02020 midnightblue 101870 mintcream f0fff0 mistyrose ffe0e0 "
        "moccasin ffe0b0 navajowhite ffe0b0 navy 000080 navyblue a0b0e0 oldlace fff0e0 olive 808000 "
        "olivedrab 609020 orange ffa000 orangered ff4000 orchid d070d0 palegoldenrod f0e8a0 palegreen 90f790 "
        "paleturquoise b0f0f0 palevioletred d07090 papayawhip fff0d0 peachpuff ffd8b0 peru d08040 pink ffc0c0 "
        "plum e0a0e0 powderblue b0e0e0 purple 800080 red ff0000 redviolet ff00e0 rosybrown c09090 "
        "royalblue 4068e0 saddlebrown 804010 salmon f08070 sandybrown f0a060 seagreen 308850 seashells fff0f0 "
        "sienna a05030 silver c0c0c0 skyblue 80d0e0 slateblue 6058d0 slategray 708090 snow fff8f0 "
        "springgreen 00ff80 steelblue 4080b0 tan d0b090 teal 008080 thistle d0c0d0 tomato ff6040 "
        "turquoise 40e0d0 violet f080f0 wheat f0e0b0 white ffffff whitesmoke f0f0f0 yellow ffff00 "
        "yellowgreen 90c830";
    // Names and values are split at whitespace, so every piece of the literal except the last
    // needs its trailing blank. Without it a value would fuse with the next name and all later
    // pairs would shift.
    std::istringstream in(table);
    std::string name, value;
    int count = 0;
    while (in >> name >> value) {
        char out[16];
        EXPECT_TRUE(LHtmlParser::ColorNameToHexString(name.c_str(), out, sizeof out)) << name;
        // The comparison is case-sensitive, so the reader must give its table values in lower
        // case.
        EXPECT_STREQ(out, value.c_str()) << name;
        ++count;
    }
    // Catches a pair lost from or added to the table, which the loop alone would accept.
    EXPECT_EQ(count, 140);
    char out[16];
    // The table spells this name "slategray", so a match here shows that the look-up ignores case.
    EXPECT_TRUE(LHtmlParser::ColorNameToHexString("SlateGray", out, sizeof out));
    EXPECT_STREQ(out, "708090");
    // Close spellings count as missing: the table has "seashells" but not "seashell", and
    // "darkgray" but not "lightgray".
    for (const char* missing : {"seashell", "crimson", "indigo", "limegreen", "lightgray", ""}) {
        EXPECT_FALSE(LHtmlParser::ColorNameToHexString(missing, out, sizeof out)) << missing;
        // A failed look-up still writes white to the buffer. The first pass proves this, because
        // the buffer held "708090" from the look-up before the loop.
        EXPECT_STREQ(out, "ffffff");
    }
}

// One table drives accepted and refused forms alike; a null hex means the function must return
// false.
TEST(HtmlText, ColourValueForms)
{
    struct Case {
        const char* value;
        const char* hex;  // null: refused
    };
    // Three digits are doubled, so "#abc" gives "aabbcc". Four or five are refused, and of seven
    // the first six are used. Hex digits keep the case they were written in, while rgb numbers
    // come out in lower case: 10, 20, 30 gives "0a141e". Components must be whole numbers up to
    // 255, yet a missing closing bracket is accepted. "Red" is resolved as a colour name.
    const Case cases[] = {
        {"#abc", "aabbcc"}, {"#A0B1C2", "A0B1C2"}, {"#abcd", nullptr}, {"#abcde", nullptr}, {"#1234567", "123456"},
        {"#", nullptr}, {"rgb( 10 , 20 , 30 )", "0a141e"}, {"RGB(1,2,3)", "010203"}, {"rgb(256,0,0)", nullptr},
        {"rgb(1,2,3,4)", nullptr}, {"rgb(1.5,2,3)", nullptr}, {"rgb(-1,2,3)", nullptr}, {"rgb(10%,2,3)", nullptr},
        {"rgb(1,2,3", "010203"}, {"rgb 1,2,3", nullptr}, {"rgb(,2,3)", nullptr}, {"Red", "ff0000"},
        {"nosuchcolour", nullptr},
    };
    for (const Case& c : cases) {
        char out[16] = {};
        bool ok = LHtmlParser::HtmlColorToHexString(c.value, out, sizeof out);
        // Compares the return value with whether a hex value is expected, so a wrongly accepted
        // form fails as surely as a wrongly refused one.
        EXPECT_EQ(ok, c.hex != nullptr) << c.value;
        // The buffer is compared only after an expected success. A wrong refusal has already been
        // reported above, and what a refused value leaves in the buffer is not checked.
        if (c.hex && ok) {
            EXPECT_STREQ(out, c.hex) << c.value;
        }
    }
}

}  // namespace
