// ctest-labels: data
// The XML reader and writer: the tree it builds, the first-error messages, and the text it writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <llib/core/lprocess.h>
#include <llib/data/lxml.h>

#include "testsupport.h"

namespace {

// Built from the stored length, so a stray zero byte in the output would show up as a difference.
std::string Save(const LXMLDocument& d) {
    LStringLongTemplate<char> out;
    d.SaveToString(out);
    return std::string(out.c_str(), out.len);
}

// The buffer starts as "junk" so that an empty result proves the loader cleared it. The loader's
// own return value is dropped: callers judge success by the message alone, and "" means the text
// was read without error.
std::string Load(LXMLDocument& d, const std::string& text) {
    char error[260] = "junk";
    d.LoadFromBuffer(text.c_str(), error);
    return error;
}

TEST(XMLDocument, SmallDocumentsLoadAndSave) {
    struct Case {
        const char* text;
        const char* saved;
    };
    // The saved form is normalized, so it often differs from the input. Attributes come out in
    // name order, except that version precedes encoding in the XML declaration; xml:space is
    // dropped in either letter case; an unknown entity such as &foo; vanishes; and "\r\n", a lone
    // "\r" and "\n\r" each become one "\n".
    const Case cases[] = {
        {"<a>x &amp; y</a>", "<a>x &amp; y</a>\n"},
        {"<a b=1 c='2'/>", "<a b=\"1\" c=\"2\"/>\n"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"},
        {"<?xml encoding='UTF-8' version='1.0' ?>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"},
        {"<?pi?><?xml-stylesheet href=\"a.xsl\" type=\"text/xsl\"?>",
         "<?pi?>\n<?xml-stylesheet href=\"a.xsl\" type=\"text/xsl\"?>\n"},
        {"<a xml:space=\"preserve\" XML:Space='x' k=\"v\"></a>", "<a k=\"v\"/>\n"},
        {"<a z=\"1\" b=\"2\" a=\"3\" b=\"4\"/>", "<a a=\"3\" b=\"4\" z=\"1\"/>\n"},  // name order, last wins
        {"<a>&#x263A;&#9731;&foo;&lt;&gt;&quot;&apos;</a>", "<a>\xE2\x98\xBA\xE2\x98\x83&amp;&lt;&gt;&quot;'</a>\n"},
        {"<a>&#x1F600;</a>", "<a>\xF0\x9F\x98\x80</a>\n"},
        {"<r>\n  <x/>\n  <y>t</y>\n</r>\n", "<r>\n\t<x/>\n\t<y>t</y>\n</r>\n"},
        {"<a>line1\r\nline2\rline3\n\rline4</a>", "<a>line1\nline2\nline3\nline4</a>\n"},
        {"<a q=\"&lt;&amp;&quot;'\">  </a>", "<a q=\"&lt;&amp;&quot;'\"/>\n"},  // blank text is dropped
        {"<!DOCTYPE a [<!ENTITY e \"v\">]><a/>", "<!DOCTYPE a [<!ENTITY e \"v\">]>\n<a/>\n"},
        {"<a><!-- c <b> & --><![CDATA[<raw> & ]]></a>", "<a>\n\t<!-- c <b> & -->\n\t<![CDATA[<raw> & ]]>\n</a>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LXMLDocument d;
        EXPECT_EQ(Load(d, c.text), "");
        EXPECT_EQ(Save(d), c.saved);
    }
}

TEST(XMLDocument, TreeOfASmallDocument) {
    LXMLDocument d;
    ASSERT_EQ(Load(d, "<?xml version=\"1.0\"?><r a='1'>x &amp; y<b/><!--c--><b k=\"2\">t</b></r>"), "");
    const LXMLElement* decl = d.GetElement("?xml");
    ASSERT_TRUE(decl);
    EXPECT_STREQ(decl->GetAttribute("version"), "1.0");
    const LXMLElement* r = d.GetElement("r");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->keepFormatting);
    EXPECT_STREQ(r->GetAttribute("a"), "1");
    const char* dflt = "default";
    // Compares pointers, not text: a missing attribute must hand back the very default that was
    // passed in.
    EXPECT_EQ(r->GetAttribute("missing", dflt), dflt);
    // An empty name finds the text child, whose own name is null.
    const LXMLElement* t = r->GetElement("");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->name, nullptr);
    EXPECT_STREQ(t->text, "x & y");
    const LXMLElement* comment = r->GetElement("!--");
    ASSERT_TRUE(comment);
    EXPECT_STREQ(comment->GetText(), "c");
    std::vector<std::string> ks;
    // Matches come in document order, with the text and the comment skipped; "-" stands for the
    // first b, which has no k.
    for (LXMLElement::ConstNamedElementIterator it(*r, "b"); it.IsValid(); it.Next())
        ks.push_back(it.element->GetAttribute("k", "-"));
    EXPECT_EQ(ks, (std::vector<std::string>{"-", "2"}));

    // Deep copies are independent; the mutable iterator unlinks.
    LXMLElement copy(*r);
    LXMLElement::NamedElementIterator it(copy, "b");
    ASSERT_TRUE(it.IsValid());
    // Unlink hands the element to the caller, who must delete it, and moves the iterator on to the
    // next match. Calling Next as well would step over an element.
    delete it.Unlink();
    ASSERT_TRUE(it.IsValid());
    EXPECT_STREQ(it.element->GetAttribute("k"), "2");
    delete it.Unlink();
    EXPECT_FALSE(it.IsValid());
    EXPECT_EQ(copy.GetElement("b"), nullptr);
    EXPECT_NE(r->GetElement("b"), nullptr);
    LStringLongTemplate<char> out;
    // The second argument is the starting depth: one tab before r and two before its comment
    // child, while the text is written without indentation.
    copy.SaveToBuffer(out, 1);
    EXPECT_STREQ(out.c_str(), "\t<r a=\"1\">\nx &amp; y\t\t<!--c-->\n\t</r>\n");
}

TEST(XMLDocument, FirstErrorWithLineAndColumn) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"<a><b></a>",
         "Ln 1, Col 11: Element <b> should be terminated with </b>, was with a. Check you have terminated your "
         "element properly."},
        {"<a>\r\n  <b>\n", "Ln 3, Col 1: (EOF) Element <b> should be terminated with </b>. Check you have terminated "
                          "your element properly."},
        {"<a/></x>", "Ln 1, Col 9: Misplaced </x> which does not match a <x>."},
        {"a < b", "Ln 1, Col 5: Misplaced < without name. Use &lt; instead of < if appropriate."},
        {"<a b=\"1\"", "Ln 1, Col 9: Tag <a> does not have a closing '>'"},
        {"<a>x & y</a>",
         "Ln 1, Col 8: Strings starting with an ampersand (&) must end with a semicolon (;). Either replace the '&' "
         "with '&amp;' or add a ';' at the end of the control string."},
        {"<a>&abcdefghijklmnopqrstuvwxyz;</a>",
         "Ln 1, Col 29: Strings starting with an ampersand (&) must end with a semicolon (;). Either replace the '&' "
         "with '&amp;' or add a ';' at the end of the control string."},
        {"<a>&#0;</a>", "Ln 1, Col 8: &#0; is not a valid character reference."},
        {"<a>&#xD800;</a>", "Ln 1, Col 12: &#xD800; is not a valid character reference."},
        {"<a>&#x110000;</a>", "Ln 1, Col 14: &#x110000; is not a valid character reference."},
        {"<a>&#99999999999;</a>", "Ln 1, Col 18: &#99999999999; is not a valid character reference."},
        {"<!-- open", "Ln 1, Col 10: (EOF) Element <!--> should be terminated with </!-->. Check you have "
                      "terminated your element properly."},
        {"<a></b><c></c></a>x</y>",  // only the first problem is reported
         "Ln 1, Col 8: Element <a> should be terminated with </a>, was with b. Check you have terminated your "
         "element properly."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LXMLDocument d;
        EXPECT_EQ(Load(d, c.text), c.error);
    }
    // The tree read before the error is kept.
    LXMLDocument d;
    Load(d, "<a><b></a>");
    ASSERT_TRUE(d.GetElement("a"));
    EXPECT_TRUE(d.GetElement("a")->GetElement("b"));
    Load(d, "<a>&#0;x&#xDFFF;y&#x10FFFF;</a>");  // an invalid reference yields nothing
    EXPECT_EQ(std::string(d.GetElement("a")->GetText()), "xy\xF4\x8F\xBF\xBF");
}

