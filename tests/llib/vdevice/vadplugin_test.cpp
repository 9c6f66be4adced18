// ctest-labels: vdevice
// The virtual device's shared object, loaded with dlopen as the audio host loads it: its objects and
// properties, its IO entry points and its sample ring.
#include "vadplugin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>

#include "testsupport.h"

using namespace vadtest;

namespace {

// Object IDs as the plug-in numbers them. They are not contiguous: 8, 9, 11 and 13 are refused as
// bad objects in a test below.
constexpr LVADObjectID kPlugIn = 1, kBox = 2, kDevice = 3, kStream = 4, kVolume = 5, kMute = 6, kSource = 7,
                       kDestination = 12;
constexpr uint32_t kGlob = kLVADScopeGlobal, kIn = kLVADScopeInput, kOut = kLVADScopeOutput;

// One host and one Initialize per process, as in the audio server, with the user folders private.
class VAD : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The private home has to be in place before Plugin::Get loads the shared object, so that
        // nothing the plug-in looks up there comes from the real user's folders.
        home = new qtest::ScopedHome;
        // Not deleted at the end, because the plug-in keeps using the host it was given in
        // Initialize for as long as it is loaded.
        host = new RecordingHost;
        auto& p = Plugin::Get();
        ASSERT_NE(p.handle, nullptr) << dlerror();
        ASSERT_NE(p.driver, nullptr);
        ASSERT_EQ((*p).Initialize(p.driver, host), kLVADNoError);
        // Read here, before a test can change the volume. The initial -1000 lies outside the
        // control's range of -96 to 6 dB, so a read that did not take place shows up in
        // VolumeStartsAtUnityGain.
        volumeAtLoad = GetValue<float>(5, LVADCode("lcdv"));
    }
    // The plug-in stays loaded with its threads until the process ends, so the environment keeps
    // pointing at the private folder; only the folder itself is taken away, or every run of these
    // tests would leave one behind in the temp folder.
    static void TearDownTestSuite() {
        // The error_code overload reports a failed removal without throwing, so a leftover file
        // does not break the teardown.
        std::error_code ignored;
        if (home) std::filesystem::remove_all(home->path(), ignored);
    }
    void SetUp() override {
        // Stops the test before it dereferences a driver that was not created.
        ASSERT_NE(Plugin::Get().driver, nullptr);
        // Work deferred by an earlier test is finished first and its notifications are then thrown
        // away, so each test begins with an empty list.
        Plugin::Get().drain();
        host->Taken();
    }
    // Notifications are delivered by deferred work, so the list is complete only after a drain.
    // Reading host->Taken() alone shows just what has arrived so far.
    static std::vector<Notification> Notified() {
        Plugin::Get().drain();
        return host->Taken();
    }
    static inline qtest::ScopedHome* home = nullptr;
    static inline RecordingHost* host = nullptr;
    static inline float volumeAtLoad = -1000.0f;
};

// Turns a four-character code back into text, highest byte first: 0x6c6e616d gives "lnam". Used in
// failure messages.
std::string Code(uint32_t c) {
    return {char(c >> 24), char(c >> 16), char(c >> 8), char(c)};
}

// ---- factory and reference counting ------------------------------------------------------------

TEST_F(VAD, FactoryAnswersOnlyThePlugInTypeAndQueriesGiveTheSameDriver) {
    auto& p = Plugin::Get();
    // The bytes not listed are zero, which makes this an identifier the factory does not know.
    const LVADUUID other = {{1, 2, 3}};
    EXPECT_EQ(p.create(nullptr, &other), nullptr);
    EXPECT_EQ(p.create(nullptr, nullptr), nullptr);

    struct Case {
        LVADUUID uuid;
        LVADStatus status;
    };
    // The plug-in type identifies what the factory creates, not an interface, so asking the driver
    // for it fails with kLVADNoInterface and leaves the output null.
    for (const Case& c : {Case{kLVADUnknownInterfaceUUID, kLVADNoError}, Case{kLVADDriverInterfaceUUID, kLVADNoError},
                          Case{kLVADPlugInTypeUUID, kLVADNoInterface}}) {
        void* out = nullptr;
        EXPECT_EQ((*p).QueryInterface(p.driver, c.uuid, &out), c.status);
        EXPECT_EQ(out, c.status == kLVADNoError ? static_cast<void*>(p.driver) : nullptr);
    }
    EXPECT_EQ((*p).QueryInterface(p.driver, kLVADDriverInterfaceUUID, nullptr), kLVADIllegalOperation);

    // The count is compared with itself and not with a fixed number, because the successful
    // queries above may have raised it. Release must bring it back to one less than AddRef
    // returned.
    const uint32_t n = (*p).AddRef(p.driver);
    EXPECT_EQ((*p).Release(p.driver), n - 1);
    // The address of an unrelated variable stands for a foreign reference. Both this and the
    // output pointer are bad in the query, and kLVADBadObject shows that the reference is checked
    // first.
    int notOurs = 0;
    EXPECT_EQ((*p).QueryInterface(&notOurs, kLVADDriverInterfaceUUID, nullptr), kLVADBadObject);
    EXPECT_EQ((*p).AddRef(&notOurs), 0u);
}

TEST_F(VAD, EveryEntryChecksTheDriverAndTheDevice) {
    auto& p = Plugin::Get();
    LVADDriverInterface* fake = *p.driver;
    // Calls through this reference would reach the same functions, so a check that compared the
    // table pointer would accept it. The plug-in has to compare the address of the reference
    // itself.
    LVADDriverRef wrong = &fake;  // the same table, but not the plug-in's own reference
    const LVADPropertyAddress a{LVADCode("lnam"), kGlob, 0};
    uint32_t size = 0;
    bool b = false;
    double t = 0;
    uint64_t h = 0, s = 0;
    float buffer[16];
    // Must be refused before the host is taken over, or a foreign reference could replace the one
    // that records for the tests.
    EXPECT_EQ((*p).Initialize(wrong, host), kLVADBadObject);
    EXPECT_FALSE((*p).HasProperty(wrong, kDevice, 0, &a));
    EXPECT_EQ((*p).GetPropertyDataSize(wrong, kDevice, 0, &a, 0, nullptr, &size), kLVADBadObject);
    EXPECT_EQ((*p).StartIO(wrong, kDevice, 1), kLVADBadObject);
    // The box and the stream exist, but they are not devices. Knowing the ID is not enough for the
    // IO entries.
    EXPECT_EQ((*p).StartIO(p.driver, kBox, 1), kLVADBadObject);
    EXPECT_EQ((*p).StopIO(p.driver, kStream, 1), kLVADBadObject);
    // The literal IDs 2 and 4 here and in the next call are the box and the stream.
    EXPECT_EQ((*p).GetZeroTimeStamp(p.driver, 2, 0, &t, &h, &s), kLVADBadObject);
    EXPECT_EQ((*p).WillDoIOOperation(p.driver, 4, 0, kLVADIOReadInput, &b, &b), kLVADBadObject);
    // The device is right this time and the stream argument is wrong: the volume control is an
    // object of the device, but no stream.
    EXPECT_EQ((*p).DoIOOperation(p.driver, kDevice, kVolume, 0, kLVADIOReadInput, 8, nullptr, buffer, nullptr),
              kLVADBadObject);
    EXPECT_EQ((*p).AddDeviceClient(p.driver, kBox, 1), kLVADBadObject);
    // The client is added and removed again, so the test leaves none registered.
    EXPECT_EQ((*p).AddDeviceClient(p.driver, kDevice, 1), kLVADNoError);
    EXPECT_EQ((*p).RemoveDeviceClient(p.driver, kDevice, 1), kLVADNoError);
    // The device is fixed, so creating and destroying are refused as unsupported, and the refusal
    // holds even for the valid device ID.
    EXPECT_EQ((*p).CreateDevice(p.driver, nullptr, nullptr, nullptr), kLVADUnsupportedOperation);
    EXPECT_EQ((*p).DestroyDevice(p.driver, kDevice), kLVADUnsupportedOperation);
}

