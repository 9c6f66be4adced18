// ctest-labels: effects
// The delay, modulation, doppler, reverb and filter effects as editors and the factory see them: names,
// type codes, parameter records, preset names, factory defaults, copies and ResetToDefault.
#include <gtest/gtest.h>

#include <llib/effects/lspchorus.h>
#include <llib/effects/lspdoppler.h>
#include <llib/effects/lspecho.h>
#include <llib/effects/lspfilters.h>
#include <llib/effects/lspmodulation.h>
#include <llib/effects/lspreverb.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effectfixtures.h"
#include "testsupport.h"

using namespace fxtest;

namespace {

// Checks a range of effects against one table of expected names, type codes, parameters and
// presets. Create makes an effect from its type code through the factory, and AsDouble turns the
// untyped buffers of a parameter record into numbers that can be compared with the table. Values
// reads all current settings that way, so defaults, maxima, copies and resets compare as plain
// vectors. A last test opens every table entry over nine stream formats. An effect added to the
// table is covered by all three tests.
struct Param {
    const char* label;
    const char* unit;
    // One of the LSPP_ codes; it tells AsDouble which C++ type lies behind the record's buffers.
    int kind;
    double min, max, value;  // the factory's value
};

struct Entry {
    int type;
    const char* name;
    // In the table, 6 goes with the two effects that have no parameters and 1 with the others.
    int editor;
    std::vector<Param> params;
    std::vector<const char*> presets;
};

// The record's buffers carry no type of their own, so the cast must follow p.type. The same
// function reads minimum, maximum and value, which share the record's type.
double AsDouble(const LSoundProcessParameter& p, void* v)
{
    switch (p.type) {
    case LSPP_INT32: return *static_cast<int*>(v);
    case LSPP_UINT8: return *static_cast<unsigned char*>(v);
    case LSPP_DOUBLE: return *static_cast<double*>(v);
    // The level is held in a signed char, which is wide enough for the table's -127 to 40 dB.
    case LSPP_DB: return static_cast<LdB<signed char>*>(v)->value;
    case LSPP_TIME: return static_cast<double>(static_cast<LSoundTime*>(v)->ms);
    case LSPP_UINT16: return *static_cast<unsigned short*>(v);
    case LSPP_BOOL: return *static_cast<bool*>(v) ? 1 : 0;
    // -999 occurs nowhere in the table, so a parameter of a type not handled here fails its
    // comparison.
    default: return -999;
    }
}

// The order of parameters and presets within an entry is their index order, since the tests
// compare them by position. AM Radio and Telephone have empty lists, so their loops do nothing and
// only the counts of 0 are checked.
const Entry kEntries[] = {
    {3, "Echo", 1, {{"Gain", "%", LSPP_INT32, 1, 99, 50}, {"Time", "ms", LSPP_TIME, 1, 4000, 1000}},
     {"Living Room", "Cave", "Grand Canyon"}},
    {40, "Delay", 1,
     {{"Gain", "%", LSPP_INT32, 1, 100, 50}, {"Repeats", "", LSPP_INT32, 1, 5, 1}, {"Time", "ms", LSPP_TIME, 1, 4000, 1000}},
     {"Double Up", "Fade Out"}},
    {4, "Chorus", 1,
     {{"Gain Percentage", "%", LSPP_INT32, 1, 100, 70},
      {"Delay Time", "ms", LSPP_INT32, 10, 100, 40},
      {"Modulation Frequency", "Hz", LSPP_DOUBLE, 0, 2, 0.5},
      {"Modulation Depth", "%", LSPP_INT32, 0, 30, 5}},
     {"Strong", "Medium", "Soft"}},
    {7, "Flanger", 1,
     {{"Delay", "ms", LSPP_INT32, 0, 100, 5},
      {"Modulation Frequency", "Hz", LSPP_DOUBLE, 0, 10, 0.5},
      {"Modulation Depth", "%", LSPP_INT32, 0, 100, 70},
      {"Gain", "%", LSPP_INT32, 0, 100, 60}},
     {"Strong", "Medium", "Soft"}},
    {27, "Phaser", 1, {{"Delay", "ms", LSPP_INT32, 0, 10, 5}, {"Gain", "%", LSPP_INT32, 0, 100, 100}},
     {"Strong", "Medium", "Soft"}},
    {19, "Tremolo", 1, {{"Frequency", "Hz", LSPP_DOUBLE, 1, 15, 5}, {"Depth", "%", LSPP_UINT16, 0, 100, 50}},
     {"Strong", "Medium", "Soft"}},
    {20, "Vibrato", 1,
     {{"Frequency (Hz)", "", LSPP_DOUBLE, 1, 15, 10}, {"Depth (Semitone)", "", LSPP_DOUBLE, 0.01, 0.9, 0.19}},
     {"Strong", "Medium", "Soft"}},
    {22, "Wah-Wah", 1,
     {{"Resonance", "%", LSPP_UINT16, 1, 100, 80},
      {"Depth", "%", LSPP_UINT16, 1, 100, 100},
      {"Center Frequency", "Hz", LSPP_UINT16, 1, 5000, 500},
      {"Wah Frequency", "Hz", LSPP_DOUBLE, 0.001, 10, 5}},
     {"Strong", "Medium", "Soft"}},
    {21, "Doppler", 1,
     {{"Velocity (Km/h)", "", LSPP_DOUBLE, 1, 1000, 100},
      {"Listener Horz Pos (%)", "", LSPP_UINT16, 0, 100, 10},
      {"Listener Vert Pos (m)", "", LSPP_UINT16, 1, 100, 10},
      {"Envelope Change", "", LSPP_BOOL, 0, 1, 1}},
     {"Strong", "Medium", "Soft"}},
    {8, "Reverb", 1,
     {{"Decay", "ms", LSPP_INT32, 1, 4000, 100},
      {"Diffusion", "%", LSPP_UINT8, 0, 100, 20},
      {"Wet", "dB", LSPP_DB, -127, 40, 0},
      {"Dry", "dB", LSPP_DB, -127, 40, 0}},
     {"Living Room", "Bathroom", "Auditorium", "Hangar"}},
    {6, "High Pass", 1, {{"Frequency", "Hz", LSPP_INT32, 1, 20000, 50}},
     {"General Audio Cleanup", "Radio / Telephone Quality Audio"}},
    {15, "Low Pass", 1, {{"Frequency", "Hz", LSPP_INT32, 1, 20000, 1600}},
     {"Very Low Frequencies Only", "Bass Only", "Human Voice Intelligible", "Guitar Cleanup", "Cut High Frequencies",
      "Human Voice Cleanup", "Cut Very High Frequencies", "Cut Inaudible High Frequencies"}},
    {28, "AM Radio", 6, {}, {}},
    {29, "Telephone", 6, {}, {}},
};

// The unique_ptr takes over the pointer from the factory, so an effect is deleted when the test's
// loop moves on.
std::unique_ptr<LSoundProcess> Create(int code)
{
    LSoundProcessType t = code;
    return std::unique_ptr<LSoundProcess>(LSoundProcessMulti::CreateSoundProcessByType(t));
}

// Values come back in index order, which lets a test compare a whole effect with one vector.
// Reading through fresh records also shows that a setter changed the effect itself and not just an
// earlier record.
std::vector<double> Values(LSoundProcess& p)
{
    std::vector<double> v;
    for (int i = 0; i < p.GetNumParameters(); ++i) {
        LSoundProcessParameter rec;
        p.GetParameterByIndex(i, &rec);
        v.push_back(AsDouble(rec, rec.value));
    }
    return v;
}

}  // namespace

