// ctest-labels: effects
// Every effect the factory makes, against the parameters its table declares: the descriptors show
// the declared rows, the declared defaults are what the factory and ResetToDefault give, values
// beyond the declared range in a stored record are held to it when read, and a record saved and
// read again keeps every value and is written again byte for byte.
#include <gtest/gtest.h>

#include <llib/effects/lspparams.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "effectfixtures.h"
#include "testsupport.h"

using namespace fxtest;

namespace {

// Effects whose parameters are not single values (bands, curves, points, one gain per channel):
// they keep their records and descriptors to themselves and declare no table.
const std::set<int> kWithoutTable = {
    LSP_TYPE_POINT_LIST_EQ, LSP_TYPE_PARAMETRIC_EQ, LSP_TYPE_GRAPHIC_EQ,       LSP_TYPE_EQ_POINT_LINE,
    LSP_TYPE_EQ_SIMPLE,     LSP_TYPE_EQ_SIMPLE_3BAND, LSP_TYPE_DRC_POINT_LINE, LSP_TYPE_GAIN_MULTI_CHANNELS,
};

struct Made {
    int type;
    std::unique_ptr<LSoundProcess> effect;
    LSPParamEffect* table;  // null for the effects above
    std::string Name() const { return fxtest::Name(*effect) + " (type " + std::to_string(type) + ")"; }
};

std::vector<Made> EveryEffect()
{
    std::vector<Made> all;
    for (const auto& e : LSoundProcessMulti::GetEffectTypes()) {
        LSoundProcessType t = e.type;
        std::unique_ptr<LSoundProcess> p(LSoundProcessMulti::CreateSoundProcessByType(t));
        auto* table = dynamic_cast<LSPParamEffect*>(p.get());
        all.push_back({e.type, std::move(p), table});
    }
    return all;
}

std::unique_ptr<LSPParamEffect> Fresh(int type)
{
    LSoundProcessType t = type;
    std::unique_ptr<LSoundProcess> p(LSoundProcessMulti::CreateSoundProcessByType(t));
    if (!dynamic_cast<LSPParamEffect*>(p.get())) return nullptr;
    return std::unique_ptr<LSPParamEffect>(static_cast<LSPParamEffect*>(p.release()));
}

bool IsReal(LSPMemberType t) { return t == LSPMemberType::Double || t == LSPMemberType::Float; }

double AsDouble(const LSoundProcessParameter& p, const void* v)
{
    switch (p.type) {
    case LSPP_INT32: return *static_cast<const int*>(v);
    case LSPP_INT16: return *static_cast<const short*>(v);
    case LSPP_UINT8: return *static_cast<const unsigned char*>(v);
    case LSPP_UINT16: return *static_cast<const unsigned short*>(v);
    case LSPP_DOUBLE: return *static_cast<const double*>(v);
    case LSPP_FLOAT: return *static_cast<const float*>(v);
    case LSPP_DB: return static_cast<const LdB<signed char>*>(v)->value;
    case LSPP_TIME: return static_cast<double>(static_cast<const LSoundTime*>(v)->ms);
    case LSPP_BOOL: return *static_cast<const bool*>(v) ? 1 : 0;
    default: return NAN;
    }
}

// The value the editor is shown for parameter i.
double Shown(LSPParamEffect& fx, int i)
{
    LSoundProcessParameter p;
    fx.GetParameterByIndex(i, &p);
    return p.initialised ? AsDouble(p, p.value) : NAN;
}

// Sets parameter i through the editor's interface, with the value in the parameter's own type.
void SetShown(LSPParamEffect& fx, int i, double v)
{
    LSoundProcessParameter p;
    fx.GetParameterByIndex(i, &p);
    ASSERT_TRUE(p.initialised);
    switch (p.type) {
    case LSPP_INT32: p.Value<int>() = static_cast<int>(v); break;
    case LSPP_UINT8: p.Value<unsigned char>() = static_cast<unsigned char>(v); break;
    case LSPP_UINT16: p.Value<unsigned short>() = static_cast<unsigned short>(v); break;
    case LSPP_DOUBLE: p.Value<double>() = v; break;
    case LSPP_DB: p.Value<LdB<signed char>>() = LdB<signed char>(static_cast<signed char>(v)); break;
    case LSPP_TIME: p.Value<LSoundTime>() = LSoundTime(static_cast<long long>(v)); break;
    case LSPP_BOOL: p.Value<bool>() = v != 0; break;
    default: FAIL() << "kind " << p.type;
    }
    fx.SetParameterByIndex(i, p.value);
}

// Equal as far as a value shown through a scale can be (a ratio or km/h computed back from the
// member is off in the last digits).
void ExpectSame(double got, double want, const std::string& what)
{
    EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, std::fabs(want))) << what;
}

