// The advanced noise gate: mutes or attenuates reads whose peak stays at or below a threshold for
// a hold time, with linear attack and release ramps in granules of 64 frames. Used by the engine's
// noise reduction and by the "Noise Gate" effect; not stored itself.
#pragma once

#include <llib/effects/lsoundprocess.h>

class LSPNoiseGateAdvanced : public LSoundProcess {
public:
    LdB<signed char> threshold{-30};
    LdB<signed char> attenuation{-127};  // the level the gate closes to; -127 = silence
    int holdTime = 200;                  // ms
    int releaseTime = 0;                 // ms
    int attackTime = 0;                  // ms

    LSoundSource OpenSource(LSoundSource& input) override;
};

class LSRCNoiseGateAdvanced : public LSoundProcessBase {
public:
    static constexpr long long kGranule = 64;

    LSRCNoiseGateAdvanced(const LSoundSource& input, signed char threshold, int hold, int release, int attack,
                          signed char attenuation);

    // Decides once per call: the caller's block size is the gate's time resolution.
    void Read(float* buffer, long long frames) override;

    // The peak level of a block in whole dB, as the gate compares it with the threshold.
    static int BlockLevel(float peak);

    float GetGain() const { return fGain; }
    float GetAttackStep() const { return fAttackStep; }
    float GetReleaseStep() const { return fReleaseStep; }
    long long GetHoldFrames() const { return nHold; }

private:
    void Ramp(float* buffer, long long samples, bool opening);

    signed char nThreshold;
    long long nBelow = 0;
    long long nHold = 0, nRelease = 0, nAttack = 0;
    float fClosed = 0.0f;
    float fGain = 1.0f;
    float fReleaseStep = 1.0f, fAttackStep = 1.0f;
};
