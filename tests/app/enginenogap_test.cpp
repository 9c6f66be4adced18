// ctest-labels: engine acceptance
// ctest-links: quelor_app
// Switching voices leaves no gap: while a tone runs through the microphone, the engine and the
// virtual device and the voice changes fifty times, a parecord of "Quelor Virtual Device" hears
// no silence longer than 5 ms and no step between two samples larger than the tone's own plus
// what the cross-fade between the two voices adds.
//
// A starved machine may let the road run dry (the device then delivers silence) or lose audio (a
// recorder that fell behind): such a stretch is told apart from a gap that a switch makes by the
// tone's level on its two sides. The two voices differ in level, so a switch is the only thing
// that changes it; a dry spell or a loss leaves it as it was. Those are counted and printed, never
// failed, and the few that swallow a switch by chance are allowed for.
#include <gtest/gtest.h>

#include <llib/data/lsettings.h>
#include <llib/effects/lspgain.h>

#include <voices/voice.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "enginefixture.h"

using namespace enginetest;

namespace {

constexpr double kRate = 44100;
constexpr double kToneHz = 440;
constexpr double kToneAmplitude = 0.5;
constexpr float kLoud = 1.0f, kQuiet = 0.5f;  // the two voices' gains
constexpr long kSilenceFrames = 220;           // 5 ms
// A run of this many silent frames is a drop-out however short: a tone is silent for a sample or
// two at its zero crossings, never this long. The road drops out in whole IO cycles when it runs
// dry, which may be shorter than kSilenceFrames.
constexpr long kDropFrames = 16;
constexpr float kSilent = 1e-4f;

// The tone's amplitude and phase over [from, from + n), by a least-squares fit of a sine of the
// tone's frequency (the voices change only the level).
struct ToneFit {
    double amplitude = 0, phase = 0;
};
ToneFit FitTone(const std::vector<float>& x, long from, long n)
{
    const double w = 2 * M_PI * kToneHz / kRate;
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (long i = from; i < from + n; ++i) {
        const double s = std::sin(w * double(i)), c = std::cos(w * double(i)), v = x[size_t(i)];
        ss += s * s, cc += c * c, sc += s * c, xs += v * s, xc += v * c;
    }
    const double det = ss * cc - sc * sc;
    if (std::fabs(det) < 1e-12) return {};
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    return {std::hypot(a, b), std::atan2(b, a)};
}

// One place where the tone broke: a run of silence or a step too large, with the level of the
// tone just before and just after it.
struct Break {
    long from = 0, to = 0;  // frames [from, to)
    bool silence = false;
    bool measured = false;  // false for a break too near the tone's ends to see its two sides
    double before = 0, after = 0;
    bool AtASwitch() const
    {
        // The voices' levels are a factor of two apart; a cross-fade of a few hundred frames
        // changes the level seen on two sides of a break by far less.
        const double lo = std::min(before, after), hi = std::max(before, after);
        return lo <= 0 || hi / lo > 1.25;
    }
    std::string Text() const
    {
        char s[160];
        std::snprintf(s, sizeof s, "%s of %ld frames at %.3f s (level %.3f before, %.3f after)",
                      silence ? "silence" : "step", to - from, double(from) / kRate, before, after);
        return s;
    }
};

// Finds the breaks of the tone in one channel, between its first and last loud sample.
std::vector<Break> FindBreaks(const std::vector<float>& x, double allowedStep, long& first, long& last)
{
    first = -1, last = -1;
    for (long i = 0; i < long(x.size()); ++i)
        if (std::fabs(x[size_t(i)]) > 0.1f) {
            if (first < 0) first = i;
            last = i;
        }
    std::vector<Break> breaks;
    if (first < 0) return breaks;
    // The tone's own start and end are not breaks.
    first += 2205, last -= 2205;
    auto add = [&](long from, long to, bool silence) {
        if (!breaks.empty() && from - breaks.back().to < 64) {
            breaks.back().to = std::max(breaks.back().to, to);
            breaks.back().silence |= silence;
        } else {
            breaks.push_back({from, to, silence});
        }
    };
    long quietRun = 0;
    for (long i = first; i < last; ++i) {
        quietRun = std::fabs(x[size_t(i)]) < kSilent ? quietRun + 1 : 0;
        // A silent run is one break, measured on its two sides: a drop-out leaves the level as it
        // was, a switch into or out of silence does not.
        if (quietRun == kDropFrames) add(i - kDropFrames + 1, i + 1, quietRun > kSilenceFrames);
        if (quietRun > kDropFrames) {
            breaks.back().to = i + 1;
            breaks.back().silence |= quietRun > kSilenceFrames;
        }
        if (std::fabs(x[size_t(i)] - x[size_t(i - 1)]) > allowedStep) add(i - 1, i + 1, false);
    }
    for (Break& b : breaks) {
        if (b.from - 80 < first || b.to + 80 > last) continue;
        b.before = FitTone(x, b.from - 72, 64).amplitude;
        b.after = FitTone(x, b.to + 8, 64).amplitude;
        b.measured = true;
    }
    return breaks;
}

// How often the level goes from one voice's to the other's, seen in 10 ms steps.
int LevelChanges(const std::vector<float>& x, long first, long last)
{
    const double high = kToneAmplitude * kLoud, low = kToneAmplitude * kQuiet;
    int changes = 0, state = 0;
    for (long at = first; at + 441 <= last; at += 441) {
        const double level = FitTone(x, at, 441).amplitude;
        const int now = level > 0.9 * high ? 1 : level < 1.1 * low && level > 0.9 * low ? -1 : 0;
        if (now != 0 && state != 0 && now != state) ++changes;
        if (now != 0) state = now;
    }
    return changes;
}

TEST(EngineNoGap, SwitchingVoicesFiftyTimesLeavesNoGap)
{
    Road road;
    if (!road.ok()) GTEST_SKIP() << road.Why();
    LUserSettingSetString("Audio", "Recorder", qtest::PulseServer::kMic);
    qtest::TempDir dir;
    ASSERT_TRUE(qtest::MakeToneWav(dir / "tone.wav", kToneHz, 26.0, kToneAmplitude));

    VVoice loud("Loud"), quiet("Quiet");
    loud.chain.Append(new LSPGain(kLoud));
    quiet.chain.Append(new LSPGain(kQuiet));
    Receiver receiver;
    VSoundEngine engine;
    engine.pNotify = &receiver;
    engine.pCurrentVoice = &loud;
    ASSERT_TRUE(engine.Start(0, 0));

    auto rec = RecordVirtual(dir / "out.raw");
    ASSERT_TRUE(RunUntil(qtest::kReadyMs, [&] { return engine.GetMicrophoneRecorder().GetState() != 0; }));
    auto speaker = Speak(dir / "tone.wav");
    ASSERT_TRUE(RunUntil(qtest::kReadyMs, [&] { return engine.GetProcessThread().GetSourcePosition() > 500; }));
    // The switches are the measurement: one every 400 ms, for 20 s of the tone.
    for (int i = 0; i < 50; ++i) {
        RunFor(400);
        engine.pCurrentVoice = i % 2 ? &loud : &quiet;
        engine.SwapChain();
    }
    RunFor(400);
    rec->Stop();
    speaker->Stop();
    engine.Stop();

    const std::vector<float> samples = ReadRaw(dir / "out.raw");
    std::vector<float> left(samples.size() / 2);
    for (size_t i = 0; i < left.size(); ++i) left[i] = samples[2 * i];

    // A sine's largest step between samples, at the louder voice's level, and what a cross-fade
    // of the engine's length adds between two levels of the same tone (with a margin for a
    // server that resamples on the way).
    const double high = kToneAmplitude * kLoud, low = kToneAmplitude * kQuiet;
    const double toneStep = 2 * high * std::sin(M_PI * kToneHz / kRate);
    const double allowedStep = 1.1 * toneStep + (high - low) / double(VProcessThread::kCrossFadeFrames) + 0.005;
    long first = 0, last = 0;
    const std::vector<Break> breaks = FindBreaks(left, allowedStep, first, last);
    ASSERT_GT(last - first, long(18 * kRate)) << "the recording holds too little of the tone";
    EXPECT_GE(LevelChanges(left, first, last), 40) << "the switches were not heard";

    // A dry spell that happens to swallow a switch changes the level across it as well. How
    // often that comes by chance follows from how much of the tone the dry spells cover: a switch
    // falls into one (or close enough to it that the fit on its far side sees the other voice)
    // with that share. A switch that breaks the tone itself does so every time, far above it.
    int dry = 0;
    long long covered = 0;
    std::vector<const Break*> atSwitches;
    for (const Break& b : breaks) {
        if (!b.measured) continue;
        if (b.AtASwitch()) atSwitches.push_back(&b);
        if (!b.AtASwitch() || b.silence) covered += (b.to - b.from) + VProcessThread::kCrossFadeFrames + 160;
        if (!b.AtASwitch()) ++dry;
    }
    const double byChance = 50.0 * double(covered) / double(last - first);
    // Chance hits come and go like a Poisson count: on a starved machine 1.8 expected gives 4 one run
    // in ten. Allow three standard deviations over twice the share; a switch that breaks the tone does
    // so at (nearly) every one of the 50 switches, far above this.
    const size_t allowed = size_t(2.0 * byChance + 3.0 * std::sqrt(byChance) + 1.0);
    if (atSwitches.size() > allowed) {
        for (const Break* b : atSwitches) ADD_FAILURE() << "a switch broke the tone: " << b->Text();
    }
    std::printf("%zu breaks in %.1f s of tone: %d where the road ran dry or lost audio (a starved machine), "
                "%zu at a switch (%.1f expected by chance, %zu allowed)\n",
                breaks.size(), double(last - first) / kRate, dry, atSwitches.size(), byChance, allowed);
}

}  // namespace
