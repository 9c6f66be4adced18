/*
 * Silences quiet sound, either across the whole signal or separately in four frequency bands.
 * LSPNoiseGate only passes its settings to an LSPNoiseGateAdvanced, while LSPMultiBandNoiseGating
 * turns one level into four thresholds for LSPNoiseGates, which opens an LSRCNoiseGates. That
 * source splits the input into bands block by block, derives a gain for each band from the block
 * peaks, and sums the scaled bands. It holds two blocks, the one being played and the one after
 * it, so gains start moving before the sound that calls for them arrives. Filter state, gains and
 * both blocks belong to one position in the stream, which is why Seek rebuilds them together.
 */
#include <llib/effects/lspnoisegate.h>
#include <llib/sound/lsoundbuffer.h>
#include <llib/effects/lspnoisegateadvanced.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// Levels are stored as float linear gains (a gain of no number gives the default), in older files
// as fixed-point gains with 24 fraction bits.
constexpr LSPParam kNoiseGateParams[] = {
    {"Threshold", "dB", LSPP_DB, -127, 12, -30,
     LSPMember<&LSPNoiseGate::threshold>, {0x2002, LSPForm::GainNaNDefault, 0x2001, 24}},
    {"Hold", "ms", LSPP_INT32, 0, LSPNoiseGate::kMaxTime, 200,
     LSPMember<&LSPNoiseGate::hold>, {0x2005, LSPForm::Int}},
    {"Release", "ms", LSPP_INT32, 0, LSPNoiseGate::kMaxTime, 0,
     LSPMember<&LSPNoiseGate::release>, {0x2006, LSPForm::Int}},
    {"Attack", "ms", LSPP_INT32, 0, LSPNoiseGate::kMaxTime, 0,
     LSPMember<&LSPNoiseGate::attack>, {0x2007, LSPForm::Int}},
    {"Attenuate", "dB", LSPP_DB, -127, 0, -127,
     LSPMember<&LSPNoiseGate::attenuate>, {0x2004, LSPForm::GainNaNDefault, 0x2003, 24}},
};

constexpr LSPParam kMultiBandParams[] = {
    {"Noise Gate Level", "dB", LSPP_DB, LSPMultiBandNoiseGating::kMinDB, LSPMultiBandNoiseGating::kMaxDB, -20,
     LSPMember<&LSPMultiBandNoiseGating::level>, {0x2002, LSPForm::GainNaNDefault, 0x2001, 24}},
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Noise Gate

const char* const LSPNoiseGate::arNoiseGatePresetName[1] = {"Default"};

const LSPParamTable& LSPNoiseGate::GetParamTable() const { static constexpr LSPParamTable t(kNoiseGateParams); return t; }

LSoundSource LSPNoiseGate::OpenSource(LSoundSource& input)
{
    // A temporary that lives only for this call; fields not set here stay as its constructor
    // leaves them.
    LSPNoiseGateAdvanced gate;
    gate.threshold = threshold;
    gate.attenuation = attenuate;
    gate.holdTime = hold;
    gate.releaseTime = release;
    gate.attackTime = attack;
    return gate.OpenSource(input);
}

void LSPNoiseGate::GetName(char* out) const { lsp::CopyName(out, "Noise Gate"); }

void LSPNoiseGate::GetPresetsName(int index, char* out) { lsp::CopyName(out, index == 0 ? arNoiseGatePresetName[0] : ""); }

void LSPNoiseGate::SetPreset(int index)
{
    // Preset 0 is the set of defaults itself, so GetIndexInPreset can answer by testing for them.
    // Other indexes change nothing.
    if (index == 0) ResetToDefault();
}

int LSPNoiseGate::GetIndexInPreset() { return IsAtDefaults() ? 0 : -1; }

// ---------------------------------------------------------------------------------------------
// Multiband Noise Gating

const char* const LSPMultiBandNoiseGating::arMultiBandNoiseGatingPresetName[1] = {"Remove Hum and Hiss"};

const LSPParamTable& LSPMultiBandNoiseGating::GetParamTable() const
{
    static constexpr LSPParamTable t(kMultiBandParams);
    return t;
}

void LSPMultiBandNoiseGating::GetThresholds(LdB<signed char> out[4]) const
{
    const int l = level;
    // A level of -20 gives -17, -20, -23 and -20. The sums are made in int and clamped, since -127
    // - 3 would not fit a signed char.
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

void LSPMultiBandNoiseGating::GetPresetsName(int index, char* out)
{
    lsp::CopyName(out, index == 0 ? arMultiBandNoiseGatingPresetName[0] : "");
}

void LSPMultiBandNoiseGating::SetPreset(int index)
{
    if (index == 0) SetDefaults();
}

int LSPMultiBandNoiseGating::GetIndexInPreset() { return IsAtDefaults() ? 0 : -1; }

// ---------------------------------------------------------------------------------------------
// The four-band gate

LSoundSource LSPNoiseGates::OpenSource(LSoundSource& input)
{
    // A failed input is handed back as it is, and no gate is built on it.
    if (!input->IsOK()) return input;
    return LSoundSource(new LSRCNoiseGates(input, threshold[0], threshold[1], threshold[2], threshold[3]));
}

LSRCNoiseGates::LSRCNoiseGates(const LSoundSource& input, signed char t1, signed char t2, signed char t3,
                               signed char t4)
    : LSoundProcessBase(input)
{
    const double rate = nSampleRate;
    // The one-pole coefficient for a corner frequency: 1000 Hz at a rate of 44100 would give about
    // 0.133.
    for (int i = 0; i < 4; ++i) m_k[i] = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * kCrossovers[i] / rate));
    const signed char t[4] = {t1, t2, t3, t4};
    for (int i = 0; i < 4; ++i) {
        // Kept as a reciprocal so that Targets can multiply: a peak equal to the threshold gives
        // 1, a fully open band.
        const float a = lsp::DBToGain(t[i]);
        // A threshold of silence: any sound at all opens the band.
        m_inverse[i] = a > 0.0f ? 1.0f / a : FLT_MAX;
    }
    // A thirtieth of a second, 1470 frames at 44100 Hz, and at most 8192. Rates under 600 get 20
    // frames, which also keeps the ramp lengths, used as divisors, above zero.
    nBlock = nSampleRate < 600 ? 20 : std::min<long long>(nSampleRate / 30, 8192);
    nOpenRamp = nBlock;
    nCloseRamp = 2 * nBlock;
    const size_t n = static_cast<size_t>(nBlock) * nChannels;
    // Left unset here; Restart zeroes these before the filter first reads them.
    for (auto& s : m_state) s.reset(new float[nChannels]);
    for (Set& set : m_sets)
        for (auto& p : set.part) {
            p.reset(new float[n]);
            std::memset(p.get(), 0, n * sizeof(float));
        }
    // Must come last: it already reads two blocks from the input and needs the coefficients,
    // weights and buffers set up above.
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
            // What the first low-pass holds is taken off the signal and goes into no band. s0 is
            // that filter's output up to the previous frame, as it is updated only at the end of
            // the loop.
            const float x1 = residual[at] - s0;
            s1 += k1 * (x1 - s1);
            float r = x1 - s1;
            s2 += k2 * (r - s2);
            r -= s2;
            s3 += k3 * (r - s3);
            part1[at] = s1;
            part2[at] = s2;
            part3[at] = s3;
            // The input sample was read above, so its slot can now take the fourth band. The four
            // bands add up to x1: with x1 = 1, zero states and coefficients of 0.5 they are 0.5,
            // 0.25, 0.125 and 0.125.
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
    // The raw input goes into the fourth band's buffer, where Filter splits it in place. The
    // filter state carries over, so blocks have to be read in stream order.
    m_input->Read(s.part[3].get(), nBlock);
    Filter(s.part[0].get(), s.part[1].get(), s.part[2].get(), s.part[3].get());
}

