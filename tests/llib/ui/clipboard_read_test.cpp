// ctest-labels: gui acceptance
// ctest-links: X11
// The clipboard read on a private X display: text of each kind and file lists copied by xclip, a
// clipboard without text, reads from a worker thread, and the change monitor seeing copies made by
// another program.
#include "guitest.h"
#include "testdialog.h"

#include <llib/ui/dragdrop/lclipboard.h>
#include <platform/uiclipboard.h>

#include <atomic>
#include <thread>

using namespace guitest;

namespace {

// Another program owning the clipboard: xclip offering one type until it is stopped or something
// else is copied. Ready once this program sees the type offered.
class XclipOwner {
public:
    ~XclipOwner() { Stop(); }
    // The owner gone, and this program has heard of it.
    void Stop() {
        if (pid_ <= 0) return;
        StopChild(pid_);
        EXPECT_TRUE(PumpUntil([] { return LClipboardGetOrCreatePasteboard() == nullptr; }));
    }
    void Copy(const std::string& type, const std::string& bytes) {
        Stop();
        const std::string path = dir_ / "clip.bin";
        qtest::WriteFile(path, bytes);
        pid_ = StartQuiet({"xclip", "-quiet", "-selection", "clipboard", "-t", type, "-i", path});
        ASSERT_GT(pid_, 0) << "xclip did not start";
        // Ready once xclip answers with these bytes: an offer seen earlier may still be the old
        // owner's, which the toolkit remembers until it hears of the change.
        const std::vector<unsigned char> want(bytes.begin(), bytes.end());
        ASSERT_TRUE(PumpUntil([&] {
            std::vector<unsigned char> got;
            return platform::ui::clipboard::Read(type, got) && got == want;
        })) << "xclip never offered " << type;
    }

private:
    qtest::TempDir dir_;
    pid_t pid_ = -1;
};

class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        ASSERT_TRUE(qtest::HaveProgram("xclip")) << "xclip is missing (scripts/deps)";
    }
    XclipOwner owner;
};

struct TextCase {
    const char* name;
    const char* type;
    std::string bytes;
    bool hasText;
    std::string text;
};

TEST_F(ClipboardTest, TextOfEachKindArrives) {
    const std::string utf16le("\xff\xfe" "h\0\xe9\0" "=\xd8\x00\xde", 10);  // BOM, "hé", U+1F600
    const TextCase cases[] = {
        {"utf-8", kClipboardTypeUTF8, "Grüße aus Köln", true, "Grüße aus Köln"},
        {"utf-8 with a zero byte", kClipboardTypeUTF8, std::string("ab\0cd", 5), true, "ab"},
        {"latin-1 unchanged", kClipboardTypeLatin1, "caf\xe9", true, "caf\xe9"},
        {"utf-16 converted", kClipboardTypeUTF16, utf16le, true, "h\xc3\xa9\xf0\x9f\x98\x80"},
        {"an image only", "image/png", "\x89PNG\r\n\x1a\n", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        owner.Copy(c.type, c.bytes);
        EXPECT_EQ(LClipboard::HasText(), c.hasText);
        EXPECT_EQ(LClipboardHasText(), c.hasText);
        LStringLongTemplate<char> text;
        text = "left over";
        EXPECT_EQ(LClipboardPasteText(text), !c.text.empty());
        EXPECT_EQ(std::string(text.c_str()), c.text);
        EXPECT_EQ(text.Length(), c.text.size());
    }
}

TEST_F(ClipboardTest, TypedDataByItem) {
    owner.Copy("application/x-quelor-test", std::string("\x01\x00\x02", 3));
    LMacPasteBoard* board = LClipboardGetOrCreatePasteboard();
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->itemCount, 1);
    LSizedArray<unsigned char> bytes;
    ASSERT_TRUE(board->PasteAppleFormat("application/x-quelor-test", &bytes));
    ASSERT_EQ(bytes.count, 3u);
    EXPECT_EQ(bytes.data[2], 2);
    EXPECT_TRUE(board->PasteAppleFormat(1, "application/x-quelor-test", nullptr, true));
    EXPECT_FALSE(board->PasteAppleFormat(2, "application/x-quelor-test", nullptr, true));
    EXPECT_FALSE(board->PasteAppleFormat(1, "", nullptr, true));
    EXPECT_FALSE(board->PasteAppleFormat("image/png", nullptr));
}

