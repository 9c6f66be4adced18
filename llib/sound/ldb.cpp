#include <llib/sound/ldb.h>

#include <cmath>

namespace {

LdB<signed char>::Table MakeTable()
{
    LdB<signed char>::Table t{};
    for (int d = -128; d <= 127; ++d) {
        LdB<signed char>::Entry& e = t.Tab[d + 128];
        if (d <= -127) {
            e.amplitude = 0.0f;
            e.power = 0.0f;
            continue;
        }
        // The exponent is formed in float, the power taken in double: keeps the table identical
        // to the one the stored levels were tuned against.
        float a = static_cast<float>(d) / 20.0f;
        float p = static_cast<float>(d) / 10.0f;
        e.amplitude = static_cast<float>(std::pow(10.0, static_cast<double>(a)));
        e.power = static_cast<float>(std::pow(10.0, static_cast<double>(p)));
    }
    return t;
}

}  // namespace

const LdB<signed char>::Table& LdB<signed char>::GetTable()
{
    static const Table Tab = MakeTable();
    return Tab;
}

LdB<signed char> LdB<signed char>::FromDB(double dB)
{
    if (std::isnan(dB)) return LdB(static_cast<signed char>(-127));
    double r = std::round(dB);  // half away from zero
    if (r < -127) r = -127;
    if (r > 127) r = 127;
    return LdB(static_cast<signed char>(r));
}
