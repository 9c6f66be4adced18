/*
 * Turns equaliser settings into sources and stores those settings as SDF chunks. Band lists,
 * visual curves and point lists are first drawn as a gain curve in percent, from which LSPEq opens
 * a linear-phase filter; the simple equalisers instead hand their bands to one parametric source.
 * The curve depends on the input's sample rate, so it is drawn anew in each OpenSource call.
 * Loaders walk a chunk iterator, and several of them leave a field as it was when its chunk is
 * missing, so the state before loading matters.
 */
#include <llib/effects/lspequalizers.h>
#include <llib/effects/leqdisplayfreqs.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using Chunk = LSDFReaderChunk<LInputStreamFile>;
using Iterator = LSDFReaderChunkIterator<LInputStreamFile>;

// 0 dB gives 100, -20 dB gives 10 and +20 dB gives 1000.
double DBToPercent(double dB) { return std::pow(10.0, dB / 20.0) * 100.0; }

// trunc(f x 2 / R x 2049), kept within a range that no curve index comes near, so that extreme or
// broken frequencies cannot overflow the conversion.
long long Bin(double f, double rate)
{
    // 1000 Hz at a rate of 44100 gives 92.9 and so bin 92; one bin is about 10.8 Hz wide there.
    double v = std::trunc(f * 2.0 / rate * 2049.0);
    if (std::isnan(v))
        return 0;
    // The limits also catch infinities, which a cast to an integer could not represent.
    return static_cast<long long>(std::clamp(v, -1.0e6, 1.0e6));
}

// A dB value read from a file, limited to the range of the library's dB levels.
int LimitDB(int dB) { return std::clamp(dB, -127, 127); }
float LimitDB(float dB) { return lsp::ClampFinite(dB, -127.0f, 127.0f, 0.0f); }

}  // namespace

