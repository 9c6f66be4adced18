// ctest-labels: sound
// Channel converters on both sides: every matrix against the channel tables, the choice of
// converter per channel pair, block handling of long reads and writes, and the one-call functions.
#include <gtest/gtest.h>

#include <llib/sound/lsoundconvert.h>

#include <functional>
#include <typeinfo>
#include <vector>

#include "soundfixtures.h"

using sndtest::MemorySink;
using sndtest::MemorySource;

namespace {

// 20 log10 of this gain is -3.0, so it lowers a channel by 3 dB.
constexpr float g = 0.70794576f;

// Rows of output-channel gains over the input channels (FL FR C LFE RL RR SL SR).
using Matrix = std::vector<std::vector<float>>;

// Frames whose samples are all different, so a wrong tap shows.
std::vector<float> Distinct(long long frames, int channels)
{
    std::vector<float> v(static_cast<size_t>(frames) * channels);
    // 37 and 1000 share no factor, so the values repeat only after 1000 samples. They run from
    // -0.5 to 0.499.
    for (size_t i = 0; i < v.size(); ++i) v[i] = 0.001f * static_cast<float>((i * 37) % 1000) - 0.5f;
    return v;
}

// Recomputes each output sample in double as one matrix row times the input frame, independently
// of the converter. Each row needs inCh gains. ASSERT macros require a void function and leave
// only this helper, so a caller carries on after a failure.
void ExpectMatrix(const std::vector<float>& in, const std::vector<float>& out, int inCh, const Matrix& m,
                  long long frames)
{
    const int outCh = static_cast<int>(m.size());
    // A short output would make the loops below read past its end, so the size is checked first.
    ASSERT_EQ(out.size(), static_cast<size_t>(frames) * outCh);
    for (long long f = 0; f < frames; ++f)
        for (int o = 0; o < outCh; ++o) {
            double want = 0;
            for (int i = 0; i < inCh; ++i) want += m[o][i] * in[f * inCh + i];
            ASSERT_NEAR(out[f * outCh + o], want, 1e-5) << "frame " << f << " channel " << o;
        }
}

struct SourceCase {
    const char* name;
    int in;
    // Builds the converter around the given input and returns a bare pointer that the caller must
    // put in a handle at once. The common base type lets lambdas for different classes share the
    // table.
    std::function<LSoundSourceBase*(const LSoundSource&)> make;
    // The number of rows is also the expected output channel count.
    Matrix m;
};

const std::vector<SourceCase>& SourceCases()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The NMono rows depend on the channel count: two channels are halved, three are summed
    // at full gain. The N rows copy channels instead of mixing them: 3 to 2 drops the third, and 2
    // to 3 fills the third output from the first input.
    static const std::vector<SourceCase> cases = {
        {"MonoStereo", 1, [](const LSoundSource& s) { return new LSRCConvMonoStereo(s); }, {{1}, {1}}},
        {"StereoMono", 2, [](const LSoundSource& s) { return new LSRCConvStereoMono(s); }, {{0.5f, 0.5f}}},
        {"NMono 2", 2, [](const LSoundSource& s) { return new LSRCConvChannelsNMono(s); }, {{0.5f, 0.5f}}},
        {"NMono 3", 3, [](const LSoundSource& s) { return new LSRCConvChannelsNMono(s); }, {{1, 1, 1}}},
        {"NMono 6", 6, [](const LSoundSource& s) { return new LSRCConvChannelsNMono(s); },
         {{0.5f, 0.5f, g, 0.5f, 0.5f * g, 0.5f * g}}},
        {"NMono 8", 8, [](const LSoundSource& s) { return new LSRCConvChannelsNMono(s); },
         {{0.5f, 0.5f, g, 0.5f, 0.5f * g, 0.5f * g, 0.25f, 0.25f}}},
        {"51Mono", 6, [](const LSoundSource& s) { return new LSRCConvChannels51Mono(s); },
         {{0.5f, 0.5f, g, 0.5f, 0.5f * g, 0.5f * g}}},
        {"71Mono", 8, [](const LSoundSource& s) { return new LSRCConvChannels71Mono(s); },
         {{0.5f, 0.5f, g, 0.5f, 0.5f * g, 0.5f * g, 0.25f, 0.25f}}},
        {"QuadStereo", 4, [](const LSoundSource& s) { return new LSRCConvChannelsQuadStereo(s); },
         {{0.5f, 0, 0.5f, 0}, {0, 0.5f, 0, 0.5f}}},
        {"51Stereo", 6, [](const LSoundSource& s) { return new LSRCConvChannels51Stereo(s); },
         {{1, 0, g, 0.5f, g, 0}, {0, 1, g, 0.5f, 0, g}}},
        {"71Stereo", 8, [](const LSoundSource& s) { return new LSRCConvChannels71Stereo(s); },
         {{1, 0, g, 0.5f, g, 0, 0.5f, 0}, {0, 1, g, 0.5f, 0, g, 0, 0.5f}}},
        {"71To51", 8, [](const LSoundSource& s) { return new LSRCConvChannels71To51(s); },
         {{1, 0, 0, 0, 0, 0, 0, 0},
          {0, 1, 0, 0, 0, 0, 0, 0},
          {0, 0, 1, 0, 0, 0, 0, 0},
          {0, 0, 0, 1, 0, 0, 0, 0},
          {0, 0, 0, 0, g, 0, g, 0},
          {0, 0, 0, 0, 0, g, 0, g}}},
        {"N 3->2", 3, [](const LSoundSource& s) { return new LSRCConvChannelsN(s, 2); }, {{1, 0, 0}, {0, 1, 0}}},
        {"N 2->3", 2, [](const LSoundSource& s) { return new LSRCConvChannelsN(s, 3); }, {{1, 0}, {0, 1}, {1, 0}}},
    };
    return cases;
}

}  // namespace

