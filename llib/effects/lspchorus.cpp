/*
 * Builds chorus, flanger and phaser from one mechanism: a delay line whose read points swing on
 * sine waves and are mixed onto the dry signal. The descriptors hold the settings with their
 * presets, and OpenSource passes these values to a source object. That object's constructor sizes
 * the line and adds one or two voices, the moving read points; Read then pulls input into the
 * caller's buffer and lets Run process it in place. Write index and voice phases live in the
 * object, so consecutive reads join up. The phaser is a flanger whose voice stands still.
 */
#include <llib/effects/lspchorus.h>

#include <llib/effects/lsinerotation.h>

#include <llib/sound/lsoundbuffer.h>

#include <algorithm>
#include <cmath>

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

// The chorus and the flanger store the same four values; the chorus shows the gain first.
using S = LSPSweptDelayBase;
constexpr LSPParam kChorusParams[] = {
    {"Gain Percentage", "%", LSPP_INT32, 1, 100, 70, LSPMember<&S::nGain>, {0x2003, LSPForm::Int}},
    {"Delay Time", "ms", LSPP_INT32, 10, 100, 40, LSPMember<&S::nDelay>, {0x2000, LSPForm::Int}},
    {"Modulation Frequency", "Hz", LSPP_DOUBLE, 0, 2, 0.5, LSPMember<&S::dFrequency>, {0x2001, LSPForm::Float}},
    {"Modulation Depth", "%", LSPP_INT32, 0, 30, 5, LSPMember<&S::nDepth>, {0x2002, LSPForm::Int}},
};
// Positions in kChorusParams in record order: 1, 2, 3, 0 puts delay, frequency, depth and gain in
// the order of their ids 0x2000 to 0x2003.
constexpr unsigned char kChorusRecord[] = {1, 2, 3, 0};

constexpr LSPParam kFlangerParams[] = {
    {"Delay", "ms", LSPP_INT32, 0, 100, 5, LSPMember<&S::nDelay>, {0x2000, LSPForm::Int}},
    {"Modulation Frequency", "Hz", LSPP_DOUBLE, 0, 10, 0.5, LSPMember<&S::dFrequency>, {0x2001, LSPForm::Float}},
    {"Modulation Depth", "%", LSPP_INT32, 0, 100, 70, LSPMember<&S::nDepth>, {0x2002, LSPForm::Int}},
    {"Gain", "%", LSPP_INT32, 0, 100, 60, LSPMember<&S::nGain>, {0x2003, LSPForm::Int}},
};

constexpr LSPParam kPhaserParams[] = {
    {"Delay", "ms", LSPP_INT32, 0, 10, 5, LSPMember<&LSPPhaser::nDelay>, {0x2001, LSPForm::Int}},
    {"Gain", "%", LSPP_INT32, 0, 100, 100, LSPMember<&LSPPhaser::nGain>, {0x2002, LSPForm::Int}},
};

}  // namespace

const LSPParamTable& LSPChorus::GetParamTable() const
{
    static constexpr LSPParamTable t(kChorusParams, kChorusRecord);
    return t;
}

const LSPParamTable& LSPFlanger::GetParamTable() const { static constexpr LSPParamTable t(kFlangerParams); return t; }
const LSPParamTable& LSPPhaser::GetParamTable() const { static constexpr LSPParamTable t(kPhaserParams); return t; }

// ---------------------------------------------------------------------------------------------
// Shared descriptor parts

void LSPSweptDelayBase::GetPresetsName(int index, char* out)
{
    static const char* const names[3] = {"Strong", "Medium", "Soft"};
    if (index >= 0 && index < 3) lsp::CopyName(out, names[index]);
}

