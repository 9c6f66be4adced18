// ctest-labels: vdevice
// The plug-in's sample ring on the IO thread's side: a writer stalled in the middle of a packet (as
// a preempted connection thread would be) never holds up the IO cycle's read or a flush.
#include <gtest/gtest.h>

#include <llib/vdevice/lvadinterface.h>
#include <llib/vdevice/lvadring.h>

#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <algorithm>
#include <future>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

// The writer's packet runs from a readable page into one that is not: the copy faults there and
// the handler holds the writer until the test lets it go, then makes the page readable.
sem_t gStalled, gResume;
unsigned char* gGuard = nullptr;
size_t gPage = 0;

void OnFault(int, siginfo_t* info, void*)
{
    auto* at = static_cast<unsigned char*>(info->si_addr);
    if (at < gGuard || at >= gGuard + gPage) _exit(3);  // a real fault
    sem_post(&gStalled);
    while (sem_wait(&gResume) != 0) {
    }
    mprotect(gGuard, gPage, PROT_READ | PROT_WRITE);
}

}  // namespace

TEST(VADRingReader, NeverWaitsForAWriterStalledInsideAPacket)
{
    gPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto* pages = static_cast<unsigned char*>(mmap(nullptr, 2 * gPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    gGuard = pages + gPage;
    // 200 samples: 100 on the readable page, 100 on the guarded one.
    auto* packet = reinterpret_cast<float*>(gGuard) - 100;
    std::iota(packet, packet + 200, 1000.0f);
    ASSERT_EQ(mprotect(gGuard, gPage, PROT_NONE), 0);
    sem_init(&gStalled, 0, 0);
    sem_init(&gResume, 0, 0);
    struct sigaction sa {}, old {};
    sa.sa_sigaction = OnFault;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGSEGV, &sa, &old), 0);

    static LVADSampleRing ring;  // outlives a writer that a failed check might leave behind
    ring.Flush();
    std::vector<float> first(256);
    std::iota(first.begin(), first.end(), 1.0f);
    ring.Write(first.data(), first.size() * 4);

    std::thread writer([&] { ring.Write(packet, 200 * 4); });
    while (sem_wait(&gStalled) != 0) {
    }
    // The writer is inside Write now. The IO cycle's read and a flush must finish without it.
    auto reading = std::async(std::launch::async, [] {
        std::vector<float> out(256, -1.0f);
        ring.Read(out.data(), out.size() * 4);
        const uint64_t stored = ring.Stored();
        return std::make_pair(out, stored);
    });
    const bool finished = reading.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(finished) << "the reader waited for the stalled writer";
    sem_post(&gResume);
    writer.join();
    if (finished) {
        auto [out, stored] = reading.get();
        EXPECT_EQ(out, first);
        EXPECT_EQ(stored, 0u);
    }
    // The stalled packet arrives whole once the writer goes on.
    std::vector<float> rest(200);
    ring.Read(rest.data(), rest.size() * 4);
    EXPECT_EQ(std::memcmp(rest.data(), packet, 200 * 4), 0);

    sigaction(SIGSEGV, &old, nullptr);
    munmap(pages, 2 * gPage);
}

// ---- the read policy after a shortfall ----
//
// A deterministic road: the audio host asks for one cycle of samples at a time while the
// application's packets come due at the same pace, except during stalls, after which everything
// owed arrives at once (a late burst). Every frame carries its own number in both channels: as
// itself where the road is loud (speech), scaled far below the quiet level where it is quiet (a
// pause), so that the trim may drop it.

