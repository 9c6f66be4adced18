/*
 * Drives an effect's parameters from a table of rows, each giving a member, its type, range,
 * default, optional scale and record chunk. Access by index, saving, loading, defaults, comparing
 * and copying all work from that table, so the methods hold nothing specific to one effect. A
 * value has three views: the raw member, the shown number that the scale converts to and from, and
 * the chunk in a record. Both loaders store what the record holds first and finish with
 * LimitToRange.
 */
#include <llib/effects/lspparams.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using Chunk = LSDFReaderChunk<LInputStreamFile>;

bool IsReal(LSPMemberType t) { return t == LSPMemberType::Double || t == LSPMemberType::Float; }

void* At(const LSPParam& row, LSoundProcess& effect) { return row.field.at(effect); }
// Reading only: the accessor takes the effect as it is.
const void* At(const LSPParam& row, const LSoundProcess& effect)
{
    return row.field.at(const_cast<LSoundProcess&>(effect));
}

// ---------------------------------------------------------------------------------------------
// The member as a whole number (integer members) or as a real number

// The whole part, within the range of long long (0 for no number).
long long WholePart(double v)
{
    if (std::isnan(v)) return 0;
    // The limits sit just inside 2^63, about 9.223e18, so the cast cannot overflow; infinities end
    // here too. Within them the fraction is dropped towards zero, so -2.9 gives -2.
    if (v >= 9.2e18) return 9200000000000000000LL;
    if (v <= -9.2e18) return -9200000000000000000LL;
    return static_cast<long long>(v);
}

long long GetInteger(LSPMemberType t, const void* m)
{
    switch (t) {
    case LSPMemberType::Int: return *static_cast<const int*>(m);
    case LSPMemberType::UInt16: return *static_cast<const unsigned short*>(m);
    case LSPMemberType::UInt8: return *static_cast<const unsigned char*>(m);
    case LSPMemberType::Bool: return *static_cast<const bool*>(m) ? 1 : 0;
    case LSPMemberType::DB: return static_cast<const LdB<signed char>*>(m)->value;
    case LSPMemberType::Time: return static_cast<const LSoundTime*>(m)->ms;
    case LSPMemberType::Double: return WholePart(*static_cast<const double*>(m));
    case LSPMemberType::Float: return WholePart(*static_cast<const float*>(m));
    }
    return 0;
}

// Integer members keep the low bits, as an assignment from int would; a bool is v != 0.
void SetInteger(LSPMemberType t, void* m, long long v)
{
    // A UInt8 given 300 keeps 44, and a DB given 200 becomes -56, so this call does not enforce a
    // range; that has to happen elsewhere.
    switch (t) {
    case LSPMemberType::Int: *static_cast<int*>(m) = static_cast<int>(v); break;
    case LSPMemberType::UInt16: *static_cast<unsigned short*>(m) = static_cast<unsigned short>(v); break;
    case LSPMemberType::UInt8: *static_cast<unsigned char*>(m) = static_cast<unsigned char>(v); break;
    case LSPMemberType::Bool: *static_cast<bool*>(m) = v != 0; break;
    case LSPMemberType::DB: static_cast<LdB<signed char>*>(m)->value = static_cast<signed char>(v); break;
    case LSPMemberType::Time: static_cast<LSoundTime*>(m)->ms = v; break;
    case LSPMemberType::Double: *static_cast<double*>(m) = static_cast<double>(v); break;
    case LSPMemberType::Float: *static_cast<float*>(m) = static_cast<float>(v); break;
    }
}

double GetReal(LSPMemberType t, const void* m)
{
    if (t == LSPMemberType::Double) return *static_cast<const double*>(m);
    if (t == LSPMemberType::Float) return *static_cast<const float*>(m);
    return static_cast<double>(GetInteger(t, m));
}

void SetReal(LSPMemberType t, void* m, double v)
{
    if (t == LSPMemberType::Double) *static_cast<double*>(m) = v;
    else if (t == LSPMemberType::Float) *static_cast<float*>(m) = static_cast<float>(v);
    else SetInteger(t, m, WholePart(v));
}