TEST_F(ClipboardTest, FileListsArrive) {
    owner.Copy(kClipboardTypeURIList,
               "# copied by a file manager\r\nfile:///tmp/take%201.wav\r\nhttps://example.org/x\r\n"
               "file://localhost/home/u/b.mp3\r\nfile:///bad%00name\r\n");
    LStringListTemplate<char> paths;
    ASSERT_TRUE(LClipboard::PasteFilePaths(paths));
    ASSERT_EQ(paths.count, 2u);
    EXPECT_STREQ(paths.items[0], "/tmp/take 1.wav");
    EXPECT_STREQ(paths.items[1], "/home/u/b.mp3");
    owner.Copy(kClipboardTypeUTF8, "no files");
    EXPECT_FALSE(LClipboard::PasteFilePaths(paths));
    EXPECT_EQ(paths.count, 0u);
}

// The toolkit serves the clipboard on the main thread only: a reader on another thread (the chat
// reader's) gets its answer through the main loop while it turns.
TEST_F(ClipboardTest, WorkerThreadReadsThroughTheMainThread) {
    owner.Copy(kClipboardTypeUTF8, "from a worker");
    std::atomic<bool> done{false};
    std::string got;
    bool hasText = false;
    std::thread worker([&] {
        hasText = LClipboardHasText();
        LStringLongTemplate<char> text;
        LClipboardPasteText(text);
        got = text.c_str();
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(hasText);
    EXPECT_EQ(got, "from a worker");
}

class CountingListener : public LClipboardListener {
public:
    void EvClipboardChanged() override { ++changes; }
    int changes = 0;
};

TEST_F(ClipboardTest, MonitorSeesCopiesOfAnotherProgram) {
    CountingListener window;
    LCocoaPasteBoard monitor(&window);
    monitor.scheduleEventMonitorHandle();
    monitor.scheduleEventMonitorHandle();  // once only: still one call per change
    owner.Copy(kClipboardTypeUTF8, "first");
    ASSERT_TRUE(PumpUntil([&] { return window.changes >= 1; }));
    // Checks without a change call nobody.
    const int seen = window.changes;
    monitor.checkForChangesInPasteboard();
    monitor.checkForChangesInPasteboard();
    EXPECT_EQ(window.changes, seen);
    owner.Copy(kClipboardTypeUTF8, "second");
    EXPECT_TRUE(PumpUntil([&] { return window.changes > seen; }));
    // A copy of this program's own counts as well.
    owner.Stop();
    const int before = window.changes;
    ASSERT_TRUE(platform::ui::clipboard::Write(kClipboardTypeUTF8, {'o', 'w', 'n'}));
    EXPECT_TRUE(PumpUntil([&] { return window.changes > before; }));
    LStringLongTemplate<char> text;
    EXPECT_TRUE(LClipboardPasteText(text));
    EXPECT_STREQ(text.c_str(), "own");
}

TEST(URIList, Decoding) {
    struct Case {
        std::string list;
        std::vector<std::string> paths;
    } cases[] = {
        {"file:///a\nfile:///b%2Fc\n", {"/a", "/b/c"}},
        {"file:///trailing%2", {}},
        {"file:///x%zz\nfile:///y", {"/y"}},
        {"ftp://host/a\n#file:///c\n\n", {}},
        // A long path comes whole; one longer than the system opens is left out, never cut.
        {"file:///" + std::string(400, 'x'), {"/" + std::string(400, 'x')}},
        {"file:///" + std::string(5000, 'x') + "\nfile:///kept", {"/kept"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list.substr(0, 40));
        LStringListTemplate<char> paths;
        LParseURIList(c.list.data(), c.list.size(), paths);
        std::vector<std::string> got;
        for (size_t i = 0; i < paths.count; ++i) got.emplace_back(paths.items[i]);
        EXPECT_EQ(got, c.paths);
    }
}

}  // namespace
