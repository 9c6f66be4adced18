// ctest-labels: sound acceptance
// A file pumped through a gain into a WAV file gives what sox gives for the same job.
#include <gtest/gtest.h>

#include <llib/effects/lspgain.h>
#include <llib/effects/lsoundpump.h>
#include <llib/sound/lwavefile.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

// sox decodes to headerless 16-bit samples on stdout, and -D keeps dither from adding differences
// of its own. A failed run is reported by EXPECT yet still returns whatever came out, so callers
// check the size.
std::vector<int16_t> Samples16(const std::string& path)
{
    auto r = qtest::Run({"sox", "-D", path, "-t", "s16", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<int16_t> v(r.out.size() / 2);
    std::memcpy(v.data(), r.out.data(), v.size() * 2);
    return v;
}

}  // namespace

TEST(PumpAgainstSox, GainIntoAWaveFileEqualsSoxVolWithinOneStep)
{
    if (!qtest::HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
    qtest::TempDir dir;
    const std::string in = dir / "in.wav", ours = dir / "ours.wav", theirs = dir / "theirs.wav";
    // Three seconds of stereo speech-like material: a chord with noise, 16-bit.
    auto made = qtest::Run({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", in, "synth", "3", "sine", "220",
                            "sine", "330", "whitenoise", "vol", "0.6"});
    ASSERT_EQ(made.status, 0) << made.err;
    // Dither in the reference could push samples past the one-step limit below, hence -D here too.
    ASSERT_EQ(qtest::Run({"sox", "-D", in, theirs, "vol", "0.5"}).status, 0);

    LSoundSource file = LWaveFile::OpenSource(in.c_str());
    ASSERT_TRUE(file.IsOK());
    LSPGain gain(0.5f);
    LSoundSource halved = gain.OpenSource(file);
    LSoundSink sink = LWaveFile::OpenSinkPCM(ours.c_str(), 44100, 2, 16, 0);
    ASSERT_FALSE(sink.IsError());
    LPRSourceToSink job("Apply", halved, sink, false);
    LProcessInterfaceVoid pi;
    ASSERT_EQ(Process(pi, job), LProcessResultDone);
    // Closed before sox, a separate process, opens the file to read it back.
    sink.Close();

    auto a = Samples16(ours), b = Samples16(theirs);
    ASSERT_EQ(a.size(), b.size());
    // 3 s of 44100 frames in 2 channels is 264600 samples; equal sizes alone would also hold for
    // two empty files.
    ASSERT_EQ(a.size(), 3u * 44100u * 2u);
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    // Halving an odd sample falls between two steps, as 5 gives 2.5, and the two programs may
    // round it to 2 or to 3.
    EXPECT_LE(worst, 1);
}
