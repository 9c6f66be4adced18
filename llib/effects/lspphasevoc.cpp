/*
 * Plays sound faster or slower at unchanged pitch with a phase vocoder: input advances in hops of
 * Ha frames and output in hops of Hs, and their ratio approximates the factor. When a hop is used
 * up, Read calls NextBuffer, which slides the input window and has SynthesiseChannel rebuild one
 * frame per channel; Read then crossfades it with the frame before. Restart fills the window
 * around the input position and must run before the first output and after a seek.
 */
#include <llib/effects/lspphasevoc.h>

#include <llib/effects/lspreverse.h>
#include <llib/effects/lspspeed.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr double kTiny = 2.220446049250313e-16;  // 2^-52

double PrincArg(double v)
{
    double r = std::fmod(v + M_PI, 2.0 * M_PI);
    if (r < 0) r += 2.0 * M_PI;
    return r - M_PI;
}

// A frame count from a double: not-a-number gives 0, and values beyond what a position can hold
// are limited, so extreme factors cannot overflow a conversion.
long long ToFrames(double v)
{
    if (!(v == v)) return 0;
    return static_cast<long long>(std::clamp(v, -4.0e18, 4.0e18));
}

long long RoundHalfAway(double v) { return static_cast<long long>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

// n x hann[n]: its spectrum against the plain one tells where in the frame the energy sits.
class LTimeWeightedWindow : public LFFTWindow {
public:
    explicit LTimeWeightedWindow(const LFFTWindow& hann)
    {
        if (!aWindow.Allocate(hann.GetSize())) return;
        for (unsigned long i = 0; i < hann.GetSize(); ++i) aWindow[i] = static_cast<double>(i) * hann[i];
    }
};

void SwapHalves(double* re, long long n)
{
    // Moving the centre of the frame to index 0 makes the phases refer to that centre. Doing it
    // twice restores the order, which SynthesiseChannel uses after the inverse transform.
    const long long k = n / 2;
    for (long long i = 0; i < k; ++i) std::swap(re[i], re[i + k]);
}

}  // namespace

// ---- record

LSoundSource LSPPhaseVoc::OpenSource(LSoundSource& input) const
{
    double x = std::isfinite(dFactor) ? dFactor : 1.0;
    LSoundSource src = input;
    if (x < 0) {
        LSPReverse reverse;
        src = reverse.OpenSource(src);
        x = -x;
    }
    // With the hop shift of 3 used below, factor 8 already makes the input hop a whole frame, so
    // faster play goes to LSPSpeed.
    if (x > 8.0) {
        LSPSpeed speed(x, 1.0, 0, bScaledPositions);
        return speed.OpenSource(src);
    }
    return LSoundSource(new LSRCPhaseVoc(src, x, bScaledPositions, 3));
}

// ---- source

struct LSRCPhaseVoc::Channel {
    explicit Channel(long long nf, long long k)
        : a(static_cast<unsigned long>(nf)), b(static_cast<unsigned long>(nf)),
          prevPhase(static_cast<size_t>(k)), synthPhase(static_cast<size_t>(k)), prevFreq(static_cast<size_t>(k)),
          prevMag(static_cast<size_t>(k)), prevPeaks(static_cast<size_t>(k)), prevRegionOf(static_cast<size_t>(k)),
          transient(static_cast<size_t>(k))
    {
        // The pointers refer into this object, so a copied or moved one would still point at its
        // source; channels are therefore held through unique_ptr.
        previous = &a;
        newest = &b;
    }
    LFFTFrame a, b;
    LFFTFrame* newest;
    LFFTFrame* previous;
    std::vector<double> prevPhase, synthPhase, prevFreq, prevMag;
    // prevPeaks is indexed by region and prevRegionOf by bin, so together they lead from a bin to
    // the earlier peak that covered it.
    std::vector<int> prevPeaks, prevRegionOf;
    bool first = true;
    std::vector<unsigned char> transient;
};

