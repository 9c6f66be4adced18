// ctest-labels: effects acceptance
// The equaliser descriptors: band lists and their re-spacing, the Gaussian and piecewise-linear
// curves (the Gaussian one against python3), the point-list record with its fixed arrays, the simple
// and 3-band equalisers with their reversed band order, and every record's round trip.
#include <gtest/gtest.h>

#include <llib/effects/leqdisplayfreqs.h>
#include <llib/effects/lspequalizers.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "effectfixtures.h"
#include "spectralfixtures.h"
#include "testsupport.h"

using namespace fxtest;

namespace {

// Turns a gain in dB into the percent scale the curves use: 0 dB is 100, -6 dB about 50.12 and +6
// dB about 199.53.
double Percent(double dB) { return std::pow(10.0, dB / 20.0) * 100.0; }

// Writes one record, reads it back through the chain loader and casts the result. A record that
// loads as some other class gives null, so callers check the pointer before using it. The holder
// is the caller's and has to stay in scope as long as the pointer is used.
template <class T>
T* LoadAs(qtest::TempDir& dir, int type, const std::function<bool(LSDFWriter<LOutputStreamFile>&)>& record,
          LSoundProcessMulti& holder)
{
    return dynamic_cast<T*>(LoadOne(dir / "r.quelor", type, record, holder));
}

// Saves the effect under its own type number, so the loader picks the class from the same number a
// real chain would carry. A wrong number in the effect shows up as a null result.
template <class T>
T* RoundTrip(qtest::TempDir& dir, const LSoundProcess& effect, LSoundProcessMulti& holder)
{
    return LoadAs<T>(dir, effect.GetSoundProcessType(), [&](auto& w) { return effect.SaveToSDF(w); }, holder);
}

// Neighbouring frequencies are about a factor of 1.414 apart, half an octave, as from 8740 to
// 12360.
const int kDefault20[20] = {24, 34, 48, 68, 96, 136, 193, 273, 386, 546, 772, 1092, 1545, 2185, 3090, 4370, 6180, 8740, 12360, 17480};

}  // namespace

// Both band equalisers have to start from the same state, so one loop checks them through the
// common base. Only the name and the bandwidth flag differ.
TEST(BandEqualizer, NewEqualisersAreFlatAtTheDefaultFrequencies)
{
    LSPGraphicEqBand g;
    LSPParametricEqBand p;
    for (LSPEqBand* eq : {static_cast<LSPEqBand*>(&g), static_cast<LSPEqBand*>(&p)}) {
        ASSERT_EQ(eq->GetBandsCount(), 20u);
        for (unsigned long i = 0; i < 20; ++i) {
            EXPECT_EQ(eq->GetBand(i)->nFrequency, kDefault20[i]);
            EXPECT_EQ(eq->GetBand(i)->nGain, 0);
            EXPECT_EQ(eq->GetBand(i)->fWidth, 5.0f);
        }
        // The index just past the last band gives null, not a stale or clamped band.
        EXPECT_EQ(eq->GetBand(20), nullptr);
        std::vector<double> curve(LSPEq::kPoints);
        eq->BuildCurve(44100, curve.data());
        // Exact comparison works here: with all gains 0 the sum is 0 dB and 10 to the power 0 is
        // exactly 1, so 100 percent carries no rounding.
        for (double v : curve) ASSERT_EQ(v, 100.0);
        EXPECT_EQ(eq->GetEditorType(), 3);
    }
    EXPECT_FALSE(g.IsShowBandWidth());
    EXPECT_TRUE(p.IsShowBandWidth());
    EXPECT_EQ(Name(g), "Graphic EQ");
    EXPECT_EQ(Name(p), "Parametric EQ");

    // Opening a flat one passes the signal through the FFT filter unchanged.
    auto sine = Sine(20000, 2, 500, 0.5);
    LSoundSource in = MemSource(sine, 2);
    LSoundSource out = g.OpenSource(in);
    auto got = Pull(out, 20000);
    // The signal goes through a forward and an inverse transform, so it comes back within rounding
    // and not bit for bit.
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], sine[i], 2e-6) << i;
}