// Names are cut to 259 characters, for elements and attributes alike, so an attribute has to be
// looked up by its cut name. The 300-character closing tag must still match its opening tag, or
// the load would report an error.
TEST(XMLDocument, LongValuesAreKeptWholeNamesAreCut) {
    std::string value(5000, 'v'), name(300, 'n');
    LXMLDocument d;
    ASSERT_EQ(Load(d, "<" + name + " a=\"" + value + "\" " + name + "='1'>" + value + "</" + name + ">"), "");
    const LXMLElement* e = d.children.head;
    ASSERT_TRUE(e);
    EXPECT_EQ(std::string(e->name), name.substr(0, 259));
    EXPECT_EQ(std::string(e->GetAttribute("a", "")), value);
    EXPECT_STREQ(e->GetAttribute(name.substr(0, 259).c_str(), ""), "1");
    EXPECT_EQ(std::string(e->GetText()), value);
}

TEST(XMLDocument, NestingIsBounded) {
    std::string ok, deep;
    for (int i = 0; i < LXML_MAX_DEPTH; ++i) ok += "<e>";
    for (int i = 0; i < LXML_MAX_DEPTH; ++i) ok += "</e>";
    LXMLDocument d;
    EXPECT_EQ(Load(d, ok), "");
    int depth = 0;
    for (const LXMLElement* e = d.GetElement("e"); e; e = e->GetElement("e")) ++depth;
    EXPECT_EQ(depth, LXML_MAX_DEPTH);

    // Far more levels than the limit, so the loader has to stop early. With a limit of 256, the
    // 257th tag is refused after 257 * 3 = 771 characters, which gives column 772; changing
    // LXML_MAX_DEPTH means changing this message too.
    for (int i = 0; i < 200000; ++i) deep += "<e>";
    std::string error = Load(d, deep);
    EXPECT_EQ(error, "Ln 1, Col 772: Element <e> is nested too deeply.");
    depth = 0;
    for (const LXMLElement* e = d.GetElement("e"); e; e = e->GetElement("e")) ++depth;
    // The extra level leaves room for the refused element itself, which may stay in the tree.
    EXPECT_LE(depth, LXML_MAX_DEPTH + 1);
}

