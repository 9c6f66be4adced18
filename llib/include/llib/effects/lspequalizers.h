// The equaliser effects a voice holds. The band, graphic, visual and point-list equalisers compute a
// 2049-point gain curve for the FFT filter; the simple equalisers chain peaking biquads.
//
// Curve convention of every builder: point k stands for k x R / 4098 Hz (R = the input's rate,
// 44100 when unknown); dB gains become linear percent as 10^(dB / 20) x 100.
#pragma once

#include <llib/core/lpoint.h>
#include <llib/effects/l2dpointline.h>
#include <llib/effects/lspeq.h>
#include <llib/effects/lspparametriceq.h>

#include <cstddef>

struct LEqBand {
    int nGain = 0;        // dB
    int nFrequency = 0;   // centre, Hz
    float fWidth = 5.0f;  // centre frequency over the full width at half height
};

namespace lspeq {

// Sum of Gaussian bands in dB over the curve, then percent. Bands whose spread cannot be formed
// (centre or width of 0, not finite) add nothing.
void GaussianBandsToCurve(const LEqBand* bands, size_t count, double rate, double* curve);
// Piecewise-linear curve in percent through (frequency Hz, gain dB) points sorted by frequency;
// one point gives a flat curve, none leaves the curve as it is.
void PointsToCurve(const LPointTemplate<float>* points, size_t count, double rate, double* curve);
// The rate the builders use for an input.
double CurveRate(const LSoundSource& input);

// The points of a curve effect's record (the visual equaliser's and the graphic compressor's): one
// container 0x2000 a point, holding x in float 0x1001 and y in float 0x1002.
bool SaveCurvePoints(LSDFWriter<LOutputStreamFile>& writer, const L2DPointLine<float>& curve);
// One such container; a value missing or too short reads as 0.
LPointTemplate<float> ReadCurvePoint(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunk<LInputStreamFile>& chunk);
// Replaces the points of `to` with those of `from` (a copy's curve).
void CopyCurvePoints(const L2DPointLine<float>& from, L2DPointLine<float>& to);

}  // namespace lspeq

// Base of the parametric (10) and graphic (11) band equalisers.
class LSPEqBand : public LSoundProcess {
public:
    static constexpr unsigned long kMaxBands = 20;

    LVector<LEqBand> bands;
    int nPreset = -1;

    // 20 bands at 0 dB, width 5, at the default frequencies.
    LSPEqBand();

    LSoundSource OpenSource(LSoundSource& input) override;
    bool SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const override;
    void LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it) override;
    int GetEditorType() override { return LSP_EDITOR_BAND_EQ; }
    void SetPreset(int index) override { nPreset = index; }
    int GetIndexInPreset() override { return nPreset; }

    virtual unsigned long GetBandsCount() { return static_cast<unsigned long>(bands.count); }
    // Null when out of range.
    virtual LEqBand* GetBand(unsigned long index);
    // Appends min(n, 20 - count) bands (none once there are 20 or more), then re-spaces them all.
    virtual void AddBand(unsigned long n);
    // Removes min(n, count) bands from the end, then re-spaces the rest.
    virtual void DeleteBand(unsigned long n);
    virtual bool IsShowBandWidth() { return true; }

    // Gives the bands, in list order, the default frequencies of that many bands.
    void SetupBandData();
    // The curve of the bands at a rate.
    void BuildCurve(double rate, double* curve) const;

protected:
    // Id of the record's outer container.
    virtual unsigned short RecordId() const = 0;
    void CopyBandsTo(LSPEqBand& other) const;
};

class LSPParametricEqBand : public LSPEqBand {
public:
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_PARAMETRIC_EQ; }
    LSoundProcess* GetNewCopy() const override;

protected:
    unsigned short RecordId() const override { return 0x1004; }
};

class LSPGraphicEqBand : public LSPEqBand {
public:
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_GRAPHIC_EQ; }
    LSoundProcess* GetNewCopy() const override;
    bool IsShowBandWidth() override { return false; }

protected:
    unsigned short RecordId() const override { return 0x1005; }
};

// "Visual EQ": a piecewise-linear curve through (frequency Hz, gain dB) points.
class LSPEqPointLine : public LSoundProcess {
public:
    long long nGrowStep = 128;
    L2DPointLine<float> curve;
    bool bFlag = false;  // an editor setting, not used by the filter
    int nPreset = -1;

    // Points (10 Hz, 0 dB) and (20000 Hz, 0 dB).
    LSPEqPointLine();

