#include <llib/effects/lspvoicepitch.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "lpitchkernels.h"

namespace {

// The factor a shifter accepts; a value that is not a number is no change at all.
double SafePitch(double pitch, double lo, double hi)
{
    if (!std::isfinite(pitch)) return 1.0;
    return std::clamp(pitch, lo, hi);
}

// Seven terms of the series of the zeroth-order modified Bessel function.
double BesselI0(double x)
{
    const double q = x * x / 4.0;
    double sum = 0.0, term = 1.0;
    for (int k = 0; k <= 6; ++k) {
        if (k > 0) term *= q / (static_cast<double>(k) * static_cast<double>(k));
        sum += term;
    }
    return sum;
}

// The pitch in %; a stored factor is read from the bytes its chunk holds, so it is always set, and
// is held to the range (a zero or unreadable factor cannot reach the shifter).
constexpr LSPScale kPercent = {[](double pitch) { return 100.0 * pitch; }, [](double percent) { return percent / 100.0; }};
constexpr LSPParam kVoicePitchParams[] = {
    {"Pitch", "%", LSPP_DOUBLE, 100.0 * LSPVoicePitch::kMinPitch, 100.0 * LSPVoicePitch::kMaxPitch, 100,
     LSPMember<&LSPVoicePitch::dPitch>, {0x2000, LSPForm::FloatBytes}, kPercent},
    {"Preserve Formants", "", LSPP_BOOL, 0, 1, 1,
     LSPMember<&LSPVoicePitch::bPreserveFormants>, {0x2001, LSPForm::Bool}},
};

}  // namespace

// ---- descriptor

const LSPParamTable& LSPVoicePitch::GetParamTable() const { static constexpr LSPParamTable t(kVoicePitchParams); return t; }

LSoundSource LSPVoicePitch::OpenSource(LSoundSource& input)
{
    return LSoundSource(new LSRCVoicePitch(input, dPitch, bPreserveFormants));
}

void LSPVoicePitch::GetName(char* out) const { lsp::CopyName(out, "Voice Pitch Shifter"); }

LSoundProcess* LSPVoicePitch::GetNewCopy() const
{
    return new LSPVoicePitch(SafePitch(dPitch, 0.25, 4.0), bPreserveFormants);
}

void LSPVoicePitch::LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it)
{
    if (it.IsValid()) {
        LSDFReaderChunk<LInputStreamFile>& c = it.Current();
        unsigned char b[5] = {0, 0, 0, 0, 0};
        const long long got = static_cast<long long>(c.Read(b, 5));
        if (got > 0) {
            float f;
            unsigned char fb[4] = {0, 0, 0, 0};
            std::memcpy(fb, b, static_cast<size_t>(std::min(got, 4LL)));
            const uint32_t bits = static_cast<uint32_t>(fb[0]) | (static_cast<uint32_t>(fb[1]) << 8) |
                                  (static_cast<uint32_t>(fb[2]) << 16) | (static_cast<uint32_t>(fb[3]) << 24);
            std::memcpy(&f, &bits, 4);
            dPitch = f;
        }
        if (got == 5) bPreserveFormants = b[4] != 0;
    }
    LimitToRange();
}

// ---- source

struct LSRCVoicePitch::Channel {
    explicit Channel(long long n) : lpc(kOrder), frame(static_cast<size_t>(n)), emphasised(static_cast<size_t>(n)),
                                    xd(static_cast<size_t>(n)), residual(static_cast<size_t>(n)),
                                    coefficients(static_cast<size_t>(kSlots) * (kOrder + 1), 0.0)
    {
    }

    LLPC<float> lpc;
    std::vector<float> frame, emphasised;
    std::vector<double> xd, residual;
    // This channel's own ring of coefficient sets: each channel's envelope is put back on it alone.
    std::vector<double> coefficients;
    // The excitation position where each slot's middle third starts.
    long long starts[kSlots] = {};
    int analysisSlot = 0;
    std::vector<double> excitation;  // values of single precision, held as doubles for the interpolator
    std::vector<float> resampled;
    std::vector<float> output;       // stretch output: carry, then new samples
    std::vector<float> carry;
    std::vector<double> history;     // synthesis memory (kOrder samples) followed by new outputs
    std::vector<float> synthesised;
    std::vector<double> over;        // the guard's ratio of each new output to its block's limit
    double reversed[kOrder] = {};
    float peaks[kSlots] = {};
    double guard = 1.0;

    double* Slot(int s) { return coefficients.data() + static_cast<size_t>(s) * (kOrder + 1); }