// Follows the band count through 20, 18, 20, 17, 0 and 1. Adding or deleting spreads the
// frequencies anew over the bands that remain, while the gains stay with their positions.
TEST(BandEqualizer, AddingAndDeletingBandsRespacesThem)
{
    LSPGraphicEqBand eq;
    eq.DeleteBand(2);
    ASSERT_EQ(eq.GetBandsCount(), 18u);
    // Marks the first band, so the check after the next call can tell respacing, which keeps
    // gains, from building the list anew.
    eq.GetBand(0)->nGain = 7;
    // Only two places are free after the deletion, so two of the five bands asked for are added.
    eq.AddBand(5);
    EXPECT_EQ(eq.GetBandsCount(), 20u) << "no more than 20";
    EXPECT_EQ(eq.GetBand(0)->nGain, 7);
    EXPECT_EQ(eq.GetBand(19)->nFrequency, 17480);
    eq.DeleteBand(3);
    ASSERT_EQ(eq.GetBandsCount(), 17u);
    LArray<int> f17;
    // The expected layout for 17 bands comes from the library's own spacing helper, which ties the
    // equaliser to the frequencies that helper hands out.
    LEqDisplayFreqsInitDefaults(f17, 17);
    for (unsigned long i = 0; i < 17; ++i) EXPECT_EQ(eq.GetBand(i)->nFrequency, f17[i]) << i;
    // Asking for more than the 17 bands present empties the list. The count is unsigned, so a
    // plain subtraction would wrap to a huge number.
    eq.DeleteBand(100);
    EXPECT_EQ(eq.GetBandsCount(), 0u);
    // Adding has to work from an empty list too, where there is no band left to copy from or space
    // against.
    eq.AddBand(1);
    EXPECT_EQ(eq.GetBandsCount(), 1u);
}

TEST(BandEqualizer, GaussianCurveAgreesWithPython)
{
    LSPParametricEqBand eq;
    // Leaves three of the 20 bands, which are then overwritten whole, so the spacing done by the
    // deletion has no effect on the curve.
    eq.DeleteBand(17);
    // The fields run gain, frequency, width here, while the bands of the point list further down
    // start with the frequency.
    eq.bands[0] = LEqBand{6, 250, 2.0f};
    eq.bands[1] = LEqBand{-12, 3000, 8.0f};
    eq.bands[2] = LEqBand{3, 12000, 1.5f};
    const double rate = 48000;
    std::vector<double> curve(LSPEq::kPoints);
    eq.BuildCurve(rate, curve.data());
    // Each band is a bell in dB, and the bells are summed before the change to percent. Frequency
    // divided by width is the full width at half the gain: 250 Hz with width 2 gives 125 Hz, so
    // the 6 dB band is down to 3 dB at 187.5 and 312.5 Hz. Bin k lies at k x 48000 / 4098 Hz,
    // which puts the last one, 2048, at about 23988 Hz, just below half the rate.
    const char* script = R"PY(
import math, struct, sys
bands = [(6, 250, 2.0), (-12, 3000, 8.0), (3, 12000, 1.5)]
out = []
for k in range(2049):
    f = k * 48000 / 4098
    db = sum(g * math.exp(-(f - c) ** 2 / ((c / w) ** 2 / (4 * math.log(2)))) for g, c, w in bands)
    out.append(10 ** (db / 20) * 100)
sys.stdout.buffer.write(struct.pack('<2049d', *out))
)PY";
    auto r = qtest::Run({"python3", "-c", script});
    ASSERT_EQ(r.status, 0) << r.err;
    // Checked before the bytes are read as doubles, since the loop below indexes the output
    // without a bound of its own.
    ASSERT_EQ(r.out.size(), 2049 * sizeof(double));
    const double* ref = reinterpret_cast<const double*>(r.out.data());
    // The tolerance is relative, so bins deep in the -12 dB dip are held to the same precision as
    // the boosted ones.
    for (int k = 0; k < LSPEq::kPoints; ++k) ASSERT_NEAR(curve[k], ref[k], 1e-9 * ref[k]) << k;

    // Bands whose spread cannot be formed add nothing instead of poisoning the curve.
    eq.bands[0] = LEqBand{6, 0, 5.0f};
    // Put into the formula above, frequency 0 means a spread of zero and 0/0 at bin 0, width 0 an
    // infinite spread that would lift the whole curve by 6 dB, and a NaN width a curve of NaN.
    // Each of the three has to be left out for the curve to stay at 100.
    eq.bands[1] = LEqBand{6, 1000, 0.0f};
    eq.bands[2] = LEqBand{6, 1000, NAN};
    eq.BuildCurve(rate, curve.data());
    for (double v : curve) ASSERT_EQ(v, 100.0);
}