LSRCPhaseVoc::LSRCPhaseVoc(const LSoundSource& input, double factor, bool scaledPositions, int hopShift)
    : LSoundProcessBase(input), dFactor(std::isfinite(factor) ? std::fabs(factor) : 1.0), bScaled(scaledPositions)
{
    const long long R = nSampleRate;
    const long long q = R / 32;
    const long long target = q - q / 4;
    // The frame becomes the first power of two not below this target, up to 2^20: at 44100, 1378 -
    // 344 = 1034 gives Nf = 2048, K = 1024 and, with hopShift 3, Hs = 256.
    nExponent = 3;
    while ((1LL << nExponent) < target && nExponent < 20) ++nExponent;
    Nf = 1LL << nExponent;
    K = Nf / 2;
    if (hopShift < 0) hopShift = 0;
    if (hopShift > static_cast<int>(nExponent)) hopShift = static_cast<int>(nExponent);
    Hs = std::max(1LL, Nf >> hopShift);
    // The input hop never exceeds a frame: beyond that the vocoder would skip input unseen.
    Ha = std::clamp(RoundHalfAway(static_cast<double>(Hs) * std::min(dFactor, 8.0)), 0LL, Nf);

    const float inMax = m_input->GetMaxAmplitude();
    fMaxAmplitude = inMax < 8.0f ? 2.0f * inMax : kSoundMaxAmplitudeUnknown;

    const long long ch = nChannels;
    nCapacity = std::max(5 * R, 2 * Nf + Ha);
    m_buffer.reset(new (std::nothrow) float[static_cast<size_t>(nCapacity * ch)]());
    if (!m_buffer) {
        nState = kSoundStateNoMemory;
        return;
    }
    m_fft = std::make_unique<LFFT>(nExponent);
    m_hann = std::make_unique<LHanningWindow>(static_cast<unsigned long>(Nf));
    m_timeWeighted = std::make_unique<LTimeWeightedWindow>(*m_hann);
    m_weighted.Allocate(static_cast<unsigned long>(Nf));
    for (LArray<double>* arr : {&m_mag, &m_phase, &m_freq, &m_unwrapped, &m_cog}) arr->SetArrayCapacity(static_cast<uint64_t>(K));
    for (LArray<int>* arr : {&m_starts, &m_peaks, &m_regionOf}) arr->SetArrayCapacity(static_cast<uint64_t>(K + 1));
    // Bin 0 belongs to no region and is not assigned later, yet the whole array is copied for the
    // next frame, so it needs a defined value.
    std::fill(m_regionOf.data, m_regionOf.data + K + 1, 0);
    std::fill(m_peaks.data, m_peaks.data + K + 1, 0);
    for (long long c = 0; c < ch; ++c) m_channels.push_back(std::make_unique<Channel>(Nf, K));
}

LSRCPhaseVoc::~LSRCPhaseVoc() = default;

void LSRCPhaseVoc::ReadInput(long long frame, long long count)
{
    if (count <= 0) return;
    frame = std::clamp(frame, 0LL, nCapacity);
    count = std::min(count, nCapacity - frame);
    float* p = m_buffer.get() + frame * nChannels;
    while (count > 0) {
        const long long k = std::min(count, 8192LL);
        m_input->Read(p, k);
        // Samples that are not numbers would poison every phase from here on.
        for (long long i = 0; i < k * nChannels; ++i)
            if (!std::isfinite(p[i])) p[i] = 0.0f;
        p += k * nChannels;
        count -= k;
    }
}

void LSRCPhaseVoc::Restart()
{
    if (!m_buffer) return;
    const long long ch = nChannels;
    nBufferPos = 0;
    // With nReadPos at K, the first pass of Read calls NextBuffer once more, so two synthesised
    // frames exist before any sample is blended.
    nReadPos = K;
    // NextBuffer first steps on by Ha, so the first window starts at Ha. While Ha is at most K,
    // its centre at Ha + K is the current input position, and the half before it stays silent
    // unless earlier input fills it.
    std::memset(m_buffer.get() + Ha * ch, 0, sizeof(float) * static_cast<size_t>(std::min(K, nCapacity - Ha) * ch));
    const long long m = Ha + K;
    const long long r = Nf - m;
    if (r > 0) {
        const long long p = m_input->GetPositionSample();
        if (p > 0) {
            // The frames before the position are read again as history, which brings the input
            // back to where it was. Near the start only p of them exist: with m = 1408 and p = 100
            // they go to 1308 up to 1407.
            if (p >= m) {
                m_input->Seek(p - m);
                ReadInput(0, m);
            } else {
                m_input->Seek(0);
                ReadInput(m - p, p);
            }
        }
        ReadInput(m, r);
    }
    NextBuffer();
    nReadAhead = std::max(r, 0LL) + Ha;
    bRestartPending = false;
}

