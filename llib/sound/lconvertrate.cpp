/*
 * Changes the sample rate by a ratio of whole numbers, using a bank of windowed-sinc filters with
 * one row per fractional position. LConvertRateBase builds the bank; LSRCConvertRate applies it
 * while reading, refilling a sliding window from its input, and LSinkConvertRateBase applies it
 * while writing, keeping unused input for the next call. Both advance a phase by nStep per output
 * frame, where nPhases units make one input frame. Large reductions are split over chained
 * converters.
 */
#include <llib/sound/lconvertrate.h>

#include <llib/core/lmemory.h>
#include <llib/sound/lsoundbuffer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>

// ---- filter bank

double LConvertRateBase::I0(double x)
{
    // Power series of the modified Bessel function of order zero, cut after seven terms.
    double q = x * x / 4.0;
    double term = 1.0, sum = 1.0;
    for (int k = 1; k <= 6; ++k) {
        // After step k the term is q^k / (k!)^2, so no factorial is computed.
        term *= q / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}

// The members are assigned only at the very end, so an early return never leaves a half-built
// bank. An output rate of zero or below is replaced by 44100.
LConvertRateBase::LConvertRateBase(int inputRate, int outputRate, int taps, bool wideTransition, bool approximate)
{
    if (outputRate <= 0) outputRate = 44100;
    if (taps < 15 || taps % 2 == 0 || inputRate <= 0) return;

    long long in = inputRate, out = outputRate;
    long long L = 1, M = 1;
    double r = static_cast<double>(in) / static_cast<double>(out);
    // The exact ratio in lowest terms: 44100 to 48000 has a common divisor of 300, giving L = 160
    // and M = 147. 96000 to 48000 divides evenly and gives L = 1, M = 2.
    if (!approximate) {
        long long rem = in % out;
        L = rem == 0 ? 1 : out / std::gcd(rem, out);
        M = std::max(1LL, in * L / out);
    } else {
        // Takes the first denominator up to 255 that comes within 0.00001 of the ratio, or else
        // the best one seen. This bounds the bank: 44100 to 47999 would need 6857 phases exactly.
        double best = r;
        long long bestN = 1;
        bool found = false;
        for (long long n = 1; n <= 255; ++n) {
            long long e = static_cast<long long>(r * static_cast<double>(n) + 0.5);
            double err = std::fabs(r - static_cast<double>(e) / static_cast<double>(n));
            if (err < best) {
                best = err;
                bestN = n;
            }
            if (err < 0.00001) {
                L = n;
                M = std::max(1LL, e);
                found = true;
                break;
            }
        }
        if (!found) {
            L = bestN;
            M = std::max(1LL, static_cast<long long>(r * static_cast<double>(L) + 0.5));
        }
    }
    if (L > 0x7fffffffLL || M > 0x7fffffffLL) return;

    double beta, c;
    // Raising the rate keeps nearly the whole input band. Otherwise the cut-off follows the output
    // rate, less a margin, to suppress what would alias: 48000 to 24000 gives 0.5 - 0.046875 =
    // 0.453125.
    if (in < out) {
        beta = 5.6;
        c = 0.975;
    } else {
        beta = 4.538;
        c = static_cast<double>(out) / static_cast<double>(in) - (wideTransition ? 0.09375 : 0.046875);
    }

    size_t count = static_cast<size_t>(L) * static_cast<size_t>(taps);
    std::unique_ptr<float[]> coef(new (std::nothrow) float[count]);
    if (!coef) return;

    const int half = taps / 2;
    // f is below 1, so |t| stays below half + 1 and the square root's argument stays positive.
    const double u = half + 1;
    const double i0beta = I0(beta);
    for (long long p = 0; p < L; ++p) {
        double f = static_cast<double>(p) / static_cast<double>(L);
        float* row = coef.get() + p * taps;
        for (int j = 0; j < taps; ++j) {
            double t = static_cast<double>(j - half) - f;
            double v;
            // The limit of sin(a) / a, needed for the centre tap of phase 0, where the formula
            // would divide by zero.
            if (t == 0.0) {
                v = c;
            } else {
                double a = M_PI * c * t;
                v = std::sin(a) / a * c * I0(beta * std::sqrt(1.0 - t * t / (u * u))) / i0beta;
            }
            row[j] = static_cast<float>(v);
        }
    }
    nPhases = static_cast<int>(L);
    nStep = static_cast<int>(M);
    nTaps = taps;
    pCoefficients = std::move(coef);
}

// ---- source side

LSRCConvertRate::LSRCConvertRate(const LSoundSource& input, int rate, bool wideTransition, bool approximate)
    : LSoundProcessBase(input), m_filter(input->GetSampleRate(), rate, kTaps, wideTransition, approximate)
{
    SetSampleRate(rate);
    float amp = input->GetMaxAmplitude();
    // The filter has negative lobes and can overshoot the input's peak, so the bound is doubled.
    fMaxAmplitude = amp <= 8.0f ? amp * 2.0f : kSoundMaxAmplitudeUnknown;

    // The extra kTaps frames hold the window carried over in front of newly read input.
    size_t floats = static_cast<size_t>(nChannels) * static_cast<size_t>(kBufferFrames + kTaps);
    // Many channels make a large buffer: that one goes through the large-allocation guard.
    m_buffer.reset(nChannels >= 8 ? LMemoryLargeArrayNew<float>(floats) : new (std::nothrow) float[floats]);
    if (!m_buffer) {
        nState = kSoundStateNoMemory;
        return;
    }
    std::memset(m_buffer.get(), 0, floats * sizeof(float));
}

// New input goes in behind the kTaps frames at m_filled, so any window starting below m_filled is
// complete.
void LSRCConvertRate::Refill()
{
    // With fewer than 257 frames of room left, the last kTaps frames move to the front. The read
    // index drops by the same amount and so still points at the same sample.
    if (m_filled > kBufferFrames - 257) {
        std::memmove(Frame(0), Frame(m_filled), sizeof(float) * nChannels * kTaps);
        m_readIndex -= m_filled;
        m_filled = 0;
    }
    long long want = kBufferFrames - m_filled;
    // Asks a stream only for what it has. If it reports nothing, 64 frames are requested anyway,
    // so that the loop in Read advances.
    if (m_input->IsStreaming()) {
        long long avail = m_input->GetEndSample() - m_input->GetPositionSample();
        if (avail < 1) avail = 64;
        want = std::min(want, avail);
    }
    want = std::min(want, kMaxInputRead);
    m_input->Read(Frame(m_filled + kTaps), want);
    m_filled += want;
}

void LSRCConvertRate::Read(float* buffer, long long frames)
{
    if (frames < 1 || !buffer) return;
    const unsigned ch = nChannels;
    if (!m_buffer || !m_filter.IsValid()) {
        // Nothing to convert with: the stream contract still asks for every frame.
        std::memset(buffer, 0, sizeof(float) * ch * static_cast<size_t>(frames));
        return;
    }
    const long long L = m_filter.nPhases, M = m_filter.nStep;
    for (long long n = 0; n < frames; ++n) {
        // Whole input frames move from the phase to the index and the rest selects the filter row.
        // With L = 160 and M = 147, the phases run 0, 147, then 294, which becomes one frame and
        // 134.
        m_readIndex += m_phase / L;
        m_phase %= L;
        while (m_readIndex >= m_filled) Refill();
        const float* h = m_filter.GetPhase(m_phase);
        const float* x = Frame(m_readIndex);
        float* out = buffer + n * ch;
        if (ch == 1) {
            float s = 0.0f;
            for (int j = 0; j < kTaps; ++j) s += h[j] * x[j];
            out[0] = s;
        } else if (ch == 2) {
            float s0 = 0.0f, s1 = 0.0f;
            for (int j = 0; j < kTaps; ++j) {
                s0 += h[j] * x[2 * j];
                s1 += h[j] * x[2 * j + 1];
            }
            out[0] = s0;
            out[1] = s1;
        } else {
            for (unsigned c = 0; c < ch; ++c) {
                float s = 0.0f;
                for (int j = 0; j < kTaps; ++j) s += h[j] * x[j * ch + c];
                out[c] = s;
            }
        }
        // The carry is taken at the next output, so no input is fetched before it is needed.
        m_phase += M;
    }
}

// Counts back from the input's position over the frames buffered but not yet used, then scales by
// L / M with the phase included. Splitting off d / M keeps the products small. After Seek(1000) at
// L = 160, M = 147, d is 918 and the phase 120: 6 * 160 + (160 * 36 + 120) / 147 = 1000.
long long LSRCConvertRate::GetPositionSample() const
{
    const long long L = m_filter.nPhases, M = m_filter.nStep;
    if (M == 0) return 0;
    long long d = m_input->GetPositionSample() - 32 + m_readIndex - m_filled;
    return d / M * L + (L * (d % M) + m_phase) / M;
}

// Scales the input's end by L / M. For a stream the end is held back, because the filter needs
// input ahead of the output position.
long long LSRCConvertRate::GetEndSample() const
{
    const long long L = m_filter.nPhases, M = m_filter.nStep;
    if (M == 0) return 0;
    long long e = m_input->GetEndSample();
    bool streaming = m_input->IsStreaming();
    if (streaming) e -= 33;
    long long r = e / M * L + L * (e % M) / M;
    return streaming ? r - 1 : r;
}

// The input starts 31 frames early to fill the window's first half. For frame 1000 at L = 160, M =
// 147, the matching input frame is 918 with phase 120, so the input is sent to 887.
void LSRCConvertRate::Seek(long long a)
{
    const long long L = m_filter.nPhases, M = m_filter.nStep;
    if (L == 0) return;
    m_phase = (M * (a % L)) % L;
    long long i = a / L * M + M * (a % L) / L - 31;
    if (i < 0) {
        // Same sound position one input frame earlier, so the input is never asked for the frame
        // at exactly i when that is before its start.
        m_phase += L;
        m_input->Seek(i - 1);
    } else {
        m_input->Seek(i);
    }
    // The 31 frames read below land at 32..62, so the next window begins with the input frame
    // sought.
    m_readIndex = 32;
    m_filled = 0;
    if (m_buffer) m_input->Read(Frame(32), 31);
}

bool LSRCConvertRate::ControlMessage(int code, long* value)
{
    if (!value) return false;
    return m_input->ControlMessage(code, value);
}

LSoundSource LSPConvertRate::OpenSource(LSoundSource& input) const
{
    if (input->GetSampleRate() == nRate) return input;
    if (!input->IsOK()) return LSoundSource(LSoundSource::GetErrorSource());
    // A reduction beyond 4:1 passes through twice the target rate: 192000 to 22050 goes by way of
    // 44100. There is at most one such extra step.
    if (nRate > 0 && nRate < input->GetSampleRate() / 4) {
        LSoundSource first(new LSRCConvertRate(input, nRate * 2, false, bApproximate));
        return LSoundSource(new LSRCConvertRate(first, nRate, false, bApproximate));
    }
    return LSoundSource(new LSRCConvertRate(input, nRate, false, bApproximate));
}

// ---- sink side

LSinkConvertRateBase::LSinkConvertRateBase(const LSoundSink& sink, int rate, bool approximate)
    : LSoundSinkBase(rate, sink->GetChannels(), -1),
      m_filter(rate, sink->GetSampleRate(), kTaps, false, approximate),
      m_sink(sink)
{
    if (sink->IsError()) nFlags |= kSinkFlagError;
    // Expresses what the sink already holds in frames at the writer's rate, by way of
    // milliseconds.
    nFramesWritten = LSoundConvertMSToSamples64(LSoundConvertSamplesToMS64(sink->GetFramesWritten(), sink->GetSampleRate()), rate);
    size_t ch = nChannels;
    m_input.reset(new (std::nothrow) float[ch * (kBlockFrames + kTaps)]);
    m_output.reset(new (std::nothrow) float[ch * kBlockFrames]);
    if (!m_input || !m_output) {
        // Both buffers are dropped together, so testing m_input alone is enough elsewhere.
        m_input.reset();
        m_output.reset();
        nFlags |= kSinkFlagError;
        return;
    }
    // Seven silent frames put the centre of the 15-tap filter on the first written frame.
    std::memset(m_input.get(), 0, sizeof(float) * ch * 7);
    m_inputFill = static_cast<long long>(ch) * 7;
}

// The last frames written still wait in the input buffer and reach the sink only through this
// flush.
LSinkConvertRateBase::~LSinkConvertRateBase()
{
    if (m_filter.nStep != 0) Flush();
}

void LSinkConvertRateBase::Write(const float* buffer, long long frames)
{
    if (frames <= 0) return;
    nFramesWritten += frames;
    if (!m_input || !m_filter.IsValid()) return;
    // The input buffer holds one block plus the filter's overlap: larger writes go in pieces.
    for (long long done = 0; done < frames; done += kBlockFrames)
        WritePiece(buffer + done * nChannels, std::min(kBlockFrames, frames - done));
}

// Frames an earlier step jumped over are dropped first. Convert leaves at most 15 frames behind,
// so one block of kBlockFrames always fits after them.
void LSinkConvertRateBase::WritePiece(const float* buffer, long long frames)
{
    if (m_skip > 0) {
        long long drop = std::min(m_skip, frames);
        m_skip -= drop;
        buffer += drop * nChannels;
        frames -= drop;
    }
    if (frames > 0) {
        std::memcpy(m_input.get() + m_inputFill, buffer, sizeof(float) * nChannels * static_cast<size_t>(frames));
        m_inputFill += frames * nChannels;
    }
    Convert();
}

void LSinkConvertRateBase::Convert()
{
    const long long L = m_filter.nPhases, M = m_filter.nStep;
    const unsigned ch = nChannels;
    const long long n = m_inputFill / ch;
    long long b = 0, k = 0;
    float* out = m_output.get();
    const float* in = m_input.get();
    // Runs while at least 16 frames remain, so a window of 15 never reads past the buffered input.
    while (b < n - 15) {
        if (k == kBlockFrames) {
            m_sink->Write(out, k);
            k = 0;
        }
        const float* h = m_filter.GetPhase(m_phase);
        const float* x = in + b * ch;
        float* o = out + k * ch;
        if (ch == 1) {
            float s = 0.0f;
            for (int j = 0; j < kTaps; ++j) s += h[j] * x[j];
            o[0] = s;
        } else if (ch == 2) {
            float s0 = 0.0f, s1 = 0.0f;
            for (int j = 0; j < kTaps; ++j) {
                s0 += h[j] * x[2 * j];
                s1 += h[j] * x[2 * j + 1];
            }
            o[0] = s0;
            o[1] = s1;
        } else {
            for (unsigned c = 0; c < ch; ++c) {
                float s = 0.0f;
                for (int j = 0; j < kTaps; ++j) s += h[j] * x[j * ch + c];
                o[c] = s;
            }
        }
        m_phase += M;
        // Here the carry applies at once. For 48000 to 44100, L = 147 and M = 160, so each output
        // moves one input frame plus 13 / 147.
        b += m_phase / L;
        m_phase %= L;
        ++k;
    }
    m_sink->Write(out, k);
    if (b >= n) {
        // A large step (more than 15 input frames per output frame) can move past what is
        // buffered; the frames it stepped over are dropped from the next write.
        m_skip += b - n;
        m_inputFill = 0;
    } else {
        std::memmove(m_input.get(), in + b * ch, sizeof(float) * ch * static_cast<size_t>(n - b));
        m_inputFill = (n - b) * ch;
    }
}

// Eight silent frames let the filter's centre reach exactly the last written frame. The static
// array covers 255 channels.
void LSinkConvertRateBase::Flush()
{
    if (!m_input) return;
    static const float zeros[8 * 255] = {};
    const float* z = zeros;
    long long frames = 8;
    if (m_skip > 0) {
        long long drop = std::min(m_skip, frames);
        m_skip -= drop;
        frames -= drop;
    }
    std::memcpy(m_input.get() + m_inputFill, z, sizeof(float) * nChannels * static_cast<size_t>(frames));
    m_inputFill += frames * nChannels;
    Convert();
}

// The tail is flushed before the sink moves, so it lands at the old position. Frame 48000 at L =
// 147, M = 160 becomes 300 * 147 = 44100. Phase and history then restart as in a new converter.
void LSinkConvertRateBase::Seek(long long frame)
{
    const long long L = m_filter.nPhases, M = m_filter.nStep;
    if (M == 0) return;
    Flush();
    nFramesWritten = frame;
    m_sink->Seek(frame / M * L + L * (frame % M) / M);
    m_phase = 0;
    m_skip = 0;
    std::memset(m_input.get(), 0, sizeof(float) * nChannels * 7);
    m_inputFill = static_cast<long long>(nChannels) * 7;
}

// Each call wraps the sink in a converter of twice its rate and tries again. Writing 192000 into a
// 22050 sink therefore runs 192000 to 88200, to 44100, to 22050.
LSoundSink LSinkConvertRate::OpenSink(LSoundSink& sink, bool approximate) const
{
    const int out = sink->GetSampleRate();
    if (out == nRate) return sink;
    if (out > 0 && out < nRate / 4) {
        // A large reduction is made in halving steps until the last step is below 4:1. The short
        // 15-tap filter loses level from about 5:1 on, and from about 21:1 its cut-off
        // (output / input - 0.046875) falls to zero or below and nothing but noise comes through.
        LSoundSink half(new LSinkConvertRateBase(sink, out * 2, approximate));
        return OpenSink(half, approximate);
    }
    return LSoundSink(new LSinkConvertRateBase(sink, nRate, approximate));
}