void LSPSweptDelayBase::SetPreset(int index)
{
    // The chorus version of GetPreset indexes three-entry arrays without a check, so the range is
    // tested here first.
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
        // The frequency is a double and gets a tolerance of 0.01, while the integers must match
        // exactly.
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

LSPSweptDelayBase::Preset LSPChorus::GetPreset(int i) const
{
    return {iChorusDelay[i], dChorusMod[i], iChorusDepth[i], iChorusGain[i]};
}

// ---------------------------------------------------------------------------------------------
// Flanger

LSoundSource LSPFlanger::OpenSource(LSoundSource& input)
{
    return LSoundSource(new LSRCFlanger(input, nDelay, dFrequency, nDepth, nGain));
}

void LSPFlanger::GetName(char* out) const { lsp::CopyName(out, "Flanger"); }

LSPSweptDelayBase::Preset LSPFlanger::GetPreset(int i) const { return {5, 0.5, 70, iFlangerGain[i]}; }

// ---------------------------------------------------------------------------------------------
// Phaser

LSoundSource LSPPhaser::OpenSource(LSoundSource& input)
{
    // Frequency 0 and depth 0 give one voice with step 0 and no sweep, so the delay stays at
    // nDelay: a fixed comb filter, not a moving one. The descriptor is only a temporary; the
    // source takes its values.
    LSPFlanger flanger(nDelay, 0.0, 0, nGain);
    return flanger.OpenSource(input);
}

void LSPPhaser::GetName(char* out) const { lsp::CopyName(out, "Phaser"); }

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

// ---------------------------------------------------------------------------------------------
// Sources

LSRCSweptDelayBase::LSRCSweptDelayBase(const LSoundSource& input, int delay, int depth) : LSoundProcessBase(input)
{
    // At 48000 Hz, 40 ms and a depth of 5 give a base delay of 1920 frames and a sweep of 96, so
    // the delay moves between 1824 and 2016 frames. The line holds 2018, two more than the longest
    // delay. Clamping the depth to 100 keeps the sweep from exceeding the base delay, so the delay
    // does not go negative.
    nBaseDelay = LSoundConvertMSToSamples64(lsp::Clamp(delay, 0, 100), nSampleRate);
    dSweep = static_cast<double>(nBaseDelay * lsp::Clamp(depth, 0, 100) / 100);
    nLineFrames = nBaseDelay + static_cast<long long>(dSweep) + 2;
    nLineLength = nLineFrames * nChannels;
    if (!aLine.SetArrayCapacityLarge(static_cast<uint64_t>(nLineLength))) {
        nLineLength = 0;
        nState = kSoundStateNoMemory;
        return;
    }
    std::fill(aLine.data, aLine.data + nLineLength, 0.0f);
}

void LSRCSweptDelayBase::AddVoice(double step, double evenGain, double oddGain)
{
    // Voices beyond kMaxVoices are ignored. The two gains go to even and odd channel numbers, left
    // and right in stereo.
    if (nVoices < kMaxVoices) arVoices[nVoices++] = Voice{0.0, step, {evenGain, oddGain}};
}

void LSRCSweptDelayBase::Seek(long long frame)
{
    // Old input left in the line would be heard again after the jump. The voices' phases run on.
    if (aLine.data) std::fill(aLine.data, aLine.data + nLineLength, 0.0f);
    LSoundProcessBase::Seek(frame);
}

void LSRCSweptDelayBase::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    m_input->Read(buffer, frames);
    // Without a line, or with no voice added, the input goes through unchanged.
    if (!aLine.data) return;
    // The common shapes get loops of their own, unrolled over voices and channels.
    if (nVoices == 1 && nChannels == 2) Run<1, 2>(buffer, frames);
    else if (nVoices == 2 && nChannels == 2) Run<2, 2>(buffer, frames);
    else if (nVoices == 1) Run<1, 0>(buffer, frames);
    else if (nVoices == 2) Run<2, 0>(buffer, frames);
}

// V voices; CH channels, or 0 for any count.
template <int V, int CH>
void LSRCSweptDelayBase::Run(float* buffer, long long frames)
{
    const int ch = CH ? CH : nChannels;
    const double D = static_cast<double>(nBaseDelay), W = dSweep;
    float* const line = aLine.data;
    const long long len = nLineLength;
    // Each voice's sine by rotation, set afresh from its phase every LSineRotation::kAnchor frames.
    // A voice that stands still keeps the sine of its phase exactly.
    LSineRotation sine[V];
    double gain[V][2];
    for (int v = 0; v < V; ++v) {
        sine[v] = LSineRotation(arVoices[v].step);
        gain[v][0] = arVoices[v].gain[0];
        gain[v][1] = arVoices[v].gain[1];
    }
    long long w = nWrite;
    for (long long i = 0; i < frames; ++i) {
        // The test also holds at i = 0, so each call starts from the stored phase; sine itself is
        // local and lost on return.
        if (i % LSineRotation::kAnchor == 0)
            for (int v = 0; v < V; ++v) sine[v].Set(arVoices[v].phase);
        double d[V];
        for (int v = 0; v < V; ++v) d[v] = sine[v].Sin() * W + D;
        float* frame = buffer + i * ch;
        for (int c = 0; c < ch; ++c) {
            const float x = frame[c];
            // The line takes the dry sample, not the mix, so an echo is not fed back. It is stored
            // before Tap runs, so the line already holds the current sample when the delay is at
            // its shortest.
            line[w] = x;
            float y = x;
            for (int v = 0; v < V; ++v) y = y + static_cast<float>(Tap(line, len, ch, d[v], w) * gain[v][c & 1]);
            frame[c] = y;
            // nLineLength is a multiple of the channel count, so wrapping here keeps each channel
            // in its own slots.
            if (++w == len) w = 0;
        }
        for (int v = 0; v < V; ++v) {
            Voice& voice = arVoices[v];
            if (voice.step == 0.0) continue;
            voice.phase = Wrap(voice.phase + voice.step);
            sine[v].Advance();
        }
    }
    nWrite = w;
}

LSRCChorus::LSRCChorus(const LSoundSource& input, int delay, double frequency, int depth, int gain)
    : LSRCSweptDelayBase(input, delay, depth)
{
    const double g = gain / 100.0, f = std::isfinite(frequency) ? frequency : 0.0;
    // Steps are radians per frame: 1.5 * pi * f is 0.75 f turns a second and 2.5 * pi * f is 1.25
    // f, so at 0.5 Hz the voices swing at 0.375 and 0.625 Hz. The gains are crossed: at 70 % the
    // first voice has 0.7 on even channels and 0.35 on odd ones, the second the reverse.
    AddVoice(f * 1.5 * M_PI / nSampleRate, g, g * 0.5);
    AddVoice(f * 2.5 * M_PI / nSampleRate, g * 0.5, g);
}

LSRCFlanger::LSRCFlanger(const LSoundSource& input, int delay, double frequency, int depth, int gain)
    : LSRCSweptDelayBase(input, delay, depth)
{
    const double g = gain / 100.0, f = std::isfinite(frequency) ? frequency : 0.0;
    AddVoice(2.0 * f * M_PI / nSampleRate, g, g);
}
