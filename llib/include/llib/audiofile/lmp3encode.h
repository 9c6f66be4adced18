// MP3 output through the LAME encoder library, which we do not link: the component "mp3el5x64"
// (the distribution's libmp3lame.so.0) is opened at run time and bound by symbol name. The encoder
// settings live in the settings store, section "MP3Encoder"; their dialog is in the window layer
// (<llib/ui/sound/lmp3encodedlg.h>).
#pragma once

#include <cstdint>

#include <llib/sound/lsoundstream.h>

struct LMp3EncodeSettings {
    bool bConstantBitRate = true;
    uint16_t nCBRBitRate = 224;
    bool bHighQuality = true;
    uint16_t nVBRMinBitRate = 32;
    uint16_t nVBRMaxBitRate = 320;
    uint8_t nVBRQuality = 3;
    bool bErrorProtection = false;
    uint8_t nChannelMode = 4;  // 0 Stereo, 1 Joint, 2 Force, 3 Mono, 4 Auto
    uint8_t nQuality = 3;
    uint8_t nBitRateControlMethod = 1;
    uint8_t nLowpass = 0;
    uint16_t nABRBitRate = 224;

    // Reads section "MP3Encoder".
    LMp3EncodeSettings();
    // The defaults, without reading anything.
    static LMp3EncodeSettings Defaults();
    // Re-reads section "MP3Encoder".
    void Load();
    // Writes all twelve keys; false when the store could not be written.
    bool SaveAsDefaultSettings() const;

private:
    struct NoLoad {};
    explicit LMp3EncodeSettings(NoLoad) {}
};

// The output sample rate the sink uses for a requested rate under the settings.
int LMp3EncodeGetOutputRate(const LMp3EncodeSettings& settings, int requestedRate);

struct LLameDLLInterface;

class LMp3EncodeSinkDLL : public LSoundSinkBase {
public:
    LMp3EncodeSinkDLL(const char* path, const LMp3EncodeSettings& settings, int rate, unsigned char channels);
    // Flushes the encoder and closes the file.
    ~LMp3EncodeSinkDLL() override;
    void Write(const float* buffer, long long frames) override;
    // Flushes the encoder, puts the finished tag frame first, syncs and closes the file: false
    // (and the error flag set) when any of it could not be written, so a caller keeps the file
    // only when it is whole. Later writes are refused.
    bool Finish();

    // What the encoder was asked for (for tests).
    int GetEncoderMode() const { return nMode; }
    int GetEncoderBitRate() const { return nBitRate; }

private:
    // A library handle set up for the settings at the output rate (named to the library, or left
    // to it); null when the library refuses them.
    void* Configure(const LMp3EncodeSettings& settings, int out, bool nameOutputRate);

    LLameDLLInterface* pLame = nullptr;  // process-wide, never unloaded
    void* pHandle = nullptr;             // lame_global_flags*
    unsigned char* aOutput = nullptr;
    [[maybe_unused]] int nOutputCapacity = 32768;
    int nLastBytes = 0;
    float* aStereo = nullptr;            // mono frames doubled for the interleaved entry point
    short* aPcm16 = nullptr;             // the frames as 16-bit pairs, when the library takes them
    char szPath[260] = {};
    int nFd = -1;
    int nMode = -1;
    int nBitRate = 0;
};

// A sink writing an MP3 file, or an error sink (44100 Hz, mono, error flag) when the folder is not
// writable.
LSoundSink OpenMp3Sink(const char* path, const LMp3EncodeSettings& settings, int rate, unsigned char channels);

// True when a test file can be created, locked and deleted in the folder.
bool LFileTestFolderWritable(const char* folder);