// Covers three ways to get an equaliser: from its own saved record, from a copy in memory, and
// from a hand-written record with more bands than the editor allows.
TEST(BandEqualizer, RecordsKeepBandsAndPresetAndReadPastTwenty)
{
    qtest::TempDir dir;
    LSPParametricEqBand eq;
    eq.bands[3].nGain = -7;
    eq.bands[3].fWidth = 2.5f;
    eq.SetPreset(4);
    LSoundProcessMulti h;
    auto* back = RoundTrip<LSPParametricEqBand>(dir, eq, h);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetIndexInPreset(), 4);
    ASSERT_EQ(back->GetBandsCount(), 20u);
    EXPECT_EQ(back->bands[3].nGain, -7);
    EXPECT_EQ(back->bands[3].fWidth, 2.5f);
    EXPECT_EQ(back->bands[19].nFrequency, 17480);

    // The caller owns the new copy, hence the unique_ptr.
    std::unique_ptr<LSoundProcess> copy(eq.GetNewCopy());
    auto* c = dynamic_cast<LSPParametricEqBand*>(copy.get());
    ASSERT_TRUE(c);
    // A copy keeps the bands but drops the link to the preset, while the record read back above
    // keeps it.
    EXPECT_EQ(c->GetIndexInPreset(), -1);
    EXPECT_EQ(c->bands[3].nGain, -7);

    // A graphic record with 25 bands (gains beyond the dB range), read without a limit; adding
    // bands to it then adds none instead of wrapping the room left below zero.
    LSoundProcessMulti h2;
    auto* g = LoadAs<LSPGraphicEqBand>(dir, 11,
                                       [](auto& w) {
                                           if (!w.StartContainer(0x1005) || !WriteBase(w, false)) return false;
                                           // Band i gets 100 x i Hz. The width chunk is left out
                                           // on purpose, and the first gain of 100000 is far
                                           // outside a signed byte.
                                           for (int i = 0; i < 25; ++i)
                                               if (!(w.StartContainer(0x0999) && w.WriteInt(0x1001, 100 * i) &&
                                                     w.WriteInt(0x1002, i == 0 ? 100000 : -3) &&
                                                     w.EndContainer(0x0999)))
                                                   return false;
                                           return w.EndContainer(0x1005);
                                       },
                                       h2);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->GetBandsCount(), 25u);
    EXPECT_EQ(g->bands[0].nGain, 127);
    EXPECT_EQ(g->bands[1].fWidth, 5.0f) << "width missing: the default";
    // The frequencies stay as stored, 24 x 100 = 2400, so reading does not respace the bands the
    // way adding and deleting do.
    EXPECT_EQ(g->bands[24].nFrequency, 2400);
    EXPECT_EQ(g->GetIndexInPreset(), -1);
    g->AddBand(3);
    EXPECT_EQ(g->GetBandsCount(), 25u);
}

