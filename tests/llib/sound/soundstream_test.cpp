// ctest-labels: sound
// Source and sink handles, error objects and state codes of the stream layer.
#include <gtest/gtest.h>

#include <llib/sound/lsoundstream.h>

#include <chrono>
#include <vector>

#include "soundfixtures.h"

using sndtest::DeathCounter;

namespace {

struct ErrorHandleCase {
    const char* name;
    // Each row builds its handle through a captureless lambda, so the handle is made inside the
    // test loop and lives for one pass only.
    LSoundSource (*make)();
    unsigned char state;
    // True when the handle must hold the very object GetErrorSource() returns, false when it must
    // hold a separate error object carrying its own code.
    bool shared;
};

const ErrorHandleCase kErrorHandles[] = {
    {"null pointer", [] { return LSoundSource(static_cast<LSoundSourceBase*>(nullptr)); }, 1, true},
    {"default", [] { return LSoundSource(); }, 1, true},
    {"closed", [] {
         // The counter is a local, so the object must be gone before the lambda returns; Close
         // drops its only reference while the counter still exists.
         int deaths = 0;
         LSoundSource s(new DeathCounter(&deaths));
         s.Close();
         return s;
     }, 1, true},
    {"own code 9", [] { return LSoundSource(static_cast<unsigned char>(9)); }, 9, false},
};

}  // namespace

TEST(SoundSourceHandle, EmptyHandlesHoldAnErrorSourceThatReadsSilence)
{
    for (const auto& c : kErrorHandles) {
        SCOPED_TRACE(c.name);
        LSoundSource s = c.make();
        EXPECT_EQ(s->GetState(), c.state);
        EXPECT_EQ(s->GetSampleRate(), 11025);
        EXPECT_EQ(s->GetChannels(), 1);
        EXPECT_EQ(s->GetMaxAmplitude(), 16.0f);
        EXPECT_EQ(s->GetEndSample(), 0);
        EXPECT_EQ(s->GetPositionSample(), 0);
        EXPECT_FALSE(s->IsStreaming());
        long v = 5;
        EXPECT_FALSE(s->ControlMessage(8, &v));
        // An error source hands the offset back as it got it: 123 in, 123 out.
        EXPECT_EQ(s->AdjustRelativeOffset(123, 7), 123);
        // Filled with 0.5 beforehand, so a zero at every index proves that Read wrote all 64
        // samples rather than leaving the buffer alone.
        std::vector<float> buf(64, 0.5f);
        s->Read(buf.data(), 64);
        for (float f : buf) EXPECT_EQ(f, 0.0f);
        EXPECT_EQ(s.Get() == LSoundSource::GetErrorSource(), c.shared);
    }
}

TEST(SoundSourceHandle, SharedErrorSourceSurvivesEveryHandle)
{
    LSoundSourceBase* shared = LSoundSource::GetErrorSource();
    EXPECT_EQ(LSoundSource::pErrorSource, shared);
    {
        // Ten default handles take no object of their own; they all count references on the one
        // shared error source.
        std::vector<LSoundSource> handles(10);
        for (auto& h : handles) EXPECT_EQ(h.Get(), shared);
    }
    // All handles are gone (the count may have touched zero); the object is still there and usable.
    EXPECT_GE(shared->GetRefCount(), 1);
    EXPECT_EQ(shared->GetState(), 1);
    LSoundSource again;
    EXPECT_EQ(again.Get(), shared);
    EXPECT_EQ(LSoundSource::GetErrorSource(), shared);
}