    // Takes over everything another channel carries from one fill to the next (the per-frame work
    // areas are rewritten before they are read). Sizes match, so nothing is allocated.
    void TakeStateOf(const Channel& o)
    {
        coefficients = o.coefficients;
        std::memcpy(starts, o.starts, sizeof starts);
        std::memcpy(peaks, o.peaks, sizeof peaks);
        analysisSlot = o.analysisSlot;
        excitation = o.excitation;
        resampled = o.resampled;
        output = o.output;
        carry = o.carry;
        history = o.history;
        std::memcpy(reversed, o.reversed, sizeof reversed);
        guard = o.guard;
    }
};

LSRCVoicePitch::Sizes LSRCVoicePitch::SizesForRate(int rate)
{
    Sizes s{};
    long long R = rate > 0 ? rate : 44100;
    // Below 4000 Hz a frame would be too short for the hundred-sample prediction history that
    // every frame starts with; such rates get the frame of 4000 Hz.
    R = std::max(R, 4000LL);
    s.t = R * 2723 / 100000;
    if (R < 16000) s.t *= 2;
    else if (R > 150000) s.t = 3510;
    s.N = 6 * (s.t / 6) + 6;
    s.H = s.N / 3;
    s.D = s.N / 6;
    s.S = std::max(8192LL, 4 * s.N);
    return s;
}