void LSRCPhaseVoc::NextBuffer()
{
    if (!m_buffer) return;
    const long long ch = nChannels;
    nBufferPos += Ha;
    // When the window would pass the end, the Nf - Ha frames it shares with the last one move to
    // the front, and only Ha new ones are read. With Ha = 0 nothing is read and the same window is
    // analysed again.
    if (nBufferPos + Nf > nCapacity) {
        std::memmove(m_buffer.get(), m_buffer.get() + nBufferPos * ch, sizeof(float) * static_cast<size_t>((Nf - Ha) * ch));
        nBufferPos = 0;
    }
    ReadInput(nBufferPos + Nf - Ha, Ha);
    for (long long c = 0; c < ch; ++c) SynthesiseChannel(*m_channels[static_cast<size_t>(c)], static_cast<int>(c));
}

void LSRCPhaseVoc::SynthesiseChannel(Channel& c, int channel)
{
    std::swap(c.newest, c.previous);
    LFFTFrame& X = *c.newest;
    const float* frame = m_buffer.get() + nBufferPos * nChannels;
    const unsigned char stride = static_cast<unsigned char>(nChannels);
    X.LoadRealSamples(frame, static_cast<unsigned long>(Nf), *m_hann, stride, static_cast<unsigned char>(channel));
    SwapHalves(X.re, Nf);
    m_fft->DoFFTNoOpt(X.re, X.im);

    double* mag = m_mag.data;
    double* phase = m_phase.data;
    double* f = m_freq.data;
    for (long long k = 0; k < K; ++k) {
        mag[k] = std::sqrt(X.re[k] * X.re[k] + X.im[k] * X.im[k]);
        phase[k] = std::atan2(X.im[k], X.re[k]);
    }
    FindPeaks(m_mag, static_cast<int>(K), m_peaks, nPeaks, LdB<signed char>(-40));
    const int* peaks = m_peaks.data;

    // Instantaneous frequencies and the regions around the peaks.
    const double dHa = static_cast<double>(Ha > 0 ? Ha : 1);
    for (long long k = 0; k < K; ++k) {
        const double wk = 2.0 * M_PI * static_cast<double>(k) / static_cast<double>(Nf);
        // The expected phase advance over the hop is wk * Ha; the wrapped difference from it,
        // spread over the hop, corrects the bin's frequency. With Ha = 256, a difference of 0.1
        // adds 0.00039 radians per sample.
        f[k] = wk + PrincArg(phase[k] - c.prevPhase[static_cast<size_t>(k)] - wk * static_cast<double>(Ha)) / dHa;
    }
    int* starts = m_starts.data;
    int* regionOf = m_regionOf.data;
    starts[0] = 1;
    // The border between two peaks is the first bin whose frequency is no closer to the left one.
    // With peaks at 10 and 20 and bins 11 to 14 closer to the left, region 1 begins at 15.
    for (int m = 0; m + 1 < nPeaks; ++m) {
        const int p0 = peaks[m], p1 = peaks[m + 1];
        int b = p0 + 1;
        while (b < p1 && std::fabs(f[b] - f[p0]) < std::fabs(f[b] - f[p1])) ++b;
        starts[m + 1] = b;
    }
    starts[nPeaks > 0 ? nPeaks : 1] = static_cast<int>(K);
    const int regions = nPeaks > 0 ? nPeaks : 1;
    for (int m = 0; m < regions; ++m)
        for (int b = starts[m]; b < starts[m + 1]; ++b) regionOf[b] = m;

    const double hs = static_cast<double>(Hs);
    if (nPeaks == 0) {
        // No peaks: every bin runs on at its own frequency.
        for (long long k = 1; k < K; ++k) {
            const double ph = f[k] * hs + c.synthPhase[static_cast<size_t>(k)];
            X.re[k] = mag[k] * std::cos(ph);
            X.im[k] = mag[k] * std::sin(ph);
            c.synthPhase[static_cast<size_t>(k)] = ph;
            c.prevPhase[static_cast<size_t>(k)] = phase[k];
        }
        // The next frame with peaks then has none to continue and takes its own as the earlier
        // ones.
        c.first = true;
    } else {
        // Where in the frame each region's energy sits (0.5 = the centre).
        m_weighted.LoadRealSamples(frame, static_cast<unsigned long>(Nf), *m_timeWeighted, stride, static_cast<unsigned char>(channel));
        SwapHalves(m_weighted.re, Nf);
        m_fft->DoFFTNoOpt(m_weighted.re, m_weighted.im);
        double* cog = m_cog.data;
        for (int m = 0; m < nPeaks; ++m) {
            double num = 0, den = 0;
            for (int b = starts[m]; b < starts[m + 1]; ++b) {
                // The real part of the weighted spectrum against the plain one, divided by the
                // energy, is the mean sample index: energy gathered at sample 1536 of 2048 gives
                // 0.75.
                num += m_weighted.re[b] * X.re[b] + m_weighted.im[b] * X.im[b];
                den += X.re[b] * X.re[b] + X.im[b] * X.im[b];
            }
            cog[m] = den > 0 ? num / (static_cast<double>(Nf) * den) : 0.0;
        }
        if (c.first) {
            std::copy(peaks, peaks + nPeaks, c.prevPeaks.begin());
            std::copy(regionOf, regionOf + K, c.prevRegionOf.begin());
            c.first = false;
        }
        UnwrapPhase(m_phase, m_unwrapped, static_cast<int>(K));
        const double* un = m_unwrapped.data;
        // Scales the phase differences within a region: at equal hops it is 1 and they are kept as
        // analysed; with Ha = 384 and Hs = 256 it is 0.889.
        const double lock = 2.0 / 3.0 + (hs / dHa) / 3.0;
        for (int m = 0; m < nPeaks; ++m) {
            const int p = peaks[m];
            // q is the earlier peak whose region covered bin p; its phase is continued even when
            // the peak has moved to another bin.
            const int q = std::clamp(c.prevPeaks[static_cast<size_t>(std::clamp(c.prevRegionOf[static_cast<size_t>(p)], 0, static_cast<int>(K) - 1))], 0,
                                     static_cast<int>(K) - 1);
            const double wp = 2.0 * M_PI * static_cast<double>(p) / static_cast<double>(Nf);
            const double fp = wp + PrincArg(phase[p] - c.prevPhase[static_cast<size_t>(q)] - wp * static_cast<double>(Ha)) / dHa;
            // Energy late in the frame points to an onset that has only just entered the window.
            // The region then plays on with the stored frequencies and magnitudes, which puts the
            // onset off instead of smearing it ahead of its time.
            const bool transient = cog[m] > 0.7;
            if (transient) c.transient[static_cast<size_t>(p)] = 1;
            // The continued peak's synthesis phase as it was: the region's own bins are rewritten
            // below, q among them.
            const double synthQ = c.synthPhase[static_cast<size_t>(q)];
            for (int b = starts[m]; b < starts[m + 1]; ++b) {
                const size_t bi = static_cast<size_t>(b);
                double angle, amp;
                if (!transient) {
                    angle = fp * hs + synthQ + (un[b] - un[p]) * lock;
                    amp = mag[b];
                } else {
                    angle = c.prevFreq[bi] * hs + c.synthPhase[bi];
                    amp = c.prevMag[bi];
                }
                X.re[b] = amp * std::cos(angle);
                X.im[b] = amp * std::sin(angle);
                c.synthPhase[bi] = angle;
                c.prevPhase[bi] = phase[b];
                c.prevFreq[bi] = fp;
                c.prevMag[bi] = mag[b];
            }
            // Once a flagged peak is continued by one that is no longer late, the region's stored
            // phases go to 0, so the next frame builds on fresh ones.
            if (!transient && c.transient[static_cast<size_t>(q)]) {
                for (int b = starts[m]; b < starts[m + 1]; ++b) {
                    c.synthPhase[static_cast<size_t>(b)] = 0;
                    c.prevPhase[static_cast<size_t>(b)] = 0;
                }
                c.transient[static_cast<size_t>(q)] = 0;
            }
        }
        std::copy(peaks, peaks + nPeaks, c.prevPeaks.begin());
        std::copy(regionOf, regionOf + K, c.prevRegionOf.begin());
    }

    X.MirrorTopHalf(static_cast<unsigned long>(Nf));
    m_fft->DoInverseFFT(X.re, X.im);
    SwapHalves(X.re, Nf);
    const double gain = 1.0 / std::sqrt(2.0 * static_cast<double>(Nf) / dHa) + 1.2;
    const double* hann = m_hann->GetData();
    for (long long j = 0; j < Nf; ++j) X.re[j] *= hann[j] * gain;
}

