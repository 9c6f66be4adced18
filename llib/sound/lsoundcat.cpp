/*
 * Plays a list of sources and silences back to back as one stream of fixed rate and channel count.
 * Opening copies the list into the stream, which holds one current item (an opened source, or a
 * number of silent frames left) and the index of the next. Reading and seeking both move on
 * through OpenNext, which rewinds an item and converts it. The copied handles share their sources,
 * so two streams opened from one list move the same read positions.
 */
#include <llib/sound/lsoundcat.h>

#include <llib/sound/lsoundbuffer.h>
#include <llib/sound/lsoundconvert.h>

#include <algorithm>
#include <cstring>

void LSoundSourceCat::AddSource(LSoundSource& source, long long silenceMs)
{
    auto* item = new Item;
    item->source = source;
    item->silenceMs = silenceMs;
    items.AddTail(item);
}

LSoundSource LSoundSourceCat::OpenSource(int rate, unsigned char channels) const
{
    // Items added to the list later do not reach a stream that is already open.
    std::vector<LSSRCCat::Entry> copy;
    float amp = 0.9999695f;
    for (const Item* i = items.head; i; i = i->next) {
        copy.push_back({i->source, i->silenceMs});
        if (i->source->IsOK()) amp = std::max(amp, i->source->GetMaxAmplitude());
    }
    return LSoundSource(new LSSRCCat(std::move(copy), rate, channels, amp));
}

LSSRCCat::LSSRCCat(std::vector<Entry> items, int rate, unsigned char channels, float maximumAmplitude)
    : LSoundSourceBase(rate, channels, maximumAmplitude), m_items(std::move(items))
{
    OpenNext();
}

void LSSRCCat::OpenNext()
{
    m_current.Close();
    m_silence = 0;
    if (m_next >= m_items.size()) return;
    Entry& e = m_items[m_next++];
    // An entry without a usable source counts as silence of its stated length; at 0 ms it is
    // simply passed over.
    if (!e.source->IsOK()) {
        m_silence = LSoundConvertMSToSamples64(e.silenceMs, nSampleRate);
        return;
    }
    m_current = e.source;
    m_current->Seek(0);
    // The converters replace only the handle in m_current; the entry keeps the unconverted source,
    // so a later seek can open it afresh.
    LSPConvertSourceRateChannels(nSampleRate, nChannels, m_current);
}

void LSSRCCat::Read(float* buffer, long long frames)
{
    if (frames <= 0) return;
    const size_t ch = nChannels;
    long long done = 0;
    // A seek before the start leaves a negative position: at -100, a read of 300 frames gives 100
    // silent ones, then 200 from the first item.
    if (m_position < 0) {
        long long z = std::min(-m_position, frames);
        std::memset(buffer, 0, sizeof(float) * ch * static_cast<size_t>(z));
        m_position += z;
        done = z;
    }
    while (done < frames) {
        long long rem = frames - done;
        float* out = buffer + done * ch;
        long long c;
        if (!m_current->IsOK()) {
            c = std::min(m_silence, rem);
            std::memset(out, 0, sizeof(float) * ch * static_cast<size_t>(std::max(0LL, c)));
            m_silence -= c;
        } else {
            // Taken before the read, which moves the position. Only these frames count as
            // delivered; whatever the read put behind them is overwritten by the next item or by
            // the closing silence.
            long long left = m_current->GetEndSample() - m_current->GetPositionSample();
            m_current->Read(out, rem);
            c = std::clamp(left, 0LL, rem);
        }
        m_position += c;
        done += c;
        if (done >= frames) break;
        if (m_next >= m_items.size()) {
            std::memset(buffer + done * ch, 0, sizeof(float) * ch * static_cast<size_t>(frames - done));
            break;
        }
        OpenNext();
    }
}

long long LSSRCCat::LaterLength(const Entry& e) const
{
    if (!e.source->IsOK()) return LSoundConvertMSToSamples64(e.silenceMs, nSampleRate);
    long long len = e.source->GetEndSample() - e.source->GetPositionSample();
    // Counted at this stream's rate: the item is converted to it when it is opened.
    int rate = e.source->GetSampleRate();
    if (rate > 0 && rate != nSampleRate) len = len * nSampleRate / rate;
    return len;
}

long long LSSRCCat::GetEndSample() const
{
    long long end = m_position;
    if (m_current->IsOK())
        end += std::max(0LL, m_current->GetEndSample() - m_current->GetPositionSample());
    else
        end += m_silence;
    for (size_t i = m_next; i < m_items.size(); ++i) end += LaterLength(m_items[i]);
    return end;
}

void LSSRCCat::Seek(long long a)
{
    // Item starts are not stored, so a seek walks from the first item. With items of 100 and 50
    // frames, a seek to 120 passes the first and lands 20 frames into the second.
    m_next = 0;
    m_position = 0;
    OpenNext();
    if (a < 0) {
        // Before the start: silence until frame 0, then the first item from its beginning.
        m_position = a;
        return;
    }
    for (;;) {
        long long r = a - m_position;
        bool usable = m_current->IsOK();
        long long len = usable ? m_current->GetEndSample() : m_silence;
        // A target exactly at an item's end stays in that item; the next read gets 0 frames from
        // it and moves on.
        if (r <= len) {
            if (usable)
                m_current->Seek(r);
            else
                m_silence -= r;
            m_position = a;
            return;
        }
        m_position += len;
        if (m_next >= m_items.size()) {
            // Behind the last item the position still becomes the one asked for, with one second
            // of silence left to read.
            m_current.Close();
            m_silence = nSampleRate;
            m_totalLength = m_position;
            m_position = a;
            return;
        }
        OpenNext();
    }
}

bool LSSRCCat::IsStreaming() const
{
    if (m_current->IsOK() && m_current->IsStreaming()) return true;
    for (size_t i = m_next; i < m_items.size(); ++i)
        if (m_items[i].source->IsOK() && m_items[i].source->IsStreaming()) return true;
    return false;
}

void LSSRCCat::WaitForStreamingData(int milliseconds)
{
    if (m_current->IsOK()) m_current->WaitForStreamingData(milliseconds);
    // After the current item, only the first usable later one is waited for.
    for (size_t i = m_next; i < m_items.size(); ++i)
        if (m_items[i].source->IsOK()) {
            m_items[i].source->WaitForStreamingData(milliseconds);
            break;
        }
}
