#include <llib/effects/lspchorus.h>

#include <llib/sound/lsoundbuffer.h>

#include <algorithm>
#include <cmath>

#include "lspshared.h"

const char* const LSPChorus::szChorusPreset[3] = {"Strong", "Medium", "Soft"};
const int LSPChorus::iChorusDelay[3] = {40, 65, 40};
const double LSPChorus::dChorusMod[3] = {0.5, 0.5, 0.5};
const int LSPChorus::iChorusDepth[3] = {5, 5, 5};
const int LSPChorus::iChorusGain[3] = {80, 80, 50};

const char* const LSPFlanger::szFlangerPreset[3] = {"Strong", "Medium", "Soft"};
const int LSPFlanger::iFlangerGain[3] = {100, 90, 50};

const char* const LSPPhaser::arPhaserPresetName[3] = {"Strong", "Medium", "Soft"};
const int LSPPhaser::arPhaserPresetValuesTime[3] = {3, 5, 7};
const int LSPPhaser::arPhaserPresetValuesGain[3] = {100, 50, 50};

namespace {
constexpr double kTwoPi = 2.0 * M_PI;

// Keeps an oscillator's phase small; sin() is the same a whole turn later.
inline double Wrap(double phase) { return phase >= kTwoPi ? phase - kTwoPi * std::floor(phase / kTwoPi) : phase; }
}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared descriptor parts

bool LSPSweptDelayBase::SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const
{
    return SaveBaseRecord(writer) && writer.WriteInt(0x2000, nDelay) &&
           writer.WriteFloat(0x2001, static_cast<float>(dFrequency)) && writer.WriteInt(0x2002, nDepth) &&
           writer.WriteInt(0x2003, nGain);
}

void LSPSweptDelayBase::LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it)
{
    for (; it.IsValid(); it.Next()) {
        LSDFReaderChunk<LInputStreamFile>& c = it.Current();
        switch (c.id) {
        case 0x2000: lsp::ReadRaw32(c, nDelay); break;
        case 0x2001: lspx::ReadFloatInto(c, dFrequency); break;
        case 0x2002: lsp::ReadRaw32(c, nDepth); break;
        case 0x2003: lsp::ReadRaw32(c, nGain); break;
        case 0x1000: LoadBaseRecord(reader, it); break;
        default: break;
        }
    }
    LimitToRange();
}

void LSPSweptDelayBase::LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it)
{
    if (it.IsValid()) lsp::ReadRaw32(it.Current(), nDelay);
    if (it.IsValid() && it.Next()) lspx::ReadFloatInto(it.Current(), dFrequency);
    if (it.IsValid() && it.Next()) lsp::ReadRaw32(it.Current(), nDepth);
    if (it.IsValid() && it.Next()) lsp::ReadRaw32(it.Current(), nGain);
    LimitToRange();
}

void LSPSweptDelayBase::GetPresetsName(int index, char* out)
{
    static const char* const names[3] = {"Strong", "Medium", "Soft"};
    if (index >= 0 && index < 3) lsp::CopyName(out, names[index]);
}

void LSPSweptDelayBase::SetPreset(int index)
{
    if (index < 0 || index > 2) return;
    const Preset p = GetPreset(index);
    nDelay = p.delay;
    dFrequency = p.frequency;
    nDepth = p.depth;
    nGain = p.gain;
}

