// ctest-labels: effects acceptance
// The pitch and time effects checked from outside, on a sustained espeak-ng vowel and a harmonic
// tone: the files we write are measured by soxi (duration) and numpy (fundamental, spectral
// envelope), set beside what sox's own pitch and reverse effects give.
#include <gtest/gtest.h>

#include <llib/effects/lspphasevoc.h>
#include <llib/effects/lsppitchshifter.h>
#include <llib/effects/lspreverse.h>
#include <llib/effects/lspvoicepitch.h>
#include <llib/sound/lwavefile.h>

#include <cmath>

#include "pitchfixtures.h"
#include "testsupport.h"

using namespace fxtest;
using namespace pitchtest;

namespace {

// Writes `frames` frames of a source as a float WAV with our writer.
void WriteWav(const std::string& path, LSoundSource& s, long long frames)
{
    LSoundSink sink = LWaveFile::OpenSinkFloat(path.c_str(), s->GetSampleRate(), s->GetChannels(), 0);
    ASSERT_FALSE(sink.IsError()) << path;
    std::vector<float> buf(8192 * static_cast<size_t>(s->GetChannels()));
    for (long long done = 0; done < frames;) {
        const long long n = std::min<long long>(8192, frames - done);
        s->Read(buf.data(), n);
        sink->Write(buf.data(), n);
        done += n;
    }
    sink.Close();
}

// A file as mono float samples, decoded by sox.
std::vector<float> SoxSamples(const std::string& path)
{
    auto r = qtest::Run({"sox", path, "-t", "f32", "-c", "1", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    return sndtest::BytesToFloats(r.out);
}

double SoxiDuration(const std::string& path)
{
    auto r = qtest::Run({"soxi", "-D", path});
    EXPECT_EQ(r.status, 0) << r.err;
    return std::stod(r.out);
}

long long SoxiFrames(const std::string& path)
{
    auto r = qtest::Run({"soxi", "-s", path});
    EXPECT_EQ(r.status, 0) << r.err;
    return std::stoll(r.out);
}

// numpy: how far the spectral envelope of each candidate lies from the reference's, in dB (RMS
// over 150 Hz to 4 kHz). The envelope is the long-term average spectrum smoothed by keeping its
// first 40 cepstral coefficients, which removes the harmonics and keeps the formants.
std::vector<double> EnvelopeDistances(const std::vector<float>& reference, const std::vector<std::vector<float>>& candidates)
{
    std::vector<double> in;
    in.push_back(static_cast<double>(candidates.size() + 1));
    in.push_back(static_cast<double>(reference.size()));
    for (auto& c : candidates) in.push_back(static_cast<double>(c.size()));
    in.insert(in.end(), reference.begin(), reference.end());
    for (auto& c : candidates) in.insert(in.end(), c.begin(), c.end());
    return spectest::RunNumpy(R"PY(
d = np.frombuffer(sys.stdin.buffer.read(), dtype=np.float64)
k = int(d[0]); lens = d[1:1 + k].astype(int); at = 1 + k
sigs = []
for n in lens:
    sigs.append(d[at:at + n]); at += n
def env(x):
    n, hop = 2048, 512
    w = np.hanning(n)
    frames = [x[s:s + n] * w for s in range(0, len(x) - n, hop)]
    e = np.array([np.sum(f ** 2) for f in frames])
    keep = [f for f, v in zip(frames, e) if v > 0.05 * e.max()]
    p = np.mean([np.abs(np.fft.rfft(f)) ** 2 for f in keep], axis=0) + 1e-12
    c = np.fft.irfft(np.log(p))
    c[40:len(c) - 40] = 0
    return np.fft.rfft(c).real * 10 / np.log(10)
ref = env(sigs[0])
f = np.arange(len(ref)) * 44100.0 / 2048
band = (f >= 150) & (f <= 4000)
out = []
for s in sigs[1:]:
    diff = env(s)[band] - ref[band]
    diff -= diff.mean()
    out.append(np.sqrt(np.mean(diff ** 2)))
sys.stdout.buffer.write(np.array(out).tobytes())
)PY",
                              in);
}

class PitchOutside : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qtest::HaveProgram("sox") && qtest::HaveProgram("soxi") && qtest::HaveProgram("espeak-ng"));
        ASSERT_FALSE(spectest::NumpyPython().empty()) << "python3 with numpy is needed";
        // A sustained vowel, slow and high enough to give many voiced frames, at the engine's rate.
        auto r = qtest::Run({"espeak-ng", "-w", dir / "vowel22.wav", "-s", "60", "-p", "70", "aaaaaaaaaaaaaaaah"});
        ASSERT_EQ(r.status, 0) << r.err;
        r = qtest::Run({"sox", dir / "vowel22.wav", "-r", "44100", "-c", "1", "-e", "floating-point", "-b", "32", dir / "vowel.wav"});
        ASSERT_EQ(r.status, 0) << r.err;
        LSoundSource tone = MemSource(FormantTone(44100 * 3, 180.0), 1);
        WriteWav(dir / "tone.wav", tone, 44100 * 3);
    }

    LSoundSource Open(const std::string& name)
    {
        LSoundSource s = LWaveFile::OpenSource((dir / name).c_str());
        EXPECT_TRUE(s.IsOK()) << name;
        return s;
    }

    qtest::TempDir dir;
};

}  // namespace

