// ctest-labels: sound
// The offline pumps: block and pass sizes, progress, lengths that change while read, stop
// requests, failing sinks, format conversion and the streaming pump over a live bridge.
#include <gtest/gtest.h>

#include <llib/sound/lsinktosource.h>
#include <llib/effects/lsoundpump.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "soundfixtures.h"

using sndtest::MemorySink;
using sndtest::MemorySource;

namespace {

// Records what a job reports; asks it to stop from the n-th stop poll on (never when n < 0).
class RecordingInterface : public LProcessInterfaceVoid {
public:
    explicit RecordingInterface(int stopFromPoll = -1) : stopFrom(stopFromPoll) {}
    // The count goes up before it is compared, so stopFrom 0 stops at the first poll, while 2 lets
    // two polls pass and stops from the third on. With a negative stopFrom the short circuit
    // leaves polls at 0.
    bool IsToStop() override { return stopFrom >= 0 && ++polls > stopFrom; }
    void SetStatus(const char* text, int line) override { status.emplace_back(std::to_string(line) + ":" + text); }
    void SetProgress(double f) override { progress.push_back(f); }
    void SetProgressIndeterminateOn() override { indeterminate = true; }
    void SetProgressIndeterminateOff() override { indeterminate = false; }
    void SetError(const char* text) override { error = text; }

    int stopFrom, polls = 0;
    std::vector<std::string> status;
    std::vector<double> progress;
    bool indeterminate = false;
    std::string error;
};

// Records the size of every write.
class SizeSink : public MemorySink {
public:
    SizeSink(int rate, unsigned char channels, int failAfter = -1) : MemorySink(rate, channels), failAfterWrites(failAfter) {}
    void Write(const float* b, long long frames) override
    {
        sizes.push_back(frames);
        MemorySink::Write(b, frames);
        // The error is raised only after the block has been stored, so the failing write still
        // counts: with failAfter 3 the sink ends up holding three blocks. The default of -1 turns
        // this off.
        if (failAfterWrites >= 0 && writes >= failAfterWrites) SetError();
    }
    std::vector<long long> sizes;
    int failAfterWrites;
};

// A mono sawtooth that climbs from 0 to 0.999 and restarts every 1000 frames, so a block that is
// dropped, repeated or shifted by anything but a multiple of 1000 frames shows up in a sample
// comparison.
std::vector<float> Ramp(long long frames)
{
    std::vector<float> v(static_cast<size_t>(frames));
    for (long long i = 0; i < frames; ++i) v[i] = static_cast<float>(i % 1000) / 1000.0f;
    return v;
}

}  // namespace

TEST(SourceToSinkPump, PassesOfTenBlocksAndTheirProgress)
{
    auto data = Ramp(100000);
    LSoundSource src(new MemorySource(data, 44100, 1, 1.0f));
    // The plain pointer is kept so that the recorded sizes and samples can be read after the job;
    // it is used only while the sink handle is in scope.
    auto* sinkObj = new SizeSink(44100, 1);
    LSoundSink sink(sinkObj);
    LPRSourceToSink job("Rendering", src, sink, false);
    RecordingInterface pi;
    EXPECT_EQ(Process(pi, job), LProcessResultDone);
    // 100000 frames split into 12 blocks of 8192, which make 98304, and a last one of 1696.
    std::vector<long long> want(12, 8192);
    want.push_back(1696);
    EXPECT_EQ(sinkObj->sizes, want);
    EXPECT_EQ(sinkObj->samples, data);
    // A pass of ten blocks moves 81920 of the 100000 frames, which is the step of 0.8192. The
    // second pass handles the remaining 18080, and its report is capped at 1.0.
    ASSERT_EQ(pi.progress.size(), 3u);
    EXPECT_EQ(pi.progress[0], 0.0);
    EXPECT_NEAR(pi.progress[1], 0.8192, 1e-12);
    EXPECT_EQ(pi.progress[2], 1.0);  // the step would carry it to 1.6384
    EXPECT_EQ(pi.status[0], "0:Rendering");
    EXPECT_EQ(pi.status[1], "1:Please wait...");

    // A job built without arguments holds an error sink and the shared error source until the
    // caller assigns real ones.
    LPRSourceToSink defaults;
    EXPECT_STREQ(defaults.message, "Process Audio");
    EXPECT_TRUE(defaults.sink.IsError());
    EXPECT_EQ(defaults.source.Get(), LSoundSource::GetErrorSource());
}