int LSPSweptDelayBase::GetIndexInPreset()
{
    for (int i = 0; i < 3; ++i) {
        const Preset p = GetPreset(i);
        if (p.delay == nDelay && p.depth == nDepth && p.gain == nGain && std::fabs(p.frequency - dFrequency) <= 0.01)
            return i;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Chorus

LSoundSource LSPChorus::OpenSource(LSoundSource& input)
{
    return LSoundSource(new LSRCChorus(input, nDelay, dFrequency, nDepth, nGain));
}

void LSPChorus::GetName(char* out) const { lsp::CopyName(out, "Chorus"); }

LSoundProcess* LSPChorus::GetNewCopy() const { return new LSPChorus(nDelay, dFrequency, nDepth, nGain); }

void LSPChorus::SetParameterByIndex(int index, void* value)
{
    if (!value) return;
    switch (index) {
    case 0: nGain = *static_cast<int*>(value); break;
    case 1: nDelay = *static_cast<int*>(value); break;
    case 2: dFrequency = *static_cast<double*>(value); break;
    case 3: nDepth = *static_cast<int*>(value); break;
    default: break;
    }
}

void LSPChorus::GetParameterByIndex(int index, LSoundProcessParameter* out)
{
    if (!out) return;
    switch (index) {
    case 0:
        out->Init<int>(LSPP_INT32, 1, 100, "Gain Percentage", "%");
        out->Value<int>() = nGain;
        break;
    case 1:
        out->Init<int>(LSPP_INT32, 10, 100, "Delay Time", "ms");
        out->Value<int>() = nDelay;
        break;
    case 2:
        out->Init<double>(LSPP_DOUBLE, 0.0, 2.0, "Modulation Frequency", "Hz");
        out->Value<double>() = dFrequency;
        break;
    case 3:
        out->Init<int>(LSPP_INT32, 0, 30, "Modulation Depth", "%");
        out->Value<int>() = nDepth;
        break;
    default: break;
    }
}

void LSPChorus::ResetToDefault()
{
    nDelay = 40;
    dFrequency = 0.5;
    nDepth = 5;
    nGain = 70;
}

LSPSweptDelayBase::Preset LSPChorus::GetPreset(int i) const
{
    return {iChorusDelay[i], dChorusMod[i], iChorusDepth[i], iChorusGain[i]};
}

void LSPChorus::LimitToRange()
{
    nGain = lsp::Clamp(nGain, 1, 100);
    nDelay = lsp::Clamp(nDelay, 10, 100);
    dFrequency = lsp::ClampFinite(dFrequency, 0.0, 2.0, 0.5);
    nDepth = lsp::Clamp(nDepth, 0, 30);
}

// ---------------------------------------------------------------------------------------------
// Flanger

LSoundSource LSPFlanger::OpenSource(LSoundSource& input)
{
    return LSoundSource(new LSRCFlanger(input, nDelay, dFrequency, nDepth, nGain));
}

void LSPFlanger::GetName(char* out) const { lsp::CopyName(out, "Flanger"); }

LSoundProcess* LSPFlanger::GetNewCopy() const { return new LSPFlanger(nDelay, dFrequency, nDepth, nGain); }

void LSPFlanger::SetParameterByIndex(int index, void* value)
{
    if (!value) return;
    switch (index) {
    case 0: nDelay = *static_cast<int*>(value); break;
    case 1: dFrequency = *static_cast<double*>(value); break;
    case 2: nDepth = *static_cast<int*>(value); break;
    case 3: nGain = *static_cast<int*>(value); break;
    default: break;
    }
}

void LSPFlanger::GetParameterByIndex(int index, LSoundProcessParameter* out)
{
    if (!out) return;
    switch (index) {
    case 0:
        out->Init<int>(LSPP_INT32, 0, 100, "Delay", "ms");
        out->Value<int>() = nDelay;
        break;
    case 1:
        out->Init<double>(LSPP_DOUBLE, 0.0, 10.0, "Modulation Frequency", "Hz");
        out->Value<double>() = dFrequency;
        break;
    case 2:
        out->Init<int>(LSPP_INT32, 0, 100, "Modulation Depth", "%");
        out->Value<int>() = nDepth;
        break;
    case 3:
        out->Init<int>(LSPP_INT32, 0, 100, "Gain", "%");
        out->Value<int>() = nGain;
        break;
    default: break;
    }
}

void LSPFlanger::ResetToDefault()
{
    nDelay = 5;
    dFrequency = 0.5;
    nDepth = 70;
    nGain = 60;
}

LSPSweptDelayBase::Preset LSPFlanger::GetPreset(int i) const { return {5, 0.5, 70, iFlangerGain[i]}; }

void LSPFlanger::LimitToRange()
{
    nDelay = lsp::Clamp(nDelay, 0, 100);
    dFrequency = lsp::ClampFinite(dFrequency, 0.0, 10.0, 0.5);
    nDepth = lsp::Clamp(nDepth, 0, 100);
    nGain = lsp::Clamp(nGain, 0, 100);
}

// ---------------------------------------------------------------------------------------------
// Phaser

LSoundSource LSPPhaser::OpenSource(LSoundSource& input)
{
    LSPFlanger flanger(nDelay, 0.0, 0, nGain);
    return flanger.OpenSource(input);
}

void LSPPhaser::GetName(char* out) const { lsp::CopyName(out, "Phaser"); }

LSoundProcess* LSPPhaser::GetNewCopy() const { return new LSPPhaser(nDelay, nGain); }

void LSPPhaser::SetParameterByIndex(int index, void* value)
{
    if (!value) return;
    if (index == 0) nDelay = *static_cast<int*>(value);
    else if (index == 1) nGain = *static_cast<int*>(value);
}

void LSPPhaser::GetParameterByIndex(int index, LSoundProcessParameter* out)
{
    if (!out) return;
    if (index == 0) {
        out->Init<int>(LSPP_INT32, 0, 10, "Delay", "ms");
        out->Value<int>() = nDelay;
    } else if (index == 1) {
        out->Init<int>(LSPP_INT32, 0, 100, "Gain", "%");
        out->Value<int>() = nGain;
    }
}

bool LSPPhaser::SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const
{
    return SaveBaseRecord(writer) && writer.WriteInt(0x2001, nDelay) && writer.WriteInt(0x2002, nGain);
}

void LSPPhaser::LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it)
{
    for (; it.IsValid(); it.Next()) {
        LSDFReaderChunk<LInputStreamFile>& c = it.Current();
        if (c.id == 0x2001) lsp::ReadRaw32(c, nDelay);
        else if (c.id == 0x2002) lsp::ReadRaw32(c, nGain);
        else if (c.id == 0x1000) LoadBaseRecord(reader, it);
    }
    LimitToRange();
}

void LSPPhaser::LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it)
{
    if (it.IsValid()) lsp::ReadRaw32(it.Current(), nDelay);
    if (it.IsValid() && it.Next()) lsp::ReadRaw32(it.Current(), nGain);
    LimitToRange();
}