namespace {

constexpr uint64_t kCycle = 440;  // samples the host asks for per cycle (220 frames, 5 ms)
constexpr float kQuietStep = 1.0f / 4294967296.0f;  // 2^-32: frame numbers up to 4 million stay quiet

struct Stall {
    int atCycle;
    int cycles;
};

struct RoadCase {
    const char* name;
    uint64_t packet;  // samples per packet
    std::vector<Stall> stalls;
    int loudUntil = 0;  // packets written before this cycle are loud; the rest are quiet
};

struct RoadResult {
    uint64_t framesWritten = 0;
    uint64_t framesHeard = 0;  // frames of audio (not silence) read out, a quiet block given again not counted
    uint64_t loudWritten = 0;
    uint64_t loudHeard = 0;
    uint64_t maxStoredAtEnd = 0;
    uint64_t cushion = 0;  // the ring's at the end
    uint64_t largestCushion = 0;
    std::string fault;  // empty when every read was silence, a quiet block again, or whole, ordered frames
};

double FrameNumber(float v) { return v >= 1.0f ? double(v) : double(v) / double(kQuietStep); }

RoadResult RunRoad(const RoadCase& rc, int cycles, int endStretch)
{
    static LVADSampleRing ring;  // large: one for every case
    ring.Flush();
    RoadResult r;
    uint64_t owed = 0;
    double next = 1.0, lastHeard = 0.0;
    std::vector<float> packet(rc.packet), out(kCycle), previous(kCycle, 0.0f);
    for (int cycle = 0; cycle < cycles; ++cycle) {
        owed += kCycle;
        bool stalled = false;
        for (const Stall& s : rc.stalls) stalled |= cycle >= s.atCycle && cycle < s.atCycle + s.cycles;
        while (!stalled && owed >= rc.packet) {
            const bool loud = cycle < rc.loudUntil;
            for (uint64_t i = 0; i < rc.packet; i += 2) {
                packet[i] = packet[i + 1] = loud ? float(next) : float(next) * kQuietStep;
                next += 1.0;
            }
            ring.Write(packet.data(), packet.size() * 4);
            owed -= rc.packet;
            r.framesWritten += rc.packet / 2;
            if (loud) r.loudWritten += rc.packet / 2;
        }
        ring.Read(out.data(), out.size() * 4);
        if (cycle >= cycles - endStretch) r.maxStoredAtEnd = std::max<uint64_t>(r.maxStoredAtEnd, ring.Stored());
        r.cushion = ring.Cushion();
        r.largestCushion = std::max(r.largestCushion, r.cushion);
        if (out[0] == 0.0f) {
            for (float v : out)
                if (v != 0.0f && r.fault.empty()) r.fault = "a cycle mixed silence and audio at " + std::to_string(cycle);
            previous = out;
            continue;
        }
        if (out == previous) {
            // A pause lengthened: the quiet block before, given again.
            if (!(out[0] < LVADSampleRing::kQuietSample) && r.fault.empty())
                r.fault = "a loud block given twice at cycle " + std::to_string(cycle);
            continue;
        }
        previous = out;
        for (uint64_t i = 0; i < kCycle; i += 2) {
            const double n = FrameNumber(out[i]);
            if (out[i] != out[i + 1] && r.fault.empty()) r.fault = "a frame split at cycle " + std::to_string(cycle);
            if (!(n > lastHeard) && r.fault.empty()) r.fault = "frames out of order at cycle " + std::to_string(cycle);
            lastHeard = n;
            ++r.framesHeard;
            if (out[i] >= 1.0f) ++r.loudHeard;
        }
    }
    return r;
}

}  // namespace

TEST(VADRingReadPolicy, LateBurstsDoNotAddLatencyForGood)
{
    // Each stall leaves its length in silence behind; without the trim the ring would keep it.
    const RoadCase cases[] = {
        {"small packets, one stall", 512, {{100, 20}}},
        {"pump-sized packets, stalls of several lengths", 2048, {{60, 10}, {200, 25}, {350, 4}}},
        {"largest bursts", 16384, {{80, 30}}},
        {"stalls close together", 1024, {{50, 6}, {70, 6}, {90, 6}, {110, 6}, {130, 6}}},
    };
    for (const RoadCase& rc : cases) {
        SCOPED_TRACE(rc.name);
        const RoadResult r = RunRoad(rc, 700, 100);
        EXPECT_EQ(r.fault, "");
        // Back to the cushion above the road's own swing: one packet and one cycle.
        EXPECT_LE(r.cushion, LVADSampleRing::kMaxCushionSamples);
        EXPECT_LE(r.maxStoredAtEnd, r.cushion + rc.packet + 2 * kCycle);
        // What was dropped is what the stalls left behind, not more.
        uint64_t stalledFrames = 0;
        for (const Stall& s : rc.stalls) stalledFrames += uint64_t(s.cycles) * kCycle / 2;
        EXPECT_GT(r.framesWritten - r.framesHeard, 0u);
        EXPECT_LE(r.framesWritten - r.framesHeard, stalledFrames + r.maxStoredAtEnd / 2 + rc.packet / 2 + kCycle);
    }
}