TEST(MoreEffects, CatalogueAsEditorsSeeIt)
{
    for (const Entry& e : kEntries) {
        SCOPED_TRACE(e.name);
        auto p = Create(e.type);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->GetSoundProcessType(), e.type);
        EXPECT_EQ(Name(*p), e.name);
        EXPECT_EQ(p->GetEditorType(), e.editor);
        // The loop below indexes the effect by the table's length, so a wrong count has to stop
        // the test first.
        ASSERT_EQ(p->GetNumParameters(), static_cast<int>(e.params.size()));
        for (size_t i = 0; i < e.params.size(); ++i) {
            SCOPED_TRACE(i);
            const Param& want = e.params[i];
            LSoundProcessParameter rec;
            p->GetParameterByIndex(static_cast<int>(i), &rec);
            EXPECT_STREQ(rec.name, want.label);
            EXPECT_STREQ(rec.unit, want.unit);
            EXPECT_EQ(rec.type, want.kind);
            // Limits and defaults go through the same conversion as the table's doubles: a time of
            // 4000 ms compares as 4000 and a true switch as 1.
            EXPECT_DOUBLE_EQ(AsDouble(rec, rec.minimum), want.min);
            EXPECT_DOUBLE_EQ(AsDouble(rec, rec.maximum), want.max);
            EXPECT_DOUBLE_EQ(AsDouble(rec, rec.value), want.value);
        }
        ASSERT_EQ(p->GetNumPresets(), static_cast<int>(e.presets.size()));
        for (size_t i = 0; i < e.presets.size(); ++i) {
            // The buffer starts empty, so a preset whose name is not written fails against the
            // table.
            char n[260] = "";
            p->GetPresetsName(static_cast<int>(i), n);
            EXPECT_STREQ(n, e.presets[i]);
        }
        // Out-of-range indexes are ignored.
        LSoundProcessParameter none;
        // The first index past the end is the size itself: 2 for Echo, and 0 for AM Radio, which
        // has no parameters at all.
        p->GetParameterByIndex(static_cast<int>(e.params.size()), &none);
        EXPECT_FALSE(none.initialised);
        p->GetParameterByIndex(-1, &none);
        EXPECT_FALSE(none.initialised);
    }
}