// Factors 0.75, 1.5 and 2 move the fundamental by that ratio, keep the duration, and keep the
// spectral envelope closer to the input's than sox's pitch effect does.
TEST_F(PitchOutside, VoicePitchShifterMovesPitchKeepsDurationAndFormants)
{
    for (const char* name : {"vowel.wav", "tone.wav"}) {
        const std::string input = dir / name;
        const auto inSamples = SoxSamples(input);
        const double f0In = MedianF0(inSamples, 44100);
        ASSERT_GT(f0In, 60.0) << name;
        for (double factor : {0.75, 1.5, 2.0}) {
            SCOPED_TRACE(std::string(name) + " x" + std::to_string(factor));
            const std::string ours = dir / "ours.wav", theirs = dir / "sox.wav";
            LSoundSource in = Open(name);
            const long long frames = in->GetEndSample();
            LSPVoicePitch fx(factor, true);
            LSoundSource out = fx.OpenSource(in);
            WriteWav(ours, out, frames);
            EXPECT_EQ(SoxiFrames(ours), SoxiFrames(input));
            EXPECT_EQ(SoxiDuration(ours), SoxiDuration(input));
            const auto oursSamples = SoxSamples(ours);
            EXPECT_NEAR(MedianF0(oursSamples, 44100) / f0In, factor, 0.01 * factor);

            const std::string cents = std::to_string(static_cast<int>(std::lround(1200.0 * std::log2(factor))));
            auto r = qtest::Run({"sox", input, theirs, "pitch", cents});
            ASSERT_EQ(r.status, 0) << r.err;
            auto d = EnvelopeDistances(inSamples, {oursSamples, SoxSamples(theirs)});
            ASSERT_EQ(d.size(), 2u);
            EXPECT_LT(d[0], d[1]) << "envelope distance ours " << d[0] << " dB, sox pitch " << d[1] << " dB";
            printf("%s x%.2f: envelope distance %.2f dB, sox pitch %.2f dB\n", name, factor, d[0], d[1]);
        }
    }
}

// The phase vocoder at factor 2 halves the duration and keeps the pitch; type 14 moves the pitch
// and keeps the duration; type 13 changes both.
TEST_F(PitchOutside, VocoderAndPitchShifters)
{
    const std::string input = dir / "tone.wav";
    const double f0In = MedianF0(SoxSamples(input), 44100);
    const double durIn = SoxiDuration(input);
    struct Case {
        const char* what;
        std::function<LSoundSource(LSoundSource&)> open;
        double pitch, duration;
    } cases[] = {
        {"vocoder x2", [](LSoundSource& in) { return LSPPhaseVoc{2.0, true}.OpenSource(in); }, 1.0, 0.5},
        {"type 14 x1.5", [](LSoundSource& in) { LSPPitch p(1.5, true); return p.OpenSource(in); }, 1.5, 1.0},
        {"type 13 x1.5", [](LSoundSource& in) { LSPPitchSpeed p(1.5, false); return p.OpenSource(in); }, 1.5, 1 / 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LSoundSource in = Open("tone.wav");
        LSoundSource out = c.open(in);
        const std::string path = dir / "out.wav";
        WriteWav(path, out, out->GetEndSample());
        EXPECT_NEAR(SoxiDuration(path) / durIn, c.duration, 0.01);
        EXPECT_NEAR(MedianF0(SoxSamples(path), 44100) / f0In, c.pitch, 0.01 * c.pitch);
    }
}

// Reverse gives exactly what sox's reverse gives.
TEST_F(PitchOutside, ReverseEqualsSoxReverse)
{
    LSoundSource in = Open("vowel.wav");
    const long long frames = in->GetEndSample();
    LSPReverse rev;
    LSoundSource out = rev.OpenSource(in);
    WriteWav(dir / "ours.wav", out, frames);
    auto r = qtest::Run({"sox", dir / "vowel.wav", dir / "sox.wav", "reverse"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto a = SoxSamples(dir / "ours.wav"), b = SoxSamples(dir / "sox.wav");
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a, b);
    EXPECT_GT(Peak(a), 0.05f);
}
