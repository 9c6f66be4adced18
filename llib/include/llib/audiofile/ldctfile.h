// DCT dictation files: a header of descriptive metadata, notes and attachments, then one or more
// audio channels, each a complete WAV file. The loader reads the whole file into memory; the
// source writes each channel to a private temporary file, opens it with the WAV reader and plays
// the channels together (one channel file: its own channels; several: one channel each).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <llib/core/lprocess.h>
#include <llib/sound/lsoundstream.h>

struct LDCTMetaDataWrite {
    struct Attachment {
        std::vector<unsigned char> data;
        std::string name;
    };
    uint32_t nValue1 = 0, nValue2 = 0;
    bool bNoAudio = false;
    std::string strings[11];
    int64_t nTime = 0;
    unsigned char nLevel = 50;
    std::string notes;
    std::vector<Attachment> attachments;
    void Reset();
};

struct LDCTMetaDataRead : LDCTMetaDataWrite {
    uint16_t nVersion = 0;
    uint32_t nFileLength = 0;
    int32_t nEncrypted = 0;  // 1: an encrypted dictation (no key is ever given here)
    void Reset();
};

struct LProcessDCTRead {
    std::string path;
    std::string key;  // always empty
    LDCTMetaDataRead meta;
    std::vector<std::vector<unsigned char>> audio;  // one complete WAV file per channel
};

// Loads the file: 0 done, 2 failed with the error text set on the interface.
LProcessResult Process(LProcessInterface& work, LProcessDCTRead& read);

class LDCTSoundSource : public LSoundSourceBase {
public:
    static LSoundSource Open(LProcessInterface& work, const char* path);
    LDCTSoundSource(LProcessInterface& work, const char* path);
    ~LDCTSoundSource() override;

    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override;
    long long GetEndSample() const override;
    void Seek(long long frame) override;

    struct AudioFile {
        std::string path;
        LSoundSource source;
    };
    const std::vector<AudioFile>& GetFiles() const { return files; }

private:
    std::vector<AudioFile> files;
    std::vector<float> scratch;
};
