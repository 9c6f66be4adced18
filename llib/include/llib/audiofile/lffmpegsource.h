// Media files through the FFmpeg libraries, loaded at run time.
//
// LFFMPEGManager loads libavutil, libswresample, libavcodec and libavformat on first use by the
// sonames of the libraries the build found (their major versions, <platform/avnames.h>) and binds
// the entry points the media source needs; the log says which files were loaded. When a library
// or an entry point is missing the manager stays unavailable (logged with the library and the
// packages that hold it) and every media source fails softly, so the program runs without FFmpeg.
//
// LFFMPEGSourceManager wraps one demuxer context: it chooses an audio stream, decodes it on demand
// (at most about half a second ahead of the reader), converts every sample format to interleaved
// 32-bit float through one resampler context, and keeps the audio aligned with the stream's time
// stamps: a stream whose first packet starts after the container's start begins with silence
// (a decoder's first output coming later than its first packet is no pause), one that starts
// before it loses the samples before the start, and a gap of more than 61 ms in the time stamps
// is filled with zeros. The audio ends at the decoder's end, or at the length a Musepack stream
// header states. It is not meant for a real-time thread (decoding allocates).
#pragma once

#include <memory>
#include <string>

#include <llib/sound/lsoundstream.h>

// The process-wide loader. The libraries stay loaded for the rest of the process.
class LFFMPEGManager {
public:
    // The instance, created (once, thread-safe) on first use.
    static LFFMPEGManager* Get();
    // True when every library loaded and every entry point the media source needs is bound.
    bool IsAvailable() const { return bAvailable; }
    // Looks an entry point up by name in the library that holds it; null when unavailable.
    void* Symbol(const char* name) const;
    // The libraries loaded, each soname with the file it was found in ("libavutil.so.57
    // (/usr/lib/x86_64-linux-gnu/libavutil.so.57), ..."); empty when none loaded.
    std::string LoadedLibraries() const;

    struct Functions;
    const Functions& F() const { return *pFunctions; }

    LFFMPEGManager(const LFFMPEGManager&) = delete;
    LFFMPEGManager& operator=(const LFFMPEGManager&) = delete;

private:
    LFFMPEGManager();
    void Load();
    void* hLibraries[4] = {};  // avutil, swresample, avcodec, avformat
    std::string sLoadedFrom[4];
    bool bAvailable = false;
    std::unique_ptr<Functions> pFunctions;
};

class LFFMPEGSourceManager : public std::enable_shared_from_this<LFFMPEGSourceManager> {
public:
    LFFMPEGSourceManager();
    ~LFFMPEGSourceManager();
    LFFMPEGSourceManager(const LFFMPEGSourceManager&) = delete;
    LFFMPEGSourceManager& operator=(const LFFMPEGSourceManager&) = delete;

    // By the lower-cased extension: ".wpp", ".jp2" and ".tif" are refused; an ".avi" file whose
    // video handler is "TSCC"; a ".ram" file only when it begins with "." and "r" or "R"; anything
    // else is accepted.
    static bool IsFileSupported(const char* path);
    // Opens the file and reads its stream information; false when a file is already open, the file
    // is not supported, FFmpeg is unavailable or cannot open it. A Flash movie opens only when our
    // own reader reads it (uncompressed, every tag whole) and it has a video stream; its length
    // comes from its header, and it cannot be sought.
    bool Open(const char* path);
    // The container's length; -1 when unknown or nothing is open.
    long long GetDurationMicroseconds() const;
    // The audio stream: -1 asks FFmpeg for the best one; otherwise the first stream whose container
    // id equals `stream`, else the audio stream at that position, else the first audio stream.
    // Qualifying streams have a bit rate, channels and a sample rate. -1 when there is none.
    int GetSoundStreamIndex(int stream, bool qualifying) const;
    // Opens the stream's decoder. False when no stream is found or FFmpeg has no decoder for it.
    bool OpenDecoder(int stream, bool qualifying);
    // A sound source reading the chosen stream (opening its decoder when needed); the error source
    // on any failure. The source holds a reference to the manager.
    static LSoundSource GetSoundSource(const std::shared_ptr<LFFMPEGSourceManager>& self, int stream,
                                       bool qualifying);

    long long GetSamplesAvailable(long long frames);
    void Read(float* buffer, long long frames);
    bool Seek(long long milliseconds);
    bool IsStreaming() const;

    int GetSampleRate() const;
    int GetChannels() const;
    // Samples dropped from the front of the decoded audio (the codec's own delay, when the caller
    // knows it better than the decoder), unless the container places the stream's start itself
    // (its first packet starts before 0 or says how much to skip). Set before the first read.
    void SetLeadingSkip(long long samples);
    // The delay, in samples (frames x channels), that the decoder hands out as audio before the
    // first sample of the input: 1105 frames for MP3 (the decoder's 529 and LAME's 576), 481 for
    // Musepack SV8 (its synthesis filter); 0 for every other codec and without a decoder.
    long long GetCodecDelay() const;

    struct State;

private:
    bool PrepareSwf(const char* path);
    std::unique_ptr<State> p;
};

// Opens a file through FFmpeg as a sound source (the dispatcher's order: open, choose the stream,
// make the source); the error source when FFmpeg is unavailable or cannot read the file. `stream`
// is the stream choice of GetSoundStreamIndex.
LSoundSource LFFMPEGOpenSoundSource(const char* path, int stream = -1);

class LProcessInterface;

// Decodes the file's audio stream (`stream` as for GetSoundStreamIndex) into a 32-bit float WAV
// file at the stream's own rate and channel count, so nothing of the decoder's precision is lost.
// LProcessResultDone, LProcessResultStopped when the work is asked to stop, LProcessResultFailed
// (with a message) when FFmpeg cannot read the file or the WAV cannot be written.
int LFFMPEGDecodeToFloatWav(LProcessInterface& work, const char* input, const char* output, int stream = -1);
