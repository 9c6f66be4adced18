// ctest-labels: data acceptance
// What the XML writer produces is well-formed for xmllint and reads back in python3 with the same
// values; documents with entities, CDATA, comments and DOCTYPE survive a load and a save unchanged.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <llib/core/lfile.h>
#include <llib/data/lxml.h>

#include "testsupport.h"

namespace {

// A failed open and a failed save both give false, so the caller cannot tell them apart. Whatever
// the path held before is truncated, and the descriptor is closed here whether or not the save
// worked.
bool WriteDocument(const LXMLDocument& d, const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = d.SaveToFileFormatted(LWriteFileRef(fd));
    ::close(fd);
    return ok;
}

// Already in the exact form the saver writes, so the round trip can be compared byte for byte:
// tabs, double quotes, attributes in name order (empty before name) and a final newline. An edit
// that departs from this form makes the test fail even when the reader is right.
const char* kSavedDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE settings [<!ELEMENT settings ANY><!ATTLIST settings v CDATA #IMPLIED>]>\n"
    "<!-- written by the saver: tabs, one element per line -->\n"
    "<settings v=\"1 &amp; 2\">\n"
    "\t<section empty=\"\" name=\"Audio &quot;main&quot;\">\n"
    "\t\t<value key=\"Input\">Mic &lt;USB&gt; &amp; more</value>\n"
    "\t\t<value key=\"Zo\xC3\xAB\">\xE2\x98\xBA caf\xC3\xA9</value>\n"
    "\t\t<![CDATA[raw <b>bold</b> & ampersand]]>\n"
    "\t\t<!-- a comment with <tags> -->\n"
    "\t\t<flag/>\n"
    "\t</section>\n"
    "\t<list>\n"
    "\t\t<item>1</item>\n"
    "\t\t<item>2</item>\n"
    "\t</list>\n"
    "</settings>\n";

TEST(XMLOutsideCheck, SavedDocumentRoundTripsAndIsWellFormed) {
    LXMLDocument d;
    char error[260];
    ASSERT_TRUE(d.LoadFromBuffer(kSavedDocument, error)) << error;
    LStringLongTemplate<char> out;
    d.SaveToString(out);
    EXPECT_EQ(std::string(out.c_str(), out.len), kSavedDocument);

    qtest::TempDir dir;
    ASSERT_TRUE(WriteDocument(d, dir / "doc.xml"));
    EXPECT_EQ(qtest::ReadFile(dir / "doc.xml"), kSavedDocument);
    // Without --valid, xmllint checks well-formedness only, so elements the DOCTYPE does not
    // declare are accepted.
    auto lint = qtest::Run({"xmllint", "--noout", dir / "doc.xml"});
    EXPECT_EQ(lint.status, 0) << lint.err;

    // Loaded again from the file, it is the same document.
    LXMLDocument again((dir / "doc.xml").c_str(), error);
    // The constructor returns nothing to test; the empty message is what shows that the load
    // worked.
    EXPECT_STREQ(error, "");
    LStringLongTemplate<char> out2;
    again.SaveToString(out2);
    EXPECT_EQ(std::string(out2.c_str(), out2.len), kSavedDocument);
}

TEST(XMLOutsideCheck, BuiltDocumentReadsBackInPython) {
    const std::string tricky = "a & b < c > d \"quoted\" 'single' \xC3\xA9\xE2\x82\xAC";
    LXMLDocument d;
    LXMLElement* decl = d.AddElement("?xml");
    // Set in the opposite order to the one XML requires in a declaration: xmllint passes only if
    // the saver puts version before encoding.
    decl->SetAttribute("encoding", "UTF-8");
    decl->SetAttribute("version", "1.0");
    LXMLElement* root = d.AddElement("root");
    root->SetAttribute("attr", tricky.c_str());
    LXMLElement* text = root->AddElement("text");
    text->AddChild(LXMLElement::NewText(tricky.c_str()));
    LXMLElement* multi = root->AddElement("multi");
    multi->AddChild(LXMLElement::NewText("one\r\ntwo\rthree"));
    // CDATA sections and comments are elements named by their opening markup, with the content in
    // a text child that is written unescaped.
    root->AddElement("![CDATA[")->AddChild(LXMLElement::NewText(" <kept> & raw "));
    root->AddElement("!--")->AddChild(LXMLElement::NewText(" note "));

    qtest::TempDir dir;
    ASSERT_TRUE(WriteDocument(d, dir / "built.xml"));
    auto lint = qtest::Run({"xmllint", "--noout", dir / "built.xml"});
    EXPECT_EQ(lint.status, 0) << lint.err << qtest::ReadFile(dir / "built.xml");

    const char* reader = R"PY(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
out = [root.get('attr'), root.find('text').text, root.find('multi').text, ''.join(root.itertext())]
sys.stdout.write('\n--\n'.join(out))
)PY";
    auto py = qtest::Run({"python3", "-c", reader, dir / "built.xml"});
    ASSERT_EQ(py.status, 0) << py.err;
    std::string expected = tricky + "\n--\n" + tricky + "\n--\n" + "one\ntwo\nthree" + "\n--\n";
    // All text of the root in order: the blank lines the saver puts between children count too.
    std::string all = "\n\t" + tricky + "\n\t" + "one\ntwo\nthree" + "\n\t <kept> & raw \n\t\n";
    // ElementTree drops the comment, so " note " is missing, but the line break and tab before it
    // and the line break after it remain: that is why the CDATA text is followed by "\n\t\n".
    EXPECT_EQ(py.out, expected + all);
}

}  // namespace
