// ctest-labels: effects acceptance
// The effect chain: the factory of stored type codes, opening a chain over a source, the stored
// layout (read back by python3), and the placeholder that keeps effects this build cannot run.
#include <gtest/gtest.h>

#include <llib/effects/lspdistortion.h>
#include <llib/effects/lspgain.h>
#include <llib/effects/lspnoisegate.h>
#include <llib/effects/lsppeaklimit.h>
#include <llib/effects/lspunknown.h>

#include <cstring>
#include <memory>
#include <string>

#include "effectfixtures.h"
#include "testsupport.h"

using namespace fxtest;

namespace {

// What the factory gives for each code of the type table: the name of the class built so far, or
// the placeholder's.
struct FactoryCase {
    // Doubles as input and expected result: the code is handed to the factory and must come back
    // from GetSoundProcessType, for placeholder rows too.
    int code;
    const char* name;
};

// Codes 13 and 14 share one name, so just the type check tells them apart. The last two rows sit
// on either side of 0x4000, which is a stop value giving null, to show that its neighbours still
// give a placeholder.
const FactoryCase kFactory[] = {
    {1, "Amplify"}, {2, "Compressor"}, {3, "Echo"}, {4, "Chorus"}, {5, "Distortion"}, {6, "High Pass"},
    {7, "Flanger"}, {8, "Reverb"}, {9, "Equalizer"}, {10, "Parametric EQ"}, {11, "Graphic EQ"}, {12, "Visual EQ"},
    {13, "Pitch Shifter"}, {14, "Pitch Shifter"}, {15, "Low Pass"}, {16, "Unnamed Effect"}, {17, "3 Band Equalizer"}, {18, "Unknown"},
    {19, "Tremolo"}, {20, "Vibrato"}, {21, "Doppler"}, {22, "Wah-Wah"}, {23, "Graphic Compressor"}, {24, "Voice Pitch Shifter"},
    {25, "Unknown"}, {26, "Unknown"}, {27, "Phaser"}, {28, "AM Radio"}, {29, "Telephone"},
    {30, "Noise Gate"}, {31, "Multiband Noise Gating"}, {32, "Unknown"}, {33, "Unknown"}, {38, "Unknown"},
    {39, "Amplify Advanced (Separate Channels)"}, {40, "Delay"}, {99, "Unknown"}, {-7, "Unknown"},
    {0x3FFF, "Unknown"}, {0x4001, "Unknown"},
};

// The caller owns the result. It is null for codes 0 and 0x4000, so tests check the pointer before
// they use it.
std::unique_ptr<LSoundProcess> Create(int code)
{
    LSoundProcessType t = code;
    return std::unique_ptr<LSoundProcess>(LSoundProcessMulti::CreateSoundProcessByType(t));
}

// Returns a bare pointer meant for Append. The tests do not delete it afterwards, because the
// chain takes the effect over.
LSPGain* Gain(float g, bool disabled = false)
{
    LSPGain* p = new LSPGain(g);
    p->bDisabled = disabled;
    return p;
}

// A record the library does not know: base record, then chunks of every kind, an empty one and a
// nested container among them.
bool StrangeRecord(LSDFWriter<LOutputStreamFile>& w, bool disabled = false)
{
    // The zero byte in the middle and the 255 at the end would show up any handling of the blob as
    // text, which would stop at the zero.
    const unsigned char blob[5] = {1, 2, 3, 0, 255};
    // The writes are joined with &&, so the first failure ends the record and is reported. The
    // nested container reuses id 0x2000, which is also the id of the type chunk in the chain and
    // of the flag in the base record; a reader that confused nesting levels would pick up -5 here.
    // The kept value 77 differs from the default 0, so its loss can be noticed.
    return WriteBase(w, disabled, 77) && w.WriteString(0x2001, "kept text") && w.WriteFloat(0x2002, 0.125f) &&
           w.StartContainer(0x2003) && w.WriteInt64(0x2000, -5) && w.EndContainer(0x2003) &&
           w.WriteBlob(0x2004, blob, sizeof blob) && w.WriteBlob(0x2005, nullptr, 0) && w.WriteInt(0x2006, 42);
}

}  // namespace

