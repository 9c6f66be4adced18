// One peaking biquad of the common cookbook design (bilinear transform, bandwidth by Q): gain in
// dB, centre frequency and Q. The simple equalisers chain several of them.
#pragma once

#include <llib/effects/lsoundprocess.h>

#include <vector>

// Not storable (type 0); opened by the simple equalisers.
class LSPParametricEq : public LSoundProcess {
public:
    LSPParametricEq() = default;
    LSPParametricEq(LdB<signed char> gain, int frequency, double q) : dbGain(gain), nFrequency(frequency), dQ(q) {}

    LSoundSource OpenSource(LSoundSource& input) override;

    LdB<signed char> dbGain = 0;
    int nFrequency = 1000;
    double dQ = 1.0;
};

// Positions and seeks are the input's; a seek keeps the filter state. Each channel has its own
// state. A filter that cannot be built (Q not above 0, a frequency not strictly between 0 and half
// the rate) passes its input unchanged.
class LSRCParametricEq : public LSoundProcessBase {
public:
    LSRCParametricEq(const LSoundSource& input, LdB<signed char> gain, int frequency, double q);

    void Read(float* buffer, long long frames) override;

    bool IsPassThrough() const { return bPassThrough; }

    LdB<signed char> dbGain;
    int nFrequency;
    double dQ;
    // Normalised coefficients; b1 equals a1.
    double b0 = 1, b1 = 0, b2 = 0, a2 = 0;

private:
    struct State {
        float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };
    std::vector<State> states;
    bool bPassThrough = false;
};
