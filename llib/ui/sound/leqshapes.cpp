/*
 * Turns a named equaliser shape and a few numbers into gains for a band equaliser or points for a
 * curve equaliser. A shape's value set comes from ForShape, is filled by Load or Set, and is
 * turned by ParamsOf into plain parameters. ApplyToBands then asks BandGain for the gain at each
 * band's frequency, while ApplyToCurve takes its corners from ShapePoints. Field ids tie the value
 * sets to ParamsOf, so both must change together. Ready-made presets bypass the shapes and are
 * written straight into an equaliser.
 */
#include <llib/ui/sound/leqshapes.h>

#include <llib/data/lsettings.h>
#include <llib/effects/lspequalizers.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Entry 0 is the prompt of a list and no shape; the other eight match the range 1 to 8 that
// ApplyToBands and ApplyToCurve accept.
const char* const kEqShapeNames[9] = {"Select Preset", "Band Pass", "Band Stop/Cut", "High Pass", "Low Pass",
                                      "Notch",         "Boost",     "High Pass Shelf", "Low Pass Shelf"};

namespace {

// Setting the defaults here gives values one entry per field, which Load, Store, Set and Get rely
// on when they index both with the same number.
LEqShapeValues Make(const char* section, std::vector<LEqShapeField> fields) {
    LEqShapeValues v;
    v.section = section;
    v.fields = std::move(fields);
    v.ResetDefaults();
    return v;
}

}  // namespace

// Three shapes share the same section and field ids but have their own keys, so each remembers its
// own numbers. A kind other than band stop or boost gets the band pass keys.
LEqShapeValues LEqShapeValues::BandPass(int kind) {
    static const char* const keys[3][4] = {
        {"BandPassFrequencyStart", "BandPassFrequencyEnd", "BandPassSlope", "BandPassAmp"},
        {"BandStopFrequencyStart", "BandStopFrequencyEnd", "BandStopSlope", "BandStopAmp"},
        {"BoostFrequencyStart", "BoostFrequencyEnd", "BoostSlope", "BoostAmp"}};
    const int k = kind == kEqShapeBandStop ? 1 : kind == kEqShapeBoost ? 2 : 0;
    return Make("LEQBandPassDlg", {{keys[k][0], 8000, 101, 0, 20000, 50},
                                   {keys[k][1], 12000, 104, 0, 20000, 50},
                                   {keys[k][2], 1000, 107, 0, 20000, 50},
                                   {keys[k][3], 20, 110, 0, k == 2 ? 20 : 60, 1}});
}

LEqShapeValues LEqShapeValues::Notch() {
    return Make("LEQNotchDlg", {{"FrequencyStart", 9750, 101, 0, 20000, 50}, {"FrequencyEnd", 10250, 104, 0, 20000, 50}});
}

// Id 107 is the slope here but the amplitude in HighShelf, so an id has meaning only together with
// its shape.
LEqShapeValues LEqShapeValues::HighPass() {
    return Make("LEQHighPassDlg", {{"Frequency", 4000, 103, 0, 20000, 50}, {"Slope", 1000, 107, 0, 20000, 50}});
}

LEqShapeValues LEqShapeValues::HighShelf() {
    return Make("LEQHighShelfDlg", {{"Frequency", 4000, 101, 0, 20000, 50},
                                    {"Slope", 1000, 104, 0, 20000, 50},
                                    {"Amplitude", 20, 107, 0, 60, 1}});
}

// High and low pass share one set, stored under the same keys, and so do the two shelves, which
// take the default branch along with unknown shapes.
LEqShapeValues LEqShapeValues::ForShape(int shape) {
    switch (shape) {
        case kEqShapeBandPass:
        case kEqShapeBandStop:
        case kEqShapeBoost: return BandPass(shape);
        case kEqShapeNotch: return Notch();
        case kEqShapeHighPass:
        case kEqShapeLowPass: return HighPass();
        default: return HighShelf();
    }
}

void LEqShapeValues::ResetDefaults() {
    values.clear();
    for (const LEqShapeField& f : fields) values.push_back(f.defaultValue);
}

