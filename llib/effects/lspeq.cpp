#include <llib/effects/lspeq.h>

#include <algorithm>
#include <cstring>

LSPEq::LSPEq() { std::fill(arCurve, arCurve + kPoints, 100.0); }

LSoundSource LSPEq::OpenSource(LSoundSource& input) { return LSoundSource(new LSRCEq(input, arCurve)); }

// Design by frequency sampling: the curve, mirrored into a real, even spectrum of 4096 points, is
// transformed back; the impulse response, rotated so its centre lands on tap 2047, is linear-phase.
void LSRCEq::DesignFilter(const double* curve, double* taps)
{
    LFFT fft(12);
    LAlignedArray<double> re(4096), im(4096);
    re[0] = curve[0];
    for (int i = 0; i <= 2046; ++i)
        re[1 + i] = re[4095 - i] = curve[1 + i];
    re[2048] = re[2047];
    fft.DoInverseFFT(re.data(), im.data());
    for (int i = 0; i < kTaps; ++i)
        taps[i] = re[(2049 + i) % 4096] / 100.0 / 4096.0;
}

LSRCEq::LSRCEq(const LSoundSource& input, const double* curve) : LSoundProcessBase(input)
{
    const int ch = nChannels;
    if (!arTaps.Allocate(kTaps) || !aChunk.Allocate(static_cast<size_t>(ch) * kChunk)) {
        SetState(kSoundStateNoMemory);
        return;
    }
    DesignFilter(curve, arTaps.data());
    // A boost anywhere can lift the output above the input's peak.
    for (int k = 0; k < LSPEq::kPoints; ++k)
        if (!(curve[k] <= 100.0)) {
            fMaxAmplitude = kSoundMaxAmplitudeUnknown;
            break;
        }
    filters.reserve(ch);
    for (int c = 0; c < ch; ++c) {
        auto f = std::make_unique<LFiltFFT>(kTaps - 1);
        if (!f->SetBlkSize(kBlock) || !f->SetCoeff(arTaps.data(), kTaps - 1)) {
            SetState(kSoundStateNoMemory);
            return;
        }
        filters.push_back(std::move(f));
    }
    if (!IsOK())
        return;
}

void LSRCEq::Prime(long long zeros, long long frames)
{
    const int ch = nChannels;
    for (int c = 0; c < ch; ++c)
        filters[c]->Reset();
    float* chunk = aChunk.data();
    for (long long done = 0; done < frames;) {
        long long n = std::min(frames - done, kChunk);
        if (done < zeros) {
            n = std::min(n, zeros - done);
            std::fill(chunk, chunk + n * ch, 0.0f);
        } else {
            m_input->Read(chunk, n);
        }
        for (int c = 0; c < ch; ++c)
            filters[c]->ApplyFilter(nullptr, chunk + c, n, ch);
        done += n;
    }
    bPrimed = true;
}

void LSRCEq::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0)
        return;
    const int ch = nChannels;
    if (!IsOK()) {
        std::fill(buffer, buffer + frames * ch, 0.0f);
        return;
    }
    if (!bPrimed) {
        // 2047 frames of silence before the input: with the filter's delay of 2047 the first
        // output frame is then the filtered input frame the stream stood at.
        Prime(kCentre, 2 * kCentre);
    }
    float* chunk = aChunk.data();
    for (long long done = 0; done < frames;) {
        const long long n = std::min(frames - done, kChunk);
        m_input->Read(chunk, n);
        for (int c = 0; c < ch; ++c)
            filters[c]->ApplyFilter(buffer + done * ch + c, chunk + c, n, ch);
        done += n;
    }
}

long long LSRCEq::GetPositionSample() const { return m_input->GetPositionSample() - (bPrimed ? kLookAhead : 0); }

void LSRCEq::Seek(long long frame)
{
    if (!IsOK())
        return;
    // The history of output frame t starts at input frame t - 2047 (the filter's first tap) and its
    // newest input frame is t + 2047.
    m_input->Seek(frame - kCentre);
    Prime(0, 2 * kCentre);
}
