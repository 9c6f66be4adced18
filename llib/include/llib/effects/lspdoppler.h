// Doppler: the sound played as if its source passed the listener at a given speed. The pitch
// follows the radial speed (through the variable-rate resampler) and, optionally, the amplitude
// follows the distance.
#pragma once

#include <llib/core/llist.h>
#include <llib/effects/lspparams.h>
#include <llib/effects/lspvarpitchshift.h>

class LSPDoppler : public LSPParamEffect {
public:
    static constexpr double kKmhToMs = 5.0 / 18.0;

    double dVelocity;                 // metres per second
    unsigned short nHorizontal;       // listener along the path, % of the sound's length
    unsigned short nVertical;         // listener's distance from the path, metres
    bool bEnvelopeChange;

    static const char* const szPreset[3];
    static const int iDopplerVelocity[3];  // km/h
    static const int iDopplerHorzPos[3];
    static const int iDopplerVertPos[3];

    LSPDoppler() { SetDefaults(); }
    LSPDoppler(double velocity, unsigned short horizontal, unsigned short vertical, bool envelope)
        : dVelocity(velocity), nHorizontal(horizontal), nVertical(vertical), bEnvelopeChange(envelope)
    {
    }

    // "Velocity (Km/h)" shows the velocity in km/h.
    const LSPParamTable& GetParamTable() const override;
    LSoundSource OpenSource(LSoundSource& input) override;
    void GetName(char* out) const override;
    LSoundProcessType GetSoundProcessType() const override { return LSP_TYPE_DOPPLER; }
    LSoundProcess* GetNewCopy() const override { return CopyOf(*this); }
    int GetNumPresets() override { return 3; }
    void GetPresetsName(int index, char* out) override;
    void SetPreset(int index) override;
    int GetIndexInPreset() override;
};

class LSRCDoppler : public LSoundProcessBase {
public:
    static constexpr double kSpeedOfSound = 343.3125;  // m/s

    // The passing frame is taken once, from the input's end now. A vertical distance below 1 m
    // is taken as 1 m (at 0 the passing frame would divide zero by zero).
    LSRCDoppler(const LSoundSource& input, double velocity, unsigned short horizontal, unsigned short vertical,
                bool envelope);

    void Read(float* buffer, long long frames) override;

    // The resampler's ratio at an output frame: 1 + s v (x / sqrt(x^2 + d^2)) / c_sound, with s = +1
    // up to the passing frame and -1 after it, x the distance along the path.
    static double GetRatiosCallback(long long frame, double, void* context);
    // The envelope's gain at an output frame: d / sqrt(x^2 + d^2).
    double GainAt(long long frame) const;

    long long GetPassingFrame() const { return nPassing; }

private:
    double Along(long long frame) const;

    long long nPassing = 0;
    double dVelocity;
    bool bEnvelope;
    double dVertical;
    LList<LPSPoint> lPoints;  // empty: the ratios come from the callback
};
