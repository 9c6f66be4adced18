// ctest-labels: gui
// Drag format ids, the iterator over dropped files, and where a promised file may be written: a
// name that would leave the target folder is refused, a taken name gets a free one.
#include <gtest/gtest.h>
#include <testsupport.h>

#include <llib/ui/dragdrop/ldragformats.h>
#include <llib/ui/dragdrop/ldragpromised.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <string>
#include <vector>

namespace {

// The exact numbers hold only while nothing else in this process has asked for a new format id
// earlier, so a test that registers one ahead of this shifts them all.
TEST(DragFormats, IdsInOrderOfFirstUse) {
    EXPECT_EQ(GetDragFormatIdFromString("application/x-quelor-voice"), 1u);
    EXPECT_EQ(GetDragFormatIdFromString("application/x-quelor-row"), 2u);
    EXPECT_EQ(GetDragFormatIdFromString("application/x-quelor-voice"), 1u);
    EXPECT_STREQ(GetStringFromDragFormatId(2), "application/x-quelor-row");
    EXPECT_STREQ(GetStringFromDragFormatId(0), "");
    EXPECT_STREQ(GetStringFromDragFormatId(77), "");
    EXPECT_STREQ(GetStringFromDragFormatId(kDragFormatFiles), kDragTypeFileURL);
    EXPECT_EQ(GetDragFormatIdFromString(kDragTypeFileURL), kDragFormatFiles);
    // The third new string gets 3: the repeated lookup, the unknown ids 0 and 77 and the file type
    // used up no number.
    EXPECT_EQ(GetDragFormatIdFromString("text/plain"), 3u);  // ids are never reused
}

TEST(DroppedFiles, IteratorWalksEveryPath) {
    LStringListTemplate<char> dropped;
    // 310 characters in all, 300 of them in one folder name, so a path cut to a short fixed buffer
    // would show in the comparison below.
    const std::string longPath = "/" + std::string(300, 'l') + "/take.wav";
    for (const char* p : {"/a.wav", longPath.c_str(), "/c.wav"}) dropped.Add(p);
    LDroppedFilesIterator it(dropped);
    EXPECT_EQ(it.position, 1);
    EXPECT_STREQ(it.path, "/a.wav");
    it.Next();
    EXPECT_EQ(std::string(it.path), longPath);  // whole
    it.Next();
    EXPECT_TRUE(it.IsValid());
    EXPECT_STREQ(it.path, "/c.wav");
    it.Next();
    EXPECT_FALSE(it.IsValid());
    // Positions count from 1, so after three paths the position has gone past 3.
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
        // Empty for a refused name.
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
        // Filled beforehand so that a refusal must clear the output, not merely leave it alone.
        LFilePath out = "junk";
        EXPECT_EQ(LPromisedFileTarget(out, dir.path().c_str(), c.name, c.unique), c.ok);
        EXPECT_EQ(std::string(out), c.target);
    }
    LFilePath out;
    // One byte over the 255 that common Linux file systems allow in a single name.
    EXPECT_FALSE(LPromisedFileTarget(out, dir.path().c_str(), std::string(256, 'n').c_str(), true));
}

// The job that waits for promised files: each of its waits is one step of a scripted source
// (writing a file, letting go of a lock), so nothing sleeps.
class ScriptedSource : public LProcessInterfaceVoid {
public:
    int ProcessWait(unsigned int) override {
        ++waits;
        if (step < steps.size()) steps[step++]();
        // Read after the step has run, so a step that sets the flag ends the job in that same
        // wait. Waits beyond the last step do nothing more.
        return stop ? 1 : 0;
    }
    bool IsToStop() override { return stop; }
    void SetError(const char* text) override { errors.push_back(text); }
    std::vector<std::function<void()>> steps;
    size_t step = 0;
    int waits = 0;
    bool stop = false;
    std::vector<std::string> errors;
};

