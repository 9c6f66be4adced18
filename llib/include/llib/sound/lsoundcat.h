// Playing a list of sources one after another.
#pragma once

#include <llib/core/llist.h>
#include <llib/sound/lsoundstream.h>

#include <vector>

// The list to concatenate. An unusable item plays as its silence (0 ms: skipped).
class LSoundSourceCat {
public:
    struct Item {
        Item* next = nullptr;
        LSoundSource source;
        long long silenceMs = 0;
    };

    void AddSource(LSoundSource& source, long long silenceMs = 0);
    // A stream over a copy of the list at the given rate and channel count; each item is converted
    // to them when its turn comes. The maximum amplitude is the largest of the usable items', at
    // least 0.9999695.
    LSoundSource OpenSource(int rate, unsigned char channels) const;

    LList<Item> items;
};

class LSSRCCat : public LSoundSourceBase {
public:
    struct Entry {
        LSoundSource source;
        long long silenceMs;
    };

    LSSRCCat(std::vector<Entry> items, int rate, unsigned char channels, float maximumAmplitude);

    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override { return m_position; }
    long long GetEndSample() const override;
    void Seek(long long frame) override;
    bool IsStreaming() const override;
    void WaitForStreamingData(int milliseconds) override;

private:
    void OpenNext();
    // Frames an item will play at this stream's rate, before it is opened.
    long long LaterLength(const Entry& e) const;

    std::vector<Entry> m_items;
    size_t m_next = 0;
    long long m_position = 0;
    long long m_totalLength = 0;  // found by the last seek past the end
    long long m_silence = 0;      // silence frames still to play
    LSoundSource m_current;
};
