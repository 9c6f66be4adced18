// ctest-labels: doc acceptance
// On simple pages the words the reader gives, flattened as the text-to-speech loader does, come in
// the order w3m's page dump shows them.
#include "htmltests.h"

using namespace htmltest;

namespace {

TEST(HtmlReaderAgainstW3m, SimplePagesGiveW3msWordOrder)
{
    ASSERT_TRUE(qtest::HaveProgram("w3m"));
    const char* pages[] = {
        "<html><head><title>Title words</title></head><body><h1>A heading</h1><p>First paragraph with "
        "<b>bold</b> and <i>italic</i> words.</p><p>Second <a href=\"https://example.org/\">link text</a> "
        "and <u>more</u>.</p></body></html>\n",
        "<html><body><h2>Entities</h2><p>Fish &amp; chips &lt;tag&gt; &quot;quoted&quot; &#65;&#x42;C "
        "caf&#233; na&#xEF;ve</p><p>Line<br>break and <span>span</span> <font color=red>font</font>.</p>"
        "</body></html>\n",
        "<html>\n<body>\n<div>Block one</div>\n<div>Block   two\twith tab</div>\n<center>Centred</center>\n"
        "<p>Super <strong>strong</strong> <em>em</em></p><div>Div</div>after div <right>right</right>\n"
        "<!-- a comment -->\n<script>document.write('no');</script>\n<p>Last.</p>\n</body>\n</html>\n",
        "<html><body><p>Accents: \xC3\xA9t\xC3\xA9, \xC3\xBC" "ber, \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"
        "</p><h3>Small heading</h3><p>Numbers 1 2 3 and words</p></body></html>\n",
        // Cells after a nested table, a definition list, named references and a picture's text.
        "<html><body><table><tr><td><table><tr><td>inner</td></tr></table></td></tr><tr><td>vcgt</td>"
        "<td>VideoCardGamma</td><td>no</td></tr></table><dl><dt>term</dt><dd>definition</dd></dl>"
        "<blockquote>quoted</blockquote><p>kl&auml;ng &eacute;t&eacute; &copy; 2024 &mdash; wait&hellip; 5&euro;"
        " it&apos;s Stra&szlig;e &Omega;</p><p>see <img src=\"x.png\" alt=\"red square\"> here</p></body></html>\n",
    };
    qtest::TempDir dir;
    int n = 0;
    for (const char* html : pages) {
        Page page(dir, "p" + std::to_string(n++) + ".html", std::string("\xEF\xBB\xBF") + html);
        qtest::RunResult dump = qtest::Run({"w3m", "-dump", "-T", "text/html", "-cols", "4000", "-I", "UTF-8", "-O",
                                            "UTF-8", page.path});
        ASSERT_EQ(dump.status, 0) << dump.err;
        EXPECT_EQ(Words(page.spoken()), Words(dump.out)) << html << "\n--- w3m:\n" << dump.out;
    }
}

}  // namespace
