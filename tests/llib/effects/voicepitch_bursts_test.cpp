// ctest-labels: effects acceptance
// The voice pitch shifter with formants kept never bursts: a tone that stops dead and espeak-ng
// speech (read back from the WAV file sox made of it) come out at most 1 dB louder than they went
// in, at every factor a stock voice uses. Before each stretched piece got its own frame's envelope,
// the stopping frame's large prediction error went through a steady frame's filter and gave peaks
// far above full scale; after it, the stretch's jumps between frames and the stop itself still left
// rings up to +21 dB (at 1.7) until the synthesis was held under the input's level.
#include <gtest/gtest.h>

#include <llib/effects/lspvoicepitch.h>
#include <llib/sound/lwavefile.h>

#include <cmath>

#include "pitchfixtures.h"
#include "testsupport.h"

using namespace fxtest;

namespace {

// Every factor a stock voice gives the shifter with formants kept, and a few around them.
const double kFactors[] = {0.6, 0.7, 0.82, 0.85, 0.88, 0.9, 0.92, 1.0, 1.1, 1.15,
                           1.18, 1.25, 1.35, 1.5, 1.6, 1.65, 1.7, 1.75};

double Db(double v) { return 20.0 * std::log10(std::max(v, 1e-12)); }

// The whole of a mono input through the shifter with formants kept, plus a second of silence
// for whatever the shifter still holds.
std::vector<float> Shift(const std::vector<float>& in, double factor)
{
    std::vector<float> padded = in;
    padded.resize(in.size() + 44100, 0.0f);
    LSoundSource shifter(new LSRCVoicePitch(MemSource(padded, 1), factor, true));
    return Pull(shifter, static_cast<long long>(padded.size()));
}

TEST(VoicePitchBursts, ToneStoppingDeadStaysUnderItsPeak)
{
    // -6 dBFS at 1 kHz, cut mid-cycle after 1 s.
    std::vector<float> tone = Sine(44100, 1, 1000.0, 0.5);
    tone.resize(44100 + 22050, 0.0f);
    for (double factor : kFactors) {
        const auto out = Shift(tone, factor);
        // A pure tone is the hardest case for a 100-pole envelope: its shifted prediction error
        // meets a resonance built for another frequency.
        EXPECT_LE(Db(Peak(out)), Db(0.5) + 1.0) << "factor " << factor;
    }
}

TEST(VoicePitchBursts, SpeechStaysNearItsPeak)
{
    ASSERT_TRUE(qtest::HaveProgram("espeak-ng") && qtest::HaveProgram("sox"));
    qtest::TempDir dir;
    auto r = qtest::Run({"espeak-ng", "-w", dir / "speech22.wav",
                         "The quick brown fox jumps over the lazy dog. How are you doing today? She sells sea shells."});
    ASSERT_EQ(r.status, 0) << r.err;
    // Peaks at -3 dBFS and a hard end: the speech stops where the file does.
    r = qtest::Run({"sox", "-D", dir / "speech22.wav", "-r", "44100", "-c", "1", "-e", "floating-point", "-b", "32",
                    dir / "speech.wav", "gain", "-n", "-3", "pad", "0.2", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    LSoundSource file = LWaveFile::OpenSource((dir / "speech.wav").c_str());
    ASSERT_TRUE(file.IsOK());
    const long long frames = file->GetEndSample();
    ASSERT_GT(frames, 44100);
    const auto speech = Pull(file, frames);
    const double in = Db(Peak(speech));
    for (double factor : kFactors) {
        const auto out = Shift(speech, factor);
        EXPECT_LE(Db(Peak(out)), in + 1.0) << "factor " << factor;
        // Held under the input's level only where it rings: the speech keeps its loudness.
        EXPECT_GT(Db(Peak(out)), in - 6.0) << "factor " << factor;
    }
}

}  // namespace
