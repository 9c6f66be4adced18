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
    if (!arTaps.Allocate(kTaps) || !aBuffer.Allocate(static_cast<size_t>(ch) * (kHistory + kWindow))) {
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
    // The first 2047 frames stay zero: with the filter's delay of 2047 the output then starts with
    // the input's current frame.
    float* buf = aBuffer.data();
    m_input->Read(buf + kCentre * ch, 2048);
    m_input->Read(buf + kHistory * ch, kWindow);
    Prime();
}

// Runs history frames 0..4093 through fresh filters; the next frame filtered is 4094.
void LSRCEq::Prime()
{
    const int ch = nChannels;
    for (int c = 0; c < ch; ++c) {
        filters[c]->Reset();
        filters[c]->ApplyFilter(nullptr, aBuffer.data() + c, kHistory - 1, ch);
    }
    nProduced = 0;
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
    float* buf = aBuffer.data();
    long long done = 0;
    while (done < frames) {
        if (nProduced == kWindow) {
            std::memmove(buf, buf + kWindow * ch, static_cast<size_t>(kHistory * ch) * sizeof(float));
            m_input->Read(buf + kHistory * ch, kWindow);
            nProduced = 0;
        }
        const long long n = std::min(frames - done, kWindow - nProduced);
        float* in = buf + (kHistory - 1 + nProduced) * ch;
        for (int c = 0; c < ch; ++c)
            filters[c]->ApplyFilter(buffer + done * ch + c, in + c, n, ch);
        nProduced += n;
        done += n;
    }
}

long long LSRCEq::GetPositionSample() const { return m_input->GetPositionSample() + nProduced - kReadAhead; }

void LSRCEq::Seek(long long frame)
{
    if (!IsOK())
        return;
    m_input->Seek(frame - kCentre);
    m_input->Read(aBuffer.data(), kHistory + kWindow);
    Prime();
}
