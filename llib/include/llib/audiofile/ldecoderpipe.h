// External decoder programs over pipes: compressed packets go to the program's standard input,
// 16-bit little-endian PCM comes back on its standard output.
//
// Two framings are spoken. The length-prefixed one (AAC and AC-3 programs) sends each packet as a
// 4-byte big-endian byte count followed by the bytes, and reads each answer the same way. The AMR
// one sends the AMR-NB storage stream (the "#!AMR\n" header once, then the packets unchanged) and
// reads 320 bytes (160 mono samples) for every frame of the last packet.
//
// A program that dies or closes its output ends the stream: the pipes close and every later read
// returns 0 at once. Writing to a program that has gone never raises SIGPIPE.
//
// Programs run from an argument vector (no shell). The component's path is the program.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class LVidSoundDecoderPipe {
public:
    LVidSoundDecoderPipe(int rate, unsigned char channels) : nSampleRate(rate), nChannels(channels) {}
    virtual ~LVidSoundDecoderPipe();
    LVidSoundDecoderPipe(const LVidSoundDecoderPipe&) = delete;
    LVidSoundDecoderPipe& operator=(const LVidSoundDecoderPipe&) = delete;

    // Sends one compressed packet (nothing for 0 bytes).
    virtual void WriteSoundPacket(const unsigned char* data, unsigned long bytes);
    // Bytes of 16-bit samples delivered into `buffer` (which holds `capacity` bytes) for the packets
    // sent so far; 0 when there are none or the pipe has ended. Never more than `capacity`: what a
    // program announces beyond it is read and dropped, so the next block still starts in step.
    virtual long ReadSample(float* buffer, size_t capacity);
    virtual int GetSampleRate() const { return nSampleRate; }
    unsigned char GetChannels() const { return nChannels; }
    bool IsOpen() const { return nRead >= 0 && nWrite >= 0; }

    // Starts `arguments` (the program first) with pipes on its standard input and output.
    bool Start(const std::vector<std::string>& arguments);
    // Closes both descriptors; the child is collected when it has exited (never waited for).
    void ClosePipes();

    int nRead = -1;
    int nWrite = -1;
    int nPid = -1;
    int nSampleRate;
    unsigned char nChannels;

protected:
    // Exactly n bytes; false (pipes closed) when the pipe fails or ends first.
    bool ReadExactly(void* buffer, size_t n, size_t* got = nullptr);
    bool WriteAll(const void* data, size_t n);
    // Reads and drops n bytes; false (pipes closed) when the pipe fails or ends first.
    bool SkipExactly(size_t n);
};

// AMR-NB: component "amrdec2", 8000 Hz mono.
class LAMRDecoder : public LVidSoundDecoderPipe {
public:
    explicit LAMRDecoder(bool& failed, const char* programPath = nullptr);
    bool Restart();
    void WriteSoundPacket(const unsigned char* data, unsigned long bytes) override;
    long ReadSample(float* buffer, size_t capacity) override;
    int GetSampleRate() const override { return 8000; }

    // Frames in a packet of the storage format (bits 3 to 6 of each frame's header byte give the type).
    static int CountFrames(const unsigned char* data, unsigned long bytes);

    int nFramesInPacket = 0;
    bool bHeaderWritten = false;
    std::string sProgram;
};

// AAC: component "aacdec3", stereo at the given rate (reported doubled at 24000 Hz or less, for
// the spectral band replication the program applies).
class LAACDecoder : public LVidSoundDecoderPipe {
public:
    LAACDecoder(int objectType, int rate, bool& failed, const char* programPath = nullptr);
    bool Restart();
    int GetSampleRate() const override { return nSampleRate <= 24000 ? nSampleRate * 2 : nSampleRate; }
    int nObjectType;
    std::string sProgram;
};

// AC-3: component "a52dec3", stereo at the given rate.
class LAC3Decoder : public LVidSoundDecoderPipe {
public:
    LAC3Decoder(int rate, bool& failed, const char* programPath = nullptr);
    bool Restart();
    std::string sProgram;
};
