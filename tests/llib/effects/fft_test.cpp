// ctest-labels: effects acceptance
// The FFT against numpy (forward scaled by 1/n, inverse unscaled), its tables, the windows, the
// frame loader and mirror, the peak picker and the phase unwrapper.
#include <gtest/gtest.h>

#include <llib/effects/lfft.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "spectralfixtures.h"

namespace {

// Evenly spread values from -1 up to 1. The seed is fixed, so a failure shows up again on the next
// run.
std::vector<double> RandomValues(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (auto& x : v) x = dist(gen);
    return v;
}

}  // namespace

// Sends the input for all sizes to numpy in one go, then walks through the answer with two offsets
// while running the library on the same numbers.
TEST(FFT, BothDirectionsAgreeWithNumpyForEverySize)
{
    ASSERT_FALSE(spectest::NumpyPython().empty()) << "python3 with numpy is needed";
    // Input: for each exponent 0..12, n real parts then n imaginary parts. numpy answers the
    // forward transform divided by n, then the unscaled inverse (ifft times n) of the same input.
    std::vector<double> in;
    for (unsigned e = 0; e <= 12; ++e) {
        // 2u << e is twice the size: exponent 3 gives 16 values, 8 real and 8 imaginary.
        auto v = RandomValues(2u << e, 100 + e);
        in.insert(in.end(), v.begin(), v.end());
    }
    // Uses np and sys without importing them, so RunNumpy has to provide both. For each size it
    // returns four blocks of n values, twice what it was given.
    const char* script = R"(
d = np.frombuffer(sys.stdin.buffer.read(), dtype='<f8')
out = []
pos = 0
for e in range(13):
    n = 1 << e
    x = d[pos:pos + n] + 1j * d[pos + n:pos + 2 * n]
    pos += 2 * n
    f = np.fft.fft(x) / n
    i = np.fft.ifft(x) * n
    out += [f.real, f.imag, i.real, i.imag]
sys.stdout.buffer.write(np.concatenate(out).astype('<f8').tobytes())
)";
    auto ref = spectest::RunNumpy(script, in);
    ASSERT_EQ(ref.size(), 2 * in.size());
    // pos moves 2n per size through the input and rpos 4n through the answer. At exponent 2 they
    // stand at 6 and 12, after sizes 1 and 2.
    size_t pos = 0, rpos = 0;
    for (unsigned long e = 0; e <= 12; ++e) {
        SCOPED_TRACE("exponent " + std::to_string(e));
        const size_t n = size_t{1} << e;
        LFFT fft(e);
        ASSERT_TRUE(fft.IsOK());
        ASSERT_EQ(fft.GetSize(), n);
        std::vector<double> fr(in.begin() + pos, in.begin() + pos + n);
        std::vector<double> fi(in.begin() + pos + n, in.begin() + pos + 2 * n);
        // Both transforms overwrite their arrays, so the inverse needs its own copy of the input,
        // taken before the forward one runs.
        std::vector<double> ir = fr, ii = fi;
        fft.DoFFTNoOpt(fr.data(), fi.data());
        fft.DoInverseFFT(ir.data(), ii.data());
        // The values are of order 1 (forward) and sqrt(n) (inverse); rounding stays far below.
        for (size_t k = 0; k < n; ++k) {
            ASSERT_NEAR(fr[k], ref[rpos + k], 1e-14) << "forward re " << k;
            ASSERT_NEAR(fi[k], ref[rpos + n + k], 1e-14) << "forward im " << k;
            ASSERT_NEAR(ir[k], ref[rpos + 2 * n + k], 1e-11) << "inverse re " << k;
            ASSERT_NEAR(ii[k], ref[rpos + 3 * n + k], 1e-11) << "inverse im " << k;
        }
        pos += 2 * n;
        rpos += 4 * n;
    }
}