TEST(VADRingReadPolicy, ATrimNeverDropsSoundAndTakesTheLatencyInTheNextPause)
{
    // A stall in the middle of speech: what piles up behind it stays (the road runs late) until
    // the speaker pauses; then the pause is shortened and the latency goes. Speech dropped by the
    // trim would be a lost syllable and a click.
    const RoadCase cases[] = {
        {"speech after a stall, then a pause", 1024, {{100, 20}}, 400},
        {"late bursts all through the speech", 2048, {{60, 10}, {200, 25}, {350, 4}}, 450},
    };
    for (const RoadCase& rc : cases) {
        SCOPED_TRACE(rc.name);
        const RoadResult r = RunRoad(rc, 800, 100);
        EXPECT_EQ(r.fault, "");
        EXPECT_EQ(r.loudHeard, r.loudWritten) << "the trim dropped sound";
        EXPECT_GT(r.framesWritten - r.framesHeard, 0u) << "the pause was not shortened";
        EXPECT_LE(r.maxStoredAtEnd, r.cushion + rc.packet + 2 * kCycle);
    }
}

TEST(VADRingReadPolicy, ACushionGrownByABusySpellShrinksOnceItIsOver)
{
    // A stall in each watch after a trim grows the cushion (about one a second); half a minute
    // of a calm road then brings it back, and with it what the ring holds.
    const RoadCase busy{"a busy spell, then calm", 1024, {{50, 10}, {260, 10}, {470, 10}, {680, 10}}};
    const int calmCycles = LVADSampleRing::kCalmWatchesToShrink * 4 * int(LVADSampleRing::kWatchSamples / kCycle);
    const RoadResult r = RunRoad(busy, 800 + calmCycles, 100);
    EXPECT_EQ(r.fault, "");
    EXPECT_GT(r.largestCushion, LVADSampleRing::kCushionSamples) << "the busy spell did not grow the cushion";
    EXPECT_EQ(r.cushion, LVADSampleRing::kCushionSamples);
    EXPECT_LE(r.maxStoredAtEnd, LVADSampleRing::kCushionSamples + busy.packet + 2 * kCycle);
}

TEST(VADRingReadPolicy, RoadWithoutShortfallsLosesNothing)
{
    // A road that keeps ahead of the cycles, with large bursts and a standing fill of its own,
    // never has a frame dropped.
    static LVADSampleRing ring;
    ring.Flush();
    std::vector<float> packet(16384), out(kCycle);
    float next = 1.0f, expect = 1.0f;
    uint64_t owed = 3 * 16384;  // starts well ahead
    for (int cycle = 0; cycle < 1000; ++cycle) {
        owed += kCycle;
        while (owed >= packet.size() && ring.Stored() + packet.size() <= LVADSampleRing::kMaxStored) {
            for (size_t i = 0; i < packet.size(); i += 2) {
                packet[i] = packet[i + 1] = next;
                next += 1.0f;
            }
            ring.Write(packet.data(), packet.size() * 4);
            owed -= packet.size();
        }
        ring.Read(out.data(), out.size() * 4);
        for (size_t i = 0; i < out.size(); i += 2) {
            ASSERT_EQ(out[i], expect) << "cycle " << cycle;
            expect += 1.0f;
        }
    }
}

