// ctest-labels: effects
// The fast forms of the effects give the samples of their plain forms: each effect here is set
// beside a straightforward loop (one channel after another, one filter after another, a sine a
// frame) written from its definition, on stereo speech-like noise, a tone and digital silence, read
// in uneven pieces. Equal means equal within a few float roundings of the signal's peak (the sines
// that are now carried by rotation, and subnormal tails flushed by the processor, differ there).
#include <gtest/gtest.h>

#include <llib/effects/lspchorus.h>
#include <llib/effects/lspdistortion.h>
#include <llib/effects/lspequalizers.h>
#include <llib/effects/lspfilters.h>
#include <llib/effects/lspmodulation.h>
#include <llib/effects/lspparametriceq.h>
#include <llib/effects/lspreverb.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../../../llib/effects/lkernelvariant.h"
#include "soundfixtures.h"

using sndtest::MemorySource;

namespace {

// Runs each effect over three seconds of generated sound and compares the result with a slow
// reference loop over the same input. Material builds the input, Process opens the effect on it
// and reads it in uneven pieces, and the Plain functions or inline loops give the expected
// samples. Exact equality is asked where both sides round alike; elsewhere ExpectSame allows a
// small error scaled to the peak. Some references take coefficients, lengths or gains from the
// library or from the effect object, which must then outlive the run, so those settings themselves
// are not tested here.
constexpr int kRate = 44100;
constexpr double kTwoPi = 2.0 * M_PI;

// Three seconds, interleaved: noise with a slow envelope, a tone, then a second of silence (where
// feedback loops decay through subnormal values).
std::vector<float> Material(int channels)
{
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> v(static_cast<size_t>(3 * kRate) * channels, 0.0f);
    for (int i = 0; i < 2 * kRate; ++i)
        for (int c = 0; c < channels; ++c) {
            const double env = 0.5 * (1 + std::sin(kTwoPi * 3 * i / kRate + c));
            v[static_cast<size_t>(i) * channels + c] = i < kRate ? static_cast<float>(0.6 * env * noise(gen))
                                                                 : static_cast<float>(0.7 * std::sin(kTwoPi * (440 + 110 * c) * i / kRate));
        }
    return v;
}

// The effect's output over the material, read in pieces of 1 to 9000 frames; `keep` holds the
// effect's source on for a look at its settings afterwards.
std::vector<float> Process(const std::vector<float>& in, int channels, const std::function<LSoundSource(LSoundSource&)>& open,
                       LSoundSource* keep = nullptr)
{
    LSoundSource src(new MemorySource(in, kRate, static_cast<unsigned char>(channels)));
    LSoundSource out = open(src);
    if (keep) *keep = out;
    std::vector<float> got(in.size());
    const long long frames = static_cast<long long>(in.size()) / channels;
    // The list repeats after 22188 frames. Filter state has to carry across each boundary, and the
    // very short and odd sizes leave partial groups for code that works on several frames at once.
    const long long pieces[] = {1, 882, 8192, 9000, 17, 4096};
    for (long long done = 0, k = 0; done < frames; ++k) {
        const long long n = std::min(pieces[k % 6], frames - done);
        out->Read(got.data() + done * channels, n);
        done += n;
    }
    return got;
}

void ExpectSame(const std::vector<float>& got, const std::vector<float>& want, const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    float peak = 0, worst = 0;
    size_t at = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        peak = std::max(peak, std::fabs(want[i]));
        const float d = std::fabs(got[i] - want[i]);
        if (!(d <= worst)) {
            worst = d;
            at = i;
        }
    }
    // With a peak of 1 or less the limit is 8 * 1.19e-7, about 9.5e-7; above that it grows with
    // the peak.
    EXPECT_LE(worst, 8 * FLT_EPSILON * std::max(peak, 1.0f)) << what << ": sample " << at << " is " << got[at]
                                                              << ", the plain form gives " << want[at];
}

// ---- plain forms -------------------------------------------------------------------------------

