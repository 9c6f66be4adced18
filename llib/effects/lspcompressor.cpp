/*
 * Evens out loudness in two ways, both driven by a table that maps a level to a gain. The simple
 * compressor measures whole blocks, looks the gain up per decibel and ramps it across the samples;
 * the graphic one uses a curve of input and output levels, an equalised side chain with
 * look-ahead, and either block levels or single samples. In both sources Read hands out the
 * current block and calls NextBlock when it is used up, which swaps in the block read ahead and
 * fetches another. Seek makes the next Read start afresh with two new blocks.
 */
#include <llib/effects/lspcompressor.h>
#include <llib/effects/lspequalizers.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using Chunk = LSDFReaderChunk<LInputStreamFile>;
using Iterator = LSDFReaderChunkIterator<LInputStreamFile>;

// Half away from zero.
double RoundHalfAway(double v) { return v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5); }

signed char ClampDB(double v)
{
    // std::clamp hands NaN through, and converting that to signed char is undefined. The lower
    // bound of -127 keeps level + 128 at 1 or more when it is used as a table index.
    if (std::isnan(v)) return -127;
    return static_cast<signed char>(std::clamp(v, -127.0, 127.0));
}

// Frames per block: the rate over 50 (20 ms) or a block time, at most 4096 and at least 1.
long long BlockFrames(long long frames) { return std::clamp(frames, 1LL, 4096LL); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Gain tables

LCompressorTableGain::LCompressorTableGain() { std::fill(arGains, arGains + 256, 1.0f); }

// Entry k holds the linear gain for level k - 128 dB. With the limit above the threshold, the gain
// is 1 / r^(L - T) up to the threshold, is then multiplied by r per decibel until it is 1 at the
// limit, and above that falls by about 1 dB per decibel, which holds the output at the limit. With
// T = -10, L = 0 and r = 0.891 the quiet part gets 0.891^-10 = 3.17, about +10 dB, and level 0
// gets 1.
void LCompressorTableGain::Build(signed char threshold, double r, signed char limit)
{
    const int T = threshold, L = limit;
    const int n = std::clamp(L - T, -127, 127);
    double c = 1.0 / std::pow(r, n);
    int k = 0;
    for (; k <= T + 127 && k < 256; ++k)
        arGains[k] = static_cast<float>(c);
    k = std::max(k, T + 128);
    for (; k <= L + 127 && k < 256; ++k) {
        arGains[k] = static_cast<float>(c);
        c *= r;
    }
    for (; k < 256; ++k) {
        arGains[k] = static_cast<float>(c);
        c *= 0.8913;
    }
}

// Each segment of the curve maps input level x to output level y in decibels; an entry gets the
// gain that turns one into the other. Entries no segment covers keep gain 1.
void LCompressorTableGain::Build(const L2DPointLine<float>& curve)
{
    std::fill(arGains, arGains + 256, 1.0f);
    constexpr double kStep = 0.234375;  // 60 dB over 256 entries
    auto index = [](double x) {
        // -60 dB is entry 0 and -30 dB is entry 30 / 0.234375 = 128. The bound of a million keeps
        // the cast defined for far-off points, which still fall outside the table.
        const double v = std::trunc((x + 60.0) / kStep);
        return static_cast<long long>(std::clamp(v, -1.0e6, 1.0e6));
    };
    for (uint64_t p = 0; p + 1 < curve.GetCount(); ++p) {
        const double x0 = curve[p].x, y0 = curve[p].y, x1 = curve[p + 1].x, y1 = curve[p + 1].y;
        if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1))
            continue;
        const long long i0 = index(x0), i1 = index(x1);
        // A segment that is vertical, runs backwards or lies within one entry has nothing to fill;
        // leaving it out also avoids a division by zero through steps.
        if (i0 >= i1)
            continue;
        const double steps = static_cast<double>(i1 - i0);
        // Entries outside the table are stepped over, never written.
        for (long long k = std::max(i0, 0LL); k < i1 && k < 256; ++k) {
            const double j = static_cast<double>(k - i0);
            const double x = x0 + j * (x1 - x0) / steps;
            const double y = y0 + j * (y1 - y0) / steps;
            arGains[k] = static_cast<float>(std::pow(10.0, y / 20.0) / std::pow(10.0, x / 20.0));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Compressor

const char* const LSPDRCSimple::szCompressorPresets[2] = {"General Voice Level", "TV / Radio Advertisement"};
const int LSPDRCSimple::iDBThreshold[2] = {-10, -6};
const double LSPDRCSimple::dRatio[2] = {1.0, 1.0};
const int LSPDRCSimple::iDBLimit[2] = {4, 3};
const int LSPDRCSimple::iAttachTime[2] = {100, 100};

namespace {

// Levels are stored as float linear gains, in older files as fixed-point gains with 24 fraction
// bits. A ratio factor of 0 or of no number would make every table entry infinite, a time of 0
// divide by zero in the gain-rate limits: stored values are held to the ranges, the ratio to
// 0..5 and the limit to -60..+4 dB.
constexpr LSPScale kRatio = {LSPDRCSimple::RatioOf, [](double ratio) { return std::pow(10.0, -ratio / 20.0); }};
using C = LSPDRCSimple;
constexpr LSPParam kCompressorParams[] = {
    {"Threshold", "dB", LSPP_DB, C::kMinDB, C::kMaxThreshold, -60,
     LSPMember<&C::dbThreshold>, {0x2004, LSPForm::GainKeep, 0x2000, 24}},
    {"Ratio", "", LSPP_DOUBLE, C::kMinRatio, C::kMaxRatio, 1,
     LSPMember<&C::dRatioFactor>, {0x2001, LSPForm::Float}, kRatio, {0, C::kMaxRatio, true}},
    {"Attack Time", "ms", LSPP_TIME, C::kMinTime, C::kMaxTime, 20,
     LSPMember<&C::tAttack>, {0x2002, LSPForm::IntOr0}},
    {"Limit", "dB", LSPP_DB, C::kMinDB, 0, 0,
     LSPMember<&C::dbLimit>, {0x2005, LSPForm::GainKeep, 0x2003, 24}, {}, {C::kMinDB, C::kMaxLimit, true}},
    {"Release Time", "ms", LSPP_TIME, C::kMinTime, C::kMaxTime, 500,
     LSPMember<&C::tRelease>, {0x2006, LSPForm::IntOr0}},
};
// The record holds the release before the limit.
constexpr unsigned char kCompressorRecord[] = {0, 1, 2, 4, 3};

}  // namespace

const LSPParamTable& LSPDRCSimple::GetParamTable() const
{
    static constexpr LSPParamTable t(kCompressorParams, kCompressorRecord);
    return t;
}

LSoundSource LSPDRCSimple::OpenSource(LSoundSource& input)
{
    // These settings are treated as neutral: the input itself is returned, with no extra source in
    // the chain. A factor of 1.0 makes the table's slope flat.
    if (bDisabled || (dbThreshold.GetValue() >= 0 && dbLimit.GetValue() >= 0 && dRatioFactor == 1.0))
        return input;
    return LSoundSource(new LSRCCompressorSimple(input, dbThreshold, dRatioFactor, tAttack, tRelease, dbLimit));
}

void LSPDRCSimple::GetName(char* out) const { lsp::CopyName(out, "Compressor"); }

double LSPDRCSimple::RatioOf(double factor)
{
    // Inverse of the conversion in kRatio: a factor of 0.891 gives 1. A factor of 0 gives
    // infinity, which becomes kMaxRatio, and a negative factor gives NaN, which becomes kMinRatio.
    const double r = -20.0 * std::log10(factor);
    return std::isnan(r) ? kMinRatio : std::clamp(r, double(kMinRatio), double(kMaxRatio));
}

// Reads a record by position instead of by id: threshold, ratio factor, attack, limit. It holds no
// release, so tRelease is touched by nothing but the limiting at the end. Levels are stored as
// linear gains and turned into decibels; a record that ends early leaves the later fields to that
// limiting alone.
void LSPDRCSimple::LoadFromSDF(Iterator& it)
{
    float v = 0.0f;
    if (it.IsValid() && lsp::ReadRaw32(it.Current(), v)) dbThreshold = LdB<signed char>(lsp::GainToDB(v));
    if (it.Next() && it.IsValid() && lsp::ReadRaw32(it.Current(), v)) dRatioFactor = v;
    int t = 0;
    if (it.Next() && it.IsValid()) {
        lsp::ReadRaw32(it.Current(), t);
        tAttack = LSoundTime(t);
    }
    if (it.Next() && it.IsValid() && lsp::ReadRaw32(it.Current(), v)) dbLimit = LdB<signed char>(lsp::GainToDB(v));
    LimitToRange();
}

void LSPDRCSimple::FillPresets()
{
    // Filled once, on first use; each preset accessor calls this first, so none depends on another
    // having run.
    if (!presets.IsEmpty()) return;
    LListAddIterator<LSPDRCSimplePreset> out(presets);
    for (int i = 0; i < 2; ++i) {
        auto* p = new LSPDRCSimplePreset;
        p->fRatio = static_cast<float>(dRatio[i]);
        p->dbThreshold = LdB<signed char>(static_cast<signed char>(std::clamp(iDBThreshold[i], -127, 127)));
        p->dbLimit = LdB<signed char>(static_cast<signed char>(std::clamp(iDBLimit[i], -127, 127)));
        p->nAttack = iAttachTime[i];
        p->nRelease = 500;
        lsp::CopyName(p->szName, szCompressorPresets[i]);
        out.Add(p);
    }
}

int LSPDRCSimple::GetNumPresets()
{
    FillPresets();
    return static_cast<int>(presets.Count());
}

void LSPDRCSimple::GetPresetsName(int index, char* out)
{
    FillPresets();
    if (index < 0) return;
    if (const LSPDRCSimplePreset* p = presets.GetAt(static_cast<uint64_t>(index))) lsp::CopyName(out, p->szName);
}

void LSPDRCSimple::SetPreset(int index)
{
    FillPresets();
    if (index < 0) return;
    const LSPDRCSimplePreset* p = presets.GetAt(static_cast<uint64_t>(index));
    if (!p) return;
    dbThreshold = p->dbThreshold;
    dRatioFactor = std::pow(10.0, p->fRatio / -20.0);
    tAttack = LSoundTime(p->nAttack);
    tRelease = LSoundTime(p->nRelease);
    dbLimit = p->dbLimit;
}

int LSPDRCSimple::GetIndexInPreset()
{
    FillPresets();
    int i = 0;
    for (const LSPDRCSimplePreset* p = presets.head; p; p = p->next, ++i) {
        if (p->dbThreshold == dbThreshold && p->nAttack == tAttack.ms && p->nRelease == tRelease.ms &&
            p->dbLimit == dbLimit && std::fabs(std::pow(10.0, p->fRatio / -20.0) - dRatioFactor) <= 0.01)
            return i;
    }
    return -1;
}

// nReadIndex starts at nBlock, the mark of a used-up block, so the first Read fetches data. At
// 48000 Hz a block is 48000 / 50 = 960 frames.
LSRCCompressorSimple::LSRCCompressorSimple(const LSoundSource& input, LdB<signed char> threshold, double ratioFactor,
                                           LSoundTime attack, LSoundTime release, LdB<signed char> limit)
    : LSoundProcessBase(input),
      nBlock(BlockFrames(nSampleRate / 50)),
      blockA(static_cast<size_t>(nBlock) * nChannels),
      blockB(static_cast<size_t>(nBlock) * nChannels),
      nReadIndex(nBlock),
      // The gain-rate limits divide by these.
      nAttack(static_cast<int>(std::clamp<long long>(attack.ms, 1, 1 << 30))),
      nRelease(static_cast<int>(std::clamp<long long>(release.ms, 1, 1 << 30)))
{
    table.Build(threshold.GetValue(), ratioFactor, limit.GetValue());
    fMaxAmplitude = 31.99999237060547f;
}

// The factor 2 puts a full-scale sine, whose mean square is 0.5, at 0 dB; a constant 1.0 therefore
// reads as +3 dB. The fraction is cut off towards zero, and a silent block skips the logarithm and
// gets -127.
signed char LSRCCompressorSimple::BlockLevel(const float* block) const
{
    const size_t n = static_cast<size_t>(nBlock) * nChannels;
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += static_cast<double>(block[i]) * block[i];
    const double m = sum / static_cast<double>(n);
    if (m == 0.0) return -127;
    return ClampDB(std::trunc(10.0 * std::log10(2.0 * m)));
}

signed char LSRCCompressorSimple::GainOfLevel(signed char level) const
{
    const float g = table[level + 128];
    if (!(g > 0.0f)) return -127;
    return ClampDB(RoundHalfAway(20.0 * std::log10(static_cast<double>(g))));
}

// Makes the block read ahead the current one and reads the next, so the ramp through blockA can
// already aim at the gain blockB needs. Only after a start or a Seek are two blocks read.
void LSRCCompressorSimple::NextBlock()
{
    const long long N = nBlock;
    if (bFirstBlock) {
        m_input->Read(blockA.data(), N);
        const signed char l = BlockLevel(blockA.data());
        const signed char G = GainOfLevel(l);
        fCurrentGain = fCurrentTarget = lsp::DBToGain(ClampDB(static_cast<double>(l) + G));
        nPrevLevel = l;
        nPrevGain = G;
        bFirstBlock = false;
    } else {
        blockA.swap(blockB);
        fCurrentTarget = fNextTarget;
    }
    // Must be taken before the Read below, which moves the position.
    const long long available = m_input->GetEndSample() - m_input->GetPositionSample();
    m_input->Read(blockB.data(), N);
    // With less than a whole block left the level is not measured; the last gain step and
    // fNextTarget stay in force.
    if (available >= N) {
        const signed char l = BlockLevel(blockB.data());
        const signed char G = GainOfLevel(l);
        double g;
        if (l < nPrevLevel)  // release: the gain may rise only so fast
            g = std::min<double>(G, nPrevGain + 10.0 * kBlockMs / nRelease);
        else                 // attack: the gain may fall only so fast
            g = std::max<double>(G, nPrevGain - 10.0 * kBlockMs / nAttack);
        const signed char G2 = ClampDB(RoundHalfAway(g));
        nPrevLevel = l;
        nPrevGain = G2;
        fNextTarget = lsp::DBToGain(G2);
        // A falling gain covers N of N + N/4 steps in this block: from 1.0 towards 0.5 with N =
        // 960 it moves by -0.5 / 1200 a frame and ends at 0.6. A rising gain aims at the mean of
        // two targets and gets half way there: from 0.5, with targets 0.5 and 1.0, it ends at
        // 0.625.
        if (fCurrentGain > fNextTarget)
            fGainStep = (fNextTarget - fCurrentGain) / static_cast<float>(N + (N >> 2));
        else
            fGainStep = ((fCurrentTarget + fNextTarget) / 2.0f - fCurrentGain) / static_cast<float>(2 * N);
    }
    nReadIndex = 0;
}

void LSRCCompressorSimple::Read(float* buffer, long long frames)
{
    if (!buffer || frames < 1) return;
    const int ch = nChannels;
    if (!IsOK()) {
        std::fill(buffer, buffer + frames * ch, 0.0f);
        return;
    }
    long long done = 0;
    while (done < frames) {
        if (nReadIndex >= nBlock) NextBlock();
        const long long n = std::min(frames - done, nBlock - nReadIndex);
        const float* src = blockA.data() + nReadIndex * ch;
        float* dst = buffer + done * ch;
        float gain = fCurrentGain;
        const float step = fGainStep;
        for (long long i = 0; i < n; ++i) {
            for (int c = 0; c < ch; ++c)
                dst[i * ch + c] = src[i * ch + c] * gain;
            gain += step;
        }
        // Kept for the next call, so the ramp runs on without a jump when a block is spread over
        // several reads.
        fCurrentGain = gain;
        nReadIndex += n;
        done += n;
    }
}

long long LSRCCompressorSimple::GetPositionSample() const
{
    const long long pos = m_input->GetPositionSample();
    // The input stands two blocks ahead of blockA's first frame. With N = 960 and 100 frames
    // handed out after a start at 0, that is 1920 - 1920 + 100 = 100.
    return bFirstBlock ? pos : pos - 2 * nBlock + nReadIndex;
}

long long LSRCCompressorSimple::GetEndSample() const
{
    const long long end = m_input->GetEndSample();
    return m_input->IsStreaming() ? end - 2 * nBlock : end;
}

void LSRCCompressorSimple::Seek(long long frame)
{
    m_input->Seek(frame);
    // Marks the current block as used up; bFirstBlock makes the next Read fetch two new ones and
    // start the level and gain history again.
    nReadIndex = nBlock;
    bFirstBlock = true;
}

// ---------------------------------------------------------------------------------------------
// Graphic compressor

const int LSPDRCPointLine::arCompThreshPreset[8] = {-20, -20, -20, -30, -20, -20, -20, 0};
const int LSPDRCPointLine::arGateThreshPreset[8] = {-40, -40, -40, -40, -40, -40, -40, 0};
const int LSPDRCPointLine::arLimitThreshPreset[8] = {0, 0, 0, 0, -12, -6, 0, 0};
const int LSPDRCPointLine::arCompRatioPreset[8] = {0, 2, 1, 4, 0, 0, 0, 0};
const int LSPDRCPointLine::arNoiseGateRatioPreset[8] = {0, 0, 0, 0, 0, 0, 4, 0};
const int LSPDRCPointLine::arAttackPreset[8] = {20, 1, 200, 20, 1, 20, 20, 0};
const int LSPDRCPointLine::arReleasePreset[8] = {500, 500, 500, 500, 20, 500, 500, 0};

LSPDRCPointLine::LSPDRCPointLine() : curve(128) { SetDefault(); }

void LSPDRCPointLine::SetDefault()
{
    nPreset = -1;
    bRMS = true;
    bFlag = false;
    nAttack = 20;
    nRelease = 500;
    nLookAhead = 0;
    nBlockTime = 20;
    dbLow = dbMiddle = dbHigh = LdB<signed char>(0);
    curve.Clear();
    curve.AddPoint(-60.0f, -60.0f);
    curve.AddPoint(0.0f, 0.0f);
}

LSoundSource LSPDRCPointLine::OpenSource(LSoundSource& input)
{
    return LSoundSource(new LSRCCompressor(input, curve, bRMS, nAttack, nRelease, nLookAhead, nBlockTime, dbLow,
                                           dbMiddle, dbHigh));
}

void LSPDRCPointLine::GetName(char* out) const { lsp::CopyName(out, "Graphic Compressor"); }

LSoundProcess* LSPDRCPointLine::GetNewCopy() const
{
    auto* c = new LSPDRCPointLine;
    lspeq::CopyCurvePoints(curve, c->curve);
    return c;
}

void LSPDRCPointLine::SetPreset(int p)
{
    // Entry 0 of the preset arrays cannot be chosen; an index outside 1 to 7 changes nothing.
    if (p <= 0 || p >= 8) return;
    nPreset = p;
    // 0x13 has bits 0, 1 and 4 set, so presets 1 and 4 work on block levels and the others on
    // single samples.
    bRMS = ((0x13 >> p) & 1) != 0;
    nAttack = arAttackPreset[p];
    nRelease = arReleasePreset[p];
    dbLow = dbMiddle = dbHigh = LdB<signed char>(0);
    nLookAhead = 0;
    nBlockTime = 20;

    const float c = static_cast<float>(arCompThreshPreset[p]);
    const float g = static_cast<float>(arGateThreshPreset[p]);
    const float l = static_cast<float>(arLimitThreshPreset[p]);
    const float b = static_cast<float>(arCompRatioPreset[p] + 1);
    const int gateRatio = arNoiseGateRatioPreset[p];
    // Places the gate's lower point: with ratio 4 and threshold -40, f is 1 - 1/5 = 0.8 and the
    // point lies at 0.8 * 20 - 60 = -44 dB, so the output falls from -40 to -60 while the input
    // falls from -40 to -44. Ratio 0 gives f = 0 and puts the point on the curve's start.
    const float f = gateRatio == 5 ? 0.999999f : 1.0f - 1.0f / static_cast<float>(gateRatio + 1);
    // Input level at which the compressed line meets the limit, at most 0 dB. Preset 4 has c =
    // -20, l = -12 and b = 1, so k = -12 and the output stays at -12 from there up to 0.
    const float k = std::min(0.0f, c + (l - c) * b);
    curve.Clear();
    curve.AddPoint(-60.0f, -60.0f);
    curve.AddPoint(f * (g + 60.0f) - 60.0f, -60.0f);
    curve.AddPoint(g, g);
    curve.AddPoint(c, c);
    curve.AddPoint(k, std::min(l, c + (k - c) / b));
    curve.AddPoint(0.0f, l);
    curve.AddPoint(0.0f, 0.0f);
    LimitToRanges();
}

bool LSPDRCPointLine::SaveToSDF(LSDFWriter<LOutputStreamFile>& w) const
{
    if (!(SaveBaseRecord(w) && w.WriteInt(0x3000, nPreset) && w.WriteBool(0x3001, bRMS) && w.WriteBool(0x3002, bFlag) &&
          w.WriteInt(0x3003, nAttack) && w.WriteInt(0x3004, nRelease) && w.WriteInt(0x3005, nLookAhead) &&
          w.WriteInt(0x3006, nBlockTime) && w.WriteInt(0x3007, dbLow.GetValue()) &&
          w.WriteInt(0x3008, dbMiddle.GetValue()) && w.WriteInt(0x3009, dbHigh.GetValue())))
        return false;
    return lspeq::SaveCurvePoints(w, curve);
}

void LSPDRCPointLine::LoadFromSDF(LSDFReader<LInputStreamFile>& reader, Iterator& it)
{
    // A new object starts with a default curve of two points; without clearing, the stored points
    // would be added to them.
    curve.Clear();
    auto readBool = [](Chunk& c, bool& field) {
        unsigned char b = 0;
        if (c.Read(&b, 1) == 1) field = b != 0;
    };
    auto readLowByte = [](Chunk& c, LdB<signed char>& field) {
        int v = 0;
        // The low byte carries the sign: -6 is stored as 0xFFFFFFFA, and 0xFA taken as signed char
        // is -6 again.
        if (lsp::ReadRaw32(c, v)) field = LdB<signed char>(static_cast<signed char>(v & 0xFF));
    };
    for (; it.IsValid(); it.Next()) {
        Chunk& c = it.Current();
        switch (it.GetId()) {
        case 0x1000: LoadBaseRecord(reader, it); break;
        case 0x3000: lsp::ReadRaw32(c, nPreset); break;
        case 0x3001: readBool(c, bRMS); break;
        case 0x3002: readBool(c, bFlag); break;
        case 0x3003: lsp::ReadRaw32(c, nAttack); break;
        case 0x3004: lsp::ReadRaw32(c, nRelease); break;
        case 0x3005: lsp::ReadRaw32(c, nLookAhead); break;
        case 0x3006: lsp::ReadRaw32(c, nBlockTime); break;
        case 0x3007: readLowByte(c, dbLow); break;
        case 0x3008: readLowByte(c, dbMiddle); break;
        case 0x3009: readLowByte(c, dbHigh); break;
        case 0x2000: {
            const LPointTemplate<float> point = lspeq::ReadCurvePoint(reader, c);
            curve.AddPoint(point.x, point.y);
            break;
        }
        default: break;
        }
    }
    LimitToRanges();
}

void LSPDRCPointLine::LimitToRanges()
{
    nAttack = std::clamp(nAttack, kMinTime, kMaxTime);
    nRelease = std::clamp(nRelease, kMinTime, kMaxTime);
    nBlockTime = std::clamp(nBlockTime, kMinTime, kMaxBlockTime);
    nLookAhead = std::clamp(nLookAhead, 0, kMaxLookAhead);
}

LSRCCompressor::LSRCCompressor(const LSoundSource& input, const L2DPointLine<float>& curve, bool rms, int attack,
                               int release, int lookAhead, int blockTime, LdB<signed char> low,
                               LdB<signed char> middle, LdB<signed char> high)
    : LSoundProcessBase(input),
      nBlock(BlockFrames(static_cast<long long>(std::clamp(blockTime, LSPDRCPointLine::kMinTime, LSPDRCPointLine::kMaxBlockTime)) *
                         nSampleRate / 1000)),
      nLookAhead(static_cast<long long>(std::clamp(lookAhead, 0, LSPDRCPointLine::kMaxLookAhead)) * nSampleRate / 1000),
      nReadIndex(nBlock),
      nMainPosition(m_input->GetPositionSample()),
      channelGainDB(nChannels, 0.0f),
      nAttack(std::clamp(attack, LSPDRCPointLine::kMinTime, LSPDRCPointLine::kMaxTime)),
      nRelease(std::clamp(release, LSPDRCPointLine::kMinTime, LSPDRCPointLine::kMaxTime)),
      nBlockTime(std::clamp(blockTime, LSPDRCPointLine::kMinTime, LSPDRCPointLine::kMaxBlockTime)),
      bRMS(rms)
{
    fMaxAmplitude = 4194303.0f;
    table.Build(curve);
    const size_t ch = nChannels;
    // Frames that Refill keeps from the main position on: the block, the look-ahead and the 2047
    // frames the filter needs beyond. scratch is this long because the first Refill filters all of
    // it in one go.
    const long long held = nBlock + nLookAhead + LSRCEq::kCentre;
    mainA.assign(nBlock * ch, 0.0f);
    mainB.assign(nBlock * ch, 0.0f);
    sideA.assign(nBlock * ch, 0.0f);
    sideB.assign(nBlock * ch, 0.0f);
    ahead.assign(static_cast<size_t>(held) * ch, 0.0f);
    sideAhead.assign(static_cast<size_t>(nBlock + nLookAhead) * ch, 0.0f);
    scratch.assign(static_cast<size_t>(held) * ch, 0.0f);

    // The side chain's equaliser: low band up to 200 Hz, middle to 2000 Hz, high above.
    LPointList points;
    points.nPoints = 6;
    points.bBandMode = false;
    const float gains[6] = {float(low.GetValue()), float(low.GetValue()), float(middle.GetValue()),
                            float(middle.GetValue()), float(high.GetValue()), float(high.GetValue())};
    const float freqs[6] = {10.0f, 200.0f, 200.0f, 2000.0f, 2000.0f, 20000.0f};
    for (int i = 0; i < 6; ++i) points.arPoints[i] = LPointTemplate<float>(freqs[i], gains[i]);
    LSPEq eq;
    points.MapPointListToEq(eq, nSampleRate);
    if (!arTaps.Allocate(LSRCEq::kTaps)) {
        SetState(kSoundStateNoMemory);
        return;
    }
    LSRCEq::DesignFilter(eq.arCurve, arTaps.data());
    for (size_t c = 0; c < ch; ++c) {
        auto f = std::make_unique<LFiltFFT>(LSRCEq::kTaps - 1);
        if (!f->SetBlkSize(LSRCEq::kBlock) || !f->SetCoeff(arTaps.data(), LSRCEq::kTaps - 1)) {
            SetState(kSoundStateNoMemory);
            return;
        }
        filters.push_back(std::move(f));
    }
}

float LSRCCompressor::GainOfLevel(float level) const
{
    // Interpolation reads entries i - 1 and i, so j is held between 1 and 255 to keep both inside
    // the table.
    double j = (static_cast<double>(level) + 60.0) / 60.0 * 256.0;
    if (!(j >= 1.0)) j = 1.0;  // also silence (-inf) and no number
    if (j > 255.0) j = 255.0;
    const int i = static_cast<int>(j);
    const double g = table[i - 1] + (static_cast<double>(table[i]) - table[i - 1]) * (j - i);
    return g > 0.0 ? static_cast<float>(20.0 * std::log10(g)) : -127.0f;
}

// Same scale as BlockLevel in the simple compressor, with a full-scale sine at 0 dB, but the
// fraction is kept because the table is read between entries.
float LSRCCompressor::SideLevel(const float* block) const
{
    const size_t n = static_cast<size_t>(nBlock) * nChannels;
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += static_cast<double>(block[i]) * block[i];
    const double m = sum / static_cast<double>(n);
    return m == 0.0 ? -127.0f : static_cast<float>(10.0 * std::log10(2.0 * m));
}

// Reads what the next block needs from the input, once: the main block itself and, for the side
// chain at the look-ahead, its frames plus the filter's 2047 frames of future.
void LSRCCompressor::Refill(float* mainBlock, float* sideBlock)
{
    const int ch = nChannels;
    const long long centre = LSRCEq::kCentre;
    if (bFirstBlock && nHeld == 0) {
        // A fresh start: the side chain sees silence before the first frame.
        std::fill(scratch.begin(), scratch.end(), 0.0f);
        for (int c = 0; c < ch; ++c) {
            filters[c]->Reset();
            filters[c]->ApplyFilter(nullptr, scratch.data() + c, centre, ch);
        }
    }
    const long long want = nBlock + nLookAhead + centre;
    // At 48000 Hz, with 20 ms blocks and no look-ahead, want is 960 + 0 + 2047 = 3007. The first
    // call reads all of it; Advance then leaves 2047 frames, so each later call reads 960.
    const long long fresh = want - nHeld;
    if (fresh > 0) {
        float* in = ahead.data() + nHeld * ch;
        m_input->Read(in, fresh);
        for (int c = 0; c < ch; ++c)
            filters[c]->ApplyFilter(scratch.data() + c, in + c, fresh, ch);
        // Output for input frame (main position + nHeld + j) is side-chain frame
        // (main position + nHeld + j - 2047); frames before the main position are dropped.
        const long long first = nHeld - centre;
        // On the first call 2047 filtered frames belong to the time before the main position and
        // are skipped, leaving 960 of the 3007. Later first equals nLookAhead, and the new frames
        // go in behind those already there.
        const long long skip = first < 0 ? -first : 0;
        if (fresh > skip)
            std::memcpy(sideAhead.data() + (first + skip) * ch, scratch.data() + skip * ch,
                        static_cast<size_t>((fresh - skip) * ch) * sizeof(float));
        nHeld = want;
    }
    std::memcpy(mainBlock, ahead.data(), static_cast<size_t>(nBlock * ch) * sizeof(float));
    // The side block starts nLookAhead frames later than the main block, so the gain can react
    // before a loud passage reaches the output.
    std::memcpy(sideBlock, sideAhead.data() + nLookAhead * ch, static_cast<size_t>(nBlock * ch) * sizeof(float));
    Advance(nBlock);
}

void LSRCCompressor::Advance(long long frames)
{
    const int ch = nChannels;
    // memmove, because the kept part may overlap the part it replaces. nHeld is lowered last,
    // since both moves need the old count.
    std::memmove(ahead.data(), ahead.data() + frames * ch, static_cast<size_t>((nHeld - frames) * ch) * sizeof(float));
    const long long sideHeld = nHeld - LSRCEq::kCentre;
    if (sideHeld > frames)
        std::memmove(sideAhead.data(), sideAhead.data() + frames * ch,
                     static_cast<size_t>((sideHeld - frames) * ch) * sizeof(float));
    nHeld -= frames;
    nMainPosition += frames;
}

void LSRCCompressor::NextBlock()
{
    const long long N = nBlock;
    if (bFirstBlock) {
        Refill(mainA.data(), sideA.data());
        if (bRMS) {
            const float v = SideLevel(sideA.data());
            const float G = GainOfLevel(v);
            fCurrentGain = fCurrentTarget = static_cast<float>(std::pow(10.0, (static_cast<double>(v) + G) / 20.0));
            fPrevLevel = v;
            fPrevGain = G;
        }
        bFirstBlock = false;
    } else {
        mainA.swap(mainB);
        sideA.swap(sideB);
        fCurrentTarget = fNextTarget;
    }
    Refill(mainB.data(), sideB.data());
    if (bRMS) {
        const float v = SideLevel(sideB.data());
        const float G = GainOfLevel(v);
        float g;
        // The allowed change is 10 dB per attack or release time. With 20 ms blocks, an attack of
        // 20 ms lets the gain fall by 10 dB a block, and a release of 500 ms lets it rise by 0.4
        // dB. fPrevGain is a float, so such small steps add up.
        if (v >= fPrevLevel)
            g = std::max(G, fPrevGain - 10.0f * nBlockTime / nAttack);
        else
            g = std::min(G, fPrevGain + 10.0f * nBlockTime / nRelease);
        fPrevLevel = v;
        fPrevGain = g;
        fNextTarget = static_cast<float>(std::pow(10.0, g / 20.0));
        if (fCurrentGain > fNextTarget)
            fGainStep = (fNextTarget - fCurrentGain) / static_cast<float>(N + (N >> 2));
        else
            fGainStep = ((fCurrentTarget + fNextTarget) / 2.0f - fCurrentGain) / static_cast<float>(2 * N);
    }
    nReadIndex = 0;
}

void LSRCCompressor::Read(float* buffer, long long frames)
{
    if (!buffer || frames < 1) return;
    const int ch = nChannels;
    // Also keeps a source whose constructor stopped early away from filters that were not built.
    if (!IsOK()) {
        std::fill(buffer, buffer + frames * ch, 0.0f);
        return;
    }
    // Decibels per frame: an attack of 20 ms at 48000 Hz allows 10000 / 960000 = 0.0104, which
    // adds up to 10 dB over 960 frames.
    const double attackPerSample = 10.0 * 1000.0 / (static_cast<double>(nAttack) * nSampleRate);
    const double releasePerSample = 10.0 * 1000.0 / (static_cast<double>(nRelease) * nSampleRate);
    long long done = 0;
    while (done < frames) {
        if (nReadIndex >= nBlock) NextBlock();
        const long long n = std::min(frames - done, nBlock - nReadIndex);
        const float* src = mainA.data() + nReadIndex * ch;
        float* dst = buffer + done * ch;
        if (bRMS) {
            float gain = fCurrentGain;
            const float step = fGainStep;
            for (long long i = 0; i < n; ++i) {
                for (int c = 0; c < ch; ++c)
                    dst[i * ch + c] = src[i * ch + c] * gain;
                gain += step;
            }
            fCurrentGain = gain;
        } else {
            const float* side = sideA.data() + nReadIndex * ch;
            for (long long i = 0; i < n; ++i) {
                for (int c = 0; c < ch; ++c) {
                    // A zero sample gives minus infinity, which GainOfLevel turns into its lowest
                    // index. The level comes from the side chain, while the gain is applied to the
                    // main signal.
                    const float v = static_cast<float>(20.0 * std::log10(std::fabs(static_cast<double>(side[i * ch + c]))));
                    const double G = GainOfLevel(v);
                    const double p = channelGainDB[c];
                    const double next = G < p - attackPerSample ? p - attackPerSample : std::min(G, p + releasePerSample);
                    channelGainDB[c] = static_cast<float>(next);
                    dst[i * ch + c] = static_cast<float>(src[i * ch + c] * std::pow(10.0, next / 20.0));
                }
            }
        }
        nReadIndex += n;
        done += n;
    }
}

long long LSRCCompressor::GetPositionSample() const
{
    // nMainPosition has already passed both blocks in hand, so the frame to be delivered next lies
    // 2 * nBlock - nReadIndex before it.
    const long long offset = bFirstBlock ? 0 : nReadIndex - 2 * nBlock;
    return nMainPosition + m_input->AdjustRelativeOffset(offset, nMainPosition);
}

// A live input is read ahead by two blocks, the look-ahead and the side-chain filter's half
// length: only what lies within that much of the input's end can be delivered without waiting.
long long LSRCCompressor::GetEndSample() const
{
    const long long end = m_input->GetEndSample();
    return m_input->IsStreaming() ? end - 2 * nBlock - nLookAhead - LSRCEq::kCentre : end;
}

void LSRCCompressor::Seek(long long frame)
{
    nMainPosition = frame;
    m_input->Seek(frame);
    nReadIndex = nBlock;
    bFirstBlock = true;
    // Refill resets the filters only if bFirstBlock is set and nHeld is 0; with old frames still
    // held it would join audio from two places.
    nHeld = 0;
}
