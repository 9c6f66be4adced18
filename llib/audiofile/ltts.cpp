// Text to speech as a sound source (see the header).
#include <llib/audiofile/ltts.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <llib/core/lfile.h>
#include <llib/devices/lspeechsynthesizer.h>
#include <llib/effects/lsoundpump.h>
#include <llib/sound/lwavefile.h>

namespace {

// Used at start and again when TTSSetWaitLimit is given 0.
constexpr unsigned int kDefaultWaitMs = 60000;
std::atomic<unsigned int> gWaitMs{kDefaultWaitMs};

// A speech file shorter than this holds no sound.
constexpr off_t kMinimumSpeechBytes = 100;

// A missing file gives -1, which is below kMinimumSpeechBytes, so Process needs one comparison for
// both a missing and an empty result.
off_t FileSize(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 ? st.st_size : -1;
}

}  // namespace

int TTSGetNumSpeakers() { return LSpeechSynthesizer::VoicesCountGet(); }

bool TTSGetDictSpeakerName(int index, char* name)
{
    // Cleared before the index is checked, so the caller has an empty string when false comes
    // back.
    name[0] = 0;
    if (index < 0 || index >= TTSGetNumSpeakers()) return false;
    LSpeechSynthesizer::VoiceGet(index).SpeakerNameGet(name);
    return true;
}

void TTSSetWaitLimit(unsigned int milliseconds) { gWaitMs = milliseconds ? milliseconds : kDefaultWaitMs; }

// Speaks the job's text into a temporary file, then converts that file to 16-bit PCM WAV at
// job.szPath. It runs on the worker thread of LTTSSoundSource, while the constructor waits for
// signalDone.
LProcessResult Process(LProcessInterface& work, LTTS& job)
{
    char speech[kLFilePathSize] = {};
    // Every ending tells the waiting side and leaves no temporary file behind.
    auto finish = [&](LProcessResult r, const char* error) {
        if (error) work.SetError(error);
        if (speech[0]) unlink(speech);
        // Set last, since the waiting side goes on to open the WAV at once. Failures set it too,
        // or the constructor would sit out its whole wait limit.
        if (job.signalDone.IsValid()) job.signalDone.Set();
        return r;
    };
    if (job.text.empty()) return finish(LProcessResultFailed, "Can't get text to generate speech");
    work.SetStatus("Synthesizing Voice", 0);
    work.SetStatus("Please wait...", 1);
    work.SetProgressIndeterminateOn();
    LSpeechSynthesizerVoice voice = LSpeechSynthesizer::VoiceGet(job.nVoice);
    if (job.nVoice < 0 || job.nVoice >= TTSGetNumSpeakers() || !voice.IsValid())
        return finish(LProcessResultFailed, "Invalid voice index.");

    LProcessResult result;
    {
        LSpeechSynthesizer synthesizer(voice, job.text.c_str());
        LSignalObject spoken;
        // Attached before SpeechWrite starts the speech, so that a very short text cannot finish
        // unnoticed.
        synthesizer.SpeechDoneSignalObjectSet(spoken);
        if (!synthesizer.SpeechWrite(speech))
            return finish(LProcessResultFailed, "Failed to create a temporary AIFF file.");
        // Wakes every 50 ms to look at the stop flag, so a stop does not have to wait for the end
        // of the speech.
        while (!spoken.WaitSignal(50) && !work.IsToStop()) {
        }
        synthesizer.SpeechStop();
        if (work.IsToStop()) {
            work.SetProgressIndeterminateOff();
            return finish(LProcessResultStopped, nullptr);
        }
        // The synthesizer may report success and still write next to nothing, hence the size test.
        if (!synthesizer.SpeechSucceeded() || FileSize(speech) < kMinimumSpeechBytes) {
            work.SetProgressIndeterminateOff();
            return finish(LProcessResultFailed, "Failed to synthesize speech. Make sure the selected voice's "
                                                "language supports the text's language.");
        }
    }
    LSoundSource spoken = LWaveFile::OpenSource(speech);
    work.SetProgressIndeterminateOff();
    if (!spoken.IsOK()) return finish(LProcessResultFailed, "Failed to open the AIFF file.");
    // Rate and channels are taken over from the speech file, so only the container and sample
    // format change.
    LSoundSink sink = LWaveFile::OpenSinkPCM(job.szPath, spoken->GetSampleRate(), spoken->GetChannels(), 16, 0);
    LPRSourceToSink pump("Converting from Aiff to Wave", spoken, sink, false);
    result = Process(work, pump);
    // The pump has its own source and sink members, so each is closed along with the local one,
    // and before finish signals and deletes the speech file.
    pump.sink.Close();
    sink.Close();  // finishes the WAV header before anyone opens the file
    // A stop request outranks whatever the pump returned, as the WAV may be incomplete.
    if (work.IsToStop()) result = LProcessResultStopped;
    spoken.Close();
    pump.source.Close();
    return finish(result, nullptr);
}