    // Without points the input passes unchanged.
    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_EQ_POINT_LINE; }
    LSoundProcess* GetNewCopy() const override;
    bool SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const override;
    void LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it) override;
    int GetEditorType() override { return LSP_EDITOR_POINT_LINE_EQ; }
    void SetPreset(int index) override { nPreset = index; }
    int GetIndexInPreset() override { return nPreset; }
};

// The point-list equaliser's record: points or Gaussian bands in fixed arrays.
struct LPointList {
    static constexpr int kMaxPoints = 64;
    static constexpr int kMaxBands = 20;
    struct Band {
        int nFrequency = 0;
        int nGain = 0;
        float fWidth = 0.0f;
    };

    long long nPoints = 2;  // stored as a 32-bit int; limited to 0..64 wherever it is used
    unsigned char arBlock[256] = {};
    LPointTemplate<float> arPoints[kMaxPoints];
    bool bFlag = true;
    bool bBandMode = false;
    int nBands = 0;  // limited to 0..20 wherever it is used
    Band arBands[kMaxBands];
    unsigned short nValue1 = 255;
    unsigned short nValue2 = 255;

    LPointList();

    int GetPointCount() const;
    int GetBandCount() const;
    // Band mode when its flag is set and there are more than two bands; otherwise point mode.
    // No points leave a flat curve of 100.
    void MapPointListToEq(LSPEq& curve, double rate) const;
};

class LSPPointListEq : public LSoundProcess {
public:
    LPointList list;

    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_POINT_LIST_EQ; }
    LSoundProcess* GetNewCopy() const override;
    int GetNumParameters() override { return list.GetPointCount(); }
    bool SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const override;
    void LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it) override;
    int GetEditorType() override { return LSP_EDITOR_POINT_LIST_EQ; }
    void GetEditorSize(int& width, int& height) override
    {
        width = 500;
        height = 250;
    }
};

// One band of a simple equaliser.
struct LSPEqBandInfo {
    LSPEqBandInfo* next = nullptr;
    int nFrequency = 0;
    LdB<signed char> dbGain = 0;
    float fQ = 1.0f;

    LSPEqBandInfo() = default;
    LSPEqBandInfo(int frequency, LdB<signed char> gain, float q) : nFrequency(frequency), dbGain(gain), fQ(q) {}
    virtual ~LSPEqBandInfo() = default;
    // Chunks 0x2002 frequency, 0x2003 gain, 0x2004 Q.
    virtual bool SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const;
    // Reads the three chunks from the iterator's current one on, each only when it has its id; the
    // iterator is left on the first chunk not taken. The gain is limited to -127..127.
    virtual void LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it);
};

// Type 16: a chain of peaking biquads, one per band in list order.
class LSPEqSimple : public LSoundProcess {
public:
    LList<LSPEqBandInfo> bands;

    LSoundSource OpenSource(LSoundSource& input) override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_EQ_SIMPLE; }
    LSoundProcess* GetNewCopy() const override;
    int GetNumParameters() override { return static_cast<int>(bands.Count()); }
    bool SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const override;
    // Both layouts put each band read at the head of the list, so the list ends in reverse file
    // order. Gains are limited to -127..127.
    void LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it) override;
    void LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it) override;

protected:
    void CopyBandsTo(LSPEqSimple& other) const;
};

// Type 17: gains at 100, 900 and 2500 Hz, each a biquad of Q 10.4.
class LSPEqSimple3Band : public LSPEqSimple {
public:
    static constexpr int kFrequencies[3] = {100, 900, 2500};
    static constexpr float kQ = 10.4f;
    static constexpr signed char kMinDB = -127;
    static constexpr signed char kMaxDB = 12;

    LdB<signed char> arGains[3] = {0, 0, 0};

    LSPEqSimple3Band();

    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_EQ_SIMPLE_3BAND; }
    LSoundProcess* GetNewCopy() const override;
    int GetNumParameters() override { return 3; }
    void SetParameterByIndex(int index, void* value) override;
    void GetParameterByIndex(int index, LSoundProcessParameter* out) override;
    void LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it) override;
    void LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it) override;
    void ResetToDefault() override;

    // Rebuilds the band list from the gains, in the order 2500, 900, 100 Hz. Done whenever a gain
    // changes as well as on opening, so a record saved before the first opening holds the gains.
    void RebuildBands();

private:
    void TakeGainsFromBands();
};
