// The engine's mute: silence out, while the input keeps being drained at the normal pace.
#pragma once

#include <llib/effects/lsoundprocess.h>

class VSPMute : public LSoundProcess {
public:
    LSoundSource OpenSource(LSoundSource& input) override;
};

class VSRCMute : public LSoundProcessBase {
public:
    explicit VSRCMute(const LSoundSource& input) : LSoundProcessBase(input) {}
    // Reads the input exactly as if the effect were not there, then outputs silence.
    void Read(float* buffer, long long frames) override;
};
