#include <llib/effects/lspdoppler.h>

#include <algorithm>
#include <cmath>

#include "lspshared.h"

const char* const LSPDoppler::szPreset[3] = {"Strong", "Medium", "Soft"};
const int LSPDoppler::iDopplerVelocity[3] = {1000, 100, 50};
const int LSPDoppler::iDopplerHorzPos[3] = {50, 50, 50};
const int LSPDoppler::iDopplerVertPos[3] = {100, 75, 50};

namespace {
constexpr double kMinKmh = 1.0, kMaxKmh = 1000.0;
}

LSoundSource LSPDoppler::OpenSource(LSoundSource& input)
{
    return LSoundSource(new LSRCDoppler(input, dVelocity, nHorizontal, nVertical, bEnvelopeChange));
}

void LSPDoppler::GetName(char* out) const { lsp::CopyName(out, "Doppler"); }

LSoundProcess* LSPDoppler::GetNewCopy() const
{
    return new LSPDoppler(dVelocity, nHorizontal, nVertical, bEnvelopeChange);
}

void LSPDoppler::SetParameterByIndex(int index, void* value)
{
    if (!value) return;
    switch (index) {
    case 0: dVelocity = *static_cast<double*>(value) * kKmhToMs; break;
    case 1: nHorizontal = *static_cast<unsigned short*>(value); break;
    case 2: nVertical = *static_cast<unsigned short*>(value); break;
    case 3: bEnvelopeChange = *static_cast<bool*>(value); break;
    default: break;
    }
}

void LSPDoppler::GetParameterByIndex(int index, LSoundProcessParameter* out)
{
    if (!out) return;
    switch (index) {
    case 0:
        out->Init<double>(LSPP_DOUBLE, kMinKmh, kMaxKmh, "Velocity (Km/h)", "");
        out->Value<double>() = dVelocity * 18.0 / 5.0;
        break;
    case 1:
        out->Init<unsigned short>(LSPP_UINT16, 0, 100, "Listener Horz Pos (%)", "");
        out->Value<unsigned short>() = nHorizontal;
        break;
    case 2:
        out->Init<unsigned short>(LSPP_UINT16, 1, 100, "Listener Vert Pos (m)", "");
        out->Value<unsigned short>() = nVertical;
        break;
    case 3:
        out->Init<bool>(LSPP_BOOL, false, true, "Envelope Change", "");
        out->Value<bool>() = bEnvelopeChange;
        break;
    default: break;
    }
}

bool LSPDoppler::SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const
{
    return SaveBaseRecord(writer) && writer.WriteFloat(0x2001, static_cast<float>(dVelocity)) &&
           writer.WriteInt(0x2002, nHorizontal) && writer.WriteInt(0x2003, nVertical) &&
           writer.WriteBool(0x2004, bEnvelopeChange);
}

void LSPDoppler::LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it)
{
    for (; it.IsValid(); it.Next()) {
        LSDFReaderChunk<LInputStreamFile>& c = it.Current();
        switch (c.id) {
        case 0x2001: lspx::ReadFloatInto(c, dVelocity); break;
        case 0x2002: nHorizontal = lspx::ReadLow16(c); break;
        case 0x2003: nVertical = lspx::ReadLow16(c); break;
        case 0x2004: lspx::ReadBoolInto(c, bEnvelopeChange); break;
        case 0x1000: LoadBaseRecord(reader, it); break;
        default: break;
        }
    }
    LimitToRange();
}

void LSPDoppler::LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it)
{
    if (it.IsValid()) lspx::ReadFloatInto(it.Current(), dVelocity);
    if (it.IsValid() && it.Next()) nHorizontal = lspx::ReadLow16(it.Current());
    if (it.IsValid() && it.Next()) nVertical = lspx::ReadLow16(it.Current());
    if (it.IsValid() && it.Next()) lspx::ReadBoolInto(it.Current(), bEnvelopeChange);
    LimitToRange();
}

void LSPDoppler::LimitToRange()
{
    dVelocity = lsp::ClampFinite(dVelocity, kMinKmh * kKmhToMs, kMaxKmh * kKmhToMs, 100.0 * kKmhToMs);
    nHorizontal = std::min<unsigned short>(nHorizontal, 100);
    nVertical = lsp::Clamp<unsigned short>(nVertical, 1, 100);
}

void LSPDoppler::GetPresetsName(int index, char* out)
{
    if (out && index >= 0 && index < 3) lsp::CopyName(out, szPreset[index]);
}

void LSPDoppler::SetPreset(int index)
{
    if (index < 0 || index > 2) return;
    dVelocity = iDopplerVelocity[index] * kKmhToMs;
    nHorizontal = static_cast<unsigned short>(iDopplerHorzPos[index]);
    nVertical = static_cast<unsigned short>(iDopplerVertPos[index]);
    bEnvelopeChange = true;
}

int LSPDoppler::GetIndexInPreset()
{
    const double kmh = dVelocity * 18.0 / 5.0;
    for (int i = 0; i < 3; ++i)
        if (nHorizontal == iDopplerHorzPos[i] && nVertical == iDopplerVertPos[i] &&
            std::fabs(kmh - iDopplerVelocity[i]) <= 0.01)
            return i;
    return -1;
}

void LSPDoppler::ResetToDefault()
{
    dVelocity = 100.0 * kKmhToMs;
    nHorizontal = 10;
    nVertical = 10;
    bEnvelopeChange = true;
}

// ---------------------------------------------------------------------------------------------

LSRCDoppler::LSRCDoppler(const LSoundSource& input, double velocity, unsigned short horizontal,
                         unsigned short vertical, bool envelope)
    : LSoundProcessBase(input),
      dVelocity(std::isfinite(velocity) ? velocity : 0.0),
      bEnvelope(envelope),
      dVertical(std::max<double>(vertical, 1.0))
{
    const long long end = m_input->GetEndSample();
    nPassing = static_cast<long long>(static_cast<double>(horizontal) * static_cast<double>(end) / 100.0 + 0.5);
    LSPVarPitchShift shifter(&LSRCDoppler::GetRatiosCallback, this, &lPoints);
    LSoundSource resampled = shifter.OpenSource(m_input);
    m_input = resampled;
}

double LSRCDoppler::Along(long long frame) const
{
    return std::fabs(static_cast<double>(frame - nPassing)) / nSampleRate * dVelocity;
}

double LSRCDoppler::GetRatiosCallback(long long frame, double, void* context)
{
    const auto* self = static_cast<const LSRCDoppler*>(context);
    if (!self) return 1.0;
    const double s = frame <= self->nPassing ? 1.0 : -1.0;
    const double x = self->Along(frame), d = self->dVertical;
    return 1.0 + s * self->dVelocity * (x / std::sqrt(x * x + d * d)) / kSpeedOfSound;
}

double LSRCDoppler::GainAt(long long frame) const
{
    const double x = Along(frame), d = dVertical;
    return d / std::sqrt(x * x + d * d);
}

void LSRCDoppler::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    const long long p = m_input->GetPositionSample();
    m_input->Read(buffer, frames);
    if (!bEnvelope) return;
    const int ch = nChannels;
    for (long long i = 0; i < frames; ++i) {
        const double g = GainAt(p + i);
        float* f = buffer + i * ch;
        for (int c = 0; c < ch; ++c) f[c] = static_cast<float>(f[c] * g);
    }
}
