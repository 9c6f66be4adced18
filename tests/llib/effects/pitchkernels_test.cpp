// ctest-labels: effects
// The pitch shifters' vector kernels against plain loops: the two-channel synthesis filter gives
// each channel bit for bit what the one-channel filter gives it (the voice pitch shifter's output
// for a stereo input must not depend on which of them ran), and the autocorrelation and the
// prediction error give the sums of their definitions, at lengths around every vector group size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../../../llib/effects/lpitchkernels.h"

namespace {

struct Noise {
    unsigned seed;
    double Next()
    {
        seed = seed * 1103515245u + 12345u;
        return static_cast<double>((seed >> 8) & 0xffff) / 65536.0 - 0.5;
    }
};

// A stable, resonant all-pole filter of `order` poles: the product of second-order sections with
// poles at radius 0.9, as a[0..order] (a[0] = 1).
std::vector<double> ResonantFilter(int order, Noise& noise)
{
    std::vector<double> a{1.0};
    for (int s = 0; s + 2 <= order; s += 2) {
        const double angle = M_PI * (0.05 + 0.9 * (noise.Next() + 0.5));
        const double b1 = -2.0 * 0.9 * std::cos(angle), b2 = 0.9 * 0.9;
        std::vector<double> next(a.size() + 2, 0.0);
        for (size_t k = 0; k < a.size(); ++k) {
            next[k] += a[k];
            next[k + 1] += b1 * a[k];
            next[k + 2] += b2 * a[k];
        }
        a = next;
    }
    a.resize(static_cast<size_t>(order) + 1, 0.0);
    return a;
}

TEST(PitchKernels, TwoChannelFilterGivesEachChannelWhatTheOneChannelFilterGives)
{
    struct Case {
        int order;
        long long count;
    } const cases[] = {{100, 1}, {100, 7}, {100, 8}, {100, 9}, {100, 201}, {100, 402}, {100, 1000}, {3, 50}, {2, 17}};
    for (const Case& c : cases) {
        Noise noise{static_cast<unsigned>(c.order * 1000 + c.count)};
        const auto fa = ResonantFilter(c.order, noise), fb = ResonantFilter(c.order, noise);
        std::vector<double> ra(static_cast<size_t>(c.order)), rb(static_cast<size_t>(c.order));
        for (int k = 0; k < c.order; ++k) {
            ra[static_cast<size_t>(k)] = fa[static_cast<size_t>(c.order - k)];
            rb[static_cast<size_t>(k)] = fb[static_cast<size_t>(c.order - k)];
        }
        std::vector<float> xa(static_cast<size_t>(c.count)), xb(static_cast<size_t>(c.count));
        for (auto& v : xa) v = static_cast<float>(0.1 * noise.Next());
        for (auto& v : xb) v = static_cast<float>(0.1 * noise.Next());
        // Memories with a past, and room for the zeros the filter writes ahead to its next multiple of 8.
        const size_t size = static_cast<size_t>(c.order + c.count + 16);
        std::vector<double> ha(size, 0.0), hb(size, 0.0);
        for (int k = 0; k < c.order; ++k) {
            ha[static_cast<size_t>(k)] = 0.05 * noise.Next();
            hb[static_cast<size_t>(k)] = 0.05 * noise.Next();
        }
        std::vector<double> oneA = ha, oneB = hb;
        lpitch::AllPole(xa.data(), c.count, ra.data(), c.order, oneA.data());
        lpitch::AllPole(xb.data(), c.count, rb.data(), c.order, oneB.data());
        lpitch::AllPole2(xa.data(), xb.data(), c.count, ra.data(), rb.data(), c.order, ha.data(), hb.data());
        const size_t used = static_cast<size_t>(c.order + c.count);
        EXPECT_EQ(std::memcmp(ha.data(), oneA.data(), used * sizeof(double)), 0) << c.order << " poles, " << c.count;
        EXPECT_EQ(std::memcmp(hb.data(), oneB.data(), used * sizeof(double)), 0) << c.order << " poles, " << c.count;
        // And the filter is the recursion it describes (outputs rounded to single precision).
        double worst = 0;
        for (long long i = 0; i < c.count; ++i) {
            double s = xa[static_cast<size_t>(i)];
            for (int k = 1; k <= c.order; ++k) s -= fa[static_cast<size_t>(k)] * oneA[static_cast<size_t>(c.order + i - k)];
            const double y = oneA[static_cast<size_t>(c.order + i)];
            ASSERT_TRUE(std::isfinite(y)) << c.order << " poles, " << c.count;
            worst = std::max(worst, std::fabs(static_cast<double>(static_cast<float>(s)) - y) / std::max(1.0, std::fabs(y)));
        }
        EXPECT_LT(worst, 1e-6) << c.order << " poles, " << c.count;
    }
}

TEST(PitchKernels, AutocorrelationAndPredictionErrorAreTheirSums)
{
    const int order = 100;
    for (long long n : {1LL, 31LL, 32LL, 33LL, 402LL, 1206LL}) {
        Noise noise{static_cast<unsigned>(n)};
        std::vector<double> w(static_cast<size_t>(n + order + 1), 0.0);
        for (long long k = 0; k < n; ++k) w[static_cast<size_t>(k)] = noise.Next();
        std::vector<double> R(order + 1, -1.0);
        lpitch::Autocorrelate(w.data(), n, order, R.data());
        for (int j = 0; j <= order; ++j) {
            double s = 0;
            for (long long k = 0; k < n; ++k) s += w[static_cast<size_t>(k)] * w[static_cast<size_t>(k + j)];
            EXPECT_NEAR(R[static_cast<size_t>(j)], s, 1e-12 * (1.0 + static_cast<double>(n))) << "n " << n << " lag " << j;
        }

        // The error of a prediction over x[from..n-1], every output group size and a tail.
        const long long len = n + order;
        std::vector<double> x(static_cast<size_t>(len)), a(order + 1), r(static_cast<size_t>(len), 7.0);
        for (auto& v : x) v = noise.Next();
        a[0] = 1.0;
        for (int m = 1; m <= order; ++m) a[static_cast<size_t>(m)] = 0.01 * noise.Next();
        const long long from = order / 2;
        lpitch::PredictionResidual(x.data(), from, len, a.data(), order, r.data());
        for (long long i = 0; i < len; ++i) {
            if (i < order) {
                EXPECT_EQ(r[static_cast<size_t>(i)], 7.0) << "written before the history is full: " << i;
                continue;
            }
            double s = x[static_cast<size_t>(i)];
            for (int m = 1; m <= order; ++m) s += a[static_cast<size_t>(m)] * x[static_cast<size_t>(i - m)];
            EXPECT_NEAR(r[static_cast<size_t>(i)], s, 1e-12) << "n " << n << " output " << i;
        }
    }
}

}  // namespace
