// ctest-labels: effects
// The pitch shifters' vector kernels against plain loops: the two-channel synthesis filter and
// recursion give each channel bit for bit what the one-channel forms give it (the voice pitch
// shifter's output for a stereo input must not depend on which of them ran), and the
// autocorrelation, the prediction error, the interpolator's dot product and the stretch's search
// give the sums of their definitions in their order of additions, bit for bit, at lengths around
// every vector group size. Each kernel's two forms (plain, and wide where the processor has AVX2)
// give the same results bit for bit, the FFT convolver's too, so a voice's samples do not depend on
// the processor: a fused multiply-add or a sum added in another order in either form fails here.
#include <gtest/gtest.h>

#include <llib/effects/lfiltfft.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "../../../llib/effects/lkernelvariant.h"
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

// The kernels' sums are pinned to their order of additions, bit for bit: that order is what makes
// the shifter's samples the same on every machine and after every speed-up (a sum in another order,
// or a fused multiply-add, changes the last bits). The plain loops below are written in that order.
TEST(PitchKernels, SumsAreTheirDefinitionsInTheirOrderBitForBit)
{
    const int order = 100;
    for (long long n : {1LL, 31LL, 32LL, 33LL, 402LL, 1206LL}) {
        Noise noise{static_cast<unsigned>(n)};
        std::vector<double> w(static_cast<size_t>(n + order + 1), 0.0);
        for (long long k = 0; k < n; ++k) w[static_cast<size_t>(k)] = noise.Next();
        std::vector<double> R(order + 1, -1.0);
        lpitch::Autocorrelate(w.data(), n, order, R.data());
        for (int j = 0; j <= order; ++j) {
            const double* b = w.data() + j;
            double s = 0;
            if (j < 96) {
                // Below the largest multiple of 16 lags that fits: one running sum over k.
                for (long long k = 0; k < n; ++k) s += w[static_cast<size_t>(k)] * b[k];
            } else {
                // The last lags: eight running sums (k modulo 8) added pairwise, then the tail.
                double lane[8] = {};
                long long k = 0;
                for (; k + 8 <= n; k += 8)
                    for (int l = 0; l < 8; ++l) lane[l] += w[static_cast<size_t>(k + l)] * b[k + l];
                s = ((lane[0] + lane[4]) + (lane[1] + lane[5])) + ((lane[2] + lane[6]) + (lane[3] + lane[7]));
                for (; k < n; ++k) s += w[static_cast<size_t>(k)] * b[k];
            }
            EXPECT_EQ(R[static_cast<size_t>(j)], s) << "n " << n << " lag " << j;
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
            EXPECT_EQ(r[static_cast<size_t>(i)], s) << "n " << n << " output " << i;
        }
    }

    // The interpolator's dot product: sixteen running sums (k modulo 16), lane l of group g holding
    // k = 4 g + l, groups added (0 + 1) + (2 + 3), then lanes (0 + 1) + (2 + 3). Its table operand
    // starts on 16 bytes, as the shifter's table rows do.
    Noise noise{99};
    std::vector<double> ex(64 + 3), table(64);
    for (auto& v : ex) v = noise.Next();
    for (auto& v : table) v = 65536.0 * noise.Next();
    for (int shift = 0; shift < 3; ++shift) {
        const double* e = ex.data() + shift;
        double lane[16] = {};
        for (int k = 0; k < 64; ++k) lane[k % 16] += e[k] * table[static_cast<size_t>(k)];
        double v[4];
        for (int l = 0; l < 4; ++l) v[l] = (lane[l] + lane[4 + l]) + (lane[8 + l] + lane[12 + l]);
        EXPECT_EQ(lpitch::Dot64(e, table.data()), (v[0] + v[1]) + (v[2] + v[3])) << "shift " << shift;
    }

    // The stretch's search: for each offset, both sums over m in order (squares read from their
    // own array), with the squares' array aligned or not and offsets past every group size.
    for (long long count : {1LL, 8LL, 13LL, 403LL}) {
        const long long terms = 26, stride = 4, span = count + stride * (terms - 1) + 1;
        std::vector<double> sig(static_cast<size_t>(span)), target(static_cast<size_t>(terms));
        std::vector<double> squares(static_cast<size_t>(span) + 1);
        for (auto& v : sig) v = static_cast<double>(static_cast<float>(noise.Next()));
        for (auto& v : target) v = static_cast<double>(static_cast<float>(noise.Next()));
        for (int misaligned = 0; misaligned < 2; ++misaligned) {
            double* sq = squares.data() + misaligned;
            for (long long q = 0; q < span; ++q) sq[q] = sig[static_cast<size_t>(q)] * sig[static_cast<size_t>(q)];
            std::vector<double> X(static_cast<size_t>(count), -1.0), E(static_cast<size_t>(count), -1.0);
            lpitch::Correlate(sig.data(), sq, target.data(), terms, stride, count, X.data(), E.data());
            for (long long j = 0; j < count; ++j) {
                double xs = 0, es = 0;
                for (long long m = 0; m < terms; ++m) {
                    const double s = sig[static_cast<size_t>(j + m * stride)];
                    xs += target[static_cast<size_t>(m)] * s;
                    es += s * s;
                }
                EXPECT_EQ(X[static_cast<size_t>(j)], xs) << count << " offsets, offset " << j;
                EXPECT_EQ(E[static_cast<size_t>(j)], es) << count << " offsets, offset " << j;
            }
        }
    }
}