// Works on the curve function directly with point lists of two and one entries, then checks that
// an equaliser without points hands its input on.
TEST(VisualEqualizer, PiecewiseLinearCurves)
{
    LSPEqPointLine eq;
    ASSERT_EQ(eq.curve.GetCount(), 2u);
    // The -1 is a value no curve can produce, so a bin the function fails to write is noticed.
    std::vector<double> curve(LSPEq::kPoints, -1.0);
    lspeq::PointsToCurve(eq.curve.points.data, eq.curve.GetCount(), 44100, curve.data());
    for (double v : curve) ASSERT_EQ(v, 100.0);

    // (1000 Hz, -6 dB) to (5000 Hz, +6 dB) at 44100: bin(f) = trunc(f x 2 / 44100 x 2049).
    eq.curve.Clear();
    // The higher frequency is added first, so the curve comes out right only if AddPoint keeps the
    // list sorted.
    eq.curve.AddPoint(5000, 6);
    eq.curve.AddPoint(1000, -6);
    lspeq::PointsToCurve(eq.curve.points.data, eq.curve.GetCount(), 44100, curve.data());
    // The ramp starts 10 Hz below the first point: 990 x 2 / 44100 x 2049 = 91.996, cut to 91,
    // where 1000 Hz itself would give 92. The end uses the point's own frequency: 464.6, cut to
    // 464.
    const int start = 91, end = 464;  // bin(990), bin(5000)
    // The ends are held as float because the expected values below are worked out in single
    // precision.
    const float lo = static_cast<float>(Percent(-6)), hi = static_cast<float>(Percent(6));
    for (int k = 0; k < start; ++k) ASSERT_FLOAT_EQ(curve[k], lo) << k;
    // The line is straight in percent, not in dB. Each bin adds about 0.4, so bin 277, halfway
    // along, is near 124.6 percent or +1.9 dB, where a line in dB would pass through 0.
    for (int k = start; k < end; ++k) ASSERT_FLOAT_EQ(curve[k], lo + (k - start) * (hi - lo) / (end - start)) << k;
    for (int k = end; k < LSPEq::kPoints; ++k) ASSERT_FLOAT_EQ(curve[k], hi) << k;

    // One point: flat at its gain. None: the input passes unchanged.
    eq.curve.Clear();
    eq.curve.AddPoint(3000, -20);
    lspeq::PointsToCurve(eq.curve.points.data, 1, 44100, curve.data());
    for (double v : curve) ASSERT_FLOAT_EQ(v, 10.0f);
    eq.curve.Clear();
    LSoundSource in = MemSource(std::vector<float>(10, 0.5f), 1);
    // Compares the pointers: the very same source object comes back, with no filter wrapped around
    // it.
    EXPECT_EQ(eq.OpenSource(in).Get(), in.Get());
}

