#include <llib/devices/lsoundrecorder.h>

#include <platform/audio.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include <llib/data/lsettings.h>
#include <llib/sound/lsoundbuffer.h>
#include <llib/sound/lsoundconvert.h>

namespace pa = platform::audio;

namespace {

constexpr unsigned kDeviceSilentMs = 3000;
constexpr unsigned kStartWaitMs = 5000;
constexpr int kDiscardedBuffers = 5;
constexpr long long kTrimMarginMs = 450;
// Time and level reports reach the notified thread at most this often (a change of state or a
// stop at once): a meter needs no more, and a recorder in small buffers (the engine's microphone,
// a buffer every 6 ms) would otherwise wake that thread for every buffer.
constexpr auto kReportInterval = std::chrono::milliseconds(40);
// A recorder in direct mode whose reports nobody receives (its notify is its own, whose handlers do
// nothing: the live road's microphone) posts none, and its thread only looks this often whether the
// device went silent: a report every 40 ms would wake two threads for nothing.
constexpr unsigned kUnheardWatchMs = 250;
// The recorder carries live audio: real-time where the system grants it (itself or through
// RealtimeKit), else the best nice level it may take.
constexpr int kRecorderPriority = LThread::kPriorityTimeCritical;

// A peak in whole dB: below 4.467e-7 (about -127 dB) silence, else rounded half away from zero.
signed char PeakToDB(float peak) {
    if (!(peak >= 4.467e-7f)) return -127;
    long v = std::lround(20.0 * std::log10((double)peak));
    return (signed char)std::clamp<long>(v, -127, 127);
}

}  // namespace

// ---- Device back end ----

LSoundRecLLCA::LSoundRecLLCA() {
    int index = -1;
    char uid[260];
    LSoundRecordDevice::GetDefaultSoundRecordDevice(index, uid);
    m_device = LSoundRecordDevice(index, 0, LSoundRecordDevice::GetListChannelCount(index) > 1 ? 1 : 0);
}

LSoundRecLLCA::~LSoundRecLLCA() { Close(); }

void LSoundRecLLCA::SetDevice(LSoundRecordDevice const& device) {
    m_device = device;
    if (device.nIndex < 0 || device.nIndex >= LSoundRecordDevice::GetListDeviceCount()) m_device.nIndex = -1;
}

bool LSoundRecLLCA::Open(LSoundSink& sink, LThread*) {
    Close();
    unsigned id = 0;
    if (!LSoundRecordDevice::FindDeviceByIndex(m_device.nIndex, id, nullptr, nullptr)) return false;
    // The stream runs at the rate the device supports nearest to the sink's; the server converts
    // from the device's own rate, which stays as it is.
    const int rate = m_device.GetSupportedSampleRate(sink->GetSampleRate());
    const int n = std::max<int>(1, sink->GetChannels());
    std::vector<int> map(n, -1);
    map[0] = m_device.nChannel;
    if (n >= 2) map[1] = m_device.nChannel2 != m_device.nChannel ? m_device.nChannel2 : -1;
    m_bMonoDuplicate = n > 1 && m_device.nChannel == m_device.nChannel2;
    LSinkConvertRateChannels(rate, (unsigned char)n, sink);

    m_nFramesPerBuffer = m_nRequestedFrames > 0 ? m_nRequestedFrames : std::clamp<std::int64_t>(rate / 10, 512, 8192);
    m_nFramesPerBuffer = std::clamp<std::int64_t>(m_nFramesPerBuffer, pa::kMinBufferFrames, pa::kMaxBufferFrames);
    m_nSamplesPerBuffer = m_nFramesPerBuffer * n;
    m_nBufferCount = (std::uint32_t)std::ceil(4.0 / ((double)m_nFramesPerBuffer / rate));
    m_buffers.reset(new LSoundRecLLCABuffer[m_nBufferCount]);
    for (std::uint32_t i = 0; i < m_nBufferCount; ++i) {
        m_buffers[i].nSamples = m_nSamplesPerBuffer;
        m_buffers[i].nFrames = m_nFramesPerBuffer;
        m_buffers[i].samples.assign((size_t)m_nSamplesPerBuffer, 0);
    }
    m_nChannels = n;
    m_nRate = rate;
    // The capture layer hands over at most this many frames at a time (or a buffer's worth).
    m_directScratch.assign((size_t)std::max<std::int64_t>(m_nFramesPerBuffer, 1024) * n, 0.0f);

    pa::CaptureParams p;
    p.deviceId = id;
    p.rate = rate;
    p.channels = n;
    p.channelMap = map;
    p.fragmentFrames = (int)m_nFramesPerBuffer;
    p.nativeOnPipeWire = m_bNativeOnPipeWire;
    p.drives = m_drives;
    p.onData = [this](const std::int32_t* s, std::size_t frames) { AudioUnitInputCallback(s, frames); };
    m_stream = pa::OpenCapture(p);
    if (!m_stream) {
        Close();
        return false;
    }
    return true;
}

