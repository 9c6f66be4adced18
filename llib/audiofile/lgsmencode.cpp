// GSM 06.10 encoder and the GSM WAV writer.
#include <llib/audiofile/lgsm.h>

#include "lgsmfixed.h"

#include <llib/core/lfile.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace lgsm;

const int16_t LGSMEncoder::NRFAC[8] = {29128, 26215, 23832, 21846, 20165, 18725, 17476, 16384};

namespace {

// Left shifts that bring a positive 32-bit value into [2^30, 2^31).
int Norm(int32_t value) { return __builtin_clz(static_cast<uint32_t>(value)) - 1; }

// num / denum as a 15-bit fraction, for 0 <= num <= denum.
int16_t Div(int16_t num, int16_t denum)
{
    if (num == 0) return 0;
    int32_t rest = num;
    int16_t quotient = 0;
    for (int k = 0; k < 15; ++k) {
        quotient = static_cast<int16_t>(quotient << 1);
        rest <<= 1;
        if (rest >= denum) {
            rest -= denum;
            ++quotient;
        }
    }
    return quotient;
}

// A white floor in the zero lag: the energy of 160 samples of about -63 dBFS noise at the working
// scale. Without it a quiet pure tone is fitted by a filter that resonates so sharply that it
// amplifies the excitation's coarsest quantisation steps (which cannot be made smaller) above the
// tone itself; the floor keeps the filter's gain in reach of what the excitation can code.
constexpr int64_t kNoiseFloorEnergy = 32768;

// Lags 0 to 8 of the frame's autocorrelation. The products are summed four at a time, shifted right
// by a count that starts at 2; whenever a sum reaches 2^30 the count grows and everything summed so
// far is halved, so all nine lags share one scale and fit 32 bits. The zero lag gets the noise floor.
void AutoCorrelation(const int16_t* s, int32_t* L_ACF)
{
    int shift = 2;
    int64_t acf[9] = {};
    for (int k = 0; k <= 8; ++k) {
        int64_t sum = k == 0 ? kNoiseFloorEnergy >> shift : 0;
        for (int i = k; i < 160; i += 4) {
            int64_t group = 0;
            for (int j = i, end = std::min(i + 4, 160); j < end; ++j) group += (int32_t(s[j]) * s[j - k]) >> shift;
            sum += group;
            while ((sum >= 0x3FFFFFFF || sum <= -0x3FFFFFFF) && shift < 30) {
                sum >>= 1;
                ++shift;
                for (int m = 0; m < k; ++m) acf[m] >>= 1;
            }
        }
        acf[k] = sum;
    }
    for (int k = 0; k <= 8; ++k) L_ACF[k] = static_cast<int32_t>(std::clamp<int64_t>(acf[k], -0x3FFFFFFF, 0x3FFFFFFF));
}

// The Schur recursion: eight reflection (PARCOR) coefficients from the normalised autocorrelation.
void ReflectionCoefficients(const int32_t* L_ACF, int16_t* r)
{
    std::fill(r, r + 8, int16_t(0));
    if (L_ACF[0] <= 0) return;
    const int norm = Norm(L_ACF[0]);
    int16_t ACF[9], P[9], K[9] = {};
    for (int k = 0; k <= 8; ++k) ACF[k] = static_cast<int16_t>((int64_t(L_ACF[k]) * (int64_t(1) << norm)) >> 16);
    for (int i = 1; i <= 7; ++i) K[i] = ACF[i];
    for (int i = 0; i <= 8; ++i) P[i] = ACF[i];
    for (int n = 1; n <= 8; ++n) {
        const int16_t temp = Abs(P[1]);
        if (P[0] < temp) return;  // the rest stay 0
        int16_t rn = Div(temp, P[0]);
        if (P[1] > 0) rn = static_cast<int16_t>(-rn);
        r[n - 1] = rn;
        if (n == 8) return;
        P[0] = Add(P[0], MultR(P[1], rn));
        for (int m = 1; m <= 8 - n; ++m) {
            P[m] = Add(P[m + 1], MultR(K[m], rn));
            K[m] = Add(K[m], MultR(P[m + 1], rn));
        }
    }
}

// The piecewise-linear approximation of the log-area ratio, in place.
void TransformtoLogAreaRatios(int16_t* r)
{
    for (int i = 0; i < 8; ++i) {
        int16_t temp = Abs(r[i]);
        if (temp < 22118) temp = static_cast<int16_t>(temp >> 1);
        else if (temp < 31130) temp = static_cast<int16_t>(temp - 11059);
        else temp = static_cast<int16_t>((temp - 26112) << 2);
        r[i] = r[i] < 0 ? static_cast<int16_t>(-temp) : temp;
    }
}

void QuantizationAndCoding(const int16_t* LAR, int16_t* LARc)
{
    for (int i = 0; i < 8; ++i) {
        int16_t temp = Mult(LGSMBase::A[i], LAR[i]);
        temp = Add(temp, LGSMBase::B[i]);
        temp = Add(temp, 256);  // rounding
        temp = static_cast<int16_t>(temp >> 9);
        temp = std::clamp(temp, LGSMBase::MIC[i], LGSMBase::MAC[i]);
        LARc[i] = static_cast<int16_t>(temp - LGSMBase::MIC[i]);  // packed without sign
    }
}

// The long-term predictor's lag and gain code for a subframe's short-term residual d against the
// reconstructed history dp (dp[-120..-1]).
void CalculateLTPParameters(const int16_t* d, const int16_t* dp, int16_t& Nc, int16_t& bc)
{
    int16_t dmax = 0;
    for (int k = 0; k < 40; ++k) dmax = std::max(dmax, Abs(d[k]));
    int scale = 0;
    while (((int64_t(dmax) * 120) >> scale) > 0xFFFF) ++scale;
    int16_t wt[40];
    for (int k = 0; k < 40; ++k) wt[k] = static_cast<int16_t>(d[k] >> scale);

    int64_t best = 0;
    int lag = 40;
    for (int lambda = 40; lambda <= 120; ++lambda) {
        int64_t sum = 0;
        for (int k = 0; k < 40; ++k) sum += int32_t(wt[k]) * dp[k - lambda];
        if (lambda == 40 || sum > best) {
            best = sum;
            lag = lambda;
        }
    }
    Nc = static_cast<int16_t>(lag);
    const int64_t R = scale <= 6 ? best >> (6 - scale) : best * (int64_t(1) << (scale - 6));
    int64_t S = 0;
    for (int k = 0; k < 40; ++k) {
        const int32_t v = dp[k - lag] >> 3;
        S += v * v;
    }
    bc = R <= S / 5 ? 0 : R <= S / 2 ? 1 : R <= S - S / 5 ? 2 : 3;
}

// The weighting filter's impulse response (a low-pass at 2^13 = 1.0).
constexpr int16_t kH[11] = {-134, -374, 0, 2054, 5741, 8192, 5741, 2054, 0, -374, -134};

// Weighting, RPE grid selection and APCM quantisation of the long-term residual e; ep receives the
// decoded excitation the decoder will see.
void RPEGridSelectionAndQuantization(const int16_t* e, LGSMSubFrame& sub, int16_t* ep)
{
    int16_t x[40];
    for (int k = 0; k < 40; ++k) {
        int32_t sum = 4096;  // rounding
        for (int i = 0; i < 11; ++i) {
            const int n = k + i - 5;
            if (n >= 0 && n < 40) sum += int32_t(e[n]) * kH[i];
        }
        x[k] = Saturate(sum >> 13);
    }
    int grid = 0;
    int64_t bestEnergy = -1;
    for (int m = 0; m < 4; ++m) {
        int64_t energy = 0;
        for (int i = 0; i < 13; ++i) energy += (int32_t(x[m + 3 * i]) * x[m + 3 * i]) >> 2;
        if (energy > bestEnergy) {
            bestEnergy = energy;
            grid = m;
        }
    }
    sub.Mc = static_cast<int16_t>(grid);
    int16_t xM[13];
    int16_t xmax = 0;
    for (int i = 0; i < 13; ++i) {
        xM[i] = x[grid + 3 * i];
        xmax = std::max(xmax, Abs(xM[i]));
    }

    // The block maximum: a 3-bit exponent and a 3-bit mantissa.
    int16_t exp = 0;
    int16_t temp = static_cast<int16_t>(xmax >> 9);
    bool itest = false;
    for (int i = 0; i <= 5; ++i) {
        itest = itest || temp <= 0;
        temp = static_cast<int16_t>(temp >> 1);
        if (!itest) ++exp;
    }
    sub.xmaxc = Add(Asr(xmax, exp + 5), static_cast<int16_t>(exp << 3));

    // The pulses, normalised by the coded maximum, to 3 bits each.
    int16_t mant;
    ExponentAndMantissa(sub.xmaxc, exp, mant);
    const int shift = 6 - exp;
    const int16_t inverse = LGSMEncoder::NRFAC[mant];
    for (int i = 0; i < 13; ++i) {
        int16_t v = Asl(xM[i], shift);
        v = Mult(v, inverse);
        v = static_cast<int16_t>(v >> 12);
        sub.xMc[i] = static_cast<int16_t>(std::clamp<int>(v + 4, 0, 7));
    }
    InverseAPCM(sub.xMc, sub.xmaxc, grid, ep);
}

}  // namespace

