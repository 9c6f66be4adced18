// ctest-labels: engine acceptance
// ctest-links: quelor_app
// The engine's first chain is built as a live one: effects that keep a cushion for live input
// (the voice pitch shifter) learn that their input is live when they are opened, so the
// microphone's side of the input ring must be attached by then, not only once the microphone
// starts. A shifter opened on a ring with no writer read ahead of the microphone and waited for
// it inside the chain for the whole first run (about 100 ms more than its cushion).
#include <gtest/gtest.h>

#include <llib/effects/lspgain.h>
#include <llib/effects/lspvoicepitch.h>
#include <llib/sound/lsoundprocessbase.h>

#include <voices/voice.h>

#include "enginefixture.h"

using namespace enginetest;

namespace {

// The first voice pitch shifter below `source` in the chain, or null.
const LSRCVoicePitch* FindShifter(const LSoundSource& source)
{
    const LSoundSourceBase* s = source.Get();
    while (s) {
        if (const auto* p = dynamic_cast<const LSRCVoicePitch*>(s)) return p;
        const auto* process = dynamic_cast<const LSoundProcessBase*>(s);
        s = process ? process->GetInput().Get() : nullptr;
    }
    return nullptr;
}

TEST(EngineLiveChain, TheFirstChainOfARunIsOpenedOnALiveInput)
{
    Road road;
    if (!road.ok()) GTEST_SKIP() << road.Why();
    VVoice voice("Shifted");
    voice.chain.Append(new LSPGain(0.8f));
    LSoundProcessType pitch = 24;  // the voice pitch shifter
    LSoundProcess* shifter = LSoundProcessMulti::CreateSoundProcessByType(pitch);
    ASSERT_NE(shifter, nullptr);
    voice.chain.Append(shifter);
    VSoundEngine engine;
    engine.pCurrentVoice = &voice;
    ASSERT_TRUE(engine.Start(0, 0));
    const LSRCVoicePitch* live = FindShifter(engine.GetProcessThread().source);
    ASSERT_NE(live, nullptr);
    EXPECT_GT(live->GetLiveCushion(), 0);
    engine.Stop();
}

}  // namespace