// ---- property values ---------------------------------------------------------------------------

TEST_F(VAD, TextPropertiesOfEveryObject) {
    struct Case {
        LVADObjectID object;
        const char* selector;
        // Element 0 addresses the object as a whole; the device names its left and right channels
        // as elements 1 and 2.
        uint32_t element;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{
             {kPlugIn, "lmak", 0, "Tolvik Software."},
             {kPlugIn, "rsrc", 0, ""},
             {kBox, "lnam", 0, "Null Box"},
             {kBox, "lmod", 0, "Null Model"},
             {kBox, "lmak", 0, "Apple Inc."},
             {kBox, "snum", 0, "00000001"},
             {kBox, "fwvn", 0, "1.0"},
             {kBox, "buid", 0, "QuelorVirtualAudioDevice_UID"},
             {kDevice, "lnam", 0, "Quelor Virtual Device"},
             {kDevice, "lmak", 0, "Tolvik Software"},
             {kDevice, "uid ", 0, "QuelorVirtualAudioDevice_UID"},
             {kDevice, "muid", 0, "QuelorVirtualAudioDevice_ModelUID"},
             {kDevice, "lchn", 0, "MasterElementName"},
             {kDevice, "lchn", 1, "LeftElementName"},
             {kDevice, "lchn", 2, "RightElementName"},
             {kStream, "lnam", 0, "InputStreamName"},
         }) {
        // LVADCode is otherwise called with a literal, an array of five characters counting the
        // terminator. The table holds plain pointers, so the cast restores that array type. Each
        // selector must therefore have exactly four characters, as in "uid " with its trailing
        // blank.
        const uint32_t sel = LVADCode(*reinterpret_cast<const char(*)[5]>(c.selector));
        SCOPED_TRACE(std::to_string(c.object) + " " + c.selector);
        LVADStatus st;
        EXPECT_EQ(Text(c.object, sel, &st, c.element), c.text);
        EXPECT_EQ(st, kLVADNoError);
        uint32_t size = 0;
        const LVADPropertyAddress a{sel, kGlob, c.element};
        EXPECT_EQ((*Plugin::Get()).GetPropertyDataSize(Plugin::Get().driver, c.object, 0, &a, 0, nullptr, &size),
                  kLVADNoError);
        // The size is that of the string pointer handed out, 8 bytes whatever the length of the
        // text.
        EXPECT_EQ(size, 8u);
    }
}

TEST_F(VAD, NumberAndListPropertiesByObjectAndScope) {
    struct Case {
        LVADObjectID object;
        const char* selector;
        uint32_t scope;
        // An empty list means that the property exists and holds zero bytes, which differs from a
        // missing property.
        std::vector<uint32_t> values;  // 32-bit values as read
    };
    const uint32_t virt = LVADCode("virt");
    // The rows describe the state after loading, with the box acquired and source item 0 selected;
    // later tests change some of these values. The scope also filters lists: the device owns 4, 5,
    // 6, 7 and 12 globally, but 12, the destination control, drops out for the input scope.
    for (const Case& c : std::vector<Case>{
             {kPlugIn, "clas", kGlob, {LVADCode("aplg")}},
             {kPlugIn, "bcls", kGlob, {LVADCode("aobj")}},
             {kPlugIn, "stdv", kGlob, {0}},
             {kPlugIn, "ownd", kGlob, {2, 3}},
             {kPlugIn, "box#", kGlob, {2}},
             {kPlugIn, "dev#", kGlob, {3}},
             {kPlugIn, "cust", kGlob, {LVADCode("PCst"), LVADCode("cfst"), LVADCode("plst")}},
             {kBox, "clas", kGlob, {LVADCode("abox")}},
             {kBox, "stdv", kGlob, {1}},
             {kBox, "iden", kGlob, {0}},
             {kBox, "ownd", kGlob, {}},
             {kBox, "tran", kGlob, {virt}},
             {kBox, "bhau", kGlob, {1}},
             {kBox, "bhvi", kGlob, {0}},
             {kBox, "bhmi", kGlob, {0}},
             {kBox, "bpro", kGlob, {0}},
             {kBox, "bxof", kGlob, {0}},
             {kBox, "bxon", kGlob, {1}},
             {kBox, "bdv#", kGlob, {3}},
             {kDevice, "clas", kGlob, {LVADCode("adev")}},
             {kDevice, "stdv", kGlob, {1}},
             {kDevice, "tran", kGlob, {virt}},
             {kDevice, "akin", kGlob, {3}},
             {kDevice, "clkd", kGlob, {0}},
             {kDevice, "livn", kGlob, {1}},
             {kDevice, "goin", kGlob, {0}},
             {kDevice, "dflt", kIn, {1}},
             {kDevice, "sflt", kOut, {1}},
             {kDevice, "ltnc", kIn, {0}},
             {kDevice, "saft", kIn, {0}},
             {kDevice, "stm#", kGlob, {4}},
             {kDevice, "stm#", kIn, {4}},
             {kDevice, "ctrl", kGlob, {5, 6, 7, 12}},
             {kDevice, "ownd", kGlob, {4, 5, 6, 7, 12}},
             {kDevice, "ownd", kIn, {4, 5, 6, 7}},
             {kDevice, "hidn", kGlob, {0}},
             {kDevice, "ring", kGlob, {16384}},
             {kDevice, "dch2", kIn, {1, 2}},
             {kStream, "clas", kGlob, {LVADCode("astr")}},
             {kStream, "stdv", kGlob, {3}},
             {kStream, "ownd", kGlob, {}},
             {kStream, "sact", kGlob, {1}},
             {kStream, "sdir", kGlob, {1}},
             {kStream, "term", kGlob, {LVADCode("micr")}},
             {kStream, "schn", kGlob, {1}},
             {kStream, "ltnc", kGlob, {0}},
             {kVolume, "clas", kGlob, {LVADCode("vlme")}},
             {kVolume, "bcls", kGlob, {LVADCode("levl")}},
             {kVolume, "cscp", kGlob, {LVADCode("inpt")}},
             {kVolume, "celm", kGlob, {0}},
             {kMute, "bcls", kGlob, {LVADCode("togl")}},
             {kMute, "bcvl", kGlob, {0}},
             {kMute, "ownd", kGlob, {}},
             {kSource, "clas", kGlob, {LVADCode("dsrc")}},
             {kSource, "cscp", kGlob, {LVADCode("inpt")}},
             {kSource, "scai", kGlob, {0, 1, 2, 3}},
             {kSource, "scci", kGlob, {0}},
             {kDestination, "clas", kGlob, {LVADCode("dest")}},
             {kDestination, "bcls", kGlob, {LVADCode("slct")}},
             {kDestination, "cscp", kGlob, {LVADCode("ptru")}},
             {kDestination, "stdv", kGlob, {3}},
         }) {
        const uint32_t sel = LVADCode(*reinterpret_cast<const char(*)[5]>(c.selector));
        SCOPED_TRACE(std::to_string(c.object) + " " + c.selector + " " + Code(c.scope));
        const LVADPropertyAddress a{sel, c.scope, 0};
        auto& p = Plugin::Get();
        EXPECT_TRUE((*p).HasProperty(p.driver, c.object, 0, &a));
        uint32_t size = 0;
        ASSERT_EQ((*p).GetPropertyDataSize(p.driver, c.object, 0, &a, 0, nullptr, &size), kLVADNoError);
        // Every value counts as four bytes: the five objects the device owns make 20, and the
        // custom property's record of three codes makes 12.
        EXPECT_EQ(size, c.values.size() * 4);
        LVADStatus st;
        // 64 bytes hold 16 values, more than the longest row needs, so no list is cut short here.
        // Partial lists have their own test below.
        EXPECT_EQ(IDs(c.object, sel, c.scope, 64, &st), c.values);
        EXPECT_EQ(st, kLVADNoError);
    }
}

