// ctest-labels: effects acceptance
// The partitioned convolver against numpy's convolution, the filter design from a 2049-point curve
// (symmetric taps, response checked by numpy), and the FFT equaliser stream: no delay, gains,
// positions and seeks.
#include <gtest/gtest.h>

#include <llib/effects/lfiltfft.h>
#include <llib/effects/lspeq.h>

#include <cmath>
#include <random>
#include <vector>

#include "soundfixtures.h"
#include "spectralfixtures.h"

using sndtest::MemorySource;

namespace {

// Draws from a seeded generator, so the same arguments repeat the same samples on a given standard
// library and a failing index can be reproduced.
std::vector<float> Noise(size_t n, unsigned seed, float amplitude = 0.5f)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(n);
    for (auto& x : v) x = dist(gen);
    return v;
}

// Read counts frames while the vector counts floats, hence the multiplication by the channel
// count. With 40000 frames and a chunk of 4096 there are nine full reads and a last one of 3136.
// The chunk must be positive, or the loop would not advance.
std::vector<float> ReadAll(LSoundSourceBase& src, long long frames, long long chunk)
{
    std::vector<float> out(static_cast<size_t>(frames) * src.GetChannels());
    for (long long done = 0; done < frames;) {
        long long n = std::min(chunk, frames - done);
        src.Read(out.data() + done * src.GetChannels(), n);
        done += n;
    }
    return out;
}

}  // namespace

TEST(FiltFFT, EqualsNumpyConvolutionForSeveralLayouts)
{
    ASSERT_FALSE(spectest::NumpyPython().empty());
    struct Case {
        unsigned long lastTap, block;
        unsigned long partitions, entries;
    };
    // Expected partitions are the lastTap + 1 taps divided by the block, rounded up: 201 / 16
    // gives 13. Expected entries are partitions + 16 rounded up to a power of two, so 13 + 16 = 29
    // gives 32 and 32 + 16 = 48 gives 64.
    const Case cases[] = {
        // The ring holds the partitions' spectra and a pass's block ends (16) more.
        {4094, 128, 32, 64},  // the equaliser's layout
        {200, 16, 13, 32},    // calls of many passes each
        {15, 16, 1, 32},      // direct part only
        {16, 16, 2, 32},      // one later partition holding a single tap
        {40, 1, 41, 64},      // one tap per block
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("taps " + std::to_string(c.lastTap + 1) + ", block " + std::to_string(c.block));
        auto tapsF = Noise(c.lastTap + 1, 5 + c.lastTap, 1.0f);
        std::vector<double> taps(tapsF.begin(), tapsF.end());
        auto signal = Noise(3000, 9);
        // Two interleaved channels; the filter takes channel 1 and writes in place.
        std::vector<float> inter(2 * signal.size());
        for (size_t i = 0; i < signal.size(); ++i) {
            inter[2 * i] = 7.0f;
            inter[2 * i + 1] = signal[i];
        }
        LFiltFFT filt(c.lastTap);
        ASSERT_TRUE(filt.SetBlkSize(c.block));
        ASSERT_TRUE(filt.SetCoeff(taps.data(), c.lastTap));
        EXPECT_EQ(filt.GetPartitions(), c.partitions);
        EXPECT_EQ(filt.GetDelayEntries(), c.entries);
        // Uneven call sizes cross block boundaries anywhere.
        long long pos = 0;
        // The sizes add up to the 3000 samples. With blocks of 128 the calls end at 1, 128, 461,
        // 1461 and 3000, so one lands exactly on a block end and the later ones inside a block.
        for (long long n : {1LL, 127LL, 333LL, 1000LL, 1539LL}) {
            filt.ApplyFilter(inter.data() + 2 * pos + 1, inter.data() + 2 * pos + 1, n, 2);
            pos += n;
        }
        std::vector<double> in(taps);
        in.insert(in.end(), signal.begin(), signal.end());
        // The full convolution is longer than the signal by lastTap values. Keeping its first
        // len(x) matches a filter that starts from silence and adds no delay.
        auto ref = spectest::RunNumpy("d = np.frombuffer(sys.stdin.buffer.read(), dtype='<f8')\n"
                                      "h = d[:" + std::to_string(c.lastTap + 1) + "]\n"
                                      "x = d[" + std::to_string(c.lastTap + 1) + ":]\n"
                                      "sys.stdout.buffer.write(np.convolve(x, h)[:len(x)].astype('<f8').tobytes())\n",
                                      in);
        ASSERT_EQ(ref.size(), signal.size());
        for (size_t i = 0; i < signal.size(); ++i) {
            ASSERT_NEAR(inter[2 * i + 1], ref[i], 2e-5) << i;
            ASSERT_EQ(inter[2 * i], 7.0f) << "the other channel was touched at " << i;
        }
    }
}