TEST(EffectFactory, EveryTypeCodeGivesItsClassOrThePlaceholder)
{
    for (const FactoryCase& c : kFactory) {
        SCOPED_TRACE(c.code);
        auto p = Create(c.code);
        ASSERT_TRUE(p);
        // A placeholder has to report the code it was asked for, not one shared code, or saving it
        // would change the stored type.
        EXPECT_EQ(p->GetSoundProcessType(), c.code);
        EXPECT_EQ(Name(*p), c.name);
        EXPECT_FALSE(p->bDisabled);
        EXPECT_EQ(p->nKeptValue, 0);
        EXPECT_EQ(p->next, nullptr);
        EXPECT_TRUE(p->IsValid());
    }
    // These two codes give no object at all, not even a placeholder. When a chain is read, the
    // same two values end it.
    EXPECT_EQ(Create(0), nullptr);
    EXPECT_EQ(Create(0x4000), nullptr);
}

TEST(EffectFactory, NewEffectsCarryTheirCreationValues)
{
    // release() hands ownership to the test, hence the delete at the end of each block. The cast
    // also proves the concrete class, which the name comparison in the factory test cannot.
    auto* gain = dynamic_cast<LSPGain*>(Create(1).release());
    ASSERT_TRUE(gain);
    EXPECT_EQ(gain->fGain, 1.0f);
    delete gain;
    auto* dist = dynamic_cast<LSPDistortion*>(Create(5).release());
    ASSERT_TRUE(dist);
    EXPECT_EQ(dist->dDegree, 0.5);
    // Compared with the float literal because the member is a float: 0.1f and the double 0.1 are
    // different numbers. The degree above is a double, and 0.5 is exact in both types.
    EXPECT_EQ(dist->fLevel, 0.1f);
    EXPECT_EQ(dist->nMix, 100);
    delete dist;
    auto* gate = dynamic_cast<LSPNoiseGate*>(Create(30).release());
    ASSERT_TRUE(gate);
    EXPECT_EQ(gate->threshold.value, -30);
    EXPECT_EQ(gate->hold, 200);
    EXPECT_EQ(gate->release, 0);
    EXPECT_EQ(gate->attack, 0);
    EXPECT_EQ(gate->attenuate.value, -127);
    delete gate;
    auto* multi = dynamic_cast<LSPMultiBandNoiseGating*>(Create(31).release());
    ASSERT_TRUE(multi);
    EXPECT_EQ(multi->level.value, -20);
    delete multi;
    auto* sep = dynamic_cast<LSPGainMultiChannels*>(Create(39).release());
    ASSERT_TRUE(sep);
    EXPECT_EQ(sep->nChannels, 2);
    // Runs over the whole of arGains, whatever nChannels says, so a channel brought into use later
    // also starts at gain 1, which leaves the sound unchanged.
    for (float g : sep->arGains) EXPECT_EQ(g, 1.0f);
    delete sep;
}

TEST(EffectBase, DefaultsOfTheDescriptorBase)
{
    // Overrides nothing but OpenSource, so the values checked below all come from the base class.
    struct Bare : LSoundProcess {
        LSoundSource OpenSource(LSoundSource& in) override { return in; }
    } bare;
    EXPECT_EQ(Name(bare), "Unnamed Effect");
    // Type 0 is also the value that ends a chain on reading, so an effect class that keeps this
    // default could not be read back from a record.
    EXPECT_EQ(bare.GetSoundProcessType(), 0);
    EXPECT_EQ(bare.GetNewCopy(), nullptr);
    EXPECT_EQ(bare.GetNumParameters(), 0);
    EXPECT_EQ(bare.GetNumPresets(), 0);
    EXPECT_EQ(bare.GetIndexInPreset(), -1);
    EXPECT_EQ(bare.GetEditorType(), 1);
    EXPECT_FALSE(bare.IsExternalGUI());
}