// ---------------------------------------------------------------------------------------------
// Values in the kinds of the parameter record

bool IsRealKind(LSoundProcessParameterType kind) { return kind == LSPP_DOUBLE || kind == LSPP_FLOAT; }

long long KindInteger(LSoundProcessParameterType kind, const void* v)
{
    // The pointer must lead to an object of exactly the type the kind stands for. Real kinds fall
    // to the default and give 0, so KindReal tests for them first.
    switch (kind) {
    case LSPP_INT32: return *static_cast<const int*>(v);
    case LSPP_INT16: return *static_cast<const short*>(v);
    case LSPP_UINT8: return *static_cast<const unsigned char*>(v);
    case LSPP_UINT16: return *static_cast<const unsigned short*>(v);
    case LSPP_BOOL: return *static_cast<const bool*>(v) ? 1 : 0;
    case LSPP_DB: return static_cast<const LdB<signed char>*>(v)->value;
    case LSPP_TIME: return static_cast<const LSoundTime*>(v)->ms;
    default: return 0;
    }
}

double KindReal(LSoundProcessParameterType kind, const void* v)
{
    if (kind == LSPP_DOUBLE) return *static_cast<const double*>(v);
    if (kind == LSPP_FLOAT) return *static_cast<const float*>(v);
    return static_cast<double>(KindInteger(kind, v));
}

template <class T>
T FromNumber(double v)
{
    // Bool has a branch of its own because 0.5 counts as true, while its whole part would be 0.
    if constexpr (std::is_same_v<T, LdB<signed char>>) return LdB<signed char>(static_cast<signed char>(WholePart(v)));
    else if constexpr (std::is_same_v<T, LSoundTime>) return LSoundTime(WholePart(v));
    else if constexpr (std::is_same_v<T, bool>) return v != 0.0;
    else if constexpr (std::is_floating_point_v<T>) return static_cast<T>(v);
    else return static_cast<T>(WholePart(v));
}

// Init with the row's range and name, then the value.
template <class T>
void Describe(const LSPParam& row, LSoundProcessParameter* out, T value)
{
    // Init must come first; the value is stored only when Init left the parameter marked as
    // initialised.
    out->Init<T>(row.kind, FromNumber<T>(row.min), FromNumber<T>(row.max), row.name, row.unit);
    if (out->initialised) out->Value<T>() = value;
}

// ---------------------------------------------------------------------------------------------
// Record chunks

bool WriteChunk(const LSPParam& row, const LSoundProcess& effect, LSDFWriter<LOutputStreamFile>& w)
{
    const LSPChunk& c = row.chunk;
    const void* m = At(row, effect);
    const LSPMemberType t = row.field.type;
    switch (c.form) {
    case LSPForm::None: return true;
    case LSPForm::Int:
    case LSPForm::IntOr0: return w.WriteInt(c.id, static_cast<int>(GetInteger(t, m)));
    case LSPForm::Float:
    case LSPForm::FloatBytes: return w.WriteFloat(c.id, static_cast<float>(GetReal(t, m)));
    case LSPForm::Bool: return w.WriteBool(c.id, GetInteger(t, m) != 0);
    case LSPForm::Time: {
        // A time is written twice: cut to 32 bits under its id, and in full under id + 1. For
        // 3000000000 ms the first chunk holds -1294967296 and the second the true number.
        const long long ms = GetInteger(t, m);
        return w.WriteInt(c.id, static_cast<int>(ms)) && w.WriteInt64(static_cast<unsigned short>(c.id + 1), ms);
    }
    case LSPForm::Gain:
    case LSPForm::GainKeep:
    case LSPForm::GainNaNDefault:
        // The record holds a linear gain while the member holds whole dB, so loading goes back
        // through GainToDB.
        return w.WriteFloat(c.id, lsp::DBToGain(static_cast<signed char>(GetInteger(t, m))));
    }
    return true;
}