TEST(FiltFFT, RejectsBadSetUpAndResetForgetsTheHistory)
{
    LFiltFFT filt(10);
    EXPECT_FALSE(filt.SetBlkSize(0));
    EXPECT_FALSE(filt.SetBlkSize(12));
    // The other nine taps are zero, so the filter is y[n] = x[n] + 0.5 x[n - 1] and the third
    // output of three ones is 1.5.
    double taps[11] = {1, 0.5};
    EXPECT_FALSE(filt.SetCoeff(taps, 10)) << "no block size yet";
    ASSERT_TRUE(filt.SetBlkSize(4));
    EXPECT_FALSE(filt.SetCoeff(taps, 9)) << "tap count other than the one set";
    ASSERT_TRUE(filt.SetCoeff(taps, 10));
    float x[3] = {1, 1, 1}, y[3];
    filt.ApplyFilter(y, x, 3, 1);
    EXPECT_FLOAT_EQ(y[2], 1.5f);
    filt.Reset();
    float one = 1.0f, first;
    // With the old history still in place this would give 1 + 0.5 = 1.5.
    filt.ApplyFilter(&first, &one, 1, 1);
    EXPECT_FLOAT_EQ(first, 1.0f) << "history from before the reset leaked";
}

TEST(FFTEqualizer, DesignGivesSymmetricTapsWithTheCurveAsResponse)
{
    ASSERT_FALSE(spectest::NumpyPython().empty());
    // A smooth curve with a boost and a deep cut.
    std::vector<double> curve(LSPEq::kPoints);
    // The peak at point 300 reaches 180 and the cut at point 1200 goes down to 10, that is gains
    // of 1.8 and 0.1.
    for (int k = 0; k < LSPEq::kPoints; ++k)
        curve[k] = 100.0 + 80.0 * std::exp(-std::pow((k - 300) / 40.0, 2)) - 90.0 * std::exp(-std::pow((k - 1200) / 100.0, 2));
    std::vector<double> taps(LSRCEq::kTaps);
    LSRCEq::DesignFilter(curve.data(), taps.data());
    for (int j = 1; j <= 2047; ++j) ASSERT_NEAR(taps[2047 + j], taps[2047 - j], 1e-15) << j;
    // numpy: the zero-phase response of the taps at bin k of 4096 points is curve[k] / 100 (apart
    // from the dropped middle term of the 4096-point inverse, a tiny alternating ripple).
    auto resp = spectest::RunNumpy("h = np.frombuffer(sys.stdin.buffer.read(), dtype='<f8')\n"
                                   "z = np.zeros(4096); z[:4095] = h\n"
                                   "H = np.fft.fft(np.roll(z, -2047))\n"
                                   "sys.stdout.buffer.write(np.concatenate([H.real[:2049], H.imag[:2049]]).astype('<f8').tobytes())\n",
                                   taps);
    // The first 2049 values are real parts and the next 2049 imaginary parts. The script rolled
    // the centre tap to index 0, so symmetric taps must leave the imaginary part at zero.
    ASSERT_EQ(resp.size(), 2u * 2049);
    for (int k = 0; k < 2048; ++k) {
        ASSERT_NEAR(resp[k], curve[k] / 100.0, 0.006) << k;
        ASSERT_NEAR(resp[2049 + k], 0.0, 1e-12) << "not zero-phase at " << k;
    }
}

TEST(FFTEqualizer, FlatAndHalfCurvesPassWithoutDelay)
{
    struct Case {
        double value;
        double gain;
    };
    for (const Case c : {Case{100.0, 1.0}, Case{50.0, 0.5}}) {
        SCOPED_TRACE(c.value);
        const long long frames = 30000;
        auto data = Noise(2 * frames, 21);
        auto* mem = new MemorySource(data, 44100, 2);
        LSoundSource in(mem);
        LSPEq eq;
        // A constant curve comes down to a single centre tap of value / 100. The output is then
        // the scaled input sample by sample, and a delay of even one frame would compare unrelated
        // noise.
        std::fill(eq.arCurve, eq.arCurve + LSPEq::kPoints, c.value);
        LSoundSource out = eq.OpenSource(in);
        ASSERT_TRUE(out.IsOK());
        EXPECT_EQ(out->GetPositionSample(), 0);
        EXPECT_EQ(out->GetEndSample(), frames);
        auto got = ReadAll(*out, frames, 1000);
        for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], c.gain * data[i], 2e-6) << i;
        EXPECT_EQ(out->GetPositionSample(), frames);
    }
}

TEST(FFTEqualizer, SeekStartsWithTheFilteredInputFrame)
{
    std::vector<double> curve(LSPEq::kPoints);
    // The abrupt steps spread the filter's response over many taps, so a seek that restored too
    // little input around the target would show in the comparison.
    for (int k = 0; k < LSPEq::kPoints; ++k) curve[k] = k < 200 ? 150.0 : (k < 900 ? 60.0 : 20.0);
    const long long frames = 40000;
    auto data = Noise(2 * frames, 33);
    LSoundSource in(new MemorySource(data, 44100, 2));
    LSRCEq eq(in, curve.data());
    auto whole = ReadAll(eq, frames, 4096);
    // The taps reach 2047 frames to either side of the output frame. Frame 2047 is thus the first
    // whose whole span, input 0 to 4094, lies within the data.
    for (long long t : {2047LL, 10000LL, 25000LL}) {
        SCOPED_TRACE(t);
        eq.Seek(t);
        EXPECT_EQ(eq.GetPositionSample(), t);
        std::vector<float> part(2 * 9000);
        eq.Read(part.data(), 9000);  // crosses a refill
        for (size_t i = 0; i < part.size() && t * 2 + i < whole.size(); ++i)
            ASSERT_NEAR(part[i], whole[2 * t + i], 1e-6) << i;
        EXPECT_EQ(eq.GetPositionSample(), t + 9000);
    }
}