// Two properties that need no reference: a constant has no content outside bin 0, and the two
// directions undo each other.
TEST(FFT, ConstantGivesOnlyBinZeroAndRoundTripRestoresInput)
{
    LFFT fft(8);
    std::vector<double> re(256, 0.375), im(256, 0.0);
    fft.DoFFTNoOpt(re.data(), im.data());
    // The forward transform divides by n, so bin 0 is the mean, 0.375, and not the sum of 96.
    EXPECT_NEAR(re[0], 0.375, 1e-15);
    for (size_t k = 0; k < 256; ++k) {
        if (k) {
            EXPECT_NEAR(re[k], 0.0, 1e-15) << k;
        }
        EXPECT_NEAR(im[k], 0.0, 1e-15) << k;
    }

    auto x = RandomValues(512, 7);
    std::vector<double> r(x.begin(), x.begin() + 256), i(x.begin() + 256, x.end());
    fft.DoFFTNoOpt(r.data(), i.data());
    // No scaling is needed in between or afterwards, because the forward direction has already
    // divided by 256.
    fft.DoInverseFFT(r.data(), i.data());
    for (size_t k = 0; k < 256; ++k) {
        EXPECT_NEAR(r[k], x[k], 1e-14);
        EXPECT_NEAR(i[k], x[256 + k], 1e-14);
    }
}

TEST(FFT, TablesAreBitReversalAndUnitCircleAndAligned)
{
    LFFT fft(4);
    // Each index with its four bits read backwards: 1 is 0001 and becomes 1000 or 8, 3 is 0011 and
    // becomes 1100 or 12.
    const unsigned long expected[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(fft.GetBitReverse()[i], expected[i]) << i;
        EXPECT_DOUBLE_EQ(fft.GetCos()[i], std::cos(2 * M_PI * i / 16)) << i;
        EXPECT_DOUBLE_EQ(fft.GetSin()[i], std::sin(2 * M_PI * i / 16)) << i;
    }
    // The tables and frame arrays have to start on 16-byte boundaries.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fft.GetBitReverse()) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fft.GetCos()) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fft.GetSin()) % 16, 0u);
    // 33 doubles take 264 bytes, which is not a multiple of 16. Were the imaginary part simply
    // placed behind the real one, it would miss the boundary, so an odd size tests more than a
    // power of two.
    LFFTFrame frame(33);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(frame.re) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(frame.im) % 16, 0u);
}

// A transform that could not be set up reports size 0, and both directions then return without
// touching the arrays. Two values per array are therefore enough here.
TEST(FFT, ExponentTooLargeGivesAnUnusableTransformThatLeavesDataAlone)
{
    LFFT fft(LFFT::kMaxExponent + 1);
    EXPECT_FALSE(fft.IsOK());
    EXPECT_EQ(fft.GetSize(), 0u);
    double re[2] = {1, 2}, im[2] = {3, 4};
    fft.DoFFTNoOpt(re, im);
    fft.DoInverseFFT(re, im);
    EXPECT_EQ(re[0], 1);
    EXPECT_EQ(im[1], 4);
}

// The two windows divide the circle differently. The Hanning one is 0.5 - 0.5 cos(2 pi i / n), so
// for n = 4 it ends on 0.5. The cosine one is sin(pi i / (n - 1)) and ends on zero, which needs
// its own rule at n = 1, where the divisor would be 0.
TEST(FFTWindow, ValuesOfBothWindows)
{
    struct Case {
        bool hanning;
        unsigned long n;
        std::vector<double> values;
    };
    const double s = std::sqrt(0.5);
    const Case cases[] = {
        {true, 4, {0.0, 0.5, 1.0, 0.5}},             // periodic: no closing zero
        {true, 8, {0.0, 0.5 - 0.5 * s, 0.5, 0.5 + 0.5 * s, 1.0, 0.5 + 0.5 * s, 0.5, 0.5 - 0.5 * s}},
        {false, 5, {0.0, s, 1.0, s, 0.0}},           // a sine arch, zero at both ends
        {false, 3, {0.0, 1.0, 0.0}},
        {false, 1, {0.0}},
        {true, 1, {0.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.hanning ? "Hanning " : "cosine ") + std::to_string(c.n));
        LHanningWindow h(c.n);
        LCosineWindow cw(c.n);
        // The cast gives both branches the common base type; without it the conditional has two
        // unrelated classes to choose from and does not compile.
        const LFFTWindow& w = c.hanning ? static_cast<const LFFTWindow&>(h) : cw;
        ASSERT_EQ(w.GetSize(), c.n);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(w.GetData()) % 16, 0u);
        for (unsigned long i = 0; i < c.n; ++i) EXPECT_NEAR(w[i], c.values[i], 1e-15) << i;
    }
}