// Stops after a given number of questions.
class StopAfter : public LProcessInterfaceVoid {
public:
    // Answers false n times and true from then on: with 0 the first question already stops the
    // load, with 5 the sixth does.
    explicit StopAfter(int n) : left(n) {}
    bool IsToStop() override { return left-- <= 0; }
    int left;
};

TEST(XMLDocument, LoadFromFileResults) {
    qtest::TempDir dir;
    char error[260];
    LXMLDocument d;
    LProcessInterfaceVoid never;
    // LoadFromFile returns 0 for a loaded file, 1 when it was told to stop and 2 for a missing
    // file.
    EXPECT_EQ(d.LoadFromFile(never, (dir / "missing.xml").c_str(), error), 2);
    EXPECT_EQ(std::string(error), "File does not exist: " + dir / "missing.xml");

    std::string body = "<a>";
    // Makes the body 3 + 2000 * 11 + 4 = 22007 characters, long enough for the midway stop below
    // to fall well inside the parsing.
    for (int i = 0; i < 2000; ++i) body += "<b>text</b>";
    body += "</a>";
    qtest::WriteFile(dir / "bom.xml", "\xEF\xBB\xBF" + body);
    EXPECT_EQ(d.LoadFromFile(never, (dir / "bom.xml").c_str(), error), 0);
    EXPECT_STREQ(error, "");
    ASSERT_TRUE(d.GetElement("a"));
    EXPECT_TRUE(d.GetElement("a")->GetElement("b"));

    // UTF-16 with its mark is read as UTF-8 text.
    std::string u16 = "\xFF\xFE";
    // Little-endian UTF-16: each ASCII character is its own byte followed by a zero byte.
    for (char c : std::string("<a k=\"v\">")) u16 += std::string{c, '\0'};
    u16 += std::string{'\xE9', '\0'};  // U+00E9
    for (char c : std::string("</a>")) u16 += std::string{c, '\0'};
    qtest::WriteFile(dir / "u16.xml", u16);
    LXMLDocument d16((dir / "u16.xml").c_str(), error);
    EXPECT_STREQ(error, "");
    ASSERT_TRUE(d16.GetElement("a"));
    EXPECT_STREQ(d16.GetElement("a")->GetText(), "\xC3\xA9");

    StopAfter atOnce(0);
    EXPECT_EQ(d.LoadFromFile(atOnce, (dir / "bom.xml").c_str(), error), 1);
    // The sixth question is therefore the fourth one asked during parsing, long before the end of
    // the body.
    StopAfter midway(5);  // two checks before parsing, then one every 512 characters
    EXPECT_EQ(d.LoadFromFile(midway, (dir / "bom.xml").c_str(), error), 1);
    // Being stopped is not an error: the message stays empty and only the return value tells.
    EXPECT_STREQ(error, "");
}

}  // namespace
