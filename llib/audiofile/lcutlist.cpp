// Cut lists (see the header).
#include <llib/audiofile/lcutlist.h>

#include <algorithm>
#include <memory>

#include <llib/core/lfile.h>
#include <llib/sound/lsilencesource.h>

// Keeps an edited sound as an ordered list of segments, each naming a cached item, a start, a
// length and a gain, and plays that list as one source. Segments take and release references in
// the shared gLSoundCache, so copying a list keeps its items counted. OpenSource hands out a
// source over its own copy of the list, which opens one segment at a time and passes reads down to
// a cache file reader or to silence. Process fills a list the other way round: it stores a whole
// source as a new item and makes that the single segment.
LCutListSegment::LCutListSegment(LSoundCacheItemHandle item, long long length, float gain, long long start)
    : nItem(item), nLength(length), fGain(gain), nStart(start)
{
    gLSoundCache.IncRef(nItem);
}

LCutListSegment::LCutListSegment(const LCutListSegment& other)
    : nItem(other.nItem), nLength(other.nLength), fGain(other.fGain), nStart(other.nStart)
{
    gLSoundCache.IncRef(nItem);
    LListCopy(kept, other.kept);
}

LCutListSegment& LCutListSegment::operator=(const LCutListSegment& other)
{
    if (this != &other) {
        // The new item is taken before the old one is released, so the count of an item both
        // segments share does not dip on the way.
        gLSoundCache.IncRef(other.nItem);
        gLSoundCache.DecRef(nItem);
        nItem = other.nItem;
        nLength = other.nLength;
        fGain = other.fGain;
        nStart = other.nStart;
        LListCopy(kept, other.kept);
    }
    return *this;
}

LCutListSegment::~LCutListSegment() { gLSoundCache.DecRef(nItem); }

LCutListAudio::LCutListAudio(const LCutListAudio& other)
    : nSampleRate(other.nSampleRate), nChannels(other.nChannels), segments(other.segments), name(other.name)
{
    LListCopy(kept, other.kept);
}

LCutListAudio& LCutListAudio::operator=(const LCutListAudio& other)
{
    if (this != &other) {
        nSampleRate = other.nSampleRate;
        nChannels = other.nChannels;
        segments = other.segments;
        name = other.name;
        LListCopy(kept, other.kept);
    }
    return *this;
}

void LCutListAudio::SetSingleCutListSegment(const LCutListSegment& segment, int rate, unsigned char channels)
{
    // The old segments release their items here. The argument must not be an element of this list,
    // as assign replaces the elements it would be read from.
    segments.assign(1, segment);
    nSampleRate = rate;
    nChannels = channels;
}

long long LCutListAudio::GetLength() const
{
    long long n = 0;
    for (const LCutListSegment& s : segments) n += s.nLength;
    return n;
}

void LCutListAudio::EfInsert(long long frame, const LCutListAudio& other)
{
    const std::vector<LCutListSegment>& add = other.segments;
    // r is the insert point counted from the start of segment i. With segments of 100 and 50
    // frames and frame 120, r is 120, then 20, so the second segment is split.
    long long r = frame;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (r <= 0) {
            // At a boundary (or before the start, for a negative frame: silence fills the gap).
            if (add.empty()) return;
            std::vector<LCutListSegment> inserted(add);
            // A negative r can occur just at i = 0, as later steps subtract no more than r holds.
            // For -30 the order is the added segments, 30 frames of silence, then the old start.
            if (r < 0) inserted.emplace_back(kSoundCacheSilence, -r, 1.0f, 0);
            segments.insert(segments.begin() + static_cast<long>(i), inserted.begin(), inserted.end());
            return;
        }
        if (r < segments[i].nLength) {
            // The copy takes its own reference, and both halves together cover the old stretch.
            // Start 1000, length 50 and r = 20 leave 1000 with 20 frames and 1020 with 30.
            LCutListSegment rest = segments[i];
            rest.nStart += r;
            rest.nLength -= r;
            segments[i].nLength = r;
            std::vector<LCutListSegment> inserted(add);
            inserted.push_back(rest);
            segments.insert(segments.begin() + static_cast<long>(i) + 1, inserted.begin(), inserted.end());
            return;
        }
        r -= segments[i].nLength;
    }
    // Past the end, silence bridges the gap: a list of 150 frames and frame 200 give 50 frames of
    // it before the added segments.
    if (r > 0) segments.emplace_back(kSoundCacheSilence, r, 1.0f, 0);
    segments.insert(segments.end(), add.begin(), add.end());
}

