/*
 * Adds reverberation with two parallel networks, one per output channel, both fed the same
 * attenuated sum of left and right. LSPReverb3 holds the settings, loads them and maps presets;
 * LSRCReverb3 turns them into gains in Update. Read cuts a request into blocks, ReadBlock splits
 * the channels, and ComputeReverb runs both networks and mixes wet with dry. The delay lines carry
 * the tail from block to block, so Seek empties them and refills them from the frames just before
 * the target.
 */
#include <llib/effects/lspreverb.h>

#include <llib/effects/ldenormals.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

const char* const LSPReverb3::szAdvancedReverb3[4] = {"Living Room", "Bathroom", "Auditorium", "Hangar"};
// Entry i belongs with entry i of the names and the diffusions: index 2 is "Auditorium" with 500
// and 50. SetPreset and GetIndexInPreset rely on this shared index.
const int LSPReverb3::iReverb3Time[4] = {50, 250, 500, 1000};
const int LSPReverb3::iReverb3Diffusion[4] = {50, 50, 50, 50};

// Lengths are in frames at 44100 Hz and the constructor scales them to the actual rate. Both
// networks receive the same mono signal and the same gains, so the differing left and right
// lengths are what sets the two outputs apart.
const int LSRCReverb3::arCombLeftFilterLength[kCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
const int LSRCReverb3::arCombRightFilterLength[kCombs] = {1139, 1211, 1300, 1379, 1455, 1514, 1580, 1640};
const int LSRCReverb3::arLeftAPFilterLength[kAllPasses] = {556, 441, 341, 225};
const int LSRCReverb3::arRightAPFilterLength[kAllPasses] = {579, 464, 364, 248};

namespace {

// Zero and subnormal values become 0, so decaying tails never run on denormals. The networks run
// under LDenormalGuard, which does the same in the processor for every operation; only where it
// cannot is the value tested here.
inline float Flush(float v)
{
    if constexpr (LDenormalGuard::kActive) return v;
    return std::fabs(v) < std::numeric_limits<float>::min() ? 0.0f : v;
}

// Older layout: the level is 20 log10 of the integer itself.
signed char IntegerGainToDB(int value) { return value < 1 ? -127 : lsp::GainToDB(static_cast<double>(value)); }

// Stored values are held to the ranges; beyond them the combs' feedback reaches 1 and the tail
// grows without end. Older files hold the levels as fixed-point gains with 24 fraction bits.
constexpr LSPParam kReverbParams[] = {
    {"Decay", "ms", LSPP_INT32, LSPReverb3::kMinDecay, LSPReverb3::kMaxDecay, 100,
     LSPMember<&LSPReverb3::nDecay>, {0x2001, LSPForm::Int}},
    {"Diffusion", "%", LSPP_UINT8, 0, LSPReverb3::kMaxDiffusion, 20,
     LSPMember<&LSPReverb3::nDiffusion>, {0x2002, LSPForm::IntOr0}},
    {"Wet", "dB", LSPP_DB, LSPReverb3::kMinLevel, LSPReverb3::kMaxLevel, 0,
     LSPMember<&LSPReverb3::dbWet>, {0x2005, LSPForm::Gain, 0x2003, 24}},
    {"Dry", "dB", LSPP_DB, LSPReverb3::kMinLevel, LSPReverb3::kMaxLevel, 0,
     LSPMember<&LSPReverb3::dbDry>, {0x2006, LSPForm::Gain, 0x2004, 24}},
};

}  // namespace

const LSPParamTable& LSPReverb3::GetParamTable() const { static constexpr LSPParamTable t(kReverbParams); return t; }

// ---------------------------------------------------------------------------------------------
// Descriptor

LSoundSource LSPReverb3::OpenSource(LSoundSource& input)
{
    return LSoundSource(new LSRCReverb3(input, nDecay, nDiffusion, dbWet, dbDry));
}

void LSPReverb3::GetName(char* out) const { lsp::CopyName(out, "Reverb"); }

void LSPReverb3::LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it)
{
    // Values are taken by position: decay, diffusion, wet, dry. A missing chunk leaves its setting
    // as it was. A stored level of 10 becomes 20 dB, and 0 or less becomes -127, before
    // LimitToRange runs.
    int v = 0;
    if (it.IsValid()) lsp::ReadRaw32(it.Current(), nDecay);
    if (it.IsValid() && it.Next() && lsp::ReadRaw32(it.Current(), v)) nDiffusion = static_cast<unsigned char>(v & 0xFF);
    if (it.IsValid() && it.Next() && lsp::ReadRaw32(it.Current(), v)) dbWet = IntegerGainToDB(v);
    if (it.IsValid() && it.Next() && lsp::ReadRaw32(it.Current(), v)) dbDry = IntegerGainToDB(v);
    LimitToRange();
}

