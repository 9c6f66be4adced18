// ctest-labels: gui acceptance
// ctest-links: X11
// Rich text in the edit view on a private X display: an RTF file is shown with its bold line and its
// red word (read back from a screenshot: more ink in the bold line, red pixels where the red word
// stands), getRTFTextLong gives RTF that our reader and unrtf read back to the same text and
// formatting, and data that is not RTF changes nothing.
#include "texttest.h"

#include <llib/ui/controls/lformattedtext.h>

namespace guitest {
namespace {

class EditRTFTest : public TextTestBase {};

// Dark pixels per row of the rectangle.
std::vector<int> InkRows(const Shot& s, const Rect& r)
{
    std::vector<int> rows;
    for (int y = int(r.y) + 2; y < int(r.y + r.h) - 2; ++y) {
        int ink = 0;
        for (int x = int(r.x) + 2; x < int(r.x + r.w) - 16 * kTextScale; ++x) {
            int red, green, blue;
            s.Pixel(x, y, red, green, blue);
            if (red + green + blue < 200)
                ++ink;
        }
        rows.push_back(ink);
    }
    return rows;
}

TEST_F(EditRTFTest, AnRTFFileShowsItsBoldLineAndRedWordAndReadsBack)
{
    qtest::TempDir dir;
    const std::string path = dir / "doc.rtf";
    qtest::WriteFile(path,
                     "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fswiss\\fcharset0 DejaVu Sans;}}"
                     "{\\colortbl;\\red255\\green0\\blue0;}\n"
                     "\\f0\\fs28{\\b MMMM WWWW}\\par\nMMMM WWWW\\par\n{\\cf1 RRRR} caf\\'e9}\n");
    LCocoaEditViewImpl* e = Edit(kIdRich);
    ASSERT_NE(e, nullptr);
    d.commands.clear();
    e->setRTFTextFromFile(path.c_str());
    EXPECT_EQ(Text(kIdRich), "MMMM WWWW\nMMMM WWWW\nRRRR caf\xC3\xA9");
    EXPECT_EQ(CountOf(kIdRich), 1) << "the change is reported once";

    // What the screen shows: the first line has more ink than the same letters in the second, and
    // the third line has red letters.
    Shot shot;
    const Rect r = d.ScreenRect(kIdRich);
    bool seen = PumpPolling([&] {
        shot = Screenshot("edit_rtf");
        if (!shot.ok())
            return false;
        std::vector<int> rows = InkRows(shot, r);
        return std::count_if(rows.begin(), rows.end(), [](int n) { return n > 0; }) > 10;
    });
    ASSERT_TRUE(seen) << "the text never showed";
    std::vector<int> rows = InkRows(shot, r);
    // The bands of rows with ink: the first two are the two lines of M and W.
    std::vector<std::pair<int, int>> bands;
    std::vector<long> inkOf;
    for (size_t y = 0; y < rows.size(); ++y) {
        if (rows[y] == 0)
            continue;
        if (bands.empty() || int(y) > bands.back().second + 1) {
            bands.push_back({int(y), int(y)});
            inkOf.push_back(0);
        }
        bands.back().second = int(y);
        inkOf.back() += rows[y];
    }
    ASSERT_GE(bands.size(), 2u) << shot.path;
    EXPECT_GT(inkOf[0], inkOf[1] * 115 / 100) << "the bold line has no more ink than the plain one: " << shot.path;
    int redPixels = 0;
    for (int y = int(r.y); y < int(r.y + r.h); ++y)
        for (int x = int(r.x); x < int(r.x + r.w); ++x) {
            int red, green, blue;
            shot.Pixel(x, y, red, green, blue);
            if (red > 180 && green < 90 && blue < 90)
                ++redPixels;
        }
    EXPECT_GT(redPixels, 20) << shot.path;

    // Back as RTF: our reader and unrtf both find the text, the bold run and the red colour.
    LStringLongTemplate<char> rtf;
    e->getRTFTextLong(&rtf);
    LFormattedText again;
    EXPECT_TRUE(LRTFToFormattedText(rtf.c_str(), again)) << rtf.c_str();
    EXPECT_STREQ(again.GetPlainText(), "MMMM WWWW\nMMMM WWWW\nRRRR caf\xC3\xA9");
    bool boldAtStart = false, redAtThird = false;
    const uint64_t third = std::string(again.GetPlainText()).rfind("RRRR");
    for (const LTextFormatRun& run : again.runs) {
        if (run.type == LTEXTFORMAT_BOLD && run.position == 0 && run.value == 1)
            boldAtStart = true;
        if (run.type == LTEXTFORMAT_COLOR && run.position == third && run.value > 0 &&
            size_t(run.value) < again.colors.size() && again.colors[size_t(run.value)].red == 0xFF00 &&
            again.colors[size_t(run.value)].green == 0)
            redAtThird = true;
    }
    EXPECT_TRUE(boldAtStart) << rtf.c_str();
    EXPECT_TRUE(redAtThird) << rtf.c_str();
    qtest::WriteFile(dir / "back.rtf", rtf.c_str());
    qtest::RunResult html = qtest::Run({"unrtf", "--html", dir / "back.rtf"});
    std::string bold;  // the page with every tag but <b> and </b> removed
    for (size_t i = 0; i < html.out.size(); ++i) {
        if (html.out[i] == '<' && html.out.compare(i, 3, "<b>") != 0 && html.out.compare(i, 4, "</b>") != 0) {
            size_t close = html.out.find('>', i);
            if (close == std::string::npos)
                break;
            i = close;
            continue;
        }
        bold += html.out[i];
    }
    EXPECT_NE(bold.find("<b>MMMM WWWW</b>"), std::string::npos) << html.out;
    EXPECT_NE(html.out.find("#ff0000"), std::string::npos) << html.out;
    EXPECT_NE(html.out.find("caf&eacute;"), std::string::npos) << html.out;

    // Shown again from its own RTF, the view has the same text and formatting.
    e->setRTFText(rtf.c_str(), (unsigned long)rtf.Length());
    EXPECT_EQ(Text(kIdRich), "MMMM WWWW\nMMMM WWWW\nRRRR caf\xC3\xA9");
    EXPECT_TRUE(e->getBoldForRange(LTextRange{0, 9}));
    EXPECT_FALSE(e->getBoldForRange(LTextRange{10, 9}));
    LGuiColor red = e->getFontColorForRange(LTextRange{20, 4});
    EXPECT_EQ(red.red >> 8, 255u);
    EXPECT_EQ(red.green >> 8, 0u);
}

TEST_F(EditRTFTest, DataThatIsNotRTFChangesNothing)
{
    LCocoaEditViewImpl* e = Edit(kIdRich);
    ASSERT_NE(e, nullptr);
    e->setText("kept");
    const char plain[] = "just text {\\b not rtf}";
    e->setRTFText(plain, sizeof plain - 1);
    e->setRTFText(nullptr, 5);
    e->setRTFText("{\\rtf1 x}", 0);
    qtest::TempDir dir;
    e->setRTFTextFromFile((dir / "missing.rtf").c_str());
    mkfifo((dir / "fifo.rtf").c_str(), 0600);
    e->setRTFTextFromFile((dir / "fifo.rtf").c_str());
    EXPECT_EQ(Text(kIdRich), "kept");
    // A syntax error keeps what came before it; every character the text holds comes back.
    const char cut[] = "{\\rtf1 tab\\tab \\{brace\\} \\u8364? \\u-10179?\\u-8704? and}}";
    e->setRTFText(cut, sizeof cut - 1);
    EXPECT_EQ(Text(kIdRich), "tab\t{brace} \xE2\x82\xAC \xF0\x9F\x98\x80 and");
    LStringLongTemplate<char> rtf;
    e->getRTFTextLong(&rtf);
    LFormattedText back;
    EXPECT_TRUE(LRTFToFormattedText(rtf.c_str(), back));
    EXPECT_STREQ(back.GetPlainText(), "tab\t{brace} \xE2\x82\xAC \xF0\x9F\x98\x80 and");
}

}  // namespace
}  // namespace guitest