TEST(EffectParameter, InitStoresRangeAndNamesAndTypeTenLeavesTheRecord)
{
    LSoundProcessParameter p;
    p.Init<int>(LSPP_INT32, 1, 400, "Gain Percentage", "%");
    // Value gives a reference into the parameter's own buffer. 150 lies inside the range 1 to 400
    // and differs from both ends, so the later checks cannot mistake one buffer for another.
    p.Value<int>() = 150;
    EXPECT_TRUE(p.initialised);
    EXPECT_EQ(p.type, LSPP_INT32);
    EXPECT_EQ(p.valueSize, 4);
    EXPECT_EQ(p.Min<int>(), 1);
    EXPECT_EQ(p.Max<int>(), 400);
    EXPECT_STREQ(p.name, "Gain Percentage");
    EXPECT_STREQ(p.unit, "%");

    // The address is kept to show that the next Init leaves the buffer itself in place, not merely
    // that an equal value was put into a new one.
    void* before = p.value;
    // LSPP_NONE makes Init do nothing, although the range, name and unit passed here are all
    // different from the stored ones.
    p.Init<double>(LSPP_NONE, 0.0, 1.0, "Other", "x");
    EXPECT_EQ(p.type, LSPP_INT32);
    EXPECT_EQ(p.value, before);
    EXPECT_EQ(p.Value<int>(), 150);
    EXPECT_STREQ(p.name, "Gain Percentage");

    // A second Init replaces the buffers; a long name is cut to 259 characters.
    std::string longName(400, 'n');
    p.Init<LSoundTime>(LSPP_TIME, LSoundTime(0), LSoundTime(5000), longName.c_str(), "ms");
    // Eight bytes where the int took four, so the buffers must be allocated afresh for the new
    // type and pointers taken before this Init must not be used.
    EXPECT_EQ(p.valueSize, 8);
    EXPECT_EQ(p.Max<LSoundTime>().ms, 5000);
    EXPECT_EQ(std::strlen(p.name), 259u);
}

TEST(EffectChain, DisabledAndInvalidEffectsAreSkippedWhenOpening)
{
    // Valid in all but its answer to IsValid. Its factor of 10 would be plain to see in the output
    // if the chain opened it.
    struct Invalid : LSPGain {
        Invalid() : LSPGain(10.0f) {}
        bool IsValid() const override { return false; }
    };
    LSoundProcessMulti chain;
    chain.Append(Gain(2.0f));
    chain.Append(Gain(0.5f, true));
    chain.Append(new Invalid);
    chain.Append(Gain(3.0f));
    LSoundSource src = MemSource({0.1f, -0.1f}, 1);
    // OpenSource rebinds the handle it is given, so a copy is passed and src goes on naming the
    // original source for the check on the empty chain below.
    LSoundSource in = src;
    LSoundSource out = chain.OpenSource(in);
    EXPECT_EQ(out.Get(), in.Get()) << "the caller's handle follows the chain";
    auto v = Pull(out, 2);
    // 0.1 times 2 times 3 is 0.6. With the disabled effect the result would be 0.3, and with the
    // invalid one ten times larger.
    EXPECT_FLOAT_EQ(v[0], 0.6f);
    EXPECT_FLOAT_EQ(v[1], -0.6f);

    LSoundProcessMulti empty;
    LSoundSource same = src;
    // With nothing to open, the chain adds no wrapper and returns the source it was given.
    EXPECT_EQ(empty.OpenSource(same).Get(), src.Get());
}

TEST(EffectChain, SavedChainLoadsBackInOrderWithItsFlags)
{
    qtest::TempDir dir;
    LSoundProcessMulti chain;
    chain.Append(Gain(2.0f));
    chain.Append(Gain(0.5f, true));
    chain.Append(Gain(3.0f));
    // Set on the first effect alone, after the appends have given the chain a head, to show that
    // the value travels in the base record.
    chain.head->nKeptValue = 1234;
    ASSERT_TRUE(SaveChain(chain, dir / "c.quelor"));

    LSoundProcessMulti back;
    ASSERT_TRUE(LoadChain(dir / "c.quelor", back));
    ASSERT_EQ(back.Count(), 3u);
    const float gains[3] = {2.0f, 0.5f, 3.0f};
    const bool disabled[3] = {false, true, false};
    int i = 0;
    for (LSoundProcess* p = back.head; p; p = p->next, ++i) {
        auto* g = dynamic_cast<LSPGain*>(p);
        // ASSERT_EQ on the count has already bounded the loop, so i stays within the three
        // expected entries.
        ASSERT_TRUE(g);
        EXPECT_EQ(g->fGain, gains[i]);
        EXPECT_EQ(g->bDisabled, disabled[i]);
    }
    EXPECT_EQ(back.head->nKeptValue, 1234);
    LSoundSource in = MemSource({0.1f}, 1);
    LSoundSource out = back.OpenSource(in);
    // The loaded flag has to act as well as be stored: 0.1 times 2 times 3 is 0.6, while a middle
    // effect that came back enabled would give 0.3.
    EXPECT_FLOAT_EQ(Pull(out, 1)[0], 0.6f);
}

