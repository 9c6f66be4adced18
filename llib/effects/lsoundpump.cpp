/*
 * Moves audio from a source to a sink in blocks of up to 8192 frames, reporting progress and
 * obeying stop requests. Both functions first convert the source to the sink's rate and channel
 * count and then limit its peaks, so positions and lengths are counted in converted frames from
 * there on. The first function works towards a known length, which it keeps checking against the
 * source; the second polls a source that may still be growing and ends when nothing is left and
 * the source no longer streams.
 */
#include <llib/effects/lsoundpump.h>

#include <llib/core/lfile.h>
#include <llib/core/lmemory.h>
#include <llib/effects/lspcrossmix.h>
#include <llib/effects/lsppeaklimit.h>
#include <llib/sound/lsoundbuffer.h>
#include <llib/sound/lsoundconvert.h>
#include <llib/sound/lsoundtime.h>

#include <sys/time.h>

#include <algorithm>
#include <memory>
#include <new>

namespace {

constexpr long long kBlock = 8192;
constexpr int kBlocksPerPass = 10;
constexpr float kPeakLimit = 0.999969482421875f;

// A source that may pass full scale is limited before it reaches a file: a clipped sample in a
// file is a click nobody can take out again.
// The limiter leaves a source alone whose promised maximum is within one 16-bit step of the limit.
void LimitPeaks(LSoundSource& source)
{
    LSPPeakLimit limiter(kPeakLimit);
    source = limiter.OpenSource(source);
}

long long NowMs()
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<long long>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

enum class LengthCheck { Verify, Quiet, Recompute };

}  // namespace

LProcessResult Process(LProcessInterface& pi, LPRSourceToSink& job)
{
    pi.SetStatus(job.message, 0);
    pi.SetStatus("Please wait...", 1);
    pi.SetProgress(0.0);

    LSoundSource source = job.source;
    LSoundSink sink = job.sink;
    if (pi.IsToStop()) return LProcessResultStopped;
    if (!source.IsOK() || sink.IsError()) return LProcessResultFailed;

    LSPConvertSourceRateChannels(sink->GetSampleRate(), sink->GetChannels(), source);
    LimitPeaks(source);

    long long remaining = source->GetEndSample() - source->GetPositionSample();
    long long knownEnd = source->GetEndSample();

    if (job.crossMix) {
        // The stream fades in over the second source and out into its end, over a tenth of a
        // second or a tenth of the stream, whichever is shorter.
        const long long fade = std::min<long long>(source->GetSampleRate() / 10, remaining / 10);
        LSPCrossMix mix(job.crossMixSource, fade);
        source = mix.OpenSource(source);
        if (!source.IsOK()) return LProcessResultFailed;
    }

    const size_t ch = source->GetChannels();
    int passBlocks = kBlocksPerPass;
    std::unique_ptr<float[]> buffer(LMemoryLargeArrayNew<float>(ch * kBlock * kBlocksPerPass));
    if (!buffer) {
        // Without memory for ten blocks the job goes on with one block per pass; passBlocks keeps
        // the read loop within the smaller buffer.
        buffer.reset(new (std::nothrow) float[ch * kBlock]);
        passBlocks = 1;
        if (!buffer) return LProcessResultFailed;
    }
    // Share of the job done by one full pass: with 819200 frames left and ten blocks per pass it
    // is 81920 / 819200 = 0.1.
    const double step = remaining < 1 ? 0.0 : static_cast<double>(passBlocks) * kBlock / static_cast<double>(remaining);
    // Numbers the steps: one per block read, one per block written and one per turn of the outer
    // loop. Each value is tested once, so a stop request is asked for at every sixteenth step.
    long long counter = 0;
    LengthCheck mode = LengthCheck::Verify;
    int verifiedPasses = 0;
    double progress = 0.0;

    while (remaining >= 1) {
        if (counter % 16 == 0 && pi.IsToStop()) return LProcessResultStopped;

        // Read a whole pass first, then write it: a slow source and a slow sink alternate in
        // large runs.
        long long toRead = remaining;
        int blocks = 0;
        long long sizes[kBlocksPerPass];
        while (blocks < passBlocks && toRead > 0) {
            long long n = std::min(toRead, kBlock);
            source->Read(buffer.get() + static_cast<size_t>(blocks) * kBlock * ch, n);
            sizes[blocks] = n;
            toRead -= n;
            ++blocks;
            if (!source.IsOK()) return LProcessResultFailed;
            if ((counter + blocks) % 16 == 0 && pi.IsToStop()) return LProcessResultStopped;
        }
        // The reads have tested counter + 1 to counter + blocks. The extra 1 moves on to the first
        // untested value: after ten reads from 0 the writes test 11 to 20 and the next turn tests
        // 21.
        counter += blocks + 1;

        for (int b = 0; b < blocks; ++b) {
            long long n = std::min(remaining, sizes[b]);
            sink->Write(buffer.get() + static_cast<size_t>(b) * kBlock * ch, n);
            if (counter % 16 == 0 && pi.IsToStop()) return LProcessResultStopped;
            if (sink.IsError()) return LProcessResultFailed;
            ++counter;
            remaining -= n;
        }

        // The length may change while it is read (a file still being written): watch it.
        const long long end = source->GetEndSample(), pos = source->GetPositionSample();
        // Ten passes in which the source's own count agrees with remaining end the check. One
        // mismatch switches for good to taking remaining from the source after each pass.
        if (mode == LengthCheck::Verify) {
            if (end - pos != remaining)
                mode = LengthCheck::Recompute;
            else if (++verifiedPasses >= 10)
                mode = LengthCheck::Quiet;
        }
        // Even in Quiet mode a changed end is noticed here and remaining is taken afresh, so
        // frames appended during the copy are still read.
        if (mode != LengthCheck::Recompute && end == knownEnd) {
            progress += step;
        } else {
            knownEnd = end;
            remaining = end - pos;
            // With a moving end the bar creeps by 0.005, only while the true position is ahead of
            // it, and holds at 0.99.
            if (end > 0 && static_cast<double>(pos) / static_cast<double>(end) > progress)
                progress = std::min(progress + 0.005, 0.99);
        }
        pi.SetProgress(std::min(progress, 1.0));
    }
    return LProcessResultDone;
}

