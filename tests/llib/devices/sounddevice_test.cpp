// ctest-labels: devices acceptance
//
// Device lists and selections against a private PulseAudio server, compared with what pactl says.
#include <llib/data/lsettings.h>
#include <llib/devices/lsounddevice.h>

#include <platform/audio.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pulsefixture.h"
#include "testsupport.h"

using qtest::PulseServer;

namespace {

class SoundDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::audio::Disconnect();
        server_ = std::make_unique<PulseServer>(rate_);
        if (!server_->ok()) GTEST_SKIP() << server_->why();
    }
    void TearDown() override {
        platform::audio::Disconnect();
        server_.reset();
    }
    // "name|description" of pactl's sources (monitors left out) or sinks, in the server's order.
    std::vector<std::string> Pactl(const char* kind) {
        auto r = server_->Pactl({"-f", "json", "list", kind});
        EXPECT_EQ(r.status, 0) << r.err;
        auto py = qtest::Run({"python3", "-c",
                              "import json,sys\n"
                              "for d in json.load(sys.stdin):\n"
                              "    # for a source pactl names the sink it monitors here\n"
                              "    if sys.argv[1] == 'sources' and d.get('monitor_source'): continue\n"
                              "    print('%s|%s' % (d['name'], d['description']))\n",
                              kind},
                             r.out);
        std::vector<std::string> lines;
        size_t pos = 0;
        while (pos < py.out.size()) {
            size_t nl = py.out.find('\n', pos);
            lines.push_back(py.out.substr(pos, nl - pos));
            pos = nl + 1;
        }
        return lines;
    }
    std::string DefaultSource() { return server_->Pactl({"get-default-source"}).out; }
    // Makes a device the server's default ("sink" or "source") and waits until the server reports it:
    // PipeWire takes a new default a moment after pactl returns.
    bool SetServerDefault(const std::string& kind, const std::string& name) {
        if (server_->Pactl({"set-default-" + kind, name}).status != 0) return false;
        return qtest::WaitUntil([&] { return server_->Pactl({"get-default-" + kind}).out == name + "\n"; },
                                qtest::kReadyMs);
    }
    int rate_ = 44100;
    std::unique_ptr<PulseServer> server_;
};

class SoundDevice48kTest : public SoundDeviceTest {
protected:
    SoundDevice48kTest() { rate_ = 48000; }
};

}  // namespace

TEST_F(SoundDeviceTest, ListsMatchPactl) {
    std::vector<std::string> got;
    LList<LSoundRecordDeviceListItem> inputs;
    long n = LSoundRecordDevice::GetSoundRecordDeviceList(inputs);
    for (auto* p = inputs.head; p; p = p->next) got.push_back(std::string(p->szUID) + "|" + p->szName);
    EXPECT_EQ(got, Pactl("sources"));
    EXPECT_EQ(n, (long)got.size());
    EXPECT_EQ(LSoundRecordDevice::GetListDeviceCount(), (int)n);

    got.clear();
    LSoundPlayDeviceList outputs;
    for (auto* p = outputs.head; p; p = p->next) got.push_back(std::string(p->szUID) + "|" + p->szName);
    EXPECT_EQ(got, Pactl("sinks"));
    EXPECT_EQ(LSoundPlayDevice::GetListDeviceCount(), 1 + (int)got.size());

    // A device that another program adds shows on the next call once the server lists it, though
    // lists are kept between the server's change events. (PipeWire's server may answer the loading
    // before it lists the sink, and then no client's look finds it yet.)
    ASSERT_EQ(server_->Pactl({"load-module", "module-null-sink", "sink_name=late_sink"}).status, 0);
    ASSERT_TRUE(qtest::WaitUntil([&] { return Pactl("sinks").size() == got.size() + 1; }));
    EXPECT_EQ(LSoundPlayDevice::GetListDeviceCount(), 2 + (int)got.size());
}