// A member value in the member's own type, as a number (a float member rounds).
double AsMember(const LSPParam& row, double v)
{
    return row.field.type == LSPMemberType::Float ? static_cast<double>(static_cast<float>(v)) : v;
}

// A range end in the member's units, as the table maps it.
double EndInMember(const LSPParam& row, double end)
{
    double (*map)(double) = row.scale.limit ? row.scale.limit : row.scale.member;
    return AsMember(row, map ? map(end) : end);
}

// Writes the row's chunk holding `member` (a value in the member's units) in the row's form.
bool WriteValue(LSDFWriter<LOutputStreamFile>& w, const LSPParam& row, double member)
{
    const unsigned short id = row.chunk.id;
    switch (row.chunk.form) {
    case LSPForm::Int:
    case LSPForm::IntOr0: return w.WriteInt(id, static_cast<int>(member));
    case LSPForm::Float:
    case LSPForm::FloatBytes: return w.WriteFloat(id, static_cast<float>(member));
    case LSPForm::Bool: return w.WriteBool(id, member != 0);
    case LSPForm::Time:
        return w.WriteInt(id, static_cast<int>(member)) &&
               w.WriteInt64(static_cast<unsigned short>(id + 1), static_cast<long long>(member));
    case LSPForm::Gain:
    case LSPForm::GainKeep:
    case LSPForm::GainNaNDefault:
        return w.WriteFloat(id, LdB<signed char>(static_cast<signed char>(member)).GetGain());
    case LSPForm::None: return true;
    }
    return false;
}

// The largest and smallest values the member's type holds (as a number).
double TypeMax(LSPMemberType t)
{
    switch (t) {
    case LSPMemberType::UInt16: return 65535;
    case LSPMemberType::UInt8: return 255;
    case LSPMemberType::DB: return 127;
    case LSPMemberType::Bool: return 1;
    default: return 1e9;
    }
}
double TypeMin(LSPMemberType t)
{
    switch (t) {
    case LSPMemberType::UInt16:
    case LSPMemberType::UInt8:
    case LSPMemberType::Bool: return 0;
    case LSPMemberType::DB: return -127;
    default: return -1e9;
    }
}

}  // namespace

TEST(EffectTable, EveryEffectOfTheFactoryDeclaresItsParametersInATable)
{
    for (const Made& m : EveryEffect()) {
        SCOPED_TRACE(m.Name());
        ASSERT_TRUE(m.effect);
        EXPECT_EQ(m.effect->GetSoundProcessType(), m.type);
        EXPECT_EQ(m.table == nullptr, kWithoutTable.count(m.type) == 1);
        if (!m.table) continue;
        const LSPParamTable& t = m.table->GetParamTable();
        EXPECT_EQ(m.table->GetNumParameters(), t.count);
        std::set<int> ids, inRecord;
        for (int k = 0; k < t.count; ++k) inRecord.insert(&t.InRecord(k) - t.rows);
        EXPECT_EQ(static_cast<int>(inRecord.size()), t.count) << "the record order names every row once";
        for (int i = 0; i < t.count; ++i) {
            const LSPParam& row = t[i];
            SCOPED_TRACE(row.name);
            // The descriptor is the row.
            LSoundProcessParameter p;
            m.table->GetParameterByIndex(i, &p);
            ASSERT_TRUE(p.initialised);
            EXPECT_STREQ(p.name, row.name);
            EXPECT_STREQ(p.unit, row.unit);
            EXPECT_EQ(p.type, row.kind);
            EXPECT_EQ(AsDouble(p, p.minimum), row.min);
            EXPECT_EQ(AsDouble(p, p.maximum), row.max);
            EXPECT_LE(row.min, row.def);
            EXPECT_LE(row.def, row.max);
            EXPECT_LE(row.StoredMin(), row.min);
            EXPECT_GE(row.StoredMax(), row.max);
            // Every stored value has chunks of its own, none of them the base record's.
            if (row.chunk.form == LSPForm::None) continue;
            for (int id : {static_cast<int>(row.chunk.id), row.chunk.form == LSPForm::Time ? row.chunk.id + 1 : 0,
                           static_cast<int>(row.chunk.oldId)}) {
                if (!id) continue;
                EXPECT_NE(id, 0x1000);
                EXPECT_TRUE(ids.insert(id).second) << "chunk " << id << " twice";
            }
        }
        LSoundProcessParameter none;
        m.table->GetParameterByIndex(t.count, &none);
        EXPECT_FALSE(none.initialised);
    }
}

