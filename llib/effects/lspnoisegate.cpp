#include <llib/effects/lspnoisegate.h>
#include <llib/sound/lsoundbuffer.h>
#include <llib/effects/lspnoisegateadvanced.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>

// ---------------------------------------------------------------------------------------------
// Noise Gate

const char* const LSPNoiseGate::arNoiseGatePresetName[1] = {"Default"};

LSoundSource LSPNoiseGate::OpenSource(LSoundSource& input)
{
    LSPNoiseGateAdvanced gate;
    gate.threshold = threshold;
    gate.attenuation = attenuate;
    gate.holdTime = hold;
    gate.releaseTime = release;
    gate.attackTime = attack;
    return gate.OpenSource(input);
}

void LSPNoiseGate::GetName(char* out) const { lsp::CopyName(out, "Noise Gate"); }

LSoundProcess* LSPNoiseGate::GetNewCopy() const
{
    LSPNoiseGate* c = new LSPNoiseGate;
    c->threshold = threshold;
    c->hold = hold;
    c->release = release;
    c->attack = attack;
    c->attenuate = attenuate;
    return c;
}

void LSPNoiseGate::SetParameterByIndex(int index, void* value)
{
    if (!value) return;
    switch (index) {
    case 0: threshold = LdB<signed char>(*static_cast<signed char*>(value)); break;
    case 1: hold = *static_cast<int*>(value); break;
    case 2: release = *static_cast<int*>(value); break;
    case 3: attack = *static_cast<int*>(value); break;
    case 4: attenuate = LdB<signed char>(*static_cast<signed char*>(value)); break;
    default: break;
    }
}

void LSPNoiseGate::GetParameterByIndex(int index, LSoundProcessParameter* out)
{
    if (!out) return;
    using dB = LdB<signed char>;
    switch (index) {
    case 0:
        out->Init<dB>(LSPP_DB, dB(-127), dB(12), "Threshold", "dB");
        out->Value<dB>() = threshold;
        break;
    case 1:
    case 2:
    case 3: {
        static const char* const kNames[3] = {"Hold", "Release", "Attack"};
        out->Init<int>(LSPP_INT32, 0, kMaxTime, kNames[index - 1], "ms");
        out->Value<int>() = index == 1 ? hold : (index == 2 ? release : attack);
        break;
    }
    case 4:
        out->Init<dB>(LSPP_DB, dB(-127), dB(0), "Attenuate", "dB");
        out->Value<dB>() = attenuate;
        break;
    default: break;
    }
}

bool LSPNoiseGate::SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const
{
    return SaveBaseRecord(writer) && writer.WriteFloat(0x2002, lsp::DBToGain(threshold)) &&
           writer.WriteInt(0x2005, hold) && writer.WriteInt(0x2006, release) && writer.WriteInt(0x2007, attack) &&
           writer.WriteFloat(0x2004, lsp::DBToGain(attenuate));
}

namespace {

// A level stored as a linear float gain; a short payload gives silence.
LdB<signed char> ReadLevel(LSDFReaderChunk<LInputStreamFile>& c, LdB<signed char> fallback)
{
    float g = 0.0f;
    if (!lsp::ReadRaw32(c, g)) return LdB<signed char>(-127);
    if (std::isnan(g)) return fallback;
    return LdB<signed char>(lsp::GainToDB(g));
}

// A level stored as a fixed-point gain with 24 fraction bits (older files).
LdB<signed char> ReadFixedLevel(LSDFReaderChunk<LInputStreamFile>& c)
{
    int v = 0;
    if (!lsp::ReadRaw32(c, v)) return LdB<signed char>(-127);
    return LdB<signed char>(lsp::GainToDB(std::ldexp(static_cast<double>(v), -24)));
}

}  // namespace

