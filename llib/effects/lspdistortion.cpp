#include <llib/effects/lspdistortion.h>

#include <cmath>
#include <cstring>
#include <cstdlib>

#include "lkernelvariant.h"

const char* const LSPDistortion::szAdvancedDistortion[4] = {"Clip", "Heavy", "Medium", "Light"};
const double LSPDistortion::dDistortionDegree[4] = {1.0, 0.6, 0.3, 0.1};
const int LSPDistortion::iDistortionLevel[4] = {-32, -24, -18, -12};

namespace {

float LevelFromDB(double dB) { return static_cast<float>(std::pow(10.0, dB / 20.0)); }

// The degree in %; the level in dB, whose range is held by the dB table's gains. Older files hold
// the level as fixed point with 17 fraction bits.
constexpr LSPScale kPercent = {[](double degree) { return 100.0 * degree; }, [](double percent) { return percent / 100.0; }};
constexpr LSPScale kLevelDB = {[](double level) -> double { return lsp::GainToDB(level); },
                               [](double dB) -> double { return LevelFromDB(dB); },
                               [](double dB) -> double { return lsp::DBToGain(static_cast<signed char>(dB)); }};
constexpr LSPParam kDistortionParams[] = {
    {"Degree", "%", LSPP_DOUBLE, 0, 100, 50,
     LSPMember<&LSPDistortion::dDegree>, {0x2000, LSPForm::Float}, kPercent},
    {"Level", "dB", LSPP_DB, LSPDistortion::kMinLevelDB, LSPDistortion::kMaxLevelDB, -20,
     LSPMember<&LSPDistortion::fLevel>,
     {0x2002, LSPForm::Float, 0x2001, 17}, kLevelDB},
};

}  // namespace

const LSPParamTable& LSPDistortion::GetParamTable() const { static constexpr LSPParamTable t(kDistortionParams); return t; }

LSoundSource LSPDistortion::OpenSource(LSoundSource& input)
{
    return LSoundSource(new LSRCDistortion(input, dDegree, fLevel, nMix));
}

void LSPDistortion::GetName(char* out) const { lsp::CopyName(out, "Distortion"); }

LSoundProcess* LSPDistortion::GetNewCopy() const { return new LSPDistortion(dDegree, fLevel, nMix); }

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
    SetDefaults();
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
    // The curve is odd: a negative sample takes the segment of its magnitude and the sign back.
    // Chosen by selects rather than branches, which a signal's sign would mispredict half the time
    // (the same arithmetic: negation is exact).
    const float L = fLevel;
    const float a = std::fabs(x);
    const float inner = s1 * a, middle = s2 * a + o2, outer = s3 * a + o3;
    const float m = a < t1 ? inner : (a < L ? middle : outer);
    const float y = std::signbit(x) ? -m : m;
    return (y * static_cast<float>(nMix)) / 100.0f + (x * static_cast<float>(100 - nMix)) / 100.0f;
}

#if defined(__GNUC__)
namespace {

// The curve's constants as Read hands them to the vector loops.
struct Curve {
    float t1, s1, s2, o2, s3, o3, level, mix, rest;
};

// Samples [0, n) taken a vector of V at a time (as many as whole vectors cover): each lane is the
// IEEE arithmetic of Shape, so the samples are the same in every width. Returns the samples done.
template <typename V>
__attribute__((always_inline)) inline long long ShapeVectors(float* buffer, long long n, const Curve& c)
{
    constexpr long long W = sizeof(V) / sizeof(float);
    const V zero = V{} * 0.0f;
    long long i = 0;
    for (; i + W <= n; i += W) {
        V x;
        std::memcpy(&x, buffer + i, sizeof x);
        const V a = x < zero ? -x : x;  // |x|; -0 gives -0 here, and -0 < 0 is false as below
        const V m = a < c.t1 ? c.s1 * a : (a < c.level ? c.s2 * a + c.o2 : c.s3 * a + c.o3);
        const V y = x < zero ? -m : m;
        const V out = (y * c.mix) / 100.0f + (x * c.rest) / 100.0f;
        std::memcpy(buffer + i, &out, sizeof out);
    }
    return i;
}

typedef float F4 __attribute__((vector_size(16), aligned(4)));
typedef float F8 __attribute__((vector_size(32), aligned(4)));
typedef float F16 __attribute__((vector_size(64), aligned(4)));
long long ShapePlain(float* buffer, long long n, const Curve& c) { return ShapeVectors<F4>(buffer, n, c); }
// The two divisions a sample are most of the cost: wider vectors divide more samples at a time.
LKERNEL_WIDE_TARGET long long ShapeWide(float* buffer, long long n, const Curve& c) { return ShapeVectors<F8>(buffer, n, c); }
LKERNEL_WIDEST_TARGET long long ShapeWidest(float* buffer, long long n, const Curve& c)
{
    return ShapeVectors<F16>(buffer, n, c);
}

}  // namespace
#endif

void LSRCDistortion::Read(float* buffer, long long frames)
{
    if (!buffer || frames <= 0) return;
    m_input->Read(buffer, frames);
    const long long n = frames * nChannels;
    long long i = 0;
#if defined(__GNUC__)
    const Curve c{t1, s1, s2, o2, s3, o3, fLevel, static_cast<float>(nMix), static_cast<float>(100 - nMix)};
    i = !lkernel::UseWide() ? ShapePlain(buffer, n, c) : lkernel::UseWidest() ? ShapeWidest(buffer, n, c) : ShapeWide(buffer, n, c);
#endif
    for (; i < n; ++i) buffer[i] = Shape(buffer[i]);
}