// Checks the point list through a saved record and a copy, then a hand-written record whose points
// break the order the curve needs.
TEST(VisualEqualizer, RecordsAndCopies)
{
    qtest::TempDir dir;
    LSPEqPointLine eq;
    // These two join the two points a new equaliser starts with, which makes the four expected
    // below.
    eq.curve.AddPoint(500, -3);
    eq.curve.AddPoint(500, 2);  // equal frequency: after the first
    eq.bFlag = true;
    eq.SetPreset(2);
    LSoundProcessMulti h;
    auto* back = RoundTrip<LSPEqPointLine>(dir, eq, h);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->curve.GetCount(), 4u);
    for (uint64_t i = 0; i < 4; ++i) EXPECT_EQ(back->curve[i], eq.curve[i]) << i;
    EXPECT_TRUE(back->bFlag);
    EXPECT_EQ(back->GetIndexInPreset(), 2);
    EXPECT_EQ(back->GetEditorType(), 4);

    std::unique_ptr<LSoundProcess> copy(eq.GetNewCopy());
    auto* c = dynamic_cast<LSPEqPointLine*>(copy.get());
    ASSERT_TRUE(c);
    ASSERT_EQ(c->curve.GetCount(), 4u);
    EXPECT_EQ(c->curve[2], eq.curve[2]);

    // Points out of order are sorted on reading; a point of no number is left out.
    LSoundProcessMulti h2;
    auto* odd = LoadAs<LSPEqPointLine>(dir, 12,
                                       [](auto& w) {
                                           // Writes one point as its own container, with the
                                           // frequency in chunk 0x1001 and the gain in 0x1002.
                                           auto point = [&](float x, float y) {
                                               return w.StartContainer(0x2000) && w.WriteFloat(0x1001, x) &&
                                                      w.WriteFloat(0x1002, y) && w.EndContainer(0x2000);
                                           };
                                           return point(8000, 1) && point(NAN, 0) && point(100, 2) && point(1000, 3);
                                       },
                                       h2);
    ASSERT_TRUE(odd);
    // Four points are written and three stay. NaN compares false with every number, so such a
    // point has no place in a sorted list.
    ASSERT_EQ(odd->curve.GetCount(), 3u);
    EXPECT_EQ(odd->curve[0].x, 100);
    EXPECT_EQ(odd->curve[2].x, 8000);
}

