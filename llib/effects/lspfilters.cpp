/*
 * Implements one-pole high-pass and low-pass filters and builds two voice effects, radio and
 * telephone, by chaining filters into a distortion. A descriptor keeps the settings, and its
 * OpenSource wraps the input in a source that filters each block in place as it is read. The
 * sources keep one state value per channel between reads, so blocks must be read in sequence or be
 * preceded by Seek, which prepares that state for the new position.
 */
#include <llib/effects/lspfilters.h>

#include <llib/effects/lspdistortion.h>
#include <llib/effects/lspeq.h>

#include <algorithm>
#include <cmath>
#include <memory>

const char* const LSPHighPass::szAdvancedHighPassFilter[2] = {"General Audio Cleanup", "Radio / Telephone Quality Audio"};
// Cutoffs in Hz, matched by index with the names above.
const int LSPHighPass::iHighPassFilterValues[2] = {200, 4000};

const char* const LSPLowPass::arszPresetNames[8] = {
    "Very Low Frequencies Only", "Bass Only", "Human Voice Intelligible", "Guitar Cleanup", "Cut High Frequencies",
    "Human Voice Cleanup", "Cut Very High Frequencies", "Cut Inaudible High Frequencies"};
const int LSPLowPass::ariPresetValues[8] = {50, 330, 3400, 5000, 8000, 10000, 12000, 20000};

namespace {

constexpr int kMinFrequency = 1, kMaxFrequency = 20000;
// At 44100 Hz this is about 11.6 ms of sound.
constexpr long long kPreRollFrames = 512;
// -8 dB as the nearest float.
constexpr float kRadioLevel = 0.39810717f;

// Runs a one-state filter step over every sample, all channels of a frame together: a filter's
// feedback makes each step wait for the one before, and the channels' chains overlap only when they
// run side by side (the same arithmetic as one channel after the other). Mono and stereo get
// loops of their own so the state stays in registers.
template <class Step>
void EachChannelTogether(float* buffer, long long frames, int ch, float* state, Step step)
{
    if (ch == 2) {
        // Local copies of the state have to be written back after the loop, or the next block
        // would start from old values and click.
        float s0 = state[0], s1 = state[1];
        for (long long i = 0; i < frames; ++i) {
            step(s0, buffer[2 * i]);
            step(s1, buffer[2 * i + 1]);
        }
        state[0] = s0;
        state[1] = s1;
        return;
    }
    if (ch == 1) {
        float s0 = state[0];
        for (long long i = 0; i < frames; ++i) step(s0, buffer[i]);
        state[0] = s0;
        return;
    }
    for (long long i = 0; i < frames; ++i)
        for (int c = 0; c < ch; ++c) step(state[c], buffer[i * ch + c]);
}

// A maximum amplitude of at most 8 is doubled: a filter's overshoot can reach twice the input.
float FilterMaximum(float inputMaximum) { return inputMaximum <= 8.0f ? inputMaximum * 2.0f : inputMaximum; }

// The one parameter of the high- and low-pass filters; a short payload reads as 0, so 1 Hz.
constexpr LSPParam kHighPassParams[] = {
    {"Frequency", "Hz", LSPP_INT32, kMinFrequency, kMaxFrequency, 50,
     LSPMember<&LSPHighPass::nFrequency>, {0x2000, LSPForm::IntOr0}},
};
constexpr LSPParam kLowPassParams[] = {
    {"Frequency", "Hz", LSPP_INT32, kMinFrequency, kMaxFrequency, 1600,
     LSPMember<&LSPLowPass::nFrequency>, {0x2000, LSPForm::IntOr0}},
};

// The older form: the frequency alone in the current chunk.
void LoadBareFrequency(LSDFReaderChunkIterator<LInputStreamFile>& it, int& frequency)
{
    // Without a valid chunk the present frequency stays, though it is still brought into range.
    if (it.IsValid()) lsp::ReadRaw32(it.Current(), frequency);
    frequency = lsp::Clamp(frequency, kMinFrequency, kMaxFrequency);
}

}  // namespace

