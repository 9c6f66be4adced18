// ctest-labels: sound
// The sink-to-source bridge: one writer thread and one reader thread, the waits each side makes
// for the other, what happens when either side is missing, and seeking inside the ring.
#include <gtest/gtest.h>

#include <llib/core/lthread.h>
#include <llib/sound/lsinktosource.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

long long MsSince(Clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// Stereo frames numbered from `first`: left = n, right = -n.
std::vector<float> Numbered(long long first, long long frames)
{
    std::vector<float> v(static_cast<size_t>(frames) * 2);
    for (long long i = 0; i < frames; ++i) {
        v[2 * i] = static_cast<float>(first + i);
        v[2 * i + 1] = -static_cast<float>(first + i);
    }
    return v;
}

class Bridge : public testing::Test {
protected:
    LSinkToSource bridge{44100, 2, 16.0f};
};

}  // namespace

TEST_F(Bridge, SidesTakeTheRingsFormat)
{
    LSoundSource src = bridge.OpenSource();
    EXPECT_EQ(src->GetSampleRate(), 44100);
    EXPECT_EQ(src->GetChannels(), 2);
    EXPECT_EQ(src->GetMaxAmplitude(), 16.0f);
    EXPECT_TRUE(bridge.GetBase()->bReaderAttached);
    EXPECT_FALSE(src->IsStreaming());
    {
        LSoundSink sink = bridge.OpenSink();
        EXPECT_EQ(sink->GetSampleRate(), 44100);
        EXPECT_EQ(sink->GetChannels(), 2);
        EXPECT_EQ(sink->GetSpeakerLayout(), -1);
        EXPECT_FALSE(sink.IsError());
        EXPECT_TRUE(src->IsStreaming());
    }
    EXPECT_FALSE(src->IsStreaming());
    EXPECT_EQ(src->AdjustRelativeOffset(500, 10), 0);
    // Two handles on each side plus the owner.
    EXPECT_EQ(bridge.GetBase()->refCount.load(), 2);

    LSinkToSource zero(8000, 0, 1.0f);
    EXPECT_EQ(zero.OpenSource()->GetChannels(), 1);
}

TEST_F(Bridge, MovesAMillionFramesBetweenTwoThreadsIntact)
{
    const long long total = 1000000;
    LSoundSource src = bridge.OpenSource();
    LSoundSink sink = bridge.OpenSink();
    std::thread writer([&] {
        long long done = 0;
        unsigned seed = 1;
        for (int block = 0; done < total; ++block) {
            seed = seed * 1103515245u + 12345u;
            long long n = std::min<long long>(2000 + (seed >> 8) % 6000, total - done);
            auto v = Numbered(done, n);
            sink->Write(v.data(), n);
            done += n;
            // The writer is slower than the reader, so the reader keeps draining the ring and
            // waiting for the next block, as a pump does behind a microphone.
            std::this_thread::sleep_for(std::chrono::milliseconds(block % 50 == 0 ? 3 : 1));
        }
        sink.Close();
    });
    long long got = 0, bad = 0;
    unsigned seed = 7;
    std::vector<float> buf;
    while (got < total) {
        seed = seed * 1103515245u + 12345u;
        long long n = std::min<long long>(1 + (seed >> 8) % 1500, total - got);
        buf.resize(static_cast<size_t>(n) * 2);
        src->Read(buf.data(), n);
        for (long long i = 0; i < n; ++i)
            if (buf[2 * i] != static_cast<float>(got + i) || buf[2 * i + 1] != -static_cast<float>(got + i)) ++bad;
        got += n;
        ASSERT_EQ(bad, 0) << "first wrong frames in the read ending at " << got;
    }
    writer.join();
    EXPECT_EQ(src->GetPositionSample(), total);
    EXPECT_EQ(sink->GetFramesWritten(), 0);  // the closed handle holds an error sink now
}

TEST_F(Bridge, ALateButSteadyWriterNeverGetsSilenceInserted)
{
    // The writer delivers 100 frames every 30 ms; every read has to wait for it. However many
    // reads in a row wait, each gets the writer's frames, never zeros.
    LSoundSource src = bridge.OpenSource();
    LSoundSink sink = bridge.OpenSink();
    std::thread writer([&] {
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            auto v = Numbered(1 + i * 100, 100);
            sink->Write(v.data(), 100);
        }
    });
    std::vector<float> buf(200);
    for (int i = 0; i < 10; ++i) {
        src->Read(buf.data(), 100);
        EXPECT_EQ(buf[0], static_cast<float>(1 + i * 100)) << "read " << i;
        EXPECT_EQ(buf[198], static_cast<float>(100 + i * 100)) << "read " << i;
    }
    writer.join();
}

