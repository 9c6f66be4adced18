// ctest-labels: gui acceptance
// ctest-links: X11
// Waveform views in a window on a private X display. The scrolling waveform of a 3 s sox tone at
// half scale shows an envelope of the expected height around the centre line with the red cursor
// where asked, a click reports the frame under it, and a source in error stays grey. The overview
// shows its progress box while a (deliberately held) profile is being made, the window answers a
// click meanwhile, and then the profile appears.
#include "../guitest.h"
#include "../testdialog.h"

#include <llib/sound/lsoundbuffer.h>
#include <llib/sound/lwavefile.h>
#include <llib/ui/sound/lwaveform.h>
#include <soundfixtures.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "soundwidgettest.h"

using namespace guitest;
using namespace soundwidgettest;

namespace {

enum : int { kIdWave = 90, kIdOverview = 91 };

const Rgb kWave{58, 81, 88}, kBackground{224, 224, 224}, kCursor{255, 0, 0}, kGrey{232, 232, 232};
constexpr int kWaveW = 400, kWaveH = 120;

TEST(WaveformPeak, LargestMagnitudeOfAllSamples) {
    const float a[] = {0.5f, -0.75f};
    EXPECT_FLOAT_EQ(GetBufferPeak(a, 2, 1), 0.75f);
    const float b[] = {0.1f, -0.2f, 0.3f, 0.05f};
    EXPECT_FLOAT_EQ(GetBufferPeak(b, 2, 2), 0.3f);
    EXPECT_FLOAT_EQ(GetBufferPeak(b, 0, 2), 0.0f);
    const float nine[] = {0, 0, 0, 0, 0, 0, 0, 0, -0.9f};
    EXPECT_FLOAT_EQ(GetBufferPeak(nine, 9, 1), 0.9f) << "the ninth sample is visited";
}

class WaveformWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::ui::Init()) << "no display";
        d.onInit = [this](TestDialog& self) {
            self.AddPaintControl(kIdWave, 16, 200, kWaveW, kWaveH, LPaintControlFlags{});
            wave.Init(self, kIdWave);
            self.AddPaintControl(kIdOverview, 16, 340, kWaveW, 60, LPaintControlFlags{});
            overview.Init(self, kIdOverview);
        };
        ASSERT_TRUE(d.RunFloating(nullptr, kCenterScreen, true));
        d.MoveWindowPixels(60, 40, 720, 420, false);
        ASSERT_TRUE(PumpUntil([&] { return d.ScreenRect(kIdWave).x == 60 + 16; })) << "the window did not move";
    }
    void TearDown() override {
        wave.Stop();
        wave.DestroyPaintControl();
        overview.DestroyPaintControl();
    }
    int X(int id, int x) const { return static_cast<int>(d.ScreenRect(id).x) + x; }
    int Y(int id, int y) const { return static_cast<int>(d.ScreenRect(id).y) + y; }

    qtest::TempDir dir;
    TestDialog d{720, 420};
    LWaveControl wave;
    LWaveControlPreview overview;
};

TEST_F(WaveformWindowTest, ToneShowsItsEnvelopeAroundTheCentreWithTheCursor) {
    const std::string tone = dir / "tone.wav";
    ASSERT_EQ(qtest::Run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "3", "sine", "440",
                          "vol", "0.5"})
                  .status,
              0);
    LSoundSource source = LWaveFile::OpenSource(tone.c_str());
    ASSERT_TRUE(source.IsOK());
    wave.Start(source);
    // Two seconds with the cursor at 1.5 s: the window from 0.5 s.
    wave.SetFrameAndWaveCursor(66150, 22050, 88200);
    ASSERT_TRUE(PumpUntil([&] { return wave.GetApplied().span == 88200; })) << "no picture came";
    const LWaveControl::Applied a = wave.GetApplied();
    EXPECT_EQ(a.left, 22050);
    EXPECT_DOUBLE_EQ(a.scale, 88200.0 / kWaveW);
    // Half scale: trunc(0.5 * 255) in every column (16-bit rounding may lose one step).
    for (int c = 0; c < kWaveW; ++c) ASSERT_NEAR(wave.ColumnValue(c), 127, 1) << "column " << c;
    const int d2 = (wave.ColumnValue(100) * kWaveH) >> 9;  // half the envelope's height
    const int middle = kWaveH / 2;
    const int cursor = static_cast<int>((66150 - 22050) / a.scale);
    auto drawn = [&](const Shot& s) { return PixelAt(s, X(kIdWave, 100), Y(kIdWave, middle - d2 + 1)) == kWave; };
    Shot shot = ScreenshotWhen("waveform-tone", drawn);
    ASSERT_TRUE(drawn(shot));
    for (int x : {20, 100, 300}) {
        EXPECT_EQ(PixelAt(shot, X(kIdWave, x), Y(kIdWave, middle - d2 - 2)), kBackground) << "above, column " << x;
        EXPECT_EQ(PixelAt(shot, X(kIdWave, x), Y(kIdWave, middle - d2 + 1)), kWave) << "top of the envelope " << x;
        EXPECT_EQ(PixelAt(shot, X(kIdWave, x), Y(kIdWave, middle + d2 - 1)), kWave) << "bottom " << x;
        EXPECT_EQ(PixelAt(shot, X(kIdWave, x), Y(kIdWave, middle + d2 + 3)), kBackground) << "below " << x;
    }
    EXPECT_EQ(PixelAt(shot, X(kIdWave, cursor), Y(kIdWave, 5)), kCursor) << "the cursor at 1.5 s";
    // A click reports the frame under it: the left frame plus the columns times the scale.
    std::vector<long> clicked;
    d.onMessage = [&](int message, long, long frame) {
        if (message == 1) clicked.push_back(frame);
    };
    wave.EvLButtonDown(0, 10);
    wave.EvLButtonDown(100, 10);
    ASSERT_EQ(clicked.size(), 2u);
    EXPECT_EQ(clicked[0], 22050) << "x = 0 is the left frame";
    EXPECT_EQ(clicked[1], 22050 + 22050);
}