namespace lspeq {

// Adds up one bell curve per band in dB, so overlapping bands multiply their gains. With no usable
// band the sum stays 0 dB and the curve is flat at 100 %.
void GaussianBandsToCurve(const LEqBand* bands, size_t count, double rate, double* curve)
{
    // This constant, 4 ln 2, makes centre / fWidth the full width of the bell at half its dB gain.
    // A band of 12 dB at 1000 Hz with width 2 spans 500 Hz, so it gives 6 dB at 750 and 1250 Hz.
    constexpr double kFourLn2 = 2.772588722239781;
    for (int k = 0; k < LSPEq::kPoints; ++k) {
        // Centre frequency of point k on a scale of 2049 steps up to half the rate: at 44100 Hz,
        // point 100 is about 1076 Hz.
        const double f = k * rate / 4098.0;
        double dB = 0.0;
        for (size_t b = 0; b < count; ++b) {
            const double centre = bands[b].nFrequency;
            const double spread = centre / bands[b].fWidth;
            const double v = spread * spread / kFourLn2;
            // A zero frequency or width makes v zero, infinite or not a number. Such a band is
            // skipped, as it would otherwise spoil the whole curve; the negated test also catches
            // NaN.
            if (!(v > 0.0) || !std::isfinite(v))
                continue;
            const double d = f - centre;
            dB += bands[b].nGain * std::exp(-d * d / v);
        }
        curve[k] = DBToPercent(dB);
    }
}

// Joins the points, x in Hz and y in dB, by lines that are straight in percent, not in dB. Outside
// the points the curve stays level at the gain of the nearest end.
void PointsToCurve(const LPointTemplate<float>* points, size_t count, double rate, double* curve)
{
    // Leaves the curve untouched, so the caller's initial contents decide; a new LSPEq starts flat
    // at 100 %.
    if (count == 0)
        return;
    constexpr long long kEnd = LSPEq::kPoints;
    auto gain = [points](size_t i) { return static_cast<float>(DBToPercent(points[i].y)); };
    if (count == 1) {
        std::fill(curve, curve + kEnd, static_cast<double>(gain(0)));
        return;
    }
    if (points[0].x > 10.0f) {
        // The level part ends at the bin where the first segment starts, 10 Hz below the point, so
        // no bin between them is left unset.
        const long long stop = std::min(Bin(points[0].x - 10.0, rate), kEnd);
        for (long long k = 0; k < stop; ++k)
            curve[k] = gain(0);
    }
    long long end = 0;
    for (size_t i = 0; i + 1 < count; ++i) {
        // Starting 10 Hz early lets a segment overwrite the last bins of the one before. For a
        // first point at or below 10 Hz the start is bin 0.
        const long long start = std::max(0LL, Bin(points[i].x - 10.0, rate));
        const long long binB = Bin(points[i + 1].x, rate);
        // The fill stops at the end of the curve, but the slope below still uses binB. A point
        // beyond the curve, such as 20000 Hz at a rate of 8000 (bin 10245), thus bends the visible
        // part correctly.
        const long long stop = std::min(binB, kEnd);
        const float ga = gain(i), gb = gain(i + 1);
        // The body runs only for start < stop <= binB, so the divisor is positive; two points on
        // the same bin do not divide by zero.
        for (long long k = start; k < stop; ++k)
            curve[k] = ga + static_cast<float>(k - start) * (gb - ga) / static_cast<float>(binB - start);
        end = std::max(end, stop);
    }
    // Everything past the furthest bin reached by a segment takes the last point's gain.
    for (long long k = std::max(end, 0LL); k < kEnd; ++k)
        curve[k] = gain(count - 1);
}

// The curve functions divide by the rate, so an unknown rate is replaced by 44100.
double CurveRate(const LSoundSource& input)
{
    const int r = input->GetSampleRate();
    return r > 0 ? r : 44100.0;
}

// Each point gets a container of its own, and the first failed write ends the loop with false.
bool SaveCurvePoints(LSDFWriter<LOutputStreamFile>& w, const L2DPointLine<float>& curve)
{
    for (uint64_t i = 0; i < curve.GetCount(); ++i) {
        if (!(w.StartContainer(0x2000) && w.WriteFloat(0x1001, curve[i].x) && w.WriteFloat(0x1002, curve[i].y) &&
              w.EndContainer(0x2000)))
            return false;
    }
    return true;
}

// Accepts the two coordinates in either order; a missing one stays 0. The values are returned as
// read, so the caller has to check them.
LPointTemplate<float> ReadCurvePoint(LSDFReader<LInputStreamFile>& reader, Chunk& chunk)
{
    float x = 0.0f, y = 0.0f;
    for (Iterator p(reader, chunk); p.IsValid(); p.Next()) {
        if (p.GetId() == 0x1001)
            lsp::ReadRaw32(p.Current(), x);
        else if (p.GetId() == 0x1002)
            lsp::ReadRaw32(p.Current(), y);
    }
    return LPointTemplate<float>(x, y);
}

void CopyCurvePoints(const L2DPointLine<float>& from, L2DPointLine<float>& to)
{
    // A newly made LSPEqPointLine already holds two default points, which would otherwise stay
    // among the copied ones.
    to.Clear();
    for (uint64_t i = 0; i < from.GetCount(); ++i)
        to.AddPoint(from[i].x, from[i].y);
}

}  // namespace lspeq