TEST(ChannelConverterSource, EveryMatrixMatchesTheTable)
{
    for (const auto& c : SourceCases()) {
        SCOPED_TRACE(c.name);
        // 20000 frames: more than one 8192-frame block, so the pieces must join without a seam.
        const long long frames = 20000;
        auto data = Distinct(frames, c.in);
        // The plain pointer gives access to largestRead later. The last argument is the input's
        // peak, 0.5, from which the converter's own peak is derived.
        auto* mem = new MemorySource(data, 44100, static_cast<unsigned char>(c.in), 0.5f);
        LSoundSource in(mem);
        LSoundSource conv(c.make(in));
        EXPECT_EQ(conv->GetChannels(), c.m.size());
        EXPECT_EQ(conv->GetSampleRate(), 44100);
        EXPECT_EQ(conv->GetState(), 0);
        std::vector<float> out(static_cast<size_t>(frames) * c.m.size());
        conv->Read(out.data(), frames);
        // Blocks of at most 8192 frames mean that 20000 frames take three or more reads, for
        // example 8192 + 8192 + 3616.
        EXPECT_LE(mem->largestRead, 8192);
        EXPECT_EQ(conv->GetPositionSample(), frames);
        ExpectMatrix(data, out, c.in, c.m, frames);
        // The maximum amplitude covers the loudest output channel.
        float rowMax = 0;
        // A row's sum is the gain when every input channel peaks at once with the same sign. This
        // works as a bound because no gain in the table is negative.
        for (const auto& row : c.m) {
            float s = 0;
            for (float v : row) s += v;
            rowMax = std::max(rowMax, s);
        }
        // For 51Stereo the row sum is 1 + g + 0.5 + g = 2.916, so an input peak of 0.5 gives
        // 1.458. The lower limit of 1 means that a conversion never reports less than its input's
        // peak.
        EXPECT_NEAR(conv->GetMaxAmplitude(), 0.5f * std::max(1.0f, rowMax), 1e-5);
    }
}

