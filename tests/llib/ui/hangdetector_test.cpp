// ctest-labels: core acceptance
// The abnormal-termination marker of the program: its owner-only 16-byte record (read back by
// python3), a start that already holds it, links at its place, and an end of the run that deletes
// only the very file this run made or took over, never a marker made at the same place since or
// one another running copy holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <llib/ui/dialogs/lcrashreport.h>

#include "testsupport.h"

namespace {

int gAsked = 0;
int CountAndDecline(const char*, const char*, const char*, const char*)
{
    ++gAsked;
    return 1;
}

// The check is an EXPECT because gtest's ASSERT macros can only be used in functions returning
// void; on failure the test is marked failed but goes on with whatever the buffer holds.
std::string MarkerPath()
{
    char path[260];
    EXPECT_TRUE(LHangDetector::GetMarkerPath(path));
    return path;
}

// Uses lstat rather than stat, so a link counts as existing even when its target does not.
bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

TEST(HangDetectorMarker, OwnerOnlyRecordThatPython3Reads)
{
    qtest::ScopedHome home;
    gAsked = 0;
    LDebugSetAskFunction(CountAndDecline);
    const std::string marker = MarkerPath();
    {
        LHangDetector run;
        // 4000000000 is above the signed 32-bit maximum of 2147483647, so this value needs an
        // unsigned or wider type.
        run.InitAndTestAt(nullptr, 1700000000, 4000000000u);
        ASSERT_TRUE(run.IsHolding());
        // Starting again while holding it begins a new record; the run never takes its own marker
        // for one a crash left.
        run.InitAndTestAt(nullptr, 1700000060, 123456789u);
        EXPECT_TRUE(run.IsHolding());
        EXPECT_FALSE(run.FoundMarker());
        EXPECT_EQ(gAsked, 0);
        // Read while the run still holds the marker, since it is gone after the block. The format
        // '=qQ' means a signed and an unsigned 64-bit number without padding, 8 + 8 = 16 bytes;
        // unpack raises an error for any other length, so a second record appended to the first
        // would fail here.
        auto r = qtest::Run({"/usr/bin/python3", "-c",
                             "import os, stat, struct, sys\n"
                             "p = sys.argv[1]\n"
                             "st = os.lstat(p)\n"
                             "print(stat.S_ISREG(st.st_mode), oct(st.st_mode & 0o777), st.st_size)\n"
                             "print(*struct.unpack('=qQ', open(p, 'rb').read()))\n",
                             marker});
        EXPECT_EQ(r.out, "True 0o600 16\n1700000060 123456789\n") << r.err;
    }
    EXPECT_FALSE(Exists(marker));
    LDebugSetAskFunction(nullptr);
}

TEST(HangDetectorMarker, ALinkAtTheMarkerPathIsNotFollowed)
{
    qtest::ScopedHome home;
    const std::string marker = MarkerPath();
    const std::string target = home.path() + "/target";
    qtest::WriteFile(target, "keep");
    for (const char* what : {"a link to a file", "a dangling link"}) {
        // Compared as std::string because comparing two char pointers would compare addresses, not
        // text.
        const std::string to = std::string(what) == "a link to a file" ? target : home.path() + "/nothing";
        ASSERT_EQ(symlink(to.c_str(), marker.c_str()), 0) << what;
        {
            LHangDetector run;
            run.InitAndTest(nullptr);
            EXPECT_FALSE(run.IsHolding()) << what;
            EXPECT_FALSE(run.FoundMarker()) << what;
            // Declared after run, so it is destroyed first; both destructors have finished before
            // the link is examined below.
            LHangDetector handler;
            handler.AdoptLeftMarker();
        }
        struct stat st;
        ASSERT_EQ(lstat(marker.c_str(), &st), 0) << what;
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << what;
        EXPECT_EQ(qtest::ReadFile(target), "keep") << what;
        // Opening a dangling link with O_CREAT would create its target, so a file here would show
        // that the link was followed.
        EXPECT_FALSE(Exists(home.path() + "/nothing")) << what;
        // symlink fails when its path already exists, so the link must go before the next round.
        unlink(marker.c_str());
    }
}

TEST(HangDetectorMarker, TheEndDeletesOnlyTheFileThisRunMadeOrTookOver)
{
    qtest::ScopedHome home;
    const std::string marker = MarkerPath();
    enum Start { kRun, kTakeOver, kTakeOverNothing };
    enum Then { kNothing, kReplaced, kHeldByAnother };
    struct Case {
        const char* what;
        Start start;
        Then then;
        bool deleted;
    } cases[] = {
        {"a run's own marker", kRun, kNothing, true},
        {"a run's marker replaced by another start's", kRun, kReplaced, false},
        {"a crashed run's marker taken over", kTakeOver, kNothing, true},
        {"a taken-over marker replaced by another start's", kTakeOver, kReplaced, false},
        {"a taken-over marker another running copy holds", kTakeOver, kHeldByAnother, false},
        {"no marker to take over, one made since", kTakeOverNothing, kReplaced, false},
    };
    for (const Case& c : cases) {
        int held = -1;
        {
            // The block's closing brace ends the run: the destructor acts after the marker was
            // replaced or locked, and before the checks.
            LHangDetector detector;
            if (c.start == kRun) {
                detector.InitAndTest(nullptr);
                ASSERT_TRUE(detector.IsHolding()) << c.what;
            } else {
                if (c.start == kTakeOver) {
                    qtest::WriteFile(marker, std::string(16, '\0'));
                    chmod(marker.c_str(), 0600);
                }
                detector.AdoptLeftMarker();
            }
            if (c.then == kReplaced) {
                // Unlinking first makes the write create a new file at the same path instead of
                // changing the contents of the one the detector knows.
                unlink(marker.c_str());
                qtest::WriteFile(marker, "another start's");
            } else if (c.then == kHeldByAnother) {
                // A descriptor of its own, as another process would have.
                held = open(marker.c_str(), O_RDONLY | O_CLOEXEC);
                ASSERT_GE(held, 0);
                // flock locks belong to the open file description, so this separate open conflicts
                // with other holders even within one process. LOCK_NB makes a conflict fail at
                // once instead of hanging the test.
                ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0) << c.what;
            }
        }
        EXPECT_EQ(!Exists(marker), c.deleted) << c.what;
        if (c.then == kReplaced) {
            EXPECT_EQ(qtest::ReadFile(marker), "another start's") << c.what;
        }
        // Closing releases the lock, so it has to wait until the detector is destroyed.
        if (held >= 0) close(held);
        // Each case starts without a marker, which kTakeOverNothing relies on; where the detector
        // already deleted it, this call fails harmlessly.
        unlink(marker.c_str());
    }
}

}  // namespace