void LGSMEncoder::Reset()
{
    nPrevInput = 0;
    nOffsetState = 0;
    nPrevCompensated = 0;
    std::memset(LARpp, 0, sizeof LARpp);
    nLARIndex = 0;
    std::memset(u, 0, sizeof u);
    std::memset(dp0, 0, sizeof dp0);
}

void LGSMEncoder::Preprocess(const float* input, int16_t* s)
{
    for (int k = 0; k < 160; ++k) {
        float x = input[k];
        x = std::isnan(x) ? 0.0f : std::clamp(x, -1.0f, 1.0f);
        const auto d = static_cast<int32_t>(x * 524288.0f);  // 2^19, truncated
        // Offset compensation: a high-pass whose pole is at 1023/1024, kept with 10 fraction bits.
        nOffsetState = (int64_t(d - nPrevInput) << 10) + ((nOffsetState * 1023) >> 10);
        nPrevInput = d;
        const auto e = static_cast<int32_t>(nOffsetState >> 10);
        // Pre-emphasis by the standard's factor 28180 / 2^15, which every decoder's de-emphasis
        // undoes exactly, then 2^19 down to 2^14.
        const int64_t p = int64_t(e) - ((28180 * int64_t(nPrevCompensated) + 16384) >> 15);
        nPrevCompensated = e;
        s[k] = Saturate(static_cast<int32_t>(std::clamp<int64_t>((p + 16) >> 5, INT32_MIN, INT32_MAX)));
    }
}

