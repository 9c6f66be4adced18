// A sine that moves by a fixed phase step a frame, carried from frame to frame by a rotation (four
// multiplications) instead of a sine each frame, which costs more than the rest of a modulation
// effect. Its owner sets it afresh from the exact phase every kAnchor frames, so the rotation's
// rounding never builds up beyond a few parts in 10^13. Real-time safe.
#pragma once

#include <cmath>

class LSineRotation {
public:
    static constexpr long long kAnchor = 1024;

    explicit LSineRotation(double step = 0.0) : dStepSin(std::sin(step)), dStepCos(std::cos(step)) {}

    // Restarts at the sine of `phase`.
    void Set(double phase)
    {
        dSin = std::sin(phase);
        dCos = std::cos(phase);
    }
    double Sin() const { return dSin; }
    // One step on.
    void Advance()
    {
        const double s = dSin * dStepCos + dCos * dStepSin;
        dCos = dCos * dStepCos - dSin * dStepSin;
        dSin = s;
    }

private:
    double dStepSin, dStepCos;
    double dSin = 0.0, dCos = 1.0;
};
