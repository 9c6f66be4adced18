// ctest-labels: engine
// ctest-links: quelor_app
// The tee that lets two chains read the live input while the pump cross-fades between them: each
// tap sees every frame once and in order, a chain swapped in starts at the frame the input gives
// next, and the input itself is read once.
#include <gtest/gtest.h>

#include <engine/inputtee.h>

#include <vector>

namespace {

// A stereo input whose every frame holds its own number, counting what was read from it.
class Counting : public LSoundSourceBase {
public:
    Counting() : LSoundSourceBase(44100, 2, 1.0f) {}
    void Read(float* buffer, long long frames) override
    {
        for (long long i = 0; i < frames; ++i, ++pos) buffer[2 * i] = buffer[2 * i + 1] = float(pos);
    }
    long long GetPositionSample() const override { return pos; }
    long long GetEndSample() const override { return 1LL << 40; }
    long long pos = 0;
};

std::vector<float> ReadLeft(LSoundSource& tap, long long frames)
{
    std::vector<float> both(size_t(frames) * 2);
    tap->Read(both.data(), frames);
    std::vector<float> left(static_cast<size_t>(frames));
    for (size_t i = 0; i < left.size(); ++i) left[i] = both[2 * i];
    return left;
}

// The frames first, first + 1, ... in order.
void ExpectFrames(const std::vector<float>& got, long long first)
{
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != float(first + static_cast<long long>(i))) {
            ADD_FAILURE() << "frame " << i << " is " << got[i] << ", not " << first + static_cast<long long>(i);
            return;
        }
}

TEST(InputTee, OneTapReadsEveryFrameOnceEvenBeyondTheHistory)
{
    auto* input = new Counting;
    input->pos = 500;  // the tee starts where the input stands
    auto tee = VInputTee::Create(LSoundSource(input));
    ASSERT_TRUE(tee);
    LSoundSource tap = tee->OpenTap();
    EXPECT_EQ(tap->GetPositionSample(), 500);
    const long long n = 3 * VInputTee::kHistoryFrames + 7;
    ExpectFrames(ReadLeft(tap, n), 500);
    ExpectFrames(ReadLeft(tap, 10), 500 + n);
    EXPECT_EQ(input->pos, 500 + n + 10);
    EXPECT_EQ(tap->GetPositionSample(), input->pos);
}

// The pump's fade: the chain swapped in is started, then in each block the old chain reads first
// and the new one second. Both get the same frames, whether the old one had read before or not.
TEST(InputTee, ASwappedInTapReadsTheFramesTheOldOneReads)
{
    for (long long readBefore : {0LL, 1000LL}) {
        SCOPED_TRACE(readBefore);
        auto* input = new Counting;
        auto tee = VInputTee::Create(LSoundSource(input));
        LSoundSource old = tee->OpenTap();
        if (readBefore) ReadLeft(old, readBefore);
        LSoundSource fresh = tee->OpenTap();
        static_cast<VInputTap*>(fresh.Get())->Start();
        for (int block = 0; block < 3; ++block) {
            const long long at = readBefore + block * 512;
            ExpectFrames(ReadLeft(old, 512), at);
            ExpectFrames(ReadLeft(fresh, 512), at);
        }
        EXPECT_EQ(input->pos, readBefore + 3 * 512);  // read once
        // After the fade the new tap alone goes on.
        ExpectFrames(ReadLeft(fresh, 100), readBefore + 3 * 512);
    }
}

// A tap left further behind than the history holds gets silence for what is gone, then the rest.
TEST(InputTee, ATapFarBehindGetsSilenceForWhatIsGone)
{
    auto tee = VInputTee::Create(LSoundSource(new Counting));
    LSoundSource behind = tee->OpenTap();
    static_cast<VInputTap*>(behind.Get())->Start();
    LSoundSource ahead = tee->OpenTap();
    ReadLeft(ahead, VInputTee::kHistoryFrames + 100);
    const std::vector<float> got = ReadLeft(behind, 200);
    for (size_t i = 0; i < 100; ++i) ASSERT_EQ(got[i], 0.0f) << i;
    for (size_t i = 100; i < 200; ++i) ASSERT_EQ(got[i], float(i)) << i;
}

}  // namespace