// Follows a frame through its usual path: load a windowed channel, transform it, and complete the
// upper half of the spectrum from the lower.
TEST(FFTFrame, LoadsOneChannelWindowedAndMirrorCompletesARealSpectrum)
{
    ASSERT_FALSE(spectest::NumpyPython().empty());
    // Three interleaved channels; the frame takes channel 1 under a Hanning window.
    const unsigned long n = 64;
    auto block = RandomValues(3 * n, 11);
    // The loader takes float samples, so the expected product below starts from these rounded
    // values and not from the doubles in block.
    std::vector<float> samples(block.begin(), block.end());
    LHanningWindow window(n);
    LFFTFrame frame(n);
    std::fill(frame.im, frame.im + n, 9.0);  // must be cleared by the load
    // The last two arguments are the channel count and the channel, so frame value i comes from
    // sample 3i + 1: value 2 from sample 7.
    frame.LoadRealSamples(samples.data(), n, window, 3, 1);
    for (unsigned long i = 0; i < n; ++i) {
        ASSERT_EQ(frame.re[i], static_cast<double>(samples[3 * i + 1]) * window[i]) << i;
        ASSERT_EQ(frame.im[i], 0.0) << i;
    }

    // Kept for numpy, because the transform is about to overwrite the frame.
    std::vector<double> loaded(frame.re, frame.re + n);
    LFFT fft(6);
    fft.DoFFTNoOpt(frame.re, frame.im);
    auto ref = spectest::RunNumpy(
        "x = np.frombuffer(sys.stdin.buffer.read(), dtype='<f8')\n"
        "f = np.fft.fft(x) / len(x)\n"
        "sys.stdout.buffer.write(np.concatenate([f.real, f.imag]).astype('<f8').tobytes())\n",
        loaded);
    ASSERT_EQ(ref.size(), 2 * n);
    for (unsigned long k = 0; k < n; ++k) {
        EXPECT_NEAR(frame.re[k], ref[k], 1e-15);
        EXPECT_NEAR(frame.im[k], ref[n + k], 1e-15);
    }

    // Spoil the top half; the mirror rebuilds it from bins 1..n/2-1 and leaves 0..n/2 alone.
    std::vector<double> re(frame.re, frame.re + n), im(frame.im, frame.im + n);
    // Bins 33 to 63 get a value the spectrum cannot hold, so any bin the mirror misses fails the
    // check.
    for (unsigned long j = n / 2 + 1; j < n; ++j) frame.re[j] = frame.im[j] = 123.0;
    // For real input, bin n - j is the complex conjugate of bin j: 63 comes from 1 and 33 from 31,
    // with the sign of the imaginary part turned. Bins 0 and 32 are their own partners.
    frame.MirrorTopHalf(n);
    for (unsigned long j = 0; j < n; ++j) {
        EXPECT_NEAR(frame.re[j], re[j], 1e-15) << j;
        EXPECT_NEAR(frame.im[j], im[j], 1e-15) << j;
    }
}