TEST_F(SoundDeviceTest, OutputSelectionsByNameIndexAndId) {
    char text[260];
    // Index 0 is the default output; real devices count from 1 in list order.
    struct Case {
        const char* name;
        int index;
    } cases[] = {
        {"Default Playback Device", 0}, {"default playback device", 0}, {"", 0},
        {PulseServer::kSpeakers, 1},    {"TEST SPEAKERS", 1},            {"Test Microphone Feed", 2},
        {"no such device", 0},  // a device that went away falls back to the default output
    };
    for (auto& c : cases) EXPECT_EQ(LSoundPlayDevice::GetListDeviceIndex(c.name), c.index) << c.name;
    EXPECT_STREQ(LSoundPlayDevice::GetListDeviceName(0, text), "Default Playback Device");
    EXPECT_STREQ(LSoundPlayDevice::GetListDeviceName(2, text), PulseServer::kMicFeed);
    EXPECT_STREQ(LSoundPlayDevice::GetListDeviceName(3, text), "");
    EXPECT_STREQ(LSoundPlayDevice(2, 0, 0).GetDeviceName(text), PulseServer::kMicFeed);
    EXPECT_EQ(LSoundPlayDevice("test speakers"), LSoundPlayDevice(1, 0, 0));

    LSoundPlayDeviceList outputs;
    EXPECT_EQ(LSoundPlayDevice::GetListDeviceIDAtIndex(1), (long)outputs.head->nDeviceID);
    EXPECT_EQ(LSoundPlayDevice::GetListDeviceIDAtIndex(0), (long)outputs.head->nDeviceID);  // the default
    ASSERT_TRUE(SetServerDefault("sink", PulseServer::kMicFeed));
    EXPECT_EQ(LSoundPlayDevice::GetListDeviceIDAtIndex(0), (long)outputs.head->next->nDeviceID);
    EXPECT_EQ(LSoundPlayDevice::GetListDeviceIDAtIndex(3), -1);
    EXPECT_EQ(LSoundPlayDevice::GetListDeviceIDAtIndex(-1), -1);
}

TEST_F(SoundDeviceTest, InputLookupsAndTheDefault) {
    char uid[260], name[260];
    int index = 7;
    unsigned id = 0;
    ASSERT_TRUE(LSoundRecordDevice::FindDeviceByName("Test Mono Microphone", index, id));
    EXPECT_EQ(index, 1);
    unsigned id2 = 0;
    ASSERT_TRUE(LSoundRecordDevice::FindDeviceByName(PulseServer::kMonoMic, index, id2));
    EXPECT_EQ(id2, id);
    EXPECT_FALSE(LSoundRecordDevice::FindDeviceByName("test mono microphone", index, id2));  // case counts
    EXPECT_FALSE(LSoundRecordDevice::FindDeviceByName("", index, id2));
    // Monitors are no inputs.
    EXPECT_FALSE(LSoundRecordDevice::FindDeviceByName(PulseServer::kSpeakersMonitor, index, id2));

    ASSERT_TRUE(LSoundRecordDevice::FindDeviceByIndex(1, id2, uid, name));
    EXPECT_EQ(id2, id);
    EXPECT_STREQ(uid, PulseServer::kMonoMic);
    EXPECT_STREQ(name, "Test Mono Microphone");
    EXPECT_FALSE(LSoundRecordDevice::FindDeviceByIndex(-1, id2, uid, name));
    EXPECT_STREQ(uid, "");
    EXPECT_FALSE(LSoundRecordDevice::FindDeviceByIndex(2, id2, uid, name));

    ASSERT_TRUE(LSoundRecordDevice::FindDeviceById(id, index, uid, name));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(LSoundRecordDevice::FindDeviceById(12345, index, uid, name));
    EXPECT_EQ(index, -1);

    ASSERT_TRUE(LSoundRecordDevice::GetDefaultSoundRecordDevice(index, uid));
    EXPECT_EQ(index, 0);
    EXPECT_STREQ(uid, PulseServer::kMic);

    LSoundRecordDevice(1, 0, 0).SetAsDefaultInputDevice();
    EXPECT_EQ(DefaultSource(), std::string(PulseServer::kMonoMic) + "\n");
    LSoundRecordDevice::SetDefaultInputDevice(0);  // does nothing
    EXPECT_EQ(DefaultSource(), std::string(PulseServer::kMonoMic) + "\n");

    // A monitor as the system default is not in the list: -1 and empty.
    ASSERT_TRUE(SetServerDefault("source", PulseServer::kSpeakersMonitor));
    EXPECT_FALSE(LSoundRecordDevice::GetDefaultSoundRecordDevice(index, uid));
    EXPECT_EQ(index, -1);
    EXPECT_STREQ(uid, "");
}