TEST(SourceToSinkPump, AGrowingSourceIsFollowedAndProgressCreeps)
{
    // Every read adds 5000 frames to the end until it has grown by 120 000.
    struct Growing : MemorySource {
        Growing() : MemorySource(std::vector<float>(50000, 0.5f), 44100, 1, 1.0f) {}
        void Read(float* b, long long n) override
        {
            MemorySource::Read(b, n);
            // The base class reads first and the data grows afterwards, 24 times by 5000 frames,
            // so the final length is 50000 + 120000 = 170000. A pump that took the length once at
            // the start would stop at 50000.
            if (grown < 120000) {
                samples.resize(samples.size() + 5000, 0.5f);
                grown += 5000;
            }
        }
        long long grown = 0;
    };
    LSoundSource src(new Growing);
    auto* sinkObj = new SizeSink(44100, 1);
    LSoundSink sink(sinkObj);
    LPRSourceToSink job("Import", src, sink, false);
    RecordingInterface pi;
    EXPECT_EQ(Process(pi, job), LProcessResultDone);
    EXPECT_EQ(sinkObj->GetFramesWritten(), 170000);  // all of it, including what grew
    // The end keeps moving, so progress may rise by at most 0.005 per report and has to stay at or
    // below 0.99. The first report serves only as the base for the second.
    for (size_t i = 1; i < pi.progress.size(); ++i) {
        EXPECT_LE(pi.progress[i], 0.99);
        EXPECT_LE(pi.progress[i] - pi.progress[i - 1], 0.005 + 1e-12);
    }
}