namespace {

// One item's samples, read with the list's channel count, times the gain.
class LCutListAudioCutSource : public LSoundSourceBase {
public:
    LCutListAudioCutSource(LSoundCacheItemHandle item, int rate, unsigned char channels, float gain)
        : LSoundSourceBase(rate, channels, 1.0f), fGain(gain)
    {
        char path[kLFilePathSize];
        gLSoundCache.GetFilePath(item, path, ".aud");
        reader.Open(path, nChannels);
    }
    void Read(float* buffer, long long frames) override { reader.Read(buffer, frames, fGain); }
    long long GetPositionSample() const override { return reader.GetPosition(); }
    long long GetEndSample() const override { return reader.GetEnd(); }
    void Seek(long long frame) override { reader.Seek(frame); }

private:
    LSoundCacheFileReader reader;
    float fGain;
};

// One segment: its stretch of the item (or silence), positions counted from the segment's start.
class LCutListSegmentSource : public LSoundSourceBase {
public:
    LCutListSegmentSource(const LCutListSegment& segment, int rate, unsigned char channels)
        : LSoundSourceBase(rate, channels, 1.0f), nStart(segment.nStart), nLength(segment.nLength)
    {
        if (segment.nItem == kSoundCacheSilence) {
            inner = LSoundSource(new LSilenceSourceBase(rate, channels, segment.nLength));
        } else {
            inner = LSoundSource(new LCutListAudioCutSource(segment.nItem, rate, channels, segment.fGain));
        }
        inner->Seek(nStart);
    }
    // Nothing stops a read at nLength here. LCutListAudioSource::Read asks for no more than is
    // left, or the item's later samples would be heard.
    void Read(float* buffer, long long frames) override { inner->Read(buffer, frames); }
    // The inner source counts from the item's start: with nStart 1000, its position 1200 is 200
    // here, and Seek adds the same offset back.
    long long GetPositionSample() const override { return inner->GetPositionSample() - nStart; }
    long long GetEndSample() const override { return nLength; }
    void Seek(long long frame) override { inner->Seek(frame + nStart); }

private:
    LSoundSource inner;
    long long nStart, nLength;
};

// current is the open segment, nNext the index after it and nBefore the summed length of those
// before it. The position is nBefore plus the segment's own position plus nTail.
class LCutListAudioSource : public LSoundSourceBase {
public:
    explicit LCutListAudioSource(const LCutListAudio& list)
        : LSoundSourceBase(list.nSampleRate, list.nChannels, 1.0f), cutList(list)
    {
        nEnd = cutList.GetLength();
        if (cutList.segments.empty()) {
            SetState(1);
            return;
        }
        Open(0);
    }
    void Read(float* buffer, long long frames) override
    {
        while (frames > 0) {
            long long left = current ? current->GetEndSample() - current->GetPositionSample() : 0;
            if (left <= 0) {
                if (!current || nNext >= cutList.segments.size()) break;
                // The finished segment's length must be added before Open replaces current. The
                // continue then measures afresh, which also steps over segments of zero length.
                nBefore += current->GetEndSample();
                Open(nNext);
                continue;
            }
            long long n = std::min(left, frames);
            current->Read(buffer, n);
            buffer += n * nChannels;
            frames -= n;
        }
        std::fill(buffer, buffer + std::max(0LL, frames) * nChannels, 0.0f);
        // Silence past the end still moves the position: reading 200 frames from the start of a
        // 150-frame list leaves it at 200.
        nTail += std::max(0LL, frames);
    }
    long long GetPositionSample() const override
    {
        return (current ? nBefore + current->GetPositionSample() : 0) + nTail;
    }
    long long GetEndSample() const override { return nEnd; }
    void Seek(long long frame) override
    {
        if (!current || frame == GetPositionSample()) return;
        nTail = 0;
        // Segments are opened forwards, so a frame before the current one starts again from the
        // first.
        if (frame < nBefore) {
            nBefore = 0;
            Open(0);
        }
        // A frame right on a boundary stays at the end of the earlier segment, and the next Read
        // finds nothing left there and opens the following one.
        while (nBefore + current->GetEndSample() < frame && nNext < cutList.segments.size()) {
            nBefore += current->GetEndSample();
            Open(nNext);
        }
        current->Seek(frame - nBefore);
    }

private:
    void Open(size_t index)
    {
        current = std::make_unique<LCutListSegmentSource>(cutList.segments[index], nSampleRate, nChannels);
        nNext = index + 1;
    }
    LCutListAudio cutList;
    std::unique_ptr<LCutListSegmentSource> current;
    size_t nNext = 0;
    long long nBefore = 0;
    long long nEnd = 0;
    long long nTail = 0;  // frames read after the last segment
};

}  // namespace

LSoundSource LCutListAudio::OpenSource() const { return LSoundSource(new LCutListAudioSource(*this)); }

LProcessResult Process(LProcessInterface& work, LCutListAudioLoadSource& job)
{
    if (!job.pCutList) return LProcessResultFailed;
    LSoundCacheItemHandle item = gLSoundCache.ItemCreateNewAndIncRef();
    if (item == kSoundCacheNoItem) return LProcessResultFailed;
    long long frames = 0;
    LProcessResult r = LSoundCacheItemAdd(work, job.source, item, frames);
    if (r == LProcessResultDone) {
        job.pCutList->SetSingleCutListSegment(LCutListSegment(item, frames, 1.0f, 0), job.source->GetSampleRate(),
                                              job.source->GetChannels());
        if (job.pCutList->segments.empty()) r = LProcessResultFailed;
    }
    // Gives back the reference from ItemCreateNewAndIncRef on success and failure alike. On
    // success the list's segment holds its own by now, so the item stays referenced.
    gLSoundCache.DecRef(item);
    return r;
}
