/*
 * Lets several readers share one input without taking frames from each other. A tap has the tee
 * read up to the frame it needs, then copies from the shared ring, so frames already fetched for
 * one tap reach another from memory. Positions are the input's own frame numbers, and a frame's
 * slot is that number modulo the history size.
 */
#include "inputtee.h"

#include <algorithm>
#include <cstring>
#include <new>

std::shared_ptr<VInputTee> VInputTee::Create(const LSoundSource& input)
{
    // Either allocation can fail: a null history survives the constructor and is caught here.
    std::shared_ptr<VInputTee> tee(new (std::nothrow) VInputTee(input));
    if (!tee || !tee->history) return nullptr;
    return tee;
}

VInputTee::VInputTee(const LSoundSource& source)
    : input(source),
      nChannels(source->GetChannels() ? source->GetChannels() : 1),
      history(new (std::nothrow) float[static_cast<size_t>(kHistoryFrames) * nChannels]())
{
    nEnd.store(input->GetPositionSample(), std::memory_order_release);
}

LSoundSource VInputTee::OpenTap() { return LSoundSource(new VInputTap(shared_from_this())); }

long long VInputTee::ReadUpTo(long long end)
{
    long long at = nEnd.load(std::memory_order_relaxed);
    while (at < end) {
        // In pieces that do not cross the history's wrap.
        const long long slot = at % kHistoryFrames;
        // From frame 65000, 1000 frames go in as 536 up to the end of the ring and 464 from slot
        // 0.
        const long long n = std::min(end - at, kHistoryFrames - slot);
        input->Read(history.get() + slot * nChannels, n);
        at += n;
        nEnd.store(at, std::memory_order_release);
    }
    return at - kHistoryFrames;
}

void VInputTee::Copy(long long from, float* out, long long n) const
{
    // Only the old end is checked. A range past nEnd would hand out stale samples, so the caller
    // runs ReadUpTo(from + n) first.
    const long long end = nEnd.load(std::memory_order_relaxed);
    const long long oldest = end - kHistoryFrames;
    while (n > 0) {
        if (from < oldest) {
            const long long lost = std::min(n, oldest - from);
            std::memset(out, 0, sizeof(float) * static_cast<size_t>(lost * nChannels));
            from += lost, out += lost * nChannels, n -= lost;
            continue;
        }
        const long long slot = from % kHistoryFrames;
        const long long m = std::min(n, kHistoryFrames - slot);
        std::memcpy(out, history.get() + slot * nChannels, sizeof(float) * static_cast<size_t>(m * nChannels));
        from += m, out += m * nChannels, n -= m;
    }
}

VInputTap::VInputTap(std::shared_ptr<VInputTee> tee)
    : LSoundSourceBase(tee->GetInput()->GetSampleRate(), tee->GetInput()->GetChannels(),
                       tee->GetInput()->GetMaxAmplitude()),
      pTee(std::move(tee))
{
    if (!pTee->GetInput().IsOK()) SetState(kSoundStateBadInput);
}

long long VInputTap::Position() const
{
    const long long at = nPosition.load(std::memory_order_relaxed);
    return at < 0 ? pTee->GetEnd() : at;
}

void VInputTap::Start()
{
    if (nPosition.load(std::memory_order_relaxed) < 0) nPosition.store(pTee->GetEnd(), std::memory_order_relaxed);
}

void VInputTap::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    long long from = Position();
    // In pieces the history holds whole.
    while (frames > 0) {
        // A piece larger than the ring would overwrite its own beginning before Copy runs. 100000
        // frames go as three pieces of 32768 and one of 1696.
        const long long n = std::min(frames, VInputTee::kHistoryFrames / 2);
        pTee->ReadUpTo(from + n);
        pTee->Copy(from, buffer, n);
        from += n, buffer += n * nChannels, frames -= n;
    }
    nPosition.store(from, std::memory_order_relaxed);
}

long long VInputTap::GetPositionSample() const { return Position(); }

long long VInputTap::GetEndSample() const
{
    // What the tee holds ahead of this tap, and what the input has beyond that.
    const LSoundSource& input = pTee->GetInput();
    // With the input at 1000 of 5000 and this tap at 800, the end is 5000, so 4200 frames are
    // available to it.
    return pTee->GetEnd() + (input->GetEndSample() - input->GetPositionSample());
}

void VInputTap::Seek(long long frame)
{
    const long long end = pTee->GetEnd();
    // Moves this tap alone; the shared input stays put for the other readers. With the tee at
    // 100000, a seek to 20000 lands on 34464.
    nPosition.store(std::clamp(frame, end - VInputTee::kHistoryFrames, end), std::memory_order_relaxed);
}

bool VInputTap::ControlMessage(int code, long* value) { return pTee->GetInput()->ControlMessage(code, value); }

long long VInputTap::AdjustRelativeOffset(long long offset, long long position)
{
    return pTee->GetInput()->AdjustRelativeOffset(offset, position);
}

bool VInputTap::IsStreaming() const { return pTee->GetInput()->IsStreaming(); }

void VInputTap::WaitForStreamingData(int milliseconds) { pTee->GetInput()->WaitForStreamingData(milliseconds); }
