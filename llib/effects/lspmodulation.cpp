#include <llib/effects/lspmodulation.h>

#include <llib/effects/lsinerotation.h>

#include <algorithm>
#include <cmath>


const char* const LSPTremolo::szPreset[3] = {"Strong", "Medium", "Soft"};
const int LSPTremolo::iTremoloFreq[3] = {12, 8, 4};
const int LSPTremolo::iTremoloDepth[3] = {100, 75, 50};

const char* const LSPVibrato::szPreset[3] = {"Strong", "Medium", "Soft"};
const int LSPVibrato::iVibratoFreq[3] = {10, 6, 3};
const double LSPVibrato::dVibratoDepth[3] = {0.9, 0.5, 0.25};

const char* const LSPWahwah::szPreset[3] = {"Strong", "Medium", "Soft"};
const int LSPWahwah::iWahResonance[3] = {75, 60, 50};
const int LSPWahwah::iWahDepth[3] = {100, 80, 70};
const int LSPWahwah::iWahCenterFreq[3] = {500, 450, 400};
const int LSPWahwah::iWahFreq[3] = {5, 5, 4};

namespace {

constexpr double kTwoPi = 2.0 * M_PI;

void PresetName(int index, char* out)
{
    static const char* const names[3] = {"Strong", "Medium", "Soft"};
    if (out && index >= 0 && index < 3) lsp::CopyName(out, names[index]);
}

constexpr LSPParam kTremoloParams[] = {
    {"Frequency", "Hz", LSPP_DOUBLE, 1, 15, 5, LSPMember<&LSPTremolo::dFrequency>, {0x2001, LSPForm::Float}},
    {"Depth", "%", LSPP_UINT16, 0, 100, 50, LSPMember<&LSPTremolo::nDepth>, {0x2002, LSPForm::IntOr0}},
};

constexpr LSPParam kVibratoParams[] = {
    {"Frequency (Hz)", "", LSPP_DOUBLE, 1, 15, 10, LSPMember<&LSPVibrato::dFrequency>, {0x2001, LSPForm::Float}},
    {"Depth (Semitone)", "", LSPP_DOUBLE, 0.01, 0.9, 0.19, LSPMember<&LSPVibrato::dDepth>, {0x2002, LSPForm::Float}},
};

constexpr LSPParam kWahwahParams[] = {
    {"Resonance", "%", LSPP_UINT16, 1, 100, 80, LSPMember<&LSPWahwah::nResonance>, {0x2001, LSPForm::IntOr0}},
    {"Depth", "%", LSPP_UINT16, 1, 100, 100, LSPMember<&LSPWahwah::nDepth>, {0x2002, LSPForm::IntOr0}},
    {"Center Frequency", "Hz", LSPP_UINT16, 1, 5000, 500, LSPMember<&LSPWahwah::nCenter>, {0x2003, LSPForm::IntOr0}},
    {"Wah Frequency", "Hz", LSPP_DOUBLE, 0.001, 10, 5, LSPMember<&LSPWahwah::dWahFrequency>, {0x2004, LSPForm::Float}},
};

}  // namespace

const LSPParamTable& LSPTremolo::GetParamTable() const { static constexpr LSPParamTable t(kTremoloParams); return t; }
const LSPParamTable& LSPVibrato::GetParamTable() const { static constexpr LSPParamTable t(kVibratoParams); return t; }
const LSPParamTable& LSPWahwah::GetParamTable() const { static constexpr LSPParamTable t(kWahwahParams); return t; }

// ---------------------------------------------------------------------------------------------
// Tremolo

LSoundSource LSPTremolo::OpenSource(LSoundSource& input)
{
    const int rate = input->GetSampleRate();
    return LSoundSource(new LSRCTremolo(input, dFrequency / rate, nDepth / 100.0));
}

void LSPTremolo::GetName(char* out) const { lsp::CopyName(out, "Tremolo"); }

void LSPTremolo::GetPresetsName(int index, char* out) { PresetName(index, out); }

void LSPTremolo::SetPreset(int index)
{
    if (index < 0 || index > 2) return;
    dFrequency = iTremoloFreq[index];
    nDepth = static_cast<unsigned short>(iTremoloDepth[index]);
}

int LSPTremolo::GetIndexInPreset()
{
    for (int i = 0; i < 3; ++i)
        if (nDepth == iTremoloDepth[i] && std::fabs(dFrequency - iTremoloFreq[i]) <= 0.01) return i;
    return -1;
}

