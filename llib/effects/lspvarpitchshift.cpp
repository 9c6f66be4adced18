/*
 * Plays the input at a speed that varies along the way, so pitch and length change together. A
 * ratio function says how many input frames each output frame moves ahead; the ratios add up to a
 * fractional input position, where Read interpolates between four neighbouring frames. Length,
 * seeking and playback sum the same ratios in the same order, so the function must give the same
 * answer whenever it is asked about the same frame. Between seeks the input is read strictly
 * forward through a sliding window.
 */
#include <llib/effects/lspvarpitchshift.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kTiny = 2.220446049250313e-16;  // 2^-52

// Farrow coefficient rows: weights of x0..x3 for mu^0..mu^3.
constexpr double kFarrow[4][4] = {
    {0.0, 1.0, 0.0, 0.0},
    {-1.0 / 3.0, -0.5, 1.0, -1.0 / 6.0},
    {0.5, -1.0, 0.5, 0.0},
    {-1.0 / 6.0, 0.5, -0.5, 1.0 / 6.0},
};

}  // namespace

LSoundSource LSPVarPitchShift::OpenSource(LSoundSource& input)
{
    if (pCallback) return LSoundSource(new LSRCVarPitchShift(input, pCallback, pCallbackData, pPoints));
    return LSoundSource(new LSRCVarPitchShift(input, pPoints, nStep));
}

LSRCVarPitchShift::LSRCVarPitchShift(const LSoundSource& input, LList<LPSPoint>* points, long long step)
    : LSoundProcessBase(input), pCallback(&GetPitchChangeRatio), pData(this), pPoints(points), nStep(step)
{
    Init();
}

// The built-in ratio function casts its data pointer back to this class, so a null callback must
// bring `this` with it, not the caller's data.
LSRCVarPitchShift::LSRCVarPitchShift(const LSoundSource& input, LPitchRatioCallback callback, void* data, LList<LPSPoint>* points)
    : LSoundProcessBase(input), pCallback(callback ? callback : &GetPitchChangeRatio), pData(callback ? data : this), pPoints(points)
{
    Init();
}

void LSRCVarPitchShift::Init()
{
    m_window.assign(static_cast<size_t>(kWindowFrames) * nChannels, 0.0f);
    bStreaming = m_input->IsStreaming();
    // The output length of a finite input: ratios summed until the input's end is reached. A live
    // input's end is only what has arrived so far, so it has no length.
    if (!bStreaming) {
        const long long end = m_input->GetEndSample();
        double pos = 0;
        long long i = 0;
        while (pos < static_cast<double>(end)) pos += Ratio(i++, pos);
        // With an end of 10 and a constant ratio of 4 the position runs 4, 8, 12, which gives 3
        // output frames.
        nLength = (pos <= 0) ? 0 : i;
    }
    Seek(0);
}

double LSRCVarPitchShift::GetPitchChangeRatio(long long, double x, void* source)
{
    auto* self = static_cast<LSRCVarPitchShift*>(source);
    if (x < 0 || !self || !self->pPoints || !self->pPoints->head) return 1.0;
    // The position is rounded down to a multiple of nStep, so the ratio moves in stairs: 1030.7
    // with a step of 256 becomes 1024.
    if (self->nStep > 1) {
        const double t = std::trunc(x);
        x = t - std::fmod(t, static_cast<double>(self->nStep));
    }
    auto ratioOf = [](const LPSPoint* p) { return std::fabs(p->ratio) <= kTiny ? 1.0 : p->ratio; };
    const LPSPoint* a = self->pSegA;
    const LPSPoint* b = self->pSegB;
    // Positions mostly advance, so the last segment found is tried before the list is walked
    // again. The walk expects points sorted by position, and the remembered pointers need the
    // list's nodes to stay in place.
    if (!(a && b && x >= static_cast<double>(a->position) && x < static_cast<double>(b->position))) {
        a = nullptr;
        b = self->pPoints->head;
        while (b && static_cast<double>(b->position) <= x) {
            a = b;
            b = b->next;
        }
        if (a && b) {
            self->pSegA = a;
            self->pSegB = b;
        }
    }
    double r;
    if (!b) {
        r = ratioOf(a);  // after the last point
    } else {
        // Before the first point the ratio ramps from 1.0 at position 0: with a first point of
        // ratio 2 at 1000, position 500 gives 1.5.
        const double x0 = a ? static_cast<double>(a->position) : 0.0;
        const double r0 = a ? ratioOf(a) : 1.0;
        const double x1 = static_cast<double>(b->position), r1 = ratioOf(b);
        r = x1 > x0 ? r0 + (r1 - r0) * (x - x0) / (x1 - x0) : r1;
    }
    return std::fabs(r) <= kTiny ? 1.0 : r;
}