// A setting that is missing, empty or does not begin with a number gives the default.
void LEqShapeValues::Load() {
    for (size_t i = 0; i < fields.size(); ++i) {
        char text[64] = {};
        int v = fields[i].defaultValue;
        if (LUserSettingGetString(section.c_str(), fields[i].key, "", text) && text[0]) {
            char* end = nullptr;
            const long parsed = std::strtol(text, &end, 10);
            // Clamping happens while the number is still a long, so a huge one cannot wrap when
            // narrowed to int. For a frequency "30000" becomes 20000, and "12abc" is read as 12.
            if (end != text) v = static_cast<int>(std::clamp<long>(parsed, fields[i].minimum, fields[i].maximum));
        }
        values[i] = std::clamp(v, fields[i].minimum, fields[i].maximum);
    }
}

bool LEqShapeValues::Store() const {
    bool ok = true;
    for (size_t i = 0; i < fields.size(); ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "%d", values[i]);
        // The write stands before "&& ok", so the remaining fields are still written after one has
        // failed.
        ok = LUserSettingSetString(section.c_str(), fields[i].key, text) && ok;
    }
    return ok;
}

// Clamps the value to the field's range and returns false, changing nothing, if the set has no
// such id.
bool LEqShapeValues::Set(int fieldId, int value) {
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].fieldId == fieldId) {
            values[i] = std::clamp(value, fields[i].minimum, fields[i].maximum);
            return true;
        }
    return false;
}

// An id that is not in the set gives 0, which cannot be told from a stored 0.
int LEqShapeValues::Get(int fieldId) const {
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].fieldId == fieldId) return values[i];
    return 0;
}