void LSPReverb3::GetPresetsName(int index, char* out)
{
    if (!out) return;
    lsp::CopyName(out, index >= 0 && index < 4 ? szAdvancedReverb3[index] : "Error");
}

void LSPReverb3::SetPreset(int index)
{
    if (index < 0 || index >= 4) return;
    nDecay = iReverb3Time[index];
    nDiffusion = static_cast<unsigned char>(iReverb3Diffusion[index]);
    // A preset also resets both levels to 0 dB, yet GetIndexInPreset compares just decay and
    // diffusion, so a preset is still recognised after a level changes.
    dbWet = 0;
    dbDry = 0;
}

int LSPReverb3::GetIndexInPreset()
{
    for (int i = 0; i < 4; ++i)
        if (nDecay == iReverb3Time[i] && nDiffusion == iReverb3Diffusion[i]) return i;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Filters

void CombFilter::Init(int n)
{
    // At least one sample, since a zero length would give RunChannel a stretch of zero frames and
    // its loop would never advance. Very low sample rates can scale a length down to 0.
    length = std::max(n, 1);
    buffer.assign(static_cast<size_t>(length), 0.0f);
    index = 0;
}

void CombFilter::Clear()
{
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    index = 0;
}

void APFilter::Init(int n, float fb)
{
    feedback = fb;
    length = std::max(n, 1);
    buffer.assign(static_cast<size_t>(length), 0.0f);
    index = 0;
}

void APFilter::Clear()
{
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    index = 0;
}

// ---------------------------------------------------------------------------------------------
// Source

LSRCReverb3::LSRCReverb3(const LSoundSource& input, int decay, unsigned char diffusion, LdB<signed char> wet,
                         LdB<signed char> dry)
    : LSoundProcessBase(input),
      nDecay(decay),
      nDiffusion(diffusion),
      dbWet(wet),
      dbDry(dry),
      aScratch(static_cast<size_t>(kBlock) * nChannels),
      aLeftIn(kBlock),
      aRightIn(kBlock),
      aLeftOut(kBlock),
      aRightOut(kBlock),
      aMono(kBlock),
      aPreRoll(static_cast<size_t>(kBlock) * nChannels)
{
    // At 48000 Hz the factor is about 1.088 and the 1116 comb becomes 1214 samples, which keeps
    // the delay in time nearly the same.
    const float scale = static_cast<float>(nSampleRate) / 44100.0f;
    auto scaled = [scale](int length) { return static_cast<int>(static_cast<float>(length) * scale); };
    for (int j = 0; j < kCombs; ++j) {
        arCombLeft[j].Init(scaled(arCombLeftFilterLength[j]));
        arCombRight[j].Init(scaled(arCombRightFilterLength[j]));
    }
    for (int j = 0; j < kAllPasses; ++j) {
        arAPLeft[j].Init(scaled(arLeftAPFilterLength[j]), 0.5f);
        arAPRight[j].Init(scaled(arRightAPFilterLength[j]), 0.5f);
    }
    Update();
}

void LSRCReverb3::Update()
{
    for (int j = 0; j < kCombs; ++j) {
        arCombLeft[j].Clear();
        arCombRight[j].Clear();
    }
    for (int j = 0; j < kAllPasses; ++j) {
        arAPLeft[j].Clear();
        arAPRight[j].Clear();
    }
    // Decay and diffusion are held to their ranges here too: past them the comb loops would gain
    // more than they lose and the tail would grow without end.
    const int decay = lsp::Clamp(nDecay, 0, LSPReverb3::kMaxDecay);
    const int diffusion = std::min<int>(nDiffusion, LSPReverb3::kMaxDiffusion);
    // Decay raises the loop gain linearly from 0.7: 500 gives 500 / 4000 * 0.28 + 0.7 = 0.735. The
    // result must stay below 1 for the tail to die away.
    fRoom = static_cast<float>(decay) / 4000.0f * 0.28f + 0.7f;
    fDamp = static_cast<float>(diffusion) / 100.0f * 0.4f;
    // 0 dB means a factor of 3 for the wet signal and 2 for the dry one; -20 dB gives 0.3 and 0.2.
    fWet = 3.0f * static_cast<float>(std::pow(10.0, dbWet.value / 20.0));
    fWet1 = fWet;
    fWet2 = 0.0f;
    fDry = 2.0f * static_cast<float>(std::pow(10.0, dbDry.value / 20.0));
    fInputGain = 0.015f;
    for (int j = 0; j < kCombs; ++j)
        for (CombFilter* c : {&arCombLeft[j], &arCombRight[j]}) {
            c->feedback = fRoom;
            // The two damping weights add up to 1, so the one-pole passes a steady signal
            // unchanged and fRoom alone sets the loop gain at low frequencies. Diffusion 50 gives
            // 0.2 and 0.8.
            c->damp1 = fDamp;
            c->damp2 = 1.0f - fDamp;
        }
}

namespace {

// One channel's network over `frames` input samples: the combs side by side, each a delay line
// with a damping one-pole in its feedback, then the all-passes in series. The frames are
// worked through in stretches in which no delay line wraps, so each filter's position is a plain
// offset and its state stays in a register instead of being read back from the filter after every
// store into a delay line.
void RunChannel(CombFilter* combs, APFilter* allPasses, const float* in, float* out, long long frames)
{
    constexpr int C = LSRCReverb3::kCombs, A = LSRCReverb3::kAllPasses;
    for (long long done = 0; done < frames;) {
        // The stretch ends at the nearest wrap: a comb of 1116 at index 1000 allows at most 116
        // frames. Every index is below its length here, so n is at least 1 and the loop advances.
        long long n = frames - done;
        for (int j = 0; j < C; ++j) n = std::min<long long>(n, combs[j].length - combs[j].index);
        for (int j = 0; j < A; ++j) n = std::min<long long>(n, allPasses[j].length - allPasses[j].index);
        float* line[C];
        float store[C], fb[C], d1[C], d2[C];
        for (int j = 0; j < C; ++j) {
            line[j] = combs[j].buffer.data() + combs[j].index;
            store[j] = combs[j].filterStore;
            fb[j] = combs[j].feedback;
            d1[j] = combs[j].damp1;
            d2[j] = combs[j].damp2;
        }
        float* ap[A];
        float apFb[A];
        for (int j = 0; j < A; ++j) {
            ap[j] = allPasses[j].buffer.data() + allPasses[j].index;
            apFb[j] = allPasses[j].feedback;
        }
        const float* x = in + done;
        float* y = out + done;
        for (long long t = 0; t < n; ++t) {
            const float input = x[t];
            float acc = 0.0f;
#pragma GCC unroll 8
            for (int j = 0; j < C; ++j) {
                // This slot was written one full line length earlier and has to be read before the
                // store below replaces it. The comb's output is the delayed sample itself; damping
                // applies just to the copy that is fed back.
                const float o = Flush(line[j][t]);
                store[j] = Flush(o * d2[j] + store[j] * d1[j]);
                line[j][t] = input + store[j] * fb[j];
                acc += o;
            }
#pragma GCC unroll 4
            for (int j = 0; j < A; ++j) {
                // An impulse of 1 into an empty line with feedback 0.5 comes out as -1 at once,
                // then as 1, 0.5, 0.25 and so on, one line length apart.
                const float held = Flush(ap[j][t]);
                ap[j][t] = acc + held * apFb[j];
                acc = held - acc;
            }
            y[t] = acc;
        }
        for (int j = 0; j < C; ++j) {
            combs[j].filterStore = store[j];
            combs[j].index += static_cast<int>(n);
            if (combs[j].index >= combs[j].length) combs[j].index = 0;
        }
        for (int j = 0; j < A; ++j) {
            allPasses[j].index += static_cast<int>(n);
            if (allPasses[j].index >= allPasses[j].length) allPasses[j].index = 0;
        }
        done += n;
    }
}

}  // namespace

void LSRCReverb3::ComputeReverb(long long frames)
{
    // The guard must live across both RunChannel calls, because Flush tests nothing when kActive
    // is set.
    const LDenormalGuard flushSubnormals;
    float* mono = aMono.data();
    for (long long i = 0; i < frames; ++i) mono[i] = (aLeftIn[i] + aRightIn[i]) * fInputGain;
    // The wet signals first, then the mix (which needs both channels' wet signal).
    RunChannel(arCombLeft, arAPLeft, mono, aLeftOut.data(), frames);
    RunChannel(arCombRight, arAPRight, mono, aRightOut.data(), frames);
    for (long long i = 0; i < frames; ++i) {
        // Both wet samples are copied first, because the arrays they come from are overwritten
        // with the mix.
        const float outL = aLeftOut[i], outR = aRightOut[i];
        aLeftOut[i] = aLeftIn[i] * fDry + (outL * fWet1 + outR * fWet2);
        aRightOut[i] = aRightIn[i] * fDry + (outR * fWet1 + outL * fWet2);
    }
}

void LSRCReverb3::ReadBlock(float* buffer, long long frames)
{
    const int ch = nChannels;
    float* scratch = aScratch.data();
    // The scratch and channel buffers hold kBlock frames, so frames must not exceed that; Read
    // sees to it.
    m_input->Read(scratch, frames);
    if (ch >= 2) {
        for (long long i = 0; i < frames; ++i) {
            aLeftIn[i] = scratch[i * ch];
            aRightIn[i] = scratch[i * ch + 1];
        }
    } else {
        std::copy(scratch, scratch + frames, aLeftIn.begin());
        // Mono input counts as left with a silent right, so the networks get the sample times
        // 0.015, and only the left result is written out.
        std::fill(aRightIn.begin(), aRightIn.begin() + frames, 0.0f);
    }
    ComputeReverb(frames);
    if (ch >= 2) {
        for (long long i = 0; i < frames; ++i) {
            float* out = buffer + i * ch;
            out[0] = aLeftOut[i];
            out[1] = aRightOut[i];
            for (int c = 2; c < ch; ++c) out[c] = scratch[i * ch + c] * fDry;
        }
    } else {
        std::copy(aLeftOut.begin(), aLeftOut.begin() + frames, buffer);
    }
}

void LSRCReverb3::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    while (frames > 0) {
        const long long n = std::min(frames, kBlock);
        ReadBlock(buffer, n);
        buffer += n * nChannels;
        frames -= n;
    }
}

void LSRCReverb3::Seek(long long frame)
{
    Update();
    // The input is placed up to kBlock frames early and that stretch is rendered and thrown away,
    // so the tail is already sounding when the source arrives at frame. Near the start the run-up
    // shrinks, as frame 100 leaves at most 100 frames for it, and a frame of 0 or less gets none.
    const long long n = lsp::Clamp<long long>(frame, 0, kBlock);
    LSoundProcessBase::Seek(frame - n);
    if (n < 1) return;
    Read(aPreRoll.data(), n);
}