// Each case fixes one rule for what counts as a peak: there has to be a rise before it, a fall
// right after it, and a level above the threshold.
TEST(FindPeaks, PicksLocalMaximaByTheRules)
{
    struct Case {
        const char* what;
        std::vector<double> m;
        signed char threshold;
        std::vector<int> expected;
    };
    // Levels are relative to the largest value in the whole array, so none exceeds 0 dB and a
    // threshold of 127 can let nothing through. Where plateaus are tested, -127 keeps the level
    // rule out of the way.
    const Case cases[] = {
        {"two values are too few", {0.1, 1.0}, -127, {}},
        {"one clean peak", {0.1, 1.0, 0.5}, -127, {1}},
        {"peaks in ascending order", {0.0, 0.5, 0.1, 1.0, 0.2, 0.3, 0.25}, -127, {1, 3, 5}},
        {"two-bin plateau: peak at its second bin", {0.1, 0.8, 0.8, 0.2}, -127, {2}},
        {"three-bin plateau after a rise is not a peak", {0.1, 0.8, 0.8, 0.8, 0.2}, -127, {}},
        {"a fall after a flat start is no peak", {0.5, 0.5, 0.2}, -127, {}},
        {"last bin rising has no following fall", {0.1, 0.2, 0.3}, -127, {}},
        // The level is read at the bin after the peak: 0.009 is 40.9 dB below the maximum 1.0,
        // so the peak at bin 3 is dropped with -40 dB though its own bin is only 6 dB down.
        {"following bin more than 40 dB down is dropped", {0.0, 1.0, 0.1, 0.5, 0.009}, -40, {1}},
        {"following bin exactly 40 dB down is not above -40", {0.0, 1.0, 0.1, 0.5, 0.01}, -40, {1}},
        {"following bin 39.6 dB down rounds to -40", {0.0, 1.0, 0.1, 0.5, 0.0105}, -40, {1}},
        {"following bin 39.4 dB down rounds to -39 and stays", {0.0, 1.0, 0.1, 0.5, 0.0107}, -40, {1, 3}},
        {"silent following bin reads -127 and is dropped at -127", {0.0, 1.0, 0.0}, -127, {}},
        {"threshold 127 drops everything", {0.0, 1.0, 0.5}, 127, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int count = static_cast<int>(c.m.size());
        LArray<double> m(c.m.size());
        std::copy(c.m.begin(), c.m.end(), m.data);
        // As long as the input, which is room enough, since there cannot be more peaks than bins.
        LArray<int> peaks(c.m.size());
        // Starts at -1, so a count that is never written cannot pass for zero peaks.
        int peakCount = -1;
        FindPeaks(m, count, peaks, peakCount, LdB<signed char>(c.threshold));
        // Has to hold before the loop, which uses the returned count to index the expected list.
        ASSERT_EQ(peakCount, static_cast<int>(c.expected.size()));
        for (int i = 0; i < peakCount; ++i) EXPECT_EQ(peaks[i], c.expected[i]) << i;
    }
}

TEST(UnwrapPhase, AgreesWithNumpyAndKeepsAJumpOfExactlyPi)
{
    ASSERT_FALSE(spectest::NumpyPython().empty());
    // Wrapped phases of a drifting sinusoid's bins: every step is below 2 pi, where numpy's
    // rule and ours agree.
    auto noise = RandomValues(200, 3);
    // Each step is at most 2.5, less than pi, so wrapping loses nothing. A phase going from 3.0 to
    // 4.0 is stored as 3.0 and -2.283; the jump of -5.283 is below -pi, and adding 2 pi brings
    // back 4.0.
    std::vector<double> phase(200);
    double acc = 0.0;
    for (size_t i = 0; i < phase.size(); ++i) {
        acc += 2.5 * noise[i];
        phase[i] = std::remainder(acc, 2 * M_PI);
    }
    auto ref = spectest::RunNumpy(
        "x = np.frombuffer(sys.stdin.buffer.read(), dtype='<f8')\n"
        "sys.stdout.buffer.write(np.unwrap(x).astype('<f8').tobytes())\n",
        phase);
    ASSERT_EQ(ref.size(), phase.size());
    LArray<double> in(phase.size()), out(phase.size());
    std::copy(phase.begin(), phase.end(), in.data);
    UnwrapPhase(in, out, static_cast<int>(phase.size()));
    for (size_t i = 0; i < phase.size(); ++i) EXPECT_NEAR(out[i], ref[i], 1e-12) << i;

    // Exactly pi either way is kept; a hair more is unwrapped.
    const double jumps[][4] = {
        {0.0, M_PI, 0.0, M_PI},           // +pi kept
        {0.0, -M_PI, 0.0, -M_PI},         // -pi kept
        {0.0, 3.2, 0.0, 3.2 - 2 * M_PI},  // above pi: moved down
        {0.0, -3.2, 0.0, 2 * M_PI - 3.2}, // below -pi: moved up
    };
    // A row holds the two input phases, then the two expected ones. 3.2 is just above pi and
    // becomes -3.083.
    for (const auto& j : jumps) {
        LArray<double> p(2), u(2);
        p[0] = j[0];
        p[1] = j[1];
        UnwrapPhase(p, u, 2);
        EXPECT_DOUBLE_EQ(u[0], j[2]);
        EXPECT_DOUBLE_EQ(u[1], j[3]);
    }
    LArray<double> one(1), oneOut(1);
    // 5.0 lies outside -pi to pi but stays, because the first value is the reference and is never
    // moved.
    one[0] = 5.0;
    UnwrapPhase(one, oneOut, 1);
    EXPECT_EQ(oneOut[0], 5.0);
}