bool LSoundRecLLCA::StartDevice() {
    if (!m_stream) return false;
    for (std::uint32_t i = 0; i < m_nBufferCount; ++i) m_buffers[i].nFilled.store(0);
    m_nReadIndex = m_nWriteIndex = 0;
    m_nWritePartial = 0;
    m_soFilled.Reset();
    m_bRunning = m_stream->Start();
    return m_bRunning;
}

void LSoundRecLLCA::StopDevice() {
    if (m_stream) m_stream->Stop();
    m_bRunning = false;
}

void LSoundRecLLCA::Close() {
    StopDevice();
    m_direct.store(nullptr, std::memory_order_release);
    m_stream.reset();
    m_buffers.reset();
    m_nBufferCount = 0;
    m_nReadIndex = m_nWriteIndex = 0;
    m_nWritePartial = 0;
}

void LSoundRecLLCA::DeliverDirect(LSoundRecDirect& receiver, const std::int32_t* samples, std::size_t frames) {
    const std::size_t room = m_directScratch.size() / (size_t)std::max(1, m_nChannels);
    std::size_t done = 0;
    while (done < frames && room > 0) {
        const std::size_t n = std::min(room, frames - done);
        float* out = m_directScratch.data();
        const std::int32_t* in = samples + done * m_nChannels;
        for (std::size_t i = 0; i < n * m_nChannels; ++i) out[i] = (float)(in[i] / 2147483647.0);
        if (m_bMonoDuplicate)
            for (std::size_t f = 0; f < n; ++f) out[f * m_nChannels + 1] = out[f * m_nChannels];
        receiver.RecDirectData(out, (std::int64_t)n);
        done += n;
    }
}

void LSoundRecLLCA::AudioUnitInputCallback(const std::int32_t* samples, std::size_t frames) {
    if (LSoundRecDirect* receiver = m_direct.load(std::memory_order_acquire)) {
        DeliverDirect(*receiver, samples, frames);
        return;
    }
    if (!m_buffers || m_nBufferCount == 0) return;
    std::size_t done = 0;
    while (done < frames) {
        LSoundRecLLCABuffer& b = m_buffers[m_nWriteIndex];
        if (b.nFilled.load(std::memory_order_acquire) != 0) {
            // The recorder is more than the whole ring behind: drop this block rather than hold up
            // the audio thread.
            m_nOverruns.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        std::size_t n = std::min<std::size_t>(frames - done, (std::size_t)(m_nFramesPerBuffer - m_nWritePartial));
        std::copy(samples + done * m_nChannels, samples + (done + n) * m_nChannels,
                  b.samples.begin() + m_nWritePartial * m_nChannels);
        m_nWritePartial += (std::int64_t)n;
        done += n;
        if (m_nWritePartial == m_nFramesPerBuffer) {
            b.nFilled.store(m_nFramesPerBuffer, std::memory_order_release);
            m_nWritePartial = 0;
            m_nWriteIndex = (m_nWriteIndex + 1) % m_nBufferCount;
            m_soFilled.Set();
        }
    }
}

bool LSoundRecLLCA::TakeBuffer(float* out) {
    LSoundRecLLCABuffer& b = m_buffers[m_nReadIndex];
    std::int64_t frames = b.nFilled.load(std::memory_order_acquire);
    if (frames <= 0) return false;
    const std::int64_t count = frames * m_nChannels;
    const std::int32_t* in = b.samples.data();
    for (std::int64_t i = 0; i < count; ++i) out[i] = (float)(in[i] / 2147483647.0);
    if (m_bMonoDuplicate)
        for (std::int64_t f = 0; f < frames; ++f) out[f * m_nChannels + 1] = out[f * m_nChannels];
    b.nFilled.store(0, std::memory_order_release);
    m_nReadIndex = (m_nReadIndex + 1) % m_nBufferCount;
    return true;
}

bool LSoundRecLLCA::WaitForDataAndRead(LThread& thread, float* out) {
    if (!m_buffers) return false;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeviceSilentMs);
    for (;;) {
        if (thread.IsToStop()) return false;
        m_soFilled.Reset();  // before looking, so a buffer filled meanwhile sets it again
        if (TakeBuffer(out)) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (thread.ProcessWaitSignal(m_soFilled.Ref(), (unsigned)left.count()) == LProcessWaitStop) return false;
    }
}

