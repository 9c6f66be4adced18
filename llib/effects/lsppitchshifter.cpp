#include <llib/effects/lsppitchshifter.h>

#include <llib/sound/lconvertrate.h>
#include <llib/effects/lspphasevoc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Little-endian bytes of a stored float, as many as the chunk holds (up to four) over zeros.
float ReadPartialFloat(LSDFReaderChunk<LInputStreamFile>& c)
{
    unsigned char b[4] = {0, 0, 0, 0};
    c.Read(b, 4);
    const uint32_t bits = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                          (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

// ---- pitch and speed by resampling

LSRCPitchSpeed::LSRCPitchSpeed(const LSoundSource& input, double factor, bool flag) : LSoundProcessBase(input)
{
    if (!std::isfinite(factor)) factor = 1.0;
    const double f = std::max(factor, 0.1);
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

void LSPPitchBase::GetName(char* out) const { lsp::CopyName(out, "Pitch Shifter"); }

void LSPPitchBase::SetParameterByIndex(int index, void* value)
{
    if (index == 0 && value) dFactor = *static_cast<double*>(value);
}

void LSPPitchBase::GetParameterByIndex(int index, LSoundProcessParameter* out)
{
    if (index != 0 || !out) return;
    out->Init<double>(LSPP_DOUBLE, MinFactor(), 2.0, ParameterName(), "");
    out->Value<double>() = dFactor;
}

bool LSPPitchBase::SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const
{
    return SaveBaseRecord(writer) && writer.WriteFloat(0x2000, static_cast<float>(dFactor));
}

void LSPPitchBase::LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it)
{
    for (; it.IsValid(); it.Next()) {
        LSDFReaderChunk<LInputStreamFile>& c = it.Current();
        if (c.id == 0x2000) dFactor = ReadPartialFloat(c);
        else if (c.id == 0x1000) LoadBaseRecord(reader, it);
    }
    LimitToRange();
}

void LSPPitchBase::LimitToRange() { dFactor = lsp::ClampFinite(dFactor, MinFactor(), 2.0, 1.0); }

LSoundSource LSPPitchSpeed::OpenSource(LSoundSource& input)
{
    return LSoundSource(new LSRCPitchSpeed(input, dFactor, bFlag));
}

void LSPPitchSpeed::LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it)
{
    if (it.IsValid()) dFactor = ReadPartialFloat(it.Current());
    LimitToRange();
}

LSoundSource LSPPitch::OpenSource(LSoundSource& input)
{
    if (!std::isfinite(dFactor)) dFactor = 1.0;
    if (dFactor <= 0.1) dFactor = 0.1;
    LSoundSource p(new LSRCPitchSpeed(input, dFactor, !bFlag));
    const double R = input->GetSampleRate();
    LSPPhaseVoc stretch{std::trunc(R / dFactor) / R, bFlag};
    return stretch.OpenSource(p);
}

void LSPPitch::LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it)
{
    if (it.IsValid() && it.Next()) dFactor = ReadPartialFloat(it.Current());
    LimitToRange();
}