TEST_F(VAD, RatesFormatsAndLayout) {
    EXPECT_EQ(GetValue<double>(kDevice, LVADCode("nsrt")), 44100.0);

    // 44100 and 48000 Hz, each a range of one rate (never a span the application could not be
    // sending), and the size query reports just those.
    auto& p = Plugin::Get();
    struct Case {
        LVADObjectID object;
        const char* selector;
        uint32_t size;
    };
    // Both the order and the values matter, as entry i of each list is compared with rates[i].
    const double rates[] = {44100.0, 48000.0};
    // Each list has two entries. A rate range is two doubles, 16 bytes, so two make 32. A ranged
    // format is a 40-byte format followed by its 16-byte range, 56 bytes, so two make 112.
    for (const Case& c : {Case{kDevice, "nsr#", 32}, Case{kStream, "sfma", 112}, Case{kStream, "pfta", 112}}) {
        SCOPED_TRACE(c.selector);
        const LVADPropertyAddress a{LVADCode(*reinterpret_cast<const char(*)[5]>(c.selector)), kGlob, 0};
        uint32_t size = 0;
        ASSERT_EQ((*p).GetPropertyDataSize(p.driver, c.object, 0, &a, 0, nullptr, &size), kLVADNoError);
        EXPECT_EQ(size, c.size);
        alignas(8) unsigned char buffer[256] = {};
        uint32_t got = 0;
        ASSERT_EQ((*p).GetPropertyData(p.driver, c.object, 0, &a, 0, nullptr, sizeof buffer, &got, buffer),
                  kLVADNoError);
        EXPECT_EQ(got, c.size);
        // Half the list is one entry, so 16 bytes identifies the plain rate ranges and 56 the
        // ranged formats.
        const uint32_t entry = c.size / 2;
        for (int i = 0; i < 2; ++i) {
            LVADValueRange range;
            if (entry == 16) {
                // Copying the bytes into a typed object avoids reading the raw buffer through a
                // pointer of another type.
                std::memcpy(&range, buffer + i * entry, 16);
            } else {
                LVADRangedFormat f;
                std::memcpy(&f, buffer + i * entry, sizeof f);
                range = f.rateRange;
                EXPECT_EQ(f.format.sampleRate, rates[i]);
                EXPECT_EQ(f.format.channelsPerFrame, 2u);
            }
            // Minimum and maximum are both compared with the same rate, which rules out a single
            // continuous range from 44100 to 48000.
            EXPECT_EQ(range.minimum, rates[i]);
            EXPECT_EQ(range.maximum, rates[i]);
        }
    }

    // The two format selectors of the stream must agree. The sizes follow from each other: 2
    // channels of 32 bits make 8 bytes per frame, and with one frame per packet a packet is 8
    // bytes as well.
    for (const char* sel : {"sfmt", "pft "}) {
        const auto f = GetValue<LVADStreamFormat>(kStream, LVADCode(*reinterpret_cast<const char(*)[5]>(sel)));
        EXPECT_EQ(f.sampleRate, 44100.0);
        EXPECT_EQ(f.formatID, LVADCode("lpcm"));
        EXPECT_EQ(f.formatFlags, 9u);
        EXPECT_EQ(f.bytesPerPacket, 8u);
        EXPECT_EQ(f.framesPerPacket, 1u);
        EXPECT_EQ(f.bytesPerFrame, 8u);
        EXPECT_EQ(f.channelsPerFrame, 2u);
        EXPECT_EQ(f.bitsPerChannel, 32u);
    }

    const auto layout = GetValue<LVADChannelLayout2>(kDevice, LVADCode("srnd"), kIn);
    EXPECT_EQ(layout.layoutTag, 0u);
    EXPECT_EQ(layout.descriptionCount, 2u);
    // The labels 1 and 2 match the channel pair the device reports under "dch2".
    EXPECT_EQ(layout.descriptions[0].label, 1u);
    EXPECT_EQ(layout.descriptions[1].label, 2u);

    // The span of 102 dB between these limits is the one the scalar conversions are based on.
    const auto range = GetValue<LVADValueRange>(kVolume, LVADCode("lcdr"));
    EXPECT_EQ(range.minimum, -96.0);
    EXPECT_EQ(range.maximum, 6.0);

    LVADStatus st;
    const std::string icon = Text(kDevice, LVADCode("icon"), &st);
    EXPECT_EQ(st, kLVADNoError);
    // The expected address is built from the build tree's bundle path, so the plug-in has to
    // report the bundle it was really loaded from.
    EXPECT_EQ(icon, "file://" + BundlePath() + "/Contents/Resources/DeviceIcon.icns");
}

TEST_F(VAD, MissingPropertiesScopesObjectsAndBadArguments) {
    auto& p = Plugin::Get();
    struct Case {
        LVADObjectID object;
        const char* selector;
        uint32_t scope;
        uint32_t element;
        LVADStatus status;
    };
    // The first rows use IDs that belong to no object and expect kLVADBadObject. The others use an
    // existing object with a selector, scope or element it lacks and expect kLVADUnknownProperty.
    // Channel element 3, for example, is one past the right channel.
    for (const Case& c : std::vector<Case>{
             {8, "lnam", kGlob, 0, kLVADBadObject},
             {9, "clas", kGlob, 0, kLVADBadObject},
             {11, "clas", kGlob, 0, kLVADBadObject},
             {13, "clas", kGlob, 0, kLVADBadObject},
             {0, "clas", kGlob, 0, kLVADBadObject},
             {kPlugIn, "lnam", kGlob, 0, kLVADUnknownProperty},
             {kBox, "uid ", kGlob, 0, kLVADUnknownProperty},
             {kDevice, "stm#", kOut, 0, kLVADUnknownProperty},
             {kDevice, "ownd", kOut, 0, kLVADUnknownProperty},
             {kDevice, "dflt", kGlob, 0, kLVADUnknownProperty},
             {kDevice, "dch2", kGlob, 0, kLVADUnknownProperty},
             {kDevice, "lchn", kGlob, 3, kLVADUnknownProperty},
             {kStream, "bcvl", kGlob, 0, kLVADUnknownProperty},
             {kMute, "lcsv", kGlob, 0, kLVADUnknownProperty},
         }) {
        SCOPED_TRACE(std::to_string(c.object) + " " + c.selector + " " + Code(c.scope));
        const LVADPropertyAddress a{LVADCode(*reinterpret_cast<const char(*)[5]>(c.selector)), c.scope, c.element};
        EXPECT_FALSE((*p).HasProperty(p.driver, c.object, 0, &a));
        // 77 is a marker: after the failed calls both size and got must still hold it, so a
        // refusal may not write to its outputs.
        uint32_t size = 77;
        bool settable = true;
        unsigned char buffer[64];
        uint32_t got = 77;
        EXPECT_EQ((*p).GetPropertyDataSize(p.driver, c.object, 0, &a, 0, nullptr, &size), c.status);
        EXPECT_EQ((*p).IsPropertySettable(p.driver, c.object, 0, &a, &settable), c.status);
        EXPECT_EQ((*p).GetPropertyData(p.driver, c.object, 0, &a, 0, nullptr, sizeof buffer, &got, buffer), c.status);
        // Setting must give the same status as reading. The address alone decides it, whatever the
        // four data bytes contain.
        EXPECT_EQ((*p).SetPropertyData(p.driver, c.object, 0, &a, 0, nullptr, 4, buffer), c.status);
        EXPECT_EQ(size, 77u);
        EXPECT_EQ(got, 77u);
    }

    // Null address, null outputs and null data.
    const LVADPropertyAddress a{LVADCode("lnam"), kGlob, 0};
    uint32_t size = 0;
    bool settable = false;
    unsigned char buffer[64];
    // HasProperty has no status to return, so a null address simply counts as not present.
    EXPECT_FALSE((*p).HasProperty(p.driver, kDevice, 0, nullptr));
    EXPECT_EQ((*p).IsPropertySettable(p.driver, kDevice, 0, nullptr, &settable), kLVADIllegalOperation);
    EXPECT_EQ((*p).IsPropertySettable(p.driver, kDevice, 0, &a, nullptr), kLVADIllegalOperation);
    EXPECT_EQ((*p).GetPropertyDataSize(p.driver, kDevice, 0, nullptr, 0, nullptr, &size), kLVADIllegalOperation);
    EXPECT_EQ((*p).GetPropertyDataSize(p.driver, kDevice, 0, &a, 0, nullptr, nullptr), kLVADIllegalOperation);
    // A null byte count and, in the next call, a null data buffer are refused separately, although
    // the address and the size are valid.
    EXPECT_EQ((*p).GetPropertyData(p.driver, kDevice, 0, &a, 0, nullptr, 64, nullptr, buffer), kLVADIllegalOperation);
    EXPECT_EQ((*p).GetPropertyData(p.driver, kDevice, 0, &a, 0, nullptr, 64, &size, nullptr), kLVADIllegalOperation);
    // The mute value can be set and takes 4 bytes, so the refusal below can only come from the
    // null data pointer.
    const LVADPropertyAddress mute{LVADCode("bcvl"), kGlob, 0};
    EXPECT_EQ((*p).SetPropertyData(p.driver, kMute, 0, &mute, 0, nullptr, 4, nullptr), kLVADIllegalOperation);
    EXPECT_EQ((*p).SetPropertyData(p.driver, kMute, 0, nullptr, 0, nullptr, 4, buffer), kLVADIllegalOperation);
}

