// ctest-labels: voices acceptance
// ctest-links: quelor_app
// The stock voices that shift pitch with formants kept, run as chains over espeak-ng speech and a
// tone that stops dead: none bursts (its peak stays within what the rest of its chain does to the
// same sound), and the people voices move pitch by their chains' product of factors and formants by
// the factor of the shifter that does not keep them (numpy: fundamental, LPC envelope peaks).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <llib/effects/lspvoicepitch.h>
#include <llib/sound/lwavefile.h>

#include "../llib/effects/pitchfixtures.h"
#include "soundfixtures.h"
#include "testsupport.h"
#include "voices/voice.h"

namespace {

const std::string kStock = std::string(QUELOR_BINARY_DIR) + "/data/install";
constexpr int kRate = 44100;

// Every stock voice whose chain holds the voice pitch shifter with formants kept.
const char* const kFormantVoices[] = {
    "Alien", "Angel", "Announcer", "Big Guy", "Child", "Cyborg", "Dracula", "Ethereal",
    "Fairy", "Female", "Female 2", "Female 3", "Geek", "Heroic", "Impossible", "Male",
    "Male 2", "Old Male", "Old Woman", "Protocol Droid", "Squeaky", "Super Villain",
};

double Db(double v) { return 20.0 * std::log10(std::max(v, 1e-12)); }

double Peak(const std::vector<float>& v)
{
    double p = 0;
    for (float x : v) p = std::max(p, static_cast<double>(std::fabs(x)));
    return p;
}

bool HoldsFormantShifter(const VVoice& v)
{
    for (const LSoundProcess* e = v.chain.head; e; e = e->next)
        if (e->GetSoundProcessType() == LSP_TYPE_VOICE_PITCH && static_cast<const LSPVoicePitch*>(e)->bPreserveFormants)
            return true;
    return false;
}

// The voice's chain over mono samples, with a second of silence after them for what the effects
// still hold.
std::vector<float> RunChain(LSoundProcessMulti& chain, const std::vector<float>& in)
{
    std::vector<float> padded = in;
    padded.resize(in.size() + kRate, 0.0f);
    LSoundSource src(new sndtest::MemorySource(padded, kRate, 1));
    LSoundSource out = chain.OpenSource(src);
    std::vector<float> v(padded.size());
    for (size_t done = 0; done < v.size();) {
        const size_t n = std::min<size_t>(882, v.size() - done);
        out->Read(v.data() + done, static_cast<long long>(n));
        done += n;
    }
    return v;
}

// The same chain with its formant-kept shifters switched off: what the rest of the voice does to
// the sound's level.
std::vector<float> RunWithoutFormantShifters(VVoice& v, const std::vector<float>& in)
{
    std::vector<LSoundProcess*> off;
    for (LSoundProcess* e = v.chain.head; e; e = e->next)
        if (e->GetSoundProcessType() == LSP_TYPE_VOICE_PITCH && static_cast<LSPVoicePitch*>(e)->bPreserveFormants && !e->bDisabled) {
            e->bDisabled = true;
            off.push_back(e);
        }
    auto out = RunChain(v.chain, in);
    for (LSoundProcess* e : off) e->bDisabled = false;
    return out;
}

std::string NumpyPython()
{
    for (const char* candidate : {"python3", "/usr/bin/python3"})
        if (qtest::Run({candidate, "-c", "import numpy"}).status == 0) return candidate;
    return "";
}

std::string Bytes(const std::vector<float>& v)
{
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
}

class FormantVoicesTest : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite()
    {
        if (!qtest::HaveProgram("espeak-ng") || !qtest::HaveProgram("sox")) return;
        qtest::TempDir dir;
        // Peaks at -6 dBFS (room for the chains' own gains) and a hard end.
        const bool made = qtest::Run({"espeak-ng", "-w", dir / "speech22.wav",
                                      "The quick brown fox jumps over the lazy dog. How are you doing today?"})
                                  .status == 0 &&
                          qtest::Run({"sox", "-D", dir / "speech22.wav", "-r", "44100", "-c", "1", "-e", "floating-point",
                                      "-b", "32", dir / "speech.wav", "gain", "-n", "-6", "pad", "0.2", "0"})
                                  .status == 0;
        if (!made) return;
        LSoundSource file = LWaveFile::OpenSource((dir / "speech.wav").c_str());
        if (!file.IsOK()) return;
        speech_ = new std::vector<float>(static_cast<size_t>(file->GetEndSample()));
        file->Read(speech_->data(), file->GetEndSample());
    }
    static void TearDownTestSuite()
    {
        delete speech_;
        speech_ = nullptr;
    }
    void SetUp() override
    {
        if (!speech_) GTEST_SKIP() << "needs espeak-ng and sox";
    }
    static inline std::vector<float>* speech_ = nullptr;
};

