/*
 * Converts interleaved float frames from one channel count to another, while reading from a source
 * or writing to a sink. On the source side, LSPConvChannels picks a converter whose Read pulls
 * blocks from the input into a private buffer and hands them to the subclass's Map. On the sink
 * side, Write runs Map on the caller's frames first and passes the result on. Both sides share the
 * six and eight-channel stereo matrices. Frames correspond one to one, so positions need no
 * scaling.
 */
#include <llib/sound/lconvertchannels.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Weight of channel 2 and of channels 4 and 5 in the downmixes below.
constexpr float g = kMinus3dB;

// Largest sum of gains of one output channel of each downmix.
constexpr float kGain51Mono = 1.5f + 2.0f * g;     // 0.5 x (1 + 1 + 1 + 2g) + g
constexpr float kGain71Mono = 2.0f + 2.0f * g;     // 0.5 x (1 + 1 + 1 + 1 + 2g) + g
constexpr float kGain51Stereo = 1.5f + 2.0f * g;   // 1 + 2g + 0.5
constexpr float kGain71Stereo = 2.0f + 2.0f * g;   // 1 + 2g + 0.5 + 0.5
// Channels 4 and 6, or 5 and 7, add at g each.
constexpr float kGain71To51 = 2.0f * g;

float NMonoGain(unsigned char n)
{
    switch (n) {
    case 2: return 1.0f;
    case 6: return kGain51Mono;
    case 8: return kGain71Mono;
    default: return static_cast<float>(n);
    }
}

// Channels 2 and 3 go to both sides, 4 only to the left and 5 only to the right. With all inputs
// at 1, each side gives 1.5 + 2g, which is kGain51Stereo; changing a weight means changing that
// constant.
inline void Mix51Stereo(const float* f, float* o)
{
    o[0] = f[0] + g * (f[2] + f[4]) + 0.5f * f[3];
    o[1] = f[1] + g * (f[2] + f[5]) + 0.5f * f[3];
}

// Adds channel 6 to the left and 7 to the right at half weight, which raises the largest sum to 2
// + 2g.
inline void Mix71Stereo(const float* f, float* o)
{
    o[0] = f[0] + g * (f[2] + f[4]) + 0.5f * (f[6] + f[3]);
    o[1] = f[1] + g * (f[2] + f[5]) + 0.5f * (f[7] + f[3]);
}

inline float Mix51Mono(const float* f) { return 0.5f * (f[0] + f[1] + f[3] + g * (f[4] + f[5])) + g * f[2]; }

// Channels 6 and 7 end up at 0.5 x 0.5 = 0.25 each.
inline float Mix71Mono(const float* f)
{
    return 0.5f * (f[0] + f[1] + f[3] + 0.5f * (f[6] + f[7]) + g * (f[4] + f[5])) + g * f[2];
}

}  // namespace

// ---- source side

LSRCConvChannels::LSRCConvChannels(const LSoundSource& input, unsigned char outputChannels, float rowGain)
    : LSoundProcessBase(input), m_inChannels(input->GetChannels())
{
    // From here nChannels is the output count; the input's count stays in m_inChannels.
    SetChannels(outputChannels);
    // A known peak grows by at most the largest weight sum: a peak of 1 through an unweighted
    // four-channel sum becomes 4, before the cap. An unknown peak stays unknown.
    if (fMaxAmplitude < kSoundMaxAmplitudeUnknown)
        fMaxAmplitude = std::min(kSoundMaxAmplitudeUnknown, fMaxAmplitude * rowGain);
    // Sized for input frames, since it holds what is read before Map. The non-throwing new turns a
    // failed allocation into an error state, and Read then returns silence.
    m_buffer.reset(new (std::nothrow) float[static_cast<size_t>(m_inChannels) * kBlockFrames]);
    if (!m_buffer) nState = kSoundStateNoMemory;
}