// ---- pauses lengthened when the ring runs low ----

TEST(VADRingReadPolicy, AQuietBlockIsGivenAgainOnlyWhileTheRingRunsLow)
{
    const float q = LVADSampleRing::kQuietSample / 2;
    const uint64_t low = LVADSampleRing::kLowSamples;
    struct Case {
        const char* name;
        float first;         // the value of every sample of the first block read
        uint64_t cycle;      // samples a read asks for
        uint64_t leftAfter;  // samples stored after the first read
        bool flushBetween;   // a flush (and new samples) between the two reads
        bool repeated;       // the second read gives the first block again and takes nothing
    };
    const Case cases[] = {
        {"quiet, the next read would leave too little", q, 256, 256 + low - 2, false, true},
        {"quiet, enough stored", q, 256, 256 + low, false, false},
        {"quiet, just under -60 dBFS of the other sign", -q, 256, 300, false, true},
        {"sound, however low the ring", 0.25f, 256, 300, false, false},
        {"exactly at the quiet level counts as sound", LVADSampleRing::kQuietSample, 256, 300, false, false},
        {"quiet, but a flush came between", q, 256, 300, true, false},
        {"quiet, but a read larger than what is kept", q, LVADSampleRing::kRepeatMaxSamples + 2, 300, false, false},
    };
    static LVADSampleRing ring;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ring.Flush();
        std::vector<float> first(c.cycle, c.first), after(c.leftAfter);
        std::iota(after.begin(), after.end(), 1.0f);
        ring.Write(first.data(), first.size() * 4);
        ring.Write(after.data(), after.size() * 4);
        std::vector<float> out(c.cycle, -1.0f);
        ring.Read(out.data(), out.size() * 4);
        ASSERT_EQ(out, first);
        if (c.flushBetween) {
            ring.Flush();
            ring.Write(after.data(), after.size() * 4);
        }
        const uint64_t before = ring.Stored();
        ring.Read(out.data(), out.size() * 4);
        if (c.repeated) {
            EXPECT_EQ(out, first);
            EXPECT_EQ(ring.Stored(), before) << "a lengthened pause took samples";
        } else if (before >= c.cycle) {
            EXPECT_EQ(std::vector<float>(after.begin(), after.begin() + c.cycle), out);
            EXPECT_EQ(ring.Stored(), before - c.cycle);
        } else {
            EXPECT_EQ(out, std::vector<float>(c.cycle, 0.0f)) << "a shortfall gave something but silence";
        }
    }
}

TEST(VADRingReadPolicy, APauseIsLengthenedAFewReadsAtMostThenTheRingIsReadOn)
{
    // The application stopped in a pause: what is left is played after a few repeats, then the
    // ring falls short as before.
    static LVADSampleRing ring;
    ring.Flush();
    const float q = LVADSampleRing::kQuietSample / 4;
    std::vector<float> pause(3 * 256, q), out(256);
    ring.Write(pause.data(), pause.size() * 4);
    int repeats = 0, taken = 0, silent = 0;
    for (int i = 0; i < 20; ++i) {
        const uint64_t before = ring.Stored();
        ring.Read(out.data(), out.size() * 4);
        if (out[0] == 0.0f) ++silent;
        else if (ring.Stored() == before) ++repeats;
        else ++taken;
    }
    EXPECT_EQ(taken, 3);
    EXPECT_LE(repeats, 3 * LVADSampleRing::kMostRepeats);
    EXPECT_GT(repeats, 0);
    EXPECT_EQ(silent, 20 - taken - repeats);
}

