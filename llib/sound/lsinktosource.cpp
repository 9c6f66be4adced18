#include <llib/sound/lsinktosource.h>

#include <llib/core/lthread.h>

#include <algorithm>
#include <cstring>
#include <mutex>

LSinkToSourceBase::LSinkToSourceBase(int rate, unsigned char channels, float maximumAmplitude)
    : nSampleRate(rate),
      nChannels(channels ? channels : 1),
      fMaxAmplitude(maximumAmplitude),
      nFrameSize(static_cast<long long>(channels ? channels : 1) * 4),
      ring(kRingBytes)
{
}

void LSinkToSourceBase::Write(const float* data, long long frames)
{
    if (frames <= 0 || !ring.GetArray()) return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    long long left = frames * nFrameSize;
    const bool signals = !NobodyWaits();
    while (left > 0) {
        if (signals) ring.SpaceSignal().Reset();
        if (GetSpaceBytes() == 0) {
            // Nobody will make room, or the writer may not wait for it: the rest is dropped.
            if (!bReaderAttached.load() || bWriterNeverWaits.load(std::memory_order_relaxed) || !signals) return;
            // A reader that stays attached but no longer reads (a pump that was stopped) would
            // hold a writing thread here for good, and whoever stops that thread with it. Once
            // the thread is asked to stop, a whole wait without room ends the write; a reader
            // that still reads makes room well within it, so a stop loses nothing it would take.
            LThread* self = LThread::Current();
            const bool stopping = self && self->IsToStop();
            if (!ring.SpaceSignal().WaitSignal(kWriterWaitMs) && stopping &&
                GetSpaceBytes() == 0)
                return;
            continue;
        }
        long long copied;
        {
            std::lock_guard<LLockObject> hold(lock);
            // The room is measured again under the lock: a seek back by the reader may have
            // taken some of it since.
            copied = ring.Write(p, std::min(left, GetSpaceBytes()));
            const long long fill = ring.GetFill();
            const long long waitingFor = nReaderWaitingFor.load(std::memory_order_acquire);
            if (signals &&
                (fill >= nReaderWakeBytes.load(std::memory_order_relaxed) || (waitingFor > 0 && fill >= waitingFor)))
                ring.DataSignal().Set();
        }
        p += copied;
        left -= copied;
    }
}

void LSinkToSourceBase::Read(float* data, long long frames)
{
    if (frames <= 0) return;
    unsigned char* p = reinterpret_cast<unsigned char*>(data);
    long long left = frames * nFrameSize;
    const bool signals = !NobodyWaits();
    for (;;) {
        if (signals) ring.DataSignal().Reset();
        long long fill = ring.GetFill();
        if (fill == 0 && !signals) {
            // No write can come while this thread reads, and no signal would say it came.
            std::memset(p, 0, static_cast<size_t>(left));
            return;
        }
        if (fill == 0) {
            if (!bWriterAttached.load()) {
                ring.DataSignal().Reset();
                fill = ring.GetFill();
                if (fill == 0) {
                    std::memset(p, 0, static_cast<size_t>(left));
                    return;
                }
            } else {
                // Woken once all that is still needed is there (the read cannot end before),
                // not by every small write on the way.
                // (A read larger than half the ring is woken at half: the writer may wait for room.)
                const long long wanted = std::min(left, kRingBytes / 2 / nFrameSize * nFrameSize);
                nReaderWaitingFor.store(wanted, std::memory_order_release);
                // Data that came before the mark was set did not signal: look again first.
                if (ring.GetFill() < wanted) ring.DataSignal().WaitSignal(kReaderWaitMs);
                nReaderWaitingFor.store(0, std::memory_order_release);
                // Only a wait that ends on a still-empty ring counts toward giving up: a writer
                // that keeps delivering, however late, never has its stream cut with silence.
                if (ring.GetFill() > 0) {
                    nEmptyWaits = 0;
                    continue;
                }
                if (++nEmptyWaits >= kReaderEmptyWaits) {
                    nEmptyWaits = 0;
                    std::memset(p, 0, static_cast<size_t>(left));
                    return;
                }
                continue;
            }
        }
        long long copied = ring.Read(p, std::min(left, fill));
        if (signals) ring.SpaceSignal().Set();
        p += copied;
        left -= copied;
        if (left == 0) return;
        nEmptyWaits = 0;
    }
}

