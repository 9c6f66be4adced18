// A private sound server for tests that need sound: its own HOME, XDG folders and socket, null
// sinks standing in for speakers and for the feed of a fake microphone, killed by its process id
// when the object goes (and by the kernel if the test process dies first).
//
// The server is PulseAudio, or PipeWire with its PulseAudio-compatible server when the environment
// says QUELOR_SOUND_SERVER=pipewire (then pipewire, wireplumber and pipewire-pulse run privately,
// with a session bus of their own). Both speak the same protocol, so tests talk to either the same
// way; OnPipeWire() lets a test expect what really differs between them.
//
// While the object lives, this process's HOME, XDG_* and PULSE_SERVER (and, on PipeWire,
// DBUS_SESSION_BUS_ADDRESS) point at the private server, so our library and every program started
// with qtest::Run (pactl, paplay, parecord) talk to it and never to the developer's own server.
//
// Devices (names are PulseAudio names; descriptions in brackets):
//   sinks    kSpeakers  ["Test Speakers", stereo]   what players play into; record kSpeakersMonitor
//            kMicFeed   ["Test Microphone Feed", stereo]   play here to speak into the microphones
//   sources  kMic       ["Test Microphone", stereo, remapped from the feed's monitor; the default]
//            kMonoMic   ["Test Mono Microphone", mono, remapped from the feed's monitor]
// Rates are 44100 Hz unless the constructor is given another. On PipeWire the remapped sources
// take the rate of the server's graph whatever they are asked for: 48000 Hz, or the graph rate the
// constructor is given (the server's default clock rate, set in its private configuration).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "testsupport.h"

namespace qtest {

// True when the tests are to run against PipeWire (QUELOR_SOUND_SERVER=pipewire).
bool OnPipeWire();

// What one side of a stereo signal keeps when the server folds stereo into mono, as on
// kMonoMic. PulseAudio averages the two sides (each at half). PipeWire mixes each side in at
// -3 dB, the equal-power rule, so a sound on one side only keeps its loudness. Both are sound
// choices, so tests expect the server's own rule rather than one fixed number.
double MonoFoldGain();

class PulseServer {
public:
    static constexpr const char* kSpeakers = "quelor_test_speakers";
    static constexpr const char* kSpeakersMonitor = "quelor_test_speakers.monitor";
    static constexpr const char* kMicFeed = "quelor_test_mic_feed";
    static constexpr const char* kMic = "quelor_test_mic";
    static constexpr const char* kMonoMic = "quelor_test_mono_mic";

    explicit PulseServer(int rate = 44100, int graphRate = 0);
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

    // Stops the sound server and starts it again with the same devices, as a user restarting it
    // would (the private session bus stays). True when the new one answered with its devices.
    bool Restart();
    // The same in two steps, for a program started while no server runs: Stopped() leaves the
    // server stopped (the private session bus and the environment stay) until StartAgain().
    void Stopped() { StopServer(); }
    bool StartAgain() { return Start(); }

private:
    bool Start();
    bool StartPulseAudio();
    bool StartPipeWire();
    bool WaitReady();
    bool ServersAlive();
    void StopServer();

    ScopedHome home_;
    int rate_;
    int graphRate_;  // 0: PipeWire's own default
    std::vector<std::pair<std::string, std::string>> saved_;  // name, old value ("\x01" = unset)
    pid_t bus_ = -1;
    std::vector<pid_t> servers_;  // in starting order; stopped in reverse
    pid_t pid_ = -1;              // the one that answers the protocol
    bool ok_ = false;
    std::string why_;
};

// parecord's arguments to record `device`, with a short fragment size (kRecordLatency): without
// one, PipeWire hands a recorder its audio in fragments of about two seconds, so short recordings
// stay empty.
inline constexpr const char* kRecordLatency = "--latency-msec=20";
std::vector<std::string> ParecordArgs(const std::string& device);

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