TEST(VADRingReadPolicy, ASlowerApplicationIsCaughtUpInPausesAndNeverFallsShortInSpeech)
{
    // The application's clock runs 0.1 % slower than the server's: the server asks for 256
    // samples a cycle and the application's packets of 1024 samples come due a little slower.
    // Speech of 0.6 s and pauses of 0.3 s (quiet samples); every frame of speech carries its
    // own number. Without pauses lengthened, the ring would run dry about every 1000 cycles, each
    // time a hole in whatever was playing.
    static LVADSampleRing ring;
    ring.Flush();
    constexpr uint64_t kAsk = 256, kPacket = 1024;
    constexpr double kRate = 0.999;
    constexpr long long kTalk = 26460, kPause = 13230;  // frames
    std::vector<float> packet(kPacket), out(kAsk);
    long long frame = 0, lastSound = 0, soundWritten = 0, soundHeard = 0, shortInSpeech = 0;
    double due = 2.0 * kPacket;  // the application starts a little ahead, as the pump does
    bool inSpeech = false;
    for (int cycle = 0; cycle < 40000; ++cycle) {
        due += kAsk * kRate;
        while (due >= kPacket) {
            for (uint64_t i = 0; i < kPacket; i += 2, ++frame) {
                const bool talking = frame % (kTalk + kPause) < kTalk;
                const float v = talking ? float(frame + 1) : LVADSampleRing::kQuietSample / 3;
                packet[i] = packet[i + 1] = v;
                soundWritten += talking;
            }
            ring.Write(packet.data(), packet.size() * 4);
            due -= kPacket;
        }
        ring.Read(out.data(), out.size() * 4);
        if (out[0] == 0.0f) {
            shortInSpeech += inSpeech;
            continue;
        }
        for (uint64_t i = 0; i < kAsk; i += 2) {
            if (out[i] < 1.0f) {
                inSpeech = false;
                continue;
            }
            const long long n = (long long)out[i];
            ASSERT_GT(n, lastSound) << "speech played twice or out of order at cycle " << cycle;
            if (inSpeech) {
                ASSERT_EQ(n, lastSound + 1) << "speech skipped at cycle " << cycle;
            }
            lastSound = n;
            inSpeech = true;
            ++soundHeard;
        }
    }
    EXPECT_EQ(shortInSpeech, 0);
    EXPECT_GT(soundHeard, soundWritten - (long long)(LVADSampleRing::kMaxStored / 2));
}

// ---- a reader driven by the writer's clock (a graph cycle) ----
//
// Each cycle the application's block of that cycle comes either before the device's read or after
// it (the two run in one graph cycle, in no fixed order), or, once, only after the next cycle's
// read (a late block). Every frame carries its number; the read gives the cycle's start on the
// same clock as the ring's stamps, taken with a microsecond's margin so that a block written before
// a cycle began is stamped before it.