LSRCVoicePitch::LSRCVoicePitch(const LSoundSource& input, double pitch, bool preserveFormants)
    : LSoundProcessBase(input), dPitch(SafePitch(pitch, 0.25, 4.0)), bFormants(preserveFormants)
{
    m_ch = std::max(1, static_cast<int>(nChannels));
    const Sizes sz = SizesForRate(nSampleRate);
    N = sz.N;
    H = sz.H;
    D = sz.D;
    S = sz.S;
    bStreaming = m_input->IsStreaming();
    // A live input opened after it has run for a while starts far from 0; the shifter's position
    // starts there too, or a reader that asks for what lies between its position and the input's
    // end would ask for all the input ever delivered, and get the silence read past its end.
    if (bStreaming) m_position = m_input->GetPositionSample();

    // Sizes follow the frame: a fill analyses at most 2N + H input frames, the resampler makes at
    // most four times that, and the stretcher emits what the resampler made times the factor.
    m_excitationCap = std::max(16384LL, 4 * N + 256);
    m_resampledCap = std::max(16384LL, 16 * N);
    m_outputCap = std::max(8192LL, 8 * N) + 2 * D;
    m_inBuf.assign(static_cast<size_t>(S * m_ch), 0.0f);
    m_channels.reserve(static_cast<size_t>(m_ch));
    for (int c = 0; c < m_ch; ++c) {
        auto ch = std::make_unique<Channel>(N);
        ch->excitation.assign(static_cast<size_t>(m_excitationCap), 0.0);
        ch->resampled.assign(static_cast<size_t>(m_resampledCap), 0.0f);
        ch->output.assign(static_cast<size_t>(m_outputCap), 0.0f);
        ch->carry.assign(static_cast<size_t>(D), 0.0f);
        ch->history.assign(static_cast<size_t>(kOrder + m_outputCap), 0.0);
        ch->synthesised.assign(static_cast<size_t>(m_outputCap), 0.0f);
        ch->over.assign(static_cast<size_t>(m_outputCap), 0.0);
        for (int s = 0; s < kSlots; ++s) {
            ch->Slot(s)[0] = 1.0;
            ch->starts[s] = -1;  // not analysed yet
        }
        m_channels.push_back(std::move(ch));
    }
    m_resPos.assign(static_cast<size_t>(m_resampledCap), -1.0e18);
    m_blockPos.assign(static_cast<size_t>(m_outputCap / std::max(1LL, D) + 2), 0.0);
    m_limits.assign(static_cast<size_t>(m_outputCap / std::max(1LL, D) + 2), 0.0);
    m_corr.assign(static_cast<size_t>(2 * H + 1), 0.0);
    m_energy.assign(static_cast<size_t>(2 * H + 1), 0.0);
    m_target.assign(static_cast<size_t>(D / 8 + 2), 0.0);
    m_evenSamples.assign(static_cast<size_t>(H + 1 + 4 * (D / 8 + 2)), 0.0);
    m_evenSquares.assign(m_evenSamples.size(), 0.0);
    // The cross-fade's weights are the same for every segment.
    m_fadeIn.resize(static_cast<size_t>(D));
    m_fadeOut.resize(static_cast<size_t>(D));
    for (long long m = 0; m < D; ++m) {
        const double w = static_cast<double>(m + 1) / static_cast<double>(D);
        m_fadeIn[static_cast<size_t>(m)] = w;
        m_fadeOut[static_cast<size_t>(m)] = 1.0 - w;
    }
    m_interleave.assign(static_cast<size_t>(m_outputCap * m_ch), 0.0f);

    // Rational approximation num / den of the factor.
    double best = 1.0;
    for (int den = 1; den <= kMaxDen; ++den) {
        const int num = static_cast<int>(dPitch * den);
        const double err = std::fabs(dPitch - static_cast<double>(num) / den);
        if (err < best) {
            best = err;
            nDen = den;
            nNum = num;
        }
        if (best == 0.0) break;
    }
    if (nNum < 1) nNum = 1;
    // The resampler changes the length by den / num, which is the factor only to within the
    // approximation; the stretch gives the length back by that same ratio, or the output would
    // drift away from the input (by milliseconds a minute).
    dStretch = static_cast<double>(nNum) / nDen;

    // Where the stretch reads lies ahead of what it emits: by the excitation's place in its frame,
    // less the interpolator's centre tap, and by the segment the search moves through (offsets 0
    // to 2H, H in the middle). Leading zeros in the resampled buffer take that back, so that a
    // segment taken at the middle offset comes out at the time its input went in.
    const double excitationLead = static_cast<double>(bFormants ? (N - H) / 2 : kOrder) - (kTaps / 2);
    m_alignZeros = std::max(0LL, std::llround(static_cast<double>(H - D) + (static_cast<double>(D) + excitationLead) / dStretch));
    m_resFill = D + m_alignZeros;

    const long long ringFrames = std::max(16384LL, std::max(S, LiveCushion()) + kMaxReadPiece) + m_outputCap;
    m_ring = std::make_unique<LRingBuffer<float>>(ringFrames * m_ch);
    if (bStreaming) {
        // A cushion of silence, so that a live reader never waits for input that has not arrived.
        m_cushion = LiveCushion();
        const std::vector<float> silence(static_cast<size_t>(m_cushion * m_ch), 0.0f);
        m_ring->Write(silence.data(), static_cast<long long>(silence.size()));
        m_ring->DataSignal().Set();
    }

    // Kaiser-windowed sinc interpolator, scaled by 65536.
    if (dPitch < 1.0) {
        dBeta = 2.12;
        dCutoff = 0.975;
    } else {
        dBeta = 4.538;
        dCutoff = 1.0 / dPitch - 0.046875;
    }
    m_table.assign(static_cast<size_t>(nDen) * 64, 0.0);
    m_phaseFraction.resize(static_cast<size_t>(nDen));
    for (int k = 0; k < nDen; ++k) m_phaseFraction[static_cast<size_t>(k)] = static_cast<double>(k) / nDen;
    const double i0b = BesselI0(dBeta);
    for (int k = 0; k < nDen; ++k) {
        for (int l = 0; l < kTaps; ++l) {
            const double y = static_cast<double>(l - 31) - static_cast<double>(k) / nDen;
            double tap;
            if (y == 0.0) {
                tap = 65536.0 * dCutoff + 0.5;
            } else {
                const double arg = dCutoff * M_PI * y;
                tap = std::sin(arg) / arg * 65536.0 * dCutoff / i0b * BesselI0(dBeta * std::sqrt(1.0 - y * y / 1024.0));
                tap += tap >= 0.0 ? 0.5 : -0.5;
            }
            m_table[static_cast<size_t>(k) * 64 + l] = static_cast<float>(tap);
        }
    }
}

LSRCVoicePitch::~LSRCVoicePitch() = default;

const double* LSRCVoicePitch::GetLastCoefficients(int channel) const
{
    if (channel < 0 || channel >= m_ch) return nullptr;
    Channel& c = *m_channels[static_cast<size_t>(channel < m_active ? channel : 0)];
    return c.Slot((c.analysisSlot + kSlots - 1) % kSlots);
}