TEST_F(VAD, BuffersTooSmallForOneValueAndPartialLists) {
    uint32_t got = 0;
    unsigned char buffer[64];
    // Each size falls short of one whole value: 4 of a string pointer's 8 bytes, 7 of a double's
    // 8, 39 of a format's 40, 3 of an ID's 4 and 11 of a custom property record's 12.
    EXPECT_EQ(Get(kDevice, LVADCode("lnam"), buffer, 4, &got), kLVADBadPropertySize);
    EXPECT_EQ(Get(kDevice, LVADCode("nsrt"), buffer, 7, &got), kLVADBadPropertySize);
    EXPECT_EQ(Get(kStream, LVADCode("sfmt"), buffer, 39, &got), kLVADBadPropertySize);
    EXPECT_EQ(Get(kDevice, LVADCode("ownd"), buffer, 3, &got), kLVADBadPropertySize);
    EXPECT_EQ(Get(kPlugIn, LVADCode("cust"), buffer, 11, &got), kLVADBadPropertySize);
    // Lists give as many whole entries as fit, and say how many bytes they wrote.
    EXPECT_EQ(IDs(kDevice, LVADCode("ownd"), kGlob, 8), (std::vector<uint32_t>{4, 5}));
    // 11 bytes hold two IDs of 4 bytes; the 3 bytes left over are not used for a part of the
    // third.
    EXPECT_EQ(IDs(kDevice, LVADCode("ownd"), kGlob, 11), (std::vector<uint32_t>{4, 5}));
    EXPECT_EQ(IDs(kSource, LVADCode("scai"), kGlob, 4), (std::vector<uint32_t>{0}));
    // An empty list fits any buffer.
    EXPECT_EQ(Get(kBox, LVADCode("ownd"), buffer, 0, &got), kLVADNoError);
    EXPECT_EQ(got, 0u);
}

TEST_F(VAD, SettablePropertiesAreExactlyTheListedOnes) {
    auto& p = Plugin::Get();
    struct Case {
        LVADObjectID object;
        const char* selector;
        bool settable;
    };
    for (const Case& c : std::vector<Case>{
             {kPlugIn, "PCst", true}, {kPlugIn, "lmak", false}, {kPlugIn, "dev#", false},
             {kBox, "lnam", true},    {kBox, "bxon", true},     {kBox, "iden", true},
             {kBox, "lmod", false},   {kBox, "buid", false},    {kDevice, "nsrt", true},
             {kDevice, "lnam", false}, {kDevice, "goin", false}, {kStream, "sact", true},
             {kStream, "sfmt", true}, {kStream, "pft ", true},  {kStream, "sdir", false},
             {kVolume, "lcsv", true}, {kVolume, "lcdv", true},  {kVolume, "lcdr", false},
             {kMute, "bcvl", true},   {kMute, "cscp", false},   {kSource, "scci", true},
             {kSource, "scai", false}, {kDestination, "scci", true},
         }) {
        SCOPED_TRACE(std::to_string(c.object) + " " + c.selector);
        const LVADPropertyAddress a{LVADCode(*reinterpret_cast<const char(*)[5]>(c.selector)), kGlob, 0};
        // Starts as the opposite of what is expected, so a call that succeeds without writing its
        // answer fails the comparison.
        bool settable = !c.settable;
        EXPECT_EQ((*p).IsPropertySettable(p.driver, c.object, 0, &a, &settable), kLVADNoError);
        EXPECT_EQ(settable, c.settable);
        if (!c.settable) {
            const uint32_t value = 1;
            // Some of these properties are not 4 bytes long, such as the device name with its
            // 8-byte pointer. Getting kLVADUnsupportedOperation and not a size error shows that
            // settability is checked before the size.
            EXPECT_EQ(Set(c.object, a.selector, &value, 4), kLVADUnsupportedOperation);
        }
    }
}

// ---- qualifiers ----------------------------------------------------------------------------------

TEST_F(VAD, TranslatingUIDsAndNamingDataSourceItems) {
    struct Case {
        const char* selector;
        const char* uid;
        uint32_t object;
    };
    // Device and box share one UID, so the selector decides whether the answer is 3 or 2. An
    // unknown UID is no error: the call succeeds with object 0. The lower-case row shows that the
    // comparison is case-sensitive.
    for (const Case& c : {Case{"uidd", "QuelorVirtualAudioDevice_UID", 3}, Case{"uidb", "QuelorVirtualAudioDevice_UID", 2},
                          Case{"uidd", "SomeOtherDevice_UID", 0}, Case{"uidb", "quelorvirtualaudiodevice_uid", 0},
                          Case{"uidd", "", 0}}) {
        SCOPED_TRACE(std::string(c.selector) + " " + c.uid);
        LCFString uid(c.uid);
        // The qualifier is the string pointer itself, not its characters, so the call gets the
        // address and the size of q.
        const LSysString* q = uid.Get();
        // 99 is no valid answer here, so an expected 0 proves that the plug-in wrote it.
        uint32_t out = 99, got = 0;
        ASSERT_EQ(Get(kPlugIn, LVADCode(*reinterpret_cast<const char(*)[5]>(c.selector)), &out, 4, &got, kGlob, 0,
                      sizeof q, &q),
                  kLVADNoError);
        EXPECT_EQ(out, c.object);
        EXPECT_EQ(got, 4u);
    }
    uint32_t out = 0, got = 0;
    // The lookup cannot work without a UID, and the missing qualifier is reported as a wrong size.
    EXPECT_EQ(Get(kPlugIn, LVADCode("uidd"), &out, 4, &got, kGlob, 0, 0, nullptr), kLVADBadPropertySize);

    // Items 0 and 3 are the first and last of the four that "scai" lists. The qualifier here is
    // the item number, 4 bytes.
    for (uint32_t item : {0u, 3u}) {
        LVADStatus st;
        EXPECT_EQ(Text(kSource, LVADCode("scin"), &st, 0, 4, &item), "Data Source Item " + std::to_string(item));
        EXPECT_EQ(st, kLVADNoError);
    }
    // One past the last item. It is refused both when asking for a name and when selecting, and
    // the refused selection leaves the current item at 0.
    const uint32_t four = 4;
    LVADStatus st;
    Text(kDestination, LVADCode("scin"), &st, 0, 4, &four);
    EXPECT_EQ(st, kLVADIllegalOperation);
    EXPECT_EQ(SetValue<uint32_t>(kSource, LVADCode("scci"), 4), kLVADIllegalOperation);
    EXPECT_EQ(GetValue<uint32_t>(kSource, LVADCode("scci")), 0u);
}