// The temporary stream closes at the end of the statement, so the text is on disk when this
// returns.
void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(PromisedFiles, TheJobWaitsForEveryFileThenMovesThem) {
    struct Case {
        const char* name;
        bool toDestination;
        bool takenName;   // the destination already holds a.jpg
        bool locked;      // b.jpg stays locked by the source for two waits
        bool stopped;
        int result;
        // b.jpg comes first because the script creates it during the first wait, when a.jpg
        // already exists.
        std::vector<std::string> names;  // where the files end, newest first
        bool deep = false;                // both folders lie below a path of over 300 bytes
    };
    const Case cases[] = {
        {"files stay in the temporary folder", false, false, false, false, 0, {"b.jpg", "a.jpg"}},
        {"a locked file is counted once the source lets go", false, false, true, false, 0, {"b.jpg", "a.jpg"}},
        {"files move to the destination", true, false, false, false, 0, {"b.jpg", "a.jpg"}},
        {"a taken name gets a free one", true, true, false, false, 0, {"b.jpg", "a_0.jpg"}},
        {"stopping drops everything", true, false, false, true, 1, {}},
        {"long folders stay whole in the temporary folder", false, false, false, false, 0, {"b.jpg", "a.jpg"}, true},
        {"long folders stay whole when the files move", true, true, false, false, 0, {"b.jpg", "a_0.jpg"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qtest::TempDir root;
        const std::string base = qtest::MakeDeepFolder(root.path(), "promised-files-of-a-long-drag", c.deep ? 320 : 0);
        ASSERT_FALSE(base.empty());
        const std::string temp = base + "/0promised", dest = base + "/chosen";
        ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
        if (c.takenName) Write(dest + "/a.jpg", "mine");
        ScriptedSource source;
        int lockFd = -1;
        Write(temp + "/a.jpg", "first");
        // The steps capture locals by reference and run inside Process below, so those locals must
        // outlive that call.
        source.steps.push_back([&] {
            if (c.stopped) source.stop = true;
            lockFd = open((temp + "/b.jpg").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            // A flock belongs to the open file description, so another open of b.jpg conflicts
            // with it even within this process.
            if (c.locked) flock(lockFd, LOCK_EX);
            EXPECT_EQ(write(lockFd, "second", 6), 6);
        });
        // An empty step that only uses up a wait: the lock is taken in wait 1, still held through
        // wait 2 and released in wait 3.
        if (c.locked) source.steps.push_back([] {});
        source.steps.push_back([&] {
            if (c.locked) flock(lockFd, LOCK_UN);
            close(lockFd);
            // Marks the descriptor as closed. A stopped run ends before this step, and the check
            // after Process then closes it instead.
            lockFd = -1;
        });
        std::vector<LMacPasteBoardPromisedFile> files;
        LMacPasteBoardGetPromisedFilePathsData data(files, temp.c_str(), 2, c.toDestination ? dest.c_str() : nullptr);
        EXPECT_EQ(Process(source, data), c.result);
        if (lockFd >= 0) close(lockFd);
        std::vector<std::string> got;
        const std::string folder = c.toDestination ? dest : temp;
        for (const auto& f : files) {
            std::string p = f.path;
            // The prefix includes the slash, so a sibling folder whose name merely starts the same
            // does not match, and what follows is the bare file name.
            EXPECT_EQ(p.substr(0, folder.size() + 1), folder + "/");
            EXPECT_TRUE(std::filesystem::exists(p)) << p;
            got.push_back(p.substr(folder.size() + 1));
        }
        EXPECT_EQ(got, c.names);
        if (!c.names.empty()) {
            // The length of "second"; a size taken before the write finished would be smaller.
            EXPECT_EQ(files.front().size, 6);  // b.jpg, complete
        }
        // Moved or stopped: the temporary folder is gone; kept: it stays with the files.
        EXPECT_EQ(std::filesystem::exists(temp), !c.toDestination && !c.stopped);
        if (c.takenName) {
            ASSERT_EQ(source.errors.size(), 1u);
            EXPECT_NE(source.errors[0].find("already exists in the target folder"), std::string::npos);
            std::ifstream mine(dest + "/a.jpg");
            std::string text;
            // Reads a single word, which is enough for the one written above; it shows the older
            // file was not overwritten.
            mine >> text;
            EXPECT_EQ(text, "mine");
        } else {
            EXPECT_TRUE(source.errors.empty());
        }
        // The locked file held the job back one more wait.
        if (!c.stopped) { EXPECT_GE(source.waits, c.locked ? 3 : 2); }
    }
}

}  // namespace