TEST(EffectTable, DefaultsAreWhatTheFactoryAndResetToDefaultGive)
{
    for (const Made& m : EveryEffect()) {
        if (!m.table) continue;
        SCOPED_TRACE(m.Name());
        LSPParamEffect& fx = *m.table;
        const LSPParamTable& t = fx.GetParamTable();
        for (int i = 0; i < t.count; ++i) ExpectSame(Shown(fx, i), t[i].def, std::string("factory ") + t[i].name);

        // Every parameter moved off its default, then reset.
        for (int i = 0; i < t.count; ++i) {
            const double other = t[i].def == t[i].max ? t[i].min : t[i].max;
            SetShown(fx, i, other);
            ExpectSame(Shown(fx, i), other, std::string("set ") + t[i].name);
        }
        fx.ResetToDefault();
        for (int i = 0; i < t.count; ++i) {
            // The pitch-and-speed shifter keeps its values: its ResetToDefault is the base's.
            const double want = m.type == LSP_TYPE_PITCH_SPEED ? (t[i].def == t[i].max ? t[i].min : t[i].max) : t[i].def;
            ExpectSame(Shown(fx, i), want, std::string("reset ") + t[i].name);
        }
    }
}

TEST(EffectTable, ValuesBeyondTheRangeInARecordAreHeldToItWhenRead)
{
    qtest::TempDir dir;
    for (const Made& m : EveryEffect()) {
        if (!m.table) continue;
        const LSPParamTable& t = m.table->GetParamTable();
        for (int i = 0; i < t.count; ++i) {
            const LSPParam& row = t[i];
            if (row.chunk.form == LSPForm::None || row.field.type == LSPMemberType::Bool) continue;
            SCOPED_TRACE(m.Name() + " " + row.name);
            const double span = std::max(1.0, row.StoredMax() - row.StoredMin());
            struct Beyond {
                double shown, end;
            };
            const Beyond cases[] = {{row.StoredMax() + span, row.StoredMax()},
                                    {row.StoredMin() - span, row.StoredMin()}};
            for (const Beyond& b : cases) {
                SCOPED_TRACE(b.shown);
                // The value as the record holds it; integers only where the member's type has room.
                double member = row.scale.member ? row.scale.member(b.shown) : b.shown;
                if (!IsReal(row.field.type)) {
                    member = std::clamp(member, TypeMin(row.field.type), TypeMax(row.field.type));
                    if ((b.end == row.StoredMax() && member <= b.end) || (b.end == row.StoredMin() && member >= b.end))
                        continue;
                }
                LSoundProcessMulti holder;
                auto* fx = dynamic_cast<LSPParamEffect*>(LoadOne(dir / "r.quelor", m.type, [&](auto& w) {
                    return WriteBase(w, false) && WriteValue(w, row, member);
                }, holder));
                ASSERT_TRUE(fx);
                EXPECT_EQ(LSPGetNumber(row, *fx), EndInMember(row, b.end));
                const double shown = Shown(*fx, i);
                EXPECT_GE(shown, row.StoredMin() - 1e-9);
                EXPECT_LE(shown, row.StoredMax() + 1e-9);
            }
            if (!IsReal(row.field.type)) continue;
            // A float or double of no number comes back as the default.
            LSoundProcessMulti holder;
            auto* fx = dynamic_cast<LSPParamEffect*>(LoadOne(dir / "n.quelor", m.type, [&](auto& w) {
                return WriteBase(w, false) && WriteValue(w, row, NAN);
            }, holder));
            ASSERT_TRUE(fx);
            ExpectSame(Shown(*fx, i), row.def, "no number");
        }
    }
}