TEST_F(SoundDeviceTest, ChannelsAndSelectionsByNameAndChannel) {
    int index;
    unsigned id;
    ASSERT_TRUE(LSoundRecordDevice::FindDeviceByName(PulseServer::kMic, index, id));
    LList<LSoundRecordDeviceChannelListItem> ch;
    ASSERT_EQ(LSoundRecordDevice::GetSoundRecordDeviceChannelsById(id, ch), 2);
    EXPECT_EQ(ch.head->nChannel, 0);
    EXPECT_STREQ(ch.head->szName, "Front Left (Channel 1)");
    EXPECT_EQ(ch.head->next->nChannel, 1);
    EXPECT_STREQ(ch.head->next->szName, "Front Right (Channel 2)");
    ASSERT_TRUE(LSoundRecordDevice::FindDeviceByName(PulseServer::kMonoMic, index, id));
    ASSERT_EQ(LSoundRecordDevice::GetSoundRecordDeviceChannelsById(id, ch), 1);
    EXPECT_STREQ(ch.head->szName, "Mono");  // a single channel keeps its own name
    EXPECT_EQ(LSoundRecordDevice::GetSoundRecordDeviceChannelsById(999999, ch), 0);
    EXPECT_TRUE(ch.IsEmpty());
    EXPECT_EQ(LSoundRecordDevice::GetListChannelCount(0), 2);
    EXPECT_EQ(LSoundRecordDevice::GetListChannelCount(1), 1);
    EXPECT_EQ(LSoundRecordDevice::GetListChannelCount(5), 0);

    struct Case {
        const char* name;
        int channel;
        LSoundRecordDevice want;
    } cases[] = {
        {"Test Microphone", 0, {0, 0, 1}},       // stereo pick
        {PulseServer::kMic, 1, {0, 1, 0}},       // the right channel alone
        {"Test Microphone", 2, {0, 0, 1}},       // a channel the device lacks becomes 0
        {"Test Mono Microphone", 0, {1, 0, 0}},  // mono: the one channel twice
        {"gone", 0, {-1, 0, 0}},
    };
    char text[260];
    for (auto& c : cases) {
        LSoundRecordDevice d(c.name, c.channel);
        EXPECT_EQ(d, c.want) << c.name << " " << c.channel;
        if (d.nIndex >= 0) {
            EXPECT_STREQ(d.GetDisplayName(text), c.name[0] == 'q' ? "Test Microphone" : c.name);
        }
    }
    EXPECT_STREQ(LSoundRecordDevice(1, 0, 0).GetDeviceName(text), PulseServer::kMonoMic);
    EXPECT_STREQ(LSoundRecordDevice(-1, 0, 0).GetDeviceName(text), "");
}

TEST_F(SoundDeviceTest, VolumeMapsDecibelsToTheServerVolume) {
    // The scalar is the level's gain: 0 dB is full volume, not near silence.
    struct Case {
        signed char dB;
        float scalar;
        const char* pactl;  // what pactl reports for the first channel
    } cases[] = {{0, 1.0f, "0.00 dB"}, {-6, 0.501187f, "-6.00 dB"}, {-20, 0.1f, "-20.00 dB"},
                 {12, 1.0f, "0.00 dB"}, {-127, 0.0f, "-inf dB"}};
    LSoundRecordDevice mic(PulseServer::kMic, 0);
    ASSERT_EQ(mic.nIndex, 0);
    for (auto& c : cases) {
        EXPECT_NEAR(LSoundRecordDevice::VolumeScalarOf(LdB<signed char>(c.dB)), c.scalar, 1e-5) << (int)c.dB;
        mic.SetVolumeSystemWide(LdB<signed char>(c.dB));
        auto r = server_->Pactl({"get-source-volume", PulseServer::kMic});
        EXPECT_NE(r.out.find(c.pactl), std::string::npos) << (int)c.dB << ": " << r.out;
    }
    mic.SetMuted(true);
    EXPECT_EQ(server_->Pactl({"get-source-mute", PulseServer::kMic}).out, "Mute: yes\n");
    mic.SetMuted(false);
    EXPECT_EQ(server_->Pactl({"get-source-mute", PulseServer::kMic}).out, "Mute: no\n");
}

TEST_F(SoundDevice48kTest, RatesAreReadButNeverChanged) {
    LSoundRecordDevice mic(PulseServer::kMic, 0);
    EXPECT_EQ(mic.GetSampleRate(), 48000);
    EXPECT_EQ(mic.SetSampleRate(48000), 48000);
    // Asking for another rate leaves the device (and every other program using it) alone.
    EXPECT_EQ(mic.SetSampleRate(44100), 48000);
    auto r = server_->Pactl({"list", "short", "sources"});
    // The driver and sample format columns are the server's own; the rate is what matters.
    const size_t line = r.out.find("\tquelor_test_mic\t");
    ASSERT_NE(line, std::string::npos) << r.out;
    EXPECT_NE(r.out.substr(line, r.out.find('\n', line) - line).find(" 2ch 48000Hz"), std::string::npos) << r.out;

    struct Case {
        int wanted, got;
    } cases[] = {{44100, 44100}, {45000, 48000}, {8000, 8000}, {1000, 8000}, {500000, 192000}};
    for (auto& c : cases) EXPECT_EQ(mic.GetSupportedSampleRate(c.wanted), c.got) << c.wanted;
    EXPECT_EQ(LSoundRecordDevice(-1, 0, 0).GetSampleRate(), 0);
    EXPECT_EQ(LSoundRecordDevice(-1, 0, 0).GetSupportedSampleRate(22050), 22050);  // no rate known
}