std::int64_t LSoundRecLLCA::FlushData(float* out) {
    if (!m_buffers) return 0;
    std::int64_t frames = m_buffers[m_nReadIndex].nFilled.load(std::memory_order_acquire);
    if (frames > 0) return TakeBuffer(out) ? frames : 0;
    // With the device stopped, what the callback had begun is taken too.
    if (!m_bRunning && m_nReadIndex == m_nWriteIndex && m_nWritePartial > 0) {
        m_buffers[m_nReadIndex].nFilled.store(m_nWritePartial, std::memory_order_release);
        frames = m_nWritePartial;
        m_nWritePartial = 0;
        m_nWriteIndex = (m_nWriteIndex + 1) % m_nBufferCount;
        return TakeBuffer(out) ? frames : 0;
    }
    return 0;
}

// ---- Recorder ----

template <class Backend>
LSoundRecorderTemplate<Backend>::LSoundRecorderTemplate() : pNotify(this) {}

template <class Backend>
LSoundRecorderTemplate<Backend>::~LSoundRecorderTemplate() {
    Stop();
    ThreadQueuedNotifyDestroy();
    StopThreadNow();
}

template <class Backend>
LDBMultiChannel<LdB<signed char> > LSoundRecorderTemplate<Backend>::GetLevels() const {
    LDBMultiChannel<LdB<signed char> > levels;
    levels.nChannels = m_nLevelChannels.load(std::memory_order_relaxed);
    for (int c = 0; c < levels.nChannels; ++c) levels.levels[c] = m_levelValues[c].load(std::memory_order_relaxed);
    return levels;
}

template <class Backend>
long long LSoundRecorderTemplate<Backend>::SinkLengthMs() const {
    return LSoundConvertSamplesToMS64(m_sink->GetFramesWritten(), m_sink->GetSampleRate());
}

template <class Backend>
void LSoundRecorderTemplate<Backend>::CutSinkTo(long long ms) {
    // Never beyond what was written: a cut only ever shortens the recording.
    long long frame = LSoundConvertMSToSamples64(ms, m_sink->GetSampleRate());
    if (frame < m_sink->GetFramesWritten()) m_sink->Seek(frame);
}

template <class Backend>
bool LSoundRecorderTemplate<Backend>::Start(LSoundSink& sink, LSoundTime maxLength, LdB<signed char> startLevel,
                                            LSoundTime silenceLimit, unsigned short flags) {
    if (m_nState.load() != kStateStopped) Stop();
    if (sink.IsError()) return false;
    StopThreadNow();  // a thread that ended by itself is joined before it is started again
    m_sink = sink;
    m_nChannels = std::max<int>(1, m_sink->GetChannels());
    m_nStartLevel = startLevel.GetValue();
    m_nStopLevel = m_nStartLevel > -123 ? (signed char)(m_nStartLevel - 4) : (signed char)-127;
    m_nPosition = SinkLengthMs();
    m_nLastLoud = m_nPosition;
    m_nMaxLength = maxLength;
    m_nSilenceLimit = silenceLimit;
    m_nFlags = flags;
    m_bStopRequested = false;
    m_bDataReady = false;
    m_bStateChanged = false;
    m_nState = (flags & kFlagRecordAtOnce) ? kStateRecording : kStateWaiting;
    m_soStarted.Reset();
    if (flags & kFlagGoGate)
        soGo.Reset();
    else
        soGo.Set();
    if (!LThread::Start(LThread::GetPriority(pthread_self())) || !m_soStarted.WaitSignal(kStartWaitMs)) {
        if (!IsRunning()) {
            m_nState = kStateStopped;
            m_sink.Close();
        }
        return false;
    }
    int state = m_nState.load();
    if (state == kStateRecording) {
        pNotify->srntfRecord(nNotifyID);
        return true;
    }
    if (state == kStateWaiting) {
        pNotify->srntfWait(nNotifyID);
        return true;
    }
    StopThreadNow();
    m_sink.Close();
    return false;
}