TEST(EffectTable, ARecordSavedAndReadAgainKeepsEveryValue)
{
    qtest::TempDir dir;
    for (const Made& m : EveryEffect()) {
        if (!m.table) continue;
        SCOPED_TRACE(m.Name());
        auto fx = Fresh(m.type);
        const LSPParamTable& t = fx->GetParamTable();
        // Every value a quarter into its range (or off the default), as the record can hold it.
        for (int i = 0; i < t.count; ++i) {
            const LSPParam& row = t[i];
            double v = row.min + (row.max - row.min) / 4;
            if (!IsReal(row.field.type) || row.kind != LSPP_DOUBLE) v = std::round(v);
            if (v == row.def) v = row.max;
            SetShown(*fx, i, v);
            // Doubles are stored as floats: take the value the record can hold.
            if (row.chunk.form == LSPForm::Float || row.chunk.form == LSPForm::FloatBytes)
                LSPSetNumber(row, *fx, static_cast<float>(LSPGetNumber(row, *fx)));
        }
        fx->bDisabled = true;
        fx->nKeptValue = 77;

        LSoundProcessMulti chain;
        chain.Append(fx.release());
        const std::string first = dir / "a.quelor", second = dir / "b.quelor";
        ASSERT_TRUE(SaveChain(chain, first));
        LSoundProcessMulti back;
        ASSERT_TRUE(LoadChain(first, back));
        ASSERT_EQ(back.Count(), 1u);
        auto* a = static_cast<LSPParamEffect*>(chain.head);
        auto* b = dynamic_cast<LSPParamEffect*>(back.head);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->GetSoundProcessType(), m.type);
        EXPECT_TRUE(b->bDisabled);
        EXPECT_EQ(b->nKeptValue, 77);
        for (int i = 0; i < t.count; ++i) {
            SCOPED_TRACE(t[i].name);
            EXPECT_EQ(LSPGetNumber(t[i], *b), LSPGetNumber(t[i], *a));
            EXPECT_EQ(Shown(*b, i), Shown(*a, i));
            if (t[i].chunk.form != LSPForm::None) { EXPECT_NE(Shown(*b, i), t[i].def); }
        }

        // Written again, the record is the same byte for byte.
        ASSERT_TRUE(SaveChain(back, second));
        std::ifstream fa(first, std::ios::binary), fb(second, std::ios::binary);
        const std::string bytesA{std::istreambuf_iterator<char>(fa), {}}, bytesB{std::istreambuf_iterator<char>(fb), {}};
        EXPECT_FALSE(bytesA.empty());
        EXPECT_EQ(bytesA, bytesB);

        // The record holds the base record, then the declared chunks in record order.
        LInputStreamFile file;
        ASSERT_TRUE(file.Open(first.c_str()));
        LSDFReader<LInputStreamFile> r;
        ASSERT_TRUE(r.Open(file, kFileType));
        LSDFReaderChunkIterator<LInputStreamFile> root(r);
        ASSERT_TRUE(root.IsValid() && root.Next() && root.GetId() == 0x1000);
        std::vector<int> ids;
        for (LSDFReaderChunkIterator<LInputStreamFile> it(r, root.Current()); it.IsValid(); it.Next())
            ids.push_back(it.GetId());
        std::vector<int> want = {0x1000};
        for (int k = 0; k < t.count; ++k) {
            const LSPChunk& c = t.InRecord(k).chunk;
            if (c.form == LSPForm::None) continue;
            want.push_back(c.id);
            if (c.form == LSPForm::Time) want.push_back(c.id + 1);
        }
        EXPECT_EQ(ids, want);
    }
}
