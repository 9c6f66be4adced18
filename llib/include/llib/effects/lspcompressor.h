// The two dynamics effects that ride the level block by block with a look-ahead of one block:
// "Compressor" (threshold, ratio, limit, attack, release; a 256-entry gain table in 1-dB steps) and
// "Graphic Compressor" (a drawn transfer curve, a level measured on an equalised copy of the signal,
// RMS per block or peak per sample).
//
// Levels: RMS measures read a full-scale sine as 0 dB (10 log10(2 x mean square)); peak measures
// read a sample of magnitude 1.0 as 0 dB.
#pragma once

#include <llib/effects/l2dpointline.h>
#include <llib/effects/lfiltfft.h>
#include <llib/effects/lspparams.h>

#include <memory>
#include <vector>

// 256 linear gains indexed by input level.
class LCompressorTableGain {
public:
    float arGains[256];

    LCompressorTableGain();

    // Simple compressor: entry k stands for the input level k - 128 dB. Below the threshold a
    // fixed gain of (limit - threshold) x ratio dB; between threshold and limit the gain falls by
    // the ratio per dB and reaches 0 dB at the limit; above the limit 1 dB per dB.
    void Build(signed char threshold, double ratioFactor, signed char limit);
    // Graphic compressor: entry k stands for the input level -60 + k x 60/256 dB; each segment of
    // the curve (input dB, output dB) fills its entries with output / input as linear gains.
    // Entries no segment covers stay at 1.0 (no change).
    void Build(const L2DPointLine<float>& curve);

    float operator[](int k) const { return arGains[k]; }
};

struct LSPDRCSimplePreset {
    LSPDRCSimplePreset* next = nullptr;
    float fRatio = 1.0f;  // as the "Ratio" parameter shows it
    LdB<signed char> dbThreshold = 0;
    LdB<signed char> dbLimit = 0;
    long long nAttack = 0;   // ms
    long long nRelease = 0;  // ms
    char szName[260] = {};
};

class LSPDRCSimple : public LSPParamEffect {
public:
    static const char* const szCompressorPresets[2];
    static const int iDBThreshold[2];
    static const double dRatio[2];
    static const int iDBLimit[2];
    static const int iAttachTime[2];

    // Ranges of the parameters; stored values are limited to them when read. The ratio factor
    // may also be exactly 1.0 (a stored ratio of 0 dB per dB, which changes nothing) and the limit
    // may rise to +4 dB, where the built-in presets put it.
    static constexpr signed char kMinDB = -60;
    static constexpr signed char kMaxThreshold = 0;
    static constexpr signed char kMaxLimit = 4;
    static constexpr int kMinRatio = 1;
    static constexpr int kMaxRatio = 5;
    static constexpr long long kMinTime = 1;
    static constexpr long long kMaxTime = 1000;

    LList<LSPDRCSimplePreset> presets;
    LdB<signed char> dbThreshold;
    double dRatioFactor;  // 10^(-ratio / 20)
    LSoundTime tAttack;
    LSoundTime tRelease;
    LdB<signed char> dbLimit;

    LSPDRCSimple() { SetDefaults(); }

    // "Ratio" shows the ratio of the factor.
    const LSPParamTable& GetParamTable() const override;
    // The input itself when disabled or when threshold and limit are >= 0 and the ratio factor
    // is exactly 1.0.
    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_DRC_SIMPLE; }
    LSoundProcess* GetNewCopy() const override { return CopyOf(*this); }
    using LSPParamEffect::LoadFromSDF;
    // The older flat layout: threshold, ratio factor, attack and limit.
    void LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it) override;
    int GetNumPresets() override;
    void GetPresetsName(int index, char* out) override;
    void SetPreset(int index) override;
    int GetIndexInPreset() override;

    // The ratio as the parameter shows it: -20 log10(ratio factor), limited to 1..5.
    double GetRatio() const { return RatioOf(dRatioFactor); }
    static double RatioOf(double factor);

private:
    void FillPresets();
};

class LSRCCompressorSimple : public LSoundProcessBase {
public:
    static constexpr int kBlockMs = 20;

    LSRCCompressorSimple(const LSoundSource& input, LdB<signed char> threshold, double ratioFactor,
                         LSoundTime attack, LSoundTime release, LdB<signed char> limit);

    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override;
    long long GetEndSample() const override;
    void Seek(long long frame) override;

    // Level of a block in whole dB (-127 for silence) and the table's gain for a level.
    signed char BlockLevel(const float* block) const;
    signed char GainOfLevel(signed char level) const;