// A memory source that counts the frames read from it.
class CountingSource : public sndtest::MemorySource {
public:
    using MemorySource::MemorySource;
    void Read(float* buffer, long long frames) override {
        framesRead += frames;
        MemorySource::Read(buffer, frames);
    }
    std::atomic<long long> framesRead{0};
};

// As the view scrolls at the same scale, the columns still in view move over and only the new
// ones are read; the picture is the one a full read gives.
TEST_F(WaveformWindowTest, ScrollingReadsOnlyTheColumnsThatComeIntoView) {
    // Four seconds whose level steps every tenth of a second.
    std::vector<float> data(4 * 44100);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = ((i / 4410) % 10 + 1) / 10.0f * (i % 2 ? 1.0f : -1.0f);
    auto* counted = new CountingSource(data, 44100, 1);
    LSoundSource source(counted);
    wave.Start(source);
    const long long span = 88200;
    const double scale = static_cast<double>(span) / kWaveW;
    wave.SetFrameAndWaveCursor(44100, 0, span);
    ASSERT_TRUE(PumpUntil([&] { return wave.GetApplied().span == span; })) << "no picture came";
    // Forty columns on, and back twenty: whole columns of 220.5 frames.
    for (long long left : {8820LL, 4410LL}) {
        counted->framesRead = 0;
        wave.SetFrameAndWaveCursor(left + 44100, left, span);
        ASSERT_TRUE(PumpUntil([&] { return wave.GetApplied().left == left; })) << left;
        EXPECT_LT(counted->framesRead.load(), span / 4) << "only the new columns were read, at " << left;
        // Each column shows the peak of its frames, as a full read would.
        for (int c = 0; c < kWaveW; ++c) {
            const long long from = left + static_cast<long long>(std::ceil(c * scale));
            const long long to = left + static_cast<long long>(std::ceil((c + 1) * scale));
            float peak = 0;
            for (long long f = from; f < to; ++f) peak = std::max(peak, std::fabs(data[static_cast<std::size_t>(f)]));
            ASSERT_EQ(wave.ColumnValue(c), std::min(255, static_cast<int>(peak * 255))) << "column " << c << " at " << left;
        }
    }
}

TEST_F(WaveformWindowTest, ShortSoundIsAlignedAndErrorSourceStaysGrey) {
    // Half a second of full scale, shown in a window starting half a second before it.
    std::vector<float> data(22050, 1.0f);
    LSoundSource source(new sndtest::MemorySource(data, 44100, 1));
    wave.Start(source);
    wave.SetFrameAndWaveCursor(0, -22050, 88200);
    ASSERT_TRUE(PumpUntil([&] { return wave.GetApplied().span == 88200; }));
    // Columns of the time before the sound are silent, those of the sound full height.
    EXPECT_EQ(wave.ColumnValue(10), 0);
    EXPECT_EQ(wave.ColumnValue(150), 255) << "above full scale is never shorter";
    EXPECT_EQ(wave.ColumnValue(350), 0) << "past the end";
    LSoundSource broken;  // the error source
    wave.Start(broken);
    auto grey = [&](const Shot& s) { return PixelAt(s, X(kIdWave, 150), Y(kIdWave, kWaveH / 2)) == kGrey; };
    EXPECT_TRUE(grey(ScreenshotWhen("waveform-error", grey))) << "grey, no worker";
}