TEST(EffectChain, ReadingStopsOrSkipsAsTheTypeChunksSay)
{
    qtest::TempDir dir;
    // Returns a writer for the body of an Amplify record: the base record, then the gain in chunk
    // 0x2001. In the cases below a gain of 9 marks a record that must not load.
    auto gainRecord = [](float g) {
        return [g](LSDFWriter<LOutputStreamFile>& w) { return WriteBase(w, false) && w.WriteFloat(0x2001, g); };
    };
    struct Case {
        const char* what;
        std::function<bool(LSDFWriter<LOutputStreamFile>&)> file;
        std::vector<float> gains;  // the Amplify effects that load, in order
        size_t count;              // effects in the chain afterwards
    };
    const Case cases[] = {
        {"the point-list equaliser is dropped, its neighbours stay",
         [&](auto& w) {
             // Type 9 has a class in the factory, yet its record gives neither that effect nor a
             // placeholder. Unlike type 0, it does not stop the reading, so the gain of 3 is still
             // reached.
             return WriteEffect(w, 1, gainRecord(2.0f)) && WriteEffect(w, 9, gainRecord(9.0f)) &&
                    WriteEffect(w, 1, gainRecord(3.0f));
         },
         {2.0f, 3.0f}, 2},
        {"a second record of type 0 ends the chain",
         [&](auto& w) {
             return WriteEffect(w, 1, gainRecord(2.0f)) && WriteEffect(w, 0, gainRecord(9.0f)) &&
                    WriteEffect(w, 1, gainRecord(3.0f));
         },
         {2.0f}, 1},
        {"type 0x4000 ends the chain",
         [&](auto& w) { return WriteEffect(w, 0x4000, gainRecord(9.0f)) && WriteEffect(w, 1, gainRecord(3.0f)); },
         {}, 0},
        {"a record without a type chunk ends the chain",
         [&](auto& w) {
             // The container in the middle has no type chunk before it. The type 1 of the first
             // effect must not carry over to it, or three effects would load.
             return WriteEffect(w, 1, gainRecord(2.0f)) && w.StartContainer(0x1000) && gainRecord(9.0f)(w) &&
                    w.EndContainer(0x1000) && WriteEffect(w, 1, gainRecord(3.0f));
         },
         {2.0f}, 1},
        {"other chunks between effects are passed over; a short type chunk reads as 0",
         [&](auto& w) {
             // Read as a short little-endian number these bytes would be 1, the Amplify code, and
             // the chain would go on. A count of 1 afterwards shows that a chunk shorter than an
             // int is taken as 0 and ends the chain.
             const unsigned char two[2] = {1, 0};
             return w.WriteString(0x5000, "x") && WriteEffect(w, 1, gainRecord(2.0f)) &&
                    w.WriteBlob(0x2000, two, 2) && w.StartContainer(0x1000) && w.EndContainer(0x1000) &&
                    WriteEffect(w, 1, gainRecord(3.0f));
         },
         {2.0f}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "c.quelor";
        ASSERT_TRUE(WriteChunkFile(path, c.file));
        LSoundProcessMulti chain;
        // Loading reports success even where the chain ends early: LoadChain returns the reader's
        // state, and a stop at a type chunk is not a read error.
        ASSERT_TRUE(LoadChain(path, chain));
        // Has to be an ASSERT, since the loop below indexes c.gains by position and the list holds
        // as many entries as the count.
        ASSERT_EQ(chain.Count(), c.count);
        size_t i = 0;
        for (LSoundProcess* p = chain.head; p; p = p->next, ++i) {
            auto* g = dynamic_cast<LSPGain*>(p);
            ASSERT_TRUE(g);
            EXPECT_EQ(g->fGain, c.gains[i]);
        }
    }
}

TEST(EffectChain, LoadingAppendsToTheEffectsAlreadyThere)
{
    qtest::TempDir dir;
    LSoundProcessMulti saved;
    saved.Append(Gain(2.0f));
    ASSERT_TRUE(SaveChain(saved, dir / "c.quelor"));
    LSoundProcessMulti chain;
    chain.Append(Gain(0.5f));
    ASSERT_TRUE(LoadChain(dir / "c.quelor", chain));
    ASSERT_EQ(chain.Count(), 2u);
    // The effect already present stays at the head and the loaded one follows it. Code that wants
    // to replace a chain has to clear it before loading.
    EXPECT_EQ(static_cast<LSPGain*>(chain.head)->fGain, 0.5f);
    EXPECT_EQ(static_cast<LSPGain*>(chain.head->next)->fGain, 2.0f);
}

TEST(EffectChain, EffectsThatCannotBeStoredAreLeftOutSoTheRestSurvives)
{
    qtest::TempDir dir;
    LSoundProcessMulti chain;
    chain.Append(Gain(2.0f));
    chain.Append(new LSPPeakLimit(0.5f));
    chain.Append(Gain(3.0f));
    // Saving succeeds although the peak limiter cannot be stored. It is dropped whole, type chunk
    // included, so the gain of 3 behind it is still reached on reading.
    ASSERT_TRUE(SaveChain(chain, dir / "c.quelor"));
    LSoundProcessMulti back;
    ASSERT_TRUE(LoadChain(dir / "c.quelor", back));
    ASSERT_EQ(back.Count(), 2u);
    EXPECT_EQ(static_cast<LSPGain*>(back.head->next)->fGain, 3.0f);
}

TEST(EffectChain, StoredLayoutAsAnOutsideReaderSeesIt)
{
    qtest::TempDir dir;
    LSoundProcessMulti chain;
    chain.Append(Gain(0.75f, true));
    auto* gate = new LSPNoiseGate;
    // The values set here all differ from the creation values (-30, 200, 0, 0 and -127), so a
    // record written from defaults would fail the script's checks.
    gate->threshold = LdB<signed char>(-40);
    gate->hold = 300;
    gate->release = 20;
    gate->attack = 10;
    gate->attenuate = LdB<signed char>(-6);
    chain.Append(gate);
    const std::string path = dir / "c.quelor";
    ASSERT_TRUE(SaveChain(chain, path));

    // The script decodes the file without the library, so a matching mistake in writer and reader
    // cannot hide. A chunk header is 12 bytes, little-endian and unpadded: id, type and a 64-bit
    // length. The root header starts at byte 12 and its body at 24. Decibel values are stored as
    // linear gain: -40 dB becomes 0.01 and -6 dB about 0.501. The gate's chunks are compared in
    // file order, which is not id order, since 0x2004 comes last.
    const char* check = R"PY(
import struct, sys, math
data = open(sys.argv[1], 'rb').read()
assert data[:4] == b'lsdf'
def walk(start, end):
    out, pos = [], start
    while pos < end:
        cid, ctype, n = struct.unpack_from('<HHQ', data, pos)
        pos += 12
        body = data[pos:pos + n]
        if ctype == 0: v = walk(pos, pos + n)
        elif ctype == 1: v = body[0]
        elif ctype == 2: v = struct.unpack('<i', body)[0]
        elif ctype == 4: v = struct.unpack('<f', body)[0]
        else: v = body.hex()
        out.append((cid, ctype, v))
        pos += n
    return out
_, _, rlen = struct.unpack_from('<HHQ', data, 12)
root = walk(24, 24 + rlen)
assert [c[:2] for c in root] == [(0x2000, 2), (0x1000, 0), (0x2000, 2), (0x1000, 0)], root
assert root[0][2] == 1 and root[2][2] == 30
gain = root[1][2]
assert gain[0] == (0x1000, 0, [(0x2000, 1, 1), (0x3000, 2, 0)]), gain
assert gain[1][:2] == (0x2001, 4) and gain[1][2] == 0.75, gain
gate = root[3][2]
assert [c[0] for c in gate] == [0x1000, 0x2002, 0x2005, 0x2006, 0x2007, 0x2004], gate
assert abs(gate[1][2] - 10 ** (-40 / 20)) < 1e-7 and abs(gate[5][2] - 10 ** (-6 / 20)) < 1e-7
assert [gate[2][2], gate[3][2], gate[4][2]] == [300, 20, 10]
print('ok')
)PY";
    auto r = qtest::Run({"python3", "-c", check, path});
    EXPECT_EQ(r.status, 0) << r.err;
    // The script prints this after its last assert, so the match proves that all of them ran.
    EXPECT_EQ(r.out, "ok\n");
}