// Runs one descriptor through its two modes and through counts outside its arrays, then checks its
// record. The steps share the same list, so each one starts from what the step before left in it.
TEST(PointListEqualizer, ModesFixedArraysAndRecords)
{
    LSPPointListEq eq;
    EXPECT_EQ(Name(eq), "Equalizer");
    // The parameter count follows the number of points, as the checks with 1000 and -5 points show
    // further down.
    EXPECT_EQ(eq.GetNumParameters(), 2);
    int w = 0, h = 0;
    eq.GetEditorSize(w, h);
    EXPECT_EQ(eq.GetEditorType(), 2);
    // Packs both sizes into one number: 500 wide and 250 high.
    EXPECT_EQ(w * 1000 + h, 500250);

    // Band mode with exactly two bands uses the point list; with three, the bands.
    eq.list.bBandMode = true;
    // The list still has its flat default points, so a curve of exactly 100 shows that the strong
    // bands set below were not used.
    eq.list.nBands = 2;
    eq.list.arBands[0] = {1000, 12, 2.0f};
    eq.list.arBands[1] = {4000, -12, 2.0f};
    eq.list.arBands[2] = {8000, 6, 2.0f};
    LSPEq curve;
    eq.list.MapPointListToEq(curve, 44100);
    for (double v : curve.arCurve) ASSERT_EQ(v, 100.0);
    eq.list.nBands = 3;
    eq.list.MapPointListToEq(curve, 44100);
    // Bin k lies at k x 44100 / 4098 Hz. 1000 Hz falls at 92.9, rounded to bin 93 or 1000.8 Hz,
    // close enough to the centre for the full 12 dB within the tolerance.
    const int k1000 = static_cast<int>(std::lround(1000 * 4098 / 44100.0));
    EXPECT_NEAR(20 * std::log10(curve.arCurve[k1000] / 100), 12.0, 0.2);

    // Counts stored beyond the fixed arrays are used only up to their sizes.
    eq.list.nBands = 99;
    // The result is not compared; the call only has to come back having used no more bands than
    // the array holds.
    eq.list.MapPointListToEq(curve, 44100);
    eq.list.bBandMode = false;
    eq.list.nPoints = 1000;
    // With a count of 1000 the whole array is in use, so every slot needs a valid point. The first
    // is then moved to 10 Hz, which keeps the frequencies in ascending order.
    for (auto& p : eq.list.arPoints) p = LPointTemplate<float>(20000, 0);
    eq.list.arPoints[0] = LPointTemplate<float>(10, 0);
    eq.list.MapPointListToEq(curve, 44100);
    EXPECT_EQ(eq.GetNumParameters(), 64);
    eq.list.nPoints = -5;
    EXPECT_EQ(eq.GetNumParameters(), 0);
    // The array still holds an earlier curve. Filled with 100 first, it passes whether the mapping
    // writes a flat curve or leaves the array alone.
    std::fill(curve.arCurve, curve.arCurve + LSPEq::kPoints, 100.0);
    eq.list.MapPointListToEq(curve, 44100);
    for (double v : curve.arCurve) ASSERT_EQ(v, 100.0) << "no points: flat";

    qtest::TempDir dir;
    LSPPointListEq full;
    // Every byte of the block differs from the others, so a shifted or shortened block cannot
    // compare equal.
    for (int i = 0; i < 256; ++i) full.list.arBlock[i] = static_cast<unsigned char>(i);
    full.list.nPoints = 3;
    full.list.arPoints[2] = LPointTemplate<float>(300, -4);
    full.list.bFlag = false;
    full.list.bBandMode = true;
    full.list.nBands = 4;
    full.list.arBands[3] = {700, 5, 3.5f};
    full.list.nValue1 = 17;
    full.list.nValue2 = 4000;
    // The chain reader drops type 9; the record itself is read here directly.
    ASSERT_TRUE(WriteChunkFile(dir / "p.quelor", [&](auto& wr) { return full.SaveToSDF(wr); }));
    // Reads whatever p.quelor holds at the time of the call, so the file has to be written first.
    // A failed ASSERT in here leaves only the lambda; the test itself runs on and fails at its
    // later checks.
    auto readRecord = [&](LSPPointListEq& into) {
        LInputStreamFile file;
        ASSERT_TRUE(file.Open((dir / "p.quelor").c_str()));
        LSDFReader<LInputStreamFile> r;
        ASSERT_TRUE(r.Open(file, kFileType));
        LSDFReaderChunkIterator<LInputStreamFile> it(r);
        into.LoadFromSDF(r, it);
    };
    LSPPointListEq back;
    readRecord(back);
    EXPECT_EQ(0, std::memcmp(back.list.arBlock, full.list.arBlock, 256));
    EXPECT_EQ(back.list.nPoints, 3);
    EXPECT_EQ(back.list.arPoints[2], full.list.arPoints[2]);
    EXPECT_FALSE(back.list.bFlag);
    EXPECT_TRUE(back.list.bBandMode);
    EXPECT_EQ(back.list.nBands, 4);
    EXPECT_EQ(back.list.arBands[3].nGain, 5);
    EXPECT_EQ(back.list.arBands[3].fWidth, 3.5f);
    EXPECT_EQ(back.list.nValue1, 17);
    EXPECT_EQ(back.list.nValue2, 4000);
    std::unique_ptr<LSoundProcess> copy(full.GetNewCopy());
    EXPECT_EQ(dynamic_cast<LSPPointListEq*>(copy.get())->list.arBands[3].nFrequency, 700);

    // A short count or 16-bit value takes the value read for the previous of those chunks.
    ASSERT_TRUE(WriteChunkFile(dir / "p.quelor", [](auto& wr) {
        // The two bool chunks are the short ones. 0x2006 comes first, with nothing read before it,
        // and gives 0; 0x2007 reads 9 properly; 0x2000 then takes over that 9 as the point count.
        // The result depends on the order of the chunks in the file.
        return wr.WriteBool(0x2006, true) && wr.WriteInt(0x2007, 9) && wr.WriteBool(0x2000, true);
    }));
    LSPPointListEq carried;
    readRecord(carried);
    EXPECT_EQ(carried.list.nValue1, 0);
    EXPECT_EQ(carried.list.nValue2, 9);
    EXPECT_EQ(carried.list.nPoints, 9);
}