void LGSMEncoder::ShortTermAnalysisFilter(const int16_t* LARc, int16_t* s)
{
    ForEachSampleCoefficients(LARpp, nLARIndex, LARc, [&](int k, const int16_t* rp) {
        int16_t di = s[k];
        int16_t sav = di;
        for (int i = 0; i < 8; ++i) {
            const int16_t ui = u[i];
            u[i] = sav;
            sav = Add(ui, MultR(rp[i], di));
            di = Add(di, MultR(rp[i], ui));
        }
        s[k] = di;
    });
}

void LGSMEncoder::EncodeSubFrame(const int16_t* d, int16_t* dp, LGSMSubFrame& sub)
{
    CalculateLTPParameters(d, dp, sub.Nc, sub.bc);
    // Long-term analysis: what the lagged history does not predict.
    const int16_t bp = QLB[sub.bc];
    int16_t dpp[40], e[40], ep[40];
    for (int k = 0; k < 40; ++k) {
        dpp[k] = MultR(bp, dp[k - sub.Nc]);
        e[k] = Sub(d[k], dpp[k]);
    }
    RPEGridSelectionAndQuantization(e, sub, ep);
    // The residual as the decoder rebuilds it, history for the next subframes' prediction.
    for (int k = 0; k < 40; ++k) dp[k] = Add(ep[k], dpp[k]);
}