TEST_F(VAD, CustomPropertyNeedsAPropertyListQualifierAndStoresNothing) {
    LPlistValue dict(LPLIST_DICT);
    dict.Set("asked", LPlistValue::NewString("by the test"));
    // As with the UIDs, the qualifier is a pointer passed by its address. The 4 bytes given in the
    // second read are half of it and are refused.
    const LPlistValue* q = &dict;
    LVADStatus st;
    EXPECT_EQ(Text(kPlugIn, LVADCode("PCst"), &st, 0, sizeof q, &q), "NullAudio PlugIn Custom Property");
    EXPECT_EQ(st, kLVADNoError);
    Text(kPlugIn, LVADCode("PCst"), &st, 0, 4, &q);
    EXPECT_EQ(st, kLVADBadPropertySize);

    LCFString value("new");
    const LSysString* v = value.Get();
    // Both sizes are those of a pointer, 8 bytes. The next two calls break one rule each: first
    // the data is too short, then the qualifier is absent.
    EXPECT_EQ(Set(kPlugIn, LVADCode("PCst"), &v, 8, kGlob, 8, &q), kLVADNoError);
    EXPECT_EQ(Set(kPlugIn, LVADCode("PCst"), &v, 4, kGlob, 8, &q), kLVADBadPropertySize);
    EXPECT_EQ(Set(kPlugIn, LVADCode("PCst"), &v, 8, kGlob, 0, nullptr), kLVADBadPropertySize);
    // The accepted value is not kept: the text reads as before, and the host hears of no change.
    EXPECT_EQ(Text(kPlugIn, LVADCode("PCst"), &st, 0, sizeof q, &q), "NullAudio PlugIn Custom Property");
    EXPECT_TRUE(Notified().empty());
}

// ---- setting values ----------------------------------------------------------------------------

TEST_F(VAD, VolumeInScalarAndDecibels) {
    struct Case {
        const char* selector;
        float value;
        float scalar;
        float db;
    };
    // The rows follow dB = -96 + 102 * scalar * scalar. A scalar of 0.5 gives -96 + 25.5 = -70.5
    // dB, and -45 dB goes back to the square root of 51/102, about 0.707. Values outside the range
    // are clamped, not refused: -120 dB becomes -96, and a scalar of 2 becomes 1.
    for (const Case& c : {Case{"lcdv", -120.0f, 0.0f, -96.0f}, Case{"lcsv", 1.0f, 1.0f, 6.0f},
                          Case{"lcsv", 2.0f, 1.0f, 6.0f}, Case{"lcsv", 0.5f, 0.5f, -70.5f},
                          Case{"lcdv", 20.0f, 1.0f, 6.0f}, Case{"lcdv", -45.0f, std::sqrt(51.0f / 102.0f), -45.0f},
                          Case{"lcsv", -1.0f, 0.0f, -96.0f}}) {
        SCOPED_TRACE(std::string(c.selector) + " " + std::to_string(c.value));
        ASSERT_EQ(SetValue<float>(kVolume, LVADCode(*reinterpret_cast<const char(*)[5]>(c.selector)), c.value),
                  kLVADNoError);
        // Both forms are read back whichever one was set, since they describe one volume and must
        // stay in step.
        EXPECT_NEAR(GetValue<float>(kVolume, LVADCode("lcsv")), c.scalar, 1e-6);
        EXPECT_NEAR(GetValue<float>(kVolume, LVADCode("lcdv")), c.db, 1e-4);
    }
    // A change notifies both forms; setting the same value again notifies nothing.
    Notified();
    // The last row above left the scalar at 0, so 0.25 is a real change. Setting it once more must
    // then be silent.
    ASSERT_EQ(SetValue<float>(kVolume, LVADCode("lcsv"), 0.25f), kLVADNoError);
    const auto n = Notified();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].selector, LVADCode("lcsv"));
    EXPECT_EQ(n[1].selector, LVADCode("lcdv"));
    ASSERT_EQ(SetValue<float>(kVolume, LVADCode("lcsv"), 0.25f), kLVADNoError);
    EXPECT_TRUE(Notified().empty());
    // Too many bytes are refused just like too few; a set takes exactly the 4 bytes of a float.
    EXPECT_EQ(Set(kVolume, LVADCode("lcsv"), "12345678", 8), kLVADBadPropertySize);

    // The conversions work in place on the caller's buffer and clamp.
    struct Conv {
        const char* selector;
        float in;
        float out;
    };
    // "lcsd" turns a scalar into decibels and "lcds" does the reverse, by the same curve and
    // limits as the control: scalar 5 counts as 1 and gives 6 dB, and -200 dB counts as -96 and
    // gives 0.
    for (const Conv& c : {Conv{"lcsd", 1.0f, 6.0f}, Conv{"lcsd", 5.0f, 6.0f}, Conv{"lcsd", 0.0f, -96.0f},
                          Conv{"lcds", -96.0f, 0.0f}, Conv{"lcds", -200.0f, 0.0f}, Conv{"lcds", 6.0f, 1.0f}}) {
        // v carries the input into the call and the result out of it, so it must be filled before
        // Get.
        float v = c.in;
        uint32_t got = 0;
        ASSERT_EQ(Get(kVolume, LVADCode(*reinterpret_cast<const char(*)[5]>(c.selector)), &v, 4, &got), kLVADNoError);
        EXPECT_NEAR(v, c.out, 1e-5) << c.selector << " " << c.in;
    }
}

TEST_F(VAD, VolumeStartsAtUnityGain) {
    // The volume acts on the audio, so at load it must leave the samples as they are: 0 dB.
    EXPECT_NEAR(volumeAtLoad, 0.0f, 1e-4);
}

TEST_F(VAD, MuteDataSourceAndStreamActiveNotifyOnlyOnChange) {
    struct Case {
        LVADObjectID object;
        const char* selector;
        uint32_t value;
        uint32_t readBack;
        bool notified;
    };
    // The rows build on each other, so their order matters: each repeated value has to follow the
    // row that set it. Mute accepts any nonzero number and stores 1, so setting 7 and then 1 is no
    // second change. Mute and the stream's active flag end at their starting values, while the
    // source stays at item 3 and the destination at 2.
    for (const Case& c : std::vector<Case>{
             {kMute, "bcvl", 7, 1, true},      {kMute, "bcvl", 1, 1, false},     {kMute, "bcvl", 0, 0, true},
             {kSource, "scci", 3, 3, true},    {kSource, "scci", 3, 3, false},   {kDestination, "scci", 2, 2, true},
             {kStream, "sact", 0, 0, true},    {kStream, "sact", 0, 0, false},   {kStream, "sact", 1, 1, true},
         }) {
        const uint32_t sel = LVADCode(*reinterpret_cast<const char(*)[5]>(c.selector));
        SCOPED_TRACE(std::to_string(c.object) + " " + c.selector + " " + std::to_string(c.value));
        ASSERT_EQ(SetValue<uint32_t>(c.object, sel, c.value), kLVADNoError);
        EXPECT_EQ(GetValue<uint32_t>(c.object, sel), c.readBack);
        const auto n = Notified();
        if (c.notified) {
            // Fatal, because the next lines index the first notification.
            ASSERT_EQ(n.size(), 1u);
            EXPECT_EQ(n[0].object, c.object);
            EXPECT_EQ(n[0].selector, sel);
        } else {
            EXPECT_TRUE(n.empty());
        }
    }
    // Mute takes exactly 4 bytes, as the volume does.
    EXPECT_EQ(Set(kMute, LVADCode("bcvl"), "12345678", 8), kLVADBadPropertySize);
}

