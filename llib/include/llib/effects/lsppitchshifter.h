// The two "Pitch Shifter" effects: type 13 changes pitch and speed together by resampling; type 14
// changes the pitch only, resampling first and then stretching the result back to its length with
// the phase vocoder.
#pragma once

#include <llib/effects/lsoundprocess.h>

// Resamples its input to R / factor and passes the frames on as R: pitch and tempo rise together
// by the factor. Everything else goes to the converted source.
class LSRCPitchSpeed : public LSoundProcessBase {
public:
    // flag = exact ratio (the converter's approximate mode is its inverse).
    LSRCPitchSpeed(const LSoundSource& input, double factor, bool flag);

    void Read(float* buffer, long long frames) override;
    long long GetPositionSample() const override;
    long long GetEndSample() const override;
    void Seek(long long frame) override;
    bool ControlMessage(int code, long* value) override;
    long long AdjustRelativeOffset(long long offset, long long position) override;
    bool IsStreaming() const override;
    void WaitForStreamingData(int milliseconds) override;

    int GetTargetRate() const { return nTargetRate; }

private:
    LSoundSource m_converted;
    int nTargetRate;
};

// Shared body of both effects: a factor and an option flag, one parameter, a float in the record.
class LSPPitchBase : public LSoundProcess {
public:
    double dFactor = 1.0;
    bool bFlag = false;

    void GetName(char* out) const override;
    int GetNumParameters() override { return 1; }
    void SetParameterByIndex(int index, void* value) override;
    void GetParameterByIndex(int index, LSoundProcessParameter* out) override;
    bool SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const override;
    // The factor is limited to the parameter's range once read.
    void LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it) override;

protected:
    LSPPitchBase(double factor, bool flag) : dFactor(factor), bFlag(flag) {}
    virtual double MinFactor() const = 0;
    virtual const char* ParameterName() const = 0;
    void LimitToRange();
};

// Type 13: pitch and speed together, "Pitch" from 0.1 to 2.
class LSPPitchSpeed : public LSPPitchBase {
public:
    static constexpr double kMin = static_cast<double>(0.1f);
    static constexpr double kMax = 2.0;

    explicit LSPPitchSpeed(double factor = 1.0, bool flag = false) : LSPPitchBase(factor, flag) {}
    LSoundSource OpenSource(LSoundSource& input) override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_PITCH_SPEED; }
    LSoundProcess* GetNewCopy() const override { return new LSPPitchSpeed(dFactor, bFlag); }
    void LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it) override
    {
        LSPPitchBase::LoadFromSDF(reader, it);
    }
    // The older flat layout: the float in the current chunk.
    void LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it) override;

protected:
    double MinFactor() const override { return kMin; }
    const char* ParameterName() const override { return "Pitch"; }
};

// Type 14: pitch only, "Pitch Shift" from 0.6 to 2.
class LSPPitch : public LSPPitchBase {
public:
    static constexpr double kMin = 0.6;
    static constexpr double kMax = 2.0;

    explicit LSPPitch(double factor = 1.0, bool flag = true) : LSPPitchBase(factor, flag) {}
    // A factor of 0.1 or less is raised to 0.1 (and kept so in the descriptor).
    LSoundSource OpenSource(LSoundSource& input) override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_PITCH; }
    LSoundProcess* GetNewCopy() const override { return new LSPPitch(dFactor, bFlag); }
    void LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it) override
    {
        LSPPitchBase::LoadFromSDF(reader, it);
    }
    // The older flat layout: the float in the chunk after the current one.
    void LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it) override;
    void ResetToDefault() override
    {
        dFactor = 1.0;
        bFlag = false;
    }

protected:
    double MinFactor() const override { return kMin; }
    const char* ParameterName() const override { return "Pitch Shift"; }
};
