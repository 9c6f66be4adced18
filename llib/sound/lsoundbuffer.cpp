/*
 * Does plain arithmetic on interleaved float samples (peak, mean square, gain) and converts
 * between frame counts and milliseconds. No function keeps state. Those that work on one channel
 * start at its first sample and step by the channel count.
 */
#include <llib/sound/lsoundbuffer.h>

long long LSoundConvertSamplesToMS64(long long frames, int rate)
{
    if (rate <= 0) return 0;
    // Whole seconds and the rest are scaled apart, which keeps the products small: 66150 frames at
    // 44100 give 1000 + 22050 * 1000 / 44100 = 1500.
    return frames / rate * 1000 + (frames % rate) * 1000 / rate;
}

long long LSoundConvertMSToSamples64(long long milliseconds, int rate)
{
    if (rate <= 0) return 0;
    // Rounds down, so a round trip can lose a millisecond: 1001 ms at 44100 give 44144 frames,
    // which convert back to 1000 ms.
    return static_cast<long long>(rate) * (milliseconds / 1000) + static_cast<long long>(rate) * (milliseconds % 1000) / 1000;
}

float GetBufferPeak(const float* samples, long long frames, unsigned char channels)
{
    long long n = frames * channels;
    float hi = 0.0f, lo = 0.0f;
    for (long long i = 0; i < n; ++i) {
        float v = samples[i];
        if (v > hi)
            hi = v;
        else if (v < lo)
            lo = v;
    }
    // Both extremes start at 0, so an empty buffer gives 0.
    return -lo <= hi ? hi : -lo;
}

float GetBufferPeakChan(int channel, const float* buffer, long long frames, int channels)
{
    if (channels == 1) return GetBufferPeak(buffer, frames, 1);
    if (frames <= 0 || channels < 1 || channel < 0 || channel >= channels) return 0.0f;
    float hi = 0.0f, lo = 0.0f;
    const float* p = buffer + channel;
    for (long long i = 0; i < frames; ++i, p += channels) {
        float v = *p;
        if (v > hi) hi = v;
        if (v < lo) lo = v;
    }
    return hi >= -lo ? hi : -lo;
}

float GetBufferMeanSquareChan(int channel, const float* buffer, long long frames, int channels)
{
    if (frames <= 0) return 0.0f;
    double sum = 0.0;
    if (channels == 1) {
        for (long long i = 0; i < frames; ++i) sum += static_cast<double>(buffer[i]) * buffer[i];
    } else {
        if (channels < 1 || channel < 0 || channel >= channels) return 0.0f;
        const float* p = buffer + channel;
        for (long long i = 0; i < frames; ++i, p += channels) sum += static_cast<double>(*p) * *p;
    }
    return static_cast<float>(sum / static_cast<double>(frames));
}

// The count is in samples, not frames: for stereo it is twice the frames.
void GainAudioBufferQuick(float gain, float* buffer, long long count)
{
    for (long long i = 0; i < count; ++i) buffer[i] *= gain;
}

void GainAudioBufferQuickChan(int channel, float gain, float* buffer, long long frames, int channels)
{
    if (frames <= 0 || channels < 1 || channel < 0 || channel >= channels) return;
    float* p = buffer + channel;
    for (long long i = 0; i < frames; ++i, p += channels) *p *= gain;
}
