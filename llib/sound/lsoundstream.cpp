/*
 * Gives sound sources and sinks their default behaviour and implements the counted handles that
 * own them. A handle keeps pointing at an object: an empty or closed source handle holds the
 * shared error source, which reads as silence, while an empty sink handle holds an error sink of
 * its own that discards writes. Copying a handle adds a reference and the last release deletes the
 * object, so a raw pointer given to a handle belongs to the handles from then on.
 */
#include <llib/sound/lsoundstream.h>

#include <cerrno>
#include <cstring>
#include <ctime>

// ---- sources

LSoundSourceBase::LSoundSourceBase(int rate, unsigned char channels, float maximumAmplitude)
    : nSampleRate(rate), nChannels(channels), fMaxAmplitude(maximumAmplitude), nState(kSoundStateOK)
{
    // The setters repair what the initialisers took over: rate 0 becomes 44100 and 0 channels
    // become 1, with the state set to bad format. Code that divides by either value depends on
    // this.
    SetSampleRate(rate);
    SetChannels(channels);
}

LSoundSourceBase::~LSoundSourceBase() = default;

void LSoundSourceBase::SetSampleRate(int rate)
{
    if (rate <= 0) {
        rate = 44100;
        nState = kSoundStateBadFormat;
    }
    nSampleRate = rate;
}

void LSoundSourceBase::SetChannels(unsigned char channels)
{
    if (channels == 0) {
        channels = 1;
        nState = kSoundStateBadFormat;
    }
    nChannels = channels;
}

void LSoundSourceBase::Seek(long long) {}

bool LSoundSourceBase::ControlMessage(int, long*) { return false; }

long long LSoundSourceBase::AdjustRelativeOffset(long long offset, long long) { return offset; }

bool LSoundSourceBase::IsStreaming() const { return false; }

void LSoundSourceBase::WaitForStreamingData(int milliseconds)
{
    if (milliseconds <= 0) return;
    // The nanosecond part has to stay below one second: 1500 ms become 1 s and 500000000 ns. An
    // interrupted sleep goes on with the time that was left.
    timespec req{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    timespec rem{};
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

LSoundSourceError::LSoundSourceError(unsigned char state, int rate, unsigned char channels, float maximumAmplitude)
    : LSoundSourceBase(rate, channels, maximumAmplitude)
{
    nState = state;
}

void LSoundSourceError::Read(float* buffer, long long frames)
{
    if (buffer && frames > 0) std::memset(buffer, 0, sizeof(float) * static_cast<size_t>(frames) * nChannels);
}

// ---- source handle

LSoundSourceBase* LSoundSource::pErrorSource = nullptr;

LSoundSourceBase* LSoundSource::GetErrorSource()
{
    // Created once; kept for the life of the process.
    static LSoundSourceBase* shared = [] {
        auto* s = new LSoundSourceError(kSoundStateErrorSource);
        pErrorSource = s;
        return s;
    }();
    return shared;
}

void LSoundSource::AddRef(LSoundSourceBase* s)
{
    s->nRefCount.fetch_add(1, std::memory_order_seq_cst);
}

void LSoundSource::Release(LSoundSourceBase* s)
{
    if (s->nRefCount.fetch_sub(1, std::memory_order_seq_cst) - 1 != 0) return;
    // The shared error source outlives its handles: a count that fell to 0 is put back to 1
    // instead of deleting the object.
    if (s == GetErrorSource()) {
        s->nRefCount.fetch_add(1, std::memory_order_seq_cst);
        return;
    }
    delete s;
}

LSoundSource::LSoundSource() : pSource(GetErrorSource()) { AddRef(pSource); }

LSoundSource::LSoundSource(LSoundSourceBase* source) : pSource(source ? source : GetErrorSource()) { AddRef(pSource); }

LSoundSource::LSoundSource(const LSoundSource& other) : pSource(other.pSource) { AddRef(pSource); }

LSoundSource::LSoundSource(unsigned char errorCode) : pSource(new LSoundSourceError(errorCode)) { AddRef(pSource); }

LSoundSource::~LSoundSource() { Release(pSource); }

LSoundSource& LSoundSource::operator=(const LSoundSource& other)
{
    if (other.pSource != pSource) {
        LSoundSourceBase* old = pSource;
        // The new reference is taken before the old one is given up. The old source may hold the
        // only other handle to the new one, as a converter does to its input, and deleting it
        // first would take the new one along.
        AddRef(other.pSource);
        pSource = other.pSource;
        Release(old);
    }
    return *this;
}

LSoundSource& LSoundSource::operator=(LSoundSourceBase* source)
{
    if (!source) source = GetErrorSource();
    if (source != pSource) {
        LSoundSourceBase* old = pSource;
        AddRef(source);
        pSource = source;
        Release(old);
    }
    return *this;
}

void LSoundSource::Close()
{
    LSoundSourceBase* old = pSource;
    // The handle is valid again before Release runs, since that may run a destructor.
    pSource = GetErrorSource();
    AddRef(pSource);
    Release(old);
}

// ---- sinks

LSoundSinkBase::LSoundSinkBase(int rate, unsigned char channels, LSpeakerLayout layout)
    : nSampleRate(rate), nChannels(channels), nSpeakerLayout(layout)
{
    // Zero channels are raised to 1 and flagged as an error; the rate is taken as given.
    if (nChannels == 0) {
        nChannels = 1;
        nFlags |= kSinkFlagError;
    }
}

LSoundSinkBase::~LSoundSinkBase() = default;

void LSoundSinkBase::Seek(long long) {}

LSoundSinkError::LSoundSinkError() : LSoundSinkBase(44100, 1, -1) { nFlags |= kSinkFlagError; }

void LSoundSinkError::Write(const float*, long long) {}

void LSoundSink::Release(LSoundSinkBase* s)
{
    if (--s->nRefCount <= 0) delete s;
}

LSoundSink::LSoundSink() : pSink(new LSoundSinkError) { ++pSink->nRefCount; }

LSoundSink::LSoundSink(LSoundSinkBase* sink) : pSink(sink ? sink : new LSoundSinkError) { ++pSink->nRefCount; }

LSoundSink::LSoundSink(const LSoundSink& other) : pSink(other.pSink) { ++pSink->nRefCount; }

LSoundSink::~LSoundSink() { Release(pSink); }

LSoundSink& LSoundSink::operator=(const LSoundSink& other)
{
    // Assigning a sink to itself needs no test: the count rises before it falls, so it cannot
    // reach 0 in between.
    LSoundSinkBase* old = pSink;
    ++other.pSink->nRefCount;
    pSink = other.pSink;
    Release(old);
    return *this;
}

LSoundSink& LSoundSink::operator=(LSoundSinkBase* sink)
{
    // Each null gets a new error sink, which is deleted with its last handle.
    if (!sink) sink = new LSoundSinkError;
    LSoundSinkBase* old = pSink;
    ++sink->nRefCount;
    pSink = sink;
    Release(old);
    return *this;
}

void LSoundSink::Close()
{
    LSoundSinkBase* old = pSink;
    pSink = new LSoundSinkError;
    ++pSink->nRefCount;
    Release(old);
}
