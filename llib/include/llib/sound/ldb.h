// Levels in whole decibels and the shared table that turns them into gains.
#pragma once

template <class T>
class LdB;

// A level in whole dB in a signed byte. -127 and -128 mean silence (gain exactly 0).
template <>
class LdB<signed char> {
public:
    struct Entry {
        float amplitude;  // 10^(d/20)
        float power;      // 10^(d/10)
    };
    // One entry per level, indexed directly with the signed level.
    struct Table {
        Entry Tab[256];
        const Entry& operator[](signed char d) const { return Tab[static_cast<int>(d) + 128]; }
    };

    // The shared table, filled once on first use (thread-safe).
    static const Table& GetTable();

    LdB() = default;
    LdB(signed char level) : value(level) {}

    // From a level in dB as a real number: rounded half away from zero, limited to -127..127.
    // NaN gives -127 (silence).
    static LdB FromDB(double dB);
    void SetDB(double dB) { value = FromDB(dB).value; }

    signed char GetValue() const { return value; }
    operator signed char() const { return value; }

    // Linear amplitude factor and power factor of the level.
    float GetGain() const { return GetTable()[value].amplitude; }
    float GetPower() const { return GetTable()[value].power; }

    bool operator==(const LdB& o) const { return value == o.value; }

    signed char value = 0;
};