TEST_F(Bridge, AReaderIsWokenOnlyOnceWhatItWantsIsThere)
{
    LSoundSource src = bridge.OpenSource();
    LSoundSink sink = bridge.OpenSink();
    LSinkToSourceBase& base = *bridge.GetBase();
    base.nReaderWakeBytes = 256 * base.nFrameSize;
    LSignalObjectRef arrival = base.ring.DataSignal();
    arrival.Reset();
    // Fragments of 235 frames, as a capture server may send them: the first is not a burst yet.
    auto first = Numbered(1, 235);
    sink->Write(first.data(), 235);
    EXPECT_FALSE(arrival.IsSignaled()) << "woken for 235 of 256 frames";
    auto second = Numbered(236, 235);
    sink->Write(second.data(), 235);
    EXPECT_TRUE(arrival.IsSignaled()) << "not woken with 470 frames there";
    std::vector<float> buf(2 * 470);
    src->Read(buf.data(), 470);
    EXPECT_EQ(buf[0], 1.0f);
    EXPECT_EQ(buf[2 * 469], 470.0f);

    // A reader waiting inside a read is woken once what it still needs is there, however little,
    // and not before.
    std::atomic<int> written{0};
    std::thread writer([&] {
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            auto v = Numbered(471 + i * 10, 10);
            sink->Write(v.data(), 10);
            ++written;
        }
    });
    const auto t0 = Clock::now();
    src->Read(buf.data(), 30);
    const int seen = written.load();
    writer.join();
    EXPECT_LT(MsSince(t0), LSinkToSourceBase::kReaderWaitMs / 2) << "the small writes did not wake the read";
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(buf[0], 471.0f);
    EXPECT_EQ(buf[2 * 29], 500.0f);
}

