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
//
// Further bands can be added behind the first (AddBand): the source then runs the whole cascade,
// band after band on every sample, with the same arithmetic as one source per band. One pass over
// the block lets the processor work on every band and channel at once instead of waiting on one
// filter's feedback at a time, which is most of a biquad's cost.
class LSRCParametricEq : public LSoundProcessBase {
public:
    LSRCParametricEq(const LSoundSource& input, LdB<signed char> gain, int frequency, double q);

    // Runs one more band after the ones already held (a band that cannot be built passes).
    void AddBand(LdB<signed char> gain, int frequency, double q);

    void Read(float* buffer, long long frames) override;

    // True when no band changes anything (none can be built, or all are at 0 dB).
    bool IsPassThrough() const { return sections.empty(); }
    // The centre frequencies of the bands held, in processing order (those that pass included).
    const std::vector<int>& GetBandFrequencies() const { return arFrequencies; }

    // The first band.
    LdB<signed char> dbGain;
    int nFrequency;
    double dQ;
    // The first band's normalised coefficients; b1 equals a1.
    double b0 = 1, b1 = 0, b2 = 0, a2 = 0;

private:
    struct Section {
        double b0, b1, b2, a2;
    };
    struct State {
        float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };
    // Coefficients of a band, false when it cannot be built.
    bool Design(LdB<signed char> gain, int frequency, double q, Section& out);
    // True for a band whose filter gives its input back unchanged.
    static bool IsUnity(LdB<signed char> gain);
    template <int CH>
    void Run(float* buffer, long long frames, int ch);

    std::vector<Section> sections;
    std::vector<State> states;  // per section, per channel
    std::vector<int> arFrequencies;
};