// The list order decides the order in which the filters run, and a saved list comes back the other
// way round. Both facts are fixed here, along with the older flat layout.
TEST(SimpleEqualizer, BandsChainInListOrderAndReadBackReversed)
{
    qtest::TempDir dir;
    LSPEqSimple eq;
    EXPECT_EQ(Name(eq), "Unnamed Effect");
    LListAddIterator<LSPEqBandInfo> add(eq.bands);
    // The arguments are frequency in Hz, gain in dB and Q.
    add.Add(new LSPEqBandInfo(200, 6, 1.0f));
    add.Add(new LSPEqBandInfo(3000, -6, 2.0f));
    EXPECT_EQ(eq.GetNumParameters(), 2);
    LSoundSource in = MemSource(Sine(1000, 1, 100, 0.1), 1);
    LSoundSource out = eq.OpenSource(in);
    auto* cascade = dynamic_cast<LSRCParametricEq*>(out.Get());
    ASSERT_TRUE(cascade);
    EXPECT_EQ(cascade->GetBandFrequencies(), (std::vector<int>{200, 3000})) << "the bands run in list order";

    LSoundProcessMulti h;
    auto* back = RoundTrip<LSPEqSimple>(dir, eq, h);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->bands.Count(), 2u);
    // Saved as 200, 3000 and read as 3000, 200. The remaining checks make sure gain and Q move
    // together with their frequency.
    EXPECT_EQ(back->bands.head->nFrequency, 3000);
    EXPECT_EQ(back->bands.head->next->nFrequency, 200);
    EXPECT_EQ(back->bands.head->next->dbGain.value, 6);
    EXPECT_EQ(back->bands.head->fQ, 2.0f);

    // Gains beyond the dB range read as 127; a Q of 0 from a file gives a filter that passes.
    LSoundProcessMulti h2;
    auto* odd = LoadAs<LSPEqSimple>(dir, 16,
                                    [](auto& w) {
                                        // The chunks are the band count, then frequency, gain and
                                        // Q of the one band.
                                        return WriteBase(w, false) && w.WriteInt(0x2000, 1) && w.WriteInt(0x2002, 1000) &&
                                               w.WriteInt(0x2003, 200) && w.WriteFloat(0x2004, 0.0f);
                                    },
                                    h2);
    ASSERT_TRUE(odd);
    ASSERT_EQ(odd->bands.Count(), 1u);
    EXPECT_EQ(odd->bands.head->dbGain.value, 127);
    auto noise = Sine(2000, 1, 1000, 0.3);
    LSoundSource in2 = MemSource(noise, 1);
    LSoundSource out2 = odd->OpenSource(in2);
    // Bit for bit equal although the band asks for 127 dB: with a Q of 0 the gain never reaches
    // the signal.
    EXPECT_EQ(Pull(out2, 2000), noise);

    // The older flat layout: count, then three chunks per band whatever their ids.
    LSPEqSimple flat;
    ASSERT_TRUE(LoadFlat(dir / "f.quelor",
                         [](auto& w) {
                             // The ids only count upwards, so position alone gives the meaning:
                             // two bands, then 100 Hz, -3 dB, Q 1.5 and 900 Hz, 4 dB, Q 2.5. This
                             // layout comes back reversed as well.
                             return w.WriteInt(1, 2) && w.WriteInt(2, 100) && w.WriteInt(3, -3) && w.WriteFloat(4, 1.5f) &&
                                    w.WriteInt(5, 900) && w.WriteInt(6, 4) && w.WriteFloat(7, 2.5f);
                         },
                         flat));
    ASSERT_EQ(flat.bands.Count(), 2u);
    EXPECT_EQ(flat.bands.head->nFrequency, 900);
    EXPECT_EQ(flat.bands.head->next->dbGain.value, -3);
    EXPECT_EQ(flat.bands.head->next->fQ, 1.5f);
}