namespace leqshape {

// Maps gains from 20 down to -60 onto positions from 0 to 100, so the loudest is at 0. A gain of 0
// gives 25.
int GainToPosition(int gain) {
    const double lo = -60, hi = 20;
    return static_cast<int>(100 - 100 / (hi - lo) * (gain - lo) + 0.5);
}

// The reverse of GainToPosition, cut towards 0. One position is 0.8 dB, so not each whole gain
// survives the round trip: 5 gives position 19, which is 4.8 and becomes 4.
int PositionToGain(int position) {
    const double lo = -60, hi = 20;
    return static_cast<int>(lo + (100 - position) * (hi - lo) / 100);
}

// Reads the ids that ForShape's set for this shape defines. Parameters the shape does not use keep
// their initial values.
Params ParamsOf(int shape, const LEqShapeValues& v) {
    Params p;
    switch (shape) {
        case kEqShapeBandPass:
        case kEqShapeBandStop:
        case kEqShapeBoost:
            p.start = v.Get(101);
            p.end = v.Get(104);
            p.slope = v.Get(107);
            p.amplitude = v.Get(110);
            break;
        case kEqShapeNotch:
            p.start = v.Get(101);
            p.end = v.Get(104);
            break;
        case kEqShapeHighPass:
        case kEqShapeLowPass:
            p.frequency = v.Get(103);
            p.slope = v.Get(107);
            break;
        case kEqShapeHighShelf:
        case kEqShapeLowShelf:
            p.frequency = v.Get(101);
            p.slope = v.Get(104);
            p.amplitude = v.Get(107);
            break;
        default: break;
    }
    return p;
}

namespace {

// An amplitude is entered as a positive depth, so 20 becomes -20 dB.
int Att(int amplitude) { return std::clamp(-amplitude, -60, 20); }

// e' and w of the band shapes.
void BandEdges(const Params& p, double& e, double& w) {
    // An end below the start collapses onto the start. The slope is narrowed so that neither ramp
    // leaves 0 to 20000, and one width serves both sides: an end of 19500 with a slope of 1000
    // gives 500 for both.
    e = std::min(std::max(p.end, p.start), 20000);
    w = std::min(p.slope, p.start);
    if (e + w > 20000) w = 20000 - e;
}

// Keeps the notch at least 1 wide, except at the 20000 limit: start and end at 9750 give 9751.
int NotchEnd(const Params& p) { return std::min(p.end > p.start ? p.end : p.start + 1, 20000); }

}  // namespace

// Gives the gain in whole dB at frequency f, with fractions cut towards 0. An unknown shape gives
// 0.
int BandGain(int shape, const Params& p, double f) {
    switch (shape) {
        case kEqShapeHighPass: {
            const double F = std::min(p.frequency, 20000);
            if (f > F) return 0;
            // A slope of 0 is a brick wall: everything at or below the cut-off is cut fully.
            if (p.slope <= 0) return -60;
            // With a cut-off of 4000 and a slope of 1000, 3500 gives -30, and from 3000 downwards
            // the min holds the gain at -60.
            return static_cast<int>(std::min((F - f) / p.slope, 1.0) * -60);
        }
        case kEqShapeLowPass: {
            const double F = std::min(p.frequency, 20000);
            if (f < F) return 0;
            if (p.slope <= 0) return -60;
            return static_cast<int>(std::min((f - F) / p.slope, 1.0) * -60);
        }
        case kEqShapeBandStop:
        case kEqShapeBoost: {
            // A boost uses the amplitude with its sign, while a band stop turns it into a cut.
            const int g = shape == kEqShapeBoost ? std::clamp(p.amplitude, -60, 20) : Att(p.amplitude);
            double e, w;
            BandEdges(p, e, w);
            const double s = p.start;
            if (f < s - w) return 0;
            // The ramp climbs to the full gain at the start: for 8000, a width of 1000 and a gain
            // of -20, 7500 gives -10. The test on w avoids dividing by 0 when the edges are
            // vertical.
            if (w != 0 && f <= s) return static_cast<int>((1 - (s - f) / w) * g);
            if (f <= e) return g;
            if (w != 0 && f <= e + w) return static_cast<int>((1 - (f - e) / w) * g);
            return 0;
        }
        case kEqShapeBandPass: {
            double e, w;
            BandEdges(p, e, w);
            if (f < static_cast<double>(p.start) + p.slope) return Att(p.amplitude);
            if (f <= e) return 0;
            return Att(p.amplitude);
        }
        case kEqShapeNotch: return p.start <= f && f <= NotchEnd(p) ? -60 : 0;
        case kEqShapeHighShelf:
        case kEqShapeLowShelf: {
            const double F = std::min(p.frequency, 20000);
            const int att = Att(p.amplitude);
            // A high shelf ramps down below F, so its width may not exceed F: 600 with a slope of
            // 1000 gives 600. For a low shelf at 19500 the same slope is cut to 500 by the upper
            // limit.
            const double d = shape == kEqShapeHighShelf && F < p.slope ? F : std::min<double>(p.slope, 20000 - F);
            if (shape == kEqShapeHighShelf) {
                if (f > F) return 0;
                // With F at 4000, a width of 1000 and a depth of -20, 3500 gives -10; a width of 0
                // skips the division and goes straight to the full cut.
                if (d > 0 && f > F - d) return static_cast<int>((F - f) / d * att);
                return att;
            }
            if (f < F) return 0;
            if (d > 0 && f < F + d) return static_cast<int>((f - F) / d * att);
            return att;
        }
        default: return 0;
    }
}

// Describes a shape by its corners, in (frequency, gain) pairs from 10 to 20000, instead of by a
// gain per band.
std::vector<std::pair<float, float>> ShapePoints(int shape, const Params& p) {
    using P = std::pair<float, float>;
    const float att = static_cast<float>(Att(p.amplitude));
    double e, w;
    BandEdges(p, e, w);
    const float s = static_cast<float>(p.start), ef = static_cast<float>(e), wf = static_cast<float>(w);
    switch (shape) {
        case kEqShapeBandPass: return {P(10, att), P(s - wf, att), P(s, 0), P(ef, 0), P(ef + wf, att), P(20000, att)};
        case kEqShapeBandStop:
        case kEqShapeBoost: {
            const float g = shape == kEqShapeBoost ? static_cast<float>(std::clamp(p.amplitude, -60, 20)) : att;
            return {P(10, 0), P(s - wf, 0), P(s, g), P(ef, g), P(ef + wf, 0), P(20000, 0)};
        }
        case kEqShapeNotch: {
            const float n = static_cast<float>(NotchEnd(p));
            // Two points at the same frequency make a vertical edge.
            return {P(10, 0), P(s, 0), P(s, -60), P(n, -60), P(n, 0), P(20000, 0)};
        }
        case kEqShapeHighPass: {
            const float F = static_cast<float>(std::min(p.frequency, 20000)), S = static_cast<float>(p.slope);
            if (F >= S) return {P(10, -60), P(F - S, -60), P(F, 0), P(20000, 0)};
            // The slope is wider than the room below F, so the ramp is already part way up at the
            // left end: 600 with a slope of 1000 starts at -36. A slope of 0 takes the branch
            // above and is not divided by.
            return {P(10, -60 * F / S), P(F, 0), P(20000, 0)};
        }
        case kEqShapeLowPass: {
            const float F = static_cast<float>(std::min(p.frequency, 20000)), S = static_cast<float>(p.slope);
            if (20000 - F >= S) return {P(10, 0), P(F, 0), P(F + S, -60), P(20000, -60)};
            return {P(10, 0), P(F, 0), P(20000, -60 * (20000 - F) / S)};
        }
        case kEqShapeHighShelf: {
            const float F = static_cast<float>(std::min(p.frequency, 20000));
            const float d = F < p.slope ? F : std::min<float>(p.slope, 20000 - F);
            return {P(10, att), P(F - d, att), P(F, 0), P(20000, 0)};
        }
        case kEqShapeLowShelf: {
            const float F = static_cast<float>(p.frequency);
            const float d = std::min<float>(p.slope, 20000 - F);
            return {P(10, 0), P(F, 0), P(F + d, att), P(20000, att)};
        }
        default: return {};
    }
}

// Sets each band's gain from the shape at its frequency and leaves the frequencies alone. Index 0,
// the prompt, changes nothing.
void ApplyToBands(int shape, const Params& p, LSPEqBand& eq) {
    if (shape < 1 || shape > 8) return;
    for (unsigned long i = 0; i < eq.GetBandsCount(); ++i) {
        LEqBand* band = eq.GetBand(i);
        // Going through the position gives the gain that this position stands for, so a computed 5
        // is stored as 4.
        band->nGain = PositionToGain(GainToPosition(BandGain(shape, p, band->nFrequency)));
    }
}

void ApplyToCurve(int shape, const Params& p, LSPEqPointLine& eq) {
    if (shape < 1 || shape > 8) return;
    eq.curve.Clear();
    for (const auto& [f, g] : ShapePoints(shape, p)) eq.curve.AddPoint(f, g);
}

// Uses as many bands as the shortest list has, up to kMaxBands. With fewer than 3 it returns false
// before touching the equaliser; otherwise bands are added or deleted to match.
bool LoadBandPreset(LSPEqBand& eq, const std::vector<double>& db, const std::vector<double>& frequency,
                    const std::vector<double>* q) {
    size_t n = std::min(db.size(), frequency.size());
    if (q) n = std::min(n, q->size());
    n = std::min<size_t>(n, LSPEqBand::kMaxBands);
    if (n < 3) return false;
    const unsigned long count = eq.GetBandsCount();
    if (n > count) eq.AddBand(static_cast<unsigned long>(n - count));
    if (n < count) eq.DeleteBand(static_cast<unsigned long>(count - n));
    for (size_t i = 0; i < n && i < eq.GetBandsCount(); ++i) {
        LEqBand* band = eq.GetBand(static_cast<unsigned long>(i));
        band->nGain = std::clamp(static_cast<int>(db[i]), -60, 20);
        band->nFrequency = std::clamp(static_cast<int>(frequency[i]), 10, 20000);
        // Without a finite width in the preset the band keeps the one it has.
        if (q && std::isfinite((*q)[i])) band->fWidth = static_cast<float>(std::clamp((*q)[i], 0.01, 20.0));
    }
    return true;
}

bool LoadCurvePreset(LSPEqPointLine& eq, const std::vector<double>& x, const std::vector<double>& y) {
    const size_t n = std::min<size_t>(std::min(x.size(), y.size()), 1000);
    size_t usable = 0;
    for (size_t i = 0; i < n; ++i)
        if (std::isfinite(x[i]) && std::isfinite(y[i])) ++usable;
    // Pairs are counted before the curve is cleared, so a preset with fewer than two finite points
    // leaves the old curve in place.
    if (usable < 2) return false;
    eq.curve.Clear();
    for (size_t i = 0; i < n; ++i)
        if (std::isfinite(x[i]) && std::isfinite(y[i]))
            eq.curve.AddPoint(static_cast<float>(x[i]), static_cast<float>(y[i]));
    return true;
}

}  // namespace leqshape
