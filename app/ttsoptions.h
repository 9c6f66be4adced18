// The text-to-speech window's stored save format and its two small dialogs: "Voice Pronunciation"
// (the speech voice and an example sentence spoken) and "Synthesize Options" (prompt for a format
// at each save, or use the stored MP3 or WAV format). The WAV format is kept in "WavCodec.wff" in
// the application's user data folder: a 1028-byte little-endian record (tag, channels, rate, bytes
// per second, block align, bits, extra size, 1006 extra bytes, a 32-bit value), written atomically
// with mode 0600 and checked when read.
#pragma once

#include <llib/sound/lwavefile.h>
#include <llib/ui/ldialog.h>
#include <llib/ui/ltimer.h>

#include <functional>
#include <string>

constexpr size_t kVTTSWaveRecordBytes = 1028;

// The record's path ("WavCodec.wff" in the application's user data folder).
std::string VTTSWaveFormatPath();
// The format speech is saved in when nothing is stored: PCM, 2 channels, 44100 Hz, 16 bits.
LWaveFileFormat VTTSDefaultWaveFormat();
// The stored format into `format` when the file holds a valid record (exactly 1028 bytes, a PCM,
// float or G.711 tag, 1-8 channels, 8/16/24/32 bits, a rate of 1-196000 Hz, the block align of
// its channels and bits, an extra size within the record); false leaves `format` unchanged.
bool VTTSReadWaveFormat(LWaveFileFormat& format);
// The same over the record's bytes.
bool VTTSParseWaveRecord(const unsigned char* bytes, size_t size, LWaveFileFormat& format);
// Writes the record (temporary file, fsync, rename; 0600); false when it could not be written.
bool VTTSWriteWaveFormat(const LWaveFileFormat& format);

// Settings of section "Settings" the dialogs and the window share.
int VTTSSettingInt(const char* key, int fallback);
// A flag stored as a text: set and not "0".
bool VTTSSettingFlag(const char* key);

class VVoiceCharacteristicsDlg : public LDialog, public LTimerHandlerBase {
public:
    enum : int {
        kIdGroup = 102,
        kIdVoices = 104,
        kIdEngineLabel = 106,
        kIdEngine = 107,
        kIdGlobal = 108,
        kIdExampleLabel = 109,
        kIdExample = 110,
        kIdSpeak = 112,
        kIdLine = 9501,
    };
    explicit VVoiceCharacteristicsDlg(int voice) : voiceIndex(voice) {}
    bool Open(NSViewHandle parent);

    void InitDialog() override;
    void EnableControls() override;
    void Command(int id, int notifyCode) override;
    bool CmOk() override;
    void CmHelp() override;
    void EvTimer(int id) override;

    int voiceIndex;
    bool speaking = false;
    // Replaces the play dialog when set (tests): receives the spoken file's path.
    std::function<void(const std::string& path)> play;
    std::string lastTip;  // the last bubble tip's text
};

class VTTSOptionDlg : public LDialog {
public:
    enum : int {
        kIdGroup = 102,
        kIdPrompt = 103,
        kIdUseDefault = 104,
        kIdFormat = 105,
        kIdFormatLabel = 106,
        kIdFormatSettings = 107,
        kIdPronunciation = 108,
        kIdLine = 9501,
    };
    bool Open(NSViewHandle parent);

    void InitDialog() override;
    void EnableControls() override;
    void Command(int id, int notifyCode) override;
    bool CmOk() override;
    void CmHelp() override;
};