void LSPNoiseGate::LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it)
{
    for (; it.IsValid(); it.Next()) {
        LSDFReaderChunk<LInputStreamFile>& c = it.Current();
        switch (c.id) {
        case 0x2001: threshold = ReadFixedLevel(c); break;
        case 0x2002: threshold = ReadLevel(c, LdB<signed char>(-30)); break;
        case 0x2003: attenuate = ReadFixedLevel(c); break;
        case 0x2004: attenuate = ReadLevel(c, LdB<signed char>(-127)); break;
        case 0x2005: lsp::ReadRaw32(c, hold); break;
        case 0x2006: lsp::ReadRaw32(c, release); break;
        case 0x2007: lsp::ReadRaw32(c, attack); break;
        case 0x1000: LoadBaseRecord(reader, it); break;
        default: break;
        }
    }
    LimitToRange();
}

void LSPNoiseGate::LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it)
{
    // Consecutive chunks: float threshold, int hold, release, attack, float attenuate.
    if (it.IsValid()) threshold = ReadLevel(it.Current(), LdB<signed char>(-30));
    int* times[3] = {&hold, &release, &attack};
    for (int* t : times)
        if (it.IsValid() && it.Next()) lsp::ReadRaw32(it.Current(), *t);
    if (it.IsValid() && it.Next()) attenuate = ReadLevel(it.Current(), LdB<signed char>(-127));
    LimitToRange();
}

void LSPNoiseGate::LimitToRange()
{
    threshold = LdB<signed char>(lsp::Clamp<signed char>(threshold, -127, 12));
    attenuate = LdB<signed char>(lsp::Clamp<signed char>(attenuate, -127, 0));
    hold = lsp::Clamp(hold, 0, kMaxTime);
    release = lsp::Clamp(release, 0, kMaxTime);
    attack = lsp::Clamp(attack, 0, kMaxTime);
}

void LSPNoiseGate::GetPresetsName(int index, char* out) { lsp::CopyName(out, index == 0 ? arNoiseGatePresetName[0] : ""); }

void LSPNoiseGate::SetPreset(int index)
{
    if (index == 0) ResetToDefault();
}

int LSPNoiseGate::GetIndexInPreset()
{
    return (threshold.value == -30 && hold == 200 && release == 0 && attack == 0 && attenuate.value == -127) ? 0 : -1;
}

void LSPNoiseGate::ResetToDefault()
{
    threshold = LdB<signed char>(-30);
    hold = 200;
    release = 0;
    attack = 0;
    attenuate = LdB<signed char>(-127);
}

// ---------------------------------------------------------------------------------------------
// Multiband Noise Gating

const char* const LSPMultiBandNoiseGating::arMultiBandNoiseGatingPresetName[1] = {"Remove Hum and Hiss"};

void LSPMultiBandNoiseGating::GetThresholds(LdB<signed char> out[4]) const
{
    const int l = level;
    const int t[4] = {l + 3, l, l - 3, l};
    for (int i = 0; i < 4; ++i) out[i] = LdB<signed char>(static_cast<signed char>(std::clamp(t[i], -127, 127)));
}

LSoundSource LSPMultiBandNoiseGating::OpenSource(LSoundSource& input)
{
    LSPNoiseGates gates;
    GetThresholds(gates.threshold);
    return gates.OpenSource(input);
}

void LSPMultiBandNoiseGating::GetName(char* out) const { lsp::CopyName(out, "Multiband Noise Gating"); }

LSoundProcess* LSPMultiBandNoiseGating::GetNewCopy() const
{
    LSPMultiBandNoiseGating* c = new LSPMultiBandNoiseGating;
    c->level = level;
    return c;
}

void LSPMultiBandNoiseGating::SetParameterByIndex(int index, void* value)
{
    if (index == 0 && value) level = LdB<signed char>(*static_cast<signed char*>(value));
}

void LSPMultiBandNoiseGating::GetParameterByIndex(int index, LSoundProcessParameter* out)
{
    if (index != 0 || !out) return;
    using dB = LdB<signed char>;
    out->Init<dB>(LSPP_DB, dB(kMinDB), dB(kMaxDB), "Noise Gate Level", "dB");
    out->Value<dB>() = level;
}

