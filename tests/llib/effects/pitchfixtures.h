// Helpers of the pitch and time tests: harmonic test tones, a streaming memory source, and numpy
// measurements of fundamental frequency and spectral envelope.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "effectfixtures.h"
#include "spectralfixtures.h"

namespace pitchtest {

// A tone of `f0` with `harmonics` partials falling 6 dB per octave, under a fixed resonance at
// about 800 Hz so the spectrum has an envelope of its own, over a faint noise floor (about -46 dB)
// as any microphone has. Without that floor a 100-pole model of a few pure partials is nearly
// singular, and its filter rings on any partial the shift lands on.
inline std::vector<float> HarmonicTone(long long frames, double f0, int rate = 44100, int harmonics = 12, double amp = 0.5)
{
    std::vector<float> v(static_cast<size_t>(frames));
    unsigned seed = 3;
    for (long long i = 0; i < frames; ++i) {
        seed = seed * 1103515245u + 12345u;
        double s = (static_cast<double>((seed >> 8) & 0xffff) / 65536.0 - 0.5) * 0.02 / amp;
        for (int h = 1; h <= harmonics; ++h) {
            const double f = f0 * h;
            if (f >= rate / 2.0) break;
            const double env = 1.0 / (1.0 + std::pow((f - 800.0) / 400.0, 2.0));
            s += (0.3 + env) / h * std::sin(2.0 * M_PI * f * static_cast<double>(i) / rate);
        }
        v[static_cast<size_t>(i)] = static_cast<float>(amp * s / 2.0);
    }
    return v;
}

// A vowel-like tone: partials of `f0` up to 7 kHz shaped by three formants (700, 1200 and
// 2600 Hz, as in "ah"), over the same faint noise floor.
inline std::vector<float> FormantTone(long long frames, double f0, int rate = 44100, double amp = 0.5)
{
    struct Formant {
        double f, bw, gain;
    } const formants[] = {{700, 130, 1.0}, {1200, 150, 0.6}, {2600, 200, 0.3}};
    std::vector<double> partial;
    for (double f = f0; f < 7000 && f < rate / 2.0; f += f0) {
        double a = 0.02;
        for (const Formant& m : formants) a += m.gain / (1.0 + std::pow((f - m.f) / (m.bw / 2), 2.0));
        partial.push_back(a);
    }
    std::vector<float> v(static_cast<size_t>(frames));
    unsigned seed = 5;
    for (long long i = 0; i < frames; ++i) {
        seed = seed * 1103515245u + 12345u;
        double s = (static_cast<double>((seed >> 8) & 0xffff) / 65536.0 - 0.5) * 0.01;
        for (size_t h = 0; h < partial.size(); ++h)
            s += amp * partial[h] * std::sin(2.0 * M_PI * f0 * static_cast<double>(h + 1) * static_cast<double>(i) / rate);
        v[static_cast<size_t>(i)] = static_cast<float>(s / 2.0);
    }
    return v;
}

// A memory source that says it is live.
class StreamingSource : public sndtest::MemorySource {
public:
    using sndtest::MemorySource::MemorySource;
    bool IsStreaming() const override { return true; }
    // What a live input has so far: only what was read.
    long long GetEndSample() const override { return pos; }
};

inline LSoundSource LiveSource(std::vector<float> v, int channels, int rate = 44100)
{
    return LSoundSource(new StreamingSource(std::move(v), rate, static_cast<unsigned char>(channels), 1.0f));
}

// One channel of interleaved samples.
inline std::vector<float> Channel(const std::vector<float>& v, int channels, int c)
{
    std::vector<float> out(v.size() / channels);
    for (size_t i = 0; i < out.size(); ++i) out[i] = v[i * channels + c];
    return out;
}

// numpy: median fundamental of the voiced frames of mono float samples (YIN-style difference
// function with parabolic interpolation). 0 when no frame is voiced.
inline const char* kF0Script = R"PY(
rate = int(sys.argv[1])
x = np.frombuffer(sys.stdin.buffer.read(), dtype=np.float32).astype(np.float64)
frame, hop = 2048, 512
lo, hi = int(rate / 1000), int(rate / 50)
peak = np.max(np.abs(x)) if len(x) else 0.0
out = []
for s in range(0, len(x) - frame - hi, hop):
    f = x[s:s + frame + hi]
    if peak == 0 or np.sqrt(np.mean(f[:frame] ** 2)) < 0.025 * peak:
        continue
    d = np.array([np.sum((f[:frame] - f[t:t + frame]) ** 2) for t in range(hi + 1)])
    c = np.cumsum(d[1:])
    dn = np.ones(hi + 1)
    dn[1:] = d[1:] * np.arange(1, hi + 1) / np.where(c == 0, 1, c)
    # The first dip nearly as deep as the deepest one: a strong second harmonic (a formant on
    # it) gives a shallower dip at half the period, which must not be taken for the period.
    g = np.min(dn[lo:hi])
    if g >= 0.15:
        continue
    t = None
    for k in range(lo, hi):
        if dn[k] <= 1.5 * g + 0.02:
            while k + 1 < hi and dn[k + 1] < dn[k]:
                k += 1
            t = k
            break
    if t is None:
        continue
    a, b, e = dn[t - 1], dn[t], dn[t + 1]
    den = a - 2 * b + e
    out.append(rate / (t + (0.5 * (a - e) / den if den != 0 else 0.0)))
print(float(np.median(out)) if out else 0.0)
)PY";

inline double MedianF0(const std::vector<float>& mono, int rate)
{
    auto r = qtest::Run({spectest::NumpyPython(), "-c", std::string("import sys, numpy as np\n") + kF0Script, std::to_string(rate)},
                        sndtest::FloatsToBytes(mono));
    if (r.status != 0) {
        fprintf(stderr, "f0 script failed: %s\n", r.err.c_str());
        return -1;
    }
    return std::stod(r.out);
}

}  // namespace pitchtest