void LSPPhaser::LimitToRange()
{
    nDelay = lsp::Clamp(nDelay, 0, 10);
    nGain = lsp::Clamp(nGain, 0, 100);
}

void LSPPhaser::GetPresetsName(int index, char* out)
{
    if (!out) return;
    if (index >= 0 && index < 3) lsp::CopyName(out, arPhaserPresetName[index]);
    else out[0] = '\0';
}

void LSPPhaser::SetPreset(int index)
{
    if (index < 0 || index > 2) return;
    nDelay = arPhaserPresetValuesTime[index];
    nGain = arPhaserPresetValuesGain[index];
}

int LSPPhaser::GetIndexInPreset()
{
    for (int i = 0; i < 3; ++i)
        if (nDelay == arPhaserPresetValuesTime[i] && nGain == arPhaserPresetValuesGain[i]) return i;
    return -1;
}

void LSPPhaser::ResetToDefault()
{
    nDelay = 5;
    nGain = 100;
}

// ---------------------------------------------------------------------------------------------
// Sources

void LSRCSweptDelayBase::Allocate()
{
    nLineLength = nLineFrames * nChannels;
    if (!aLine.SetArrayCapacityLarge(static_cast<uint64_t>(nLineLength))) {
        nLineLength = 0;
        nState = kSoundStateNoMemory;
        return;
    }
    std::fill(aLine.data, aLine.data + nLineLength, 0.0f);
    nWrite = 0;
}