// Little-endian bytes of the payload, as many as it holds (up to n), over zeros.
unsigned long long ReadBytes(Chunk& chunk, unsigned n)
{
    unsigned char b[8] = {};
    chunk.Read(b, n);
    return n == 8 ? lsdf_detail::Get64(b) : lsdf_detail::Get32(b);
}

// A short payload leaves the value for these forms, and reads as 0 for the others.
bool ShortKeeps(LSPForm form)
{
    return form == LSPForm::Int || form == LSPForm::Float || form == LSPForm::Bool || form == LSPForm::GainKeep;
}

// Reads the value in `form` from the chunk into the row's member.
void ReadValue(const LSPParam& row, LSPForm form, Chunk& chunk, LSoundProcess& effect)
{
    void* m = At(row, effect);
    const LSPMemberType t = row.field.type;
    switch (form) {
    case LSPForm::None: return;
    case LSPForm::Int:
    case LSPForm::IntOr0:
    case LSPForm::Time: {
        int v = 0;
        // For Int a short payload changes nothing, while IntOr0 and Time store v regardless. A
        // time read here is only its 32-bit half; ReadChunk takes the 64-bit one.
        if (lsp::ReadRaw32(chunk, v) || !ShortKeeps(form)) SetInteger(t, m, v);
        return;
    }
    case LSPForm::Float: {
        float f;
        if (lsp::ReadRaw32(chunk, f)) SetReal(t, m, f);
        return;
    }
    case LSPForm::FloatBytes: {
        const uint32_t bits = static_cast<uint32_t>(ReadBytes(chunk, 4));
        float f;
        std::memcpy(&f, &bits, 4);
        SetReal(t, m, f);
        return;
    }
    case LSPForm::Bool: {
        unsigned char b = 0;
        if (chunk.Read(&b, 1) == 1) SetInteger(t, m, b != 0);
        return;
    }
    case LSPForm::Gain:
    case LSPForm::GainKeep:
    case LSPForm::GainNaNDefault: {
        float g = 0.0f;
        if (!lsp::ReadRaw32(chunk, g) && ShortKeeps(form)) return;
        if (form == LSPForm::GainNaNDefault && std::isnan(g)) LSPSetShown(row, effect, row.def);
        else SetInteger(t, m, lsp::GainToDB(g));
        return;
    }
    }
}

