// Small sources and sinks over memory, shared by the sound tests.
#pragma once

#include <llib/sound/lsoundstream.h>
#include <llib/sound/lwavefile.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace sndtest {

// Serves interleaved frames from memory; silence before frame 0 and past the end. Counts reads.
class MemorySource : public LSoundSourceBase {
public:
    MemorySource(std::vector<float> data, int rate, unsigned char channels, float maxAmp = 1.0f)
        : LSoundSourceBase(rate, channels, maxAmp), samples(std::move(data))
    {
    }
    void Read(float* buffer, long long frames) override
    {
        ++reads;
        largestRead = std::max(largestRead, frames);
        const long long total = static_cast<long long>(samples.size()) / nChannels;
        for (long long i = 0; i < frames; ++i, ++pos)
            for (int c = 0; c < nChannels; ++c)
                buffer[i * nChannels + c] = (pos >= 0 && pos < total) ? samples[pos * nChannels + c] : 0.0f;
    }
    long long GetPositionSample() const override { return pos; }
    long long GetEndSample() const override { return static_cast<long long>(samples.size()) / nChannels; }
    void Seek(long long frame) override { pos = frame; }

    std::vector<float> samples;
    long long pos = 0;
    int reads = 0;
    long long largestRead = 0;
};

// Collects what is written; Seek moves the write position (overwriting from there).
class MemorySink : public LSoundSinkBase {
public:
    MemorySink(int rate, unsigned char channels) : LSoundSinkBase(rate, channels, -1) {}
    void Write(const float* buffer, long long frames) override
    {
        ++writes;
        largestWrite = std::max(largestWrite, frames);
        size_t at = static_cast<size_t>(nFramesWritten) * nChannels;
        size_t n = static_cast<size_t>(frames) * nChannels;
        if (samples.size() < at + n) samples.resize(at + n);
        std::copy(buffer, buffer + n, samples.begin() + at);
        nFramesWritten += frames;
    }
    void Seek(long long frame) override { nFramesWritten = frame; }

    std::vector<float> samples;
    int writes = 0;
    long long largestWrite = 0;
};

// Counts destructions, to show when a handle frees its object.
struct DeathCounter : public LSoundSourceError {
    explicit DeathCounter(int* counter) : LSoundSourceError(0, 22050, 2, 1.0f), deaths(counter) {}
    ~DeathCounter() override { ++*deaths; }
    int* deaths;
};

inline std::string FloatsToBytes(const std::vector<float>& v)
{
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
}

inline std::vector<float> BytesToFloats(const std::string& s)
{
    std::vector<float> v(s.size() / sizeof(float));
    std::memcpy(v.data(), s.data(), v.size() * sizeof(float));
    return v;
}

// A recording whose process is killed in the middle: a child writes `frames` of a quiet tone (16-bit
// stereo at 44.1 kHz) through the WAV writer and is killed (SIGKILL) before it can close the file.
// False when the child could not be made or did not get that far.
inline bool WriteKilledRecording(const std::string& path, long long frames)
{
    int ready[2];
    if (pipe(ready) != 0) return false;
    const pid_t writer = fork();
    if (writer < 0) return false;
    if (writer == 0) {
        LSoundSink sink = LWaveFile::OpenSinkPCM(path.c_str(), 44100, 2, 16, 0);
        std::vector<float> tone(static_cast<size_t>(frames) * 2);
        for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * static_cast<float>((i / 2) % 100) / 100.0f;
        sink->Write(tone.data(), frames);
        (void)!write(ready[1], "r", 1);
        for (;;) pause();
    }
    char byte = 0;
    const bool wrote = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    close(ready[1]);
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    return wrote;
}

}  // namespace sndtest
