#include "soundengine.h"

#include <llib/core/lprocess.h>
#include <llib/sound/lsoundbuffer.h>

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace {

long long MonotonicMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

VProcessThread::VProcessThread(VSoundEngine& owner) : engine(owner)
{
    reportWatch = platform::runloop::WatchFd(reports.DataSignal().GetReadDescriptor(), platform::runloop::kFdReadable,
                                             [this](int, unsigned int events) {
                                                 DeliverReports();
                                                 return (events & platform::runloop::kFdError) == 0;
                                             });
}

VProcessThread::~VProcessThread()
{
    EndDriven();
    StopThreadNow();
    platform::runloop::Cancel(reportWatch);
    QueuedNotifyDataHandlerDestroy();
    CloseChain();
}

void VProcessThread::DeliverReports()
{
    // Cleared before the ring is read: a report queued after the read sets it again.
    reports.DataSignal().Reset();
    std::int32_t code = 0;
    while (reports.Read(&code, 1) == 1) EvQueuedNotifyData(static_cast<unsigned>(code), nullptr, 0);
}

void VProcessThread::Offer(const LSoundSource& chain, std::unique_ptr<LAudioMixer> chainMixer, VInputTap* tap)
{
    auto* slot = new ChainSlot{chain, std::move(chainMixer), tap};
    delete pOffered.exchange(slot, std::memory_order_acq_rel);
    // A chain the pump gave back before this offer would keep it from taking this one.
    Reap();
}

void VProcessThread::Reap()
{
    delete pReturned.exchange(nullptr, std::memory_order_acq_rel);
    if (!IsRunning() && !bDriven) delete pOffered.exchange(nullptr, std::memory_order_acq_rel);
}

void VProcessThread::CloseChain()
{
    Reap();
    std::lock_guard<LLockObject> lk(mtx);
    sink.Close();
    source.Close();
    mixer.reset();  // after the source that reads it
}

void VProcessThread::TakeOffer()
{
    // Only the pump fills the return slot, so a free one stays free until we fill it. A chain
    // still fading out holds the slot it will leave in.
    if (pReturned.load(std::memory_order_acquire) || pFading) return;
    ChainSlot* slot = pOffered.exchange(nullptr, std::memory_order_acq_rel);
    if (!slot) return;
    // Swapping handles moves counts between the two but drops none to zero: the old chain leaves
    // in the slot, whole.
    LSoundSource old = source;
    source = slot->chain;
    slot->chain = old;
    std::swap(mixer, slot->mixer);
    // The new chain reads on from the frame the input gives next; the old one, read first in each
    // faded block, reads the same frames.
    if (slot->tap) slot->tap->Start();
    slot->tap = nullptr;
    // The old chain goes on, fading out under the new one, when the two can be mixed.
    if (old.IsOK() && source.IsOK() && old->GetChannels() == source->GetChannels()) {
        pFading = slot;
        nFaded = 0;
    } else {
        pReturned.store(slot, std::memory_order_release);
    }
    PublishPosition();
}

void VProcessThread::CrossFade(float* block, long long frames, unsigned char channels)
{
    const float* old = fadeBuffer.get();
    for (long long i = 0; i < frames; ++i) {
        const long long k = nFaded + i;
        if (k >= kCrossFadeFrames) break;
        const float g = static_cast<float>(k + 1) / static_cast<float>(kCrossFadeFrames + 1);
        for (unsigned char c = 0; c < channels; ++c) {
            float& v = block[i * channels + c];
            v = old[i * channels + c] + g * (v - old[i * channels + c]);
        }
    }
    nFaded += frames;
    if (nFaded >= kCrossFadeFrames) EndFade();
}

void VProcessThread::EndFade()
{
    if (!pFading) return;
    pReturned.store(pFading, std::memory_order_release);
    pFading = nullptr;
}

void VProcessThread::PublishPosition()
{
    const int rate = source.IsOK() ? source->GetSampleRate() : 44100;
    nPositionRate.store(rate > 0 ? rate : 44100, std::memory_order_relaxed);
    nPosition.store(source->GetPositionSample(), std::memory_order_release);
}

void VProcessThread::Post(enStreamState state)
{
    LRealtimeStageScope report(kRealtimeStageReport);
    const std::int32_t code = state;
    if (reports.Write(&code, 1) == 1) reports.DataSignal().Set();
}

signed char VProcessThread::PeakToLevel(float peak)
{
    if (!(peak > 0.0f)) return -127;
    double dB = 20.0 * std::log10(static_cast<double>(peak));
    dB += peak < 1.0f ? -0.5 : 0.5;
    if (dB >= 128.0) return 127;
    if (dB <= -127.0) return -127;
    long v = static_cast<long>(dB);  // truncation after the half step rounds away from zero
    if (v >= 128) return 127;
    if (v <= -127) return -127;
    return static_cast<signed char>(v);
}

LSoundTime VProcessThread::GetSourcePosition()
{
    if (!IsRunning() && !bDriven) PublishPosition();
    return LSoundConvertSamplesToMS64(nPosition.load(std::memory_order_acquire), nPositionRate.load(std::memory_order_relaxed));
}

bool VProcessThread::Prepare()
{
    nLevelInterval = 4410;
    size_t channels = 1;
    if (source.IsOK()) {
        nLevelInterval = source->GetSampleRate() / 10;
        channels = source->GetChannels();
    }
    nSinceLevel = 0;
    // Room for the widest chain that may be swapped in while we run.
    nBufferChannels = channels > 8 ? channels : 8;
    buffer.reset(new (std::nothrow) float[nBufferChannels * kBlockFrames]());
    fadeBuffer.reset(new (std::nothrow) float[nBufferChannels * kBlockFrames]());
    // One limiter for the whole run, whatever chains come and go: a chain swapped in reaches it
    // mixed with the one fading out, both undelayed, and finds its look-ahead full.
    limiter.reset(new (std::nothrow) LPeakLimiterLive(source.IsOK() ? source->GetSampleRate() : 44100,
                                                      static_cast<int>(nBufferChannels)));
    if (!buffer || !fadeBuffer || !limiter || !limiter->IsOK()) return false;
    PublishPosition();
    return true;
}

void VProcessThread::Burst(long long n, bool driven)
{
    // Driven, there is no thread to stop, and asking would be a system call per block.
    while (n > 0 && (driven || !IsToStop())) {
        const long long m = n < kBlockFrames ? n : kBlockFrames;
        const unsigned char ch = source->GetChannels();
        if (ch > nBufferChannels) break;  // a chain wider than any we make: leave it unread
        // The block that brings the next level report is measured where the chain gave it,
        // before the limiter: a voice over full scale reports over 0 dB.
        const bool measure = nSinceLevel + m > nLevelInterval;
        if (measure) engine.ChainPeak().store(-1.0f, std::memory_order_relaxed);
        {
            LRealtimeStageScope stage(kRealtimeStageChain);
            if (pFading) pFading->chain->Read(fadeBuffer.get(), m);
            source->Read(buffer.get(), m);
        }
        if (pFading) CrossFade(buffer.get(), m, ch);
        float blockPeak = 0.0f;
        if (measure) {
            // A chain the engine did not build (a test's own source) has no meter: its block
            // as it came out is measured instead.
            const float chainPeak = engine.ChainPeak().load(std::memory_order_relaxed);
            blockPeak = chainPeak >= 0.0f ? chainPeak : GetBufferPeak(buffer.get(), m, ch);
        }
        limiter->Process(buffer.get(), m, ch);
        PublishPosition();
        {
            LRealtimeStageScope stage(kRealtimeStageSink);
            sink->Write(buffer.get(), m);
        }
        nSinceLevel += m;
        if (nSinceLevel > nLevelInterval) {
            const enStreamState next = engine.bPreview ? kStreamStatePreviewActive : kStreamStateActive;
            nState.store(next);
            nLevel.store(PeakToLevel(blockPeak));
            Post(next);
            nSinceLevel = 0;
        }
        n -= m;
    }
}

bool VProcessThread::BeginDriven()
{
    if (IsRunning() || bDriven) return false;
    if (!Prepare()) return false;
    bDriven = true;
    // Nothing drives the chain yet, so this thread may post: the first report, as the pump's.
    const enStreamState first = engine.bPreview ? kStreamStateWaiting : kStreamStateIdle;
    nState.store(first);
    Post(first);
    nDrivenSilentMs = 0;
    if (first == kStreamStateWaiting) WatchWaiting();
    // The capture callback writes the input ring and reads it on at once, on its own thread.
    engine.GetInputRing().GetBase()->SetNobodyWaits(true);
    bDriveOpen.store(true);
    return true;
}

void VProcessThread::EndDriven()
{
    if (!bDriven) return;
    bDriveOpen.store(false);
    // A capture callback inside Drive finishes its block; none starts another.
    while (nDriving.load() != 0) sched_yield();
    engine.GetInputRing().GetBase()->SetNobodyWaits(false);
    platform::runloop::Cancel(waitingWatch);
    waitingWatch = 0;
    bDriven = false;
    EndFade();
}

void VProcessThread::Drive()
{
    nDriving.fetch_add(1);
    if (bDriveOpen.load()) {
        TakeOffer();
        const long long available = source.IsOK() ? source->GetEndSample() - source->GetPositionSample() : 0;
        if (available > 0) Burst(available, true);
    }
    nDriving.fetch_sub(1);
}

void VProcessThread::DrivenInputEnded()
{
    if (!bDriven) return;
    // The microphone has stopped: its callback, which alone posts while driven, has returned, so the
    // report goes into the same queue behind everything it posted.
    nState.store(kStreamStateIdle);
    Post(kStreamStateIdle);
}

void VProcessThread::WatchWaiting()
{
    // Driven, no thread polls for the preview's audio: a main-loop timer looks every poll
    // interval and reports no audio where the pump would have.
    platform::runloop::Cancel(waitingWatch);
    waitingWatch = platform::runloop::AddTimer(kPollMs, [this] {
        waitingWatch = 0;
        if (!bDriven || nState.load() != kStreamStateWaiting) return;
        nDrivenSilentMs += kPollMs;
        if (nDrivenSilentMs < static_cast<long long>(kWaitingPollsToNoAudio) * kPollMs) {
            WatchWaiting();
            return;
        }
        // The state is still waiting: no audio reached the chain, so the microphone's callback
        // has posted nothing and does not run (a callback that ran would have made it active).
        nState.store(kStreamStateIdle);
        EvQueuedNotifyData(kStreamStateNoAudio, nullptr, 0);
        EvQueuedNotifyData(kStreamStateIdle, nullptr, 0);
    });
}

void VProcessThread::ThreadFunction()
{
    // Named for profilers and per-thread counters.
    pthread_setname_np(pthread_self(), "quelor-pump");
    if (!Prepare()) return;

    // The input ring's writer sets this after every write: the pump sleeps until input arrives
    // instead of polling. An input that does not come through the ring (a test's own source) never
    // sets it, and the pump then reads every kPollMs, as it would without it.
    LSignalObjectRef arrival = engine.GetInputRing().GetBase()->ring.DataSignal();
    // A capture fragment can be a little under a burst (the server's blocks are its own size): a
    // wake for less than a burst would only wait again. And a chain may leave input in the ring
    // that it cannot turn into output yet (a pitch shifter reads whole frames): the wake waits for
    // what brings the chain itself to a burst, counted from what the ring holds now.
    LSinkToSourceBase& input = *engine.GetInputRing().GetBase();
    auto wakeOnceABurstIsThere = [&](long long available) {
        const long long missing = kMinBurstFrames - std::max(available, 0LL);
        const long long fill = input.ring.GetFill();
        input.nReaderWakeBytes.store(std::min(fill + missing * input.nFrameSize, LSinkToSourceBase::kRingBytes / 2),
                                     std::memory_order_relaxed);
    };
    wakeOnceABurstIsThere(0);
    int waitingPolls = 0, activePolls = 0;
    long long lastShort = -1;
    // Whether a poll interval has gone by since the last one counted: the state's clocks count
    // intervals, however often arriving input wakes the pump.
    bool pollDue = true;
    long long nextPollMs = 0;
    auto waitForInput = [&](long long available) {
        wakeOnceABurstIsThere(available);
        // Input that came before the mark moved did not signal against it.
        if (input.ring.GetFill() < input.nReaderWakeBytes.load(std::memory_order_relaxed))
            ProcessWaitSignal(arrival, kPollMs);
        const long long now = MonotonicMs();
        pollDue = now >= nextPollMs;
        if (pollDue) nextPollMs = now + kPollMs;
    };
    while (!IsToStop()) {
        TakeOffer();
        // Cleared before the input is measured: input arriving after this wakes the next wait.
        arrival.Reset();
        const long long available = source.IsOK() ? source->GetEndSample() - source->GetPositionSample() : 0;
        // A remainder too short for a burst that has not grown since the last poll is all there
        // will be (the recording application went): it counts as no audio, or the stream would
        // stay reported as active for ever.
        const bool stalled = available > 0 && available < kMinBurstFrames && available == lastShort;
        lastShort = available > 0 && available < kMinBurstFrames ? available : -1;
        if (available <= 0 || stalled) {
            const int state = nState.load();
            if (state == kStreamStateUnknown) {
                const enStreamState next = engine.bPreview ? kStreamStateWaiting : kStreamStateIdle;
                nState.store(next);
                Post(next);
                continue;
            }
            if (state == kStreamStateWaiting) {
                if (waitingPolls >= kWaitingPollsToNoAudio) {
                    Post(kStreamStateNoAudio);
                    nState.store(kStreamStateIdle);
                    waitingPolls = 0;
                    Post(kStreamStateIdle);
                } else if (pollDue) {
                    ++waitingPolls;
                }
            } else if (state == kStreamStateIdle) {
                waitingPolls = 0;
            } else {
                if (activePolls >= kActivePollsToIdle || bInputEnded.exchange(false, std::memory_order_acq_rel)) {
                    nState.store(kStreamStateIdle);
                    activePolls = 0;
                    Post(kStreamStateIdle);
                } else if (pollDue) {
                    ++activePolls;
                }
                waitingPolls = 0;
            }
            waitForInput(available);
            continue;
        }
        if (available < kMinBurstFrames) {
            activePolls = 0;
            waitForInput(available);
            continue;
        }
        Burst(available, false);
        activePolls = 0;
    }
    // A chain stopped in the middle of its fade goes back like any other.
    EndFade();
}

void VProcessThread::EvQueuedNotifyData(unsigned int code, const void*, unsigned long)
{
    engine.SetStreamState(static_cast<enStreamState>(code));
    if (engine.pNotify) {
        LDBMultiChannel<LdB<signed char> > levels;
        levels.nChannels = 1;
        levels.Set(0, code == kStreamStateIdle ? -127 : nLevel.load());
        engine.pNotify->vsentfLevel(levels);
    }
}