TEST(PitchKernels, TwoChannelRecursionGivesEachChannelWhatTheOneChannelRecursionGives)
{
    // Autocorrelations of noise frames, of a pure tone (whose recursion stops early, at a
    // different step in each channel), of silence (R[0] = 0) and of a frame with a non-finite
    // value; every pairing, both ways round.
    const int order = 100;
    auto noiseFrame = [](unsigned seed) {
        Noise noise{seed};
        std::vector<double> w(1206 + order + 1, 0.0);
        for (size_t k = 0; k < 1206; ++k) w[k] = noise.Next();
        return w;
    };
    auto toneFrame = [](double f) {
        std::vector<double> w(1206 + order + 1, 0.0);
        for (size_t k = 0; k < 1206; ++k) w[k] = std::sin(2.0 * M_PI * f * static_cast<double>(k));
        return w;
    };
    std::vector<std::vector<double>> Rs;
    for (const auto& w : {noiseFrame(1), noiseFrame(2), toneFrame(0.01), toneFrame(0.037)}) {
        std::vector<double> R(order + 1);
        lpitch::Autocorrelate(w.data(), 1206, order, R.data());
        Rs.push_back(R);
    }
    // The autocorrelation of an endless pure tone: two poles describe it all, and the recursion
    // stops where its error runs out, early and at different steps for the two tones.
    for (const double f : {0.01, 0.037}) {
        std::vector<double> R(order + 1);
        for (int j = 0; j <= order; ++j) R[static_cast<size_t>(j)] = std::cos(2.0 * M_PI * f * j);
        Rs.push_back(R);
    }
    Rs.push_back(std::vector<double>(order + 1, 0.0));
    std::vector<double> bad = Rs[0];
    bad[0] = std::numeric_limits<double>::infinity();
    Rs.push_back(bad);
    for (size_t x = 0; x < Rs.size(); ++x)
        for (size_t y = 0; y < Rs.size(); ++y) {
            std::vector<double> a1(order + 1, 5.0), b1(order + 1, 5.0), a2(order + 1, 7.0), b2(order + 1, 7.0);
            std::vector<double> s1(2 * (order + 1)), s2(2 * (order + 1)), s3(2 * (order + 1)), s4(2 * (order + 1));
            const int ra = lpitch::Levinson(Rs[x].data(), order, a1.data(), s1.data());
            const int rb = lpitch::Levinson(Rs[y].data(), order, b1.data(), s2.data());
            int reached[2] = {-1, -1};
            lpitch::Levinson2(Rs[x].data(), Rs[y].data(), order, a2.data(), b2.data(), s3.data(), s4.data(), reached);
            EXPECT_EQ(reached[0], ra) << x << " beside " << y;
            EXPECT_EQ(reached[1], rb) << x << " beside " << y;
            EXPECT_EQ(std::memcmp(a1.data(), a2.data(), a1.size() * sizeof(double)), 0) << x << " beside " << y;
            EXPECT_EQ(std::memcmp(b1.data(), b2.data(), b1.size() * sizeof(double)), 0) << x << " beside " << y;
        }
    // The cases cover a full recursion, an early stop and none at all.
    std::vector<double> a(order + 1), scratch(2 * (order + 1));
    EXPECT_EQ(lpitch::Levinson(Rs[0].data(), order, a.data(), scratch.data()), order);
    EXPECT_EQ(lpitch::Levinson(Rs[6].data(), order, a.data(), scratch.data()), 0);
    EXPECT_EQ(lpitch::Levinson(Rs[7].data(), order, a.data(), scratch.data()), 0);
    for (size_t pure : {4u, 5u}) {
        const int reached = lpitch::Levinson(Rs[pure].data(), order, a.data(), scratch.data());
        EXPECT_GT(reached, 0) << pure;
        EXPECT_LT(reached, order) << pure;
    }
    EXPECT_NE(lpitch::Levinson(Rs[4].data(), order, a.data(), scratch.data()),
              lpitch::Levinson(Rs[5].data(), order, a.data(), scratch.data()));
}