// Reads the chunk when it is one of the row's; false when it is not.
bool ReadChunk(const LSPParam& row, Chunk& chunk, LSoundProcess& effect)
{
    const LSPChunk& c = row.chunk;
    if (c.form == LSPForm::None) return false;
    if (chunk.id == c.id) {
        ReadValue(row, c.form, chunk, effect);
        return true;
    }
    void* m = At(row, effect);
    if (c.form == LSPForm::Time && chunk.id == c.id + 1) {
        // The full value replaces whatever the 32-bit chunk stored, so it has to follow that chunk
        // in the record, as WriteChunk arranges.
        SetInteger(row.field.type, m, static_cast<long long>(ReadBytes(chunk, 8)));
        return true;
    }
    if (c.oldId && chunk.id == c.oldId) {
        int v = 0;
        // The chunk counts as handled although nothing is stored, so the search over the rows
        // ends.
        if (!lsp::ReadRaw32(chunk, v) && c.form == LSPForm::GainKeep) return true;
        // An old chunk holds the gain as a fixed-point integer with oldBits fraction bits: with 16
        // of them, 32768 is 0.5, which a DB member takes as about -6.
        const double gain = std::ldexp(static_cast<double>(v), -c.oldBits);
        if (row.field.type == LSPMemberType::DB) SetInteger(LSPMemberType::DB, m, lsp::GainToDB(gain));
        else SetReal(row.field.type, m, gain);
        return true;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Values

double LSPGetNumber(const LSPParam& row, const LSoundProcess& effect) { return GetReal(row.field.type, At(row, effect)); }

void LSPSetNumber(const LSPParam& row, LSoundProcess& effect, double value)
{
    SetReal(row.field.type, At(row, effect), value);
}

double LSPGetShown(const LSPParam& row, const LSoundProcess& effect)
{
    const double v = LSPGetNumber(row, effect);
    return row.scale.shown ? row.scale.shown(v) : v;
}

void LSPSetShown(const LSPParam& row, LSoundProcess& effect, double value)
{
    // scale.member has to undo scale.shown, or a value read with LSPGetShown and set again would
    // drift.
    LSPSetNumber(row, effect, row.scale.member ? row.scale.member(value) : value);
}

// ---------------------------------------------------------------------------------------------
// The effect

const LSPParamTable& LSPParamEffect::GetParamTable() const
{
    static constexpr LSPParamTable none;
    return none;
}

void LSPParamEffect::SetParameterByIndex(int index, void* value)
{
    const LSPParamTable& t = GetParamTable();
    // Null or an index outside the table changes nothing. The value must have the type that the
    // row's kind stands for, and it is stored without clamping.
    if (!value || index < 0 || index >= t.count) return;
    const LSPParam& row = t[index];
    if (row.scale.member) {
        LSPSetShown(row, *this, KindReal(row.kind, value));
    } else if (IsRealKind(row.kind)) {
        LSPSetNumber(row, *this, KindReal(row.kind, value));
    } else {
        // Whole numbers go over unchanged, whatever their size.
        SetInteger(row.field.type, At(row, *this), KindInteger(row.kind, value));
    }
}

void LSPParamEffect::GetParameterByIndex(int index, LSoundProcessParameter* out)
{
    const LSPParamTable& t = GetParamTable();
    if (!out || index < 0 || index >= t.count) return;
    const LSPParam& row = t[index];
    const double shown = LSPGetShown(row, *this);
    // Whole numbers straight from the member where no scale stands between.
    const long long whole = row.scale.shown ? WholePart(shown) : GetInteger(row.field.type, At(row, *this));
    // The kind picks the type stored in out, which may differ from the member's own type; whole is
    // cast to it and can lose high bits.
    switch (row.kind) {
    case LSPP_INT32: return Describe<int>(row, out, static_cast<int>(whole));
    case LSPP_INT16: return Describe<short>(row, out, static_cast<short>(whole));
    case LSPP_UINT8: return Describe<unsigned char>(row, out, static_cast<unsigned char>(whole));
    case LSPP_UINT16: return Describe<unsigned short>(row, out, static_cast<unsigned short>(whole));
    case LSPP_BOOL: return Describe<bool>(row, out, whole != 0);
    case LSPP_DB: return Describe<LdB<signed char>>(row, out, LdB<signed char>(static_cast<signed char>(whole)));
    case LSPP_TIME: return Describe<LSoundTime>(row, out, LSoundTime(whole));
    case LSPP_DOUBLE: return Describe<double>(row, out, shown);
    case LSPP_FLOAT: return Describe<float>(row, out, static_cast<float>(shown));
    default: return;
    }
}

bool LSPParamEffect::SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const
{
    // The base record comes first and the rows follow in the order of InRecord. The loader without
    // a reader relies on that same order, since it matches chunks by place alone. The first failed
    // write ends the save.
    if (!SaveBaseRecord(writer)) return false;
    const LSPParamTable& t = GetParamTable();
    for (int k = 0; k < t.count; ++k)
        if (!WriteChunk(t.InRecord(k), *this, writer)) return false;
    return true;
}

void LSPParamEffect::LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it)
{
    const LSPParamTable& t = GetParamTable();
    for (; it.IsValid(); it.Next()) {
        if (it.GetId() == 0x1000) {
            LoadBaseRecord(reader, it);
            continue;
        }
        // Chunks may come in any order: the first row that knows the id takes it, an id no row
        // knows is passed over, and a repeated chunk overwrites the earlier value. Members whose
        // chunk is absent keep what they had.
        for (int i = 0; i < t.count; ++i)
            if (ReadChunk(t[i], it.Current(), *this)) break;
    }
    LimitToRange();
}

void LSPParamEffect::LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it)
{
    const LSPParamTable& t = GetParamTable();
    // The iterator already stands on the first value, so Next is called only from the second
    // stored row on.
    bool first = true;
    for (int k = 0; k < t.count; ++k) {
        const LSPParam& row = t.InRecord(k);
        if (row.chunk.form == LSPForm::None) continue;
        // A record that ends early leaves the remaining rows as they were.
        if (!it.IsValid() || (!first && !it.Next())) break;
        first = false;
        // This layout has one chunk for each stored row, so a time is read as a plain 32-bit
        // number and keeps its value on a short payload.
        ReadValue(row, row.chunk.form == LSPForm::Time ? LSPForm::Int : row.chunk.form, it.Current(), *this);
    }
    LimitToRange();
}

