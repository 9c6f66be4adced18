// GSM 06.10 full-rate speech (160 samples at 8000 Hz in 260 bits): the frame packings of headerless
// ".gsm" files (33 bytes a frame) and of WAV files with format tag 49 (65 bytes for two frames), the
// decoder of the standard's clause 5 in 16-bit fixed point, and the sources over both file kinds.
//
// The decoder's output is its 16-bit de-emphasis state read at 2^-14 (twice a 16-bit output's
// scale), so the three low bits the standard's 16-bit output cuts off are kept.
#pragma once

#include <cstdint>

#include <llib/sound/lsoundstream.h>

class LReadFile;

struct LGSMSubFrame {
    int16_t Nc = 40;    // LTP lag
    int16_t bc = 0;     // LTP gain index
    int16_t Mc = 0;     // RPE grid position
    int16_t xmaxc = 0;  // block maximum
    int16_t xMc[13] = {};
};

struct LGSMFrame {
    int16_t LARc[8] = {};
    LGSMSubFrame sub[4];

    // 33 bytes, most significant bit first, after a signature nibble that is not checked.
    void Decode(const unsigned char* bytes);
    void Encode(unsigned char* bytes) const;  // with the signature nibble 0xD
    // The two frames of a 65-byte WAV block, least significant bit first: the first from bit 0,
    // the second from bit 260 (byte 32, upper nibble).
    void DecodeWave1(const unsigned char* block);
    void DecodeWave2(const unsigned char* block);
};

class LGSMBase {
public:
    static const int16_t A[8], B[8], MIC[8], MAC[8], INVA[8], FAC[8], QLB[4];
};

class LGSMDecoder : public LGSMBase {
public:
    LGSMDecoder() { Reset(); }
    void Reset();
    // One frame to 160 samples.
    void DecodeFrame(const LGSMFrame& frame, float* output);
    // One 65-byte WAV block to 320 samples.
    void DecodeFrameWave(const unsigned char* block, float* output);

private:
    void DecodeSubFrame(const LGSMSubFrame& sub, int16_t* wt);
    void ShortTermSynthesis(const int16_t* LARc, const int16_t* wt, int16_t* s);

    int16_t dp0[280];      // reconstructed excitation: 120 of history, then the subframe
    int16_t LARpp[2][8];   // decoded LARs of this and the previous frame
    int nLARIndex = 0;
    int16_t v[9];          // short-term synthesis filter memory
    int16_t nrp = 40;      // last valid LTP lag
    int16_t msr = 0;       // de-emphasis memory
};

// Headerless ".gsm" files: 8000 Hz mono, (file size / 33) x 160 samples.
class LGSMFileSource : public LSoundSourceBase {
public:
    explicit LGSMFileSource(const char* path);
    ~LGSMFileSource() override;
    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override { return nPosition; }
    long long GetEndSample() const override { return nEnd; }
    void Seek(long long frame) override;

private:
    bool ReadBlock();  // decodes the next 33 bytes into the frame buffer
    int nFd = -1;
    LGSMDecoder decoder;
    float frameBuffer[160] = {};
    int nIndex = 160;  // 160: empty
    long long nPosition = 0;
    long long nEnd = 0;
};

// GSM in WAV (tag 49): blocks of 65 bytes, 320 samples each.
class LGSMWaveSource : public LSoundSourceBase {
public:
    // Takes over the descriptor, positioned at the data; dataBytes of 0xFFFFFF01 or more: the rest
    // of the file.
    LGSMWaveSource(int descriptor, uint32_t dataBytes, int rate);
    ~LGSMWaveSource() override;
    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override { return nPosition; }
    long long GetEndSample() const override { return nEnd; }
    void Seek(long long frame) override;

private:
    bool ReadBlock();
    int nFd = -1;
    LGSMDecoder decoder;
    float frameBuffer[320] = {};
    int nIndex = 320;
    long long nDataOffset = 0;
    long long nPosition = 0;
    long long nEnd = 0;
};

// The WAV reader's opener for tag 49: takes over the reader's descriptor.
LSoundSource LGSMWaveOpenSource(LReadFile& file, unsigned int dataBytes, int rate);
// Makes the WAV reader open tag 49 with LGSMWaveOpenSource.
void LGSMRegisterWaveCodec();
