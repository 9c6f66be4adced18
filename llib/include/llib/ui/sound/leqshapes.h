// The built-in equaliser shapes of the two equaliser editors ("Band Pass", "Band Stop/Cut", "High
// Pass", "Low Pass", "Notch", "Boost", "High Pass Shelf", "Low Pass Shelf"), their parameters as the
// shape dialogs keep them in the settings, and what each shape makes of a band equaliser (a gain per
// band centre) and of the visual equaliser (a list of points).
//
// Main thread only.
#pragma once

#include <llib/effects/l2dpointline.h>

#include <string>
#include <vector>

class LSPEqBand;
class LSPEqPointLine;

// Preset indices of the shape lists (index 0 is "Select Preset").
enum LEqShape : int {
    kEqShapeNone = 0,
    kEqShapeBandPass = 1,
    kEqShapeBandStop = 2,
    kEqShapeHighPass = 3,
    kEqShapeLowPass = 4,
    kEqShapeNotch = 5,
    kEqShapeBoost = 6,
    kEqShapeHighShelf = 7,
    kEqShapeLowShelf = 8,
};

// The names of the nine built-in items, index = preset number.
extern const char* const kEqShapeNames[9];

// One parameter a shape dialog edits: its settings key, default, field id and range.
struct LEqShapeField {
    const char* key;
    int defaultValue;
    int fieldId;
    int minimum, maximum, step;
};

// The parameters of one shape dialog, stored under the dialog's section as "%d" text.
class LEqShapeValues {
public:
    // kind: 1 band pass, 2 band stop, 6 boost (the band-pass dialog keeps one set per kind).
    static LEqShapeValues BandPass(int kind);
    static LEqShapeValues Notch();
    static LEqShapeValues HighPass();
    static LEqShapeValues HighShelf();
    // The dialog a shape opens, with the kind the band-pass dialog is told.
    static LEqShapeValues ForShape(int shape);

    // Reads every value from the settings (defaults when absent or unreadable), clamped to range.
    void Load();
    // Writes every value as "%d"; false when the settings could not be written.
    bool Store() const;
    void ResetDefaults();
    // Sets one value by field id, clamped to its range; false for an unknown id.
    bool Set(int fieldId, int value);
    int Get(int fieldId) const;

    std::string section;
    std::vector<LEqShapeField> fields;
    std::vector<int> values;
};

namespace leqshape {

// Band slider positions 0 (+20 dB, top) .. 100 (-60 dB).
int GainToPosition(int gain);
int PositionToGain(int position);

// The parameters of a shape read from the settings (as its dialog last stored them).
struct Params {
    int start = 0, end = 0, slope = 0, amplitude = 0;  // band shapes and notch
    int frequency = 0;                                  // high/low pass and shelves
};
Params ParamsOf(int shape, const LEqShapeValues& values);

// Gain in dB a band centred at f gets from a shape; 0 for an index outside 1..8. A slope of 0 makes
// the passes a brick wall at the cut-off frequency.
int BandGain(int shape, const Params& p, double f);
// The points of a shape, in the order they are inserted into the visual equaliser's curve.
std::vector<std::pair<float, float>> ShapePoints(int shape, const Params& p);

// Sets the band equaliser's gains from a shape (through slider positions, as the display does).
void ApplyToBands(int shape, const Params& p, LSPEqBand& eq);
// Replaces the visual equaliser's curve with a shape's points.
void ApplyToCurve(int shape, const Params& p, LSPEqPointLine& eq);

// A user preset's lists for the band equaliser. Fewer than 3 usable values (the least band count
// the equaliser allows) is refused: false, the effect unchanged.
bool LoadBandPreset(LSPEqBand& eq, const std::vector<double>& db, const std::vector<double>& frequency,
                    const std::vector<double>* q);
// A user preset's lists for the visual equaliser. Fewer than 2 points is refused: false, the curve
// unchanged.
bool LoadCurvePreset(LSPEqPointLine& eq, const std::vector<double>& x, const std::vector<double>& y);

}  // namespace leqshape
