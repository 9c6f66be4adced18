// Sums several sources into one stream, routing each source channel to any set of output channels.
#pragma once

#include <llib/core/llist.h>
#include <llib/core/llock.h>
#include <llib/sound/lsoundstream.h>

#include <memory>

// One input of a mixer: its stream and its routing.
class LAudioMixerSource {
public:
    static constexpr int kMaxChannels = 256;

    LAudioMixerSource(const LSoundSource& input, int inputKey);
    virtual ~LAudioMixerSource() = default;
    virtual bool IsStreaming() const { return source->IsStreaming(); }
    virtual void WaitForStreamingData(int milliseconds) { source->WaitForStreamingData(milliseconds); }

    // Output channels of a source channel, up to the first unused (-1) entry.
    int CountDesignations(int sourceChannel) const;

    LAudioMixerSource* next = nullptr;
    signed char levels[kMaxChannels][kMaxChannels];  // dB per (source channel, output channel)
    int designations[kMaxChannels][kMaxChannels];    // output channels of each source channel; -1 unused
    int key;
    LSoundSource source;
};

class LAudioMixer {
public:
    explicit LAudioMixer(bool shortestEnd);
    virtual ~LAudioMixer();
    LAudioMixer(const LAudioMixer&) = delete;
    LAudioMixer& operator=(const LAudioMixer&) = delete;

    // Replaces the stream of the entry with this key (keeping its routing), or adds a new entry in
    // front with no routes.
    void AddSource(LSoundSource& source, int key);
    // Routes a source channel of the entry with this key to an output channel (once). Unknown keys,
    // channels outside 0..255 and a full routing table are ignored.
    void AddChannelDesignation(int key, int sourceChannel, int outputChannel);
    void SetOutputChannels(unsigned char channels) { nOutputChannels = channels; }
    // Deletes every entry. No mixing source may be reading meanwhile.
    void Clear();
    // The mixing source over the entries. Entries at another rate are converted to the mixer's rate
    // here, in the mixer's own list. The mixer must outlive the source.
    LSoundSource OpenSource();

    LAudioMixerSource* Find(int key) const;

    LList<LAudioMixerSource> entries;
    LLockObject lock;
    bool bShortestEnd;
    unsigned char nOutputChannels = 2;
    int nSampleRate = 44100;
};

// The mixing source.
class LAudioMixerSourceBase : public LSoundSourceBase {
public:
    static constexpr long long kMixBufferFloats = 0x800000 / 4;

    LAudioMixerSourceBase(LAudioMixer& mixer, int rate, unsigned char channels);

    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override;
    long long GetEndSample() const override;
    void Seek(long long frame) override;
    bool ControlMessage(int code, long* value) override;
    bool IsStreaming() const override;
    void WaitForStreamingData(int milliseconds) override;

    // Adds one entry's routed channels into `out` (frames x outputChannels). Long reads are taken in
    // pieces that fit the mix buffer; routes to channels the output does not have are skipped.
    virtual void ReadSourceData(LAudioMixerSource& entry, float* out, long long frames, unsigned char outputChannels);

private:
    const bool* m_shortestEnd;
    std::unique_ptr<float[]> m_mix;
    LList<LAudioMixerSource>* m_entries;
};