void LSRCVoicePitch::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    const long long total = frames;
    while (frames > 0) {
        const long long piece = std::min(frames, kMaxReadPiece);
        const long long want = piece * m_ch;
        int idle = 0;
        while (m_ring->GetFill() < want && idle < 64) {
            const long long before = m_ring->GetFill();
            FillBuffer();
            idle = m_ring->GetFill() > before ? 0 : idle + 1;
        }
        const long long got = m_ring->Read(buffer, want);
        if (got < want) std::fill(buffer + got, buffer + want, 0.0f);
        m_ring->SpaceSignal().Set();
        buffer += want;
        frames -= piece;
    }
    if (bStreaming) {
        // On a live input every frame given out stands for one frame delivered: the cushion keeps
        // the output that far behind the input. (A live ring reports no relative offsets, and a
        // position that did not move let a reader take the whole chain as ready, read past the
        // input that had arrived and wait inside the shifter for it: the cushion's delay and the
        // shifter's own look-ahead on top of each other.)
        m_position += total;
    } else {
        m_position = m_input->GetPositionSample() - m_ring->GetFill() / m_ch - m_buffered - m_credit;
    }
}

long long LSRCVoicePitch::GetPositionSample() const { return m_position; }

void LSRCVoicePitch::Seek(long long frame)
{
    m_ring->Clear();
    m_writePos = kHistory;
    m_credit = 0;
    m_buffered = 0;
    m_position = frame;
    m_input->Seek(frame);
}

void LSRCVoicePitch::FillBuffer()
{
    // 1. The next read block behind what is still buffered.
    const long long block = 2 * N;
    float* in = m_inBuf.data() + m_buffered * m_ch;
    m_input->Read(in, block);
    // A sample that is not a number would stay in the filters' memories for good.
    for (long long i = 0; i < block * m_ch; ++i)
        if (!std::isfinite(in[i])) in[i] = 0.0f;
    m_buffered += block;
    // While every channel has carried the same samples (a mono microphone doubled to stereo), every
    // channel's state is channel 0's, and only channel 0 is worked out. The first block that differs
    // hands channel 0's state to the others.
    if (m_active < m_ch && !SameChannels(in, block)) {
        for (int c = 1; c < m_ch; ++c) m_channels[static_cast<size_t>(c)]->TakeStateOf(*m_channels[0]);
        m_active = m_ch;
    }

    // 2. Analysis, one hop at a time.
    long long offset = 0, b = 0;
    while (N < m_buffered) {
        for (int c = 0; c < m_active; ++c) {
            Channel& ch = *m_channels[static_cast<size_t>(c)];
            const float* src = m_inBuf.data() + offset * m_ch + c;
            for (long long k = 0; k < N; ++k) ch.frame[static_cast<size_t>(k)] = src[k * m_ch];
        }
        AnalyseHop();
        m_writePos += H;
        m_analysed += H;
        offset += H;
        m_buffered -= H;
        b += H;
    }

    // 3. Keep the frames not yet analysed, then resample the new excitation.
    std::memmove(m_inBuf.data(), m_inBuf.data() + offset * m_ch, sizeof(float) * static_cast<size_t>(m_buffered * m_ch));
    const long long L = b * nDen / nNum;
    m_credit += b;
    for (int c = 0; c < m_active; ++c) {
        Channel& ch = *m_channels[static_cast<size_t>(c)];
        Resample(ch, L, m_analysed - b);
        std::memmove(ch.excitation.data(), ch.excitation.data() + b, sizeof(double) * static_cast<size_t>(m_writePos - b));
    }
    m_writePos -= b;

    // 4. Stretch back to the original length.
    const long long M = Stretch(L);
    if (M <= 0) return;

    // 5. Put the envelope back.
    if (bFormants)
        for (int c = 0; c < m_active;) {
            Channel& first = *m_channels[static_cast<size_t>(c)];
            // Two channels whose sets were analysed at the same places are filtered side by side.
            Channel* second = c + 1 < m_active ? m_channels[static_cast<size_t>(c + 1)].get() : nullptr;
            if (second && (second->analysisSlot != first.analysisSlot ||
                           std::memcmp(second->starts, first.starts, sizeof first.starts) != 0))
                second = nullptr;
            Synthesise(first, second, M);
            c += second ? 2 : 1;
        }

    // 6. Interleave into the ring.
    for (int c = 0; c < m_ch; ++c) {
        Channel& ch = *m_channels[static_cast<size_t>(c < m_active ? c : 0)];
        const float* src = bFormants ? ch.synthesised.data() : ch.output.data();
        for (long long k = 0; k < M; ++k) m_interleave[static_cast<size_t>(k * m_ch + c)] = src[k];
    }
    m_ring->Write(m_interleave.data(), M * m_ch);
    m_ring->DataSignal().Set();
}