struct Biquad {
    // Four coefficients are enough because in a peaking filter a1 equals b1, so b1 multiplies the
    // difference of the past input and output. Coefficients are double while the history is float,
    // which fixes where rounding happens.
    double b0, b1, b2, a2;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    // The cookbook peaking filter as the equalisers design it; false when it cannot be built.
    bool Design(int gain, int frequency, double q)
    {
        // The negated comparison also refuses a NaN q. A centre at or above half the rate is
        // refused too: 2 * 30000 is not below 44100. The coefficients are untouched on failure.
        if (!(q > 0.0) || frequency <= 0 || 2.0 * frequency >= kRate) return false;
        // Dividing by 40 makes A the square root of the amplitude gain, since the filter applies A
        // in the numerator and 1 / A in the denominator: 6 dB gives A = 1.41 and a gain of about 2
        // at the centre.
        const double A = std::pow(10.0, gain / 40.0), w0 = kTwoPi * frequency / kRate, alpha = std::sin(w0) / (2.0 * q);
        const double a0 = 1.0 + alpha / A;
        b0 = (1.0 + alpha * A) / a0;
        b1 = -2.0 * std::cos(w0) / a0;
        b2 = (1.0 - alpha * A) / a0;
        a2 = (1.0 - alpha / A) / a0;
        return true;
    }
    float Step(float in)
    {
        const double x = in;
        // The sum is taken in double and rounded once, when y1 is stored, so the rounded output is
        // what feeds back. Some cases are compared bit for bit, so regrouping the terms could
        // break them.
        const double y = b0 * x + b1 * (static_cast<double>(x1) - y1) + b2 * x2 - a2 * y2;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = static_cast<float>(y);
        return y1;
    }
};

struct Band {
    int gain, frequency;
    double q;
};

std::vector<float> PlainBands(std::vector<float> v, int channels, const std::vector<Band>& bands)
{
    for (const Band& b : bands)
        for (int c = 0; c < channels; ++c) {
            Biquad f{};
            // A failed design leaves the channel loop, and since it depends on the band alone it
            // fails at the first channel, so the whole band passes unchanged. 10.4 and 0.7 are not
            // exact in float, so skipping the cast would change the coefficients.
            if (!f.Design(b.gain, b.frequency, static_cast<float>(b.q))) break;  // bands keep Q as a float
            for (size_t i = c; i < v.size(); i += channels) v[i] = f.Step(v[i]);
        }
    return v;
}

std::vector<float> PlainOnePole(std::vector<float> v, int channels, int frequency, bool high)
{
    const float k = LSoundOnePoleCoefficient(frequency, kRate);
    for (int c = 0; c < channels; ++c) {
        float s = 0;
        for (size_t i = c; i < v.size(); i += channels) {
            if (high) {
                // In exact arithmetic this is v[i] - s, the input less the low-passed state. The
                // multiply by 100 and the divide by -100 each round in float, so the shorter form
                // could miss the exact equality that the test asks for; the 100 matches the second
                // argument the test gives to LSPHighPass.
                const float y = s * 100.0f / -100.0f + v[i];
                v[i] = y;
                s = y * k + s;
            } else {
                s = s + (v[i] - s) * k;
                v[i] = s;
            }
        }
    }
    return v;
}

float FlushBits(float v) { return std::fabs(v) < FLT_MIN ? 0.0f : v; }

std::vector<float> PlainReverb(const std::vector<float>& v, const LSRCReverb3& r)
{
    struct Line {
        std::vector<float> buf;
        size_t at = 0;
        float store = 0;
    };
    Line comb[2][LSRCReverb3::kCombs], ap[2][LSRCReverb3::kAllPasses];
    for (int s = 0; s < 2; ++s) {
        for (int j = 0; j < LSRCReverb3::kCombs; ++j) comb[s][j].buf.assign(r.GetComb(s, j).length, 0.0f);
        for (int j = 0; j < LSRCReverb3::kAllPasses; ++j) ap[s][j].buf.assign(r.GetAllPass(s, j).length, 0.0f);
    }
    const float fb = r.GetRoom(), d1 = r.GetDamp(), d2 = 1.0f - r.GetDamp();
    std::vector<float> out(v.size());
    for (size_t i = 0; i < v.size() / 2; ++i) {
        const float in = (v[2 * i] + v[2 * i + 1]) * 0.015f;
        float wet[2] = {0, 0};
        for (int s = 0; s < 2; ++s) {
            for (Line& l : comb[s]) {
                // The slot is read before it is overwritten, which gives a delay of one full
                // buffer: with a length of 1116, what goes in at frame 0 comes out at frame 1116.
                const float o = FlushBits(l.buf[l.at]);
                // d1 and d2 add up to 1, so the damping low-pass has unity gain at zero frequency
                // and the loop gain there is fb alone.
                l.store = FlushBits(o * d2 + l.store * d1);
                l.buf[l.at] = in + l.store * fb;
                l.at = (l.at + 1) % l.buf.size();
                wet[s] += o;
            }
            for (Line& l : ap[s]) {
                const float held = FlushBits(l.buf[l.at]);
                l.buf[l.at] = wet[s] + held * 0.5f;
                l.at = (l.at + 1) % l.buf.size();
                // The output replaces wet[s] and feeds the next all-pass, so unlike the combs
                // these run in series.
                wet[s] = held - wet[s];
            }
        }
        out[2 * i] = v[2 * i] * r.GetDryGain() + (wet[0] * r.GetWetGain() + wet[1] * 0.0f);
        out[2 * i + 1] = v[2 * i + 1] * r.GetDryGain() + (wet[1] * r.GetWetGain() + wet[0] * 0.0f);
    }
    return out;
}