void LSRCNoiseGates::Targets(const float* P, const float* w, float* t)
{
    // Each band's peak is reduced by a share of its neighbours', so that leakage through the
    // gentle filters does not open it. With peaks of 0.2, 0.1, 0, 0 and weights of 10, the first
    // band gets 1.75, clamped to 1, and the second 0.875, partly open.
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
    // All channels are measured as one run of samples, so they share a gain per band and their
    // balance is kept.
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
    // The gains begin at the second block's targets and, with zero steps, hold still through the
    // first block.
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
            // The block read ahead becomes the current one, and the block just played is refilled
            // with what follows.
            nCurrent ^= 1;
            Set& next = m_sets[nCurrent ^ 1];
            ReadBlock(next);
            float t[4];
            SetTargets(next, t);
            for (int i = 0; i < 4; ++i) {
                // Opening reaches the target by the end of this block, just as the louder block
                // begins. Closing covers half the distance, or a quarter in the lowest band, and
                // the step is then worked out afresh: towards 0, a gain of 1 goes to 0.5 and then
                // 0.25.
                long long n = t[i] > m_gain[i] ? nOpenRamp : (i == 0 ? 2 * nCloseRamp : nCloseRamp);
                m_step[i] = (t[i] - m_gain[i]) / static_cast<float>(n);
            }
            nOffset = 0;
        }
        const Set& cur = m_sets[nCurrent];
        // Stops at the end of the request or of the block, whichever is nearer; nOffset carries
        // the place over to the next call.
        const long long m = std::min(frames, nBlock - nOffset);
        for (long long k = 0; k < m; ++k) {
            const long long at = (nOffset + k) * ch;
            for (int c = 0; c < ch; ++c)
                buffer[k * ch + c] = cur.part[0][at + c] * m_gain[0] + cur.part[1][at + c] * m_gain[1] +
                                     cur.part[2][at + c] * m_gain[2] + cur.part[3][at + c] * m_gain[3];
            // Moved once a frame, after all channels have used the same gains.
            for (int i = 0; i < 4; ++i) m_gain[i] += m_step[i];
        }
        buffer += m * ch;
        frames -= m;
        nOffset += m;
    }
}

void LSRCNoiseGates::Seek(long long frame)
{
    // The input has to move first, because Restart reads from it at once.
    m_input->Seek(frame);
    Restart();
}

// The input is two blocks past the start of the current one. After a seek to 10000 with blocks of
// 1470 it stands at 12940, and 12940 + 0 - 2940 gives 10000 again.
long long LSRCNoiseGates::GetPositionSample() const { return m_input->GetPositionSample() + nOffset - 2 * nBlock; }
