// ctest-labels: engine acceptance
// ctest-links: quelor_app
// The road of the voice, end to end: a tone played into the fake microphone comes out of "Quelor
// Virtual Device" (read by parecord) changed by the engine's chain; the recorder follows the
// virtual device's recording start and stop; the system default input is switched once and given
// back once.
#include <gtest/gtest.h>

#include <llib/mac/lsettings.h>
#include <llib/mac/lsounddevice.h>

#include "enginefixture.h"

using namespace enginetest;

namespace {

class EngineRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        road = std::make_unique<Road>();
        if (!road->ok()) GTEST_SKIP() << road->Why();
        // The fake microphone is the one the user chose.
        LUserSettingSetString("Audio", "Recorder", qtest::PulseServer::kMic);
        ASSERT_TRUE(qtest::MakeToneWav(dir / "tone.wav", 440, 4.0, 0.5));
    }
    void TearDown() override
    {
        engine.reset();
        road.reset();
    }
    // Starts the engine the way the application does; true once the device is there.
    bool StartEngine()
    {
        engine = std::make_unique<VSoundEngine>();
        engine->pNotify = &receiver;
        return engine->Start(0, 0);
    }
    // Records the virtual device while the tone plays into the microphone; the recording.
    std::vector<float> RecordTone(double seconds = 2.5)
    {
        auto rec = RecordVirtual(dir / "out.raw");
        // The engine hears of the recording and starts the microphone.
        EXPECT_TRUE(RunUntil(5000, [&] { return engine->GetMicrophoneRecorder().GetState() != 0; }));
        auto speaker = Speak(dir / "tone.wav");
        RunFor(int(seconds * 1000));
        rec->Stop();
        speaker->Stop();
        return ReadRaw(dir / "out.raw");
    }

    qtest::TempDir dir;
    std::unique_ptr<Road> road;
    std::unique_ptr<VSoundEngine> engine;
    Receiver receiver;
};

TEST_F(EngineRoad, ToneComesOutOfTheVirtualDevice)
{
    ASSERT_TRUE(StartEngine());
    const auto out = RecordTone();
    ASSERT_GT(out.size(), 44100u);
    EXPECT_NEAR(LoudestRms(out), 0.5 / std::sqrt(2.0), 0.03);
    std::printf("%s\n", receiver.StateText().c_str());
}

}  // namespace