// The list above is every such voice, no more and no fewer.
TEST(FormantVoicesList, IsEveryStockVoiceWithTheShifter)
{
    std::set<std::string> listed(std::begin(kFormantVoices), std::end(kFormantVoices)), found;
    LFile::FolderIterator it;
    ASSERT_TRUE(it.Open(kStock.c_str(), "*.quelor")) << kStock;
    do {
        const std::string file = it.GetFileName();
        VVoice v("");
        ASSERT_TRUE(v.LoadFromSDF((kStock + "/" + file).c_str())) << file;
        if (HoldsFormantShifter(v)) found.insert(v.szName);
    } while (it.Next());
    EXPECT_EQ(found, listed);
}

// What the rest of the voice's chain (its formant-kept shifters switched off) can do to the level
// of this material, in dB: the largest gain from input peak to output peak over input levels from
// the material's own to 36 dB under it, since a leveller or a compressor gives quiet sound more gain
// than loud.
double RestOfChainGain(VVoice& v, const std::vector<float>& in)
{
    const double inDb = Db(Peak(in));
    double gain = -1e9;
    for (double level : {0.0, -12.0, -24.0, -36.0}) {
        std::vector<float> scaled(in);
        const float k = static_cast<float>(std::pow(10.0, level / 20.0));
        for (float& x : scaled) x *= k;
        gain = std::max(gain, Db(Peak(RunWithoutFormantShifters(v, scaled))) - (inDb + level));
    }
    return gain;
}

// No burst: on speech and on a -6 dBFS tone of 1 kHz cut dead mid-cycle after a second, the voice
// peaks at most 1 dB above the input's peak plus what the rest of its chain can add. (A burst was
// 25 to 35 dB above the speech around it, and +23 to +39 dBFS on the tone.)
TEST_P(FormantVoicesTest, NeverBurstsBeyondItsChainsGain)
{
    const std::string& name = GetParam();
    VVoice v("");
    ASSERT_TRUE(v.LoadFromSDF((kStock + "/" + name + ".quelor").c_str()));
    ASSERT_TRUE(HoldsFormantShifter(v));
    std::vector<float> tone(static_cast<size_t>(kRate + kRate / 2), 0.0f);
    for (int i = 0; i < kRate; ++i) tone[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 1000.0 * i / kRate));
    struct Material {
        const char* what;
        const std::vector<float>& samples;
    } const materials[] = {{"speech", *speech_}, {"tone stop", tone}};
    for (const Material& m : materials) {
        const auto out = RunChain(v.chain, m.samples);
        for (float x : out) ASSERT_TRUE(std::isfinite(x)) << m.what;
        const double in = Db(Peak(m.samples)), gain = RestOfChainGain(v, m.samples);
        const double peak = Db(Peak(out));
        EXPECT_LE(peak, in + gain + 1.0) << m.what << ": the rest of the chain adds up to " << gain << " dB";
        EXPECT_GT(peak, in + gain - 40.0) << m.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Stock, FormantVoicesTest, ::testing::ValuesIn(std::vector<std::string>(std::begin(kFormantVoices), std::end(kFormantVoices))),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string n;
                             for (char c : info.param)
                                 if (std::isalnum(static_cast<unsigned char>(c))) n += c;
                             return n;
                         });

// A sustained vowel ("ah": formants at 700, 1200 and 2600 Hz) on a fundamental of 100 Hz that
// swings `swing` either way every two seconds, over a faint noise floor. The swing moves the
// harmonics under the fixed envelope, so the envelope an LPC fit finds is the formants' rather than
// the harmonics'; a steady fundamental gives the pitch measure one value to find.
std::vector<float> Vowel(double seconds, double swing)
{
    struct Formant {
        double f, bw, gain;
    } const formants[] = {{700, 130, 1.0}, {1200, 150, 0.6}, {2600, 200, 0.3}};
    auto envelope = [&](double f) {
        double a = 0.02;
        for (const Formant& m : formants) a += m.gain / (1.0 + std::pow((f - m.f) / (m.bw / 2), 2.0));
        return a;
    };
    const size_t n = static_cast<size_t>(seconds * kRate);
    std::vector<float> v(n);
    std::vector<double> phase(80, 0.0);
    unsigned seed = 11;
    for (size_t i = 0; i < n; ++i) {
        const double f0 = 100.0 * (1.0 + swing * std::sin(2.0 * M_PI * 0.5 * static_cast<double>(i) / kRate));
        seed = seed * 1103515245u + 12345u;
        double s = (static_cast<double>((seed >> 8) & 0xffff) / 65536.0 - 0.5) * 0.004;
        for (size_t h = 0; h < phase.size(); ++h) {
            const double f = f0 * static_cast<double>(h + 1);
            if (f > 7000.0) break;
            phase[h] += 2.0 * M_PI * f / kRate;
            s += 0.12 * envelope(f) * std::sin(phase[h]);
        }
        v[i] = static_cast<float>(s);
    }
    return v;
}