bool LSRCVoicePitch::SameChannels(const float* in, long long frames) const
{
    // Compared bit for bit: -0 and +0 can part ways in the filters.
    for (long long i = 0; i < frames; ++i)
        for (int c = 1; c < m_ch; ++c)
            if (std::memcmp(in + i * m_ch, in + i * m_ch + c, sizeof(float)) != 0) return false;
    return true;
}

void LSRCVoicePitch::AnalyseHop()
{
    if (bFormants) {
        for (int c = 0; c < m_active; ++c) AnalyseEnvelope(*m_channels[static_cast<size_t>(c)]);
        for (int c = 0; c < m_active; c += 2) {
            Channel& first = *m_channels[static_cast<size_t>(c)];
            if (c + 1 < m_active) {
                Channel& second = *m_channels[static_cast<size_t>(c + 1)];
                LLPC<float>::LevinsonDurbin2(first.lpc, first.Slot(first.analysisSlot), second.lpc, second.Slot(second.analysisSlot));
            } else {
                first.lpc.LevinsonDurbin(first.Slot(first.analysisSlot));
            }
        }
    }
    for (int c = 0; c < m_active; ++c) AnalyseExcitation(*m_channels[static_cast<size_t>(c)]);
}

void LSRCVoicePitch::AnalyseEnvelope(Channel& c)
{
    const float* x = c.frame.data();
    float* e = c.emphasised.data();
    e[0] = 0.0f;
    for (long long j = 1; j < N; ++j) e[j] = static_cast<float>(static_cast<double>(x[j]) - 0.9 * static_cast<double>(x[j - 1]));
    c.lpc.Tukey(e, N);
    c.lpc.Autocorrelation();
    // A floor 40 dB under the frame and about 70 Hz of smoothing: far below the formants' own
    // bandwidths, and enough that a tone or a stopping sound cannot make a filter of 60 dB peaks.
    c.lpc.Condition(kEnvelopeFloor, 2.0 * M_PI * kEnvelopeSmoothingHz / static_cast<double>(nSampleRate > 0 ? nSampleRate : 44100));
}

void LSRCVoicePitch::AnalyseExcitation(Channel& c)
{
    const float* x = c.frame.data();
    double* exc = c.excitation.data() + m_writePos;
    if (!bFormants) {
        for (long long k = 0; k < H; ++k) exc[k] = x[kOrder + k];
        return;
    }
    const double* a = c.Slot(c.analysisSlot);
    // Only the middle third of the residual is used: the rest is not computed, and only the
    // samples it reads are converted.
    const long long mid = (N - H) / 2;
    for (long long k = std::max(0LL, mid - kOrder); k < mid + H; ++k) c.xd[static_cast<size_t>(k)] = x[k];
    lpitch::PredictionResidual(c.xd.data(), mid, mid + H, a, kOrder, c.residual.data());
    c.starts[c.analysisSlot] = m_analysed;
    // Eight running maxima side by side instead of one chain of comparisons; the largest of finite
    // values is the same whatever order they are compared in.
    float lanes[8] = {};
    long long q = 0;
    for (; q + 8 <= N; q += 8)
        for (int l = 0; l < 8; ++l) lanes[l] = std::max(lanes[l], std::fabs(x[q + l]));
    float peak = 0.0f;
    for (float v : lanes) peak = std::max(peak, v);
    for (; q < N; ++q) peak = std::max(peak, std::fabs(x[q]));
    c.peaks[c.analysisSlot] = peak;
    const double* r = c.residual.data() + mid;
    for (long long k = 0; k < H; ++k) exc[k] = static_cast<double>(static_cast<float>(r[k]));
    c.analysisSlot = (c.analysisSlot + 1) % kSlots;
}

void LSRCVoicePitch::Resample(Channel& c, long long L, long long first)
{
    long long B = 0, i = 1;
    float* out = c.resampled.data() + m_resFill;
    const double* exc = c.excitation.data();
    const double* table = m_table.data();
    // Outputs past the end of the buffer would be dropped, so they are not worked out.
    const long long n = std::min(L, m_resampledCap - m_resFill);
    // The interpolator's centre tap sits 31 samples in, at phase B / den; the buffer's first new
    // sample (index kHistory) is excitation position m_analysed - b. Channel 0's positions are kept.
    double* pos = &c == m_channels[0].get() ? m_resPos.data() + m_resFill : nullptr;
    lpitch::Interpolate(exc, table, nNum, nDen, n, &B, &i, out, pos, first + 31 - kHistory, m_phaseFraction.data());
}