TEST_F(Bridge, FullRingWaitsForTheReaderOrDropsWithoutOne)
{
    LSoundSink sink = bridge.OpenSink();
    const long long ringFrames = LSinkToSourceBase::kRingBytes / 8;  // 154350 stereo frames
    auto v = Numbered(0, ringFrames + 1);
    {
        // No reader: what does not fit is dropped at once.
        auto t0 = Clock::now();
        sink->Write(v.data(), ringFrames + 1);
        EXPECT_LT(MsSince(t0), 5000);  // no wait for room (a starved machine may still be slow)
        EXPECT_EQ(bridge.GetBase()->GetFillBytes(), LSinkToSourceBase::kRingBytes);
        EXPECT_EQ(sink->GetFramesWritten(), ringFrames + 1);
        bridge.GetBase()->Reset();
    }
    LSoundSource src = bridge.OpenSource();
    auto t0 = Clock::now();
    sink->Write(v.data(), ringFrames);  // fills the ring exactly, at once
    EXPECT_LT(MsSince(t0), 5000);  // a wait for room here would last until the reader reads
    EXPECT_EQ(bridge.GetBase()->GetSpaceBytes(), 0);
    EXPECT_EQ(src->GetEndSample(), ringFrames);

    std::atomic<bool> done{false};
    std::thread writer([&] {
        sink->Write(v.data() + 2 * ringFrames, 1);  // one more frame: must wait for room
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(450));  // two of the writer's waits
    EXPECT_FALSE(done);
    std::vector<float> buf(2 * 10);
    src->Read(buf.data(), 10);
    writer.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(src->GetEndSample(), 10 + ringFrames - 10 + 1);
}

TEST_F(Bridge, GoneReaderReleasesAWaitingWriter)
{
    LSoundSink sink = bridge.OpenSink();
    LSoundSource src = bridge.OpenSource();
    const long long ringFrames = LSinkToSourceBase::kRingBytes / 8;
    auto v = Numbered(0, ringFrames + 100);
    std::atomic<long long> ms{-1};
    Clock::time_point done;
    std::thread writer([&] {
        auto t0 = Clock::now();
        sink->Write(v.data(), ringFrames + 100);
        done = Clock::now();
        ms = MsSince(t0);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ms.load(), -1);
    // Taken here, not where the writer started: a busy machine may start the writer late.
    const auto closing = Clock::now();
    src.Close();
    writer.join();
    EXPECT_GE(done, closing) << "the writer gave up while the reader was still there";
    // Released, not waiting on forever; counted from the close, with room for a starved machine.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(done - closing).count(), 10000);
    EXPECT_GE(ms.load(), 0);
}

// A reader on the writer's own thread (the live road's capture callback): no write sets a signal
// and no read clears one, a read past what is there gives silence at once instead of waiting for a
// write that cannot come, and turning the mode off sets both signals, so a reader that waits from
// then on looks at the ring again.
TEST_F(Bridge, WhenNobodyWaitsNoSignalMovesAndAnEmptyRingReadsSilenceAtOnce)
{
    LSoundSource src = bridge.OpenSource();
    LSoundSink sink = bridge.OpenSink();
    LSinkToSourceBase& base = *bridge.GetBase();
    LSignalObjectRef arrival = base.ring.DataSignal();
    LSignalObjectRef room = base.ring.SpaceSignal();
    arrival.Reset();
    room.Set();
    base.SetNobodyWaits(true);

    auto v = Numbered(1, 100);
    sink->Write(v.data(), 100);
    EXPECT_FALSE(arrival.IsSignaled()) << "a write set the data signal";
    EXPECT_TRUE(room.IsSignaled()) << "a write cleared the space signal";
    EXPECT_EQ(src->GetEndSample(), 100);

    std::vector<float> buf(2 * 150, 9.0f);
    const auto t0 = Clock::now();
    src->Read(buf.data(), 150);
    EXPECT_LT(MsSince(t0), LSinkToSourceBase::kReaderWaitMs / 2) << "the read waited for a write";
    EXPECT_EQ(buf[0], 1.0f);
    EXPECT_EQ(buf[2 * 99 + 1], -100.0f);
    for (size_t i = 200; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0.0f) << i;
    EXPECT_EQ(src->GetPositionSample(), 150);

    base.SetNobodyWaits(false);
    EXPECT_TRUE(arrival.IsSignaled());
    EXPECT_TRUE(room.IsSignaled());
    // Signals work as before: a read clears the data signal, and the next write sets it again.
    src->GetEndSample();
    EXPECT_FALSE(arrival.IsSignaled());
    sink->Write(v.data(), 10);
    EXPECT_TRUE(arrival.IsSignaled());
}

TEST_F(Bridge, NoWriterReadsZerosAtOnce)
{
    LSoundSource src = bridge.OpenSource();
    {
        LSoundSink sink = bridge.OpenSink();
        auto v = Numbered(1, 5);
        sink->Write(v.data(), 5);
    }
    std::vector<float> buf(2 * 20, 9.0f);
    auto t0 = Clock::now();
    src->Read(buf.data(), 20);  // 5 frames left by the writer, then zeros
    // Well short of the three 1000 ms waits a reader with a writer makes, even on a busy machine.
    EXPECT_LT(MsSince(t0), 2000);
    EXPECT_EQ(buf[8], 5.0f);
    for (size_t i = 10; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0.0f) << i;
    EXPECT_EQ(src->GetPositionSample(), 20);
    EXPECT_EQ(src->GetEndSample(), 20);
}

TEST_F(Bridge, GoneWriterWakesAWaitingReader)
{
    LSoundSource src = bridge.OpenSource();
    LSoundSink sink = bridge.OpenSink();
    // Times are taken where things happen, not where the threads were started: a busy machine
    // may hold either thread back.
    Clock::time_point closing;
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        closing = Clock::now();
        sink.Close();
    });
    std::vector<float> buf(2 * 64, 9.0f);
    auto reading = Clock::now();
    src->Read(buf.data(), 64);
    auto done = Clock::now();
    closer.join();
    EXPECT_GE(done, closing) << "the reader gave up before the writer went";
    // Woken by the writer going, not by the end of its own 1000 ms wait.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(done - reading).count(), 1000);
    for (float f : buf) EXPECT_EQ(f, 0.0f);
}

TEST_F(Bridge, SilentWriterGivesZerosAfterThreeWaitsEachRead)
{
    LSoundSource src = bridge.OpenSource();
    LSoundSink sink = bridge.OpenSink();
    std::vector<float> buf(2 * 8, 9.0f);
    for (int read = 0; read < 2; ++read) {
        auto t0 = Clock::now();
        src->Read(buf.data(), 8);
        long long ms = MsSince(t0);
        EXPECT_GE(ms, 2900) << "read " << read;
        EXPECT_LT(ms, 4500) << "read " << read;
        for (float f : buf) EXPECT_EQ(f, 0.0f);
    }
    EXPECT_EQ(src->GetPositionSample(), 16);
}

TEST_F(Bridge, SeekSkipsForwardAndRereadsBackward)
{
    LSoundSource src = bridge.OpenSource();
    LSoundSink sink = bridge.OpenSink();
    auto v = Numbered(0, 100);
    sink->Write(v.data(), 100);
    std::vector<float> buf(2 * 10);
    std::vector<float> skip(2 * 20);
    src->Read(skip.data(), 20);
    src->Seek(10);  // back 10 frames: frames 10..19 again
    EXPECT_EQ(src->GetPositionSample(), 10);
    src->Read(buf.data(), 10);
    EXPECT_EQ(buf[0], 10.0f);
    EXPECT_EQ(buf[18], 19.0f);
    src->Seek(50);  // forward over waiting data
    EXPECT_EQ(src->GetPositionSample(), 50);
    src->Read(buf.data(), 1);
    EXPECT_EQ(buf[0], 50.0f);
    src->Seek(1000);  // only as far as there is data
    EXPECT_EQ(src->GetPositionSample(), 100);
    EXPECT_EQ(src->GetEndSample(), 100);

    // Back further than the free space allows: only as far as the space.
    const long long ringFrames = LSinkToSourceBase::kRingBytes / 8;
    auto more = Numbered(100, ringFrames - 30);
    sink->Write(more.data(), ringFrames - 30);  // leaves room for 30 frames
    src->Seek(0);
    EXPECT_EQ(src->GetPositionSample(), 70);
    src->Read(buf.data(), 1);
    EXPECT_EQ(buf[0], 70.0f);
}