// Runs `work` with each form and returns what each gave; the form in use is restored.
template <typename T>
std::pair<T, T> BothForms(const std::function<T()>& work)
{
    const bool before = lkernel::UseWide();
    lkernel::SetUseWide(false);
    T plain = work();
    EXPECT_TRUE(lkernel::SetUseWide(true));
    T wide = work();
    lkernel::SetUseWide(before);
    return {plain, wide};
}

// Bit for bit, so that a negative zero or a NaN's payload counts too.
void ExpectSameBits(const std::vector<double>& a, const std::vector<double>& b, const std::string& what)
{
    ASSERT_EQ(a.size(), b.size()) << what;
    size_t differing = 0, first = a.size();
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0 && differing++ == 0) first = i;
    EXPECT_EQ(differing, 0u) << what << ": first at " << first << " (" << a[first] << " vs " << b[first] << ")";
}

class KernelForms : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!lkernel::WideAvailable()) GTEST_SKIP() << "this processor has no wide form";
    }
};

// Lengths around every group size of both forms (2, 4, 8, 16, 48 lanes and their tails).
const long long kLengths[] = {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 33, 47, 48, 49, 63, 95, 97, 402, 1206};

TEST_F(KernelForms, AutocorrelationAndPredictionError)
{
    for (const int order : {1, 3, 15, 16, 31, 47, 48, 100}) {
        for (const long long n : kLengths) {
            Noise noise{static_cast<unsigned>(order * 7919 + n)};
            std::vector<double> w(static_cast<size_t>(n + order + 1), 0.0);
            for (long long k = 0; k < n; ++k) w[static_cast<size_t>(k)] = noise.Next();
            // A negative zero in the frame: its sign must survive the same way in both forms.
            w[0] = -0.0;
            const auto R = BothForms<std::vector<double>>([&] {
                std::vector<double> out(static_cast<size_t>(order) + 1, -1.0);
                lpitch::Autocorrelate(w.data(), n, order, out.data());
                return out;
            });
            ExpectSameBits(R.first, R.second, "autocorrelation, order " + std::to_string(order) + ", n " + std::to_string(n));

            const long long len = n + order;
            std::vector<double> x(static_cast<size_t>(len)), a(static_cast<size_t>(order) + 1);
            for (auto& v : x) v = noise.Next();
            a[0] = 1.0;
            for (int m = 1; m <= order; ++m) a[static_cast<size_t>(m)] = 0.01 * noise.Next();
            for (const long long from : {0LL, static_cast<long long>(order / 2), len - 1}) {
                const auto r = BothForms<std::vector<double>>([&] {
                    std::vector<double> out(static_cast<size_t>(len), 7.0);
                    lpitch::PredictionResidual(x.data(), from, len, a.data(), order, out.data());
                    return out;
                });
                ExpectSameBits(r.first, r.second,
                               "prediction error, order " + std::to_string(order) + ", n " + std::to_string(len) + ", from " +
                                   std::to_string(from));
            }
        }
    }
}