bool LSPMultiBandNoiseGating::SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const
{
    return SaveBaseRecord(writer) && writer.WriteFloat(0x2002, lsp::DBToGain(level));
}

void LSPMultiBandNoiseGating::LoadFromSDF(LSDFReader<LInputStreamFile>& reader,
                                          LSDFReaderChunkIterator<LInputStreamFile>& it)
{
    for (; it.IsValid(); it.Next()) {
        LSDFReaderChunk<LInputStreamFile>& c = it.Current();
        if (c.id == 0x2001) level = ReadFixedLevel(c);
        else if (c.id == 0x2002) level = ReadLevel(c, LdB<signed char>(-20));
        else if (c.id == 0x1000) LoadBaseRecord(reader, it);
    }
    LimitToRange();
}

void LSPMultiBandNoiseGating::LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it)
{
    if (it.IsValid()) level = ReadLevel(it.Current(), LdB<signed char>(-20));
    LimitToRange();
}

void LSPMultiBandNoiseGating::LimitToRange()
{
    level = LdB<signed char>(lsp::Clamp<signed char>(level, kMinDB, kMaxDB));
}

void LSPMultiBandNoiseGating::GetPresetsName(int index, char* out)
{
    lsp::CopyName(out, index == 0 ? arMultiBandNoiseGatingPresetName[0] : "");
}

void LSPMultiBandNoiseGating::SetPreset(int index)
{
    if (index == 0) level = LdB<signed char>(-20);
}

int LSPMultiBandNoiseGating::GetIndexInPreset() { return level.value == -20 ? 0 : -1; }

// ---------------------------------------------------------------------------------------------
// The four-band gate

LSoundSource LSPNoiseGates::OpenSource(LSoundSource& input)
{
    if (!input->IsOK()) return input;
    return LSoundSource(new LSRCNoiseGates(input, threshold[0], threshold[1], threshold[2], threshold[3]));
}

LSRCNoiseGates::LSRCNoiseGates(const LSoundSource& input, signed char t1, signed char t2, signed char t3,
                               signed char t4)
    : LSoundProcessBase(input)
{
    const double rate = nSampleRate;
    for (int i = 0; i < 4; ++i) m_k[i] = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * kCrossovers[i] / rate));
    const signed char t[4] = {t1, t2, t3, t4};
    for (int i = 0; i < 4; ++i) {
        const float a = lsp::DBToGain(t[i]);
        // A threshold of silence: any sound at all opens the band.
        m_inverse[i] = a > 0.0f ? 1.0f / a : FLT_MAX;
    }
    nBlock = nSampleRate < 600 ? 20 : std::min<long long>(nSampleRate / 30, 8192);
    nOpenRamp = nBlock;
    nCloseRamp = 2 * nBlock;
    const size_t n = static_cast<size_t>(nBlock) * nChannels;
    for (auto& s : m_state) s.reset(new float[nChannels]);
    for (Set& set : m_sets)
        for (auto& p : set.part) {
            p.reset(new float[n]);
            std::memset(p.get(), 0, n * sizeof(float));
        }
    Restart();
}

void LSRCNoiseGates::Filter(float* part1, float* part2, float* part3, float* residual)
{
    const float k0 = m_k[0], k1 = m_k[1], k2 = m_k[2], k3 = m_k[3];
    const int ch = nChannels;
    for (int c = 0; c < ch; ++c) {
        // Each state is the output of its one-pole low-pass. They are kept at the signal's own
        // scale so that every stage follows its input with the full coefficient: its corner is the
        // crossover frequency it was computed for.
        float s0 = m_state[0][c], s1 = m_state[1][c], s2 = m_state[2][c], s3 = m_state[3][c];
        for (long long i = 0; i < nBlock; ++i) {
            const long long at = i * ch + c;
            const float x1 = residual[at] - s0;
            s1 += k1 * (x1 - s1);
            float r = x1 - s1;
            s2 += k2 * (r - s2);
            r -= s2;
            s3 += k3 * (r - s3);
            part1[at] = s1;
            part2[at] = s2;
            part3[at] = s3;
            residual[at] = r - s3;
            s0 += k0 * x1;
        }
        m_state[0][c] = s0;
        m_state[1][c] = s1;
        m_state[2][c] = s2;
        m_state[3][c] = s3;
    }
}