LProcessResult Process(LProcessInterface& pi, LPRSourceToSinkStreaming& job)
{
    const char* path = job.path ? job.path : "";
    char compact[64];
    LFile::CompactFilePath(compact, path, 45);
    pi.SetStatus(compact, 0);
    pi.SetStatus("Please wait...", 1);

    LSoundSource source = job.source;
    LSoundSink sink = job.sink;
    if (!source.IsOK() || sink.IsError()) return LProcessResultFailed;

    LSPConvertSourceRateChannels(sink->GetSampleRate(), sink->GetChannels(), source);
    LimitPeaks(source);
    source->Seek(0);

    const bool indeterminate = job.expectedMs == 0;
    if (indeterminate)
        pi.SetProgressIndeterminateOn();
    else
        pi.SetProgressIndeterminateOff();

    const size_t ch = source->GetChannels();
    std::unique_ptr<float[]> buffer(new (std::nothrow) float[ch * kBlock]);
    if (!buffer) return LProcessResultFailed;
    long long lastStatus = 0;
    bool statusShown = false;
    for (long long turn = 1;; ++turn) {
        if (turn % 2 == 0 && pi.IsToStop()) return LProcessResultStopped;
        const long long p = source->GetPositionSample(), e = source->GetEndSample();
        const long long now = NowMs();
        if (!statusShown || now - lastStatus >= 200) {
            char when[260];
            LSoundTime(LSoundConvertSamplesToMS64(p, source->GetSampleRate()))._GetTextHMMSS(when);
            pi.SetStatusF(0, "Read %s of %s", when, path);
            lastStatus = now;
            statusShown = true;
        }
        if (e - p < 1) {
            // An empty live source is not finished: wait and look again. The continue still
            // advances turn, so stop requests are seen while waiting.
            if (source->IsStreaming()) {
                source->WaitForStreamingData(150);
                continue;
            }
            if (indeterminate) pi.SetProgressIndeterminateOff();
            return LProcessResultDone;
        }
        const long long n = std::min(e - p, kBlock);
        source->Read(buffer.get(), n);
        sink->Write(buffer.get(), n);
        if (sink.IsError()) return LProcessResultFailed;
        // Progress follows the time written: 48000 frames at 48000 Hz are 1000 ms, which is 0.25
        // of an expected 4000 ms.
        if (!indeterminate)
            pi.SetProgress(static_cast<double>(LSoundConvertSamplesToMS64(sink->GetFramesWritten(), sink->GetSampleRate())) /
                           static_cast<double>(job.expectedMs));
    }
}