// The gains exist twice, as parameters and in the band list, and the two run in opposite order:
// parameter 0 is 100 Hz, the last band. The test checks that they stay in step through saving,
// loading, copying and resetting.
TEST(SimpleEqualizer, ThreeBandKeepsItsGainsInPlace)
{
    qtest::TempDir dir;
    LSPEqSimple3Band eq;
    EXPECT_EQ(Name(eq), "3 Band Equalizer");
    ASSERT_EQ(eq.GetNumParameters(), 3);
    const char* names[3] = {"Gain (100 Hz)", "Gain (900 Hz)", "Gain (2500 Hz)"};
    for (int i = 0; i < 3; ++i) {
        LSoundProcessParameter p;
        eq.GetParameterByIndex(i, &p);
        EXPECT_STREQ(p.name, names[i]);
        EXPECT_STREQ(p.unit, "dB");
        EXPECT_EQ(p.type, 4);
        EXPECT_EQ(p.Min<LdB<signed char>>().value, -127);
        EXPECT_EQ(p.Max<LdB<signed char>>().value, 12);
        EXPECT_EQ(p.Value<LdB<signed char>>().value, 0);
    }
    // The third value is above the maximum of 12 on purpose.
    LdB<signed char> g0(9), g1(-4), g2(20);
    eq.SetParameterByIndex(0, &g0);
    eq.SetParameterByIndex(1, &g1);
    eq.SetParameterByIndex(2, &g2);
    EXPECT_EQ(eq.arGains[2].value, 12) << "limited to the parameter's range";
    // Saved without ever being opened: the bands still carry the gains, in the order 2500, 900,
    // 100 Hz, with Q 10.4 in single precision.
    LSoundProcessMulti h;
    auto* back = RoundTrip<LSPEqSimple3Band>(dir, eq, h);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->arGains[0].value, 9);
    EXPECT_EQ(back->arGains[1].value, -4);
    EXPECT_EQ(back->arGains[2].value, 12);
    ASSERT_EQ(back->bands.Count(), 3u);
    EXPECT_EQ(back->bands.head->nFrequency, 2500);
    // This is 10.4 rounded to the nearest float, so the comparison can be exact.
    EXPECT_EQ(back->bands.head->fQ, 10.399999618530273f);

    // A gain chunk of 200 reads as 127 into the band, then to the parameter's 12 dB.
    LSoundProcessMulti h2;
    auto* loud = LoadAs<LSPEqSimple3Band>(dir, 17,
                                          [](auto& w) {
                                              return WriteBase(w, false) && w.WriteInt(0x2000, 1) && w.WriteInt(0x2002, 100) &&
                                                     w.WriteInt(0x2003, 200) && w.WriteFloat(0x2004, 10.4f);
                                          },
                                          h2);
    ASSERT_TRUE(loud);
    EXPECT_EQ(loud->arGains[0].value, 12);
    // The record has no band for 900 Hz, so that gain reads as 0.
    EXPECT_EQ(loud->arGains[1].value, 0);

    LSoundSource in = MemSource(Sine(1000, 1, 100, 0.1), 1);
    LSoundSource out = back->OpenSource(in);
    auto* cascade = dynamic_cast<LSRCParametricEq*>(out.Get());
    ASSERT_TRUE(cascade);
    // Calling back() on an empty vector is undefined, so the test has to stop here if no band was
    // opened.
    ASSERT_FALSE(cascade->GetBandFrequencies().empty());
    EXPECT_EQ(cascade->GetBandFrequencies().back(), 100) << "100 Hz is the last band run";

    std::unique_ptr<LSoundProcess> copy(back->GetNewCopy());
    EXPECT_EQ(dynamic_cast<LSPEqSimple3Band*>(copy.get())->arGains[1].value, -4);
    back->ResetToDefault();
    EXPECT_EQ(back->arGains[0].value, 0);
    // The head is the 2500 Hz band, which held 12 dB before, so the reset reaches the band list
    // and not just the parameters.
    EXPECT_EQ(back->bands.head->dbGain.value, 0);
}