long long LSRCVoicePitch::StretchBlocks(long long total, long long credit, long long* lastI) const
{
    // How many segments of D the stretch emits from `total` resampled samples, and the nominal
    // read position of the last: these depend on the counts alone, never on the sound.
    *lastI = 0;
    const long long limit = static_cast<long long>(static_cast<double>(total - D - 2 * H - D) * dStretch) - D;
    if (limit < D || credit < 1) return 0;
    long long e = D, blocks = 0;
    do {
        if (e + D > m_outputCap) break;
        *lastI = static_cast<long long>(static_cast<double>(e) * (1.0 / dStretch));
        credit -= D;
        e += D;
        ++blocks;
    } while (e <= limit && credit > 0);
    return blocks;
}

long long LSRCVoicePitch::LiveCushion() const
{
    // A live input has delivered only as many frames as have been asked of the shifter; every fill
    // reads a whole block of 2N frames, and the fill that makes output frame U is needed only once
    // the reader asks for U. So the cushion must cover, for every fill k, the 2N k frames read by
    // then less the frames emitted before it. The counts run the same way whatever the sound, so
    // they are followed here for ten seconds of input; anything larger only delays the sound.
    long long buffered = 0, resFill = D + m_alignZeros, credit = 0, emitted = 0, cushion = 0;
    const long long fills = std::max<long long>(64, 10LL * std::max(nSampleRate, 1) / (2 * N) + 1);
    for (long long k = 1; k <= fills; ++k) {
        cushion = std::max(cushion, 2 * N * k - emitted - 1);
        buffered += 2 * N;
        long long b = 0;
        while (N < buffered) {
            buffered -= H;
            b += H;
        }
        credit += b;
        const long long total = std::min(resFill + b * nDen / nNum, m_resampledCap);
        long long lastI = 0;
        const long long blocks = StretchBlocks(total, credit, &lastI);
        credit -= blocks * D;
        emitted += blocks * D;
        resFill = total - lastI;
    }
    return cushion;
}

long long LSRCVoicePitch::Stretch(long long L)
{
    const long long total = std::min(m_resFill + L, m_resampledCap);
    const auto active = std::span(m_channels).first(static_cast<size_t>(m_active));
    for (auto& ch : active) std::memcpy(ch->output.data(), ch->carry.data(), sizeof(float) * static_cast<size_t>(D));

    long long lastI = 0;
    const long long blocks = StretchBlocks(total, m_credit, &lastI);
    const long long K = D < 8 ? 1 : (D + 7) / 8;
    const long long even = H + 1;  // the even offsets 0, 2, .., 2H: odd ones are never candidates
    for (long long n = 0; n < blocks; ++n) {
        const long long e = D + n * D;
        const long long i = static_cast<long long>(static_cast<double>(e) * (1.0 / dStretch));
        // The offset where channel 0's next segment best continues what was emitted.
        const float* res0 = m_channels[0]->resampled.data();
        const float* out0 = m_channels[0]->output.data();
        for (long long m = 0; m < K; ++m) m_target[static_cast<size_t>(m)] = out0[e - D + 8 * m];
        // Only even offsets compete, so the candidates are read from the even samples alone:
        // offset 2q, step 8 is even sample q, step 4.
        // They are held as doubles, the form the sums take them in, converted once instead of once
        // per term.
        double* ev = m_evenSamples.data();
        double* sq = m_evenSquares.data();
        for (long long q = 0; q < even + 4 * (K - 1); ++q) {
            ev[q] = res0[i + 2 * q];
            sq[q] = ev[q] * ev[q];
        }
        lpitch::Correlate(ev, sq, m_target.data(), K, 4, even, m_corr.data(), m_energy.data());
        // A target far quieter than what may be read (silence, or the noise floor before a sound)
        // says nothing about where the next segment fits: a loud candidate matches its few samples
        // by chance as well as any other, and the search would pull a sound starting anywhere in
        // its reach forward to here. The segment is then placed by the sound's start instead.
        float targetPeak = 0.0f, reachPeak = 0.0f;
        for (long long m = e - D; m < e; ++m) targetPeak = std::max(targetPeak, std::fabs(out0[m]));
        for (long long m = i; m < i + 2 * H + 2 * D; ++m) reachPeak = std::max(reachPeak, std::fabs(res0[m]));
        const bool silentTarget = !(targetPeak > kQuietTarget * reachPeak);
        double best = -1.0;
        long long o = silentTarget ? OnsetOffset(i, targetPeak, reachPeak) : H;
        for (long long q = 0; q < even && !silentTarget; ++q) {
            // A candidate whose correlation is not positive has a ratio of at most zero, or none:
            // once the best is at least zero it cannot win, so its root and division are skipped.
            if (best >= 0.0 && !(m_corr[static_cast<size_t>(q)] > 0.0)) continue;
            const double ratio = m_corr[static_cast<size_t>(q)] / std::sqrt(m_energy[static_cast<size_t>(q)]);
            if (std::isnan(ratio)) continue;
            if (ratio > best) {
                best = ratio;
                o = 2 * q;
            }
        }
        m_blockPos[static_cast<size_t>(e / D - 1)] = m_resPos[static_cast<size_t>(i + o + D / 2)];
        for (auto& ch : active) {
            float* out = ch->output.data();
            const float* res = ch->resampled.data() + i + o;
            const double* in = m_fadeIn.data();
            const double* away = m_fadeOut.data();
            for (long long m = 0; m < D; ++m)
                out[e - D + m] = static_cast<float>(res[m] * in[m] + out[e - D + m] * away[m]);
            std::memcpy(out + e, res + D, sizeof(float) * static_cast<size_t>(D));
        }
    }
    m_credit -= blocks * D;
    const long long M = blocks * D;
    for (auto& ch : active) {
        std::memcpy(ch->carry.data(), ch->output.data() + M, sizeof(float) * static_cast<size_t>(D));
        std::memmove(ch->resampled.data(), ch->resampled.data() + lastI, sizeof(float) * static_cast<size_t>(total - lastI));
    }
    std::memmove(m_resPos.data(), m_resPos.data() + lastI, sizeof(double) * static_cast<size_t>(total - lastI));
    m_resFill = total - lastI;
    return M;
}

