// Cut lists: a piece of audio as an ordered list of segments, each a stretch of a sound-cache item
// (with a gain) or a stretch of silence. A list is a value: copies are independent and every
// segment holds its own reference to its item, so a source made from a list keeps playing when
// the list changes or goes. Lists and segments also keep the SDF chunks their reader did not know,
// and every copy duplicates them, so that a rewrite can put them back.
#pragma once

#include <string>
#include <vector>

#include <llib/audiofile/lsoundcache.h>
#include <llib/data/lsdf.h>

struct LCutListSegment {
    LCutListSegment() = default;
    LCutListSegment(LSoundCacheItemHandle item, long long length, float gain, long long start);
    LCutListSegment(const LCutListSegment& other);
    LCutListSegment& operator=(const LCutListSegment& other);
    ~LCutListSegment();

    LSoundCacheItemHandle nItem = kSoundCacheSilence;  // kSoundCacheSilence: a stretch of silence
    long long nLength = 0;                             // frames
    float fGain = 1.0f;
    long long nStart = 0;  // frames into the item
    LList<LSDFUnknownChunk> kept;
};

class LCutListAudio {
public:
    LCutListAudio() = default;
    // Deep copies: every segment with its own item reference and chunks, and the list's chunks.
    LCutListAudio(const LCutListAudio& other);
    LCutListAudio& operator=(const LCutListAudio& other);
    virtual ~LCutListAudio() = default;

    // The list becomes one copy of the segment, with that rate and channel count.
    void SetSingleCutListSegment(const LCutListSegment& segment, int rate, unsigned char channels);
    // Inserts copies of the other list's segments at `frame`: between segments, splitting the one
    // the frame falls into, or after a silent segment that reaches the frame past the end. The
    // list's rate, channels and name stay.
    void EfInsert(long long frame, const LCutListAudio& other);
    // A source over a copy of the list; a list without segments gives a source in state 1.
    LSoundSource OpenSource() const;
    long long GetLength() const;

    int nSampleRate = 44100;
    unsigned char nChannels = 1;
    std::vector<LCutListSegment> segments;
    std::string name;
    LList<LSDFUnknownChunk> kept;
};

// Load job record: decodes the source into a new cache item, which becomes the list's only segment.
struct LCutListAudioLoadSource {
    LCutListAudio* pCutList = nullptr;
    LSoundSource source;
};
LProcessResult Process(LProcessInterface& work, LCutListAudioLoadSource& job);