// Taps swept by sines of the phase, a sine a frame (the chorus has two, the flanger one).
struct Sweep {
    // The step is the phase advance in radians per frame; the other two are the tap's gains on
    // even and odd channels.
    double step, even, odd;
};
std::vector<float> PlainSweptDelay(std::vector<float> v, int channels, const LSRCSweptDelayBase& d, const std::vector<Sweep>& taps)
{
    std::vector<float> line(static_cast<size_t>(d.GetLineLength()), 0.0f);
    const long long len = d.GetLineLength();
    std::vector<double> phase(taps.size(), 0.0);
    long long w = 0;
    for (size_t f = 0; f < v.size() / channels; ++f) {
        std::vector<double> delay;
        for (size_t t = 0; t < taps.size(); ++t) delay.push_back(std::sin(phase[t]) * d.GetSweepWidth() + static_cast<double>(d.GetBaseDelay()));
        for (int c = 0; c < channels; ++c) {
            float& x = v[f * channels + c];
            line[w] = x;
            float y = x;
            for (size_t t = 0; t < taps.size(); ++t) {
                const long long r = static_cast<long long>(delay[t]);
                const double frac = delay[t] - static_cast<double>(r);
                // The remainder of a negative number is negative in C++, hence the second wrap: w
                // = 2, an offset of 6 and len = 10 give -4, then 6. Index b is one frame older
                // than a, so a delay of 3.25 weighs the frames 3 and 4 back by 0.75 and 0.25.
                const long long a = ((w - r * channels) % len + len) % len, b = ((a - channels) % len + len) % len;
                y = y + static_cast<float>((line[a] * (1.0 - frac) + line[b] * frac) * (c % 2 ? taps[t].odd : taps[t].even));
            }
            x = y;
            w = (w + 1) % len;
        }
        for (size_t t = 0; t < taps.size(); ++t) phase[t] = std::fmod(phase[t] + taps[t].step, kTwoPi);
    }
    return v;
}

}  // namespace

TEST(SameOutput, EqualiserBandsInOnePassMatchOneFilterAfterAnother)
{
    const std::vector<std::vector<Band>> cases = {
        {{4, 100, 1.0}},
        {{-12, 100, 1.0}, {3, 900, 1.0}, {0, 2500, 1.0}},
        {{6, 200, 1.0}, {-6, 3000, 2.0}, {12, 100, 10.4}, {-3, 8000, 0.7}},
        {{6, 200, 1.0}, {6, 30000, 1.0}, {-6, 3000, 2.0}},  // a band that cannot be built passes
        {{0, 100, 1.0}, {4, 900, 1.0}, {0, 2500, 1.0}},      // bands at 0 dB are left out
        {{0, 100, 1.0}, {0, 900, 1.0}, {0, 2500, 1.0}},
    };
    for (int channels : {1, 2, 3})
        for (const auto& bands : cases) {
            const auto in = Material(channels);
            LSPEqSimple eq;
            LListAddIterator<LSPEqBandInfo> add(eq.bands);
            for (const Band& b : bands) add.Add(new LSPEqBandInfo(b.frequency, static_cast<signed char>(b.gain), static_cast<float>(b.q)));
            const auto got = Process(in, channels, [&](LSoundSource& s) { return eq.OpenSource(s); });
            // Bands at 0 dB are left out, which differs from running them by their rounding alone.
            bool unity = false;
            // At 0 dB A is 1 and the numerator equals the denominator, so the filter passes its
            // input but for rounding; a single such band moves the case from exact to tolerant
            // comparison.
            for (const Band& b : bands) unity = unity || b.gain == 0;
            const std::string what = std::to_string(channels) + " channels, " + std::to_string(bands.size()) + " bands";
            if (unity) ExpectSame(got, PlainBands(in, channels, bands), what);
            else EXPECT_EQ(got, PlainBands(in, channels, bands)) << what;
        }
}