TEST_F(VAD, OnlyTheDevicesRatesAreAccepted) {
    auto& p = Plugin::Get();
    // The current rate: nothing happens, nothing is asked of the host.
    EXPECT_EQ(SetValue<double>(kDevice, LVADCode("nsrt"), 44100.0), kLVADNoError);
    for (double rate : {22050.0, 96000.0, 0.0}) EXPECT_EQ(SetValue<double>(kDevice, LVADCode("nsrt"), rate), kLVADIllegalOperation);
    // Four bytes are half a double, so the size is refused before a rate could be read from them.
    EXPECT_EQ(Set(kDevice, LVADCode("nsrt"), "1234", 4), kLVADBadPropertySize);

    // Starting from the stream's own format means that each later step differs from an accepted
    // one in a single field. A rate that is not offered gives kLVADIllegalOperation; a wrong
    // channel count or format gives kLVADUnsupportedFormat.
    LVADStreamFormat f = GetValue<LVADStreamFormat>(kStream, LVADCode("sfmt"));
    EXPECT_EQ(SetValue(kStream, LVADCode("sfmt"), f), kLVADNoError);
    f.sampleRate = 32000.0;
    EXPECT_EQ(SetValue(kStream, LVADCode("pft "), f), kLVADIllegalOperation);
    // The valid rate is put back first, so the channel count is the one thing wrong in the next
    // call.
    f.sampleRate = 44100.0;
    f.channelsPerFrame = 1;
    EXPECT_EQ(SetValue(kStream, LVADCode("sfmt"), f), kLVADUnsupportedFormat);
    f.channelsPerFrame = 2;
    f.formatID = LVADCode("aac ");
    EXPECT_EQ(SetValue(kStream, LVADCode("sfmt"), f), kLVADUnsupportedFormat);

    // The action number is the new rate in hertz. A rate the device lacks and an object that is
    // not the device are both answered with kLVADBadObject.
    EXPECT_EQ((*p).PerformDeviceConfigurationChange(p.driver, kDevice, 22050, nullptr), kLVADBadObject);
    EXPECT_EQ((*p).PerformDeviceConfigurationChange(p.driver, kBox, 44100, nullptr), kLVADBadObject);
    EXPECT_EQ((*p).PerformDeviceConfigurationChange(p.driver, kDevice, 44100, nullptr), kLVADNoError);
    EXPECT_EQ((*p).AbortDeviceConfigurationChange(p.driver, kDevice, 44100, nullptr), kLVADNoError);
    EXPECT_EQ(GetValue<double>(kDevice, LVADCode("nsrt")), 44100.0);
    EXPECT_TRUE(Notified().empty());
    // Taken after Notified, which locks the same mutex; std::mutex is not recursive, so holding it
    // across that call would hang the test.
    std::lock_guard<std::mutex> lock(host->mutex);
    EXPECT_TRUE(host->configurationRequests.empty());
}

// The host sets the device to the graph's rate: the plug-in asks for the change, and once the host
// has made it the device and its stream run at the new rate, clock included; and back.
TEST_F(VAD, TheHostChangesTheRate) {
    auto& p = Plugin::Get();
    struct Step {
        double rate;
        const char* how;  // "nsrt": the nominal rate is set; "sfmt": the stream's format
    };
    // Each step asks for the rate the device is not running at, so each is a real change. The last
    // one returns to 44100, which the clock test further down uses for its period.
    for (const Step& step : {Step{48000.0, "nsrt"}, Step{44100.0, "nsrt"}, Step{48000.0, "sfmt"}, Step{44100.0, "sfmt"}}) {
        SCOPED_TRACE(std::to_string(step.rate) + " by " + step.how);
        if (std::string(step.how) == "nsrt") {
            EXPECT_EQ(SetValue<double>(kDevice, LVADCode("nsrt"), step.rate), kLVADNoError);
        } else {
            LVADStreamFormat f = GetValue<LVADStreamFormat>(kStream, LVADCode("sfmt"));
            f.sampleRate = step.rate;
            EXPECT_EQ(SetValue(kStream, LVADCode("sfmt"), f), kLVADNoError);
        }
        // Draining lets the request reach the host before the list is read; the notifications
        // themselves are not looked at.
        Notified();
        std::vector<uint64_t> asked;
        {
            std::lock_guard<std::mutex> lock(host->mutex);
            // Swapping also empties the host's list, so the next step sees its own request alone.
            asked.swap(host->configurationRequests);
        }
        // The request carries the rate as its action number, 48000 for example. Fatal on mismatch,
        // because asked[0] is used below.
        ASSERT_EQ(asked, std::vector<uint64_t>{uint64_t(step.rate)});
        // Nothing changes until the host makes the change.
        EXPECT_NE(GetValue<double>(kDevice, LVADCode("nsrt")), step.rate);
        // The test plays the host's part here and hands back the action it was asked for.
        ASSERT_EQ((*p).PerformDeviceConfigurationChange(p.driver, kDevice, asked[0], nullptr), kLVADNoError);
        EXPECT_EQ(GetValue<double>(kDevice, LVADCode("nsrt")), step.rate);
        EXPECT_EQ(GetValue<LVADStreamFormat>(kStream, LVADCode("sfmt")).sampleRate, step.rate);
        EXPECT_EQ(GetValue<LVADStreamFormat>(kStream, LVADCode("pft ")).sampleRate, step.rate);
    }
}

TEST_F(VAD, BoxAcquisitionHidesTheDeviceAndIsStored) {
    // Releasing the box empties the device lists of both the plug-in and the box. The box itself
    // stays, so the plug-in still owns object 2.
    ASSERT_EQ(SetValue<uint32_t>(kBox, LVADCode("bxon"), 0), kLVADNoError);
    EXPECT_EQ(IDs(kPlugIn, LVADCode("dev#")), std::vector<uint32_t>{});
    EXPECT_EQ(IDs(kBox, LVADCode("bdv#")), std::vector<uint32_t>{});
    EXPECT_EQ(IDs(kPlugIn, LVADCode("ownd")), std::vector<uint32_t>{2});
    auto n = Notified();
    // One change is reported in three steps: the box's flag, the box's device list and the
    // plug-in's device list, in this order.
    ASSERT_EQ(n.size(), 3u);
    EXPECT_EQ(n[0].object, kBox);
    EXPECT_EQ(n[0].selector, LVADCode("bxon"));
    EXPECT_EQ(n[1].selector, LVADCode("bdv#"));
    EXPECT_EQ(n[2].object, kPlugIn);
    EXPECT_EQ(n[2].selector, LVADCode("dev#"));
    {
        std::lock_guard<std::mutex> lock(host->mutex);
        // Fatal, because operator[] would insert a null pointer for a missing key and the next
        // line would dereference it. The block ends the lock before Notified needs the same mutex.
        ASSERT_TRUE(host->storage.count("box acquired"));
        EXPECT_EQ(host->storage["box acquired"]->kind, LPLIST_BOOL);
        EXPECT_FALSE(host->storage["box acquired"]->boolean);
    }
    ASSERT_EQ(SetValue<uint32_t>(kBox, LVADCode("bxon"), 0), kLVADNoError);
    EXPECT_TRUE(Notified().empty());
    // Acquiring again brings the device back into the lists for the tests that follow, with the
    // same three notifications.
    ASSERT_EQ(SetValue<uint32_t>(kBox, LVADCode("bxon"), 1), kLVADNoError);
    EXPECT_EQ(IDs(kPlugIn, LVADCode("dev#")), std::vector<uint32_t>{3});
    EXPECT_EQ(Notified().size(), 3u);
}

