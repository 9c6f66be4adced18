#include <llib/effects/leqdisplayfreqs.h>

#include <cmath>

void LEqDisplayFreqsInitDefaults(LArray<int>& frequencies, unsigned long n)
{
    frequencies.SetArrayCapacity(n);
    if (n == 0) return;
    // The exponent in single precision, the power in double, each edge rounded to single precision:
    // the stored band layouts were made with exactly these values.
    const float exponent = 10.0f / static_cast<float>(n);
    const double ratio = std::pow(2.0, static_cast<double>(exponent));
    float lower = 20.0f;
    for (unsigned long i = 0; i < n; ++i) {
        float upper = static_cast<float>(lower * ratio);
        frequencies[i] = static_cast<int>((lower + upper) * 0.5f);
        lower = upper;
    }
}