template <class Backend>
void LSoundRecorderTemplate<Backend>::Stop() {
    if (m_nState.load() == kStateStopped) return;
    StopThreadNow();
    m_sink.Close();
    m_nPosition = 0;
    m_nState = kStateStopped;
    pNotify->srntfStop(nNotifyID);
}

template <class Backend>
void LSoundRecorderTemplate<Backend>::EvNotify() {
    if (m_bStopRequested.exchange(false)) {
        Stop();
        return;
    }
    if (m_bDataReady.exchange(false)) {
        pNotify->srntfTime(LSoundTime(m_nPosition.load()), nNotifyID);
        pNotify->srntfLevel(GetLevels(), nNotifyID);
    }
    if (m_bStateChanged.exchange(false)) {
        int state = m_nState.load();
        if (state == kStateWaiting)
            pNotify->srntfWait(nNotifyID);
        else if (state == kStateRecording)
            pNotify->srntfRecord(nNotifyID);
    }
}

template <class Backend>
void LSoundRecorderTemplate<Backend>::MeasureLevels(const float* buffer, std::int64_t frames,
                                                    LDBMultiChannel<LdB<signed char> >& out) const {
    out.nChannels = (std::uint8_t)m_nChannels;
    for (int c = 0; c < m_nChannels && c < 256; ++c)
        out.levels[c] = PeakToDB(GetBufferPeakChan(c, buffer, frames, m_nChannels));
}

template <class Backend>
void LSoundRecorderTemplate<Backend>::PublishLevels(const LDBMultiChannel<LdB<signed char> >& levels) {
    for (int c = 0; c < levels.nChannels; ++c) m_levelValues[c].store(levels.levels[c], std::memory_order_relaxed);
    m_nLevelChannels.store(levels.nChannels, std::memory_order_relaxed);
    m_bDataReady = true;
}

// On the capture thread: the block goes into the sink (which never waits) and its levels are kept.
template <class Backend>
void LSoundRecorderTemplate<Backend>::RecDirectData(const float* samples, std::int64_t frames) {
    LDBMultiChannel<LdB<signed char> > levels;
    MeasureLevels(samples, frames, levels);
    m_sink->Write(samples, frames);
    m_nPosition = SinkLengthMs();
    PublishLevels(levels);
    m_nDirectBlocks.fetch_add(1, std::memory_order_release);
}

template <class Backend>
void LSoundRecorderTemplate<Backend>::RunDirect() {
    // Nothing ever sets this: the wait ends on the thread's stop or at the next report.
    LSignalObject tick;
    std::uint64_t seen = m_nDirectBlocks.load(std::memory_order_acquire);
    auto lastData = std::chrono::steady_clock::now();
    for (;;) {
        const bool heard = pNotify != this;
        const unsigned wait = heard ? unsigned(kReportInterval.count()) : kUnheardWatchMs;
        if (ProcessWaitSignal(tick.Ref(), wait) == LProcessWaitStop || IsToStop()) return;
        const auto now = std::chrono::steady_clock::now();
        const std::uint64_t blocks = m_nDirectBlocks.load(std::memory_order_acquire);
        if (blocks != seen) {
            seen = blocks;
            lastData = now;
        } else if (now - lastData > std::chrono::milliseconds(kDeviceSilentMs)) {
            return;  // the device went silent, as the ring's reader would find
        }
        if (heard && m_bDataReady.load()) PostQueueNotify();
    }
}

namespace {
signed char Overall(const LDBMultiChannel<LdB<signed char> >& l) {
    if (l.nChannels == 0) return -127;
    if (l.nChannels == 1) return l.levels[0];
    return std::max(l.levels[0], l.levels[1]);
}
}  // namespace