TEST_F(VAD, BoxNameIsKeptAndComesBackAtTheNextStart) {
    LCFString name("Studio Box");
    const LSysString* s = name.Get();
    // The data is the string pointer, so the size is 8. A null string of the right size is an
    // illegal value, while a size of 4 is a size error.
    ASSERT_EQ(Set(kBox, LVADCode("lnam"), &s, 8), kLVADNoError);
    EXPECT_EQ(Text(kBox, LVADCode("lnam")), "Studio Box");
    const auto n = Notified();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].selector, LVADCode("lnam"));
    const LSysString* none = nullptr;
    EXPECT_EQ(Set(kBox, LVADCode("lnam"), &none, 8), kLVADIllegalOperation);
    EXPECT_EQ(Set(kBox, LVADCode("lnam"), &s, 4), kLVADBadPropertySize);

    // A new start reads the acquired flag (a number works too) and the name from storage.
    RecordingHost second;
    // Stored as an integer where the plug-in itself writes a boolean. WriteToStorage makes its own
    // copy, so the unique_ptr frees the original.
    second.WriteToStorage("box acquired", *std::unique_ptr<LPlistValue>(LPlistValue::NewInteger(0)));
    {
        std::lock_guard<std::mutex> lock(host->mutex);
        // Each host has its own mutex, so writing to the second while the first is locked does not
        // block. at() throws if the rename was not stored.
        second.WriteToStorage("box name", *host->storage.at("box name"));
    }
    auto& p = Plugin::Get();
    // Initializing again with another host makes the plug-in read its state anew, as after a
    // restart. The 0 put in above makes the box come up as not acquired.
    ASSERT_EQ((*p).Initialize(p.driver, &second), kLVADNoError);
    EXPECT_EQ(Text(kBox, LVADCode("lnam")), "Studio Box");
    EXPECT_EQ(GetValue<uint32_t>(kBox, LVADCode("bxon")), 0u);
    // The first host has to be put back before second goes out of scope, or the plug-in would be
    // left with a pointer to a destroyed object.
    ASSERT_EQ((*p).Initialize(p.driver, host), kLVADNoError);
}

TEST_F(VAD, IdentifyIsAnsweredTwoSecondsLater) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(SetValue<uint32_t>(kBox, LVADCode("iden"), 1), kLVADNoError);
    // Looks without draining: Notified would wait for the deferred answer and could not show that
    // it is still outstanding.
    EXPECT_TRUE(host->Taken().empty());
    const auto n = Notified();
    // The drain in Notified waits for the delayed answer, so the time is measured after it. The
    // bound is 100 ms under two seconds to allow for timer inaccuracy.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].selector, LVADCode("iden"));
}

// ---- IO ------------------------------------------------------------------------------------------

TEST_F(VAD, IOCountsClientsAndRefusesAStopWithoutAStart) {
    auto& p = Plugin::Get();
    // No client has started yet, so there is nothing to stop. The last line checks the same once
    // both clients are gone.
    EXPECT_EQ((*p).StopIO(p.driver, kDevice, 1), kLVADIllegalOperation);
    EXPECT_EQ(GetValue<uint32_t>(kDevice, LVADCode("goin")), 0u);
    ASSERT_EQ((*p).StartIO(p.driver, kDevice, 1), kLVADNoError);
    double t1 = 0;
    uint64_t h1 = 0, seed = 0;
    ASSERT_EQ((*p).GetZeroTimeStamp(p.driver, kDevice, 1, &t1, &h1, &seed), kLVADNoError);
    EXPECT_EQ(seed, 1u);
    ASSERT_EQ((*p).StartIO(p.driver, kDevice, 2), kLVADNoError);
    // "goin" is a flag, not a count: it reads 1 with two clients running and drops to 0 when the
    // second one stops.
    EXPECT_EQ(GetValue<uint32_t>(kDevice, LVADCode("goin")), 1u);
    // The second start keeps the clock's anchor.
    double t2 = 0;
    uint64_t h2 = 0;
    ASSERT_EQ((*p).GetZeroTimeStamp(p.driver, kDevice, 2, &t2, &h2, &seed), kLVADNoError);
    EXPECT_EQ(t1, t2);
    EXPECT_EQ(h1, h2);
    EXPECT_EQ((*p).StopIO(p.driver, kDevice, 1), kLVADNoError);
    EXPECT_EQ(GetValue<uint32_t>(kDevice, LVADCode("goin")), 1u);
    EXPECT_EQ((*p).StopIO(p.driver, kDevice, 2), kLVADNoError);
    EXPECT_EQ(GetValue<uint32_t>(kDevice, LVADCode("goin")), 0u);
    EXPECT_EQ((*p).StopIO(p.driver, kDevice, 2), kLVADIllegalOperation);
}

TEST_F(VAD, ZeroTimeStampsAdvanceOnePeriodAtATime) {
    auto& p = Plugin::Get();
    // The clock's anchor is taken when IO starts, so it cannot be earlier than this moment.
    const uint64_t before = LVADHostTimeNow();
    ASSERT_EQ((*p).StartIO(p.driver, kDevice, 1), kLVADNoError);
    double t = -1;
    uint64_t h = 0, seed = 0;
    ASSERT_EQ((*p).GetZeroTimeStamp(p.driver, kDevice, 1, &t, &h, &seed), kLVADNoError);
    EXPECT_EQ(t, 0.0);
    EXPECT_GE(h, before);
    const uint64_t anchor = h;
    // Within one period (16384 frames, about 371 ms) the stamp stays the same.
    double again = -1;
    uint64_t hAgain = 0;
    ASSERT_EQ((*p).GetZeroTimeStamp(p.driver, kDevice, 1, &again, &hAgain, &seed), kLVADNoError);
    EXPECT_EQ(again, 0.0);
    EXPECT_EQ(hAgain, anchor);
    // After two periods, each call moves at most one period on.
    const double period = 16384.0 * 1e9 / 44100.0;
    // 2.2 periods are about 817 ms. That is safely past the second boundary and leaves some 297 ms
    // before the third, so a slow machine has room for the calls below.
    std::this_thread::sleep_for(std::chrono::nanoseconds(uint64_t(2.2 * period)));
    // The first call moves to 16384 although two periods have passed, and the second to 32768. The
    // third stays there because the third period is not over.
    for (double expect : {16384.0, 32768.0, 32768.0}) {
        ASSERT_EQ((*p).GetZeroTimeStamp(p.driver, kDevice, 1, &t, &h, &seed), kLVADNoError);
        EXPECT_EQ(t, expect);
        // The host time is worked out from the anchor and truncated once, not added up period by
        // period, so rounding errors do not accumulate: 371519274 ns after one period and
        // 743038548 after two.
        EXPECT_EQ(h, anchor + uint64_t(expect / 16384.0 * period));
    }
    EXPECT_EQ((*p).GetZeroTimeStamp(p.driver, kDevice, 1, nullptr, &h, &seed), kLVADIllegalOperation);
    (*p).StopIO(p.driver, kDevice, 1);
}