TEST(EffectPlaceholder, UnknownRecordsPassAudioAndAreWrittenBackByteForByte)
{
    qtest::TempDir dir;
    const std::string original = dir / "a.quelor", again = dir / "b.quelor";
    // Types 18, 99 and 26 around a real Amplify: none of the three has a class here.
    ASSERT_TRUE(WriteChunkFile(original, [](LSDFWriter<LOutputStreamFile>& w) {
        // Writes its record with its own SaveToSDF, so the known effect in the middle is laid out
        // as the chain will write it and cannot spoil the byte comparison.
        LSPGain amp(0.5f);
        return WriteEffect(w, 18, [](auto& r) { return StrangeRecord(r); }) &&
               WriteEffect(w, 99, [](auto& r) { return StrangeRecord(r, true); }) &&
               WriteEffect(w, 1, [&](auto& r) { return amp.SaveToSDF(r); }) &&
               WriteEffect(w, 26, [](auto& r) { return r.WriteInt(0x2001, 7); });
    }));
    LSoundProcessMulti chain;
    ASSERT_TRUE(LoadChain(original, chain));
    ASSERT_EQ(chain.Count(), 4u);
    const int types[4] = {18, 99, 1, 26};
    int i = 0;
    for (LSoundProcess* p = chain.head; p; p = p->next, ++i) EXPECT_EQ(p->GetSoundProcessType(), types[i]);
    // The second effect is the record of type 99, the one of the two strange records that was
    // written disabled.
    auto* unknown = dynamic_cast<LSPUnknown*>(chain.head->next);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(Name(*unknown), "Unknown");
    EXPECT_TRUE(unknown->bDisabled) << "the flag stored in the kept base record";
    EXPECT_EQ(unknown->nKeptValue, 77);
    EXPECT_EQ(unknown->GetNumParameters(), 0);
    EXPECT_EQ(unknown->GetNumPresets(), 0);
    EXPECT_EQ(unknown->GetIndexInPreset(), -1);
    // Filled beforehand so that an empty result proves the call wrote to the buffer.
    char preset[260] = "x";
    unknown->GetPresetsName(0, preset);
    EXPECT_STREQ(preset, "");

    ASSERT_TRUE(SaveChain(chain, again));
    // cmp exits with 0 just when the files are identical. The last record has no base record, so
    // this also shows that saving an unchanged placeholder does not add one.
    auto cmp = qtest::Run({"cmp", original, again});
    EXPECT_EQ(cmp.status, 0) << cmp.out << cmp.err;

    // Transparent: the very same source comes back, so the audio is untouched bit for bit.
    LSoundSource in = MemSource({0.25f, -0.5f}, 1);
    // A second handle is passed because OpenSource may rebind its argument; in then still names
    // the source to compare with.
    LSoundSource same = in;
    EXPECT_EQ(chain.head->OpenSource(same).Get(), in.Get());
}