template <class Backend>
void LSoundRecorderTemplate<Backend>::ThreadFunction() {
    pthread_setname_np(pthread_self(), "quelor-record");
    if (!m_backend.Open(m_sink, this)) {
        m_sink.Close();
        m_nState = kStateStopped;
        m_soStarted.Set();
        return;
    }
    const std::int64_t samples = m_backend.GetSamplesPerBuffer();
    std::vector<float> current((size_t)samples, 0.0f), previous((size_t)samples, 0.0f);
    bool havePrevious = false;

    if (m_nFlags & kFlagGoGate) {
        m_soStarted.Set();
        if (ProcessWaitSignal(soGo.Ref(), LWaitForever) != LProcessWaitSignaled) {
            m_backend.Close();
            m_sink.Close();
            m_nState = kStateStopped;
            return;
        }
    }
    SetPriority(kRecorderPriority);
    const bool direct = (m_nFlags & kFlagDirect) && (m_nFlags & kFlagRecordAtOnce) && m_nMaxLength <= 0;
    if (direct) m_backend.SetDirect(this);
    m_backend.StartDevice();
    if (!(m_nFlags & kFlagGoGate)) m_soStarted.Set();
    if (direct) {
        RunDirect();
        // Once delivery has stopped, the callback has returned and takes the ring again.
        m_backend.StopDevice();
        m_backend.SetDirect(nullptr);
        m_sink.Close();
        m_backend.Close();
        m_nState = kStateStopped;
        return;
    }

    int discard = (m_nFlags & kFlagRecordAtOnce) ? 0 : kDiscardedBuffers;
    const std::int64_t F = std::min<std::int64_t>(m_backend.GetFramesPerBuffer(), 8192);
    const std::int64_t half = F / 2;
    LDBMultiChannel<LdB<signed char> > levels;
    auto nextReport = std::chrono::steady_clock::now();
    while (m_backend.WaitForDataAndRead(*this, current.data())) {
        if (discard > 0) {
            --discard;
            continue;
        }
        MeasureLevels(current.data(), F, levels);
        const signed char L = Overall(levels);
        const int state = m_nState.load();
        if (state == kStateWaiting) {
            if (L < m_nStartLevel) {
                std::copy(current.begin(), current.end(), previous.begin());
                havePrevious = true;
            } else {
                // A loud first half means the sound began near the buffer's start: half a buffer of
                // what came before goes in as lead-in.
                LDBMultiChannel<LdB<signed char> > firstHalf;
                MeasureLevels(current.data(), half, firstHalf);
                if (havePrevious && Overall(firstHalf) >= m_nStartLevel)
                    m_sink->Write(previous.data() + half * m_nChannels, F - half);
                m_sink->Write(current.data(), F);
                m_nLastLoud = SinkLengthMs();
                m_nPosition = m_nLastLoud;
                m_nState = kStateRecording;
                m_bStateChanged = true;
            }
        } else if (state == kStateRecording) {
            m_sink->Write(current.data(), F);
            const long long P = SinkLengthMs();
            if (L >= m_nStopLevel) {
                m_nLastLoud = P;
                m_nPosition = P;
            } else if (P - m_nLastLoud > m_nSilenceLimit) {
                // Back to waiting: the silence is cut 450 ms after the position reached before this
                // buffer, which keeps the last loud sound.
                CutSinkTo(m_nPosition.load() + kTrimMarginMs);
                m_nPosition = SinkLengthMs();
                m_nState = kStateWaiting;
                std::copy(current.begin(), current.end(), previous.begin());
                havePrevious = true;
                m_bStateChanged = true;
            } else {
                m_nPosition = P;
            }
            if (m_nMaxLength > 0 && P > m_nMaxLength) m_bStopRequested = true;
        }
        PublishLevels(levels);
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextReport || m_bStateChanged.load() || m_bStopRequested.load()) {
            nextReport = now + kReportInterval;
            PostQueueNotify();
        }
    }

    m_backend.StopDevice();
    if (m_nState.load() == kStateRecording) {
        std::int64_t frames;
        while ((frames = m_backend.FlushData(current.data())) > 0) m_sink->Write(current.data(), frames);
    }
    char autotrim[260];
    LUserSettingGetString("Recorder", "Autotrim", "", autotrim);
    if (autotrim[0] != 0 && autotrim[0] != '0') CutSinkTo(m_nLastLoud + kTrimMarginMs);
    m_sink.Close();
    m_backend.Close();
    // Stopped is shown only once the sink and the device are let go.
    m_nState = kStateStopped;
}

template class LSoundRecorderTemplate<LSoundRecLLCA>;
