/*
 * Mixes several keyed sources into one stream. LAudioMixer holds the list of entries with their
 * channel routing and changes it under its lock; OpenSource brings the entries to the mixer's rate
 * and returns a LAudioMixerSourceBase that reads through them. That source points into the mixer's
 * own list and end-mode flag instead of copying them, so the mixer must outlive it. Position, end
 * and seek are worked out from the entries on each call.
 */
#include <llib/sound/laudiomixer.h>

#include <llib/core/lmemory.h>
#include <llib/sound/ldb.h>
#include <llib/sound/lsoundconvert.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

LAudioMixerSource::LAudioMixerSource(const LSoundSource& input, int inputKey) : key(inputKey), source(input)
{
    std::memset(levels, 0, sizeof levels);
    std::memset(designations, 0xff, sizeof designations);  // every entry -1
}

// Rows are filled from the front and -1 marks the first free slot, so counting stops there.
int LAudioMixerSource::CountDesignations(int sourceChannel) const
{
    int n = 0;
    while (n < kMaxChannels && designations[sourceChannel][n] != -1) ++n;
    return n;
}

// ---- mixer

LAudioMixer::LAudioMixer(bool shortestEnd) : bShortestEnd(shortestEnd) {}

LAudioMixer::~LAudioMixer() { entries.Clear(); }

LAudioMixerSource* LAudioMixer::Find(int key) const
{
    for (LAudioMixerSource* e = entries.head; e; e = e->next)
        if (e->key == key) return e;
    return nullptr;
}

// A known key swaps only the source and keeps the entry's levels and routing. A new key goes to
// the head of the list.
void LAudioMixer::AddSource(LSoundSource& source, int key)
{
    std::lock_guard<LLockObject> hold(lock);
    if (LAudioMixerSource* e = Find(key)) {
        e->source = source;
        return;
    }
    entries.AddHead(new LAudioMixerSource(source, key));
}

// Unknown keys and out-of-range channels are ignored. Duplicates are refused, so a row of
// kMaxChannels slots can hold each output channel once and never runs out of room.
void LAudioMixer::AddChannelDesignation(int key, int sourceChannel, int outputChannel)
{
    std::lock_guard<LLockObject> hold(lock);
    LAudioMixerSource* e = Find(key);
    if (!e || sourceChannel < 0 || sourceChannel >= LAudioMixerSource::kMaxChannels) return;
    if (outputChannel < 0 || outputChannel >= LAudioMixerSource::kMaxChannels) return;
    int* row = e->designations[sourceChannel];
    for (int i = 0; i < LAudioMixerSource::kMaxChannels; ++i) {
        if (row[i] == outputChannel) return;
        if (row[i] == -1) {
            row[i] = outputChannel;
            return;
        }
    }
}

void LAudioMixer::Clear()
{
    std::lock_guard<LLockObject> hold(lock);
    entries.Clear();
}

// Mixing adds entries frame by frame, so all must run at the mixer's rate. Each differing entry is
// converted in place with its channel count kept, because the routing table is indexed by source
// channel.
LSoundSource LAudioMixer::OpenSource()
{
    {
        std::lock_guard<LLockObject> hold(lock);
        for (LAudioMixerSource* e = entries.head; e; e = e->next)
            if (e->source->GetSampleRate() != nSampleRate)
                LSPConvertSourceRateChannels(nSampleRate, e->source->GetChannels(), e->source);
    }
    return LSoundSource(new LAudioMixerSourceBase(*this, nSampleRate, nOutputChannels));
}

// ---- mixing source

LAudioMixerSourceBase::LAudioMixerSourceBase(LAudioMixer& mixer, int rate, unsigned char channels)
    : LSoundSourceBase(rate, channels, kSoundMaxAmplitudeUnknown),
      m_shortestEnd(&mixer.bShortestEnd),
      m_mix(LMemoryLargeArrayNew<float>(kMixBufferFloats)),
      m_entries(&mixer.entries)
{
    // Read then delivers silence instead of mixing.
    if (!m_mix) nState = kSoundStateNoMemory;
}

void LAudioMixerSourceBase::Read(float* buffer, long long frames)
{
    if (frames <= 0) return;
    // Entries are added onto the buffer, so it must start at zero; without usable entries the
    // caller gets silence.
    std::memset(buffer, 0, sizeof(float) * nChannels * static_cast<size_t>(frames));
    if (!m_mix) return;
    for (LAudioMixerSource* e = m_entries->head; e; e = e->next)
        if (e->source->IsOK()) ReadSourceData(*e, buffer, frames, nChannels);
}