// Holds its reads after `holdAfter` frames until released, so a profile stays in progress.
class GatedSource : public sndtest::MemorySource {
public:
    GatedSource(std::vector<float> data, long long holdAfter)
        : MemorySource(std::move(data), 44100, 1), hold(holdAfter) {}
    void Read(float* buffer, long long frames) override {
        if (pos >= hold) {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return released || stop; });
        }
        MemorySource::Read(buffer, frames);
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m);
        released = true;
        cv.notify_all();
    }
    void Abort() {
        std::lock_guard<std::mutex> lock(m);
        stop = true;
        cv.notify_all();
    }
    long long hold;
    std::mutex m;
    std::condition_variable cv;
    bool released = false, stop = false;
};

class Profiler : public LThread {
public:
    Profiler(LWaveControlPreview& v, LSoundSource s) : view(v), source(std::move(s)) {}
    ~Profiler() override { StopThreadNow(); }
    void ThreadFunction() override { view.Load(source, *this); }
    LWaveControlPreview& view;
    LSoundSource source;
};

TEST_F(WaveformWindowTest, OverviewShowsProgressAnswersClicksThenShowsTheProfile) {
    // 400 columns of 100 frames: the first half quiet (0.25), the second loud (1.0).
    std::vector<float> data(40000, 0.25f);
    std::fill(data.begin() + 20000, data.end(), 1.0f);
    auto* gated = new GatedSource(data, 10000);
    LSoundSource source(gated);
    Profiler profiler(overview, source);
    ASSERT_TRUE(profiler.Start(20));
    ASSERT_TRUE(PumpUntil([&] { return overview.ColumnsDone() >= 100 && overview.IsGenerating(); }));
    EXPECT_DOUBLE_EQ(overview.FramesPerColumn(), 100.0);
    // The progress box: white in the middle of the control while the profile is held.
    auto box = [&](const Shot& s) { return PixelAt(s, X(kIdOverview, kWaveW / 2), Y(kIdOverview, 20)) == (Rgb{255, 255, 255}); };
    Shot generating = ScreenshotWhen("overview-generating", box);
    EXPECT_TRUE(box(generating)) << "the progress box";
    EXPECT_EQ(LWaveControlPreview::GeneratingText(24), "Generating Preview (24%)");
    // The window keeps answering while the profile is made: a button click arrives.
    d.commands.clear();
    const Rect ok = d.ScreenRect(kCmdCancel);
    d.allowCancel = false;
    Click(static_cast<int>(ok.x + ok.w / 2), static_cast<int>(ok.y + ok.h / 2));
    EXPECT_TRUE(PumpUntil([&] {
        for (auto [id, code] : d.commands)
            if (id == kCmdCancel) return true;
        return false;
    })) << "the click reached the window during generation";
    EXPECT_TRUE(overview.IsGenerating());
    // Clicks on the overview report nothing while it is generating.
    std::vector<long> clicked;
    d.onMessage = [&](int message, long, long frame) {
        if (message == 1) clicked.push_back(frame);
    };
    overview.EvLButtonDown(100, 10);
    EXPECT_TRUE(clicked.empty());
    gated->Release();
    ASSERT_TRUE(PumpUntil([&] { return !overview.IsGenerating(); })) << "the profile was finished";
    EXPECT_EQ(overview.ColumnsDone(), kWaveW);
    const int half = 60 / 2;
    EXPECT_EQ(overview.ProfileValue(50), static_cast<int>(0.25f * half));
    EXPECT_EQ(overview.ProfileValue(300), half);
    overview.EvLButtonDown(100, 10);
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0], 10000);
    auto profiled = [&](const Shot& s) {
        return PixelAt(s, X(kIdOverview, 300), Y(kIdOverview, 5)) == kWave &&
               !(PixelAt(s, X(kIdOverview, kWaveW / 2 + 2), Y(kIdOverview, 20)) == (Rgb{255, 255, 255}));
    };
    Shot done = ScreenshotWhen("overview-done", profiled);
    EXPECT_TRUE(profiled(done)) << "the loud half reaches near the top, the box is gone";
    EXPECT_EQ(PixelAt(done, X(kIdOverview, 50), Y(kIdOverview, 5)), (Rgb{255, 255, 255})) << "the quiet half does not";
    gated->Abort();
}

}  // namespace
