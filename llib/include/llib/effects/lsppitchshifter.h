// The two "Pitch Shifter" effects: type 13 changes pitch and speed together by resampling; type 14
// changes the pitch only, resampling first and then stretching the result back to its length with
// the phase vocoder.
#pragma once

#include <llib/effects/lspparams.h>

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

// Shared body of both effects: a factor and an option flag (neither a parameter nor stored). The
// factor is the one parameter, a float in the record.
class LSPPitchBase : public LSPParamEffect {
public:
    double dFactor;
    bool bFlag;

    void GetName(char* out) const override;

protected:
    explicit LSPPitchBase(bool flag) : bFlag(flag) {}  // the factor is for the class to set
    LSPPitchBase(double factor, bool flag) : dFactor(factor), bFlag(flag) {}
};

// Type 13: pitch and speed together, "Pitch" from 0.1 to 2.
class LSPPitchSpeed : public LSPPitchBase {
public:
    static constexpr double kMin = static_cast<double>(0.1f);
    static constexpr double kMax = 2.0;

    LSPPitchSpeed() : LSPPitchBase(false) { SetDefaults(); }
    explicit LSPPitchSpeed(double factor, bool flag = false) : LSPPitchBase(factor, flag) {}
    const LSPParamTable& GetParamTable() const override;
    LSoundSource OpenSource(LSoundSource& input) override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_PITCH_SPEED; }
    LSoundProcess* GetNewCopy() const override { return new LSPPitchSpeed(dFactor, bFlag); }
    // Keeps the values (the base behaviour).
    void ResetToDefault() override {}
};

// Type 14: pitch only, "Pitch Shift" from 0.6 to 2.
class LSPPitch : public LSPPitchBase {
public:
    static constexpr double kMin = 0.6;
    static constexpr double kMax = 2.0;

    LSPPitch() : LSPPitchBase(true) { SetDefaults(); }
    explicit LSPPitch(double factor, bool flag = true) : LSPPitchBase(factor, flag) {}
    const LSPParamTable& GetParamTable() const override;
    // A factor of 0.1 or less is raised to 0.1 (and kept so in the descriptor).
    LSoundSource OpenSource(LSoundSource& input) override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_PITCH; }
    LSoundProcess* GetNewCopy() const override { return new LSPPitch(dFactor, bFlag); }
    using LSPParamEffect::LoadFromSDF;
    // The older flat layout: the float in the chunk after the current one.
    void LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it) override;
    // The factor's default, and the flag off.
    void ResetToDefault() override
    {
        SetDefaults();
        bFlag = false;
    }
};