long long LSRCVoicePitch::OnsetOffset(long long i, float floor, float loud) const
{
    // A segment taken at the middle offset H starts at the time its input went in, but its sound
    // runs at the factor's speed: a sound starting v samples past the nominal position comes out
    // at (v - H) x factor into the segment, which would put a sound that starts after silence
    // early or late by up to a segment. So after silence the segment is placed by the sound's first
    // sample: at offset o it comes out v - o samples in, on time when o = H + (H - v)(factor - 1).
    // Until that sound is due the segments stay before it, silent; a sound due within this
    // segment comes out in time, in its second half when it starts then (offsets advance by D per
    // segment), not cross-faded.
    const float* res0 = m_channels[0]->resampled.data();
    const long long span = 2 * H + 2 * D;
    const float threshold = std::max(kOnsetOverFloor * floor, kOnsetOfPeak * loud);
    long long v = 0;
    while (v < span && !(std::fabs(res0[i + v]) > threshold)) ++v;
    if (v >= span) return H;
    const double o = static_cast<double>(H) + static_cast<double>(H - v) * (dStretch - 1.0);
    // Even offsets only, as the search takes them.
    return std::clamp<long long>(2 * std::llround(o / 2.0), 0, 2 * H);
}

int LSRCVoicePitch::SlotFor(const Channel& c, double position) const
{
    // The newest set whose middle third starts at or before the position; a position older than
    // every set kept takes the oldest.
    int best = -1, oldest = -1;
    for (int s = 0; s < kSlots; ++s) {
        if (c.starts[s] < 0) continue;
        if (oldest < 0 || c.starts[s] < c.starts[oldest]) oldest = s;
        if (static_cast<double>(c.starts[s]) <= position && (best < 0 || c.starts[s] > c.starts[best])) best = s;
    }
    if (best < 0) best = oldest;
    return best < 0 ? c.analysisSlot : best;
}

void LSRCVoicePitch::Synthesise(Channel& c, Channel* pair, long long M)
{
    // Each stretched block is filtered with the envelope of the frame its excitation was cut from.
    // The stretch takes its pieces from up to 2H resampled samples ahead, so walking the sets in
    // output order would put a frame's prediction error through another frame's filter: at a
    // sudden stop the large error of the stopping frame meets the filter of a steady one, whose
    // peaks have tens of dB of gain, and comes out as a burst far above full scale. `pair`, when
    // given, has its sets at the same places as `c` (the same slots in the same blocks) and is
    // filtered alongside.
    long long done = 0;
    while (done < M) {
        const int slot = SlotFor(c, m_blockPos[static_cast<size_t>(done / D)]);
        long long seg = D;
        while (done + seg < M && SlotFor(c, m_blockPos[static_cast<size_t>((done + seg) / D)]) == slot) seg += D;
        seg = std::min(seg, M - done);
        const double* a = c.Slot(slot);
        for (int k = 0; k < kOrder; ++k) c.reversed[k] = a[kOrder - k];
        if (pair) {
            const double* b = pair->Slot(slot);
            for (int k = 0; k < kOrder; ++k) pair->reversed[k] = b[kOrder - k];
            lpitch::AllPole2(c.output.data() + done, pair->output.data() + done, seg, c.reversed, pair->reversed, kOrder,
                             c.history.data() + done, pair->history.data() + done);
        } else {
            lpitch::AllPole(c.output.data() + done, seg, c.reversed, kOrder, c.history.data() + done);
        }
        done += seg;
    }
    FinishSynthesis(c, M);
    if (pair) FinishSynthesis(*pair, M);
}

