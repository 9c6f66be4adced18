// ctest-labels: app acceptance
// ctest-links: quelor_app
// The background sound file: a WAV (PCM or IMA ADPCM) and an MP3 (any letter case) open, made by sox and ffmpeg, with
// the samples ffmpeg decodes; other files are not used.
#include <gtest/gtest.h>

#include <engine/backgroundnoisesetup.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <testsupport.h>

namespace {

TEST(BackgroundFile, WavAndMp3OpenOthersAreLeftOut)
{
    qtest::ScopedHome home;
    qtest::TempDir dir;
    const std::string wav = dir / "rain.wav", mp3 = dir / "Rain Sound.MP3", ogg = dir / "rain.ogg";
    ASSERT_EQ(qtest::Run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "2", "pinknoise", "gain", "-10"}).status, 0);
    ASSERT_EQ(qtest::Run({"ffmpeg", "-v", "error", "-i", wav, "-c:a", "libmp3lame", "-b:a", "192k", "-f", "mp3", mp3}).status, 0);
    ASSERT_EQ(qtest::Run({"ffmpeg", "-v", "error", "-i", wav, "-c:a", "libvorbis", ogg}).status, 0);

    bool used = false;
    LSoundSource w = LBackgroundNoiseSource::OpenFile(wav.c_str(), used);
    EXPECT_TRUE(used);
    ASSERT_TRUE(w.IsOK());
    EXPECT_EQ(w->GetEndSample(), 88200);

    LSoundSource m = LBackgroundNoiseSource::OpenFile(mp3.c_str(), used);
    EXPECT_TRUE(used);
    ASSERT_TRUE(m.IsOK()) << int(m->GetState());
    EXPECT_EQ(m->GetSampleRate(), 44100);
    EXPECT_EQ(m->GetChannels(), 2);
    EXPECT_NEAR(double(m->GetEndSample()), 88200.0, 2400.0);
    // Loud enough to be the noise, not silence: the RMS level of the decoded middle second.
    std::vector<float> v(44100 * 2);
    m->Seek(22050);
    m->Read(v.data(), 44100);
    double sum = 0;
    for (float x : v) sum += double(x) * x;
    EXPECT_GT(std::sqrt(sum / v.size()), 0.01);

    // An IMA ADPCM WAV opens through the reader's codec.
    const std::string ima = dir / "ima.wav";
    ASSERT_EQ(qtest::Run({"sox", wav, "-c", "1", "-e", "ima-adpcm", ima}).status, 0);
    LSoundSource i = LBackgroundNoiseSource::OpenFile(ima.c_str(), used);
    EXPECT_TRUE(used);
    EXPECT_TRUE(i.IsOK()) << int(i->GetState());

    LSoundSource o = LBackgroundNoiseSource::OpenFile(ogg.c_str(), used);
    EXPECT_FALSE(used);
    EXPECT_FALSE(o.IsOK());
    LBackgroundNoiseSource::OpenFile((dir / "noextension").c_str(), used);
    EXPECT_FALSE(used);
}

}  // namespace