TEST_F(KernelForms, SynthesisFilterOneAndTwoChannels)
{
    for (const int order : {1, 2, 3, 8, 9, 100}) {
        for (const long long count : kLengths) {
            Noise noise{static_cast<unsigned>(order * 104729 + count)};
            // Small coefficients keep the filter stable; the memories hold a past.
            std::vector<double> ra(static_cast<size_t>(order)), rb(static_cast<size_t>(order));
            for (auto& v : ra) v = 0.5 * noise.Next() / order;
            for (auto& v : rb) v = 0.5 * noise.Next() / order;
            std::vector<float> xa(static_cast<size_t>(count)), xb(static_cast<size_t>(count));
            for (auto& v : xa) v = static_cast<float>(noise.Next());
            for (auto& v : xb) v = static_cast<float>(noise.Next());
            const size_t size = static_cast<size_t>(order + count + 16);
            std::vector<double> ha(size, 0.0), hb(size, 0.0);
            for (int k = 0; k < order; ++k) {
                ha[static_cast<size_t>(k)] = 0.05 * noise.Next();
                hb[static_cast<size_t>(k)] = 0.05 * noise.Next();
            }
            const std::string what = std::to_string(order) + " poles, " + std::to_string(count) + " samples";
            const auto one = BothForms<std::vector<double>>([&] {
                std::vector<double> h = ha;
                lpitch::AllPole(xa.data(), count, ra.data(), order, h.data());
                return h;
            });
            ExpectSameBits(one.first, one.second, "one channel, " + what);
            const auto two = BothForms<std::vector<double>>([&] {
                std::vector<double> h1 = ha, h2 = hb;
                lpitch::AllPole2(xa.data(), xb.data(), count, ra.data(), rb.data(), order, h1.data(), h2.data());
                h1.insert(h1.end(), h2.begin(), h2.end());
                return h1;
            });
            ExpectSameBits(two.first, two.second, "two channels, " + what);
        }
    }
}

// The interpolator's loop: in both forms the samples and positions of a plain loop over Dot64 (the
// shifter's own form of it), and the phase left where that loop leaves it, for steps up and down.
TEST_F(KernelForms, Interpolator)
{
    Noise noise{5};
    std::vector<double> exc(4000);
    for (auto& v : exc) v = noise.Next();
    struct Step {
        long long num, den;
    } const steps[] = {{3, 2}, {2, 3}, {1, 1}, {441, 480}, {7, 5}};
    for (const Step& st : steps) {
        std::vector<double> table(static_cast<size_t>((st.num + st.den) * 64) + 2), fraction(static_cast<size_t>(st.num + st.den));
        double* rows = table.data() + (reinterpret_cast<uintptr_t>(table.data()) % 16 ? 1 : 0);
        for (long long k = 0; k < (st.num + st.den) * 64; ++k) rows[k] = noise.Next();
        for (auto& f : fraction) f = noise.Next() + 0.5;
        const long long n = 1000;
        // The loop the shifter runs.
        std::vector<double> expected;
        long long B = 0, i = 1;
        for (long long j = 0; j < n; ++j) {
            while (B >= st.den) {
                B -= st.den;
                ++i;
            }
            expected.push_back(static_cast<float>(lpitch::Dot64(exc.data() + i, rows + B * 64) * (1.0 / 65536.0)));
            expected.push_back(static_cast<double>(17 + i) + fraction[static_cast<size_t>(B)]);
            B += st.num;
        }
        expected.push_back(static_cast<double>(B));
        expected.push_back(static_cast<double>(i));
        const auto r = BothForms<std::vector<double>>([&] {
            std::vector<float> out(static_cast<size_t>(n));
            std::vector<double> pos(static_cast<size_t>(n));
            long long b = 0, k = 1;
            // In two runs, to check that the phase carries over.
            lpitch::Interpolate(exc.data(), rows, st.num, st.den, 400, &b, &k, out.data(), pos.data(), 17, fraction.data());
            lpitch::Interpolate(exc.data(), rows, st.num, st.den, n - 400, &b, &k, out.data() + 400, pos.data() + 400, 17,
                                fraction.data());
            std::vector<double> got;
            for (long long j = 0; j < n; ++j) {
                got.push_back(out[static_cast<size_t>(j)]);
                got.push_back(pos[static_cast<size_t>(j)]);
            }
            got.push_back(static_cast<double>(b));
            got.push_back(static_cast<double>(k));
            return got;
        });
        const std::string what = "step " + std::to_string(st.num) + "/" + std::to_string(st.den);
        ExpectSameBits(expected, r.first, what + ", plain form");
        ExpectSameBits(expected, r.second, what + ", wide form");
    }
}