void LSRCVoicePitch::FinishSynthesis(Channel& c, long long M)
{
    // Each block's limit: the loudest input of the frames around the one its excitation came from.
    for (long long done = 0; done < M; done += D) {
        const int slot = SlotFor(c, m_blockPos[static_cast<size_t>(done / D)]);
        double limit = 0;
        for (int s = 0; s < kSlots; ++s)
            if (c.starts[s] >= 0 && std::llabs(c.starts[s] - c.starts[slot]) <= H) limit = std::max(limit, static_cast<double>(c.peaks[s]));
        m_limits[static_cast<size_t>(done / D)] = limit;
    }
    double* h = c.history.data();
    Guard(c, h + kOrder, M, c.synthesised.data());
    bool finite = true;
    for (long long k = 0; k < M; ++k) {
        const double v = h[kOrder + k];
        if (!std::isfinite(v)) {
            finite = false;
            c.synthesised[static_cast<size_t>(k)] = 0.0f;
        }
    }
    std::memmove(h, h + M, sizeof(double) * kOrder);
    if (!finite) {
        // An unstable stretch must not leave the filter ringing for good.
        std::fill(h, h + kOrder, 0.0);
        c.guard = 1.0;
    }
}

void LSRCVoicePitch::Guard(Channel& c, const double* y, long long n, float* out)
{
    // A whitened frame put through its own envelope comes back at its own level; moved in pitch,
    // its prediction error no longer cancels the envelope's resonances where the sound changes
    // abruptly (a tone that stops dead, the end of a word), and can ring above anything the input
    // held there. The synthesis is held under the loudest input sample of the frames around the
    // one each block came from. The gain moves in linear ramps of kGuardStep samples: each ramp
    // ends low enough for the samples of the next, so it never has to fall at once, and rises by
    // at most kGuardRise per step.
    // Each sample's ratio to its limit is read twice (looking ahead, then in its own ramp): it is
    // worked out once, block by block.
    double* ratio = c.over.data();
    for (long long b = 0; b < n; b += D) {
        // Under -60 dB the guard holds nothing down: a quiet filter's noise over still quieter
        // input noise is no burst, and a gain held down through a pause would fade the next sound
        // in over tens of milliseconds as the gain climbs back.
        const double lim = std::max<double>(m_limits[static_cast<size_t>(b / D)], kGuardQuiet);
        const long long e = std::min(n, b + D);
        for (long long k = b; k < e; ++k) ratio[k] = std::fabs(y[k]) / lim;
    }
    auto over = [ratio](long long k) { return ratio[k]; };
    for (long long k0 = 0; k0 < n; k0 += kGuardStep) {
        const long long m = std::min<long long>(kGuardStep, n - k0);
        const double g0 = c.guard;
        double g1 = std::min(1.0, g0 * kGuardRise);
        for (long long j = k0 + m; j < std::min(n, k0 + m + kGuardStep); ++j) {
            const double r = over(j);
            if (r * g1 > 1.0) g1 = 1.0 / r;
        }
        for (long long j = 0; j < m; ++j) {
            // Lowering the end gain lowers the whole ramp, so the samples before stay under.
            const double r = over(k0 + j);
            const double t = static_cast<double>(j + 1) / static_cast<double>(m);
            if (r * (g0 + (g1 - g0) * t) > 1.0) g1 = g0 + (1.0 / r - g0) / t;
        }
        g1 = std::max(g1, kGuardFloor);
        for (long long j = 0; j < m; ++j) {
            const double t = static_cast<double>(j + 1) / static_cast<double>(m);
            out[k0 + j] = static_cast<float>(y[k0 + j] * (g0 + (g1 - g0) * t));
        }
        c.guard = g1;
    }
}