TEST(EffectPlaceholder, ACopyKeepsItsOwnBytes)
{
    qtest::TempDir dir;
    const std::string original = dir / "a.quelor", copied = dir / "b.quelor";
    ASSERT_TRUE(WriteChunkFile(original, [](auto& w) { return WriteEffect(w, 33, [](auto& r) { return StrangeRecord(r); }); }));
    LSoundProcessMulti chain;
    ASSERT_TRUE(LoadChain(original, chain));
    ASSERT_EQ(chain.Count(), 1u);
    // The copy belongs to the caller until Append takes it over further down.
    LSoundProcess* copy = chain.head->GetNewCopy();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetSoundProcessType(), 33);
    EXPECT_FALSE(copy->bDisabled);
    // The member starts at 0 although the record holds 77. The saved file still has to equal the
    // original, so the 77 must come from the copied bytes and not from this member.
    EXPECT_EQ(copy->nKeptValue, 0);
    // The order matters: the original is destroyed before the copy is saved, so a copy that merely
    // pointed at the original's bytes would be caught.
    chain.Clear();  // the original and its bytes are gone
    LSoundProcessMulti other;
    other.Append(copy);
    ASSERT_TRUE(SaveChain(other, copied));
    EXPECT_EQ(qtest::Run({"cmp", original, copied}).status, 0);
}