TEST(SoundSourceHandle, LastHandleFreesTheObjectOnce)
{
    int deaths = 0;
    // The raw pointer is kept to read the count. It is valid only while a handle holds the object,
    // so it must not be used after the block below.
    auto* obj = new DeathCounter(&deaths);
    {
        LSoundSource a(obj);
        EXPECT_EQ(obj->GetRefCount(), 1);
        LSoundSource b(a);
        EXPECT_EQ(obj->GetRefCount(), 2);
        b = a;  // same object: nothing changes
        EXPECT_EQ(obj->GetRefCount(), 2);
        LSoundSource& alias = b;
        b = alias;  // assigning a handle to itself
        EXPECT_EQ(obj->GetRefCount(), 2);
        LSoundSource c;
        c = a;
        EXPECT_EQ(obj->GetRefCount(), 3);
        c.Close();
        EXPECT_EQ(obj->GetRefCount(), 2);
        EXPECT_EQ(c.Get(), LSoundSource::GetErrorSource());
        // The count goes from 2 to 1 here. The handle b then holds the last reference, and the
        // object dies when b goes out of scope at the end of the block.
        a = LSoundSource();  // a lets go; b still holds it
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(SoundSourceHandle, AssignmentMovesReferencesBetweenObjects)
{
    int deathsA = 0, deathsB = 0;
    LSoundSource a(new DeathCounter(&deathsA));
    LSoundSource b(new DeathCounter(&deathsB));
    // Stays valid until b.Close(), since b holds a reference up to that point.
    LSoundSourceBase* objB = b.Get();
    a = b;  // A loses its only handle
    EXPECT_EQ(deathsA, 1);
    EXPECT_EQ(objB->GetRefCount(), 2);
    a = static_cast<LSoundSourceBase*>(nullptr);  // a raw null becomes the shared error source
    EXPECT_EQ(a.Get(), LSoundSource::GetErrorSource());
    // Taking the error source made a release B, so the count falls from 2 to 1 and only b is left.
    EXPECT_EQ(objB->GetRefCount(), 1);
    b.Close();
    EXPECT_EQ(deathsB, 1);
}

TEST(SoundSourceBase, BadRateOrChannelsAreReplacedAndFlagged)
{
    // A rate of zero or below becomes 44100 and a channel count of zero becomes 1. Either
    // replacement sets state 3, and so do both together, as in the last row.
    struct Case {
        int rate;
        unsigned char channels;
        int wantRate;
        int wantChannels;
        int wantState;
    } cases[] = {
        {48000, 2, 48000, 2, 0}, {0, 2, 44100, 2, 3}, {-5, 1, 44100, 1, 3}, {22050, 0, 22050, 1, 3}, {0, 0, 44100, 1, 3},
    };
    for (const auto& c : cases) {
        // The cast prints the channel count as a number; an unsigned char would be streamed as a
        // character.
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << int(c.channels) << " channels");
        sndtest::MemorySource s({}, c.rate, c.channels);
        EXPECT_EQ(s.GetSampleRate(), c.wantRate);
        EXPECT_EQ(s.GetChannels(), c.wantChannels);
        EXPECT_EQ(s.GetState(), c.wantState);
    }
    sndtest::MemorySource s({}, 8000, 1);
    s.SetSampleRate(16000);
    s.SetChannels(2);
    EXPECT_EQ(s.GetState(), 0);
    s.SetSampleRate(0);
    EXPECT_EQ(s.GetSampleRate(), 44100);
    EXPECT_EQ(s.GetState(), 3);
    // A fresh source is needed: s is already in state 3, so it could not show that SetChannels
    // sets that state by itself.
    sndtest::MemorySource t({}, 8000, 1);
    t.SetChannels(0);
    EXPECT_EQ(t.GetChannels(), 1);
    EXPECT_EQ(t.GetState(), 3);
}

TEST(SoundSourceBase, DefaultWaitSleepsTheGivenTime)
{
    sndtest::MemorySource s({}, 8000, 1);
    auto t0 = std::chrono::steady_clock::now();
    s.WaitForStreamingData(30);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // Only the lower bound is checked, because a busy machine may sleep longer than asked.
    EXPECT_GE(ms, 30);
}

namespace {
// Adds one to the caller's counter when it is destroyed, so the counter must outlive the sink.
struct CountedSink : public sndtest::MemorySink {
    CountedSink(int* counter, unsigned char channels = 2) : MemorySink(48000, channels), deaths(counter) {}
    ~CountedSink() override { ++*deaths; }
    int* deaths;
};
}  // namespace

TEST(SoundSinkHandle, ErrorSinkSwallowsWritesAndHandlesCount)
{
    LSoundSink empty;
    EXPECT_TRUE(empty.IsError());
    EXPECT_EQ(empty->GetSampleRate(), 44100);
    EXPECT_EQ(empty->GetChannels(), 1);
    EXPECT_EQ(empty->GetSpeakerLayout(), -1);
    float buf[4] = {1, 2, 3, 4};
    empty->Write(buf, 4);
    empty->Seek(100);
    // Neither the four frames written nor the seek to 100 moves the error sink's count.
    EXPECT_EQ(empty->GetFramesWritten(), 0);

    LSoundSink fromNull(static_cast<LSoundSinkBase*>(nullptr));
    EXPECT_TRUE(fromNull.IsError());

    int deaths = 0;
    auto* obj = new CountedSink(&deaths);
    {
        LSoundSink a(obj);
        EXPECT_FALSE(a.IsError());
        EXPECT_EQ(obj->nRefCount, 1);
        LSoundSink b(a);
        EXPECT_EQ(obj->nRefCount, 2);
        b = a;
        EXPECT_EQ(obj->nRefCount, 2);
        // Close swaps b to an error sink and gives back one reference; a still holds the object,
        // so nothing is destroyed yet.
        b.Close();
        EXPECT_TRUE(b.IsError());
        EXPECT_EQ(obj->nRefCount, 1);
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(SoundSinkBase, ZeroChannelsMeansOneChannelAndFailed)
{
    int deaths = 0;
    // Lives on the stack without a handle, so no reference count frees it. The counter is declared
    // first and therefore outlives it.
    CountedSink s(&deaths, 0);
    EXPECT_EQ(s.GetChannels(), 1);
    EXPECT_TRUE(s.IsError());
    EXPECT_EQ(s.GetFramesWritten(), 0);
}
