/*
 * Imitates a sound source moving past a listener on a straight line, by bending pitch and,
 * optionally, loudness. LSPDoppler holds the settings and presets and opens an LSRCDoppler, whose
 * constructor fixes the passing frame and wraps its input in a variable pitch shifter driven by
 * GetRatiosCallback. Read then pulls the shifted samples and scales them with GainAt; pitch and
 * gain share the distance given by Along.
 */
#include <llib/effects/lspdoppler.h>

#include <algorithm>
#include <cmath>

// The four preset arrays run in parallel, so one index must mean the same preset in each.
const char* const LSPDoppler::szPreset[3] = {"Strong", "Medium", "Soft"};
const int LSPDoppler::iDopplerVelocity[3] = {1000, 100, 50};
const int LSPDoppler::iDopplerHorzPos[3] = {50, 50, 50};
const int LSPDoppler::iDopplerVertPos[3] = {100, 75, 50};

namespace {

// The velocity is held in m/s but shown in km/h: 10 m/s reads as 36.
constexpr LSPScale kKmh = {[](double ms) { return ms * 18.0 / 5.0; }, [](double kmh) { return kmh * LSPDoppler::kKmhToMs; }};
constexpr LSPParam kDopplerParams[] = {
    {"Velocity (Km/h)", "", LSPP_DOUBLE, 1, 1000, 100,
     LSPMember<&LSPDoppler::dVelocity>, {0x2001, LSPForm::Float}, kKmh},
    {"Listener Horz Pos (%)", "", LSPP_UINT16, 0, 100, 10,
     LSPMember<&LSPDoppler::nHorizontal>, {0x2002, LSPForm::IntOr0}},
    {"Listener Vert Pos (m)", "", LSPP_UINT16, 1, 100, 10,
     LSPMember<&LSPDoppler::nVertical>, {0x2003, LSPForm::IntOr0}},
    {"Envelope Change", "", LSPP_BOOL, 0, 1, 1,
     LSPMember<&LSPDoppler::bEnvelopeChange>, {0x2004, LSPForm::Bool}},
};

}  // namespace

const LSPParamTable& LSPDoppler::GetParamTable() const { static constexpr LSPParamTable t(kDopplerParams); return t; }

LSoundSource LSPDoppler::OpenSource(LSoundSource& input)
{
    return LSoundSource(new LSRCDoppler(input, dVelocity, nHorizontal, nVertical, bEnvelopeChange));
}

void LSPDoppler::GetName(char* out) const { lsp::CopyName(out, "Doppler"); }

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
    // The stored m/s value has been through a conversion, so the speed is matched within 0.01 km/h
    // rather than exactly. The envelope flag plays no part in the match.
    const double kmh = dVelocity * 18.0 / 5.0;
    for (int i = 0; i < 3; ++i)
        if (nHorizontal == iDopplerHorzPos[i] && nVertical == iDopplerVertPos[i] &&
            std::fabs(kmh - iDopplerVelocity[i]) <= 0.01)
            return i;
    return -1;
}

// ---------------------------------------------------------------------------------------------

LSRCDoppler::LSRCDoppler(const LSoundSource& input, double velocity, unsigned short horizontal,
                         unsigned short vertical, bool envelope)
    : LSoundProcessBase(input),
      dVelocity(std::isfinite(velocity) ? velocity : 0.0),
      bEnvelope(envelope),
      dVertical(std::max<double>(vertical, 1.0))
{
    // Measured before m_input is replaced below, so the passing point is a percentage of the
    // unshifted length, rounded to the nearest frame.
    const long long end = m_input->GetEndSample();
    nPassing = static_cast<long long>(static_cast<double>(horizontal) * static_cast<double>(end) / 100.0 + 0.5);
    // The callback gets this object as its context and reads nPassing, dVelocity and dVertical
    // from it, so these must be set first.
    LSPVarPitchShift shifter(&LSRCDoppler::GetRatiosCallback, this, &lPoints);
    LSoundSource resampled = shifter.OpenSource(m_input);
    m_input = resampled;
}

double LSRCDoppler::Along(long long frame) const
{
    // Frames from the passing point become seconds, then metres: one second away at 10 m/s is 10.
    return std::fabs(static_cast<double>(frame - nPassing)) / nSampleRate * dVelocity;
}

double LSRCDoppler::GetRatiosCallback(long long frame, double, void* context)
{
    const auto* self = static_cast<const LSRCDoppler*>(context);
    if (!self) return 1.0;
    // The ratio is above 1 on approach, exactly 1 at the passing frame and below 1 afterwards.
    // Only the part of the velocity along the line to the listener counts: x 30 and d 40 give 0.6
    // of it.
    const double s = frame <= self->nPassing ? 1.0 : -1.0;
    const double x = self->Along(frame), d = self->dVertical;
    return 1.0 + s * self->dVelocity * (x / std::sqrt(x * x + d * d)) / kSpeedOfSound;
}

double LSRCDoppler::GainAt(long long frame) const
{
    // Gain is 1 at the passing point and falls with distance: x 30 and d 40 give 0.8. As d is at
    // least 1, the root is never zero.
    const double x = Along(frame), d = dVertical;
    return d / std::sqrt(x * x + d * d);
}

void LSRCDoppler::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    // Taken before the read, so that p is the frame of the buffer's first sample.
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
