// Effects: the parameter table. An effect declares each of its parameters once, as one row: the
// name, unit and kind an editor shows, the range and default in the editor's units, the member that
// holds the value, and the chunk of the record that stores it. LSPParamEffect reads the rows for
// the descriptors (GetNumParameters, Get/SetParameterByIndex), ResetToDefault, the record
// (SaveToSDF, both LoadFromSDF) and the limits that values read from a file are held to.
//
// Parts of a record that are not single values (presets, curves, equaliser bands, point lines)
// stay with their effects, as do older layouts that do not follow the rows.
#pragma once

#include <llib/effects/lsoundprocess.h>

#include <cstddef>
#include <type_traits>

// The C++ type of the member that holds a value.
enum class LSPMemberType : unsigned char { Int, UInt16, UInt8, Double, Float, Bool, DB, Time };

// The member that holds a value: its type and where it sits in an effect (of the row's class).
struct LSPField {
    LSPMemberType type;
    void* (*at)(LSoundProcess& effect);
};

namespace lsp_detail {

template <class>
struct MemberPointer;
template <class C, class T>
struct MemberPointer<T C::*> {
    using Class = C;
    using Type = T;
};

template <class T>
constexpr LSPMemberType MemberTypeOf()
{
    if constexpr (std::is_same_v<T, int>) return LSPMemberType::Int;
    else if constexpr (std::is_same_v<T, unsigned short>) return LSPMemberType::UInt16;
    else if constexpr (std::is_same_v<T, unsigned char>) return LSPMemberType::UInt8;
    else if constexpr (std::is_same_v<T, double>) return LSPMemberType::Double;
    else if constexpr (std::is_same_v<T, float>) return LSPMemberType::Float;
    else if constexpr (std::is_same_v<T, bool>) return LSPMemberType::Bool;
    else if constexpr (std::is_same_v<T, LdB<signed char>>) return LSPMemberType::DB;
    else {
        static_assert(std::is_same_v<T, LSoundTime>, "a parameter member is int, unsigned short, unsigned char, "
                                                     "double, float, bool, LdB<signed char> or LSoundTime");
        return LSPMemberType::Time;
    }
}

template <auto M>
void* MemberAt(LSoundProcess& effect)
{
    return &(static_cast<typename MemberPointer<decltype(M)>::Class&>(effect).*M);
}

}  // namespace lsp_detail

// The member `M` as a row's field, e.g. LSPMember<&LSPEcho::nGain>.
template <auto M>
inline constexpr LSPField LSPMember{lsp_detail::MemberTypeOf<typename lsp_detail::MemberPointer<decltype(M)>::Type>(),
                                    &lsp_detail::MemberAt<M>};

// How a value is stored in the record. Every form but None writes one chunk (Time two); reading
// differs in what a payload too short for the value does.
enum class LSPForm : unsigned char {
    None,        // not in the record
    Int,         // int32 chunk (the member keeps its low bits); a short payload leaves the value
    IntOr0,      // int32 chunk; a short payload reads as 0
    Float,       // float chunk; a short payload leaves the value
    FloatBytes,  // float chunk read from the bytes it holds over zeros, so a value is always read
    Bool,        // bool chunk; an empty payload leaves the value
    Time,        // milliseconds in an int32 chunk (a short payload reads as 0), and again in an int64
                 // chunk under the next id (read from the bytes it holds over zeros)
    Gain,        // a dB value as a float linear gain (the dB table's); a short payload reads as gain 0,
                 // so -127 dB, and so does a gain of no number
    GainKeep,    // the same, but a short payload leaves the value
    GainNaNDefault,  // the same as Gain, but a gain of no number gives the default
};

// The chunk of the record that holds a value. Older files may hold it as a fixed-point linear gain
// in another chunk (an int32 with `oldBits` fraction bits); a short payload there reads as 0, but
// leaves the value for the form GainKeep.
struct LSPChunk {
    unsigned short id = 0;
    LSPForm form = LSPForm::None;
    unsigned short oldId = 0;
    unsigned char oldBits = 0;
};

