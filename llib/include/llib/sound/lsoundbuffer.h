// Small helpers on interleaved float sample buffers, and frame/millisecond conversion.
#pragma once

// Frames to milliseconds and back, truncating toward zero; 0 when the rate is <= 0.
long long LSoundConvertSamplesToMS64(long long frames, int rate);
long long LSoundConvertMSToSamples64(long long milliseconds, int rate);

// Largest magnitude over frames x channels interleaved samples; 0 for no samples. NaN samples are
// ignored.
float GetBufferPeak(const float* samples, long long frames, unsigned char channels);

// Largest magnitude of one channel (never negative). With one channel every sample counts.
// A channel index outside the frame gives 0.
float GetBufferPeakChan(int channel, const float* buffer, long long frames, int channels);

// Sum of the squares of one channel's samples divided by the frame count; 0 when frames <= 0.
// With one channel every sample counts. A channel index outside the frame gives 0.
float GetBufferMeanSquareChan(int channel, const float* buffer, long long frames, int channels);

// Multiplies `count` samples (frames x channels) by `gain`.
void GainAudioBufferQuick(float gain, float* buffer, long long count);

// Multiplies one channel of an interleaved buffer by `gain`.
void GainAudioBufferQuickChan(int channel, float gain, float* buffer, long long frames, int channels);
