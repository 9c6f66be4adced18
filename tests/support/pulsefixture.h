// A private PulseAudio server for tests that need sound: its own HOME, XDG folders and socket, null
// sinks standing in for speakers and for the feed of a fake microphone, killed by its process id
// when the object goes (and by the kernel if the test process dies first).
//
// While the object lives, this process's HOME, XDG_* and PULSE_SERVER point at the private server,
// so our library and every program started with qtest::Run (pactl, paplay, parecord) talk to it and
// never to the developer's own sound server.
//
// Devices (names are PulseAudio names; descriptions in brackets):
//   sinks    kSpeakers  ["Test Speakers", stereo]   what players play into; record kSpeakersMonitor
//            kMicFeed   ["Test Microphone Feed", stereo]   play here to speak into the microphones
//   sources  kMic       ["Test Microphone", stereo, remapped from the feed's monitor; the default]
//            kMonoMic   ["Test Mono Microphone", mono, remapped from the feed's monitor]
// Rates are 44100 Hz unless the constructor is given another.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "testsupport.h"

namespace qtest {

class PulseServer {
public:
    static constexpr const char* kSpeakers = "quelor_test_speakers";
    static constexpr const char* kSpeakersMonitor = "quelor_test_speakers.monitor";
    static constexpr const char* kMicFeed = "quelor_test_mic_feed";
    static constexpr const char* kMic = "quelor_test_mic";
    static constexpr const char* kMonoMic = "quelor_test_mono_mic";

    explicit PulseServer(int rate = 44100);
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // True when the server answered; why() says what went wrong otherwise.
    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }
    pid_t pid() const { return pid_; }
    const std::string& home() const { return home_.path(); }

    // pactl against this server.
    RunResult Pactl(const std::vector<std::string>& args) const;

    // Stops the server now (the destructor then does nothing more).
    void Kill();

private:
    ScopedHome home_;
    std::string savedServer_;  // "\x01" = unset
    pid_t pid_ = -1;
    bool ok_ = false;
    std::string why_;
};

// A program running in the background (parecord, paplay), stopped by SIGINT then SIGKILL.
class Background {
public:
    explicit Background(const std::vector<std::string>& argv);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    bool started() const { return pid_ > 0; }
    // Sends SIGINT and waits up to 3 s, then SIGKILL. Answers the exit status (-1 when killed).
    int Stop();
    // Waits up to `ms` for the program to end by itself; the exit status, or -2 on time-out.
    int Wait(int ms);

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// Writes `seconds` of a sine into a 16-bit WAV file with sox; false when sox failed.
bool MakeToneWav(const std::string& path, double hz, double seconds, double amplitude,
                 int channels = 2, int rate = 44100);

// Reads a WAV (or any file sox reads) into float samples, interleaved; rate and channels set.
bool ReadAudioFloat(const std::string& path, std::vector<float>& samples, int& rate, int& channels);

}  // namespace qtest