void LSinkToSourceBase::SetNobodyWaits(bool nobodyWaits)
{
    bNobodyWaits.store(nobodyWaits, std::memory_order_relaxed);
    if (!nobodyWaits) {
        ring.DataSignal().Set();
        ring.SpaceSignal().Set();
    }
}

void LSinkToSourceBase::Reset()
{
    std::lock_guard<LLockObject> hold(lock);
    ring.Clear();
}

// ---- writing side

LSinkToSourceSink::LSinkToSourceSink(const LCountedPtr<LSinkToSourceBase>& base)
    : LSoundSinkBase(base->nSampleRate, base->nChannels, -1), m_base(base)
{
    m_base->bWriterAttached.store(true);
}

LSinkToSourceSink::~LSinkToSourceSink()
{
    m_base->bWriterAttached.store(false);
    m_base->ring.DataSignal().Set();  // a waiting reader wakes and finds no writer
}

void LSinkToSourceSink::Write(const float* buffer, long long frames)
{
    m_base->Write(buffer, frames);
    nFramesWritten += frames;
}

// ---- reading side

LSinkToSourceSource::LSinkToSourceSource(const LCountedPtr<LSinkToSourceBase>& base)
    : LSoundSourceBase(base->nSampleRate, base->nChannels, base->fMaxAmplitude), m_base(base)
{
    m_base->bReaderAttached.store(true);
}

LSinkToSourceSource::~LSinkToSourceSource()
{
    m_base->bReaderAttached.store(false);
    m_base->ring.SpaceSignal().Set();  // a waiting writer wakes and finds no reader
}

void LSinkToSourceSource::Read(float* buffer, long long frames)
{
    m_base->Read(buffer, frames);
    if (frames > 0) m_position += frames;
}

long long LSinkToSourceSource::GetEndSample() const
{
    if (!m_base->NobodyWaits()) m_base->ring.DataSignal().Reset();
    return m_position + m_base->GetFillBytes() / m_base->nFrameSize;
}

void LSinkToSourceSource::Seek(long long frame)
{
    LSinkToSourceBase& b = *m_base;
    long long n = frame - m_position;
    if (n > 0) {
        long long bytes = b.ring.Skip(std::min(n * b.nFrameSize, b.GetFillBytes()));
        b.ring.SpaceSignal().Set();
        m_position += bytes / b.nFrameSize;
    } else if (n < 0) {
        long long bytes;
        {
            // Under the writer's lock, so the writer cannot fill the room being re-read.
            std::lock_guard<LLockObject> hold(b.lock);
            bytes = b.ring.Unread(std::min(-n * b.nFrameSize, b.GetSpaceBytes()));
        }
        b.ring.SpaceSignal().Set();
        m_position -= bytes / b.nFrameSize;
    }
}

void LSinkToSourceSource::WaitForStreamingData(int milliseconds)
{
    m_base->ring.DataSignal().WaitSignal(milliseconds < 0 ? LWaitForever : static_cast<unsigned>(milliseconds));
}

// ---- owner

LSinkToSource::LSinkToSource(int rate, unsigned char channels, float maximumAmplitude)
    : pBase(new LSinkToSourceBase(rate, channels, maximumAmplitude))
{
}

LSoundSource LSinkToSource::OpenSource() { return LSoundSource(new LSinkToSourceSource(pBase)); }

LSoundSink LSinkToSource::OpenSink() { return LSoundSink(new LSinkToSourceSink(pBase)); }
