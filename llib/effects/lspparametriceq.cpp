#include <llib/effects/lspparametriceq.h>

#include <algorithm>
#include <cmath>

LSoundSource LSPParametricEq::OpenSource(LSoundSource& input)
{
    return LSoundSource(new LSRCParametricEq(input, dbGain, nFrequency, dQ));
}

LSRCParametricEq::LSRCParametricEq(const LSoundSource& input, LdB<signed char> gain, int frequency, double q)
    : LSoundProcessBase(input), dbGain(gain), nFrequency(frequency), dQ(q), states(nChannels)
{
    const double rate = nSampleRate;
    if (!(q > 0.0) || !std::isfinite(q) || frequency <= 0 || 2.0 * frequency >= rate) {
        bPassThrough = true;
        return;
    }
    const double A = std::pow(10.0, static_cast<double>(gain.GetValue()) / 40.0);
    const double w0 = 2.0 * M_PI * frequency / rate;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha / A;
    b0 = (1.0 + alpha * A) / a0;
    b1 = -2.0 * std::cos(w0) / a0;
    b2 = (1.0 - alpha * A) / a0;
    a2 = (1.0 - alpha / A) / a0;
    if (gain.GetValue() > 0)
        fMaxAmplitude = kSoundMaxAmplitudeUnknown;
}

void LSRCParametricEq::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0)
        return;
    const int ch = nChannels;
    m_input->Read(buffer, frames);
    if (bPassThrough)
        return;
    for (int c = 0; c < ch; ++c) {
        State s = states[c];
        float* p = buffer + c;
        for (long long i = 0; i < frames; ++i, p += ch) {
            const double x = *p;
            const double y = b0 * x + b1 * (static_cast<double>(s.x1) - s.y1) + b2 * s.x2 - a2 * s.y2;
            const float out = static_cast<float>(y);
            s.x2 = s.x1;
            s.x1 = static_cast<float>(x);
            s.y2 = s.y1;
            s.y1 = out;
            *p = out;
        }
        states[c] = s;
    }
}
