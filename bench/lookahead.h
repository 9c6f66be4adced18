// What an effect reads from its input ahead of its own output: the delay its look-ahead adds to
// a live road, as the effect itself declares it through its position. Shared by the benchmark
// tools that print each voice's own latency beside the road's.
#pragma once

#include <llib/effects/lsoundprocess.h>
#include <llib/sound/lsoundstream.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace lookahead {

constexpr int kRate = 44100;

// An endless quiet input that counts what it was asked for.
class Probe : public LSoundSourceBase {
public:
    Probe() : LSoundSourceBase(kRate, 2, 1.0f) {}
    void Read(float* b, long long frames) override
    {
        for (long long i = 0; i < frames; ++i, ++pos) b[2 * i] = b[2 * i + 1] = float(0.1 * std::sin(0.05 * double(pos)));
    }
    long long GetPositionSample() const override { return pos; }
    long long GetEndSample() const override { return 1LL << 40; }
    long long pos = 0;
};

// Frames an effect reads from its input ahead of its own position (at kRate), once it has been
// opened and once it has given a tenth of a second (the larger of the two).
inline long long LookAheadFrames(LSoundProcess& effect)
{
    auto* probe = new Probe;
    LSoundSource in(probe);
    LSoundSource out = effect.OpenSource(in);
    if (!out.IsOK()) return 0;
    long long most = probe->pos - out->GetPositionSample();
    std::vector<float> buf(2 * 4410);
    out->Read(buf.data(), 4410);
    return std::max(most, probe->pos - out->GetPositionSample());
}

}  // namespace lookahead