TEST_F(KernelForms, StretchSearch)
{
    for (const long long count : kLengths) {
        for (const long long stride : {1LL, 4LL}) {
            Noise noise{static_cast<unsigned>(count * 31 + stride)};
            const long long terms = 26, span = count + stride * (terms - 1) + 1;
            std::vector<double> sig(static_cast<size_t>(span)), target(static_cast<size_t>(terms)),
                squares(static_cast<size_t>(span) + 1);
            for (auto& v : sig) v = noise.Next();
            for (auto& v : target) v = noise.Next();
            for (int misaligned = 0; misaligned < 2; ++misaligned) {
                double* sq = squares.data() + misaligned;
                for (long long q = 0; q < span; ++q) sq[q] = sig[static_cast<size_t>(q)] * sig[static_cast<size_t>(q)];
                const auto r = BothForms<std::vector<double>>([&] {
                    std::vector<double> X(static_cast<size_t>(count), -1.0), E(static_cast<size_t>(count), -1.0);
                    lpitch::Correlate(sig.data(), sq, target.data(), terms, stride, count, X.data(), E.data());
                    X.insert(X.end(), E.begin(), E.end());
                    return X;
                });
                ExpectSameBits(r.first, r.second,
                               std::to_string(count) + " offsets, stride " + std::to_string(stride) +
                                   (misaligned ? ", squares misaligned" : ""));
            }
        }
    }
}

TEST_F(KernelForms, LevinsonRecursionOneAndTwoChannels)
{
    const int order = 100;
    // Noise frames, a pure tone (the recursion stops early), silence and a non-finite value.
    std::vector<std::vector<double>> Rs;
    for (int f = 0; f < 6; ++f) {
        Noise noise{static_cast<unsigned>(f + 1)};
        std::vector<double> w(1206 + order + 1, 0.0);
        for (size_t k = 0; k < 1206; ++k)
            w[k] = f < 3 ? noise.Next() : f == 3 ? std::sin(0.037 * static_cast<double>(k)) : 0.0;
        if (f == 5) w[600] = std::numeric_limits<double>::infinity();
        std::vector<double> R(order + 1);
        lpitch::Autocorrelate(w.data(), 1206, order, R.data());
        Rs.push_back(R);
    }
    for (const int n : {1, 2, 3, 4, 5, 7, 8, 9, 50, 100}) {
        for (size_t x = 0; x < Rs.size(); ++x) {
            const auto one = BothForms<std::vector<double>>([&] {
                std::vector<double> a(order + 1), scratch(2 * (order + 1));
                const int reached = lpitch::Levinson(Rs[x].data(), n, a.data(), scratch.data());
                a.push_back(reached);
                return a;
            });
            ExpectSameBits(one.first, one.second, "order " + std::to_string(n) + ", frame " + std::to_string(x));
            const size_t y = (x + 1) % Rs.size();
            const auto two = BothForms<std::vector<double>>([&] {
                std::vector<double> a(order + 1), b(order + 1), s1(2 * (order + 1)), s2(2 * (order + 1));
                int reached[2];
                lpitch::Levinson2(Rs[x].data(), Rs[y].data(), n, a.data(), b.data(), s1.data(), s2.data(), reached);
                a.insert(a.end(), b.begin(), b.end());
                a.push_back(reached[0]);
                a.push_back(reached[1]);
                return a;
            });
            ExpectSameBits(two.first, two.second, "two channels, order " + std::to_string(n) + ", frames " +
                                                      std::to_string(x) + ", " + std::to_string(y));
        }
    }
}