TEST_F(VAD, IOOperations) {
    auto& p = Plugin::Get();
    struct Case {
        uint32_t operation;
        bool willDo;
    };
    for (const Case& c : {Case{kLVADIOReadInput, true}, Case{kLVADIOWriteMix, true}, Case{LVADCode("cycl"), false},
                          Case{LVADCode("pcvt"), false}}) {
        // Both start as the opposite of the expected answer, so each has to be written. In-place
        // is reported as true even for operations the device does not do.
        bool willDo = !c.willDo, inPlace = false;
        EXPECT_EQ((*p).WillDoIOOperation(p.driver, kDevice, 0, c.operation, &willDo, &inPlace), kLVADNoError);
        EXPECT_EQ(willDo, c.willDo) << Code(c.operation);
        EXPECT_TRUE(inPlace);
        // Both outputs may be null; the call still succeeds.
        EXPECT_EQ((*p).WillDoIOOperation(p.driver, kDevice, 0, c.operation, nullptr, nullptr), kLVADNoError);
    }
    EXPECT_EQ((*p).BeginIOOperation(p.driver, kDevice, 0, kLVADIOReadInput, 512, nullptr), kLVADNoError);
    EXPECT_EQ((*p).EndIOOperation(p.driver, kDevice, 0, kLVADIOReadInput, 512, nullptr), kLVADNoError);

    // Without a connection to the application the device reads silence and leaves the ring alone.
    ASSERT_FALSE(p.connected());
    // 512 frames of 2 channels are 1024 floats, or 4096 bytes: exactly what the read below asks
    // for, so silence cannot be explained by a lack of samples.
    std::vector<float> ring(1024, 0.5f);
    p.receiveAudio(ring.data(), ring.size() * 4);
    // 9 appears neither in silence nor in the ring, so it shows whether a call wrote to the
    // buffer.
    std::vector<float> buffer(1024, 9.0f);
    EXPECT_EQ((*p).DoIOOperation(p.driver, kDevice, kStream, 0, kLVADIOReadInput, 512, nullptr, buffer.data(), nullptr),
              kLVADNoError);
    EXPECT_EQ(buffer, std::vector<float>(1024, 0.0f));
    // Other operations touch nothing.
    std::fill(buffer.begin(), buffer.end(), 9.0f);
    EXPECT_EQ((*p).DoIOOperation(p.driver, kDevice, kStream, 0, kLVADIOWriteMix, 512, nullptr, buffer.data(), nullptr),
              kLVADNoError);
    EXPECT_EQ(buffer, std::vector<float>(1024, 9.0f));
    // 5 is the volume control, not a stream. The null buffer in the next call is refused although
    // device and stream are right.
    EXPECT_EQ((*p).DoIOOperation(p.driver, kDevice, 5, 0, kLVADIOReadInput, 512, nullptr, buffer.data(), nullptr),
              kLVADBadObject);
    EXPECT_EQ((*p).DoIOOperation(p.driver, kDevice, kStream, 0, kLVADIOReadInput, 512, nullptr, nullptr, nullptr),
              kLVADIllegalOperation);
    // Reading the ring directly shows that the silent read consumed nothing. It also takes the
    // samples out again.
    p.getAudio(buffer.data(), 4096);
    EXPECT_EQ(buffer, ring);
}

// ---- the sample ring -----------------------------------------------------------------------------

std::vector<float> Ramp(size_t n, float from) {
    // Consecutive whole numbers make a lost, repeated or shifted sample visible. Floats hold whole
    // numbers exactly up to 16777216, far above those used here, so the vectors can be compared
    // for equality.
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
}

// Every test here starts with an empty ring, whatever the previous one left in it.
class Ring : public VAD {
protected:
    void SetUp() override {
        VAD::SetUp();
        Plugin::Get().startRecording();  // empties the ring
    }
    static std::vector<float> Read(size_t bytes) {
        // Rounds the bytes up to whole floats and fills them with -1, a value the tests do not
        // write, so samples that getAudio leaves untouched differ from silence.
        std::vector<float> out((bytes + 3) / 4, -1.0f);
        Plugin::Get().getAudio(out.data(), bytes);
        return out;
    }
    static void Write(const std::vector<float>& v) { Plugin::Get().receiveAudio(v.data(), v.size() * 4); }
};

TEST_F(Ring, AFullCycleComesOutAndEmptiesTheRing) {
    const auto in = Ramp(1024, 1);
    Write(in);
    EXPECT_EQ(Read(4096), in);
    // Asking for one more sample is how these tests check for an empty ring: it must give 0.
    EXPECT_EQ(Read(4), std::vector<float>{0.0f});
}

TEST_F(Ring, TooFewSamplesGiveSilenceAndStayForTheNextCycle) {
    const auto in = Ramp(1023, 1);
    Write(in);
    // 1023 samples are 4092 bytes, 4 short of the request. A read gives all or nothing: the whole
    // buffer becomes silence and the samples stay, as the next read of exactly 4092 bytes shows.
    EXPECT_EQ(Read(4096), std::vector<float>(1024, 0.0f));
    EXPECT_EQ(Read(4092), in);
}

TEST_F(Ring, OverrunDropsTheOldestAsManyAsThePacketHolds) {
    // The ring holds at most 96000 samples, so a packet of 2000 on top of 95000 is 1000 too many.
    // It drops 2000 and not 1000: 93000 old samples remain, and the packet brings them back to
    // 95000.
    Write(Ramp(95000, 0));
    const auto packet = Ramp(2000, 1000000);
    Write(packet);
    // 95000 remain: the 2000 oldest went, the packet is at the end.
    const auto all = Read(95000 * 4);
    ASSERT_EQ(all.size(), 95000u);
    // The ramp began at 0, so the oldest surviving sample equals the number that were dropped.
    EXPECT_EQ(all.front(), 2000.0f);
    EXPECT_EQ(std::vector<float>(all.end() - 2000, all.end()), packet);
    EXPECT_EQ(Read(4), std::vector<float>{0.0f});
}

TEST_F(Ring, PartialSamplesAndOversizedPackets) {
    const float one = 0.25f;
    // Seven bytes are one whole sample and three bytes of a second. The whole one is stored and
    // the rest is discarded.
    unsigned char seven[7] = {};
    std::memcpy(seven, &one, 4);
    // A nonzero leftover byte would show up in the second read if it were kept.
    seven[4] = 0x7f;
    Plugin::Get().receiveAudio(seven, sizeof seven);
    EXPECT_EQ(Read(4), std::vector<float>{0.25f});
    EXPECT_EQ(Read(4), std::vector<float>{0.0f});

    Write(Ramp(96001, 0));  // more than the ring can ever hold: not stored
    EXPECT_EQ(Read(4), std::vector<float>{0.0f});
    Write(Ramp(96000, 0));  // exactly what it can hold
    const auto all = Read(96000 * 4);
    // The first and last values show that a completely full ring is neither taken for an empty one
    // nor short of a sample.
    EXPECT_EQ(all.front(), 0.0f);
    EXPECT_EQ(all.back(), 95999.0f);
}

TEST_F(Ring, StartOfRecordingEmptiesIt) {
    Write(Ramp(500, 1));
    // The 500 samples would be enough for the read below, so the silence comes from the reset.
    Plugin::Get().startRecording();
    EXPECT_EQ(Read(4), std::vector<float>{0.0f});
}

TEST_F(Ring, WrapsAroundTheEndOfItsStorage) {
    // Walk the indices close to the end, then write and read across the wrap.
    for (int i = 0; i < 95; ++i) {
        // Each round writes 1000 samples and reads them all, so the indices advance by 95000 in
        // total while the ring stays nearly empty and no overrun occurs.
        Write(Ramp(1000, float(i)));
        Read(4000);
    }
    const auto in = Ramp(3000, 7);
    Write(in);
    EXPECT_EQ(Read(3000 * 4), in);
    // The second block is read in two parts of 1000 and 2000, which shows that a partial read
    // continues at the right sample after the wrap.
    Write(in);
    EXPECT_EQ(Read(1000 * 4), std::vector<float>(in.begin(), in.begin() + 1000));
    EXPECT_EQ(Read(2000 * 4), std::vector<float>(in.begin() + 1000, in.end()));
}

}  // namespace
