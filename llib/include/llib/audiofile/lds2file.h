// DS2 dictation files: 512-byte blocks of frames of a linear-prediction speech codec in two modes,
// SP (12000 Hz, 288 samples in 41 bytes) and QP (16000 Hz, 256 samples in 56 bytes). The decoder
// turns a file into headerless 16-bit little-endian mono samples, which the open-any-file
// dispatcher opens as raw audio at the rate the decoder reports.
//
// Several of the codec's quantiser tables are known only in part (lattice coefficients, QP adaptive
// gains, QP pulse gains); the missing values are made from the shape of the known ones, so the
// audio is intelligible but not sample-for-sample what the recorder would play.
#pragma once

#include <cstdint>
#include <string>

#include <llib/audiofile/lgensource.h>
#include <llib/core/lfile.h>
#include <llib/core/lprocess.h>

// The two coding modes as the block header names them.
enum : int { kDS2TypeSP = 0, kDS2TypeQP = 6 };

// The frame decoder: one frame of bytes in (in bitstream order), its samples out.
class LDS2DataStep {
public:
    static constexpr int kMaxFrameBytes = 56;
    static constexpr int kMaxFrameSamples = 288;
    static constexpr int kMaxCoefficients = 16;
    static constexpr int kMaxHistory = 300;

    LDS2DataStep() { SetType(kDS2TypeSP); }

    // Sets the mode's parameters: false for a mode other than SP or QP. A change of mode drops a
    // frame that waits for its end.
    bool SetType(int type);
    int GetType() const { return nType; }
    int GetFrameBytes() const { return nFrameBytes; }
    int GetFrameSamples() const { return nFrameSamples; }
    int GetSampleRate() const { return nType == kDS2TypeQP ? 16000 : 12000; }
    int GetPendingBytes() const { return nPending; }

    // One frame, or part of one: a whole frame is decoded into aOutput (the count returned); fewer
    // bytes without a waiting frame are kept (0 returned); with one waiting they must complete it
    // exactly, and the joined frame is decoded. -1 when the bytes do not fit.
    int Read(const unsigned char* bytes, int count);

    int16_t aOutput[kMaxFrameSamples] = {};
    long long nFrames = 0;  // frames decoded

private:
    void DecodeFrame(const unsigned char* frame);
    void ApplyHeader(double* samples, int count, const double* k);

    int nType = -1;
    int nFrameBytes = 41, nFrameSamples = 288, nCoefficients = 14, nSubframeLength = 72, nHistory = 186;
    int nMinimumLag = 36, nLagRange = 48, nGainBits = 5, nPositionBits = 31, nPulses = 7;
    const int* pCoefficientBits = nullptr;

    double aLattice[kMaxCoefficients] = {};
    double aHistory[kMaxHistory] = {};  // the newest value last (index history length - 1)
    double fOutputMemory = 0;
    unsigned char aPending[kMaxFrameBytes] = {};
    int nPending = 0;
};

// A block's header: the six bytes, and what is taken from them.
struct LDS2DataBlockHeader {
    unsigned char bytes[6] = {};
    int nFrames = 0;  // frames that begin and end in the block
    int nType = 0;    // the coding mode
};

// The file reader: blocks in, samples out.
class LDS2DataBlock {
public:
    static constexpr int kBlockSize = 512;
    static constexpr int kHeaderSize = 6;
    static constexpr int kDataSize = kBlockSize - kHeaderSize;

    // Decodes the file at input into raw 16-bit samples at output (created or truncated); the
    // number of audio blocks decoded. An encrypted file sets the error "This file is encrypted".
    int Convert(LProcessInterface& work, const char* input, const char* output);
    // The next audio block (the signature and header blocks first): false at the end, on a short
    // block or a file that is not DS2.
    bool Read(LReadFileRef& file);
    // The block's samples: false for a mode other than SP or QP or a failed write.
    bool Write(LWriteFileRef& file);

    int GetSampleRate() const { return step.GetSampleRate(); }
    bool IsEncrypted() const { return bEncrypted; }

    int nBlocksRead = 0;
    int nHeaderBlocks = 0;
    LDS2DataBlockHeader header;
    unsigned char aData[kDataSize] = {};  // in bitstream order (each word's high byte first)
    LDS2DataStep step;
    bool bEncrypted = false;
};

// The dispatcher's DS2 job: input path in; output path (a temporary raw file the job makes) and
// rate out.
struct LDS2DecodeData : public LGenSourceJob {
    explicit LDS2DecodeData(const char* input) : szInput(input ? input : "") {}
    LProcessResult Process(LProcessInterface& work) override;
    std::string szInput;
    char szOutput[kLFilePathSize] = {};
    int32_t nSampleRate = 12000;
};
// 0 done (the output holds the samples), 2 failed (no audio block decoded; nothing is left behind).
LProcessResult Process(LProcessInterface& work, LDS2DecodeData& data);