void LGSMEncoder::EncodeFrame(const float* input, LGSMFrame& frame)
{
    int16_t s[160];
    Preprocess(input, s);
    int32_t L_ACF[9];
    AutoCorrelation(s, L_ACF);
    int16_t r[8];
    ReflectionCoefficients(L_ACF, r);
    TransformtoLogAreaRatios(r);
    QuantizationAndCoding(r, frame.LARc);
    ShortTermAnalysisFilter(frame.LARc, s);
    for (int j = 0; j < 4; ++j) EncodeSubFrame(s + 40 * j, dp0 + 120 + 40 * j, frame.sub[j]);
    std::memmove(dp0, dp0 + 160, 120 * sizeof dp0[0]);
}

void LGSMEncoder::EncodeWave(const float* input, unsigned char* block)
{
    LGSMFrame frame;
    EncodeFrame(input, frame);
    frame.EncodeWave1(block);
    EncodeFrame(input + 160, frame);
    frame.EncodeWave2(block);
}

// ---------------------------------------------------------------------------------------------------

namespace {

constexpr unsigned kGsmWaveHeaderBytes = 48;
constexpr uint32_t kGsmWaveDataSizeUnknown = 0xFFFFFFD7u;

void Put16(unsigned char* p, unsigned v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

LGSMWaveSink::LGSMWaveSink(const char* path, int rate) : LSoundSinkBase(rate, 1)
{
    nFd = path ? ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
    if (nFd < 0 || !WriteHeader(0xFFFFFFFFu, kGsmWaveDataSizeUnknown)) SetError();
}

bool LGSMWaveSink::WriteHeader(uint32_t riffBytes, uint32_t dataBytes)
{
    unsigned char h[kGsmWaveHeaderBytes];
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, riffBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 20);
    Put16(h + 20, 49);  // GSM 6.10
    Put16(h + 22, 1);
    const auto rate = static_cast<uint32_t>(nSampleRate);
    Put32(h + 24, rate);
    Put32(h + 28, static_cast<uint32_t>(uint64_t(rate) * 65 / 320));
    Put16(h + 32, 65);  // block align
    Put16(h + 34, 0);   // bits per sample
    Put16(h + 36, 2);   // extra bytes
    Put16(h + 38, 320);  // samples per block
    std::memcpy(h + 40, "data", 4);
    Put32(h + 44, dataBytes);
    LWriteFileRef file(nFd);
    return file.Seek(0) && file.Write(h, sizeof h);
}

void LGSMWaveSink::WriteBlock(const float* samples)
{
    unsigned char block[65];
    encoder.EncodeWave(samples, block);
    if (nFd < 0 || IsError()) return;
    if (!LWriteFileRef(nFd).Write(block, sizeof block)) {
        SetError();
        return;
    }
    nDataBytes += sizeof block;
}

void LGSMWaveSink::Write(const float* buffer, long long frames)
{
    if (frames <= 0) return;
    nFramesWritten += frames;
    while (frames > 0) {
        if (nPending == 0 && frames >= 320) {
            WriteBlock(buffer);
            buffer += 320;
            frames -= 320;
            continue;
        }
        const int n = static_cast<int>(std::min<long long>(frames, 320 - nPending));
        std::copy(buffer, buffer + n, pending + nPending);
        nPending += n;
        buffer += n;
        frames -= n;
        if (nPending == 320) {
            WriteBlock(pending);
            nPending = 0;
        }
    }
}

LGSMWaveSink::~LGSMWaveSink()
{
    if (nFd < 0) return;
    if (nPending > 0) {
        std::fill(pending + nPending, pending + 320, 0.0f);
        WriteBlock(pending);
        nPending = 0;
    }
    // RIFF wants chunks of even length: a pad byte follows odd data and counts in the RIFF size.
    const unsigned pad = static_cast<unsigned>(nDataBytes & 1);
    if (pad && !IsError()) {
        const unsigned char zero = 0;
        if (!LWriteFileRef(nFd).Write(&zero, 1)) SetError();
    }
    // Past 4 GiB the sizes stay at their largest values.
    const uint32_t data = static_cast<uint32_t>(std::min<unsigned long long>(nDataBytes, 0xFFFFFFFFull - 41));
    WriteHeader(data + 40 + pad, data);
    ::close(nFd);
}

LSoundSink LGSMWaveOpenSink(const char* path, int rate) { return LSoundSink(new LGSMWaveSink(path, rate)); }
