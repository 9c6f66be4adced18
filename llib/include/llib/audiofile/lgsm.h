// GSM 06.10 full-rate speech (160 samples at 8000 Hz in 260 bits): the frame packings of headerless
// ".gsm" files (33 bytes a frame) and of WAV files with format tag 49 (65 bytes for two frames), the
// encoder of the standard's clause 4 and the decoder of its clause 5 in 16-bit fixed point, the
// sources over both file kinds and the writer of GSM WAV files.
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
    // Write only their own bits, so the byte the two frames share keeps the other's half.
    void EncodeWave1(unsigned char* block) const;
    void EncodeWave2(unsigned char* block) const;
};

class LGSMBase {
public:
    static const int16_t A[8], B[8], MIC[8], MAC[8], INVA[8], FAC[8], QLB[4];
};

// The encoder: valid GSM 06.10 frames, not bit-exact with the standard's reference coder (its
// autocorrelation scales as it sums and has a low white floor, and the long-term gain and the RPE
// grid are chosen on plain energies). Input samples are clamped to [-1, 1] (not-a-number as 0); a
// full-scale sine decodes at about its own level.
class LGSMEncoder : public LGSMBase {
public:
    static const int16_t NRFAC[8];

    LGSMEncoder() { Reset(); }
    void Reset();
    // 160 samples to one frame.
    void EncodeFrame(const float* input, LGSMFrame& frame);
    // 320 samples to one 65-byte WAV block.
    void EncodeWave(const float* input, unsigned char* block);

private:
    void Preprocess(const float* input, int16_t* s);
    void ShortTermAnalysisFilter(const int16_t* LARc, int16_t* s);
    void EncodeSubFrame(const int16_t* d, int16_t* dp, LGSMSubFrame& sub);

    int32_t nPrevInput = 0;     // the previous input sample at 2^19
    int64_t nOffsetState = 0;   // offset-compensated sample, 10 fraction bits
    int32_t nPrevCompensated = 0;
    int16_t LARpp[2][8];        // decoded LARs of this and the previous frame
    int nLARIndex = 0;
    int16_t u[8];               // short-term analysis filter memory
    int16_t dp0[280];           // reconstructed short-term residual: 120 of history, then the frame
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

// Writes a GSM WAV file (tag 49, mono): a 48-byte header whose sizes say "unknown" while it is
// written, then 65-byte blocks; closing codes the last partial block padded with silence and puts
// the real sizes in. An open or write failure sets the error flag.
class LGSMWaveSink : public LSoundSinkBase {
public:
    LGSMWaveSink(const char* path, int rate);
    ~LGSMWaveSink() override;
    void Write(const float* buffer, long long frames) override;

private:
    bool WriteHeader(uint32_t riffBytes, uint32_t dataBytes);
    void WriteBlock(const float* samples);
    LGSMEncoder encoder;
    float pending[320] = {};
    int nPending = 0;
    unsigned long long nDataBytes = 0;
    int nFd = -1;
};

LSoundSink LGSMWaveOpenSink(const char* path, int rate);

// The WAV reader's opener for tag 49: takes over the reader's descriptor.
LSoundSource LGSMWaveOpenSource(LReadFile& file, unsigned int dataBytes, int rate);
// Makes the WAV reader open tag 49 with LGSMWaveOpenSource, and the WAV writer write it with
// LGSMWaveOpenSink.
void LGSMRegisterWaveCodec();
