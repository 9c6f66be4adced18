// Channel-count conversion on both sides of the stream model.
//
// Channel order: 0 FL, 1 FR, 2 Center, 3 LFE, 4 RL, 5 RR, 6 SL, 7 SR. Quad is FL, FR, RL, RR.
// g = 0.70794576 (-3 dB).
#pragma once

#include <llib/sound/lsoundprocessbase.h>
#include <llib/sound/lsoundstream.h>

#include <memory>

constexpr float kMinus3dB = 0.70794576f;

// Source side: reads the same number of frames from the input (in pieces of at most 8192 into its
// own buffer) and maps each frame. The maximum amplitude is the input's times the largest sum of
// gains of an output channel, so a downmix that can pass full scale says so.
class LSRCConvChannels : public LSoundProcessBase {
public:
    static constexpr long long kBlockFrames = 8192;

    void Read(float* buffer, long long frames) override;

protected:
    LSRCConvChannels(const LSoundSource& input, unsigned char outputChannels, float rowGain);
    virtual void Map(const float* in, float* out, long long frames) const = 0;

    unsigned char m_inChannels;
    std::unique_ptr<float[]> m_buffer;
};

class LSRCConvMonoStereo : public LSRCConvChannels {  // 1 -> 2: L = R = input
public:
    explicit LSRCConvMonoStereo(const LSoundSource& input);
    void Map(const float* in, float* out, long long frames) const override;
};

class LSRCConvStereoMono : public LSRCConvChannels {  // 2 -> 1: 0.5 x (FL + FR)
public:
    explicit LSRCConvStereoMono(const LSoundSource& input);
    void Map(const float* in, float* out, long long frames) const override;
};

// N -> 1: 2, 6 and 8 channels as the stereo, 5.1 and 7.1 downmixes; any other count sums them all.
class LSRCConvChannelsNMono : public LSRCConvChannels {
public:
    explicit LSRCConvChannelsNMono(const LSoundSource& input);
    void Map(const float* in, float* out, long long frames) const override;
};

class LSRCConvChannels51Mono : public LSRCConvChannels {  // 6 -> 1
public:
    explicit LSRCConvChannels51Mono(const LSoundSource& input);
    void Map(const float* in, float* out, long long frames) const override;
};

class LSRCConvChannels71Mono : public LSRCConvChannels {  // 8 -> 1
public:
    explicit LSRCConvChannels71Mono(const LSoundSource& input);
    void Map(const float* in, float* out, long long frames) const override;
};

class LSRCConvChannelsQuadStereo : public LSRCConvChannels {  // 4 -> 2
public:
    explicit LSRCConvChannelsQuadStereo(const LSoundSource& input);
    void Map(const float* in, float* out, long long frames) const override;
};

class LSRCConvChannels51Stereo : public LSRCConvChannels {  // 6 -> 2
public:
    explicit LSRCConvChannels51Stereo(const LSoundSource& input);
    void Map(const float* in, float* out, long long frames) const override;
};

class LSRCConvChannels71Stereo : public LSRCConvChannels {  // 8 -> 2
public:
    explicit LSRCConvChannels71Stereo(const LSoundSource& input);
    void Map(const float* in, float* out, long long frames) const override;
};

class LSRCConvChannels71To51 : public LSRCConvChannels {  // 8 -> 6
public:
    explicit LSRCConvChannels71To51(const LSoundSource& input);
    void Map(const float* in, float* out, long long frames) const override;
};

// N -> M: output channel i = input channel (i mod N).
class LSRCConvChannelsN : public LSRCConvChannels {
public:
    LSRCConvChannelsN(const LSoundSource& input, unsigned char outputChannels);
    void Map(const float* in, float* out, long long frames) const override;
};

// Descriptor: converts a source to a channel count. Not storable in a chain (type 0).
class LSPConvChannels {
public:
    explicit LSPConvChannels(unsigned char channels) : nChannels(channels) {}
    // The input itself when it is unusable, when either count is 0 or when they are equal.
    LSoundSource OpenSource(LSoundSource& input) const;
    int GetSoundProcessType() const { return 0; }

    unsigned char nChannels;
};

// Sink side: a sink with the writer's channel count, at the wrapped sink's rate, that maps each
// frame into its own buffer and writes the same frame count on. Writes of any length are taken in
// pieces of at most 8192 frames. The class names say which pair they join as the rest of the
// program knows them (writer -> sink channel counts are given for each).
class LSinkConvertChannelsBase : public LSoundSinkBase {
public:
    static constexpr long long kBlockFrames = 8192;

    void Write(const float* buffer, long long frames) override;
    void Seek(long long frame) override;
    const LSoundSink& GetSink() const { return m_sink; }

protected:
    LSinkConvertChannelsBase(const LSoundSink& sink, unsigned char writerChannels);
    virtual void Map(const float* in, float* out, long long frames) const = 0;

    LSoundSink m_sink;
    std::unique_ptr<float[]> m_buffer;
};

class LSinkConvertMonoToStereo : public LSinkConvertChannelsBase {  // writer 2 -> sink 1: 0.5 x (L + R)
public:
    explicit LSinkConvertMonoToStereo(const LSoundSink& sink);
    void Map(const float* in, float* out, long long frames) const override;
};

class LSinkConvertStereoToMono : public LSinkConvertChannelsBase {  // writer 1 -> sink 2: L = R = input
public:
    explicit LSinkConvertStereoToMono(const LSoundSink& sink);
    void Map(const float* in, float* out, long long frames) const override;
};

class LSinkConvert4ToStereo : public LSinkConvertChannelsBase {  // writer 2 -> sink 4: L, R, L, R
public:
    explicit LSinkConvert4ToStereo(const LSoundSink& sink);
    void Map(const float* in, float* out, long long frames) const override;
};

class LSinkConvert6ToStereo : public LSinkConvertChannelsBase {  // writer 2 -> sink 6: L, R, then L
public:
    explicit LSinkConvert6ToStereo(const LSoundSink& sink);
    void Map(const float* in, float* out, long long frames) const override;
};

class LSinkConvertStereoTo6 : public LSinkConvertChannelsBase {  // writer 6 -> sink 2: 5.1 downmix
public:
    explicit LSinkConvertStereoTo6(const LSoundSink& sink);
    void Map(const float* in, float* out, long long frames) const override;
};

class LSinkConvertStereoTo8 : public LSinkConvertChannelsBase {  // writer 8 -> sink 2: 7.1 downmix
public:
    explicit LSinkConvertStereoTo8(const LSoundSink& sink);
    void Map(const float* in, float* out, long long frames) const override;
};

class LSinkConvertChannels {
public:
    // The sink itself when its channel count is `channels`; the converter for (channels -> sink's
    // count); for any other pair a new error sink.
    static LSoundSink OpenSink(LSoundSink& sink, unsigned char channels);
};