// Gives the share of the remaining distance that a filter state covers per sample: 5000 Hz at a
// rate of 44100 gives about 0.51. It lies between 0 and 1 for positive frequencies. For an unknown
// rate it is 0, so the state stays at its starting zero: the high-pass then passes its input and
// the low-pass is silent.
float LSoundOnePoleCoefficient(int frequency, int rate)
{
    if (rate <= 0) return 0.0f;
    return static_cast<float>(1.0 - std::exp(-2.0 * M_PI * frequency / rate));
}

const LSPParamTable& LSPHighPass::GetParamTable() const { static constexpr LSPParamTable t(kHighPassParams); return t; }
const LSPParamTable& LSPLowPass::GetParamTable() const { static constexpr LSPParamTable t(kLowPassParams); return t; }

// ---------------------------------------------------------------------------------------------
// High-pass descriptor

LSoundSource LSPHighPass::OpenSource(LSoundSource& input)
{
    return LSoundSource(new LSRCHighPass(input, nFrequency, nCut));
}

void LSPHighPass::GetName(char* out) const { lsp::CopyName(out, "High Pass"); }

LSoundProcess* LSPHighPass::GetNewCopy() const { return new LSPHighPass(nFrequency, nCut); }

void LSPHighPass::LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it) { LoadBareFrequency(it, nFrequency); }

void LSPHighPass::GetPresetsName(int index, char* out)
{
    if (out && index >= 0 && index < 2) lsp::CopyName(out, szAdvancedHighPassFilter[index]);
}

void LSPHighPass::SetPreset(int index)
{
    // Changes the frequency alone; nCut stays as it is.
    if (index == 0 || index == 1) nFrequency = iHighPassFilterValues[index];
}

int LSPHighPass::GetIndexInPreset()
{
    for (int i = 0; i < 2; ++i)
        if (nFrequency == iHighPassFilterValues[i]) return i;
    return -1;
}

void LSPHighPass::ResetToDefault()
{
    SetDefaults();
    // The parameter table does not list this field, so it is reset by hand.
    nCut = 100;
}

// ---------------------------------------------------------------------------------------------
// Low-pass descriptor

LSoundSource LSPLowPass::OpenSource(LSoundSource& input) { return LSoundSource(new LSRCLowPass(input, nFrequency)); }

void LSPLowPass::GetName(char* out) const { lsp::CopyName(out, "Low Pass"); }

void LSPLowPass::LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it) { LoadBareFrequency(it, nFrequency); }

void LSPLowPass::GetPresetsName(int index, char* out)
{
    if (!out) return;
    // An index out of range gives an empty name here, whereas the high-pass version leaves the
    // buffer untouched.
    if (index >= 0 && index < 8) lsp::CopyName(out, arszPresetNames[index]);
    else out[0] = '\0';
}

void LSPLowPass::SetPreset(int index)
{
    // The fixed 8 guards the table itself, whatever GetNumPresets returns.
    if (index >= 0 && index < GetNumPresets() && index < 8) nFrequency = ariPresetValues[index];
}

