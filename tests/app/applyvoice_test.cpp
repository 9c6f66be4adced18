// ctest-labels: voices acceptance
// The offline voice program run as a user runs it: every mistake in its arguments gets its own
// message naming the problem and the path, the input is never overwritten, and what it writes stays
// within full scale (read back by sox).
#include <gtest/gtest.h>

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
        if (c.message.empty()) { EXPECT_EQ(r.err, ""); }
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

}  // namespace