TEST_F(SoundDeviceTest, TheVirtualDeviceIsAnInputButItsMonitorIsNot) {
    // The engine records the virtual device for previews, so it is listed; settings pages leave it
    // out of their choices by its name.
    ASSERT_EQ(server_->Pactl({"load-module", "module-null-sink", "sink_name=quelor_vdev_sink"}).status, 0);
    ASSERT_EQ(server_->Pactl({"load-module", "module-remap-source", "source_name=quelor_vdev",
                              "master=quelor_vdev_sink.monitor",
                              "source_properties='device.description=\"Quelor Virtual Device\"'"})
                  .status,
              0);
    LSoundRecordDevice v("Quelor Virtual Device", 0);
    EXPECT_EQ(v.nIndex, 2);
    EXPECT_EQ(v.nChannel2, 1);
    EXPECT_EQ(LSoundRecordDevice::GetListDeviceCount(), 3);
}

TEST_F(SoundDeviceTest, SelectionsAreStoredByDeviceIdentifier) {
    // The settings name the device by its UID (or its name) and its channel; a device that is gone
    // gives the system's default input.
    struct Case {
        const char* stored;  // null: nothing stored
        const char* channel;
        LSoundRecordDevice want;
    } cases[] = {
        {nullptr, nullptr, {0, 0, 1}},
        {PulseServer::kMonoMic, "0", {1, 0, 0}},
        {"Test Mono Microphone", nullptr, {1, 0, 0}},
        {PulseServer::kMic, "1", {0, 1, 0}},
        {PulseServer::kMic, "7", {0, 0, 1}},
        {"a microphone that was unplugged", "1", {0, 0, 1}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(nothing)");
        ASSERT_TRUE(LUserSettingDeleteSection("Audio"));
        if (c.stored) {
            ASSERT_TRUE(LUserSettingSetString("Audio", "Recorder", c.stored));
        }
        if (c.channel) {
            ASSERT_TRUE(LUserSettingSetString("Audio", "RecorderChannel", c.channel));
        }
        EXPECT_EQ(LSettingGetSoundRecordDevice("Audio", "Recorder"), c.want);
    }
    // What a page stores for a choice is the UID, which python3 reads back from the domain file.
    char uid[260];
    LSoundRecordDevice(1, 0, 0).GetDeviceName(uid);
    ASSERT_TRUE(LUserSettingSetString("Audio", "Recorder", uid));
    auto r = qtest::Run({"python3", "-c",
                         "import plistlib,os,sys\n"
                         "p = os.path.join(os.environ['XDG_CONFIG_HOME'], 'com.tolviksoftware.quelor.plist')\n"
                         "print(plistlib.load(open(p, 'rb'))['Audio/Recorder'])\n"});
    EXPECT_EQ(r.out, std::string(PulseServer::kMonoMic) + "\n") << r.err;
    // No default input among the devices: -1.
    ASSERT_TRUE(SetServerDefault("source", PulseServer::kSpeakersMonitor));
    ASSERT_TRUE(LUserSettingSetString("Audio", "Recorder", "gone"));
    EXPECT_EQ(LSettingGetSoundRecordDevice("Audio", "Recorder"), LSoundRecordDevice(-1, 0, 0));
}

TEST(SoundDeviceNullBackend, OneNullDeviceEachWay) {
    qtest::ScopedHome home;
    qtest::TempDir tmp;
    setenv("PULSE_SERVER", ("unix:" + tmp / "nobody").c_str(), 1);
    platform::audio::Disconnect();
    char text[260];
    int index;
    EXPECT_EQ(LSoundRecordDevice::GetListDeviceCount(), 1);
    ASSERT_TRUE(LSoundRecordDevice::GetDefaultSoundRecordDevice(index, text));
    EXPECT_EQ(index, 0);
    EXPECT_STREQ(LSoundRecordDevice(0, 0, 1).GetDisplayName(text), "Null Input");
    EXPECT_EQ(LSoundPlayDevice::GetListDeviceCount(), 2);
    LSoundPlayDeviceList outputs;
    ASSERT_TRUE(outputs.head);
    EXPECT_STREQ(outputs.head->szName, "Null Output");
    EXPECT_NE(LSoundPlayDevice::GetListDeviceIDAtIndex(0), -1);
    // The program's log says why there is no sound.
    auto r = qtest::Run({"sh", "-c", "cat \"$XDG_DATA_HOME\"/Quelor/Logs/*.txt"});
    EXPECT_NE(r.out.find("using the null audio back end"), std::string::npos) << r.out << r.err;
    platform::audio::Disconnect();
    unsetenv("PULSE_SERVER");
}
