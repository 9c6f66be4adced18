// ctest-labels: sound acceptance
// Our rate converters against sox's very-high-quality resampler: a 1 kHz tone (and a 1.5 kHz one on
// the second channel) made by sox, converted by both, must come out at the same frequency, and our
// result must match sox's with a signal-to-difference ratio above a stated floor.
#include <gtest/gtest.h>

#include <llib/sound/lconvertrate.h>

#include <sstream>
#include <string>
#include <vector>

#include "soundfixtures.h"
#include "testsupport.h"

using sndtest::MemorySink;
using sndtest::MemorySource;

namespace {

// Measures both files with python3: per channel, the frequency from interpolated zero crossings
// over the middle of the signal, and 10 log10(sum sox^2 / sum (ours - sox)^2) over the same span.
const char* kCompare = R"(
import struct, sys, math
rate, ch, a_path, b_path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
def load(p):
    raw = open(p, 'rb').read()
    return struct.unpack('<%df' % (len(raw) // 4), raw)
a, b = load(a_path), load(b_path)
n = min(len(a), len(b)) // ch
lo, hi = rate // 10, n - rate // 10
def freq(x):
    cross = []
    for i in range(lo, hi - 1):
        if x[i] < 0 <= x[i + 1]:
            cross.append(i + (-x[i]) / (x[i + 1] - x[i]))
    return (len(cross) - 1) * rate / (cross[-1] - cross[0])
out = []
for c in range(ch):
    x, y = a[c::ch], b[c::ch]
    sig = sum(v * v for v in y[lo:hi])
    err = sum((u - v) ** 2 for u, v in zip(x[lo:hi], y[lo:hi]))
    snr = 10 * math.log10(sig / err) if err > 0 else 200.0
    out.append('%.4f %.4f %.2f' % (freq(x), freq(y), snr))
print(' '.join(out))
)";

struct Case {
    int in, out;
    bool sinkSide;
    double minSnr;  // dB, our output against sox's
};

}  // namespace

TEST(ConvertRateAgainstSox, SameFrequencyAndCloseToSox)
{
    ASSERT_TRUE(qtest::HaveProgram("sox"));
    qtest::TempDir dir;
    const std::string in = dir / "in.f32", ref = dir / "ref.f32", ours = dir / "ours.f32";
    // Floors: the 63-tap source side must agree with sox to better than 55 dB (measured 66-79 dB
    // in one stage, 58 dB through the two-stage path); the 15-tap sink side, a short real-time
    // filter, to better than 45 dB (measured 50-59 dB).
    const Case cases[] = {
        {44100, 48000, false, 55.0}, {48000, 44100, false, 55.0}, {22050, 44100, false, 55.0},
        {192000, 16000, false, 55.0}, {44100, 48000, true, 45.0},  {48000, 44100, true, 45.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << " -> " << c.out << (c.sinkSide ? " (sink side)" : ""));
        auto gen = qtest::Run({"sox", "-n", "-r", std::to_string(c.in), "-c", "2", "-t", "f32", in, "synth", "2",
                               "sine", "1000", "sine", "1500", "vol", "0.5"});
        ASSERT_EQ(gen.status, 0) << gen.err;
        auto conv = qtest::Run({"sox", "-t", "f32", "-r", std::to_string(c.in), "-c", "2", in, "-t", "f32", ref,
                                "rate", "-v", std::to_string(c.out)});
        ASSERT_EQ(conv.status, 0) << conv.err;

        auto samples = sndtest::BytesToFloats(qtest::ReadFile(in));
        long long frames = static_cast<long long>(samples.size()) / 2;
        long long outFrames = frames * c.out / c.in;
        std::vector<float> result;
        if (!c.sinkSide) {
            LSoundSource src(new MemorySource(samples, c.in, 2));
            LSoundSource rs = LSPConvertRate(c.out).OpenSource(src);
            ASSERT_EQ(rs->GetSampleRate(), c.out);
            result.resize(static_cast<size_t>(outFrames) * 2);
            rs->Read(result.data(), outFrames);
        } else {
            auto* mem = new MemorySink(c.out, 2);
            LSoundSink out(mem);
            {
                LSoundSink conv = LSinkConvertRate(c.in).OpenSink(out, false);
                for (long long done = 0; done < frames; done += 1024)
                    conv->Write(samples.data() + done * 2, std::min<long long>(1024, frames - done));
            }
            result = mem->samples;
        }
        qtest::WriteFile(ours, sndtest::FloatsToBytes(result));
        auto r = qtest::Run({"python3", "-c", kCompare, std::to_string(c.out), "2", ours, ref});
        ASSERT_EQ(r.status, 0) << r.err;
        std::istringstream m(r.out);
        for (double tone : {1000.0, 1500.0}) {
            double fOurs, fSox, snr;
            ASSERT_TRUE(m >> fOurs >> fSox >> snr) << r.out;
            EXPECT_NEAR(fOurs, tone, 0.05);
            EXPECT_NEAR(fOurs, fSox, 0.05);
            EXPECT_GT(snr, c.minSnr) << r.out;
            RecordProperty("snr_" + std::to_string(c.in) + "_" + std::to_string(c.out) + (c.sinkSide ? "_sink" : "") +
                               "_" + std::to_string(static_cast<int>(tone)),
                           std::to_string(snr));
            std::printf("%d -> %d%s %g Hz: %.4f Hz (sox %.4f Hz), %.1f dB\n", c.in, c.out, c.sinkSide ? " sink" : "",
                        tone, fOurs, fSox, snr);
        }
    }
}
