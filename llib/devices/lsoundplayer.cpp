/*
 * Plays a sound source through a ring buffer that sits between two sides running at their own
 * pace. A feeder thread reads the source, wrapped in a peak limiter where needed and in the
 * cross-fade, and writes short pieces into the ring; the stream's callback takes them out, meters
 * them, applies the gain and converts them to 32-bit integers. A second thread, the done handler,
 * turns render signals into feeder wake-ups and queued notifications, which EvNotify passes to the
 * receiver. The feeder must be stopped, or held off by Lock, before the source is replaced or
 * moved.
 */
#include <llib/devices/lsoundplayer.h>

#include <platform/audio.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include <llib/core/llock.h>
#include <llib/sound/lsoundbuffer.h>
#include <llib/effects/lsppeaklimit.h>

namespace pa = platform::audio;

namespace {

constexpr float kPeakLimit = kPeakLimitFullScale;  // 0.999969482421875
constexpr unsigned kPlayWaitMs = 5000;
// An upper bound for one wait, not a pace: after a timeout the loops look at their stop request
// and state again.
constexpr unsigned kFeederWaitMs = 1000;
constexpr int kStreamingPollMs = 150;
constexpr int kFeederPriority = 20;

// An interrupted nanosleep writes the time left back into ts, so the loop sleeps only the rest.
// 1500 ms becomes 1 s and 500000000 ns. The argument must not be negative, as nanosleep would
// refuse it on each pass and the loop would not end.
void SleepMs(int ms) {
    timespec ts{ms / 1000, (long)(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

// The product is formed in double because a float cannot hold 2147483647 and would round it up
// past the integer range. 0.5 gives 1073741824 and -1.0 gives -2147483647, so both signs reach the
// same size.
std::int32_t ToInt32(float v) {
    // Past full scale the sample is held at full scale rather than wrapping around.
    double d = std::clamp((double)v, -1.0, 1.0) * 2147483647.0;
    return (std::int32_t)std::lround(d);
}

// Frames left in a source; `unlimited` when end - position overflows.
std::int64_t Remaining(LSoundSourceBase* s, bool& unlimited) {
    // The result is negative when the position is past the end, so callers must treat that as
    // nothing left.
    long long r;
    unlimited = __builtin_sub_overflow(s->GetEndSample(), s->GetPositionSample(), &r);
    return unlimited ? LLONG_MAX : r;
}

}  // namespace

// ---- Ring ----

LCARingBuffer::LCARingBuffer(std::uint64_t capacitySamples, std::int64_t chunkFrames)
    : m_nCapacity(capacitySamples),
      m_ring((long long)capacitySamples - 1),
      m_nCapacityFrames(capacitySamples),
      m_nChunkFrames(chunkFrames) {
    SetChannels(1);
}

// Sizes the scratch buffers for one chunk of interleaved samples and resets the ring, so queued
// sound is lost. The back end holds its mutex around this call to keep the render callback out.
// The lower bound of 1 keeps the divisions by m_nChannels valid, and 255 lets the count fit the
// byte in the level records. A capacity of 65536 samples would be 32768 frames in stereo.
void LCARingBuffer::SetChannels(int channels) {
    m_nChannels = std::clamp(channels, 1, 255);
    m_nCapacityFrames = m_nCapacity / (std::uint64_t)m_nChannels;
    m_readScratch.assign((size_t)m_nChunkFrames * m_nChannels, 0.0f);
    m_writeScratch.assign((size_t)m_nChunkFrames * m_nChannels, 0.0f);
    m_ring.Reset();
}

std::int64_t LCARingBuffer::GetQueuedFrames() const { return m_ring.GetFill() / m_nChannels; }

std::int64_t LCARingBuffer::GetFreeFrames() const { return m_ring.GetSpace() / m_nChannels; }

void LCARingBuffer::Empty() { m_ring.Clear(); }

void LCARingBuffer::DropQueuedBeyond(std::int64_t frames) { m_ring.DropNewest(frames * m_nChannels); }

// Writes up to the given number of frames, cut to what the source has left, or silence when source
// is null. It does not look at the free space, so the caller must make sure of it beforehand, as
// the feeder does with IsNextBufferReady.
void LCARingBuffer::Write(LSoundSourceBase* source, std::int64_t frames) {
    if (source) {
        bool unlimited;
        std::int64_t left = Remaining(source, unlimited);
        if (!unlimited) frames = std::min(frames, std::max<std::int64_t>(left, 0));
    }
    while (frames > 0) {
        // The scratch buffer holds one chunk, so longer requests go through it in pieces.
        std::int64_t n = std::min(frames, m_nChunkFrames);
        const std::uint64_t count = (std::uint64_t)n * m_nChannels;
        if (source)
            source->Read(m_writeScratch.data(), n);
        else
            std::fill(m_writeScratch.begin(), m_writeScratch.begin() + (long)count, 0.0f);
        m_ring.Write(m_writeScratch.data(), (long long)count);
        soWritten.Set();
        frames -= n;
    }
}

// Delivers exactly the asked number of frames, with zeros where the ring runs short. The byte
// count is added to, not set, so the caller starts it at 0. When the request spans several chunks,
// levels keeps those of the last one.
void LCARingBuffer::Read(std::int32_t* out, std::uint64_t& bytes, std::int64_t frames, float gain,
                         LDBMultiChannel<LdB<signed char> >& levels) {
    levels.nChannels = (std::uint8_t)m_nChannels;
    while (frames > 0) {
        std::int64_t n = std::min(frames, m_nChunkFrames);
        const std::uint64_t count = (std::uint64_t)n * m_nChannels;
        float* s = m_readScratch.data();
        const long long got = m_ring.Read(s, (long long)count);
        std::fill(s + got, s + count, 0.0f);
        soRead.Set();
        for (int c = 0; c < m_nChannels && c < 256; ++c) {
            // The factor 2 puts a full-scale sine at 0 dB: its mean square is 0.5, and the
            // logarithm of 1 is 0. A half-scale sine has 0.125, which gives -6.02 and is cut to
            // -6. Silence has no logarithm and stays at -127.
            double m = GetBufferMeanSquareChan(c, s, n, m_nChannels);
            signed char level = -127;
            if (m > 0) {
                double d = std::trunc(10.0 * std::log10(2.0 * m));
                level = d >= 127 ? (signed char)127 : d <= -127 ? (signed char)-127 : (signed char)d;
            }
            levels.levels[c] = level;
        }
        // The gain comes after the metering, so the levels show the source and not the chosen
        // volume.
        for (std::uint64_t i = 0; i < count; ++i) out[i] = ToInt32(s[i] * gain);
        out += count;
        bytes += count * sizeof(std::int32_t);
        frames -= n;
    }
}

// ---- Back end ----

LSoundPlayerLLCA::LSoundPlayerLLCA(LSignalObjectRef dataWritten, LSignalObjectRef feederFinished)
    : m_soDataWritten(dataWritten),
      m_soFeederFinished(feederFinished),
      m_ring(kRingSamples, kChunkFrames),
      m_cue((size_t)kCueFrames * 256, 0),
      m_cueScratch((size_t)kCueFrames * 256, 0.0f) {
    // Without a default output the index becomes -1, which makes CreateStream fail until SetDevice
    // names another device.
    if (LSoundPlayDevice::GetListDeviceIDAtIndex(0) < 0) m_device.nIndex = -1;
}

// The stream's callback holds a bare pointer to this object, so the stream has to go before the
// ring and the mutexes it uses.
LSoundPlayerLLCA::~LSoundPlayerLLCA() {
    Stop();
    CloseAudioUnit();
}

LDBMultiChannel<LdB<signed char> > LSoundPlayerLLCA::GetLevels() const {
    std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(m_levelsMutex));
    return m_levels;
}

bool LSoundPlayerLLCA::CreateStream() {
    // The device of index 0 is the default output (id 0 asks the server for it); -1 names none.
    long id = m_device.nIndex == 0 ? 0 : LSoundPlayDevice::GetListDeviceIDAtIndex(m_device.nIndex);
    if (id < 0) return false;
    pa::PlaybackParams p;
    p.deviceId = (std::uint32_t)id;
    p.rate = m_nRate;
    p.channels = m_nChannels;
    // The first two entries are the chosen device channels and the rest map straight through: four
    // channels with 2 and 3 chosen give 2, 3, 2, 3. Mono leaves the map empty.
    if (m_nChannels >= 2) {
        p.channelMap.push_back(m_device.nChannel);
        p.channelMap.push_back(m_device.nChannel2);
        for (int c = 2; c < m_nChannels; ++c) p.channelMap.push_back(c);
    }
    // At 44100 Hz these are 1764 and 441 frames. The lower bounds take over only below 1600 Hz.
    p.targetFrames = std::max(64, m_nRate / 25);   // 40 ms queued in the server
    p.requestFrames = std::max(16, m_nRate / 100);  // asked for in steps of 10 ms
    p.startPaused = true;
    p.onRender = [this](std::int32_t* out, std::size_t frames) { return RenderData(out, frames); };
    m_stream = pa::OpenPlayback(p);
    if (!m_stream) return false;
    m_nStreamRate = m_nRate;
    m_nStreamChannels = m_nChannels;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // If the stream asks for 441 frames at a time, the lag is 1764 frames. The resync and write
    // cursor calculations treat that much of the queue as already due for rendering.
    m_ring.nRenderLag = 4 * (std::int64_t)m_stream->RequestFrames();
    return true;
}

// An open stream is kept and only flushed, without a look at its format. A caller with a new
// format must close it first, as Init does.
bool LSoundPlayerLLCA::OpenAudioUnit() {
    if (m_stream) {
        m_stream->Flush();
        return true;
    }
    return CreateStream();
}

void LSoundPlayerLLCA::CloseAudioUnit() {
    m_stream.reset();
    m_nStreamRate = m_nStreamChannels = 0;
}

// The new stream starts paused, so a caller that was playing must start it again. On failure there
// is no stream at all.
bool LSoundPlayerLLCA::SetFormat() {
    // A stream's format is fixed when it is made: a new format is a new stream.
    CloseAudioUnit();
    return CreateStream();
}

void LSoundPlayerLLCA::MapChannels() {
    // Entry 0 is the chosen channel; a second, equal channel of a stereo (or wider) source moves
    // next to it, so the two source channels never land on one speaker.
    if (m_nChannels >= 2) {
        // A choice of 3 and 3 becomes 3 and 2; 0 and 0 becomes 0 and 1, because there is no
        // channel below 0.
        if (m_device.nChannel2 == m_device.nChannel)
            m_device.nChannel2 = m_device.nChannel == 0 ? 1 : m_device.nChannel - 1;
    } else {
        m_device.nChannel2 = m_device.nChannel;
    }
}

// About a thirtieth of a second, 1470 frames at 44100 Hz, unless the chunk or the rest of the
// source is shorter. A position past the end gives 0.
std::int64_t LSoundPlayerLLCA::FirstWriteFrames() const {
    bool unlimited;
    std::int64_t left = Remaining(m_source.Get(), unlimited);
    return std::max<std::int64_t>(0, std::min<std::int64_t>({(std::int64_t)m_nRate / 30, left, kChunkFrames}));
}

void LSoundPlayerLLCA::SetSoundSource(LSoundSource& source) {
    if (!source.IsOK()) return;
    const int rate = source->GetSampleRate(), channels = source->GetChannels();
    // With an unchanged format the stream and the queued sound stay, and only the source is
    // swapped under the mutex.
    if (rate == m_nRate && channels == m_nChannels && (!m_stream || (rate == m_nStreamRate && channels == m_nStreamChannels))) {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_source = source;
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_ring.SetChannels(channels);
        // The levels mutex is taken inside m_mutex here, in Init and in RenderData; keep that
        // order, or two threads could block each other.
        std::lock_guard<std::mutex> levelsLock(m_levelsMutex);
        m_levels.nChannels = (std::uint8_t)channels;
        m_nRate = rate;
        m_nChannels = channels;
        m_source = source;
    }
    if (m_stream) {
        MapChannels();
        if (!SetFormat()) return;
        // The ring was reset with the new channel count, so it gets a first piece from the new
        // source before the stream runs again.
        if (m_ring.GetFreeFrames() >= kChunkFrames) {
            m_ring.Write(m_source.Get(), FirstWriteFrames());
            RecomputePosition();
        }
        // SetFormat leaves a paused stream, so playback that was under way has to be resumed here.
        if (m_bPlaying && !(m_nFlags & kPaused)) m_stream->Play();
    }
}

void LSoundPlayerLLCA::SetDevice(LSoundPlayDevice const& device) {
    if (device.nIndex != m_device.nIndex) {
        CloseAudioUnit();
        m_device = device;
        // A new stream is made only while a source is loaded. The player stops the back end first,
        // which closes the source, so there the stream waits for the next Init.
        if (m_source.IsOK() && OpenAudioUnit()) MapChannels();
    } else if (device.nChannel != m_device.nChannel || device.nChannel2 != m_device.nChannel2) {
        m_device = device;
        // The channel pair must be settled before SetFormat, because the map is read when the
        // stream is made.
        MapChannels();
        if (m_stream) SetFormat();
    }
}

// Brings the ring, the rate and the stream to the source's format, in that order, and keeps the
// start mode for Start. On failure there is no stream, and the feeder pointer is not updated.
bool LSoundPlayerLLCA::Init(LSoundSource& source, unsigned short startMode, LThread* feeder) {
    m_nStartMode = startMode;
    if (source.IsOK()) {
        // The stream is made in the source's format at once (it cannot change later without a new
        // stream).
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (source->GetChannels() != m_nChannels) m_ring.SetChannels(source->GetChannels());
        m_nRate = source->GetSampleRate();
        m_nChannels = source->GetChannels();
        std::lock_guard<std::mutex> levelsLock(m_levelsMutex);
        m_levels.nChannels = (std::uint8_t)m_nChannels;
    }
    MapChannels();
    if (m_stream && (m_nStreamRate != m_nRate || m_nStreamChannels != m_nChannels)) CloseAudioUnit();
    if (!OpenAudioUnit()) return false;
    m_nPosition = source->GetPositionSample();
    // The format already matches by now, so this call takes the short path and just stores the
    // source.
    SetSoundSource(source);
    m_pFeeder = feeder;
    return true;
}

// Mode 1 leaves the stream paused, and a later Play begins the sound; other modes play at once.
// The mode is used up here, so the next Start without an Init plays.
void LSoundPlayerLLCA::Start() {
    if (m_nStartMode == 1) {
        if (m_stream) m_stream->Pause();
        m_nFlags |= kPaused;
    } else {
        Play();
    }
    m_nStartMode = 0;
}

// With an empty ring it waits up to 5 seconds for the feeder's first data, so the feeder must be
// running or have finished already. A timeout is recorded as kErrorNoData; a feeder that ended
// without queuing anything leaves the stream as it was.
void LSoundPlayerLLCA::Play() {
    if (!m_stream) return;
    m_ring.soWritten.Reset();
    if (m_ring.GetQueuedFrames() == 0) {
        if (!m_soDataWritten.WaitSignalDual(m_soFeederFinished, kPlayWaitMs)) {
            m_nError = kErrorNoData;
            return;
        }
        if (m_soFeederFinished.IsSignaled() && m_ring.GetQueuedFrames() == 0) return;
    }
    m_nFlags &= ~kPaused;
    m_stream->Play();
    m_bPlaying = true;
}

void LSoundPlayerLLCA::Pause() {
    if (m_stream) m_stream->Pause();
    m_nFlags |= kPaused;
}

// While the mutex is held, a callback that comes in gives silence instead of reading the ring. The
// source is closed at the end, so methods that use it, such as GetEnd, need a new one first.
void LSoundPlayerLLCA::Stop() {
    if (m_stream) {
        m_stream->Pause();
        m_stream->Flush();
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_ring.Empty();
    m_bPlaying = false;
    m_nFlags &= ~(unsigned)kCueing;
    m_source.Close();
}

void LSoundPlayerLLCA::RecomputePosition() { m_nPosition = _GetPositionSample(); }

// The source has been read ahead of what is rendered, so the queued frames are taken off. A source
// at 10000 with 1470 frames queued is at 8530, if AdjustRelativeOffset returns the offset
// unchanged. Frames already handed to the stream are not taken off.
long long LSoundPlayerLLCA::_GetPositionSample() {
    long long pos = m_source->GetPositionSample();
    long long queued = m_bPlaying ? m_ring.GetQueuedFrames() : 0;
    return pos + m_source->AdjustRelativeOffset(-queued, pos);
}

long long LSoundPlayerLLCA::GetLagToPlayCursor() { return m_ring.GetQueuedFrames(); }

// With 3000 frames queued and a render lag of 1764, 1236 remain; a queue shorter than the lag
// gives 0.
long long LSoundPlayerLLCA::GetLagToWriteCursor() {
    return std::max<long long>(0, m_ring.GetQueuedFrames() - m_ring.nRenderLag);
}

LSoundTime LSoundPlayerLLCA::GetEnd() const {
    int rate = m_source->GetSampleRate();
    if (rate <= 0) return 0;
    return LSoundConvertSamplesToMS64(m_source->GetEndSample(), rate);
}

// The frame argument is not used: the player has moved the source before this call. Here the old
// sound is dropped and a first piece is read from the new place.
void LSoundPlayerLLCA::Seek(long long) {
    m_ring.Empty();
    m_ring.Write(m_source.Get(), FirstWriteFrames());
    RecomputePosition();
}

bool LSoundPlayerLLCA::IsNextBufferReady() {
    // The reset comes before the test, so a read that falls between them leaves the signal set.
    m_ring.soRead.Reset();
    return m_ring.GetFreeFrames() >= kChunkFrames;
}

// Writes at most a thirtieth of a second per call, 1470 frames at 44100 Hz, so a longer request
// takes several rounds of the feeder. The feeder asks for no more than a chunk, the space that
// IsNextBufferReady has checked.
void LSoundPlayerLLCA::WriteBuffer(long long frames) {
    m_ring.Write(m_source.Get(), std::min<long long>(frames, m_nRate / 30));
    RecomputePosition();
}

bool LSoundPlayerLLCA::PlayRemainingBuffer() {
    RecomputePosition();
    return m_ring.GetQueuedFrames() >= 1;
}

// Waits for the next render report, not for an empty ring. False means that there is no feeder or
// that it is to stop; a timeout just starts another wait.
bool LSoundPlayerLLCA::WaitForEmptyBuffer() {
    for (;;) {
        if (!m_pFeeder || m_pFeeder->IsToStop()) return false;
        // The feeder's stop request wakes the wait too, so stopping never waits a whole step.
        if (m_soRendered.WaitSignalDual(m_pFeeder->GetStopSignal(), kFeederWaitMs) && m_soRendered.IsSignaled()) {
            m_soRendered.Reset();
            return true;
        }
    }
}

void LSoundPlayerLLCA::Cue() {
    if (m_stream) m_stream->Pause();
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_ring.Empty();
        m_bPlaying = false;
    }
    // The source had been read ahead, so it goes back to the play position before the cue piece is
    // taken.
    m_source->Seek(m_nPosition.load());
    WriteCueBuffer();
    m_nFlags |= kCueing;
    Play();
}

// Passes a short piece through the ring to get it metered, scaled and converted, then keeps it in
// m_cue. The gain of this moment is part of it, so a later volume change shows only after the next
// cue. The position is set back to the start of the piece: from 5000, reading 1470 frames moves
// the source to 6470, and the position returns to 5000.
void LSoundPlayerLLCA::WriteCueBuffer() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_ring.Write(m_source.Get(), std::min<long long>(m_nRate / 30, kCueFrames));
    std::int64_t frames = std::min<std::int64_t>(kCueFrames, m_ring.GetQueuedFrames());
    m_nCueBytes = 0;
    LDBMultiChannel<LdB<signed char> > levels;
    m_ring.Read(m_cue.data(), m_nCueBytes, frames, m_fPlayGain, levels);
    long long pos = m_source->GetPositionSample();
    m_nPosition = pos + m_source->AdjustRelativeOffset(-frames, pos);
}

// Leaves m_mutex locked until ResyncFinish, which must follow on the same thread, with
// ResyncBuffer between them. Callbacks in that time give silence. The pending count is the part of
// the queue within the render lag.
void LSoundPlayerLLCA::ResyncStart() {
    m_mutex.lock();
    m_bResync = true;
    m_nResyncPending = std::min<std::int64_t>(m_ring.nRenderLag, m_ring.GetQueuedFrames());
}

void LSoundPlayerLLCA::ResyncBuffer(bool refill) {
    m_nPosition = std::max<long long>(0, m_source->GetPositionSample());
    m_ring.DropQueuedBeyond(m_nResyncPending);
    m_bResync = false;
    if (refill) m_ring.Write(m_source.Get(), FirstWriteFrames());
}

void LSoundPlayerLLCA::ResyncFinish() {
    RecomputePosition();
    m_mutex.unlock();
}

// Queued samples are stored without gain, so a change is heard from the next rendered block on,
// including sound already in the ring.
void LSoundPlayerLLCA::SetPlayVolumeStandard(LdB<signed char> const& level) {
    m_nVolume = level.GetValue();
    // Below -47 dB the output is silent; above, the level's linear gain.
    m_fPlayGain = m_nVolume < -47 ? 0.0f : level.GetGain();
}

// Called by the stream for each block. It returns the number of frames filled, which can be less
// than asked when the ring runs short; an empty ring gives a full block of silence instead.
std::size_t LSoundPlayerLLCA::RenderData(std::int32_t* out, std::size_t frames) {
    LRealtimeStageScope stage(kRealtimeStageRender);
    std::unique_lock<std::recursive_mutex> lock(m_mutex, std::try_to_lock);
    const int ch = m_ring.GetChannels();
    if (!lock.owns_lock()) {
        // Stop, cue or resync is under way on another thread: this block is silence rather than
        // a wait for it.
        std::fill(out, out + frames * ch, 0);
        return frames;
    }
    if (m_nFlags & kCueing) {
        // Each call starts again at the beginning of the cue piece, so it repeats until cueing
        // ends. 11760 bytes in stereo are 1470 frames.
        std::size_t n = std::min<std::size_t>(frames, m_nCueBytes / sizeof(std::int32_t) / ch);
        if (n == 0) {
            std::fill(out, out + frames * ch, 0);
            return frames;
        }
        std::copy(m_cue.begin(), m_cue.begin() + (long)(n * ch), out);
        return n;
    }
    m_ring.soWritten.Reset();
    std::int64_t n = std::min<std::int64_t>((std::int64_t)frames, m_ring.GetQueuedFrames());
    LDBMultiChannel<LdB<signed char> > levels;
    levels.nChannels = (std::uint8_t)ch;
    std::size_t filled = frames;
    if (n > 0) {
        std::uint64_t bytes = 0;
        m_ring.Read(out, bytes, n, m_fPlayGain, levels);
        filled = (std::size_t)n;
    } else {
        std::fill(out, out + frames * ch, 0);
        for (int c = 0; c < ch && c < 256; ++c) levels.levels[c] = -127;
    }
    if (m_bResync) m_nResyncPending = std::max<std::int64_t>(0, m_nResyncPending - (std::int64_t)frames);
    m_nAccFrames += (std::int64_t)frames;
    m_nAccCallbacks += 1;
    // Levels are averaged as amplitudes, not as decibels: blocks at 0 and -20 dB add 1.0 and 0.1,
    // and their mean of 0.55 is reported as -5 dB.
    for (int c = 0; c < ch && c < 256; ++c) m_accLevels[c] += std::pow(10.0, levels.levels[c] / 20.0);
    // A report is due after a thirtieth of a second or at a short block. At 44100 Hz with blocks
    // of 441 frames, the fourth block, at 1764 frames, passes the limit of 1470.
    if (m_nAccFrames < m_nRate / 30 && filled == frames) return filled;
    // GetLevels copying the levels at this moment only costs this report; the next one comes.
    std::unique_lock<std::mutex> levelsLock(m_levelsMutex, std::try_to_lock);
    if (levelsLock.owns_lock()) m_levels.nChannels = (std::uint8_t)ch;
    for (int c = 0; c < ch && c < 256; ++c) {
        double avg = m_accLevels[c] / (double)m_nAccCallbacks;
        signed char level = -127;
        if (avg > 0) {
            long d = std::lround(20.0 * std::log10(avg));
            level = d >= 127 ? (signed char)127 : d <= -127 ? (signed char)-127 : (signed char)d;
        }
        if (levelsLock.owns_lock()) m_levels.levels[c] = level;
        // Cleared even if the levels could not be stored, so that the next report starts from
        // zero.
        m_accLevels[c] = 0;
    }
    m_soRendered.Set();
    m_nAccFrames = 0;
    m_nAccCallbacks = 0;
    return filled;
}

// ---- Player ----

template <class Backend>
LSoundPlayerTemplate<Backend>::LSoundPlayerTemplate()
    : pNotify(this), m_backend(m_soDataWritten.Ref(), m_soFeederFinished.Ref()), m_doneHandler(*this) {}

// Both threads use the back end, so they must have ended before the members are destroyed.
template <class Backend>
LSoundPlayerTemplate<Backend>::~LSoundPlayerTemplate() {
    Stop();
    ThreadQueuedNotifyDestroy();
    StopThreadNow();
    m_doneHandler.StopThreadNow();
}

// While this is held the feeder waits at the top of its loop, and SetSoundSource may swap the
// source during playback. Unlock without a Lock does nothing.
template <class Backend>
void LSoundPlayerTemplate<Backend>::Lock() {
    m_mutex.lock();
    m_bLocked = true;
}

template <class Backend>
void LSoundPlayerTemplate<Backend>::Unlock() {
    if (!m_bLocked) return;
    m_bLocked = false;
    m_mutex.unlock();
}

template <class Backend>
void LSoundPlayerTemplate<Backend>::StopFeeder() {
    // A feeder blocked on m_mutex could not reach its stop check, so the lock is given up first.
    Unlock();
    StopThreadNow();
}

template <class Backend>
LSoundSource LSoundPlayerTemplate<Backend>::Prepare(LSoundSource& source) {
    // A source that may pass full scale (an unknown maximum counts as such) plays through the peak
    // limiter; the output conversion also holds stray samples at full scale.
    if (source->GetMaxAmplitude() > kPeakLimit) return LSoundSource(new LSRCPeakLimit(source, kPeakLimit));
    return source;
}

// Ends the current playback, then builds the chain of limiter, cross-fade and back end for the new
// source. A receiver that saw a play notification gets the stop for it before the new one. On
// failure nothing is left playing.
template <class Backend>
bool LSoundPlayerTemplate<Backend>::Start(LSoundSource& source, unsigned short startMode) {
    StopFeeder();
    m_backend.Stop();
    m_source.Close();
    m_crossFade.Clear();
    m_bFinished = false;
    m_bPending = false;
    if (m_bStarted) {
        m_bStarted = false;
        Receiver().spntfStop(nNotifyID);
    }
    if (!source.IsOK()) return false;
    LSoundSource prepared = Prepare(source);
    m_source = m_crossFade.OpenSource(prepared);
    if (!m_source.IsOK()) {
        m_source.Close();
        return false;
    }
    if (!m_backend.Init(m_source, startMode, this)) {
        m_source.Close();
        return false;
    }
    m_backend.PrefillBuffer();
    // The last feeder left this signal set, and Play would take it as the end of the new sound.
    m_soFeederFinished.Reset();
    m_bFeederBoosted = false;
    m_bDoneBoosted = false;
    // The feeder starts before the back end because Play may wait for its data.
    LThread::Start(kFeederPriority);
    m_backend.Start();
    if (!m_bStarted) {
        m_bStarted = true;
        Receiver().spntfPlay(nNotifyID);
    }
    return true;
}

template <class Backend>
void LSoundPlayerTemplate<Backend>::Stop() {
    StopFeeder();
    m_backend.Stop();
    m_source.Close();
    m_crossFade.Clear();
    m_bFinished = false;
    m_bPending = false;
    if (m_bStarted) {
        // Cleared before the receiver is told, so a Stop made from within the notification does
        // not send a second one.
        m_bStarted = false;
        Receiver().spntfStop(nNotifyID);
    }
}

// Does nothing unless playback has started and the player is unlocked. The feeder is halted, the
// source is moved, and only then does the back end refill its ring, because it reads from the
// source's new place. The receiver gets the new time at once; a cueing back end cues again instead
// of starting the feeder.
template <class Backend>
void LSoundPlayerTemplate<Backend>::Seek(long long frame) {
    if (!m_bStarted || m_bLocked) return;
    StopFeeder();
    m_backend.PrepareSeek();
    m_source->Seek(frame);
    m_backend.Seek(frame);
    m_bFinished = false;
    m_bPending = false;
    int rate = m_backend.GetSampleRate();
    Receiver().spntfTime(LSoundTime(LSoundConvertSamplesToMS64(m_backend.GetPlayPosition(), rate > 0 ? rate : 44100)),
                       nNotifyID);
    if (m_backend.IsCueing()) {
        m_backend.Cue();
    } else {
        m_soFeederFinished.Reset();
        LThread::Start(kFeederPriority);
    }
}

// During playback this works only between Lock and Unlock. The new source begins at the position
// last reported by EvNotify. The current source is replaced only once the cross-fade has opened
// the new one, so a failure there leaves it in place.
template <class Backend>
void LSoundPlayerTemplate<Backend>::SetSoundSource(LSoundSource& source) {
    if (m_bStarted && !m_bLocked) return;
    if (!source.IsOK()) return;
    LSoundSource prepared = Prepare(source);
    prepared->Seek(m_nRememberedPosition);
    LSoundSource faded = m_crossFade.OpenSource(prepared);
    if (!faded.IsOK()) return;
    m_source = faded;
    m_backend.SetSoundSource(m_source);
}

// Changing the device ends playback and does not resume it; the caller has to call Start again.
template <class Backend>
void LSoundPlayerTemplate<Backend>::SetDevice(LSoundPlayDevice device) {
    StopFeeder();
    m_backend.Stop();
    m_source.Close();
    m_crossFade.Clear();
    m_bFinished = false;
    m_bPending = false;
    if (m_bStarted) {
        m_bStarted = false;
        Receiver().spntfStop(nNotifyID);
    }
    m_backend.SetDevice(device);
}

template <class Backend>
void LSoundPlayerTemplate<Backend>::EvNotify() {
    // The end is handled here and not in the feeder, since Stop has to wait for the feeder thread
    // to finish.
    if (m_bFinished.load()) {
        Receiver().spntfTime(m_backend.GetEnd(), nNotifyID);
        Stop();
        return;
    }
    // The flag merges several queued notifications into one report.
    if (m_bPending.exchange(false)) {
        int rate = m_backend.GetSampleRate();
        m_nRememberedPosition = m_backend.GetPlayPosition();
        Receiver().spntfTime(LSoundTime(LSoundConvertSamplesToMS64(m_nRememberedPosition, rate > 0 ? rate : 44100)),
                           nNotifyID);
        Receiver().spntfLevel(m_backend.GetLevels(), nNotifyID);
    }
}

template <class Backend>
void LSoundPlayerTemplate<Backend>::Boost(bool feeder) {
    // The side that is falling behind runs time-critical; the other goes back to normal.
    if (feeder) {
        SetPriority(LThread::kPriorityTimeCritical);
        m_doneHandler.SetPriority(kFeederPriority);
    } else {
        m_doneHandler.SetPriority(LThread::kPriorityTimeCritical);
        SetPriority(kFeederPriority);
    }
    m_bFeederBoosted = feeder;
    m_bDoneBoosted = !feeder;
}

// Each round holds m_mutex while it looks at the source and writes one piece, and lets go before
// it sleeps or waits for a wake-up, so that Lock can get in. At the end of the source it goes on
// until the ring has drained, then leaves the stop to EvNotify.
template <class Backend>
void LSoundPlayerTemplate<Backend>::ThreadFunction() {
    m_doneHandler.Start(kFeederPriority);
    m_nRenders = 0;
    while (!IsToStop()) {
        std::unique_lock<std::recursive_mutex> lock(m_mutex);
        LSoundSourceBase* src = m_backend.GetSource().Get();
        bool unlimited;
        std::int64_t remaining = Remaining(src, unlimited);
        std::int64_t d = unlimited ? LSoundPlayerLLCA::kChunkFrames
                                   : std::min<std::int64_t>(remaining, LSoundPlayerLLCA::kChunkFrames);
        if (!unlimited && (remaining < 0 || d == 0)) {
            // A streaming source may get more data later, so running dry is not its end.
            if (src->IsStreaming()) {
                Boost(true);
                src->WaitForStreamingData(kStreamingPollMs);
                lock.unlock();
                SleepMs(5);
                continue;
            }
            if (m_backend.PlayRemainingBuffer()) {
                m_bPending = true;
                PostQueueNotify();
                lock.unlock();
                if (ProcessWaitSignal(m_soWakeFeeder.Ref(), kFeederWaitMs) == LProcessWaitStop) break;
                m_soWakeFeeder.Reset();
                SleepMs(5);
                continue;
            }
            m_bFinished = true;
            PostQueueNotify();
            break;
        }
        if (!m_backend.IsNextBufferReady()) {
            // A full ring means the feeder has caught up, so the count of renders starts over.
            m_nRenders = 0;
            if (!m_bDoneBoosted) Boost(false);
            lock.unlock();
            if (ProcessWaitSignal(m_soWakeFeeder.Ref(), kFeederWaitMs) == LProcessWaitStop) break;
            m_soWakeFeeder.Reset();
            continue;
        }
        m_backend.WriteBuffer(d);
        m_soDataWritten.Set();
        lock.unlock();
        SleepMs(5);
    }
    // Set before the data signal is reset, so a Play waiting on both signals still wakes.
    m_soFeederFinished.Set();
    m_soDataWritten.Reset();
    // The done handler waits for renders only while the feeder goes on; a feeder that ends by itself
    // marks itself stopping too, so a paused device cannot keep the done handler waiting.
    StopThreadSoon();
    m_doneHandler.StopThreadNow();
}

// Each render report wakes the feeder and queues a position and level update for the receiver.
template <class Backend>
void LSoundPlayerTemplate<Backend>::ThreadFunctionDoneHandler() {
    while (!m_doneHandler.IsToStop() && !IsToStop()) {
        if (!m_backend.WaitForEmptyBuffer()) break;
        m_soWakeFeeder.Set();
        m_bPending = true;
        PostQueueNotify();
        // Counts renders since the ring was last full. Past half the ring's chunks the feeder is
        // taken to be falling behind and is boosted once: with 32768 frames and chunks of 2048 the
        // limit is 8, so the ninth render does it.
        long renders = ++m_nRenders;
        if (renders > m_backend.GetRing().GetCapacityFrames() / LSoundPlayerLLCA::kChunkFrames / 2 &&
            !m_bFeederBoosted)
            Boost(true);
    }
}

// The template's bodies are in this source file, so a further back end needs its own line here to
// link.
template class LSoundPlayerTemplate<LSoundPlayerLLCA>;