TEST_F(Bridge, ResetEmptiesTheRing)
{
    LSoundSource src = bridge.OpenSource();
    LSoundSink sink = bridge.OpenSink();
    auto v = Numbered(0, 300);
    sink->Write(v.data(), 300);
    EXPECT_EQ(src->GetEndSample(), 300);
    bridge.GetBase()->Reset();
    EXPECT_EQ(src->GetEndSample(), src->GetPositionSample());
}

TEST_F(Bridge, WaitForStreamingDataEndsWhenDataArrives)
{
    LSoundSource src = bridge.OpenSource();
    LSoundSink sink = bridge.OpenSink();
    auto t0 = Clock::now();
    src->WaitForStreamingData(150);  // nothing comes: the full wait
    EXPECT_GE(MsSince(t0), 140);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto v = Numbered(0, 10);
        sink->Write(v.data(), 10);
    });
    t0 = Clock::now();
    src->WaitForStreamingData(2000);
    EXPECT_LT(MsSince(t0), 1800);  // woken by the data, before the wait's own end
    writer.join();
}

TEST(BridgeFrames, FramesStayWholeWhenTheRingIsNotAMultipleOfTheFrame)
{
    // Eight channels: 32-byte frames do not divide the ring's 1234800 bytes. A writer without a
    // reader overfills it; what stays must be whole frames, so a later reader sees every channel
    // in its place.
    LSinkToSource bridge(48000, 8, 1.0f);
    LSoundSink sink = bridge.OpenSink();
    const long long frames = 40000;
    std::vector<float> v(static_cast<size_t>(frames) * 8);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i);
    sink->Write(v.data(), frames);
    const long long kept = LSinkToSourceBase::kRingBytes / 32;  // 38587 whole frames
    EXPECT_EQ(bridge.GetBase()->GetFillBytes(), kept * 32);
    sink.Close();
    LSoundSource src = bridge.OpenSource();
    EXPECT_EQ(src->GetEndSample(), kept);
    std::vector<float> out(static_cast<size_t>(kept + 5) * 8);
    src->Read(out.data(), kept + 5);
    for (long long i = 0; i < kept * 8; ++i) ASSERT_EQ(out[i], static_cast<float>(i)) << i;
    for (long long i = kept * 8; i < (kept + 5) * 8; ++i) ASSERT_EQ(out[i], 0.0f) << i;
}

namespace {

// A writing thread of the library's own kind, which is how the recorder writes into the bridge.
class WriterThread : public LThread {
public:
    WriterThread(LSoundSink sink, std::vector<float> frames) : sink(std::move(sink)), frames(std::move(frames)) {}
    ~WriterThread() override { StopThreadNow(); }
    std::atomic<bool> wrote{false};

private:
    void ThreadFunction() override
    {
        sink->Write(frames.data(), static_cast<long long>(frames.size() / 2));
        wrote = true;
    }
    LSoundSink sink;
    std::vector<float> frames;
};

}  // namespace

// A reader that stays attached but no longer reads (the engine's pump stopped while the
// microphone still records): stopping the blocked writer's thread must end, and what the ring
// held stays for the reader, whole and in order.
TEST_F(Bridge, AWriterThreadAskedToStopIsNotHeldByAReaderThatNoLongerReads)
{
    const long long ringFrames = LSinkToSourceBase::kRingBytes / 8;
    LSoundSource src = bridge.OpenSource();
    WriterThread writer(bridge.OpenSink(), Numbered(0, ringFrames + 1000));
    ASSERT_TRUE(writer.Start(LThread::kPriorityNormal));
    // The writer fills the ring and waits for room for its last 1000 frames.
    const auto t0 = Clock::now();
    while (bridge.GetBase()->GetSpaceBytes() != 0 && MsSince(t0) < 60000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(bridge.GetBase()->GetSpaceBytes(), 0);
    EXPECT_FALSE(writer.wrote);

    writer.StopThreadNow();  // returns: before, it waited for good
    EXPECT_TRUE(writer.wrote);
    std::vector<float> got(2 * static_cast<size_t>(ringFrames));
    src->Read(got.data(), ringFrames);
    EXPECT_EQ(got, Numbered(0, ringFrames));
}