int LSPLowPass::GetIndexInPreset()
{
    for (int i = 0; i < 8; ++i)
        if (nFrequency == ariPresetValues[i]) return i;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Composites

LSoundSource LSPAMRadio::OpenSource(LSoundSource& input)
{
    // OpenSource takes its input by non-const reference, so each stage needs a named variable. The
    // band is narrowed before the distortion, so the harmonics it adds are not filtered away.
    LSoundSource high = LSPHighPass(100, 100).OpenSource(input);
    LSoundSource low = LSPLowPass(5000).OpenSource(high);
    return LSPDistortion(0.05, kRadioLevel, 100).OpenSource(low);
}

void LSPAMRadio::GetName(char* out) const { lsp::CopyName(out, "AM Radio"); }

void LSPTelephone::FillCurve(int rate, double* curve)
{
    // The points of 300 Hz and 3600 Hz on a 2049-point scale from 0 to half the rate.
    const unsigned n = static_cast<unsigned>(std::max(rate / 2, 1));
    // The constants are 300 x 2049 and 3600 x 2049. At 44100 Hz, n is 22050 and the points are 27
    // and 334, so points 27 to 333 pass. At very low rates both limits reach 2048 and nothing
    // passes.
    const unsigned lo = std::min(614700u / n, 2048u), hi = std::min(7376400u / n, 2048u);
    for (unsigned k = 0; k < static_cast<unsigned>(LSPEq::kPoints); ++k) curve[k] = (k >= lo && k < hi) ? 100.0 : 0.0;
}

LSoundSource LSPTelephone::OpenSource(LSoundSource& input)
{
    auto eq = std::make_unique<LSPEq>();
    // Must come before OpenSource, which designs the filter from the curve as it then stands.
    FillCurve(input->GetSampleRate(), eq->arCurve);
    LSoundSource band = eq->OpenSource(input);
    return LSPDistortion(0.1, kRadioLevel, 100).OpenSource(band);
}

void LSPTelephone::GetName(char* out) const { lsp::CopyName(out, "Telephone"); }

// ---------------------------------------------------------------------------------------------
// Sources

LSRCHighPass::LSRCHighPass(const LSoundSource& input, int frequency, int cut)
    : LSoundProcessBase(input),
      fK(LSoundOnePoleCoefficient(frequency, nSampleRate)),
      nCut(cut),
      arState(nChannels, 0.0f),
      aPreRoll(static_cast<size_t>(kPreRollFrames) * nChannels)
{
    fMaxAmplitude = FilterMaximum(fMaxAmplitude);
}

void LSRCHighPass::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    m_input->Read(buffer, frames);
    const float k = fK, cut = static_cast<float>(nCut);
    EachChannelTogether(buffer, frames, nChannels, arState.data(), [k, cut](float& s, float& x) {
        // The state follows the low part of the sound, and subtracting it leaves the high part.
        // With k = 0.5 and cut = 100, a constant input of 1 gives 1, 0.5, 0.25 and so on. A
        // smaller cut weakens the loop as a smaller k would, lowering the cutoff; at 0 the input
        // passes unchanged.
        const float y = s * cut / -100.0f + x;
        x = y;
        // Uses the new y, so it has to follow the output step.
        s = y * k + s;
    });
}

// Filters a little of the sound before the target and discards it, so the state has adapted when
// playback begins. For frame 10000 the input goes back to 9488, and reading 512 frames brings it
// to 10000 again.
void LSRCHighPass::Seek(long long frame)
{
    LSoundProcessBase::Seek(frame);
    // Asks the input where it really landed instead of trusting the requested frame. Near the
    // start fewer frames are available, and at frame 0 there are none to run.
    const long long n = std::min(m_input->GetPositionSample(), kPreRollFrames);
    if (n < 1) return;
    LSoundProcessBase::Seek(m_input->GetPositionSample() - n);
    Read(aPreRoll.data(), n);
}

LSRCLowPass::LSRCLowPass(const LSoundSource& input, int frequency)
    : LSoundProcessBase(input), fK(LSoundOnePoleCoefficient(frequency, nSampleRate)), arState(nChannels, 0.0f)
{
    fMaxAmplitude = FilterMaximum(fMaxAmplitude);
}

void LSRCLowPass::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    m_input->Read(buffer, frames);
    const float k = fK;
    EachChannelTogether(buffer, frames, nChannels, arState.data(), [k](float& s, float& x) {
        // Moves the state towards the input by the share k: with k = 0.5, a constant input of 1
        // gives 0.5, 0.75, 0.875.
        s = s + (x - s) * k;
        x = s;
    });
}

void LSRCLowPass::Seek(long long frame)
{
    LSoundProcessBase::Seek(frame);
    // There is no pre-roll here, so after a seek the output rises from silence.
    std::fill(arState.begin(), arState.end(), 0.0f);
}