double LSRCVarPitchShift::Ratio(long long outputPosition, double inputPosition)
{
    double r = pCallback(outputPosition, inputPosition, pData);
    // This test comes before the clamp because clamp would let a NaN through, and one NaN would
    // spoil the running position for good.
    if (!std::isfinite(r) || std::fabs(r) <= kTiny) return 1.0;
    return std::clamp(r, kMinRatio, kMaxRatio);
}

long long LSRCVarPitchShift::GetEndSample() const { return bStreaming ? m_input->GetEndSample() : nLength; }

// Makes the window start at `first` and reach `last`, as far as its capacity allows. The input's
// read position must equal nWindowStart + nWindowCount on entry; each branch keeps that true, and
// `first` must not lie before the window.
void LSRCVarPitchShift::Cover(long long first, long long last)
{
    const long long ch = nChannels;
    const long long end = nWindowStart + nWindowCount;
    if (first >= end) {
        // Nothing kept: frames up to `first` that were never read are read and dropped.
        long long skip = first - end;
        while (skip > 0) {
            const long long k = std::min(skip, kWindowFrames);
            m_input->Read(m_window.data(), k);
            skip -= k;
        }
        nWindowStart = first;
        nWindowCount = 0;
    } else if (first > nWindowStart) {
        const long long drop = first - nWindowStart;
        std::memmove(m_window.data(), m_window.data() + drop * ch, sizeof(float) * static_cast<size_t>((nWindowCount - drop) * ch));
        nWindowStart = first;
        nWindowCount -= drop;
    }
    long long need = last + 1 - (nWindowStart + nWindowCount);
    need = std::min(need, kWindowFrames - nWindowCount);
    while (need > 0) {
        const long long k = std::min(need, kReadBlock);
        m_input->Read(m_window.data() + nWindowCount * ch, k);
        nWindowCount += k;
        need -= k;
    }
}

void LSRCVarPitchShift::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    const long long ch = nChannels;
    while (frames > 0) {
        if (!bStreaming && nOutput >= nLength) {
            std::memset(buffer, 0, sizeof(float) * static_cast<size_t>(frames * ch));
            nOutput += frames;
            return;
        }
        long long k = bStreaming ? frames : std::min(frames, nLength - nOutput);
        // As many frames as the window can serve: the ratios ahead are looked at first.
        const long long first = static_cast<long long>(std::floor(dInput)) - 1;
        // This dry run asks for the same ratios as the rendering loop below but leaves dInput
        // alone, so Cover can load the whole batch at once.
        double pos = dInput;
        long long take = 0;
        for (; take < k; ++take) {
            const double next = pos + Ratio(nOutput + take, pos);
            if (static_cast<long long>(std::floor(next)) + 2 - first >= kWindowFrames) break;
            pos = next;
        }
        if (take == 0) take = 1;  // a single step never exceeds the window (ratios are limited)
        k = take;
        Cover(first, static_cast<long long>(std::floor(pos)) + 2);
        for (long long i = 0; i < k; ++i) {
            // The position moves before the frame is made, so after n frames it is the sum of the
            // first n ratios, just as Seek rebuilds it.
            dInput += Ratio(nOutput, dInput);
            const long long base = static_cast<long long>(std::floor(dInput)) - 1;
            const double mu = dInput - std::floor(dInput);
            const float* x = m_window.data() + (base - nWindowStart) * ch;
            for (long long c = 0; c < ch; ++c) {
                const double x0 = x[c], x1 = x[ch + c], x2 = x[2 * ch + c], x3 = x[3 * ch + c];
                double s[4];
                // The cubic passes through x1 at mu 0 and x2 at mu 1; halfway, the weights are
                // -0.0625, 0.5625, 0.5625, -0.0625.
                for (int p = 0; p < 4; ++p) s[p] = kFarrow[p][0] * x0 + kFarrow[p][1] * x1 + kFarrow[p][2] * x2 + kFarrow[p][3] * x3;
                buffer[i * ch + c] = static_cast<float>(((s[3] * mu + s[2]) * mu + s[1]) * mu + s[0]);
            }
            ++nOutput;
        }
        buffer += k * ch;
        frames -= k;
    }
}

void LSRCVarPitchShift::Seek(long long frame)
{
    if (frame < 0) frame = 0;
    nOutput = frame;
    dInput = 0;
    // The input position depends on every earlier ratio, so it is summed again from 0, and a seek
    // takes time proportional to `frame`.
    for (long long i = 0; i < frame; ++i) dInput += Ratio(i, dInput);
    // The window starts one frame before the integer position; frames before 0 are silence.
    const long long first = static_cast<long long>(std::floor(dInput)) - 1;
    std::fill(m_window.begin(), m_window.end(), 0.0f);
    if (first < 0) {
        m_input->Seek(0);
        nWindowStart = first;
        nWindowCount = -first;  // the zero frames in front of frame 0
    } else {
        m_input->Seek(first);
        nWindowStart = first;
        nWindowCount = 0;
    }
}
