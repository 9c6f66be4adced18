// ctest-labels: effects
// The point line of the curve effects and the default centre frequencies of equaliser bands.
#include <gtest/gtest.h>

#include <llib/effects/l2dpointline.h>
#include <llib/effects/leqdisplayfreqs.h>

#include <vector>

// Checks an ordered point list that grows in fixed steps and a routine that fills an array with
// band centres. Points go in by x, and the returned index is where the point landed, so the tests
// read the order back through the index operator. A copy must own separate storage, and asking for
// zero bands must leave the array without any.
TEST(PointLine, PointsStaySortedAndEqualXGoesAfter)
{
    L2DPointLine<float> line;
    EXPECT_EQ(line.GetCount(), 0u);
    EXPECT_EQ(line.GetCapacity(), 0u);
    line.AddPoint(-60.0f, -60.0f);
    line.AddPoint(0.0f, 0.0f);
    EXPECT_EQ(line.AddPoint(-30.0f, -20.0f), 1u);
    EXPECT_EQ(line.AddPoint(-30.0f, -25.0f), 2u) << "after the point with the same x";
    EXPECT_EQ(line.AddPoint(-90.0f, 1.0f), 0u);
    const float xs[5] = {-90, -60, -30, -30, 0};
    const float ys[5] = {1, -60, -20, -25, 0};
    ASSERT_EQ(line.GetCount(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(line[i].x, xs[i]);
        EXPECT_EQ(line[i].y, ys[i]);
    }
    EXPECT_TRUE(line.RemovePoint(0));
    // The removal above left four points, so the last valid index is 3 and 4 is refused without a
    // change.
    EXPECT_FALSE(line.RemovePoint(4));
    EXPECT_EQ(line.GetCount(), 4u);
    EXPECT_EQ(line[0].x, -60.0f);
}

TEST(PointLine, GrowsByItsStepAndKeepsThePoints)
{
    L2DPointLine<int> line(3);
    for (int i = 0; i < 10; ++i) line.AddPoint(10 - i, i);
    EXPECT_EQ(line.GetCount(), 10u);
    // Capacity moves by whole steps of 3: ten points need four steps, 12 slots.
    EXPECT_EQ(line.GetCapacity(), 12u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(line[i].x, i + 1);
    L2DPointLine<float> defaults;
    EXPECT_EQ(defaults.growStep, 128u);
    defaults.AddPoint(1, 1);
    EXPECT_EQ(defaults.GetCapacity(), 128u);
    L2DPointLine<float> copy = defaults;
    copy[0].y = 5;
    EXPECT_EQ(defaults[0].y, 1.0f);
}

TEST(EqDisplayFreqs, DefaultBandCentres)
{
    struct Case {
        unsigned long n;
        std::vector<int> centres;
    } cases[] = {
        {20, {24, 34, 48, 68, 96, 136, 193, 273, 386, 546, 772, 1092, 1545, 2185, 3090, 4370, 6180, 8740, 12360, 17480}},
        {10, {30, 60, 120, 240, 480, 960, 1920, 3840, 7680, 15360}},
        {1, {10250}},
    };
    for (auto& c : cases) {
        LArray<int> f;
        LEqDisplayFreqsInitDefaults(f, c.n);
        ASSERT_TRUE(f.data);
        for (unsigned long i = 0; i < c.n; ++i) EXPECT_EQ(f[i], c.centres[i]) << c.n << " " << i;
    }
    // Starts as an array of four, so the null check shows that zero bands drop it.
    LArray<int> none(4);
    LEqDisplayFreqsInitDefaults(none, 0);
    EXPECT_FALSE(none.data);
}