void LAudioMixerSourceBase::ReadSourceData(LAudioMixerSource& entry, float* out, long long frames,
                                           unsigned char outputChannels)
{
    const int ch = entry.source->GetChannels();
    // The scratch buffer holds a fixed number of floats, so the frames per pass shrink as the
    // entry's channel count grows: a stereo entry gets half of kMixBufferFloats.
    const long long piece = kMixBufferFloats / ch;
    const auto& table = LdB<signed char>::GetTable();
    for (long long done = 0; done < frames; done += piece) {
        const long long n = std::min(piece, frames - done);
        entry.source->Read(m_mix.get(), n);
        float* o = out + done * outputChannels;
        for (int s = 0; s < ch && s < LAudioMixerSource::kMaxChannels; ++s) {
            const int count = entry.CountDesignations(s);
            for (int d = 0; d < count; ++d) {
                const int oc = entry.designations[s][d];
                // Routing may name channels this output doesn't have; adding there would spill
                // into the next frame.
                if (oc >= outputChannels) continue;
                const float gain = table[entry.levels[s][oc]].amplitude;
                const float* in = m_mix.get() + s;
                if (gain == 1.0f) {
                    for (long long f = 0; f < n; ++f) o[f * outputChannels + oc] += in[f * ch];
                } else {
                    for (long long f = 0; f < n; ++f) o[f * outputChannels + oc] += gain * in[f * ch];
                }
            }
        }
    }
}

// The mix stands where its furthest entry stands. The flag lets the first entry set the value
// whatever its sign; an empty list gives 0.
long long LAudioMixerSourceBase::GetPositionSample() const
{
    long long p = 0;
    bool any = false;
    for (LAudioMixerSource* e = m_entries->head; e; e = e->next) {
        long long q = e->source->GetPositionSample();
        if (!any || q > p) p = q;
        any = true;
    }
    return p;
}

long long LAudioMixerSourceBase::GetEndSample() const
{
    const long long position = GetPositionSample();
    // The entry with the least left ends the mix. At position 100 with 50 and 80 frames remaining,
    // the end is 150. Failed entries and those answering message 8 don't count; if none is left,
    // the end lies one frame before the position.
    if (*m_shortestEnd) {
        bool any = false;
        long long shortest = 0;
        for (LAudioMixerSource* e = m_entries->head; e; e = e->next) {
            LSoundSourceBase* s = e->source.Get();
            if (!s->IsOK() || s->ControlMessage(8, nullptr)) continue;
            long long rem = s->GetEndSample() - s->GetPositionSample();
            if (!any || rem < shortest) shortest = rem;
            any = true;
        }
        return any ? shortest + position : position - 1;
    }
    // One entry reporting 2147483647 makes the whole mix report it.
    for (LAudioMixerSource* e = m_entries->head; e; e = e->next)
        if (e->source->GetEndSample() == 2147483647LL) return 2147483647LL;
    LSoundSourceBase* chosen = nullptr;
    long long chosenEnd = 0, chosenRem = 0, longestRem = 0;
    bool anyRem = false;
    for (LAudioMixerSource* e = m_entries->head; e; e = e->next) {
        LSoundSourceBase* s = e->source.Get();
        if (!s->IsOK()) continue;
        long long end = s->GetEndSample(), rem = end - s->GetPositionSample();
        // Picks the entry with the latest end, on a tie the one with less remaining. With A at 100
        // of 500 and B at 0 of 450, A is chosen and the result is 100 + 450 = 550.
        if (!chosen || end > chosenEnd || (end == chosenEnd && rem < chosenRem)) {
            chosen = s;
            chosenEnd = end;
            chosenRem = rem;
        }
        if (!anyRem || rem > longestRem) longestRem = rem;
        anyRem = true;
    }
    if (!chosen) return position;
    return chosen->GetPositionSample() + longestRem;
}

// Entries keep their distance from the furthest one. With entries at 100 and 60, seeking to 200
// moves them to 200 and 160, each capped at its own end. The reference position is taken before
// the loop because the seeks change it.
void LAudioMixerSourceBase::Seek(long long frame)
{
    const long long p = GetPositionSample();
    for (LAudioMixerSource* e = m_entries->head; e; e = e->next) {
        LSoundSourceBase* s = e->source.Get();
        long long target = frame + (s->GetPositionSample() - p);
        s->Seek(std::min(target, s->GetEndSample()));
    }
}

// Stops at the first entry that refuses, so later ones don't see the message. An empty mixer
// answers true.
bool LAudioMixerSourceBase::ControlMessage(int code, long* value)
{
    for (LAudioMixerSource* e = m_entries->head; e; e = e->next)
        if (!e->source->ControlMessage(code, value)) return false;
    return true;
}

bool LAudioMixerSourceBase::IsStreaming() const
{
    for (LAudioMixerSource* e = m_entries->head; e; e = e->next)
        if (e->IsStreaming()) return true;
    return false;
}

// Each streaming entry gets the full timeout in turn, so the waits can add up.
void LAudioMixerSourceBase::WaitForStreamingData(int milliseconds)
{
    for (LAudioMixerSource* e = m_entries->head; e; e = e->next)
        if (e->IsStreaming()) e->WaitForStreamingData(milliseconds);
}