LSRCTremolo::LSRCTremolo(const LSoundSource& input, double cyclesPerFrame, double depth)
    : LSoundProcessBase(input),
      dCyclesPerFrame(std::isfinite(cyclesPerFrame) ? cyclesPerFrame : 0.0),
      dDepth(std::isfinite(depth) ? depth : 0.0)
{
}

void LSRCTremolo::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    m_input->Read(buffer, frames);
    const int ch = nChannels;
    LSineRotation sine(dCyclesPerFrame * kTwoPi);
    for (long long i = 0; i < frames; ++i, ++nFrame) {
        if (i % LSineRotation::kAnchor == 0) sine.Set(dCyclesPerFrame * kTwoPi * static_cast<double>(nFrame));
        const double g = 1.0 + dDepth * sine.Sin();
        float* f = buffer + i * ch;
        for (int c = 0; c < ch; ++c) f[c] = static_cast<float>(f[c] * g);
        sine.Advance();
    }
}

// ---------------------------------------------------------------------------------------------
// Vibrato

LSoundSource LSPVibrato::OpenSource(LSoundSource& input)
{
    return LSoundSource(new LSRCVibrato(input, dFrequency, dDepth));
}

void LSPVibrato::GetName(char* out) const { lsp::CopyName(out, "Vibrato"); }

void LSPVibrato::GetPresetsName(int index, char* out) { PresetName(index, out); }

void LSPVibrato::SetPreset(int index)
{
    if (index < 0 || index > 2) return;
    dFrequency = iVibratoFreq[index];
    dDepth = dVibratoDepth[index];
}

int LSPVibrato::GetIndexInPreset()
{
    for (int i = 0; i < 3; ++i)
        if (std::fabs(dFrequency - iVibratoFreq[i]) <= 0.01 && std::fabs(dDepth - dVibratoDepth[i]) <= 0.01) return i;
    return -1;
}

LSRCVibrato::LSRCVibrato(const LSoundSource& input, double frequency, double depth)
    : LSoundProcessBase(input),
      dFrequency(lsp::ClampFinite(frequency, 1.0, 15.0, 10.0)),
      dDepth(lsp::ClampFinite(depth, 0.0, 0.9, 0.19))
{
    nCentre = static_cast<long long>(std::ceil(nSampleRate / (4.0 * dFrequency) * (std::pow(2.0, dDepth / 12.0) - 1.0)));
    nLineFrames = 2 * nCentre + 2;
    aLine.assign(static_cast<size_t>(nLineFrames) * nChannels, 0.0f);
    arState.assign(nChannels, 0.0);
    dCyclesPerFrame = dFrequency / nSampleRate;
}