void LSRCPhaseVoc::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    const long long ch = nChannels;
    if (!m_buffer) {
        std::memset(buffer, 0, sizeof(float) * static_cast<size_t>(frames * ch));
        return;
    }
    if (bRestartPending) Restart();
    while (frames > 0) {
        if (nReadPos >= K) {
            NextBuffer();
            nReadPos -= Hs;
        }
        const long long c = std::min(frames, K - nReadPos);
        for (long long chn = 0; chn < ch; ++chn) {
            const double* nw = m_channels[static_cast<size_t>(chn)]->newest->re;
            const double* pv = m_channels[static_cast<size_t>(chn)]->previous->re;
            for (long long j = 0; j < c; ++j) {
                // The weight falls from 1 to 1 / Hs across the hop: output begins on the older
                // frame, one hop past its centre, and ends on the newer one, read from its centre.
                // The highest index, K + 2 Hs - 1, is inside the frame for a hopShift of 2 or
                // more.
                const double w = static_cast<double>(K - nReadPos - j) / static_cast<double>(Hs);
                buffer[j * ch + chn] = static_cast<float>((1.0 - w) * nw[nReadPos + Hs + j] + w * pv[nReadPos + 2 * Hs + j]);
            }
        }
        buffer += c * ch;
        frames -= c;
        nReadPos += c;
    }
}

