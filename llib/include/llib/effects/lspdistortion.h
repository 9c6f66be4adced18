// Distortion: an odd-symmetric, piecewise-linear curve whose knee is set by a degree and whose
// clipping point by a level.
#pragma once

#include <llib/effects/lspparams.h>

class LSPDistortion : public LSPParamEffect {
public:
    double dDegree;        // 0 = no change, 1 = hard clipping at the level
    float fLevel;          // linear amplitude of the clipping point
    int nMix = 100;        // share of the distorted signal in %, not stored

    static const char* const szAdvancedDistortion[4];
    static const double dDistortionDegree[4];
    static const int iDistortionLevel[4];
    static constexpr signed char kMinLevelDB = -32;
    static constexpr signed char kMaxLevelDB = 0;

    LSPDistortion() { SetDefaults(); }
    LSPDistortion(double degree, float level, int mix = 100) : dDegree(degree), fLevel(level), nMix(mix) {}

    // "Degree" shows the degree in %, "Level" the level in dB.
    const LSPParamTable& GetParamTable() const override;
    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_DISTORTION; }
    LSoundProcess* GetNewCopy() const override;
    int GetNumPresets() override { return 4; }
    void GetPresetsName(int index, char* out) override;
    void SetPreset(int index) override;
    int GetIndexInPreset() override;
    // The parameters' defaults, and a mix of 100.
    void ResetToDefault() override;

    // The level in whole dB (-127 for a level of 0 or less).
    signed char GetLevelDB() const { return lsp::GainToDB(fLevel); }
};

class LSRCDistortion : public LSoundProcessBase {
public:
    LSRCDistortion(const LSoundSource& input, double degree, float level, int mix);
    void Read(float* buffer, long long frames) override;
    // Recomputes the curve from degree and level.
    void Rebuild();
    // The curve and the mix applied to one sample.
    float Shape(float x) const;

    float t1 = 0, t2 = 0, s1 = 1, s2 = 1, s3 = 1, o2 = 0, o3 = 0;
    double dDegree;
    float fLevel;
    int nMix;
};
