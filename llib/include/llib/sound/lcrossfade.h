// Smooth change from one rendering of a stream to another: every stream opened through the same
// owner writes what it delivers into a shared history aligned with stream positions; an armed
// owner makes the next read fade from the history (the old rendering) into the new stream.
#pragma once

#include <llib/sound/lsoundprocessbase.h>

#include <cstdint>
#include <memory>

class LCrossFadeSource {
public:
    static constexpr uint64_t kHistorySamples = 0x200000;

    LCrossFadeSource();
    // A new fading stream over the input on this owner's history; the shared error source when
    // the history could not be allocated.
    LSoundSource OpenSource(LSoundSource& input);
    void DoCrossFade(bool arm) { bArmed = arm; }
    // Zeroes the history and starts it again at position 0.
    void Clear();

    bool bArmed = false;
    std::unique_ptr<float[]> pHistory;
    uint64_t nWritePosition = 0;  // in samples
};

class LSRCCrossFade : public LSoundProcessBase {
public:
    static constexpr long long kWorkSamples = 0x40000;
    static constexpr int kMaxChannels = 32;

    LSRCCrossFade(const LSoundSource& input, LCrossFadeSource& owner);

    void Read(float* buffer, long long frames) override;
    void Seek(long long frame) override;

private:
    void ReadPiece(float* buffer, long long frames);

    std::unique_ptr<float[]> m_work;
    LCrossFadeSource& m_owner;
    float* m_history;
    uint64_t& m_writePosition;
};
