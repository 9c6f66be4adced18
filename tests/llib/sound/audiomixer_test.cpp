// ctest-labels: sound
// The mixer: routing, replacing inputs, rate conversion on open, the end of the mix for shortest
// and longest end, seeking with kept offsets, and reads longer than the mix buffer.
#include <gtest/gtest.h>

#include <llib/sound/laudiomixer.h>
#include <llib/sound/lconvertrate.h>

#include <typeinfo>
#include <vector>

#include "soundfixtures.h"

using sndtest::MemorySource;

namespace {

// The value counts up over interleaved samples, not frames, and wraps after 1000, so the two
// channels of a stereo frame differ and a swap would show.
std::vector<float> Ramp(long long frames, int channels, float scale)
{
    std::vector<float> v(static_cast<size_t>(frames) * channels);
    for (size_t i = 0; i < v.size(); ++i) v[i] = scale * static_cast<float>(i % 1000);
    return v;
}

LSoundSource Mem(std::vector<float> v, int rate, int channels)
{
    // The handle takes the bare pointer and no test deletes it. Tests that need the object's
    // counters keep a plain pointer beside the handle.
    return LSoundSource(new MemorySource(std::move(v), rate, static_cast<unsigned char>(channels)));
}

}  // namespace

TEST(AudioMixer, TwoStereoInputsSumSampleWise)
{
    // The flag picks the end rule, true for the shortest input. Both inputs are 500 frames long,
    // so it makes no difference here.
    LAudioMixer mixer(true);
    auto a = Ramp(500, 2, 0.001f), b = Ramp(500, 2, -0.0003f);
    LSoundSource sa = Mem(a, 44100, 2), sb = Mem(b, 44100, 2);
    mixer.AddSource(sa, 0);
    mixer.AddSource(sb, 1);
    for (int key : {0, 1}) {
        // The arguments are key, source channel and output channel, so left stays left and right
        // stays right for both inputs.
        mixer.AddChannelDesignation(key, 0, 0);
        mixer.AddChannelDesignation(key, 1, 1);
    }
    EXPECT_EQ(mixer.entries.head->key, 1);  // newest first
    LSoundSource mix = mixer.OpenSource();
    EXPECT_EQ(mix->GetSampleRate(), 44100);
    EXPECT_EQ(mix->GetChannels(), 2);
    EXPECT_EQ(mix->GetMaxAmplitude(), 16.0f);
    std::vector<float> out(1000);
    mix->Read(out.data(), 500);
    // The index runs over samples, two per frame. The last one checks 0.999 - 0.2997 = 0.6993.
    for (size_t i = 0; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], a[i] + b[i]) << i;
}

TEST(AudioMixer, RoutingMonoToBothSidesAndKeepingRoutesOnReplace)
{
    LAudioMixer mixer(false);
    LSoundSource mono = Mem(Ramp(100, 1, 0.01f), 44100, 1);
    mixer.AddSource(mono, 7);
    mixer.AddChannelDesignation(7, 0, 0);
    mixer.AddChannelDesignation(7, 0, 1);
    mixer.AddChannelDesignation(7, 0, 1);   // already there: kept once
    mixer.AddChannelDesignation(9, 0, 0);   // unknown key
    mixer.AddChannelDesignation(7, -1, 0);  // negative source channel
    mixer.AddChannelDesignation(7, 0, -1);  // would end the route list: refused
    // Of the six calls only the first two leave a route, from source channel 0 to the left and to
    // the right.
    EXPECT_EQ(mixer.Find(7)->CountDesignations(0), 2);

    // Replacing the stream keeps the routing.
    LSoundSource other = Mem(std::vector<float>(100, 0.25f), 44100, 1);
    // A known key reuses its entry: the count stays at one and only the source handle changes.
    mixer.AddSource(other, 7);
    EXPECT_EQ(mixer.entries.Count(), 1u);
    EXPECT_EQ(mixer.Find(7)->source.Get(), other.Get());
    LSoundSource mix = mixer.OpenSource();
    std::vector<float> out(200);
    mix->Read(out.data(), 100);
    // If the duplicate route had been stored, the right side would come out as 0.5.
    for (float f : out) ASSERT_EQ(f, 0.25f);

    // A route to a channel the output does not have is skipped.
    mixer.AddChannelDesignation(7, 0, 5);
    // The first read used up all 100 frames, so the mix is rewound before it is read again.
    mix->Seek(0);
    mix->Read(out.data(), 100);
    for (float f : out) ASSERT_EQ(f, 0.25f);
}

TEST(AudioMixer, InputsAtAnotherRateAreConvertedOnOpen)
{
    LAudioMixer mixer(true);
    LSoundSource slow = Mem(Ramp(2205, 1, 0.0001f), 22050, 1);
    mixer.AddSource(slow, 0);
    mixer.AddChannelDesignation(0, 0, 0);
    LSoundSource mix = mixer.OpenSource();
    // OpenSource puts the converter into the entry itself, so the lookup has to follow that call;
    // slow still names the unconverted input.
    LSoundSourceBase& in = *mixer.Find(0)->source;
    EXPECT_EQ(typeid(in), typeid(LSRCConvertRate));
    EXPECT_EQ(in.GetSampleRate(), 44100);
    EXPECT_EQ(in.GetChannels(), 1);
    // 2205 frames at 22050 Hz last 0.1 s, which is 4410 frames at the mixer's 44100 Hz.
    EXPECT_EQ(mix->GetEndSample(), 4410);
}