TEST(ChannelConverterSource, StereoDownmixStaysWithinFullScale)
{
    // Two identical full-scale channels: the source side halves like the sink side, giving 1.0.
    std::vector<float> full = {1, 1, -1, -1};
    LSoundSource in(new MemorySource(full, 44100, 2, 1.0f));
    LSoundSource mono = LSPConvChannels(1).OpenSource(in);
    float out[2];
    mono->Read(out, 2);
    // 0.5 * 1 + 0.5 * 1 is exact in a float, so the comparison needs no tolerance.
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], -1.0f);
    EXPECT_EQ(mono->GetMaxAmplitude(), 1.0f);

    auto* mem = new MemorySink(44100, 1);
    LSoundSink sink(mem);
    // The second argument is the channel count of the writer, not of the sink: two channels come
    // in and one goes on to the mono sink.
    LSoundSink conv = LSinkConvertChannels::OpenSink(sink, 2);
    conv->Write(full.data(), 2);
    EXPECT_EQ(mem->samples, (std::vector<float>{1.0f, -1.0f}));
}

// Pairs with a class of their own must get it, and the rest fall to the general ones: NMono for 3
// or 4 channels down to one, N for the other pairs. Equal counts, or a wanted count of 0, return
// the input itself.
TEST(ChannelConverterSource, DescriptorPicksTheConverterForEachPair)
{
    struct Case {
        int from, to;
        const std::type_info* type;  // null: the input itself
    } cases[] = {
        {1, 2, &typeid(LSRCConvMonoStereo)},         {4, 2, &typeid(LSRCConvChannelsQuadStereo)},
        {6, 2, &typeid(LSRCConvChannels51Stereo)},   {8, 2, &typeid(LSRCConvChannels71Stereo)},
        {8, 1, &typeid(LSRCConvChannels71Mono)},     {6, 1, &typeid(LSRCConvChannels51Mono)},
        {2, 1, &typeid(LSRCConvStereoMono)},         {3, 1, &typeid(LSRCConvChannelsNMono)},
        {4, 1, &typeid(LSRCConvChannelsNMono)},      {8, 6, &typeid(LSRCConvChannels71To51)},
        {3, 2, &typeid(LSRCConvChannelsN)},          {2, 3, &typeid(LSRCConvChannelsN)},
        {1, 6, &typeid(LSRCConvChannelsN)},          {2, 2, nullptr},
        {2, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        LSoundSource in(new MemorySource({}, 44100, static_cast<unsigned char>(c.from)));
        LSoundSource out = LSPConvChannels(static_cast<unsigned char>(c.to)).OpenSource(in);
        if (!c.type) {
            // Comparing pointers shows that no pass-through object was put around the input.
            EXPECT_EQ(out.Get(), in.Get());
            continue;
        }
        // typeid gives the dynamic type only for an expression of a polymorphic class; applied to
        // the handle it would name the handle's own type.
        LSoundSourceBase& obj = *out;
        EXPECT_EQ(typeid(obj), *c.type);
        EXPECT_EQ(out->GetChannels(), c.to);
    }
    LSoundSource bad(static_cast<unsigned char>(2));
    // A source that already failed comes back as it is, so its error is not hidden behind a
    // converter.
    EXPECT_EQ(LSPConvChannels(2).OpenSource(bad).Get(), bad.Get());
}

namespace {

// The class names start with the sink's side: LSinkConvertMonoToStereo lies over a mono sink and
// is written to in stereo. The matrix therefore runs the other way from the name, from writer
// channels to sink channels.
struct SinkCase {
    const char* name;
    // writer is the channel count the converter accepts, sink the count of the sink it feeds.
    int writer, sink;
    const std::type_info* type;
    Matrix m;  // rows: sink channels over writer channels
};

}  // namespace

TEST(ChannelConverterSink, EveryMatrixMatchesTheTableAndLongWritesArrive)
{
    const SinkCase cases[] = {
        {"MonoToStereo (2 -> 1)", 2, 1, &typeid(LSinkConvertMonoToStereo), {{0.5f, 0.5f}}},
        {"StereoToMono (1 -> 2)", 1, 2, &typeid(LSinkConvertStereoToMono), {{1}, {1}}},
        {"4ToStereo (2 -> 4)", 2, 4, &typeid(LSinkConvert4ToStereo), {{1, 0}, {0, 1}, {1, 0}, {0, 1}}},
        {"6ToStereo (2 -> 6)", 2, 6, &typeid(LSinkConvert6ToStereo),
         {{1, 0}, {0, 1}, {1, 0}, {1, 0}, {1, 0}, {1, 0}}},
        {"StereoTo6 (6 -> 2)", 6, 2, &typeid(LSinkConvertStereoTo6), {{1, 0, g, 0.5f, g, 0}, {0, 1, g, 0.5f, 0, g}}},
        {"StereoTo8 (8 -> 2)", 8, 2, &typeid(LSinkConvertStereoTo8),
         {{1, 0, g, 0.5f, g, 0, 0.5f, 0}, {0, 1, g, 0.5f, 0, g, 0, 0.5f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* mem = new MemorySink(22050, static_cast<unsigned char>(c.sink));
        LSoundSink sink(mem);
        LSoundSink conv = LSinkConvertChannels::OpenSink(sink, static_cast<unsigned char>(c.writer));
        LSoundSinkBase& obj = *conv;
        // A wrong class would make the matrix check below meaningless, so the test stops here.
        ASSERT_EQ(typeid(obj), *c.type);
        EXPECT_EQ(conv->GetChannels(), c.writer);
        EXPECT_EQ(conv->GetSampleRate(), 22050);
        EXPECT_EQ(conv->GetSpeakerLayout(), -1);
        // One write of 20000 frames: taken in pieces, none lost (the 6- and 8-channel downmixes
        // included).
        const long long frames = 20000;
        auto data = Distinct(frames, c.writer);
        conv->Write(data.data(), frames);
        EXPECT_EQ(conv->GetFramesWritten(), frames);
        EXPECT_EQ(mem->GetFramesWritten(), frames);
        // The sink's largest write is counted in frames, so the limit is the same for every
        // channel count.
        EXPECT_LE(mem->largestWrite, 8192);
        // The writer's data is the matrix input here, and what reached the memory sink is the
        // output.
        ExpectMatrix(data, mem->samples, c.writer, c.m, frames);
        // Changing channels leaves the frame count alone, so a seek reaches the wrapped sink with
        // the same number.
        conv->Seek(5);
        EXPECT_EQ(mem->GetFramesWritten(), 5);
        EXPECT_EQ(conv->GetFramesWritten(), 5);
    }
}

TEST(ChannelConverterSink, UnknownPairsGiveAnErrorSinkAndFailuresShow)
{
    auto* mem = new MemorySink(44100, 2);
    LSoundSink stereo(mem);
    EXPECT_EQ(LSinkConvertChannels::OpenSink(stereo, 2).Get(), mem);
    // Only some writer counts have a converter to stereo: 1, 6 and 8 do, these four do not.
    for (int writer : {3, 4, 5, 7}) {
        LSoundSink s = LSinkConvertChannels::OpenSink(stereo, static_cast<unsigned char>(writer));
        EXPECT_TRUE(s.IsError()) << writer;
        // 16 floats cover one frame of the widest writer in the loop, 7 channels.
        float f[16] = {};
        s->Write(f, 1);
    }
    // Frames written to an error sink must be dropped. Passing them on would put data with the
    // wrong channel count into the stereo sink.
    EXPECT_EQ(mem->writes, 0);

    LSoundSink failed;  // an error sink, mono
    // Stereo into mono does have a converter, so the error here can only come from the failed sink
    // underneath.
    EXPECT_TRUE(LSinkConvertChannels::OpenSink(failed, 2).IsError());
}

// Both orders let the rate filter run on the smaller channel count: stereo to mono resamples one
// channel, and so does mono to stereo.
TEST(OneCallConversion, SourceConvertsChannelsDownBeforeAndUpAfterTheRate)
{
    // Returning a reference is fine because type_info objects live as long as the program.
    auto typeOf = [](const LSoundSource& s) -> const std::type_info& {
        LSoundSourceBase& obj = *s;
        return typeid(obj);
    };
    // Goes one step towards the original source. It must be given a converter, since the cast
    // yields null for a plain source and the result is used unchecked.
    auto inputOf = [](const LSoundSource& s) { return dynamic_cast<LSoundProcessBase*>(s.Get())->GetInput(); };

    LSoundSource down(new MemorySource({}, 48000, 2));
    // The handle is passed by reference and replaced by the outermost converter, which keeps the
    // earlier source as its input.
    LSPConvertSourceRateChannels(44100, 1, down);
    EXPECT_EQ(typeOf(down), typeid(LSRCConvertRate));
    EXPECT_EQ(typeOf(inputOf(down)), typeid(LSRCConvStereoMono));
    EXPECT_EQ(down->GetSampleRate(), 44100);
    EXPECT_EQ(down->GetChannels(), 1);

    LSoundSource up(new MemorySource({}, 48000, 1));
    LSPConvertSourceRateChannels(0, 2, up);  // 0 means 44100
    EXPECT_EQ(typeOf(up), typeid(LSRCConvMonoStereo));
    EXPECT_EQ(typeOf(inputOf(up)), typeid(LSRCConvertRate));
    EXPECT_EQ(up->GetSampleRate(), 44100);

    auto* same = new MemorySource({}, 44100, 2);
    LSoundSource keep(same);
    LSPConvertSourceRateChannels(44100, 2, keep);
    EXPECT_EQ(keep.Get(), same);
}

TEST(OneCallConversion, SinkConvertsInTheSameOrder)
{
    // Returns the sink one step further in, or null if the given one is not a converter. The bare
    // pointer holds no reference, so the outer handle must stay open while it is used.
    auto sinkOf = [](const LSoundSink& s) -> LSoundSinkBase* {
        if (auto* r = dynamic_cast<LSinkConvertRateBase*>(s.Get())) return r->GetSink().Get();
        if (auto* c = dynamic_cast<LSinkConvertChannelsBase*>(s.Get())) return c->GetSink().Get();
        return nullptr;
    };
    auto* mem = new MemorySink(44100, 2);
    LSoundSink sink(mem);
    LSinkConvertRateChannels(48000, 1, sink);  // a mono writer at 48000 into a stereo 44100 sink
    LSoundSinkBase& outer = *sink;
    // Data runs from the outer object inwards, so the mono signal is resampled first and only then
    // spread to both channels of the sink.
    EXPECT_EQ(typeid(outer), typeid(LSinkConvertRateBase));
    EXPECT_EQ(sink->GetSampleRate(), 48000);
    EXPECT_EQ(sink->GetChannels(), 1);
    LSoundSinkBase* inner = sinkOf(sink);
    ASSERT_NE(inner, nullptr);
    LSoundSinkBase& innerObj = *inner;
    EXPECT_EQ(typeid(innerObj), typeid(LSinkConvertStereoToMono));

    auto* mono = new MemorySink(44100, 1);
    LSoundSink monoHandle(mono);  // keeps the mono sink alive after the chain is closed
    // The call below replaces the handle it is given, so a copy is passed and monoHandle still
    // names the mono sink.
    LSoundSink monoSink = monoHandle;
    LSinkConvertRateChannels(48000, 2, monoSink);  // stereo writer into a mono sink
    LSoundSinkBase& monoOuter = *monoSink;
    LSoundSinkBase& monoInner = *sinkOf(monoSink);
    // The order is reversed here: stereo is mixed down first, so the rate converter inside handles
    // one channel.
    EXPECT_EQ(typeid(monoOuter), typeid(LSinkConvertMonoToStereo));
    EXPECT_EQ(typeid(monoInner), typeid(LSinkConvertRateBase));
    std::vector<float> tone(4800 * 2, 0.25f);
    monoSink->Write(tone.data(), 4800);
    monoSink.Close();  // the rate converter flushes its tail into the mono sink
    // 4800 frames at 48000 Hz last 0.1 s, or 4410 frames at 44100 Hz. Without the tail flushed by
    // Close the count would fall short.
    EXPECT_NEAR(static_cast<double>(mono->GetFramesWritten()), 4410.0, 2.0);
}
