// ctest-labels: gui
// Drag format ids, the iterator over dropped files, and where a promised file may be written: a
// name that would leave the target folder is refused, a taken name gets a free one.
#include <gtest/gtest.h>
#include <testsupport.h>

#include <llib/ui/ldragformats.h>

#include <string>

namespace {

TEST(DragFormats, IdsInOrderOfFirstUse) {
    EXPECT_EQ(GetDragFormatIdFromString("application/x-quelor-voice"), 1u);
    EXPECT_EQ(GetDragFormatIdFromString("application/x-quelor-row"), 2u);
    EXPECT_EQ(GetDragFormatIdFromString("application/x-quelor-voice"), 1u);
    EXPECT_STREQ(GetStringFromDragFormatId(2), "application/x-quelor-row");
    EXPECT_STREQ(GetStringFromDragFormatId(0), "");
    EXPECT_STREQ(GetStringFromDragFormatId(77), "");
    EXPECT_STREQ(GetStringFromDragFormatId(kDragFormatFiles), kDragTypeFileURL);
    EXPECT_EQ(GetDragFormatIdFromString(kDragTypeFileURL), kDragFormatFiles);
    EXPECT_EQ(GetDragFormatIdFromString("text/plain"), 3u);  // ids are never reused
}

TEST(DroppedFiles, IteratorWalksEveryPath) {
    LStringListTemplate<char> dropped;
    for (const char* p : {"/a.wav", "/b.wav", "/c.wav"}) dropped.Add(p);
    LDroppedFilesIterator it(dropped);
    EXPECT_EQ(it.position, 1);
    EXPECT_STREQ(it.path, "/a.wav");
    it.Next();
    it.Next();
    EXPECT_TRUE(it.IsValid());
    EXPECT_STREQ(it.path, "/c.wav");
    it.Next();
    EXPECT_FALSE(it.IsValid());
    EXPECT_GT(it.position, long(it.paths.count));
    LStringListTemplate<char> none;
    EXPECT_FALSE(LDroppedFilesIterator(none).IsValid());
}

TEST(PromisedFiles, TargetsStayInTheFolder) {
    qtest::TempDir dir;
    qtest::WriteFile(dir / "a.jpg", "taken");
    struct Case {
        const char* name;
        bool unique;
        bool ok;
        std::string target;
    } cases[] = {
        {"b.jpg", true, true, dir / "b.jpg"},
        {"a.jpg", true, true, dir / "a_0.jpg"},
        {"a.jpg", false, true, dir / "a.jpg"},
        {"..", true, false, ""},
        {".", true, false, ""},
        {"", true, false, ""},
        {"../escape.jpg", true, false, ""},
        {"sub/x.jpg", true, false, ""},
        {"/etc/passwd", true, false, ""},
        {"..hidden", true, true, dir / "..hidden"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char out[260] = "junk";
        EXPECT_EQ(LPromisedFileTarget(out, dir.path().c_str(), c.name, c.unique), c.ok);
        EXPECT_EQ(std::string(out), c.target);
    }
    char out[260];
    EXPECT_FALSE(LPromisedFileTarget(out, dir.path().c_str(), std::string(256, 'n').c_str(), true));
}

}  // namespace