void LSRCSweptDelayBase::Seek(long long frame)
{
    if (aLine.data) std::fill(aLine.data, aLine.data + nLineLength, 0.0f);
    LSoundProcessBase::Seek(frame);
}

LSRCChorus::LSRCChorus(const LSoundSource& input, int delay, double frequency, int depth, int gain)
    : LSRCSweptDelayBase(input)
{
    nBaseDelay = LSoundConvertMSToSamples64(lsp::Clamp(delay, 0, 100), nSampleRate);
    dSweep = static_cast<double>(nBaseDelay * lsp::Clamp(depth, 0, 100) / 100);
    nLineFrames = nBaseDelay + static_cast<long long>(dSweep) + 2;
    Allocate();
    dGainA = gain / 100.0;
    dGainB = dGainA * 0.5;
    const double f = std::isfinite(frequency) ? frequency : 0.0;
    dStep1 = f * 1.5 * M_PI / nSampleRate;
    dStep2 = f * 2.5 * M_PI / nSampleRate;
}

void LSRCChorus::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    m_input->Read(buffer, frames);
    if (!aLine.data) return;
    const int ch = nChannels;
    const double D = static_cast<double>(nBaseDelay), W = dSweep;
    long long w = nWrite;
    for (long long i = 0; i < frames; ++i) {
        const double d1 = std::sin(dPhase1) * W + D;
        const double d2 = std::sin(dPhase2) * W + D;
        float* frame = buffer + i * ch;
        for (int c = 0; c < ch; ++c) {
            const float x = frame[c];
            aLine.data[w] = x;
            const double g1 = (c & 1) ? dGainB : dGainA;
            const double g2 = (c & 1) ? dGainA : dGainB;
            float y = x + static_cast<float>(Tap(d1, w) * g1);
            y = y + static_cast<float>(Tap(d2, w) * g2);
            frame[c] = y;
            if (++w == nLineLength) w = 0;
        }
        dPhase1 = Wrap(dPhase1 + dStep1);
        dPhase2 = Wrap(dPhase2 + dStep2);
    }
    nWrite = w;
}

LSRCFlanger::LSRCFlanger(const LSoundSource& input, int delay, double frequency, int depth, int gain)
    : LSRCSweptDelayBase(input), nDelay(delay), nDepth(depth), nGain(gain), dFrequency(frequency)
{
    // The line is sized for the delay actually used; settings from a file outside the published
    // ranges are held to them, so the taps never reach outside the line.
    const long long d = lsp::Clamp(delay, 0, 100), p = lsp::Clamp(depth, 0, 100);
    nBaseDelay = static_cast<long long>(nSampleRate) * d / 1000;
    dSweep = static_cast<double>(nBaseDelay * p / 100);
    nLineFrames = nBaseDelay + static_cast<long long>(dSweep) + 2;
    Allocate();
    dGain = gain / 100.0;
    const double f = std::isfinite(frequency) ? frequency : 0.0;
    dStep = 2.0 * f * M_PI / nSampleRate;
}

void LSRCFlanger::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    m_input->Read(buffer, frames);
    if (!aLine.data) return;
    const int ch = nChannels;
    const double D = static_cast<double>(nBaseDelay), W = dSweep;
    long long w = nWrite;
    for (long long i = 0; i < frames; ++i) {
        const double d = std::sin(dPhase) * W + D;
        float* frame = buffer + i * ch;
        for (int c = 0; c < ch; ++c) {
            const float x = frame[c];
            aLine.data[w] = x;
            frame[c] = x + static_cast<float>(Tap(d, w) * dGain);
            if (++w == nLineLength) w = 0;
        }
        dPhase = Wrap(dPhase + dStep);
    }
    nWrite = w;
}