    const LCompressorTableGain& GetTable() const { return table; }
    long long GetBlockFrames() const { return nBlock; }
    float GetCurrentGain() const { return fCurrentGain; }
    // Gain in dB chosen for the block last analysed.
    signed char GetPreviousGain() const { return nPrevGain; }

private:
    void NextBlock();

    LCompressorTableGain table;
    long long nBlock;
    std::vector<float> blockA, blockB;
    long long nReadIndex;
    float fCurrentTarget = 0, fNextTarget = 0, fCurrentGain = 0, fGainStep = 0;
    bool bFirstBlock = true;
    int nAttack, nRelease;
    signed char nPrevLevel = 0, nPrevGain = 0;
};

class LSPDRCPointLine : public LSoundProcess {
public:
    static const int arCompThreshPreset[8];
    static const int arGateThreshPreset[8];
    static const int arLimitThreshPreset[8];
    static const int arCompRatioPreset[8];
    static const int arNoiseGateRatioPreset[8];
    static const int arAttackPreset[8];
    static const int arReleasePreset[8];

    // Limits of the times read from a file or set through a preset: attack and release 1 ms to
    // 10 s, block time 1 to 1000 ms, look-ahead 0 to 1000 ms.
    static constexpr int kMinTime = 1;
    static constexpr int kMaxTime = 10000;
    static constexpr int kMaxBlockTime = 1000;
    static constexpr int kMaxLookAhead = 1000;

    L2DPointLine<float> curve;
    int nPreset = -1;
    bool bRMS = true;
    bool bFlag = false;  // stored and restored only
    int nAttack = 20, nRelease = 500, nLookAhead = 0, nBlockTime = 20;
    LdB<signed char> dbLow = 0, dbMiddle = 0, dbHigh = 0;

    LSPDRCPointLine();

    void SetDefault();
    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_DRC_POINT_LINE; }
    // The same curve; every other setting at its default.
    LSoundProcess* GetNewCopy() const override;
    bool SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const override;
    void LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it) override;
    int GetEditorType() override { return LSP_EDITOR_DRC_CURVE; }
    void GetEditorSize(int& width, int& height) override
    {
        width = 500;
        height = 250;
    }
    // Presets 1 to 7 of the tables; 0 and below, and numbers past the tables, do nothing.
    void SetPreset(int index) override;

private:
    void LimitToRanges();
};

// The graphic compressor's stream. The input is read once per block; the side chain (an equalised
// copy, looked at ahead by the look-ahead time) is filtered from that same block, so the input is
// never re-read by seeking and a live input works as well as a file.
class LSRCCompressor : public LSoundProcessBase {
public:
    LSRCCompressor(const LSoundSource& input, const L2DPointLine<float>& curve, bool rms, int attack, int release,
                   int lookAhead, int blockTime, LdB<signed char> low, LdB<signed char> middle, LdB<signed char> high);

    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override;
    // For a streaming input: its end less everything read ahead (two blocks, the look-ahead and
    // 2047 frames for the side-chain filter), so a pump that reads up to the end never waits.
    long long GetEndSample() const override;
    void Seek(long long frame) override;

    // Gain in dB the table gives for a level in dB.
    float GainOfLevel(float level) const;

    const LCompressorTableGain& GetTable() const { return table; }
    long long GetBlockFrames() const { return nBlock; }
    long long GetLookAheadFrames() const { return nLookAhead; }
    // The side chain's taps (4095, centre 2047).
    const double* GetSideChainTaps() const { return arTaps.data(); }
    // Gain in dB chosen for the block last analysed (RMS mode).
    float GetPreviousGain() const { return fPrevGain; }

private:
    void Refill(float* mainBlock, float* sideBlock);
    void Advance(long long frames);
    void NextBlock();
    float SideLevel(const float* block) const;

    LCompressorTableGain table;
    long long nBlock;
    long long nLookAhead;
    std::vector<float> mainA, mainB, sideA, sideB;
    long long nReadIndex;
    long long nMainPosition;
    float fCurrentTarget = 0, fNextTarget = 0, fCurrentGain = 0, fGainStep = 0;
    bool bFirstBlock = true;
    float fPrevLevel = 0, fPrevGain = 0;
    std::vector<float> channelGainDB;
    int nAttack, nRelease, nBlockTime;
    bool bRMS;

    // Side chain: per-channel filters, the input frames read but not yet taken by the main path
    // (2047 + look-ahead of them between blocks) and the side-chain frames filtered so far.
    LAlignedArray<double> arTaps;
    std::vector<std::unique_ptr<LFiltFFT>> filters;
    std::vector<float> ahead;      // input frames [main position, main position + held)
    std::vector<float> sideAhead;  // side-chain frames [main position, main position + sideHeld)
    std::vector<float> scratch;
    long long nHeld = 0;
};