TEST(MoreEffects, SetParameterCopyAndReset)
{
    for (const Entry& e : kEntries) {
        SCOPED_TRACE(e.name);
        auto p = Create(e.type);
        // Taken before anything is changed, as the reference for ResetToDefault at the end.
        const std::vector<double> defaults = Values(*p);
        // Every parameter set to its maximum through its own record's value buffer.
        for (int i = 0; i < p->GetNumParameters(); ++i) {
            LSoundProcessParameter rec;
            p->GetParameterByIndex(i, &rec);
            // Copying valueSize bytes works for an int, a double, a dB level or a time alike, so
            // the loop needs no switch on the type. The maximum has to be accepted as it stands,
            // without being lowered.
            std::memcpy(rec.value, rec.maximum, static_cast<size_t>(rec.valueSize));
            p->SetParameterByIndex(i, rec.value);
        }
        std::vector<double> maxima;
        for (auto& prm : e.params) maxima.push_back(prm.max);
        EXPECT_EQ(Values(*p), maxima);
        // Both fields are given values other than their defaults, so that the copy can be seen to
        // start with false and 0. A copy takes over the parameters but not this state.
        p->bDisabled = true;
        p->nKeptValue = 4;
        std::unique_ptr<LSoundProcess> copy(p->GetNewCopy());
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->GetSoundProcessType(), e.type);
        EXPECT_EQ(Values(*copy), maxima);
        EXPECT_FALSE(copy->bDisabled);
        EXPECT_EQ(copy->nKeptValue, 0);
        p->ResetToDefault();
        // Reset must bring back every parameter from its maximum; the copy made earlier is a
        // separate object.
        EXPECT_EQ(Values(*p), defaults);
        p->SetParameterByIndex(0, nullptr);  // ignored
    }
}

TEST(MoreEffects, EveryEffectOpensOverEveryCommonFormat)
{
    // Each effect over mono, stereo and six-channel streams at 8000, 44100 and 96000 Hz: the
    // format passes through, and nothing comes out NaN or infinite.
    for (const Entry& e : kEntries) {
        for (int rate : {8000, 44100, 96000})
            for (int ch : {1, 2, 6}) {
                SCOPED_TRACE(testing::Message() << e.name << " " << rate << " " << ch);
                auto p = Create(e.type);
                // 4000 frames last half a second at 8000 Hz and about 42 ms at 96000 Hz. Echo and
                // Delay default to one second, so nothing delayed has come back by then, and the
                // peak above zero has to come from the direct sound.
                LSoundSource in = MemSource(Sine(4000, ch, 440, 0.8, rate), ch, 1.0f, rate);
                LSoundSource out = p->OpenSource(in);
                EXPECT_EQ(out->GetSampleRate(), rate);
                EXPECT_EQ(out->GetChannels(), ch);
                // Pull takes frames while the result holds samples, so six channels give 24000
                // values to check.
                auto y = Pull(out, 4000);
                for (float v : y) ASSERT_TRUE(std::isfinite(v));
                EXPECT_GT(Peak(y), 0.0f);
            }
    }
}