namespace {

// The preset number of the band and visual equalisers: container 0x1006 holding int 0x1007, left
// out for -1.
bool SavePresetNumber(LSDFWriter<LOutputStreamFile>& w, int preset)
{
    // For -1 nothing is written and the call still counts as success.
    return preset == -1 || (w.StartContainer(0x1006) && w.WriteInt(0x1007, preset) && w.EndContainer(0x1006));
}

void LoadPresetNumber(LSDFReader<LInputStreamFile>& reader, Chunk& chunk, int& preset)
{
    // Without a 0x1007 chunk the caller's number stays as it was.
    for (Iterator p(reader, chunk); p.IsValid(); p.Next())
        if (p.GetId() == 0x1007)
            lsp::ReadRaw32(p.Current(), preset);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Band equalisers

LSPEqBand::LSPEqBand()
{
    bands.SetSize(kMaxBands);
    for (auto& b : bands) b = LEqBand();
    SetupBandData();
}

// Gives access to the band in place, so a change through the pointer is a change of the equaliser.
// An index past the end gives null.
LEqBand* LSPEqBand::GetBand(unsigned long index) { return index < bands.count ? &bands[index] : nullptr; }

void LSPEqBand::AddBand(unsigned long n)
{
    // A list read from a file may already hold more than 20 bands: then nothing is added.
    const unsigned long room = bands.count < kMaxBands ? kMaxBands - bands.count : 0;
    // With 18 bands, a request for 5 adds 2.
    const unsigned long add = std::min(n, room);
    for (unsigned long i = 0; i < add; ++i)
        bands.Add(LEqBand());
    SetupBandData();
}

void LSPEqBand::DeleteBand(unsigned long n)
{
    // Bands go from the end of the list; the limit keeps the unsigned subtraction from wrapping
    // when n exceeds the count.
    bands.SetSize(bands.count - std::min<uint64_t>(n, bands.count));
    SetupBandData();
}

// Spreads the centre frequencies anew for the current number of bands, while gains and widths
// stay. Frequencies set by hand or loaded are lost, so it runs when bands are added or deleted but
// not after loading.
void LSPEqBand::SetupBandData()
{
    LArray<int> freqs;
    LEqDisplayFreqsInitDefaults(freqs, static_cast<unsigned long>(bands.count));
    for (uint64_t i = 0; i < bands.count; ++i)
        bands[i].nFrequency = freqs[i];
}

void LSPEqBand::BuildCurve(double rate, double* curve) const
{
    lspeq::GaussianBandsToCurve(bands.data, bands.count, rate, curve);
}

LSoundSource LSPEqBand::OpenSource(LSoundSource& input)
{
    LSPEq eq;
    BuildCurve(lspeq::CurveRate(input), eq.arCurve);
    // The filter is designed while the source is being constructed, so the source does not need
    // the local eq afterwards.
    return eq.OpenSource(input);
}

bool LSPEqBand::SaveToSDF(LSDFWriter<LOutputStreamFile>& w) const
{
    // The container id comes from RecordId, and loading looks for the same id, so band equalisers
    // that differ in it pass over each other's records.
    const unsigned short id = RecordId();
    if (!w.StartContainer(id) || !SaveBaseRecord(w) || !SavePresetNumber(w, nPreset))
        return false;
    for (const LEqBand& b : bands) {
        if (!(w.StartContainer(0x0999) && w.WriteInt(0x1001, b.nFrequency) && w.WriteInt(0x1002, b.nGain) &&
              w.WriteFloat(0x1003, b.fWidth) && w.EndContainer(0x0999)))
            return false;
    }
    return w.EndContainer(id);
}

// Runs the iterator to its end. If several records carry this id, each replaces the bands of the
// one before, so the last wins.
void LSPEqBand::LoadFromSDF(LSDFReader<LInputStreamFile>& reader, Iterator& it)
{
    for (; it.IsValid(); it.Next()) {
        if (it.GetId() != RecordId())
            continue;
        // Emptied only once a matching record is found, so a file without one leaves the present
        // bands in place.
        bands.Empty();
        Iterator inner(reader, it.Current());
        for (; inner.IsValid(); inner.Next()) {
            const unsigned short id = inner.GetId();
            if (id == 0x1000) {
                LoadBaseRecord(reader, inner);
            } else if (id == 0x1006) {
                LoadPresetNumber(reader, inner.Current(), nPreset);
            } else if (id == 0x0999) {
                // Fields missing from the record keep the defaults of a new band.
                LEqBand band;
                Iterator b(reader, inner.Current());
                for (; b.IsValid(); b.Next()) {
                    if (b.GetId() == 0x1001)
                        lsp::ReadRaw32(b.Current(), band.nFrequency);
                    else if (b.GetId() == 0x1002)
                        lsp::ReadRaw32(b.Current(), band.nGain);
                    else if (b.GetId() == 0x1003)
                        lsp::ReadRaw32(b.Current(), band.fWidth);
                }
                // Frequency and width are kept as read; GaussianBandsToCurve skips a band whose
                // values give no usable width.
                band.nGain = LimitDB(band.nGain);
                bands.Add(band);
            }
        }
    }
}

void LSPEqBand::CopyBandsTo(LSPEqBand& other) const
{
    other.bands = bands;
    // The copy has the bands but counts as matching no preset.
    other.nPreset = -1;
}

void LSPParametricEqBand::GetName(char* out) const { lsp::CopyName(out, "Parametric EQ"); }

LSoundProcess* LSPParametricEqBand::GetNewCopy() const
{
    auto* c = new LSPParametricEqBand;
    CopyBandsTo(*c);
    return c;
}

void LSPGraphicEqBand::GetName(char* out) const { lsp::CopyName(out, "Graphic EQ"); }

LSoundProcess* LSPGraphicEqBand::GetNewCopy() const
{
    auto* c = new LSPGraphicEqBand;
    CopyBandsTo(*c);
    return c;
}

// ---------------------------------------------------------------------------------------------
// Visual EQ

LSPEqPointLine::LSPEqPointLine() : curve(128)
{
    // Two points at 0 dB draw a flat curve of 100 %.
    curve.AddPoint(10.0f, 0.0f);
    curve.AddPoint(20000.0f, 0.0f);
}

LSoundSource LSPEqPointLine::OpenSource(LSoundSource& input)
{
    // Without points there is nothing to shape, so the caller gets its own source back and no
    // filter is added.
    if (curve.GetCount() == 0)
        return input;
    LSPEq eq;
    lspeq::PointsToCurve(curve.points.data, curve.GetCount(), lspeq::CurveRate(input), eq.arCurve);
    return eq.OpenSource(input);
}

void LSPEqPointLine::GetName(char* out) const { lsp::CopyName(out, "Visual EQ"); }

LSoundProcess* LSPEqPointLine::GetNewCopy() const
{
    auto* c = new LSPEqPointLine;
    lspeq::CopyCurvePoints(curve, c->curve);
    return c;
}

// Writes its chunks straight into the container the caller has open, unlike the band equalisers,
// which wrap theirs.
bool LSPEqPointLine::SaveToSDF(LSDFWriter<LOutputStreamFile>& w) const
{
    return SaveBaseRecord(w) && SavePresetNumber(w, nPreset) && w.WriteBool(0x1003, bFlag) &&
           lspeq::SaveCurvePoints(w, curve);
}

void LSPEqPointLine::LoadFromSDF(LSDFReader<LInputStreamFile>& reader, Iterator& it)
{
    // Points are added one by one below, so the old ones go first. A file without points leaves an
    // empty curve, and OpenSource then passes its input through.
    curve.Clear();
    for (; it.IsValid(); it.Next()) {
        const unsigned short id = it.GetId();
        if (id == 0x1000) {
            LoadBaseRecord(reader, it);
        } else if (id == 0x1006) {
            LoadPresetNumber(reader, it.Current(), nPreset);
        } else if (id == 0x1003) {
            unsigned char b = 0;
            // The flag changes only if its byte could really be read.
            if (it.Current().Read(&b, 1) == 1)
                bFlag = b != 0;
        } else if (id == 0x2000) {
            const LPointTemplate<float> point = lspeq::ReadCurvePoint(reader, it.Current());
            // A frequency that is no number cannot be placed on the curve.
            if (std::isfinite(point.x))
                curve.AddPoint(point.x, LimitDB(point.y));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Point-list equaliser

LPointList::LPointList()
{
    arPoints[0] = LPointTemplate<float>(10.0f, 0.0f);
    arPoints[1] = LPointTemplate<float>(20000.0f, 0.0f);
}

// The stored count is kept as loaded and limited here at each use, so loops over arPoints stay
// inside the array and saving writes the original number back.
int LPointList::GetPointCount() const { return static_cast<int>(std::clamp<long long>(nPoints, 0, kMaxPoints)); }

int LPointList::GetBandCount() const { return std::clamp(nBands, 0, kMaxBands); }

void LPointList::MapPointListToEq(LSPEq& eq, double rate) const
{
    // Band mode needs at least three bands; with fewer, the points are drawn instead.
    if (bBandMode && GetBandCount() > 2) {
        LEqBand b[kMaxBands];
        for (int i = 0; i < GetBandCount(); ++i) {
            b[i].nFrequency = arBands[i].nFrequency;
            b[i].nGain = LimitDB(arBands[i].nGain);
            b[i].fWidth = arBands[i].fWidth;
        }
        lspeq::GaussianBandsToCurve(b, static_cast<size_t>(GetBandCount()), rate, eq.arCurve);
        return;
    }
    // The points as stored may hold anything: place only finite ones, with their gains limited.
    LPointTemplate<float> pts[kMaxPoints];
    // Counts the points kept. Skipped ones leave no holes in pts, and if none remain the curve
    // stays as the caller set it.
    int n = 0;
    for (int i = 0; i < GetPointCount(); ++i)
        if (std::isfinite(arPoints[i].x))
            pts[n++] = LPointTemplate<float>(arPoints[i].x, LimitDB(arPoints[i].y));
    lspeq::PointsToCurve(pts, static_cast<size_t>(n), rate, eq.arCurve);
}

LSoundSource LSPPointListEq::OpenSource(LSoundSource& input)
{
    LSPEq eq;
    list.MapPointListToEq(eq, lspeq::CurveRate(input));
    return eq.OpenSource(input);
}

void LSPPointListEq::GetName(char* out) const { lsp::CopyName(out, "Equalizer"); }

LSoundProcess* LSPPointListEq::GetNewCopy() const
{
    auto* c = new LSPPointListEq;
    c->list = list;
    return c;
}

bool LSPPointListEq::SaveToSDF(LSDFWriter<LOutputStreamFile>& w) const
{
    // Points and bands are written as raw memory, so a change to either type's size would make
    // stored files unreadable. The arrays go out whole, whatever the counts say.
    static_assert(sizeof(LPointList::Band) == 12 && sizeof(LPointTemplate<float>) == 8, "stored layouts");
    return SaveBaseRecord(w) && w.WriteInt(0x2000, static_cast<int>(list.nPoints)) &&
           w.WriteBlob(0x2001, list.arBlock, sizeof list.arBlock) &&
           w.WriteBlob(0x2002, reinterpret_cast<const unsigned char*>(list.arPoints), sizeof list.arPoints) &&
           w.WriteBool(0x2003, list.bFlag) && w.WriteInt(0x2004, list.nBands) &&
           w.WriteBlob(0x2005, reinterpret_cast<const unsigned char*>(list.arBands), sizeof list.arBands) &&
           w.WriteInt(0x2006, list.nValue1) && w.WriteInt(0x2007, list.nValue2) && w.WriteBool(0x2008, list.bBandMode);
}

void LSPPointListEq::LoadFromSDF(LSDFReader<LInputStreamFile>& reader, Iterator& it)
{
    // A short count or 16-bit value takes the value of the previous of these three chunks.
    int last = 0;
    // If 0x2000 held 5 and the payload of 0x2006 is too short, nValue1 becomes 5 as well.
    auto readCarried = [&last](Chunk& c) {
        lsp::ReadRaw32(c, last);
        return last;
    };
    // Never reads more than the field holds or the chunk has left; after a short blob the rest of
    // the field keeps its old bytes.
    auto readBlob = [](Chunk& c, void* field, size_t size) {
        c.Read(field, std::min<unsigned long long>(size, c.GetRemaining()));
    };
    for (; it.IsValid(); it.Next()) {
        Chunk& c = it.Current();
        switch (it.GetId()) {
        case 0x1000: LoadBaseRecord(reader, it); break;
        case 0x2000: list.nPoints = readCarried(c); break;
        case 0x2001: readBlob(c, list.arBlock, sizeof list.arBlock); break;
        case 0x2002: readBlob(c, list.arPoints, sizeof list.arPoints); break;
        case 0x2003: {
            unsigned char b = 0;
            if (c.Read(&b, 1) == 1) list.bFlag = b != 0;
            break;
        }
        // Not part of the carried values: a short payload leaves the band count alone.
        case 0x2004: lsp::ReadRaw32(c, list.nBands); break;
        case 0x2005: readBlob(c, list.arBands, sizeof list.arBands); break;
        case 0x2006: list.nValue1 = static_cast<unsigned short>(readCarried(c)); break;
        case 0x2007: list.nValue2 = static_cast<unsigned short>(readCarried(c)); break;
        case 0x2008: {
            unsigned char b = 0;
            if (c.Read(&b, 1) == 1) list.bBandMode = b != 0;
            break;
        }
        default: break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Simple equalisers

bool LSPEqBandInfo::SaveToSDF(LSDFWriter<LOutputStreamFile>& w) const
{
    // The loader expects these three chunks in exactly this order.
    return w.WriteInt(0x2002, nFrequency) && w.WriteInt(0x2003, dbGain.GetValue()) && w.WriteFloat(0x2004, fQ);
}

// Takes up to three chunks and moves past each one it has used. At the first unexpected id it
// stops, leaving the iterator there and the remaining fields at their earlier values.
void LSPEqBandInfo::LoadFromSDF(Iterator& it)
{
    if (!it.IsValid() || it.GetId() != 0x2002)
        return;
    lsp::ReadRaw32(it.Current(), nFrequency);
    it.Next();
    if (!it.IsValid() || it.GetId() != 0x2003)
        return;
    int gain = dbGain.GetValue();
    lsp::ReadRaw32(it.Current(), gain);
    // Limited before the cast, so 300 becomes 127 instead of wrapping round to 44.
    dbGain = LdB<signed char>(static_cast<signed char>(LimitDB(gain)));
    it.Next();
    if (!it.IsValid() || it.GetId() != 0x2004)
        return;
    lsp::ReadRaw32(it.Current(), fQ);
    it.Next();
}

LSoundSource LSPEqSimple::OpenSource(LSoundSource& input)
{
    // One source runs every band in list order.
    if (!bands.head) return input;
    auto* eq = new LSRCParametricEq(input, bands.head->dbGain, bands.head->nFrequency, bands.head->fQ);
    for (const LSPEqBandInfo* b = bands.head->next; b; b = b->next) eq->AddBand(b->dbGain, b->nFrequency, b->fQ);
    return LSoundSource(eq);
}

void LSPEqSimple::CopyBandsTo(LSPEqSimple& other) const
{
    other.bands.Clear();
    LListAddIterator<LSPEqBandInfo> out(other.bands);
    for (const LSPEqBandInfo* b = bands.head; b; b = b->next)
        out.Add(new LSPEqBandInfo(b->nFrequency, b->dbGain, b->fQ));
}

LSoundProcess* LSPEqSimple::GetNewCopy() const
{
    auto* c = new LSPEqSimple;
    CopyBandsTo(*c);
    return c;
}

bool LSPEqSimple::SaveToSDF(LSDFWriter<LOutputStreamFile>& w) const
{
    if (!SaveBaseRecord(w) || !w.WriteInt(0x2000, static_cast<int>(bands.Count())))
        return false;
    for (const LSPEqBandInfo* b = bands.head; b; b = b->next)
        if (!b->SaveToSDF(w))
            return false;
    return true;
}

// Finds bands by their ids and does not use the stored count.
void LSPEqSimple::LoadFromSDF(LSDFReader<LInputStreamFile>& reader, Iterator& it)
{
    bands.Clear();
    while (it.IsValid()) {
        const unsigned short id = it.GetId();
        if (id == 0x2002) {
            // The band takes its chunks and leaves the iterator on the first one it did not take.
            auto* band = new LSPEqBandInfo;
            band->LoadFromSDF(it);
            // Adding at the head reverses the file's order, which LSPEqSimple3Band relies on when
            // it takes its gains back.
            bands.AddHead(band);
            // The band has already moved the iterator, by at least its 0x2002 chunk, so a further
            // Next would skip a chunk.
            continue;
        }
        if (id == 0x1000)
            LoadBaseRecord(reader, it);
        it.Next();
    }
}

// The older flat layout: the band count, then frequency, gain and Q of each band in consecutive
// chunks, whatever their ids.
void LSPEqSimple::LoadFromSDF(Iterator& it)
{
    bands.Clear();
    if (!it.IsValid())
        return;
    int count = 0;
    lsp::ReadRaw32(it.Current(), count);
    it.Next();
    // A count that is too large ends with the chunks, and a negative one gives no bands.
    for (int i = 0; i < count && it.IsValid(); ++i) {
        auto* band = new LSPEqBandInfo;
        lsp::ReadRaw32(it.Current(), band->nFrequency);
        int gain = 0;
        // The gain is replaced only when a full value was read; otherwise the new band keeps its
        // default.
        if (it.Next() && it.IsValid() && lsp::ReadRaw32(it.Current(), gain))
            band->dbGain = LdB<signed char>(static_cast<signed char>(LimitDB(gain)));
        if (it.Next() && it.IsValid())
            lsp::ReadRaw32(it.Current(), band->fQ);
        bands.AddHead(band);
        it.Next();
    }
}

constexpr int LSPEqSimple3Band::kFrequencies[3];

LSPEqSimple3Band::LSPEqSimple3Band() { RebuildBands(); }

// The array of gains is the master copy and the list is derived from it, so every change to
// arGains must be followed by this call. The bands are listed from index 2 down to 0.
void LSPEqSimple3Band::RebuildBands()
{
    bands.Clear();
    LListAddIterator<LSPEqBandInfo> out(bands);
    for (int i = 2; i >= 0; --i)
        out.Add(new LSPEqBandInfo(kFrequencies[i], arGains[i], kQ));
}

// Expects the list as a loader leaves it, reversed against RebuildBands, so the head belongs to
// index 0. Gains without a band keep their value, and the rebuild puts the fixed frequencies and Q
// back in place of those from the file.
void LSPEqSimple3Band::TakeGainsFromBands()
{
    const LSPEqBandInfo* b = bands.head;
    // Gains read from a file are limited to the parameter's range.
    for (int i = 0; i < 3 && b; ++i, b = b->next)
        arGains[i] = LdB<signed char>(lsp::Clamp<signed char>(b->dbGain.GetValue(), kMinDB, kMaxDB));
    RebuildBands();
}

LSoundSource LSPEqSimple3Band::OpenSource(LSoundSource& input)
{
    // Makes the gains count even if the list was altered since the last rebuild.
    RebuildBands();
    return LSPEqSimple::OpenSource(input);
}

void LSPEqSimple3Band::GetName(char* out) const { lsp::CopyName(out, "3 Band Equalizer"); }

LSoundProcess* LSPEqSimple3Band::GetNewCopy() const
{
    auto* c = new LSPEqSimple3Band;
    for (int i = 0; i < 3; ++i) c->arGains[i] = arGains[i];
    // The constructor built the copy's list from default gains, so it has to be built again.
    c->RebuildBands();
    return c;
}

void LSPEqSimple3Band::SetParameterByIndex(int index, void* value)
{
    if (index < 0 || index > 2 || !value)
        return;
    // The caller must pass a pointer to an LdB<signed char>; the type behind the void pointer is
    // not checked.
    const signed char v = static_cast<LdB<signed char>*>(value)->GetValue();
    arGains[index] = LdB<signed char>(lsp::Clamp<signed char>(v, kMinDB, kMaxDB));
    RebuildBands();
}

void LSPEqSimple3Band::GetParameterByIndex(int index, LSoundProcessParameter* out)
{
    if (index < 0 || index > 2 || !out)
        return;
    char name[260];
    std::snprintf(name, sizeof name, "Gain (%d Hz)", kFrequencies[index]);
    out->Init<LdB<signed char>>(LSPP_DB, LdB<signed char>(kMinDB), LdB<signed char>(kMaxDB), name, "dB");
    out->Value<LdB<signed char>>() = arGains[index];
}

void LSPEqSimple3Band::LoadFromSDF(LSDFReader<LInputStreamFile>& reader, Iterator& it)
{
    LSPEqSimple::LoadFromSDF(reader, it);
    TakeGainsFromBands();
}

void LSPEqSimple3Band::LoadFromSDF(Iterator& it)
{
    LSPEqSimple::LoadFromSDF(it);
    TakeGainsFromBands();
}

void LSPEqSimple3Band::ResetToDefault()
{
    for (auto& g : arGains) g = LdB<signed char>(0);
    RebuildBands();
}