void LSPParamEffect::SetDefaults()
{
    const LSPParamTable& t = GetParamTable();
    for (int i = 0; i < t.count; ++i) LSPSetShown(t[i], *this, t[i].def);
}

bool LSPParamEffect::IsAtDefaults() const
{
    const LSPParamTable& t = GetParamTable();
    for (int i = 0; i < t.count; ++i) {
        const LSPParam& row = t[i];
        const double def = row.scale.member ? row.scale.member(row.def) : row.def;
        const void* m = At(row, *this);
        // A float member is compared with the default rounded to float: 0.1 kept in a float
        // differs from the double 0.1, so without the cast an untouched parameter would look
        // changed.
        const bool same = row.field.type == LSPMemberType::Float ? *static_cast<const float*>(m) == static_cast<float>(def)
                          : IsReal(row.field.type)               ? GetReal(row.field.type, m) == def
                                                                 : GetInteger(row.field.type, m) == WholePart(def);
        if (!same) return false;
    }
    return true;
}

void LSPParamEffect::LimitToRange()
{
    const LSPParamTable& t = GetParamTable();
    for (int i = 0; i < t.count; ++i) {
        const LSPParam& row = t[i];
        const LSPMemberType type = row.field.type;
        void* m = At(row, *this);
        if (type == LSPMemberType::Bool) continue;
        if (!IsReal(type)) {
            // Integer members are clamped straight against the stored ends; the scale is not
            // applied to them.
            SetInteger(type, m, std::clamp(GetInteger(type, m), WholePart(row.StoredMin()), WholePart(row.StoredMax())));
            continue;
        }
        // The ends as the member holds them (a scale may turn them round).
        double (*toMember)(double) = row.scale.limit ? row.scale.limit : row.scale.member;
        double lo = toMember ? toMember(row.StoredMin()) : row.StoredMin();
        double hi = toMember ? toMember(row.StoredMax()) : row.StoredMax();
        // std::clamp needs lo <= hi. A reciprocal scale, for example, would turn the ends 2 and 4
        // into 0.5 and 0.25, which are swapped here.
        if (lo > hi) std::swap(lo, hi);
        const double v = GetReal(type, m);
        // Infinities go to the default along with NaN, not to the nearest end.
        if (std::isfinite(v)) SetReal(type, m, std::clamp(v, lo, hi));
        else LSPSetShown(row, *this, row.def);
    }
}

void LSPParamEffect::CopyParamsTo(LSPParamEffect& other) const
{
    const LSPParamTable& t = GetParamTable();
    for (int i = 0; i < t.count; ++i) {
        // This effect's rows are applied to other as well, so other must have the members these
        // rows describe. Copying by stored type avoids the scale and its rounding; whole numbers
        // go as long long, so large times stay exact.
        const LSPParam& row = t[i];
        if (IsReal(row.field.type)) SetReal(row.field.type, At(row, other), GetReal(row.field.type, At(row, *this)));
        else SetInteger(row.field.type, At(row, other), GetInteger(row.field.type, At(row, *this)));
    }
}