// numpy: the first three formants of mono float samples at 44100 Hz: the signal brought down to
// 11025 Hz, the autocorrelations of its loud Hamming-windowed frames summed, an order-12 LPC fit by
// Levinson-Durbin, and the angles of its poles narrower than 500 Hz.
const char* kFormantScript = R"PY(
x = np.frombuffer(sys.stdin.buffer.read(), dtype=np.float32).astype(np.float64)
X = np.fft.rfft(x)
n = len(x) // 4
y = np.fft.irfft(X[:n // 2 + 1], n) / 4.0
fs = 11025.0
y = np.append(y[0], y[1:] - 0.5 * y[:-1])
frame, hop, order = 512, 256, 12
w = np.hamming(frame)
frames = [y[s:s + frame] * w for s in range(0, len(y) - frame, hop)]
level = max(np.sum(f * f) for f in frames)
R = np.zeros(order + 1)
for f in frames:
    if np.sum(f * f) < 0.05 * level:
        continue
    R += np.array([np.dot(f[:frame - k], f[k:]) for k in range(order + 1)])
a = np.zeros(order + 1); a[0] = 1.0; err = R[0]
for j in range(1, order + 1):
    m = -np.dot(a[:j], R[j:0:-1]) / err
    a[:j + 1] = a[:j + 1] + m * a[j::-1]
    err *= 1 - m * m
found = []
for r in np.roots(a):
    if r.imag <= 0:
        continue
    f = np.angle(r) * fs / (2 * np.pi)
    bw = -np.log(abs(r)) * fs / np.pi
    if f > 250 and bw < 500:
        found.append(f)
found.sort()
print(" ".join("%.1f" % f for f in found[:3]))
)PY";

std::vector<double> Formants(const std::string& python, const std::vector<float>& mono)
{
    auto r = qtest::Run({python, "-c", std::string("import sys, numpy as np\n") + kFormantScript}, Bytes(mono));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<double> f;
    for (const char* p = r.out.c_str(); *p;) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p) break;
        f.push_back(v);
        p = end;
    }
    return f;
}

// The people voices keep what they promise: the pitch moves by the product of the chain's factors
// (within 2 %), and the formants by the factor of the shifter that does not keep them, the body
// size, because the shifter with formants kept moves the pitch alone: the three formants together
// (the geometric mean of their ratios) within 4 %, each within 8 % (an LPC peak leans towards the
// nearest strong harmonic).
TEST(FormantVoicesSound, PeopleMovePitchAndBodySizeByTheirChains)
{
    const std::string python = NumpyPython();
    ASSERT_FALSE(python.empty()) << "python3 with numpy is needed";
    const auto steady = Vowel(3.0, 0.0), gliding = Vowel(4.0, 0.06);
    const double f0In = pitchtest::MedianF0(steady, kRate);
    const auto formantsIn = Formants(python, gliding);
    ASSERT_NEAR(f0In, 100.0, 1.0);
    ASSERT_EQ(formantsIn.size(), 3u);
    ASSERT_NEAR(formantsIn[0], 700.0, 70.0);
    ASSERT_NEAR(formantsIn[1], 1200.0, 120.0);
    ASSERT_NEAR(formantsIn[2], 2600.0, 260.0);
    for (const char* name : {"Male", "Female", "Child"}) {
        SCOPED_TRACE(name);
        VVoice v("");
        ASSERT_TRUE(v.LoadFromSDF((kStock + "/" + name + ".quelor").c_str()));
        // What the chain says: every shifter moves the pitch, only those without formants kept the
        // body size.
        double pitch = 1.0, body = 1.0;
        for (const LSoundProcess* e = v.chain.head; e; e = e->next)
            if (e->GetSoundProcessType() == LSP_TYPE_VOICE_PITCH) {
                const auto* s = static_cast<const LSPVoicePitch*>(e);
                pitch *= s->dPitch;
                if (!s->bPreserveFormants) body *= s->dPitch;
            }
        ASSERT_NE(pitch, body);
        auto out = RunChain(v.chain, steady);
        out.resize(steady.size());
        const double f0 = pitchtest::MedianF0(out, kRate);
        EXPECT_NEAR(f0 / f0In, pitch, 0.02 * pitch) << f0 << " Hz";
        out = RunChain(v.chain, gliding);
        out.resize(gliding.size());
        const auto formants = Formants(python, out);
        ASSERT_EQ(formants.size(), 3u);
        double together = 1.0;
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(formants[k] / formantsIn[k], body, 0.08 * body) << "formant " << k + 1 << ": " << formants[k] << " Hz";
            together *= formants[k] / formantsIn[k];
        }
        EXPECT_NEAR(std::cbrt(together), body, 0.04 * body);
    }
}

}  // namespace
