// ctest-labels: audiofile acceptance
// Our GSM 06.10 decoder against sox's (libgsm) on ".gsm" files and WAV files with GSM audio made by
// sox, seeking inside a frame, and the dispatcher's ".gsm" row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <llib/audiofile/lgensource.h>
#include <llib/audiofile/lgsm.h>
#include <llib/audiofile/limaadpcm.h>
#include <llib/sound/lwavefile.h>
#include <testsupport.h>

#include "decodedsamples.h"

namespace {

// libgsm's 16-bit output keeps 13 bits (its low 3 bits are cut); ours keeps them all.
constexpr double kTolerance = 9.0 / 32768.0;

std::vector<float> SoxSamples(const std::string& file) { return outside::BySox({file}); }

class Gsm : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qtest::HaveProgram("sox")) GTEST_SKIP() << "sox is needed";
        wav = dir / "speech.wav";
        // Speech-like: a gliding harmonic tone under noise, with pauses.
        ASSERT_EQ(qtest::Run({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", wav, "synth", "2", "sawtooth", "120-260",
                              "pinknoise", "mix", "vol", "0.5", "tremolo", "3", "90"}).status, 0);
    }
    qtest::TempDir dir;
    std::string wav;
};

double MaxDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    double worst = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::fabs(double(a[i]) - b[i]));
    return worst;
}

TEST_F(Gsm, GsmFileDecodesAsSoxDoes)
{
    const std::string gsm = dir / "speech.gsm";
    ASSERT_EQ(qtest::Run({"sox", wav, gsm}).status, 0);
    std::vector<float> reference = SoxSamples(gsm);
    LGSMFileSource source(gsm.c_str());
    ASSERT_TRUE(source.IsOK());
    EXPECT_EQ(source.GetSampleRate(), 8000);
    EXPECT_EQ(source.GetEndSample(), 16000);  // 100 frames of 33 bytes
    ASSERT_EQ(reference.size(), 16000u);
    std::vector<float> ours(16000 + 50, 1.0f);
    source.Read(ours.data(), 16050);
    EXPECT_LE(MaxDifference(reference, ours), kTolerance);
    EXPECT_EQ(ours.back(), 0.0f);  // past the end: silence
    EXPECT_EQ(source.GetPositionSample(), 16050);
    double energy = 0;
    for (float v : reference) energy += v * v;
    EXPECT_GT(energy, 10.0);  // a real signal was compared

    // Seeking into frame 50: the decoder starts afresh there, as on a file beginning with it.
    const std::string bytes = qtest::ReadFile(gsm);
    const std::string tail = dir / "tail.gsm";
    qtest::WriteFile(tail, bytes.substr(50 * 33));
    LGSMFileSource fresh(tail.c_str());
    std::vector<float> expected(400);
    fresh.Read(expected.data(), 400);
    source.Seek(8080);
    EXPECT_EQ(source.GetPositionSample(), 8080);
    std::vector<float> sought(320);
    source.Read(sought.data(), 320);
    for (int i = 0; i < 320; ++i) ASSERT_EQ(sought[i], expected[80 + i]) << i;
}

TEST_F(Gsm, GsmInWaveDecodesAsSoxDoes)
{
    const std::string w49 = dir / "speech49.wav";
    ASSERT_EQ(qtest::Run({"sox", wav, "-e", "gsm-full-rate", w49}).status, 0);
    std::vector<float> reference = SoxSamples(w49);
    LAudioFileRegisterWaveCodecs();  // as the program does at start
    LSoundSource s = LWaveFile::OpenSource(w49.c_str());
    ASSERT_TRUE(s.IsOK()) << int(s.Get()->GetState());
    EXPECT_EQ(s.Get()->GetSampleRate(), 8000);
    EXPECT_EQ(s.Get()->GetEndSample(), 16000);  // 50 blocks of 320
    ASSERT_EQ(reference.size(), 16000u);
    std::vector<float> ours(16000);
    s.Get()->Read(ours.data(), 16000);
    EXPECT_LE(MaxDifference(reference, ours), kTolerance);
}

TEST(GsmOpen, MissingFileAndDispatcherRow)
{
    qtest::TempDir dir;
    LGSMFileSource missing((dir / "none.gsm").c_str());
    EXPECT_EQ(missing.GetState(), 4);
    EXPECT_TRUE(LGenSourceIsSupported(".gsm"));
    // Any 33-byte pattern decodes: a file of random bytes reads without fault.
    std::string noise(33 * 7 + 5, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 151 + 7);
    qtest::WriteFile(dir / "noise.gsm", noise);
    LGSMFileSource s((dir / "noise.gsm").c_str());
    EXPECT_EQ(s.GetEndSample(), 7 * 160);
    std::vector<float> v(7 * 160);
    s.Read(v.data(), 7 * 160);
    for (float x : v) ASSERT_TRUE(std::isfinite(x) && std::fabs(x) <= 2.0f);
}

}  // namespace
