// ctest-labels: voices acceptance
// The offline voice program run as a user runs it: every mistake in its arguments gets its own
// message naming the problem and the path, the input is never overwritten, a failure (an unreadable,
// empty or cut input, a full disk) leaves the previous output as it was, and what it writes stays
// within full scale (read back by sox).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "testsupport.h"

namespace {

const std::string kProgram = std::string(QUELOR_BINARY_DIR) + "/programs/tools/quelor_applyvoice";
const std::string kStock = std::string(QUELOR_BINARY_DIR) + "/data/install";

class ApplyVoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qtest::HaveProgram("sox"));
        // A steady 1 kHz tone at -1 dBFS: echoes and rooms pile up on it above full scale.
        ASSERT_EQ(qtest::Run({"sox", "-D", "-n", "-r", "44100", "-c", "1", "-b", "16", dir / "tone.wav", "synth", "2", "sine",
                              "1000", "gain", "-1"})
                      .status,
                  0);
    }
    qtest::TempDir dir;
};

TEST_F(ApplyVoiceTest, EachMistakeGetsItsOwnMessage)
{
    qtest::Run({"mkdir", dir / "folder"});
    qtest::WriteFile(dir / "notes.wav", "not a sound");
    const std::string voice = kStock + "/Robot.quelor", tone = dir / "tone.wav";
    struct Case {
        std::string voice, in, out;
        int status;
        std::string message;
    } cases[] = {
        {voice, tone, dir / "ok.wav", 0, ""},
        {"Robot", tone, dir / "byname.wav", 0, ""},  // a stock voice by its name
        {"No Such Voice", tone, dir / "x.wav", 3, "no voice file No Such Voice: give the path of a .quelor file"},
        {dir / "missing.quelor", tone, dir / "x.wav", 3, dir / "missing.quelor" + ": no such voice file"},
        {tone, tone, dir / "x.wav", 3, tone + ": not a voice file"},
        {voice, dir / "missing.wav", dir / "x.wav", 4, dir / "missing.wav" + ": no such file"},
        {voice, dir / "folder", dir / "x.wav", 4, dir / "folder" + ": is a folder"},
        {voice, dir / "notes.wav", dir / "x.wav", 4, dir / "notes.wav" + ": not a WAV file"},
        {voice, tone, dir / "out.mp3", 5, dir / "out.mp3" + ": only WAV output is written"},
        {voice, tone, tone, 5, tone + ": the output is the input file"},
        {voice, tone, dir / "./tone.wav", 5, "the output is the input file"},
    };
    const std::string before = qtest::ReadFile(tone);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voice + " " + c.in + " " + c.out);
        auto r = qtest::Run({kProgram, c.voice, c.in, c.out});
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.message.empty()) EXPECT_EQ(r.err, "");
        else EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(qtest::ReadFile(tone), before);  // the refused runs left the input alone
}

TEST_F(ApplyVoiceTest, OutputStaysWithinFullScale)
{
    for (const char* name : {"Stuck in a Well", "Grand Canyon", "Cave", "Hangar"}) {
        SCOPED_TRACE(name);
        const std::string out = dir / "out.wav";
        auto r = qtest::Run({kProgram, kStock + "/" + name + ".quelor", dir / "tone.wav", out});
        ASSERT_EQ(r.status, 0) << r.err;
        // sox reports the largest sample of the float file as it is stored.
        auto s = qtest::Run({"sox", out, "-n", "stat"});
        const size_t p = s.err.find("Maximum amplitude:");
        ASSERT_NE(p, std::string::npos) << s.err;
        EXPECT_LE(std::atof(s.err.c_str() + p + 18), 1.0);
    }
}

// What a failed run leaves: each case's exit status and message, the input as it was, and the
// previous output as it was (the output is written beside it and renamed only when whole). A
// header that claims more than the file holds is read as far as it goes, with a warning. Runs as
// an unprivileged user when the test runs as root, so unreadable files are unreadable.
TEST_F(ApplyVoiceTest, FailuresLeaveTheInputAndThePreviousOutputAsTheyWere)
{
    const bool root = geteuid() == 0;
    if (root && !qtest::HaveProgram("setpriv")) GTEST_SKIP() << "setpriv is needed to drop root";
    if (!qtest::HaveProgram("prlimit")) GTEST_SKIP() << "prlimit is needed";
    auto run = [&](std::vector<std::string> argv) {
        if (root) argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        return qtest::Run(argv);
    };
    // The stock voice copied, so the unprivileged user can read it.
    const std::string voice = dir / "Robot.quelor", tone = dir / "tone.wav", out = dir / "out.wav";
    qtest::WriteFile(voice, qtest::ReadFile(kStock + "/Robot.quelor"));
    // A WAV whose header says 4.0 s and that holds 1.7 s; one of no frames at all.
    const std::string cut = dir / "cut.wav", empty = dir / "empty.wav";
    ASSERT_EQ(qtest::Run({"sox", "-D", "-n", "-r", "44100", "-c", "1", "-b", "16", cut, "synth", "4", "sine", "500"}).status, 0);
    std::string bytes = qtest::ReadFile(cut);
    const size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    qtest::WriteFile(cut, bytes.substr(0, data + 8 + 74970 * 2));
    ASSERT_EQ(qtest::Run({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", empty, "trim", "0", "0"}).status, 0);
    // Unreadable copies of the voice and of the input.
    const std::string lockedVoice = dir / "locked.quelor", lockedInput = dir / "locked.wav";
    qtest::WriteFile(lockedVoice, qtest::ReadFile(voice));
    qtest::WriteFile(lockedInput, qtest::ReadFile(tone));
    chmod(lockedVoice.c_str(), 0);
    chmod(lockedInput.c_str(), 0);
    if (root) ASSERT_EQ(qtest::Run({"chown", "-R", "65534:65534", dir.path()}).status, 0);

    struct Case {
        const char* what;
        std::vector<std::string> argv;
        int status;
        std::string message;
        bool replaced;  // the output is the new one
    } cases[] = {
        {"cut short", {kProgram, voice, cut, out}, 0, "warning: " + cut + ": the header says 4.000 s but the file holds 1.700 s", true},
        {"no frames", {kProgram, voice, empty, out}, 4, empty + ": holds no audio", false},
        {"unreadable voice", {kProgram, lockedVoice, tone, out}, 3, "cannot read " + lockedVoice + ": permission denied", false},
        {"unreadable input", {kProgram, voice, lockedInput, out}, 4, "cannot read " + lockedInput + ": permission denied", false},
        {"full disk", {"prlimit", "--fsize=100000", kProgram, voice, tone, out}, 1,
         out + ": cannot be written (disk full or file too large); the previous file is left as it was", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous output: the tone through the voice, 2 s.
        ASSERT_EQ(run({kProgram, voice, tone, out}).status, 0);
        const std::string previous = qtest::ReadFile(out);
        const std::string input = qtest::ReadFile(c.argv[c.argv.size() - 2]);
        const auto r = run(c.argv);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(qtest::ReadFile(c.argv[c.argv.size() - 2]), input);
        if (c.replaced) {
            EXPECT_EQ(qtest::Run({"soxi", "-s", out}).out, "74970\n");
        } else {
            EXPECT_TRUE(qtest::ReadFile(out) == previous);
        }
        // Nothing is left behind but the files the test made.
        EXPECT_EQ(qtest::Run({"find", dir.path(), "-name", ".out.wav.*"}).out, "");
    }
}

}  // namespace