TEST(SameOutput, OnePoleFiltersWithChannelsSideBySide)
{
    for (int channels : {1, 2, 3})
        for (int frequency : {150, 3000}) {
            const auto in = Material(channels);
            const auto high = Process(in, channels, [&](LSoundSource& s) { return LSPHighPass(frequency, 100).OpenSource(s); });
            EXPECT_EQ(high, PlainOnePole(in, channels, frequency, true)) << "high pass " << frequency << ", " << channels;
            const auto low = Process(in, channels, [&](LSoundSource& s) { return LSPLowPass(frequency).OpenSource(s); });
            EXPECT_EQ(low, PlainOnePole(in, channels, frequency, false)) << "low pass " << frequency << ", " << channels;
        }
}

TEST(SameOutput, ReverbNetworksAndTheirSilentTails)
{
    struct Case {
        int decay, diffusion, wet, dry;
    };
    for (const Case& c : {Case{2600, 70, -7, -7}, Case{700, 10, -6, -7}, Case{4000, 0, 0, 0}}) {
        const auto in = Material(2);
        LSRCReverb3* reverb = nullptr;
        // Holds the reverb after Process returns, because PlainReverb still reads lengths and
        // gains through the raw pointer.
        LSoundSource keep;
        const auto got = Process(
            in, 2,
            [&](LSoundSource& s) {
                reverb = new LSRCReverb3(s, c.decay, static_cast<unsigned char>(c.diffusion), static_cast<signed char>(c.wet),
                                         static_cast<signed char>(c.dry));
                return LSoundSource(reverb);
            },
            &keep);
        ExpectSame(got, PlainReverb(in, *reverb), "reverb decay " + std::to_string(c.decay));
    }
}

TEST(SameOutput, SweptDelaysTremoloAndVibratoCarryTheirSines)
{
    for (int channels : {1, 2}) {
        const auto in = Material(channels);
        // Chorus: two taps at 0.75 and 1.25 times the frequency; flanger: one; a still flanger.
        struct Case {
            std::string name;
            bool chorus;
            int delay;
            double frequency;
            int depth, gain;
        };
        for (const Case& c : {Case{"chorus", true, 25, 1.5, 20, 60}, Case{"flanger", false, 5, 6.0, 90, 70},
                              Case{"still flanger", false, 3, 0.0, 0, 70}}) {
            LSRCSweptDelayBase* fx = nullptr;
            LSoundSource keep;
            const auto got = Process(
                in, channels,
                [&](LSoundSource& s) {
                    if (c.chorus) fx = new LSRCChorus(s, c.delay, c.frequency, c.depth, c.gain);
                    else fx = new LSRCFlanger(s, c.delay, c.frequency, c.depth, c.gain);
                    return LSoundSource(fx);
                },
                &keep);
            const double g = c.gain / 100.0;
            // Steps are 2 pi f / rate: 1.5 pi and 2.5 pi stand for 0.75 and 1.25 times the
            // frequency, so 1.5 Hz sweeps the taps at 1.125 and 1.875 Hz. With a gain of 60 the
            // first tap has 0.6 on even channels and 0.3 on odd ones, and the second has the
            // reverse.
            const std::vector<Sweep> taps =
                c.chorus ? std::vector<Sweep>{{c.frequency * 1.5 * M_PI / kRate, g, g * 0.5}, {c.frequency * 2.5 * M_PI / kRate, g * 0.5, g}}
                         : std::vector<Sweep>{{2.0 * c.frequency * M_PI / kRate, g, g}};
            ExpectSame(got, PlainSweptDelay(in, channels, *fx, taps), c.name + ", " + std::to_string(channels) + " channels");
        }
        // Tremolo: the gain 1 + depth sin(2 pi f n / rate) on every channel of frame n.
        const auto got = Process(in, channels, [&](LSoundSource& s) { return LSoundSource(new LSRCTremolo(s, 9.0 / kRate, 0.4)); });
        std::vector<float> want = in;
        for (size_t f = 0; f < want.size() / channels; ++f) {
            // The phase comes from the frame number, not from a running sum, so no error builds
            // up. With a depth of 0.4 the gain moves between 0.6 and 1.4.
            const double gain = 1.0 + 0.4 * std::sin(9.0 / kRate * kTwoPi * static_cast<double>(f));
            for (int c = 0; c < channels; ++c) want[f * channels + c] = static_cast<float>(want[f * channels + c] * gain);
        }
        ExpectSame(got, want, "tremolo, " + std::to_string(channels) + " channels");
        // Vibrato: a line read at a delay of M (1 + sin(2 pi f n / rate)) frames through a
        // first-order all-pass interpolator.
        for (const auto& [hz, depth] : {std::pair{6.5, 0.35}, std::pair{2.0, 0.9}}) {
            const auto vib = Process(in, channels, [&](LSoundSource& s) { return LSoundSource(new LSRCVibrato(s, hz, depth)); });
            // M is half the sweep in frames, rounded up: 6.5 Hz and 0.35 give 34.6, so 35, and 2
            // Hz and 0.9 give 294.2, so 295.
            const long long M = static_cast<long long>(std::ceil(kRate / (4.0 * hz) * (std::pow(2.0, depth / 12.0) - 1.0)));
            // The delay reaches 2M and the interpolator reads one frame more, 2M + 1, so 2M + 2
            // frames keep that read from wrapping onto the newest frame.
            const long long len = 2 * M + 2;
            std::vector<float> line(static_cast<size_t>(len * channels), 0.0f), plain = in;
            std::vector<double> state(channels, 0.0);
            long long head = 0;
            for (size_t f = 0; f < plain.size() / channels; ++f) {
                const double h = std::sin(static_cast<double>(f) * kTwoPi * (hz / kRate)) * M + M;
                const long long m = static_cast<long long>(std::floor(h));
                const double a = std::floor(h) + 1.0 - h;
                // The head moves backwards, so a frame m steps old sits at head + m.
                head = head == 0 ? len - 1 : head - 1;
                for (int c = 0; c < channels; ++c) line[head * channels + c] = plain[f * channels + c];
                const long long p0 = (head + m) % len, p1 = (p0 + 1) % len;
                for (int c = 0; c < channels; ++c) {
                    state[c] = a * line[p0 * channels + c] + line[p1 * channels + c] - a * state[c];
                    plain[f * channels + c] = static_cast<float>(state[c]);
                }
            }
            ExpectSame(vib, plain, "vibrato " + std::to_string(hz) + " Hz, " + std::to_string(channels) + " channels");
        }
    }
}

