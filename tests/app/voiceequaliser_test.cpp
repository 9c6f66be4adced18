// ctest-labels: effects voices
// ctest-links: quelor_app
// Every stock voice that holds the FFT equaliser (the telephone band filter and the curve
// equalisers): the equaliser gives the exact linear-phase filtering of its input, output frame t
// being sum h[k] x[t + 2047 - k] of its 4095 taps, checked sample for sample against a direct
// convolution computed here; and it asks its input for no more than the filter's delay ahead of
// what it gives, so a live input is held up by 2047 frames and no more, and nothing before the
// first read.
#include <gtest/gtest.h>

#include <llib/effects/lspeq.h>

#include <voices/voice.h>

#include <dirent.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "soundfixtures.h"

namespace {

const std::string kStock = std::string(QUELOR_BINARY_DIR) + "/data/install";

std::vector<std::string> StockVoices()
{
    std::vector<std::string> names;
    if (DIR* d = opendir(kStock.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 7 && n.compare(n.size() - 7, 7, ".quelor") == 0) names.push_back(n.substr(0, n.size() - 7));
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The FFT equaliser an effect opens, found by walking down from its output through the sources it
// reads (the telephone band filter puts a distortion after it); null when there is none.
LSRCEq* FindEqualiser(const LSoundSource& out)
{
    for (LSoundSourceBase* s = out.Get(); s;) {
        if (auto* eq = dynamic_cast<LSRCEq*>(s)) return eq;
        auto* process = dynamic_cast<LSoundProcessBase*>(s);
        s = process ? process->GetInput().Get() : nullptr;
    }
    return nullptr;
}

}  // namespace

TEST(StockVoiceEqualisers, GiveTheExactFilteringWithOnlyTheFiltersDelayAhead)
{
    const std::vector<std::string> names = StockVoices();
    ASSERT_GT(names.size(), 40u) << kStock;
    const long long frames = 9000;
    const int ch = 2;
    std::mt19937 gen(17);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> noise(size_t(frames) * ch);
    for (auto& x : noise) x = dist(gen);

    int found = 0;
    for (const std::string& name : names) {
        VVoice voice("");
        ASSERT_TRUE(voice.LoadFromSDF((kStock + "/" + name + ".quelor").c_str())) << name;
        for (LSoundProcess* p = voice.chain.head; p; p = p->next) {
            auto* mem = new sndtest::MemorySource(noise, 44100, ch);
            LSoundSource in(mem);
            LSoundSource out = p->OpenSource(in);
            LSRCEq* eq = FindEqualiser(out);
            if (!eq) continue;
            ++found;
            SCOPED_TRACE(name);
            ASSERT_TRUE(eq->IsOK());
            // Opening reads nothing (it may happen on another thread than the reading, and a live
            // input with nothing waiting must offer nothing to read); the first read reads ahead.
            EXPECT_EQ(mem->pos, 0) << "read when opened";
            EXPECT_EQ(eq->GetPositionSample(), 0);
            EXPECT_EQ(eq->GetEndSample() - eq->GetPositionSample(), frames);

            // Uneven reads cross the convolver's blocks and the equaliser's chunks anywhere.
            std::vector<float> got(noise.size());
            long long done = 0;
            for (long long n : {1LL, 127LL, 1500LL, 64LL, 2049LL, 5259LL}) {
                eq->Read(got.data() + done * ch, n);
                done += n;
                EXPECT_EQ(mem->pos, done + LSRCEq::kLookAhead) << "read ahead after " << done << " frames";
            }
            ASSERT_EQ(done, frames);

            const double* h = eq->GetTaps();
            for (int c = 0; c < ch; ++c)
                for (long long t = 0; t < frames; ++t) {
                    double want = 0;
                    for (long long k = 0; k < LSRCEq::kTaps; ++k) {
                        const long long i = t + LSRCEq::kCentre - k;
                        if (i >= 0 && i < frames) want += h[k] * double(noise[size_t(i * ch + c)]);
                    }
                    ASSERT_NEAR(got[size_t(t * ch + c)], want, 2e-5) << "channel " << c << ", frame " << t;
                }
        }
    }
    // Telephone, Astronaut and CB Radio at least.
    EXPECT_GE(found, 3);
}

// A live input with nothing waiting, like the engine's input ring before the microphone is attached:
// it answers any read with silence at once and its end follows its position. A chain over it must
// offer nothing to read, or the engine's pump, reading all a chain offers, runs unpaced and sends
// seconds of silence to the virtual device, which plays them before anything said afterwards.
TEST(StockVoiceEqualisers, OverAnIdleLiveInputOfferNothingToRead)
{
    class IdleLive : public LSoundSourceBase {
    public:
        IdleLive() : LSoundSourceBase(44100, 2, 1.0f) {}
        void Read(float* b, long long frames) override
        {
            std::fill(b, b + 2 * frames, 0.0f);
            pos += frames;
        }
        long long GetPositionSample() const override { return pos; }
        long long GetEndSample() const override { return pos; }
        // Live, as the ring's reader is while the microphone writes into it.
        bool IsStreaming() const override { return true; }
        long long pos = 0;
    };
    // Every stock voice, not only those with the equaliser: no effect may read ahead when opened
    // (the voice pitch shifter's live cushion, the delays and the rest included).
    const std::vector<std::string> voices = StockVoices();
    ASSERT_GE(voices.size(), 50u) << "no stock voices under " << kStock;
    for (const std::string& name : voices) {
        SCOPED_TRACE(name);
        VVoice voice("");
        ASSERT_TRUE(voice.LoadFromSDF((kStock + "/" + name + ".quelor").c_str()));
        auto* idle = new IdleLive;
        LSoundSource in(idle);
        LSoundSource out = voice.chain.OpenSource(in);
        ASSERT_TRUE(out.IsOK());
        EXPECT_LE(out->GetEndSample() - out->GetPositionSample(), 0);
        EXPECT_EQ(idle->pos, 0) << "the input was read before anyone asked";
    }
}