namespace {

// The job's process interface: stopped by the source's destructor.
class TTSWork : public LProcessInterfaceVoid {
public:
    bool IsToStop() override { return bStop.load(); }
    // Atomic because the destructor sets it on one thread while Process polls it on another.
    std::atomic<bool> bStop{false};
};

// Plays the WAV written by the worker through inner. Without a usable inner it acts as an empty
// source: silence, position 0 and end 0.
class LTTSSoundSource : public LSoundSourceBase {
public:
    // The base gets placeholder values (8000 Hz, mono), replaced once the WAV is open.
    LTTSSoundSource(const char* text, int voice) : LSoundSourceBase(8000, 1, 16.0f)
    {
        job.text = text ? text : "";
        job.nVoice = voice;
        job.szPath = szPath;
        job.signalDone = done.Ref();
        // A private file of our own for the speech (never an existing file or a link).
        char folder[kLFilePathSize];
        if (!LFile::GetTempFolder(folder)) return;
        if (snprintf(szPath, sizeof szPath, "%s/XXXXXX.wav", folder) >= int(sizeof szPath)) {
            szPath[0] = 0;
            return;
        }
        // The 4 is the length of ".wav", which mkstemps leaves untouched. It creates the file, so
        // the name is taken from here on, and the descriptor itself is not needed.
        int fd = mkstemps(szPath, 4);
        if (fd < 0) {
            szPath[0] = 0;
            return;
        }
        close(fd);
        // Started only when path and signal are in place, since the thread uses job and work
        // straight away.
        thread = std::thread([this] { Process(work, job); });
        // Blocks the caller until the job ends or the limit passes. After a timeout the thread
        // keeps running, and inner is not opened a second time.
        done.WaitSignal(gWaitMs.load());
        inner = LWaveFile::OpenSource(szPath);
        if (inner.IsOK()) {
            SetSampleRate(inner->GetSampleRate());
            SetChannels(inner->GetChannels());
            SetMaxAmplitude(inner->GetMaxAmplitude());
        } else {
            inner.Close();
        }
    }
    ~LTTSSoundSource() override
    {
        // The order matters: ask for the stop, join, and only then close and delete, because the
        // thread uses job, work and the file until it ends. After an early return from the
        // constructor there is neither a thread nor a path.
        work.bStop = true;
        if (thread.joinable()) thread.join();
        inner.Close();
        if (szPath[0]) unlink(szPath);
    }
    void Read(float* buffer, long long frames) override
    {
        if (inner.IsOK()) {
            inner->Read(buffer, frames);
        } else {
            std::fill(buffer, buffer + frames * nChannels, 0.0f);
        }
    }
    long long GetPositionSample() const override { return inner.IsOK() ? inner->GetPositionSample() : 0; }
    long long GetEndSample() const override { return inner.IsOK() ? inner->GetEndSample() : 0; }
    void Seek(long long frame) override
    {
        if (inner.IsOK()) inner->Seek(frame);
    }
    bool IsStreaming() const override { return inner.IsOK() && inner->IsStreaming(); }
    void WaitForStreamingData(int milliseconds) override
    {
        if (inner.IsOK()) inner->WaitForStreamingData(milliseconds);
    }

private:
    LTTS job;
    LSignalObject done;
    TTSWork work;
    std::thread thread;
    LSoundSource inner;
    char szPath[kLFilePathSize] = {};
};

}  // namespace

// Returns a source even when the speech failed; an end sample of 0 shows it.
LSoundSource OpenTTSSoundSource(const char* text, int voice) { return LSoundSource(new LTTSSoundSource(text, voice)); }