TEST(SameOutput, DistortionCurveBySelects)
{
    // In every form the processor has: the plain vectors, the wide ones and the widest.
    const bool wide = lkernel::UseWide(), widest = lkernel::UseWidest();
    const struct Form {
        bool wide, widest;
        const char* name;
    } forms[] = {{false, false, "plain"}, {true, false, "wide"}, {true, true, "widest"}};
    for (const Form& form : forms) {
        // The setters return what is in force, so a form the processor lacks is skipped.
        if (lkernel::SetUseWide(form.wide) != form.wide || lkernel::SetUseWidest(form.widest) != form.widest) continue;
        for (double degree : {0.15, 0.45, 0.8})
            for (float level : {0.1f, 0.4f})
                for (int mix : {100, 60}) {
                    const auto in = Material(2);
                    const auto got = Process(in, 2, [&](LSoundSource& s) {
                        return LSoundSource(new LSRCDistortion(s, degree, level, mix));
                    });
                    // The three segments of the curve, for each sign.
                    const float t1 = static_cast<float>(0.25 * level), s3 = static_cast<float>(1.0 - degree),
                                s2 = static_cast<float>(1.0 - 0.22 * degree),
                                s1 = static_cast<float>(4.0 - 3.0 * (1.0 - 0.22 * degree));
                    // The offsets join the segments. With degree 0.45 and level 0.4, t1 is 0.1, s1
                    // 1.297, s2 0.901 and s3 0.55, so o2 is 0.0396 and o3 is 0.18; both neighbours
                    // give 0.1297 at t1 and 0.4 at the level.
                    const float o2 = s1 * t1 - t1 * s2, o3 = s2 * level + o2 - level * s3;
                    const float wet = static_cast<float>(mix), dry = static_cast<float>(100 - mix);
                    std::vector<float> want(in.size());
                    for (size_t i = 0; i < in.size(); ++i) {
                        const float x = in[i];
                        float y;
                        // A sample exactly on a threshold takes the outer segment, for either
                        // sign.
                        if (x >= 0.0f) y = x < t1 ? s1 * x : (x < level ? s2 * x + o2 : s3 * x + o3);
                        else y = x > -t1 ? s1 * x : (x > -level ? s2 * x - o2 : s3 * x - o3);
                        want[i] = (y * wet) / 100.0f + (x * dry) / 100.0f;
                    }
                    EXPECT_EQ(got, want) << form.name << ", degree " << degree << ", level " << level << ", mix " << mix;
                }
    }
    // The choice outlasts this test, so it is put back for tests that run later in the same
    // process; the checks above do not return early, so this is reached even when one fails.
    lkernel::SetUseWide(wide);
    lkernel::SetUseWidest(widest);
}