TEST(SourceToSinkPump, FailuresAndStops)
{
    struct Case {
        const char* name;
        bool badSource, badSink;
        int stopFromPoll;
        int sinkFailsAfterWrites;
        LProcessResult want;
        long long wantWritten;  // -1: not checked
    } cases[] = {
        {"stop before anything", false, false, 0, -1, LProcessResultStopped, 0},
        {"unusable source", true, false, -1, -1, LProcessResultFailed, 0},
        {"failed sink", false, true, -1, -1, LProcessResultFailed, 0},
        {"sink fails on its third write", false, false, -1, 3, LProcessResultFailed, 3 * 8192},
        {"stop after the first polls", false, false, 2, -1, LProcessResultStopped, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The unsigned char constructor yields a source in an error state, which the job has to
        // refuse before anything is written. The good source holds 1000000 frames, over 120
        // blocks, so a stop can land well before its end.
        LSoundSource src = c.badSource ? LSoundSource(static_cast<unsigned char>(2))
                                       : LSoundSource(new MemorySource(Ramp(1000000), 44100, 1, 1.0f));
        auto* sinkObj = new SizeSink(44100, 1, c.sinkFailsAfterWrites);
        // Set before the handle and the job exist, so the job meets a sink that has already
        // failed.
        if (c.badSink) sinkObj->SetError();
        LSoundSink sink(sinkObj);
        LPRSourceToSink job("Job", src, sink, false);
        RecordingInterface pi(c.stopFromPoll);
        EXPECT_EQ(Process(pi, job), c.want);
        if (c.wantWritten >= 0) { EXPECT_EQ(sinkObj->GetFramesWritten(), c.wantWritten); }
        // Where the stop lands depends on how often the job polls, so only a partial result is
        // required: something written, but not everything. The case with 0 is left out because it
        // must write nothing.
        if (c.stopFromPoll > 0) {
            EXPECT_GT(sinkObj->GetFramesWritten(), 0);
            EXPECT_LT(sinkObj->GetFramesWritten(), 1000000);
        }
    }
}

TEST(SourceToSinkPump, ConvertsToTheSinksFormat)
{
    LSoundSource src(new MemorySource(std::vector<float>(48000, 0.25f), 48000, 1, 0.5f));
    auto* sinkObj = new SizeSink(44100, 2);
    LSoundSink sink(sinkObj);
    LPRSourceToSink job("Job", src, sink, false);
    RecordingInterface pi;
    EXPECT_EQ(Process(pi, job), LProcessResultDone);
    // One second at 48000 Hz stays one second at 44100 Hz, so about 44100 frames are due; the
    // margin of 2 allows for rounding at the ends.
    EXPECT_NEAR(static_cast<double>(sinkObj->GetFramesWritten()), 44100.0, 2.0);
    // Frame 22050 is the middle of the output, away from edge effects of the resampling. Its two
    // interleaved samples show that the mono input reached both channels at its original level.
    EXPECT_NEAR(sinkObj->samples[2 * 22050], 0.25f, 1e-3);
    EXPECT_NEAR(sinkObj->samples[2 * 22050 + 1], 0.25f, 1e-3);
}

TEST(SourceToSinkPump, CrossMixFadesInOverTheSecondSourceAndOutIntoIt)
{
    LSoundSource src(new MemorySource(std::vector<float>(1000, 0.5f), 44100, 1, 1.0f));
    LSoundSource second(new MemorySource(std::vector<float>(1000, 0.25f), 44100, 1, 1.0f));
    auto* sinkObj = new SizeSink(44100, 1);
    LSoundSink sink(sinkObj);
    LPRSourceToSink job("Job", src, sink, true);
    // The last constructor argument only switches the cross mix on; the source to blend with is
    // assigned separately and has to be in place before Process runs.
    job.crossMixSource = second;
    RecordingInterface pi;
    ASSERT_EQ(Process(pi, job), LProcessResultDone);
    ASSERT_EQ(sinkObj->GetFramesWritten(), 1000);
    // A tenth of the stream (100 frames) at each end blends the two; the middle is the stream.
    EXPECT_NEAR(sinkObj->samples[0], 0.25f, 0.01f);
    EXPECT_FLOAT_EQ(sinkObj->samples[500], 0.5f);
    EXPECT_NEAR(sinkObj->samples[999], 0.25f, 0.01f);
    // The two weights must add up to one throughout. Equal-power weights of about 0.707 each would
    // give 0.707 * 0.5 + 0.707 * 0.25 = 0.53 halfway through a fade and break the upper bound.
    for (float v : sinkObj->samples) {
        EXPECT_GE(v, 0.25f - 1e-6f);
        EXPECT_LE(v, 0.5f + 1e-6f);
    }
}

TEST(SourceToSinkPump, ASourceAboveFullScaleIsLimitedBeforeTheSink)
{
    std::vector<float> loud(44100);
    for (size_t i = 0; i < loud.size(); ++i) loud[i] = 1.8f * static_cast<float>(std::sin(i * 0.05));
    LSoundSource src(new MemorySource(loud, 44100, 1, 2.0f));
    auto* sinkObj = new SizeSink(44100, 1);
    LSoundSink sink(sinkObj);
    LPRSourceToSink job("Job", src, sink, false);
    RecordingInterface pi;
    ASSERT_EQ(Process(pi, job), LProcessResultDone);
    ASSERT_EQ(sinkObj->GetFramesWritten(), 44100);
    float peak = 0.0f;
    for (float v : sinkObj->samples) peak = std::max(peak, std::fabs(v));
    // The bound lies just under 1.0, so a sample of exactly full scale fails too.
    EXPECT_LE(peak, 0.999969482421875f);
    EXPECT_GT(peak, 0.9f);  // limited, not silenced
}

TEST(StreamingPump, FollowsALiveBridgeToItsEnd)
{
    LSinkToSource bridge(44100, 2, 1.0f);
    LPRSourceToSinkStreaming job;
    job.path = "/some/where/a recording in progress.wav";
    // Both ends of the bridge are opened before the feeder starts, so the first block already has
    // a reader attached.
    job.source = bridge.OpenSource();
    LSoundSink writer = bridge.OpenSink();
    auto* sinkObj = new SizeSink(44100, 2);
    job.sink = LSoundSink(sinkObj);
    // Ten blocks of 4410 frames, each filled with its own index, arrive 20 ms apart, so the pump
    // has to cope with a source that is still being filled. Closing the writer marks the end of
    // the stream and lets Process finish.
    std::thread feeder([&] {
        std::vector<float> block(2 * 4410);
        for (int i = 0; i < 10; ++i) {
            for (size_t k = 0; k < block.size(); ++k) block[k] = static_cast<float>(i);
            writer->Write(block.data(), 4410);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        writer.Close();
    });
    RecordingInterface pi;
    EXPECT_EQ(Process(pi, job), LProcessResultDone);
    // The thread uses writer and its handle by reference, so it has to be joined before they leave
    // scope; destroying a joinable std::thread would also end the program.
    feeder.join();
    EXPECT_EQ(sinkObj->GetFramesWritten(), 44100);
    // Integer division gives the block a frame came from: frame 4409 must hold 0 and frame 4410
    // must hold 1. A lost, repeated or reordered frame breaks the sequence.
    for (long long f = 0; f < 44100; ++f) ASSERT_EQ(sinkObj->samples[2 * f], static_cast<float>(f / 4410)) << f;
    // Blocks can pile up in the bridge, and two of them already make 8820 frames, so the pump has
    // to split what is waiting.
    EXPECT_LE(*std::max_element(sinkObj->sizes.begin(), sinkObj->sizes.end()), 8192);
    EXPECT_FALSE(pi.indeterminate);
    ASSERT_GE(pi.status.size(), 3u);
    EXPECT_EQ(pi.status[1], "1:Please wait...");
    // The 2 accounts for the "0:" that the recorder puts in front; the text itself may take 45
    // characters.
    EXPECT_LE(pi.status[0].size(), 2u + 45u);
    EXPECT_EQ(pi.status[2], "0:Read 0:00:00 of /some/where/a recording in progress.wav");
}

TEST(StreamingPump, ASilentStreamingSourceWaitsUntilStopped)
{
    LSinkToSource bridge(44100, 1, 1.0f);
    LSoundSink writer = bridge.OpenSink();  // attached, never writes
    LPRSourceToSinkStreaming job;
    job.path = "x";
    job.source = bridge.OpenSource();
    job.sink = LSoundSink(new SizeSink(44100, 1));
    job.expectedMs = 1000;
    // The writer stays open for the whole test, so the stream has no end and only this stop
    // request can finish the job.
    RecordingInterface pi(3);  // the fourth stop poll (turn 8) asks to stop
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Process(pi, job), LProcessResultStopped);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // Seven waits of 150 ms make 1050 ms; taking off 50 ms of tolerance leaves a lower bound of
    // 1000 ms.
    EXPECT_GE(ms, 7 * 150 - 50);  // seven waits of 150 ms before the stop is seen
    // The indeterminate display has to be switched off on the stopped path as well.
    EXPECT_FALSE(pi.indeterminate);
}

TEST(StreamingPump, ProgressAgainstTheExpectedLength)
{
    LPRSourceToSinkStreaming job;
    job.path = "file.wav";
    job.source = LSoundSource(new MemorySource(std::vector<float>(22050, 0.1f), 44100, 1, 0.5f));
    job.sink = LSoundSink(new SizeSink(44100, 1));
    job.expectedMs = 1000;
    RecordingInterface pi;
    EXPECT_EQ(Process(pi, job), LProcessResultDone);
    ASSERT_FALSE(pi.progress.empty());
    // 22050 frames at 44100 Hz are 500 ms, half of the expected 1000. The last report stays at
    // that share and is not raised to 1.0 when the source ends early.
    EXPECT_NEAR(pi.progress.back(), 0.5, 1e-3);

    LPRSourceToSinkStreaming bad;
    bad.source = LSoundSource(static_cast<unsigned char>(9));
    bad.sink = LSoundSink(new SizeSink(44100, 1));
    // The sink is usable here, so the failure can only come from the source in its error state.
    EXPECT_EQ(Process(pi, bad), LProcessResultFailed);
}