TEST(EffectPlaceholder, ADisableOrEnableMadeHereIsSaved)
{
    qtest::TempDir dir;
    struct Case {
        const char* what;
        std::function<bool(LSDFWriter<LOutputStreamFile>&)> record;
        // The flag the loaded effect should show. It is false for the two records that do not hold
        // one, so an absent flag means enabled.
        bool stored;
    };
    const Case cases[] = {
        {"enabled record", [](auto& w) { return StrangeRecord(w, false); }, false},
        {"disabled record", [](auto& w) { return StrangeRecord(w, true); }, true},
        {"record without a base record", [](auto& w) { return w.WriteInt(0x2001, 5); }, false},
        {"base record without the flag",
         [](auto& w) { return w.StartContainer(0x1000) && w.WriteInt(0x3000, 3) && w.EndContainer(0x1000); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "a.quelor", saved = dir / "b.quelor";
        ASSERT_TRUE(WriteChunkFile(path, [&](auto& w) { return WriteEffect(w, 35, c.record); }));
        LSoundProcessMulti chain;
        ASSERT_TRUE(LoadChain(path, chain));
        ASSERT_EQ(chain.Count(), 1u);
        EXPECT_EQ(chain.head->bDisabled, c.stored);
        // The flag is flipped in both directions. For the records without a stored flag, saving
        // has to add one, or the change would be lost on the next load.
        chain.head->bDisabled = !c.stored;
        ASSERT_TRUE(SaveChain(chain, saved));
        LSoundProcessMulti back;
        ASSERT_TRUE(LoadChain(saved, back));
        ASSERT_EQ(back.Count(), 1u);
        EXPECT_EQ(back.head->bDisabled, !c.stored);
        // Changed back, the record is the original again.
        back.head->bDisabled = c.stored;
        ASSERT_TRUE(SaveChain(back, saved));
        LSoundProcessMulti third;
        ASSERT_TRUE(LoadChain(saved, third));
        EXPECT_EQ(third.head->bDisabled, c.stored);
    }
    // The other kept chunks are untouched by the change: the reloaded record saves like the first.
    const std::string a = dir / "x.quelor", b = dir / "y.quelor", c2 = dir / "z.quelor";
    ASSERT_TRUE(WriteChunkFile(a, [](auto& w) { return WriteEffect(w, 35, [](auto& r) { return StrangeRecord(r, false); }); }));
    // Written directly with the flag set, this is the expected result of loading the enabled
    // record, disabling it and saving. Equal bytes mean that the flag changed in place and that
    // the 77 and the other chunks stayed as they were.
    ASSERT_TRUE(WriteChunkFile(c2, [](auto& w) { return WriteEffect(w, 35, [](auto& r) { return StrangeRecord(r, true); }); }));
    LSoundProcessMulti chain;
    ASSERT_TRUE(LoadChain(a, chain));
    chain.head->bDisabled = true;
    ASSERT_TRUE(SaveChain(chain, b));
    EXPECT_EQ(qtest::Run({"cmp", b, c2}).status, 0);
}

TEST(EffectSource, AProcessingSourceOverAnUnusableInputReportsStateTwo)
{
    // 100 floats in two channels make 50 frames, which is the end sample expected below; positions
    // count frames, not single values.
    auto* mem = new sndtest::MemorySource(std::vector<float>(100, 0.5f), 22050, 2);
    // The state is set before the effect opens the source. The result must report
    // kSoundStateBadInput, its own state for an unusable input, and not hand on the input's
    // kSoundStateBadFormat.
    mem->SetState(kSoundStateBadFormat);
    // A position other than 0 shows that the new source takes over where its input stands. Rate,
    // channels and length are likewise still answered when the input cannot be used.
    mem->pos = 10;
    LSoundSource in(mem);
    LSPGain gain(2.0f);
    LSoundSource out = gain.OpenSource(in);
    EXPECT_EQ(out->GetState(), kSoundStateBadInput);
    EXPECT_EQ(out->GetSampleRate(), 22050);
    EXPECT_EQ(out->GetChannels(), 2);
    EXPECT_EQ(out->GetPositionSample(), 10);
    EXPECT_EQ(out->GetEndSample(), 50);
}