void LSRCPhaseVoc::Seek(long long frame)
{
    // Uses the hops in effect rather than dFactor, from which rounding may have moved them: with
    // 384 and 256, output frame 1000 is input frame 1500.
    if (bScaled) m_input->Seek(ToFrames(static_cast<double>(frame) * static_cast<double>(Ha) / static_cast<double>(Hs)));
    else m_input->Seek(frame);
    Restart();
}

long long LSRCPhaseVoc::GetPositionSample() const
{
    if (m_input->IsStreaming()) return m_input->GetPositionSample();
    const long long P = m_input->GetPositionSample();
    long long r;
    if (bScaled) {
        if (std::fabs(dFactor) <= kTiny) return 0;
        const long long base = ToFrames(static_cast<double>(P) / dFactor);
        // Takes off what was read ahead and what is left of the hop. At factor 1.5 and 44100,
        // starting from 0, the first hop leaves the input at 1408: 938 - 682 - 256 = 0, if the
        // input passes the offset unchanged.
        r = base + m_input->AdjustRelativeOffset(ToFrames(static_cast<double>(-nReadAhead) / dFactor) - K + nReadPos, base);
    } else {
        r = P + m_input->AdjustRelativeOffset(-nReadAhead, P);
    }
    return r < 0 ? 0 : r;
}

long long LSRCPhaseVoc::GetEndSample() const
{
    const long long end = m_input->GetEndSample();
    if (m_input->IsStreaming()) return end - Nf;
    if (!bScaled) return end;
    if (std::fabs(dFactor) <= kTiny) return 0;
    return ToFrames(static_cast<double>(end) / dFactor);
}

bool LSRCPhaseVoc::ControlMessage(int code, long* value)
{
    if (code != 6 || bScaled || !value) return false;
    *value = static_cast<long>(ToFrames(static_cast<double>(*value) * dFactor));
    m_input->ControlMessage(code, value);
    return true;
}

long long LSRCPhaseVoc::AdjustRelativeOffset(long long offset, long long position)
{
    // Unscaled positions count input frames, so an output offset is multiplied by the factor: -256
    // at 1.5 becomes -384.
    if (!bScaled) offset = ToFrames(static_cast<double>(offset) * dFactor);
    return m_input->AdjustRelativeOffset(offset, position);
}
