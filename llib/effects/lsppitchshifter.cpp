/*
 * Changes pitch by resampling: the input is converted to another sample rate and the converted
 * frames are handed on as they are, so pitch and speed change together. LSRCPitchSpeed does this
 * and forwards reading, seeking and position queries to the converted source. LSPPitchSpeed opens
 * it alone, while LSPPitch feeds it to a phase vocoder that makes up for the changed length.
 */
#include <llib/effects/lsppitchshifter.h>

#include <llib/sound/lconvertrate.h>
#include <llib/effects/lspphasevoc.h>

#include <algorithm>
#include <cmath>

// ---- pitch and speed by resampling

LSRCPitchSpeed::LSRCPitchSpeed(const LSoundSource& input, double factor, bool flag) : LSoundProcessBase(input)
{
    // Not-a-number has to go first, because std::max(factor, 0.1) would return it unchanged. Zero
    // and negative factors end up at 0.1.
    if (!std::isfinite(factor)) factor = 1.0;
    const double f = std::max(factor, 0.1);
    // A factor of 2 at 44100 Hz gives a target of 22050, so half as many frames carry the same
    // sound.
    long long target = static_cast<long long>(static_cast<double>(nSampleRate) / f);
    if (target <= 0 || target > 0x7fffffff) target = 44100;
    nTargetRate = static_cast<int>(target);
    LSPConvertRate convert(nTargetRate, !flag);
    LSoundSource in = m_input;
    m_converted = convert.OpenSource(in);
}

void LSRCPitchSpeed::Read(float* buffer, long long frames) { m_converted->Read(buffer, frames); }
long long LSRCPitchSpeed::GetPositionSample() const { return m_converted->GetPositionSample(); }
long long LSRCPitchSpeed::GetEndSample() const { return m_converted->GetEndSample(); }
void LSRCPitchSpeed::Seek(long long frame) { m_converted->Seek(frame); }
bool LSRCPitchSpeed::ControlMessage(int code, long* value) { return m_converted->ControlMessage(code, value); }
long long LSRCPitchSpeed::AdjustRelativeOffset(long long offset, long long position)
{
    return m_converted->AdjustRelativeOffset(offset, position);
}
bool LSRCPitchSpeed::IsStreaming() const { return m_converted->IsStreaming(); }
void LSRCPitchSpeed::WaitForStreamingData(int milliseconds) { m_converted->WaitForStreamingData(milliseconds); }

// ---- descriptors

namespace {

// The factor is read from the bytes its chunk holds, so it is always set.
constexpr LSPParam kPitchSpeedParams[] = {
    {"Pitch", "", LSPP_DOUBLE, LSPPitchSpeed::kMin, LSPPitchSpeed::kMax, 1,
     LSPMember<&LSPPitchBase::dFactor>, {0x2000, LSPForm::FloatBytes}},
};
constexpr LSPParam kPitchParams[] = {
    {"Pitch Shift", "", LSPP_DOUBLE, LSPPitch::kMin, LSPPitch::kMax, 1,
     LSPMember<&LSPPitchBase::dFactor>, {0x2000, LSPForm::FloatBytes}},
};

}  // namespace

const LSPParamTable& LSPPitchSpeed::GetParamTable() const { static constexpr LSPParamTable t(kPitchSpeedParams); return t; }
const LSPParamTable& LSPPitch::GetParamTable() const { static constexpr LSPParamTable t(kPitchParams); return t; }

void LSPPitchBase::GetName(char* out) const { lsp::CopyName(out, "Pitch Shifter"); }

LSoundSource LSPPitchSpeed::OpenSource(LSoundSource& input)
{
    return LSoundSource(new LSRCPitchSpeed(input, dFactor, bFlag));
}

LSoundSource LSPPitch::OpenSource(LSoundSource& input)
{
    if (!std::isfinite(dFactor)) dFactor = 1.0;
    if (dFactor <= 0.1) dFactor = 0.1;
    LSoundSource p(new LSRCPitchSpeed(input, dFactor, !bFlag));
    const double R = input->GetSampleRate();
    // The vocoder gets the truncated integer rate over the input's rate, not 1 / dFactor, so both
    // stages agree on the length. At 44100 Hz and factor 1.3 that is 33923 / 44100.
    LSPPhaseVoc stretch{std::trunc(R / dFactor) / R, bFlag};
    return stretch.OpenSource(p);
}

void LSPPitch::LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it)
{
    // The first chunk is stepped over, so the table's loader starts at the second.
    if (it.IsValid()) it.Next();
    LSPParamEffect::LoadFromSDF(it);
}
