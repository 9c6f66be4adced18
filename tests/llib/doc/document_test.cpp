// ctest-labels: doc
// The document model: an empty document, element lists freed with their data, and the formatting
// property sets' flags and the tags they output (reset codes, rounding, colours, clear flag).
#include <llib/doc/ldocument.h>

#include <gtest/gtest.h>

#include <cmath>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testsupport.h"

namespace {

// A plain copy of one list element, so that a whole sequence can be held in a vector and compared
// in one EXPECT_EQ; the defaulted operator== needs both the code and the text to match.
struct Tag {
    int32_t code;
    std::string data;  // text of the data object, "" without one
    bool operator==(const Tag&) const = default;
};

// gtest finds this operator by argument-dependent lookup and uses it to print the sequences of a
// failed comparison, so it has to stay in the namespace of Tag.
std::ostream& operator<<(std::ostream& os, const Tag& t) { return os << "{" << t.code << ",'" << t.data << "'}"; }

// Works out the kind of data by trying one dynamic_cast after another. A null data pointer fails
// them all, as does a data type not listed here, and both give "". The text is copied, so the
// result stays valid after the list is cleared.
std::vector<Tag> Tags(const LList<LDocElement>& list)
{
    std::vector<Tag> out;
    for (const LDocElement& e : list) {
        std::string text;
        if (auto* t = dynamic_cast<LDocElementDataText*>(e.data))
            text = t->text.data ? t->text.data : "";
        else if (auto* i = dynamic_cast<LDocElementGenInt*>(e.data))
            text = std::to_string(i->value);
        else if (auto* c = dynamic_cast<LDocElementDataColor*>(e.data))
            text = c->color;
        else if (auto* f = dynamic_cast<LDocElementDataFont*>(e.data))
            text = std::string(f->font) + "|" + f->secondFont;
        else if (auto* s = dynamic_cast<LDocElementDataFontSize*>(e.data))
            text = s->size;
        out.push_back({e.tag, text});
    }
    return out;
}

// Writes the tags into a list of its own, so each call shows just what this one OutputTags gave.
// With clear true the call also drops the change marks in p, which makes the order of calls in a
// test matter.
std::vector<Tag> Output(LDocCharacterProperties& p, bool clear = true)
{
    LList<LDocElement> list;
    LDocCursor cursor(list);
    p.OutputTags(cursor, clear);
    return Tags(list);
}

// A margin of -1 stands for "not given", which keeps it apart from a real margin of 0.
TEST(DocumentModel, EmptyDocumentHasNoElementsAndNoMargins)
{
    LDocument doc;
    EXPECT_TRUE(doc.elements.IsEmpty());
    EXPECT_EQ(doc.attributes.left, -1);
    EXPECT_EQ(doc.attributes.right, -1);
    EXPECT_EQ(doc.attributes.top, -1);
    EXPECT_EQ(doc.attributes.bottom, -1);
}

// Splice moves the elements of the sub-list to the cursor's place and leaves the sub-list empty,
// and the cursor then goes on appending behind them.
TEST(DocumentModel, CursorAppendsInOrderAndSplicesSubLists)
{
    LDocument doc;
    LDocCursor cursor(doc.elements);
    LDocAddText(cursor, "a", 1);
    LDocAddText(cursor, "", 0);  // empty text adds nothing
    LList<LDocElement> cell;
    LDocCursor inner(cell);
    LDocAdd(inner, DOCTAG_CELL_START);
    LDocAddText(inner, "b", 1);
    cursor.Splice(cell);
    EXPECT_TRUE(cell.IsEmpty());
    LDocAdd(cursor, DOCTAG_PARAGRAPH_END);
    EXPECT_EQ(Tags(doc.elements), (std::vector<Tag>{{0, "a"}, {135, ""}, {0, "b"}, {2, ""}}));
    doc.elements.Clear();
    EXPECT_TRUE(doc.elements.IsEmpty());
}

// The flags are two bits: 1 for "holds a value" and 2 for "changed since the last output". A first
// Set gives 3, and a property that lost its value gives 2.
TEST(DocumentModel, FlaggedPropertySetMergeRollback)
{
    LDocFlaggedProperty<bool> p;
    p.Set(false);  // from no value: both flags, even for false
    EXPECT_EQ(p.flags, 3);
    // Leaves the value in place with its change bit off, so the next Set shows whether it counts
    // as a change.
    p.flags = 1;
    p.Set(false);  // equal: nothing
    EXPECT_EQ(p.flags, 1);
    p.Set(true);
    EXPECT_EQ(p.flags, 3);

    LDocFlaggedProperty<float> f;
    f.Set(NAN);
    f.flags = 1;
    f.Set(NAN);  // a NaN always counts as a change
    EXPECT_EQ(f.flags, 3);

    LDocFlaggedProperty<int> empty, x;
    x.Set(4);
    x.flags = 1;
    x.MergeFrom(empty);
    EXPECT_EQ(x.flags, 1);
    x.RollbackTo(empty);  // no value, changed: the next output emits the reset
    EXPECT_EQ(x.flags, 2);
    LDocFlaggedProperty<int> none;
    // Nothing held and nothing to return to is no change, so unlike x above no reset becomes due.
    none.RollbackTo(empty);
    EXPECT_EQ(none.flags, 0);
}

TEST(DocumentModel, RollbackEmitsEveryResetCode)
{
    LDocCharacterProperties p;
    p.font.Set("Arial");
    p.size.Set(12);
    p.bold.Set(true);
    p.italic.Set(true);
    p.underline.Set(true);
    p.verticalPosition.Set(1);
    p.color.Set(LGuiColorAlpha::FromRGBA8(255, 0, 16));
    p.background.Set(LGuiColorAlpha::FromRGBA8(1, 2, 3));
    // Sizes are written in half points, so 12 gives "24", and colours as lower-case hex pairs:
    // 255, 0, 16 gives "ff0010". The bar after Arial shows that the second font is empty.
    EXPECT_EQ(Output(p), (std::vector<Tag>{{50, "Arial|"},
                                           {52, "24"},
                                           {10, ""},
                                           {12, ""},
                                           {14, ""},
                                           {16, "1"},
                                           {34, "ff0010"},
                                           {32, "010203"}}));
    EXPECT_TRUE(Output(p).empty());  // cleared
    p.RollbackTo(LDocCharacterProperties{});
    // Vertical position has no reset code of its own: it goes back by the same code 16 with the
    // value 0.
    EXPECT_EQ(Output(p), (std::vector<Tag>{{51, ""}, {56, ""}, {11, ""}, {13, ""}, {15, ""}, {16, "0"}, {35, ""}, {33, ""}}));

}

TEST(DocumentModel, OutputTagEdgeCases)
{
    struct Case {
        float size;
        // The doubled size is rounded with halves going away from zero: 10.25 gives 20.5 and then
        // 21, 10.75 gives 21.5 and then 22, and -0.25 gives -0.5 and then -1.
        const char* text;
    } sizes[] = {{10.25f, "21"}, {10.75f, "22"}, {-0.25f, "-1"}, {12.0f, "24"}};
    for (const Case& c : sizes) {
        LDocCharacterProperties p;
        p.size.Set(c.size);
        EXPECT_EQ(Output(p), (std::vector<Tag>{{52, c.text}})) << c.size;
    }

    LDocCharacterProperties off;
    off.bold.Set(false);
    off.fourth.Set(true);  // never output
    EXPECT_EQ(Output(off, false), (std::vector<Tag>{{11, ""}}));
    EXPECT_EQ(Output(off, false), (std::vector<Tag>{{11, ""}}));  // not cleared: again
    EXPECT_EQ(Output(off, true), (std::vector<Tag>{{11, ""}}));
    EXPECT_TRUE(Output(off, true).empty());

    LDocCharacterProperties second;
    second.secondFont.Set("Mincho");
    EXPECT_EQ(Output(second), (std::vector<Tag>{{50, "|Mincho"}}));

    LDocCharacterProperties bg;
    bg.background.Set(LGuiColorAlpha::FromRGBA8(9, 9, 9, 0));  // transparent: the reset
    EXPECT_EQ(Output(bg), (std::vector<Tag>{{33, ""}}));
    bg.color.Set(LGuiColorAlpha::FromRGBA8(1, 1, 1, 255));
    // Takes the colour's tag out of the way, so that the next Output can show only what the second
    // Set does.
    Output(bg);
    bg.color.Set(LGuiColorAlpha::FromRGBA8(1, 1, 1, 7));  // only alpha differs: no change
    EXPECT_TRUE(Output(bg).empty());
    EXPECT_EQ(bg.color.value.alpha, 255);

    LDocParagraphProperties para;
    para.alignment.Set(7);
    para.background.Set(LGuiColorAlpha::FromRGBA8(0xab, 0xcd, 0xef));
    LList<LDocElement> list;
    LDocCursor cursor(list);
    para.OutputTags(cursor, true);
    // Alignment 7 is no known value and comes out as 300. A paragraph's background has its own
    // pair of codes, 37 and 38, apart from the 32 and 33 of characters.
    EXPECT_EQ(Tags(list), (std::vector<Tag>{{300, ""}, {37, "abcdef"}}));
    para.alignment.RollbackTo(LDocFlaggedProperty<int>{});
    // The blue part changes from ef to ee as well, because a difference in alpha alone would not
    // count as a change and no tag would follow.
    para.background.Set(LGuiColorAlpha::FromRGBA8(0xab, 0xcd, 0xee, 0));
    list.Clear();
    LDocCursor again(list);
    para.OutputTags(again, true);
    EXPECT_EQ(Tags(list), (std::vector<Tag>{{31, ""}, {38, ""}}));
}

// Answers yes to the first question already, so a load that asks at all gives up before it
// delivers data.
class StopNow : public LProcessInterfaceVoid {
public:
    bool IsToStop() override { return true; }
};

// The results are 0 for a file read whole, 1 for a stop request and 2 for a failure; an empty file
// counts as a failure.
TEST(DocumentModel, LoadFileDataReadsWholeFilesOnly)
{
    qtest::TempDir dir;
    LProcessInterfaceVoid none;
    LSizedArray<unsigned char> out;
    EXPECT_EQ(LDocElementImage::LoadFileData(none, (dir / "missing.png").c_str(), out), 2);
    qtest::WriteFile(dir / "empty.png", "");
    EXPECT_EQ(LDocElementImage::LoadFileData(none, (dir / "empty.png").c_str(), out), 2);
    std::string path = dir / "a.png";
    // The length is given because the data holds a zero byte: without it the string would end
    // after the four bytes before the zero instead of having all 9.
    qtest::WriteFile(path, std::string("\x89PNG\0rest", 9));
    ASSERT_EQ(LDocElementImage::LoadFileData(none, path.c_str(), out), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data), out.count), std::string("\x89PNG\0rest", 9));
    StopNow stop;
    LSizedArray<unsigned char> stopped;
    EXPECT_EQ(LDocElementImage::LoadFileData(stop, path.c_str(), stopped), 1);
    EXPECT_EQ(stopped.count, 0u);
    // An exclusive lock held elsewhere makes the read fail at once.
    int fd = ::open(path.c_str(), O_RDONLY);
    // A flock lock belongs to the open file description, so it stands against a second open of the
    // same file even within this process.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    LSizedArray<unsigned char> locked;
    EXPECT_EQ(LDocElementImage::LoadFileData(none, path.c_str(), locked), 2);
    ::close(fd);
}

}  // namespace
