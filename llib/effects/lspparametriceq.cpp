/*
 * Runs sound through a cascade of peaking filters, with one second-order section for each usable
 * band of non-zero gain. The constructor designs the first band and AddBand appends others; Read
 * fetches input into the caller's buffer and Run filters it there, each section feeding the next.
 * Sections and states must grow together, since Run finds a band's history at section index times
 * channel count.
 */
#include <llib/effects/lspparametriceq.h>

#include <algorithm>
#include <cmath>

LSoundSource LSPParametricEq::OpenSource(LSoundSource& input)
{
    return LSoundSource(new LSRCParametricEq(input, dbGain, nFrequency, dQ));
}

LSRCParametricEq::LSRCParametricEq(const LSoundSource& input, LdB<signed char> gain, int frequency, double q)
    : LSoundProcessBase(input), dbGain(gain), nFrequency(frequency), dQ(q)
{
    Section first{1, 0, 0, 0};
    const bool built = Design(gain, frequency, q, first);
    b0 = first.b0;
    b1 = first.b1;
    b2 = first.b2;
    a2 = first.a2;
    arFrequencies.push_back(frequency);
    if (built && !IsUnity(gain)) sections.push_back(first);
    states.assign(sections.size() * nChannels, State{});
}

// At 0 dB the design gives b0 = 1 and b2 = a2 exactly: the filter hands every sample back but for
// the rounding of x + b2 x2 - a2 x2 (a float's last bit now and then), so such a band is left out of
// the cascade.
bool LSRCParametricEq::IsUnity(LdB<signed char> gain) { return gain.GetValue() == 0; }

bool LSRCParametricEq::Design(LdB<signed char> gain, int frequency, double q, Section& out)
{
    const double rate = nSampleRate;
    // The centre must lie below half the sample rate: at 44100, 22049 is accepted and 22050
    // refused. On refusal out is left as it was.
    if (!(q > 0.0) || !std::isfinite(q) || frequency <= 0 || 2.0 * frequency >= rate) return false;
    // Half the gain goes into the numerator and half into the denominator: +12 dB gives A = 10^0.3
    // = 1.995 and a gain of A * A = 3.98 at the centre frequency.
    const double A = std::pow(10.0, static_cast<double>(gain.GetValue()) / 40.0);
    const double w0 = 2.0 * M_PI * frequency / rate;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha / A;
    out.b0 = (1.0 + alpha * A) / a0;
    out.b1 = -2.0 * std::cos(w0) / a0;
    out.b2 = (1.0 - alpha * A) / a0;
    out.a2 = (1.0 - alpha / A) / a0;
    if (gain.GetValue() > 0) fMaxAmplitude = kSoundMaxAmplitudeUnknown;
    return true;
}

void LSRCParametricEq::AddBand(LdB<signed char> gain, int frequency, double q)
{
    Section s{1, 0, 0, 0};
    // The frequency is listed even when the band adds no section, so this list can be longer than
    // the cascade.
    arFrequencies.push_back(frequency);
    if (!Design(gain, frequency, q, s) || IsUnity(gain)) return;
    sections.push_back(s);
    // States lie section by section, so growing at the end keeps the history of the earlier bands.
    states.resize(sections.size() * nChannels, State{});
}

// CH is the channel count when known at compile time, 0 for any other count (then `ch`).
template <int CH>
void LSRCParametricEq::Run(float* buffer, long long frames, int ch)
{
    if (CH) ch = CH;
    const Section* sec = sections.data();
    const size_t count = sections.size();
    State* st = states.data();
    for (long long i = 0; i < frames; ++i) {
        float* frame = buffer + i * ch;
        for (size_t k = 0; k < count; ++k) {
            const Section f = sec[k];
            State* s = st + k * ch;
            for (int c = 0; c < ch; ++c) {
                const double x = frame[c];
                // A peaking section has a1 equal to b1, so one multiplication serves both x1 and
                // y1.
                const double y = f.b0 * x + f.b1 * (static_cast<double>(s[c].x1) - s[c].y1) + f.b2 * s[c].x2 - f.a2 * s[c].y2;
                const float out = static_cast<float>(y);
                s[c].x2 = s[c].x1;
                s[c].x1 = static_cast<float>(x);
                s[c].y2 = s[c].y1;
                s[c].y1 = out;
                frame[c] = out;
            }
        }
    }
}

void LSRCParametricEq::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0)
        return;
    m_input->Read(buffer, frames);
    if (sections.empty())
        return;
    switch (nChannels) {
    case 1: Run<1>(buffer, frames, 1); break;
    case 2: Run<2>(buffer, frames, 2); break;
    default: Run<0>(buffer, frames, nChannels); break;
    }
}