void LSRCConvChannels::Read(float* buffer, long long frames)
{
    if (frames <= 0) return;
    if (!m_buffer) {
        std::memset(buffer, 0, sizeof(float) * nChannels * static_cast<size_t>(frames));
        return;
    }
    // The buffer holds one block: longer reads are served block by block.
    for (long long done = 0; done < frames; done += kBlockFrames) {
        // The last block may be shorter. Input and output offsets differ because the two sides
        // have different frame widths.
        long long n = std::min(kBlockFrames, frames - done);
        m_input->Read(m_buffer.get(), n);
        Map(m_buffer.get(), buffer + done * nChannels, n);
    }
}

LSRCConvMonoStereo::LSRCConvMonoStereo(const LSoundSource& input) : LSRCConvChannels(input, 2, 1.0f) {}

void LSRCConvMonoStereo::Map(const float* in, float* out, long long frames) const
{
    for (long long i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = in[i];
}

LSRCConvStereoMono::LSRCConvStereoMono(const LSoundSource& input) : LSRCConvChannels(input, 1, 1.0f) {}

void LSRCConvStereoMono::Map(const float* in, float* out, long long frames) const
{
    // Halved, like the sink-side stereo downmix, so two full-scale channels stay at full scale.
    for (long long i = 0; i < frames; ++i) out[i] = 0.5f * (in[2 * i] + in[2 * i + 1]);
}

// The gain depends on the input's count, as the matrix is chosen at run time.
LSRCConvChannelsNMono::LSRCConvChannelsNMono(const LSoundSource& input)
    : LSRCConvChannels(input, 1, NMonoGain(input->GetChannels()))
{
}

// LSPConvChannels sends 2, 6 and 8 channels to their own classes, so from there only the default
// branch is reached; the other cases serve direct construction. The default sum isn't scaled:
// three channels at 0.5 give 1.5, which the gain passed to the constructor accounts for.
void LSRCConvChannelsNMono::Map(const float* in, float* out, long long frames) const
{
    const unsigned n = m_inChannels;
    for (long long i = 0; i < frames; ++i) {
        const float* f = in + i * n;
        switch (n) {
        case 2: out[i] = 0.5f * (f[0] + f[1]); break;
        case 6: out[i] = Mix51Mono(f); break;
        case 8: out[i] = Mix71Mono(f); break;
        default: {
            float s = 0.0f;
            for (unsigned c = 0; c < n; ++c) s += f[c];
            out[i] = s;
        }
        }
    }
}

LSRCConvChannels51Mono::LSRCConvChannels51Mono(const LSoundSource& input) : LSRCConvChannels(input, 1, kGain51Mono) {}

void LSRCConvChannels51Mono::Map(const float* in, float* out, long long frames) const
{
    for (long long i = 0; i < frames; ++i) out[i] = Mix51Mono(in + i * 6);
}

LSRCConvChannels71Mono::LSRCConvChannels71Mono(const LSoundSource& input) : LSRCConvChannels(input, 1, kGain71Mono) {}

void LSRCConvChannels71Mono::Map(const float* in, float* out, long long frames) const
{
    for (long long i = 0; i < frames; ++i) out[i] = Mix71Mono(in + i * 8);
}

// Each side averages two channels, so the peak can't grow and the gain is 1.
LSRCConvChannelsQuadStereo::LSRCConvChannelsQuadStereo(const LSoundSource& input) : LSRCConvChannels(input, 2, 1.0f) {}

void LSRCConvChannelsQuadStereo::Map(const float* in, float* out, long long frames) const
{
    for (long long i = 0; i < frames; ++i) {
        const float* f = in + i * 4;
        out[2 * i] = 0.5f * (f[0] + f[2]);
        out[2 * i + 1] = 0.5f * (f[1] + f[3]);
    }
}

LSRCConvChannels51Stereo::LSRCConvChannels51Stereo(const LSoundSource& input) : LSRCConvChannels(input, 2, kGain51Stereo) {}

void LSRCConvChannels51Stereo::Map(const float* in, float* out, long long frames) const
{
    for (long long i = 0; i < frames; ++i) Mix51Stereo(in + i * 6, out + i * 2);
}

LSRCConvChannels71Stereo::LSRCConvChannels71Stereo(const LSoundSource& input) : LSRCConvChannels(input, 2, kGain71Stereo) {}

void LSRCConvChannels71Stereo::Map(const float* in, float* out, long long frames) const
{
    for (long long i = 0; i < frames; ++i) Mix71Stereo(in + i * 8, out + i * 2);
}

// Channels 0 to 3 are copied at full weight, so the bound may not fall below 1 even if 2g did.
LSRCConvChannels71To51::LSRCConvChannels71To51(const LSoundSource& input)
    : LSRCConvChannels(input, 6, std::max(1.0f, kGain71To51))
{
}

void LSRCConvChannels71To51::Map(const float* in, float* out, long long frames) const
{
    for (long long i = 0; i < frames; ++i) {
        const float* f = in + i * 8;
        float* o = out + i * 6;
        o[0] = f[0];
        o[1] = f[1];
        o[2] = f[2];
        o[3] = f[3];
        o[4] = g * (f[4] + f[6]);
        o[5] = g * (f[5] + f[7]);
    }
}

LSRCConvChannelsN::LSRCConvChannelsN(const LSoundSource& input, unsigned char outputChannels)
    : LSRCConvChannels(input, outputChannels, 1.0f)
{
}

// Output channels wrap around the input's: from 2 to 5 the order is 0, 1, 0, 1, 0, while from 6 to
// 4 channels 4 and 5 are dropped. n must not be zero; OpenSource filters that case out.
void LSRCConvChannelsN::Map(const float* in, float* out, long long frames) const
{
    const unsigned n = m_inChannels, m = nChannels;
    for (long long i = 0; i < frames; ++i)
        for (unsigned c = 0; c < m; ++c) out[i * m + c] = in[i * n + c % n];
}

// Failed inputs, zero counts and equal counts return the input itself. Pairs without a matrix fall
// to LSRCConvChannelsN, so each remaining pair gets a converter.
LSoundSource LSPConvChannels::OpenSource(LSoundSource& input) const
{
    const unsigned char from = input->GetChannels(), to = nChannels;
    if (!input->IsOK() || from == 0 || to == 0 || from == to) return input;
    LSoundSourceBase* s = nullptr;
    if (to == 2 && from == 1)
        s = new LSRCConvMonoStereo(input);
    else if (to == 2 && from == 4)
        s = new LSRCConvChannelsQuadStereo(input);
    else if (to == 2 && from == 6)
        s = new LSRCConvChannels51Stereo(input);
    else if (to == 2 && from == 8)
        s = new LSRCConvChannels71Stereo(input);
    else if (to == 1 && from == 8)
        s = new LSRCConvChannels71Mono(input);
    else if (to == 1 && from == 6)
        s = new LSRCConvChannels51Mono(input);
    else if (to == 1 && from == 2)
        s = new LSRCConvStereoMono(input);
    else if (to == 1)
        s = new LSRCConvChannelsNMono(input);
    else if (to == 6 && from == 8)
        s = new LSRCConvChannels71To51(input);
    else
        s = new LSRCConvChannelsN(input, to);
    return LSoundSource(s);
}

// ---- sink side

LSinkConvertChannelsBase::LSinkConvertChannelsBase(const LSoundSink& sink, unsigned char writerChannels)
    : LSoundSinkBase(sink->GetSampleRate(), writerChannels, -1), m_sink(sink)
{
    // A converter in front of a failed sink is just as unusable.
    if (sink->IsError()) nFlags |= kSinkFlagError;
    // Holds frames after Map, so it is sized by the sink's channel count, not the writer's.
    m_buffer.reset(new (std::nothrow) float[static_cast<size_t>(sink->GetChannels()) * kBlockFrames]);
    if (!m_buffer) nFlags |= kSinkFlagError;
}

// The frame count advances even when there is no buffer and the samples go nowhere, so the
// writer's position keeps moving.
void LSinkConvertChannelsBase::Write(const float* buffer, long long frames)
{
    if (frames <= 0) return;
    nFramesWritten += frames;
    if (!m_buffer) return;
    for (long long done = 0; done < frames; done += kBlockFrames) {
        long long n = std::min(kBlockFrames, frames - done);
        Map(buffer + done * nChannels, m_buffer.get(), n);
        m_sink->Write(m_buffer.get(), n);
    }
}

// The position is read back from the sink, so it follows where the sink says it is.
void LSinkConvertChannelsBase::Seek(long long frame)
{
    m_sink->Seek(frame);
    nFramesWritten = m_sink->GetFramesWritten();
}

// The writer supplies two channels and the one-channel sink receives their mean; the number passed
// to the base is the writer's count.
LSinkConvertMonoToStereo::LSinkConvertMonoToStereo(const LSoundSink& sink) : LSinkConvertChannelsBase(sink, 2) {}

void LSinkConvertMonoToStereo::Map(const float* in, float* out, long long frames) const
{
    for (long long i = 0; i < frames; ++i) out[i] = 0.5f * (in[2 * i] + in[2 * i + 1]);
}

// The reverse case: one written channel is repeated on both channels of the sink.
LSinkConvertStereoToMono::LSinkConvertStereoToMono(const LSoundSink& sink) : LSinkConvertChannelsBase(sink, 1) {}

void LSinkConvertStereoToMono::Map(const float* in, float* out, long long frames) const
{
    for (long long i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = in[i];
}

LSinkConvert4ToStereo::LSinkConvert4ToStereo(const LSoundSink& sink) : LSinkConvertChannelsBase(sink, 2) {}

void LSinkConvert4ToStereo::Map(const float* in, float* out, long long frames) const
{
    // Quad is FL, FR, RL, RR: the rear pair repeats the front pair.
    for (long long i = 0; i < frames; ++i) {
        float* o = out + i * 4;
        o[0] = o[2] = in[2 * i];
        o[1] = o[3] = in[2 * i + 1];
    }
}

LSinkConvert6ToStereo::LSinkConvert6ToStereo(const LSoundSink& sink) : LSinkConvertChannelsBase(sink, 2) {}

void LSinkConvert6ToStereo::Map(const float* in, float* out, long long frames) const
{
    for (long long i = 0; i < frames; ++i) {
        float* o = out + i * 6;
        o[0] = in[2 * i];
        o[1] = in[2 * i + 1];
        o[2] = o[3] = o[4] = o[5] = in[2 * i];
    }
}

// Writers deliver six channels here and the sink takes two, through the same matrix as on the
// source side.
LSinkConvertStereoTo6::LSinkConvertStereoTo6(const LSoundSink& sink) : LSinkConvertChannelsBase(sink, 6) {}

void LSinkConvertStereoTo6::Map(const float* in, float* out, long long frames) const
{
    for (long long i = 0; i < frames; ++i) Mix51Stereo(in + i * 6, out + i * 2);
}

LSinkConvertStereoTo8::LSinkConvertStereoTo8(const LSoundSink& sink) : LSinkConvertChannelsBase(sink, 8) {}

void LSinkConvertStereoTo8::Map(const float* in, float* out, long long frames) const
{
    for (long long i = 0; i < frames; ++i) Mix71Stereo(in + i * 8, out + i * 2);
}

// `channels` is what the writer will supply, `to` what the sink accepts. The class names put the
// sink's count first: LSinkConvertStereoTo6 serves a six-channel writer on a stereo sink. Unlike
// the source side there is no general fallback, so a pair not listed, such as one channel into
// six, yields an error sink.
LSoundSink LSinkConvertChannels::OpenSink(LSoundSink& sink, unsigned char channels)
{
    const unsigned char to = sink->GetChannels();
    if (to == channels) return sink;
    LSoundSinkBase* s = nullptr;
    if (channels == 2 && to == 1)
        s = new LSinkConvertMonoToStereo(sink);
    else if (channels == 1 && to == 2)
        s = new LSinkConvertStereoToMono(sink);
    else if (channels == 2 && to == 4)
        s = new LSinkConvert4ToStereo(sink);
    else if (channels == 2 && to == 6)
        s = new LSinkConvert6ToStereo(sink);
    else if (channels == 6 && to == 2)
        s = new LSinkConvertStereoTo6(sink);
    else if (channels == 8 && to == 2)
        s = new LSinkConvertStereoTo8(sink);
    else
        s = new LSoundSinkError;
    return LSoundSink(s);
}