TEST(AudioMixer, EndOfTheMix)
{
    struct Case {
        bool shortest;
        // The end is the mix position plus what an input has left: 500 + (4500 - 500) for the
        // shortest, 500 + (10500 - 500) for the longest.
        long long want;
    } cases[] = {{true, 4000 + 500}, {false, 10000 + 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shortest ? "shortest" : "longest");
        LAudioMixer mixer(c.shortest);
        LSoundSource longer = Mem(std::vector<float>(10500), 44100, 1);
        LSoundSource shorter = Mem(std::vector<float>(4500), 44100, 1);
        LSoundSource broken(static_cast<unsigned char>(2));  // ignored by the end rule
        longer->Seek(500);
        shorter->Seek(500);
        mixer.AddSource(longer, 0);
        mixer.AddSource(shorter, 1);
        mixer.AddSource(broken, 2);
        LSoundSource mix = mixer.OpenSource();
        EXPECT_EQ(mix->GetPositionSample(), 500);
        EXPECT_EQ(mix->GetEndSample(), c.want);
    }
    LAudioMixer empty(true);
    LSoundSource mix = empty.OpenSource();
    // With no inputs the end is -1, a read overwrites the buffer with silence, and a control
    // message succeeds because no input refuses it.
    EXPECT_EQ(mix->GetEndSample(), -1);
    std::vector<float> out(4, 1.0f);
    mix->Read(out.data(), 2);
    for (float f : out) EXPECT_EQ(f, 0.0f);
    EXPECT_TRUE(mix->ControlMessage(8, nullptr));

    LAudioMixer endless(false);
    struct Endless : MemorySource {
        Endless() : MemorySource({}, 44100, 1) {}
        long long GetEndSample() const override { return 2147483647LL; }
    };
    LSoundSource forever(new Endless);
    endless.AddSource(forever, 0);
    // The largest int marks a source without an end, and the longest-end rule has to hand it on
    // unchanged.
    EXPECT_EQ(endless.OpenSource()->GetEndSample(), 2147483647LL);
}

TEST(AudioMixer, SeekKeepsTheInputsOffsets)
{
    LAudioMixer mixer(false);
    auto* a = new MemorySource(std::vector<float>(5000), 44100, 1);
    auto* b = new MemorySource(std::vector<float>(1200), 44100, 1);
    LSoundSource sa(a), sb(b);
    a->Seek(300);
    b->Seek(100);
    mixer.AddSource(sa, 0);
    mixer.AddSource(sb, 1);
    LSoundSource mix = mixer.OpenSource();
    // The mix starts at a's position, 300, so this moves both inputs by 700 frames: a to 1000 and
    // b from 100 to 800.
    mix->Seek(1000);
    EXPECT_EQ(a->pos, 1000);
    EXPECT_EQ(b->pos, 800);
    // Another 1000 frames would put b at 1800, past its 1200 frames.
    mix->Seek(2000);
    EXPECT_EQ(a->pos, 2000);
    EXPECT_EQ(b->pos, 1200);  // beyond its end: sought to the end
}

TEST(AudioMixer, ReadsLongerThanTheMixBufferArePieced)
{
    // 300 000 frames of an 8-channel input is more than the 2 097 152-float mix buffer.
    LAudioMixer mixer(true);
    const long long frames = 300000;
    std::vector<float> data(static_cast<size_t>(frames) * 8);
    // Only channel 7 carries a signal. The values are whole numbers below 4096, which a float
    // holds exactly, so the check below can compare without a tolerance.
    for (long long f = 0; f < frames; ++f) data[f * 8 + 7] = static_cast<float>(f % 4096);
    auto* src = new MemorySource(data, 44100, 8);
    LSoundSource s(src);
    mixer.AddSource(s, 0);
    mixer.AddChannelDesignation(0, 7, 1);
    LSoundSource mix = mixer.OpenSource();
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    mix->Read(out.data(), frames);
    // largestRead counts frames, so it is scaled by the 8 input channels. The buffer holds 262 144
    // such frames, and 300 000 therefore need at least two reads.
    EXPECT_LE(src->largestRead * 8, LAudioMixerSourceBase::kMixBufferFloats);
    for (long long f = 0; f < frames; ++f) {
        ASSERT_EQ(out[f * 2], 0.0f) << f;
        ASSERT_EQ(out[f * 2 + 1], static_cast<float>(f % 4096)) << f;
    }
}

TEST(AudioMixer, StreamingAndControlMessagesGoToEveryInput)
{
    struct Streaming : MemorySource {
        Streaming() : MemorySource({}, 44100, 1) {}
        bool IsStreaming() const override { return true; }
        void WaitForStreamingData(int ms) override { waited += ms; }
        // Only code 4 is accepted, so a true answer from the mix must have come through this
        // input.
        bool ControlMessage(int code, long* v) override { return code == 4; }
        int waited = 0;
    };
    auto* st = new Streaming;
    LSoundSource a(st), b = Mem({}, 44100, 1);
    LAudioMixer mixer(true);
    mixer.AddSource(a, 0);
    LSoundSource mix = mixer.OpenSource();
    EXPECT_TRUE(mix->IsStreaming());
    mix->WaitForStreamingData(40);
    EXPECT_EQ(st->waited, 40);
    long v = 0;
    EXPECT_TRUE(mix->ControlMessage(4, &v));
    // The open mix works on the mixer's live list, so an input added now already counts. One
    // refusal makes the whole answer false.
    mixer.AddSource(b, 1);  // a plain source answers false
    EXPECT_FALSE(mix->ControlMessage(4, &v));
    mixer.Clear();
    EXPECT_TRUE(mixer.entries.IsEmpty());
}