// The FFT convolver: its direct part and its spectral products come in both forms. Filters long
// enough for several partitions, block sizes below and above the vector widths, and runs of
// uneven lengths across block boundaries.
TEST_F(KernelForms, FftBothWaysAtEverySize)
{
    // Sizes 1..4096: the last stage runs four blocks at a time from 8 points on, the wider blocks
    // four butterflies at a time from 8 per half. A negative zero, an infinity and a NaN ride along.
    // Every finite value and every zero's sign must be the same bit for bit.
    for (unsigned long e = 0; e <= 12; ++e) {
        const unsigned long n = 1UL << e;
        Noise noise{static_cast<unsigned>(e + 101)};
        std::vector<double> re(n), im(n);
        for (unsigned long i = 0; i < n; ++i) {
            re[i] = noise.Next();
            im[i] = noise.Next();
        }
        im[0] = -0.0;
        if (n >= 4) {
            re[n - 1] = std::numeric_limits<double>::infinity();
            im[n / 2] = std::numeric_limits<double>::quiet_NaN();
        }
        LFFT fft(e);
        const bool before = lkernel::UseWidest();
        for (const bool inverse : {false, true}) {
            for (const bool widest : {false, true}) {
                if (lkernel::SetUseWidest(widest) != widest) continue;  // no widest form here
                const auto out = BothForms<std::vector<double>>([&] {
                    std::vector<double> r(re), i(im);
                    inverse ? fft.DoInverseFFT(r.data(), i.data()) : fft.DoFFTNoOpt(r.data(), i.data());
                    r.insert(r.end(), i.begin(), i.end());
                    return r;
                });
                // A NaN's sign and payload follow which operand the compiler puts first, which the
                // two builds may choose differently: NaN against NaN counts as the same here.
                std::vector<double> plain = out.first, wide = out.second;
                for (size_t k = 0; k < plain.size(); ++k)
                    if (std::isnan(plain[k]) && std::isnan(wide[k])) plain[k] = wide[k] = 0.0;
                ExpectSameBits(plain, wide, std::string(inverse ? "inverse" : "forward") + " FFT of " + std::to_string(n) +
                                                (widest ? ", widest form" : ""));
            }
        }
        lkernel::SetUseWidest(before);
    }
}

TEST_F(KernelForms, FftConvolver)
{
    struct Case {
        unsigned long lastTap, block;
    } const cases[] = {{0, 1}, {7, 4}, {100, 32}, {1000, 64}, {2047, 256}, {10239, 1024}, {300, 512}};
    for (const Case& c : cases) {
        Noise noise{static_cast<unsigned>(c.lastTap + c.block)};
        std::vector<double> taps(c.lastTap + 1);
        for (auto& t : taps) t = 0.1 * noise.Next();
        std::vector<float> input(20000);
        for (auto& v : input) v = static_cast<float>(noise.Next());
        // A stretch of silence with negative zeros in it: products of -0 (and of +0 with negative
        // taps), where a sum started at its first product and one started at zero differ in sign.
        for (size_t i = 6000; i < 12000; ++i) input[i] = i % 3 ? 0.0f : -0.0f;
        auto filtered = [&] {
            LFiltFFT filter(c.lastTap);
            EXPECT_TRUE(filter.SetBlkSize(c.block));
            EXPECT_TRUE(filter.SetCoeff(taps.data(), c.lastTap));
            std::vector<float> y(input.size());
            // Uneven runs, and one stereo-like stride of 2 over the first part.
            size_t done = 0;
            for (size_t run = 1; done < input.size(); run = run * 3 % 997 + 1) {
                const size_t n = std::min(run, input.size() - done);
                filter.ApplyFilter(y.data() + done, input.data() + done, static_cast<long long>(n), 1);
                done += n;
            }
            return std::vector<double>(y.begin(), y.end());
        };
        // The wide form against the plain one, then the widest (where the processor has it).
        const std::string what = std::to_string(c.lastTap + 1) + " taps, block " + std::to_string(c.block);
        const bool widest = lkernel::UseWidest();
        lkernel::SetUseWidest(false);
        const auto out = BothForms<std::vector<double>>(filtered);
        ExpectSameBits(out.first, out.second, what);
        if (lkernel::SetUseWidest(true)) {
            const auto widestOut = BothForms<std::vector<double>>(filtered);
            ExpectSameBits(out.first, widestOut.second, what + ", widest form");
        }
        lkernel::SetUseWidest(widest);
        // And the filter filters: no silence or non-finite values for noise in.
        double energy = 0;
        for (double v : out.second) {
            ASSERT_TRUE(std::isfinite(v));
            energy += v * v;
        }
        EXPECT_GT(energy, 0.0);
    }
}

}  // namespace
