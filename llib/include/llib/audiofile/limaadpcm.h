// IMA/DVI ADPCM (4 bits per sample) in WAV files, format tag 17: mono files are decoded; the WAV
// reader reaches the decoder through its codec hook, which LAudioFileRegisterWaveCodecs fills.
#pragma once

#include <cstdint>

#include <llib/core/lfile.h>
#include <llib/sound/lsoundstream.h>
#include <llib/sound/lwavefile.h>

extern const int LIMAStepTable[89];
extern const int LIMAIndexTab4[16];

class LIMAADPCM {
public:
    // Decodes one 4-bit code; the sample shifted left by 4 bits (20-bit scale).
    int DecodeSample(unsigned char code);

    int nPrediction = 0;  // -32768..32767
    int nIndex = 0;       // 0..88
};

class LIMASoundSource : public LSoundSourceBase {
public:
    static constexpr long long kBufferFrames = 8192;

    // Takes the descriptor over; the file stands at the first data byte. dataBytes 0xFFFFFF01 or
    // more: up to the end of the file.
    LIMASoundSource(LReadFile& file, unsigned long dataBytes, int rate, unsigned int blockAlign);
    ~LIMASoundSource() override;

    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override { return nPosition; }
    long long GetEndSample() const override { return nEnd; }
    // Decodes from the start of the block that holds the frame and drops what lies before it.
    void Seek(long long frame) override;

    // Samples of data of that many bytes in blocks of that size.
    static long long EndSample(unsigned long long dataBytes, unsigned blockSize);

    int nFile = -1;
    long long nDataOffset = 0;
    unsigned nBlockSize = 4;
    long long nSamplesPerBlock = 1;
    long long nPosition = 0;
    long long nEnd = 0;
    long long nBlockLeft = 0;
    long long nFileAt = 0;  // byte of the data the next code byte comes from
    bool bPending = false;
    unsigned char nPendingByte = 0;
    LIMAADPCM decoder;

private:
    void ReadPiece(float* out, long long frames);
    int NextByte();
    unsigned char aBytes[512];
    int nBytesHave = 0, nBytesAt = 0;
};

// The WAV reader's opener for tag 17: more than one channel gives state 7.
LSoundSource LIMAWaveOpenSource(LReadFile& file, unsigned int dataBytes, int rate, unsigned char channels,
                                unsigned int blockAlign);

// Plugs the codecs of this layer into the WAV reader: IMA ADPCM and MPEG layer 3. Called before
// the first file is opened (the dispatcher does it itself); calling it again does nothing more.
void LAudioFileRegisterWaveCodecs();