namespace {

uint64_t CycleStartNow()
{
    const uint64_t t = LVADHostTimeNow();
    while (LVADHostTimeNow() < t + 1000) {
    }
    return LVADHostTimeNow();
}

enum class Order { DeviceFirst, EngineFirst };

struct GraphCase {
    const char* name;
    uint64_t cycle;  // samples a read asks for, and the application's block
    std::vector<Order> pattern;  // the orders of the cycles, repeated
    int lateAt = -1;             // the block of this cycle comes only after the next cycle's read
    int quietFrom = 1 << 30;     // blocks from this cycle on are quiet (a pause)
};

struct GraphResult {
    int firstSound = -1;            // the cycle of the first read with audio
    int holes = 0;                  // silent reads after the first sound
    int lateReads = 0;              // reads giving a frame more than one cycle behind its block
    uint64_t mostBefore = 0;        // the most stored at a read's start
    int behindAtEnd = -1;           // cycles the last read is behind its block
    std::string fault;
};

GraphResult RunGraph(const GraphCase& gc, int cycles)
{
    static LVADSampleRing ring;
    ring.Flush();
    GraphResult r;
    std::vector<float> block(gc.cycle), out(gc.cycle), late;
    float next = 1.0f;  // the first frame number of the next block
    auto makeBlock = [&](int cycle) {
        const bool quiet = cycle >= gc.quietFrom;
        for (uint64_t i = 0; i < gc.cycle; i += 2) {
            block[i] = block[i + 1] = quiet ? next * kQuietStep : next;
            next += 1.0f;
        }
    };
    const uint64_t frames = gc.cycle / 2;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const Order order = gc.pattern[size_t(cycle) % gc.pattern.size()];
        const uint64_t start = CycleStartNow();
        if (order == Order::EngineFirst && cycle != gc.lateAt) {
            makeBlock(cycle);
            ring.Write(block.data(), block.size() * 4);
        }
        r.mostBefore = std::max(r.mostBefore, ring.Stored());
        ring.Read(out.data(), out.size() * 4, start);
        if (!late.empty()) {  // the late block comes now, after this read
            ring.Write(late.data(), late.size() * 4);
            late.clear();
        }
        if (order == Order::DeviceFirst || cycle == gc.lateAt) {
            makeBlock(cycle);
            if (cycle == gc.lateAt) late = block;
            else ring.Write(block.data(), block.size() * 4);
        }
        if (out[0] == 0.0f) {
            if (r.firstSound >= 0) ++r.holes;
            continue;
        }
        if (r.firstSound < 0) r.firstSound = cycle;
        const double n = FrameNumber(out[0]);
        // Frame n belongs to block (n - 1) / frames: how many cycles it waited.
        const int behind = cycle - int((n - 1) / double(frames));
        if (behind > 1) ++r.lateReads;
        r.behindAtEnd = behind;
        for (uint64_t i = 2; i < gc.cycle; i += 2)
            if (FrameNumber(out[i]) != n + double(i / 2) && r.fault.empty())
                r.fault = "a read not in order at cycle " + std::to_string(cycle);
    }
    return r;
}

}  // namespace

TEST(VADRingGraphDriven, TheRoadStaysOneCycleBehindInEitherOrderWithoutAHole)
{
    using O = Order;
    const GraphCase cases[] = {
        {"the device always first", 512, {O::DeviceFirst}},
        {"the application always first", 512, {O::EngineFirst}},
        {"the application first at the start, then the device", 512, {O::EngineFirst, O::EngineFirst, O::DeviceFirst}},
        {"the order turning every cycle", 2048, {O::EngineFirst, O::DeviceFirst}},
        {"an irregular order", 470, {O::DeviceFirst, O::EngineFirst, O::EngineFirst, O::DeviceFirst, O::DeviceFirst,
                                     O::DeviceFirst, O::EngineFirst}},
    };
    for (const GraphCase& gc : cases) {
        SCOPED_TRACE(gc.name);
        const GraphResult r = RunGraph(gc, 300);
        EXPECT_EQ(r.fault, "");
        EXPECT_EQ(r.holes, 0) << "a silent cycle when the order turned";
        EXPECT_LE(r.firstSound, 1) << "the first block waited more than a cycle";
        EXPECT_EQ(r.lateReads, 0) << "a frame read more than one cycle after its block came";
        // At a read's start the ring holds the last cycle's block and at most this cycle's.
        EXPECT_LE(r.mostBefore, 2 * gc.cycle);
    }
}

TEST(VADRingGraphDriven, ABlockLateOnceCostsOneHoleAndItsCycleGoesInTheNextPause)
{
    // The late block leaves one silent cycle, and the road a cycle further behind: a quiet watch
    // later, that cycle has been dropped from the pause, with no pause lengthened meanwhile.
    using O = Order;
    const int watchCycles = int(LVADSampleRing::kWatchSamples / 512);
    const GraphCase gc{"a late block in speech, a pause after", 512, {O::DeviceFirst, O::EngineFirst, O::DeviceFirst},
                       40, 60};
    const GraphResult r = RunGraph(gc, 60 + 4 * watchCycles);
    EXPECT_EQ(r.fault, "");
    EXPECT_EQ(r.holes, 1);
    EXPECT_GT(r.lateReads, 0) << "the late block left the road as it was";
    EXPECT_EQ(r.behindAtEnd, 1) << "the pause kept the late block's cycle";
    EXPECT_LE(r.mostBefore, 3 * gc.cycle);
}