void LSRCVibrato::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    m_input->Read(buffer, frames);
    const int ch = nChannels;
    const double M = static_cast<double>(nCentre);
    const long long len = nLineFrames;
    float* line = aLine.data();
    // The sine by rotation (as the tremolo's). But the interpolator changes taps where the delay
    // crosses a whole frame, and the delay lands on whole frames exactly at the sweep's zero
    // crossings: within kNearWhole of a whole frame the sine is computed exactly, so the taps are
    // always the ones the exact sine picks. (The rotation stays within about 1e-13 of the sine
    // and the delay is at most a few hundred frames, far inside that margin.)
    constexpr double kNearWhole = 1e-6;
    LSineRotation sine(kTwoPi * dCyclesPerFrame);
    for (long long i = 0; i < frames; ++i, ++nFrame) {
        const double phase = static_cast<double>(nFrame) * kTwoPi * dCyclesPerFrame;
        if (i % LSineRotation::kAnchor == 0) sine.Set(phase);
        double h = sine.Sin() * M + M;
        sine.Advance();
        double fm = std::floor(h);
        if (h - fm < kNearWhole || h - fm > 1.0 - kNearWhole) {
            h = std::sin(phase) * M + M;
            fm = std::floor(h);
        }
        const long long m = static_cast<long long>(fm);
        const double a = fm + 1.0 - h;
        // One frame older for the whole line: frame 0 moves back one slot and takes the input.
        nHead = nHead == 0 ? len - 1 : nHead - 1;
        float* frame = buffer + i * ch;
        std::copy(frame, frame + ch, line + nHead * ch);
        long long p0 = nHead + m;
        if (p0 >= len) p0 -= len;
        long long p1 = p0 + 1;
        if (p1 >= len) p1 -= len;
        for (int c = 0; c < ch; ++c) {
            const double y = a * line[p0 * ch + c] + line[p1 * ch + c] - a * arState[c];
            arState[c] = y;
            frame[c] = static_cast<float>(y);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Wah-wah

LSoundSource LSPWahwah::OpenSource(LSoundSource& input)
{
    return LSoundSource(new LSRCWahwah(input, nResonance, nDepth, nCenter, dWahFrequency));
}

void LSPWahwah::GetName(char* out) const { lsp::CopyName(out, "Wah-Wah"); }

void LSPWahwah::GetPresetsName(int index, char* out) { PresetName(index, out); }

void LSPWahwah::SetPreset(int index)
{
    if (index < 0 || index > 2) return;
    nResonance = static_cast<unsigned short>(iWahResonance[index]);
    nDepth = static_cast<unsigned short>(iWahDepth[index]);
    nCenter = static_cast<unsigned short>(iWahCenterFreq[index]);
    dWahFrequency = iWahFreq[index];
}

int LSPWahwah::GetIndexInPreset()
{
    for (int i = 0; i < 3; ++i)
        if (nResonance == iWahResonance[i] && nDepth == iWahDepth[i] && nCenter == iWahCenterFreq[i] &&
            std::fabs(dWahFrequency - iWahFreq[i]) <= 0.01)
            return i;
    return -1;
}

LSRCWahwah::LSRCWahwah(const LSoundSource& input, unsigned short resonance, unsigned short depth,
                       unsigned short center, double wahFrequency)
    : LSoundProcessBase(input),
      arHigh(2 * static_cast<size_t>(nChannels), 0.0),
      arBand(2 * static_cast<size_t>(nChannels), 0.0),
      arLow(2 * static_cast<size_t>(nChannels), 0.0)
{
    const double R = resonance, P = depth, F0 = center;
    // A sweep needs a frequency above 0; the published range starts at 0.001 Hz.
    const double fw = std::isfinite(wahFrequency) && wahFrequency >= 0.001 ? wahFrequency : 0.001;
    // Resonance past 100 % would make the damping negative and the filter ring without end.
    dQ = 2.0 * (1.0 - (std::min(R, 100.0) - 1.0) / 100.0);
    dLowest = F0 * (1.0 - P / 100.0);
    dHighest = F0 * (1.0 + P / 100.0);
    dStep = (dHighest - dLowest) * 2.0 * fw / nSampleRate;
    dHalfPeriod = nSampleRate / (2.0 * fw);
    // The filter's loop is stable only while F^2 + 2 F q < 4. Heavy damping with a high centre
    // (resonance 1 %, centre 5000 Hz, depth 100 % sweeps up to 10 kHz) crosses that bound within
    // the published ranges and the output would grow to infinity; F stops just inside it.
    dMaxF = 0.99 * (std::sqrt(dQ * dQ + 4.0) - dQ);
}

double LSRCWahwah::CentreAt(long long t) const
{
    const double u = static_cast<double>(t) / dHalfPeriod;
    const double j = std::floor(u), e = u - j;
    // j is a whole number: it is even where fmod(j, 2) is zero. Halving, flooring, doubling and the
    // difference are all exact, and much cheaper than a call of fmod a frame.
    const bool rising = j - 2.0 * std::floor(j * 0.5) == 0.0;
    return rising ? dLowest + dHalfPeriod * e * dStep : dHighest - dHalfPeriod * e * dStep;
}

void LSRCWahwah::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    m_input->Read(buffer, frames);
    const int ch = nChannels;
    const double nyquist = nSampleRate / 2.0;
    for (long long i = 0; i < frames; ++i, ++nFrame) {
        const double f = lsp::Clamp(CentreAt(nFrame), 0.0, nyquist);
        const double F = std::min(2.0 * std::sin(M_PI * f / nSampleRate), dMaxF);
        const size_t cur = static_cast<size_t>(nCurrent) * ch, prev = static_cast<size_t>(nPrevious) * ch;
        float* frame = buffer + i * ch;
        for (int c = 0; c < ch; ++c) {
            const double b = arBand[prev + c], l = arLow[prev + c];
            const double high = frame[c] - l - dQ * b;
            const double band = high * F + b;
            const double low = band * F + l;
            arHigh[cur + c] = high;
            arBand[cur + c] = band;
            arLow[cur + c] = low;
            frame[c] = static_cast<float>(band);
        }
        std::swap(nCurrent, nPrevious);
    }
}