// How the editor's value maps onto the member where the two differ (a percentage of a factor, dB
// of a linear gain, km/h of m/s): member to editor, editor to member and, where the limits of a
// value read from a file map by other means, editor to member for the limits.
struct LSPScale {
    double (*shown)(double member) = nullptr;
    double (*member)(double shown) = nullptr;
    double (*limit)(double shown) = nullptr;
};

// A value read from a file is held to the editor's range, or to this one where it is given.
struct LSPRange {
    double min = 0, max = 0;
    bool given = false;
};

// One parameter.
struct LSPParam {
    const char* name;
    const char* unit;
    LSoundProcessParameterType kind;
    double min, max, def;  // in the editor's units
    LSPField field;
    LSPChunk chunk;
    LSPScale scale = {};
    LSPRange stored = {};

    // The range a value read from a file is held to, in the editor's units.
    double StoredMin() const { return stored.given ? stored.min : min; }
    double StoredMax() const { return stored.given ? stored.max : max; }
};

// An effect's rows in editor order, and the order of their chunks in the record where it differs.
struct LSPParamTable {
    const LSPParam* rows = nullptr;
    int count = 0;
    const unsigned char* recordOrder = nullptr;  // row indexes, `count` of them

    constexpr LSPParamTable() = default;
    template <size_t N>
    constexpr LSPParamTable(const LSPParam (&r)[N], const unsigned char* order = nullptr)
        : rows(r), count(static_cast<int>(N)), recordOrder(order)
    {
    }

    const LSPParam& operator[](int index) const { return rows[index]; }
    // The row whose chunk comes k-th in the record.
    const LSPParam& InRecord(int k) const { return rows[recordOrder ? recordOrder[k] : k]; }
};

// The value of a row's member as a number (exact for every member type, times up to 2^53 ms), and
// the member set from a number (integer members keep the low bits of its whole part).
double LSPGetNumber(const LSPParam& row, const LSoundProcess& effect);
void LSPSetNumber(const LSPParam& row, LSoundProcess& effect, double value);
// The value as the editor shows it, and the member set from a value in the editor's units.
double LSPGetShown(const LSPParam& row, const LSoundProcess& effect);
void LSPSetShown(const LSPParam& row, LSoundProcess& effect, double value);

// An effect whose parameters are declared in a table: everything about them reads the table.
class LSPParamEffect : public LSoundProcess {
public:
    // The effect's rows (none here: an effect without parameters stores the base record alone).
    virtual const LSPParamTable& GetParamTable() const;

    int GetNumParameters() override { return GetParamTable().count; }
    // The value in the parameter's kind goes through the row's scale to the member.
    void SetParameterByIndex(int index, void* value) override;
    void GetParameterByIndex(int index, LSoundProcessParameter* out) override;
    // The base record, then one chunk (a time two) per stored value, in record order.
    bool SaveToSDF(LSDFWriter<LOutputStreamFile>& writer) const override;
    // The chunks in any order (others are passed over), then every value held to its range.
    void LoadFromSDF(LSDFReader<LInputStreamFile>& reader, LSDFReaderChunkIterator<LInputStreamFile>& it) override;
    // The older flat layout: the stored values in record order in consecutive chunks, a time as its
    // int32 alone (a short payload leaves it); then every value held to its range.
    void LoadFromSDF(LSDFReaderChunkIterator<LInputStreamFile>& it) override;
    // Every value to its default.
    void ResetToDefault() override { SetDefaults(); }

protected:
    // Every value to its default (for constructors: ResetToDefault is virtual).
    void SetDefaults();
    // Whether every value is at its default.
    bool IsAtDefaults() const;
    // Holds every value to its range: a number outside it becomes the nearest end, a float or
    // double of no number the default.
    void LimitToRange();
    // A new effect of the class of `effect` with the same values.
    template <class E>
    static LSoundProcess* CopyOf(const E& effect)
    {
        E* copy = new E;
        effect.CopyParamsTo(*copy);
        return copy;
    }

private:
    void CopyParamsTo(LSPParamEffect& other) const;
};
