/*
 * Gates sound by blocks: when a block's peak stays at or below a dB threshold for longer than the
 * hold time, the gain sinks to a fixed closed value, and a louder block raises it again. Read
 * judges the whole block it was asked for at once, then holds, ramps or applies the closed gain.
 * The gain and the count of quiet frames carry over between calls.
 */
#include <llib/effects/lspnoisegateadvanced.h>
#include <llib/sound/lsoundbuffer.h>

#include <algorithm>
#include <cmath>

LSoundSource LSPNoiseGateAdvanced::OpenSource(LSoundSource& input)
{
    return LSoundSource(new LSRCNoiseGateAdvanced(input, threshold, holdTime, releaseTime, attackTime, attenuation));
}

namespace {

long long TimeToFrames(int ms, int rate)
{
    if (rate <= 0) return 0;
    // Whole seconds and the rest are scaled apart, rounding down: 1500 ms at 44100 gives 44100 +
    // 22050 = 66150 frames.
    return static_cast<long long>(rate) * (ms / 1000) + static_cast<long long>(rate) * (ms % 1000) / 1000;
}

float RampStep(float closed, long long length)
{
    // A time shorter than one granule becomes a single full step, which also keeps the divisor
    // below at 1 or more.
    if (length < LSRCNoiseGateAdvanced::kGranule) return 1.0f - closed;
    return (1.0f - closed) / static_cast<float>(length / LSRCNoiseGateAdvanced::kGranule);
}

}  // namespace

LSRCNoiseGateAdvanced::LSRCNoiseGateAdvanced(const LSoundSource& input, signed char threshold, int hold, int release,
                                             int attack, signed char attenuation)
    : LSoundProcessBase(input), nThreshold(threshold)
{
    nHold = TimeToFrames(hold, nSampleRate);
    nRelease = TimeToFrames(release, nSampleRate);
    nAttack = TimeToFrames(attack, nSampleRate);
    fClosed = lsp::DBToGain(attenuation);
    fReleaseStep = RampStep(fClosed, nRelease);
    fAttackStep = RampStep(fClosed, nAttack);
}

int LSRCNoiseGateAdvanced::BlockLevel(float p)
{
    if (!(p > 0.0f)) return -127;
    // Rounds half away from zero: a peak of 0.5 is -6.02 dB, and -6.52 truncated gives -6.
    double d = std::trunc(20.0 * std::log10(static_cast<double>(p)) + (p >= 1.0f ? 0.5 : -0.5));
    if (d >= 128.0) return 127;
    if (d <= -127.0) return -127;
    return static_cast<int>(d);
}

void LSRCNoiseGateAdvanced::Ramp(float* buffer, long long samples, bool opening)
{
    const long long granule = kGranule * nChannels;
    for (long long at = 0; at < samples; at += granule) {
        long long n = std::min(granule, samples - at);
        fGain = opening ? std::min(1.0f, fGain + fAttackStep) : std::max(fClosed, fGain - fReleaseStep);
        GainAudioBufferQuick(fGain, buffer + at, n);
    }
}

void LSRCNoiseGateAdvanced::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    m_input->Read(buffer, frames);
    const long long samples = frames * nChannels;
    const int level = BlockLevel(GetBufferPeak(buffer, samples, 1));
    if (level > nThreshold) {
        nBelow = 0;
        if (fGain < 1.0f) Ramp(buffer, samples, true);
        return;
    }
    nBelow += frames;
    if (nBelow < nHold) return;
    if (fClosed >= fGain) {
        GainAudioBufferQuick(fClosed, buffer, samples);
    } else {
        Ramp(buffer, samples, false);
    }
}
