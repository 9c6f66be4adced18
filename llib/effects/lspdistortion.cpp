#include <llib/effects/lspdistortion.h>

#include <cmath>
#include <cstdlib>

const char* const LSPDistortion::szAdvancedDistortion[4] = {"Clip", "Heavy", "Medium", "Light"};
const double LSPDistortion::dDistortionDegree[4] = {1.0, 0.6, 0.3, 0.1};
const int LSPDistortion::iDistortionLevel[4] = {-32, -24, -18, -12};

namespace {
float LevelFromDB(int dB) { return static_cast<float>(std::pow(10.0, dB / 20.0)); }
}  // namespace

LSoundSource LSPDistortion::OpenSource(LSoundSource& input)
{
    return LSoundSource(new LSRCDistortion(input, dDegree, fLevel, nMix));
}

void LSPDistortion::GetName(char* out) const { lsp::CopyName(out, "Distortion"); }

LSoundProcess* LSPDistortion::GetNewCopy() const { return new LSPDistortion(dDegree, fLevel, nMix); }

void LSPDistortion::SetParameterByIndex(int index, void* value)
{
    if (!value) return;
    if (index == 0) dDegree = *static_cast<double*>(value) / 100.0;
    else if (index == 1) fLevel = LevelFromDB(*static_cast<signed char*>(value));
}

void LSPDistortion::GetParameterByIndex(int index, LSoundProcessParameter* out)
{
    if (!out) return;
    if (index == 0) {
        out->Init<double>(LSPP_DOUBLE, 0.0, 100.0, "Degree", "%");
        out->Value<double>() = 100.0 * dDegree;
    } else if (index == 1) {
        out->Init<LdB<signed char>>(LSPP_DB, LdB<signed char>(kMinLevelDB), LdB<signed char>(kMaxLevelDB), "Level", "dB");
        out->Value<LdB<signed char>>() = LdB<signed char>(GetLevelDB());
    }
}

bool LSPDistortion::SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const
{
    return SaveBaseRecord(writer) && writer.WriteFloat(0x2000, static_cast<float>(dDegree)) &&
           writer.WriteFloat(0x2002, fLevel);
}

void LSPDistortion::LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it)
{
    for (; it.IsValid(); it.Next()) {
        LSDFReaderChunk<LInputStreamFile>& c = it.Current();
        if (c.id == 0x2000) {
            float d;
            if (lsp::ReadRaw32(c, d)) dDegree = d;
        } else if (c.id == 0x2001) {
            // Older files: a fixed-point level with 17 fraction bits.
            int v = 0;
            fLevel = lsp::ReadRaw32(c, v) ? static_cast<float>(std::ldexp(static_cast<double>(v), -17)) : 0.0f;
        } else if (c.id == 0x2002) {
            lsp::ReadRaw32(c, fLevel);
        } else if (c.id == 0x1000) {
            LoadBaseRecord(reader, it);
        }
    }
    LimitToRange();
}

void LSPDistortion::LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it)
{
    float d;
    if (it.IsValid() && lsp::ReadRaw32(it.Current(), d)) dDegree = d;
    if (it.IsValid() && it.Next()) lsp::ReadRaw32(it.Current(), fLevel);
    LimitToRange();
}

void LSPDistortion::LimitToRange()
{
    dDegree = lsp::ClampFinite(dDegree, 0.0, 1.0, 0.5);
    fLevel = lsp::ClampFinite(fLevel, lsp::DBToGain(kMinLevelDB), 1.0f, 0.1f);
}

void LSPDistortion::GetPresetsName(int index, char* out)
{
    if (index >= 0 && index < 4) lsp::CopyName(out, szAdvancedDistortion[index]);
}

void LSPDistortion::SetPreset(int index)
{
    if (index < 0 || index >= 4) return;
    dDegree = dDistortionDegree[index];
    fLevel = LevelFromDB(iDistortionLevel[index]);
}

int LSPDistortion::GetIndexInPreset()
{
    const int dB = GetLevelDB();
    for (int i = 0; i < 4; ++i)
        if (std::fabs(dDegree - dDistortionDegree[i]) <= 0.01 && std::abs(dB - iDistortionLevel[i]) < 2) return i;
    return -1;
}

void LSPDistortion::ResetToDefault()
{
    dDegree = 0.5;
    fLevel = 0.1f;
    nMix = 100;
}

LSRCDistortion::LSRCDistortion(const LSoundSource& input, double degree, float level, int mix)
    : LSoundProcessBase(input), dDegree(degree), fLevel(level), nMix(mix)
{
    Rebuild();
}

void LSRCDistortion::Rebuild()
{
    const double L = fLevel, D = dDegree;
    t1 = static_cast<float>(0.25 * L);
    t2 = static_cast<float>(L);
    s3 = static_cast<float>(1.0 - D);
    s2 = static_cast<float>(1.0 - 0.22 * D);
    s1 = static_cast<float>(4.0 - 3.0 * (1.0 - 0.22 * D));
    o2 = s1 * t1 - t1 * s2;
    o3 = s2 * fLevel + o2 - fLevel * s3;
}

float LSRCDistortion::Shape(float x) const
{
    const float L = fLevel;
    float y;
    if (x >= 0.0f) {
        if (x < t1) y = s1 * x;
        else if (x < L) y = s2 * x + o2;
        else y = s3 * x + o3;
    } else {
        if (x > -t1) y = s1 * x;
        else if (x > -L) y = s2 * x - o2;
        else y = s3 * x - o3;
    }
    return (y * static_cast<float>(nMix)) / 100.0f + (x * static_cast<float>(100 - nMix)) / 100.0f;
}

void LSRCDistortion::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    m_input->Read(buffer, frames);
    const long long n = frames * nChannels;
    for (long long i = 0; i < n; ++i) buffer[i] = Shape(buffer[i]);
}