void LSRCNoiseGates::ReadBlock(Set& s)
{
    m_input->Read(s.part[3].get(), nBlock);
    Filter(s.part[0].get(), s.part[1].get(), s.part[2].get(), s.part[3].get());
}

void LSRCNoiseGates::Targets(const float* P, const float* w, float* t)
{
    t[0] = (P[0] - 0.25f * P[1]) * w[0];
    t[1] = (P[1] - (0.0625f * P[0] + 0.25f * P[2])) * w[1];
    t[2] = (P[2] - (0.0625f * P[3] + 0.125f * P[1])) * w[2];
    t[3] = (P[3] - 0.125f * P[2]) * w[3];
    // A band whose neighbour dominates is closed, not turned upside down.
    for (int i = 0; i < 4; ++i) t[i] = std::isnan(t[i]) ? 0.0f : std::clamp(t[i], 0.0f, 1.0f);
}

void LSRCNoiseGates::SetTargets(const Set& s, float* t) const
{
    const long long n = nBlock * nChannels;
    float P[4];
    for (int i = 0; i < 4; ++i) P[i] = GetBufferPeak(s.part[i].get(), n, 1);
    Targets(P, m_inverse, t);
}

void LSRCNoiseGates::Restart()
{
    if (nState != kSoundStateOK) return;
    for (int i = 0; i < 4; ++i) std::memset(m_state[i].get(), 0, sizeof(float) * nChannels);
    nCurrent = 0;
    ReadBlock(m_sets[0]);
    ReadBlock(m_sets[1]);
    SetTargets(m_sets[1], m_gain);
    for (float& s : m_step) s = 0.0f;
    nOffset = 0;
}

void LSRCNoiseGates::Read(float* buffer, long long frames)
{
    if (!buffer || frames < 1) return;
    if (nState != kSoundStateOK) {
        std::memset(buffer, 0, sizeof(float) * static_cast<size_t>(frames) * nChannels);
        return;
    }
    const int ch = nChannels;
    while (frames > 0) {
        if (nOffset >= nBlock) {
            nCurrent ^= 1;
            Set& next = m_sets[nCurrent ^ 1];
            ReadBlock(next);
            float t[4];
            SetTargets(next, t);
            for (int i = 0; i < 4; ++i) {
                long long n = t[i] > m_gain[i] ? nOpenRamp : (i == 0 ? 2 * nCloseRamp : nCloseRamp);
                m_step[i] = (t[i] - m_gain[i]) / static_cast<float>(n);
            }
            nOffset = 0;
        }
        const Set& cur = m_sets[nCurrent];
        const long long m = std::min(frames, nBlock - nOffset);
        for (long long k = 0; k < m; ++k) {
            const long long at = (nOffset + k) * ch;
            for (int c = 0; c < ch; ++c)
                buffer[k * ch + c] = cur.part[0][at + c] * m_gain[0] + cur.part[1][at + c] * m_gain[1] +
                                     cur.part[2][at + c] * m_gain[2] + cur.part[3][at + c] * m_gain[3];
            for (int i = 0; i < 4; ++i) m_gain[i] += m_step[i];
        }
        buffer += m * ch;
        frames -= m;
        nOffset += m;
    }
}

void LSRCNoiseGates::Seek(long long frame)
{
    m_input->Seek(frame);
    Restart();
}

long long LSRCNoiseGates::GetPositionSample() const { return m_input->GetPositionSample() + nOffset - 2 * nBlock; }
