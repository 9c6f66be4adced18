// The virtual device driver: its entry-point table, objects, properties and IO cycle.
#include <llib/vdevice/lvirtualaudiodevice.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <llib/core/lcfstring.h>
#include <llib/data/lplist.h>
#include <llib/vdevice/lvadpluginxpcclient.h>

namespace {

// ---- codes -------------------------------------------------------------------------------------

constexpr uint32_t kClassObject = LVADCode("aobj");
constexpr uint32_t kClassPlugIn = LVADCode("aplg");
constexpr uint32_t kClassBox = LVADCode("abox");
constexpr uint32_t kClassDevice = LVADCode("adev");
constexpr uint32_t kClassStream = LVADCode("astr");
constexpr uint32_t kClassVolume = LVADCode("vlme");
constexpr uint32_t kClassLevel = LVADCode("levl");
constexpr uint32_t kClassMute = LVADCode("mute");
constexpr uint32_t kClassToggle = LVADCode("togl");
constexpr uint32_t kClassDataSource = LVADCode("dsrc");
constexpr uint32_t kClassDataDestination = LVADCode("dest");
constexpr uint32_t kClassSelector = LVADCode("slct");

// Selectors up to kOwner are answered by the common lambda in Lookup for each object. The ones
// after them are handled in the switch of the object that has them, so a selector can be valid on
// one object and unknown on another.
constexpr uint32_t kBaseClass = LVADCode("bcls");
constexpr uint32_t kClass = LVADCode("clas");
constexpr uint32_t kOwner = LVADCode("stdv");
constexpr uint32_t kName = LVADCode("lnam");
constexpr uint32_t kModelName = LVADCode("lmod");
constexpr uint32_t kManufacturer = LVADCode("lmak");
constexpr uint32_t kOwnedObjects = LVADCode("ownd");
constexpr uint32_t kSerialNumber = LVADCode("snum");
constexpr uint32_t kFirmwareVersion = LVADCode("fwvn");
constexpr uint32_t kIdentify = LVADCode("iden");
constexpr uint32_t kCustomPropertyInfoList = LVADCode("cust");
constexpr uint32_t kControlList = LVADCode("ctrl");
constexpr uint32_t kElementName = LVADCode("lchn");

constexpr uint32_t kBoxList = LVADCode("box#");
constexpr uint32_t kDeviceList = LVADCode("dev#");
constexpr uint32_t kTranslateUIDToBox = LVADCode("uidb");
constexpr uint32_t kTranslateUIDToDevice = LVADCode("uidd");
constexpr uint32_t kResourceBundle = LVADCode("rsrc");
// The plug-in's own selector. A host learns of it, with the types of its value and qualifier,
// through kCustomPropertyInfoList.
constexpr uint32_t kCustomProperty = LVADCode("PCst");

constexpr uint32_t kBoxUID = LVADCode("buid");
constexpr uint32_t kTransportType = LVADCode("tran");
constexpr uint32_t kHasAudio = LVADCode("bhau");
constexpr uint32_t kHasVideo = LVADCode("bhvi");
constexpr uint32_t kHasMIDI = LVADCode("bhmi");
constexpr uint32_t kIsProtected = LVADCode("bpro");
constexpr uint32_t kAcquired = LVADCode("bxon");
constexpr uint32_t kAcquisitionFailed = LVADCode("bxof");
constexpr uint32_t kBoxDeviceList = LVADCode("bdv#");

constexpr uint32_t kDeviceUID = LVADCode("uid ");
constexpr uint32_t kModelUID = LVADCode("muid");
constexpr uint32_t kRelatedDevices = LVADCode("akin");
constexpr uint32_t kClockDomain = LVADCode("clkd");
constexpr uint32_t kDeviceIsAlive = LVADCode("livn");
constexpr uint32_t kDeviceIsRunning = LVADCode("goin");
constexpr uint32_t kCanBeDefault = LVADCode("dflt");
constexpr uint32_t kCanBeDefaultSystem = LVADCode("sflt");
constexpr uint32_t kLatency = LVADCode("ltnc");
constexpr uint32_t kSafetyOffset = LVADCode("saft");
constexpr uint32_t kStreams = LVADCode("stm#");
constexpr uint32_t kNominalSampleRate = LVADCode("nsrt");
constexpr uint32_t kAvailableNominalSampleRates = LVADCode("nsr#");
constexpr uint32_t kIsHidden = LVADCode("hidn");
constexpr uint32_t kZeroTimeStampPeriod = LVADCode("ring");
constexpr uint32_t kIcon = LVADCode("icon");
constexpr uint32_t kPreferredChannelsForStereo = LVADCode("dch2");
constexpr uint32_t kPreferredChannelLayout = LVADCode("srnd");

constexpr uint32_t kStreamIsActive = LVADCode("sact");
constexpr uint32_t kStreamDirection = LVADCode("sdir");
constexpr uint32_t kStreamTerminalType = LVADCode("term");
constexpr uint32_t kStreamStartingChannel = LVADCode("schn");
constexpr uint32_t kVirtualFormat = LVADCode("sfmt");
constexpr uint32_t kPhysicalFormat = LVADCode("pft ");
constexpr uint32_t kAvailableVirtualFormats = LVADCode("sfma");
constexpr uint32_t kAvailablePhysicalFormats = LVADCode("pfta");

constexpr uint32_t kControlScope = LVADCode("cscp");
constexpr uint32_t kControlElement = LVADCode("celm");
constexpr uint32_t kScalarValue = LVADCode("lcsv");
constexpr uint32_t kDecibelValue = LVADCode("lcdv");
constexpr uint32_t kDecibelRange = LVADCode("lcdr");
// The two conversion selectors take their input from the buffer that receives the result, so a
// caller fills that buffer before it asks for the value.
constexpr uint32_t kScalarToDecibels = LVADCode("lcsd");
constexpr uint32_t kDecibelsToScalar = LVADCode("lcds");
constexpr uint32_t kBooleanValue = LVADCode("bcvl");
constexpr uint32_t kSelectorCurrentItem = LVADCode("scci");
constexpr uint32_t kSelectorAvailableItems = LVADCode("scai");
constexpr uint32_t kSelectorItemName = LVADCode("scin");

constexpr uint32_t kTransportVirtual = LVADCode("virt");
constexpr uint32_t kTerminalMicrophone = LVADCode("micr");
constexpr uint32_t kFormatLinearPCM = LVADCode("lpcm");
constexpr uint32_t kDataTypeString = LVADCode("cfst");
constexpr uint32_t kDataTypePropertyList = LVADCode("plst");
constexpr uint32_t kFormatFlagsFloatPacked = 9;

// The bottom of the volume range counts as silence: GainOfScalar turns it into a gain of exactly
// 0, not into the tiny factor that -96 dB would give.
constexpr float kMinDecibels = -96.0f;
// The top lies above 0 dB, so a volume at full scale amplifies the samples, by about 2.0 (10 to
// the power 6/20).
constexpr float kMaxDecibels = 6.0f;

// ---- global state ------------------------------------------------------------------------------

struct State {
    // Null until Initialize stores it. Code that calls the host copies this pointer under
    // gStateMutex and makes the call after unlocking.
    LVADHost* host = nullptr;
    uint32_t refCount = 0;
    // Decides whether the plug-in and the box list the device. Loaded from the host's storage in
    // Initialize and written back when the property is set.
    bool boxAcquired = true;
    const LSysString* boxName = nullptr;  // retained; null: "Null Box"
    // Changes only in PerformDeviceConfigurationChange, once the rate has passed IsDeviceRate.
    // Setting a rate or a format merely asks the host for that change.
    double sampleRate = kLVADSampleRate;
    // A count of starts without a matching stop, not a flag. The step from 0 to 1 starts the
    // application's recording and the step from 1 to 0 ends it.
    uint64_t ioIsRunning = 0;
    bool streamActive = true;
    float volume = 0.0f;  // scalar 0..1; set to 0 dB at load (see StateInit)
    bool mute = false;
    // Item index 0 to 3, checked in SetPropertyData. Both selector values are only stored and
    // reported; the audio path doesn't read them.
    uint32_t dataSource = 0;
    uint32_t dataDestination = 0;
};

// Guards gState. It is not recursive and the property calls take it, so no host function is called
// while it is held: a host that reads a property from inside such a call would otherwise block
// itself.
std::mutex gStateMutex;
// Orders the first-start and last-stop messages with the count changes they belong to.
std::mutex gTransitionMutex;
// Must stay above kUnityScalar and gStateInit: objects in one source file are initialised from top
// to bottom, and StateInit writes into this one.
State gState;

// The device clock, read and advanced by the IO threads without a lock: the first start of IO
// anchors it while no IO runs, and the rate changes only through a configuration change.
std::atomic<double> gClockTicksPerFrame{1e9 / kLVADSampleRate};
// Number of whole zero-time-stamp periods counted since the anchor. GetZeroTimeStamp raises it by
// one at a time and the first StartIO resets it.
std::atomic<uint64_t> gClockStamps{0};
// Host time of sample 0. Each reported time stamp is worked out from this value, so rounding
// errors don't add up from period to period.
std::atomic<uint64_t> gClockAnchor{0};

// What DoIOOperation applies, kept apart so the IO thread never waits for a property call.
std::atomic<float> gGain{1.0f};
// Copies of the mute and volume state, written while gStateMutex is held so that two setters at
// once cannot leave the copy and gState with different values.
std::atomic<bool> gMuted{false};

// Maps the scalar by its square over the 102 dB range: 0 gives -96 dB, 0.5 gives 0.25 * 102 - 96 =
// -70.5 dB, and 1 gives +6 dB. Values outside 0..1 are clamped first.
float ScalarToDecibels(float scalar) {
    if (scalar < 0.0f) scalar = 0.0f;
    if (scalar > 1.0f) scalar = 1.0f;
    return scalar * scalar * (kMaxDecibels - kMinDecibels) + kMinDecibels;
}

// The inverse of ScalarToDecibels, by square root: -20 dB gives sqrt(76 / 102), about 0.863.
// Clamping first keeps the root's argument within 0..1.
float DecibelsToScalar(float db) {
    // Written as a negated comparison because each comparison with NaN is false; a plain "db <
    // kMinDecibels" would let NaN through to the square root.
    if (!(db >= kMinDecibels)) db = kMinDecibels;  // also NaN
    if (db > kMaxDecibels) db = kMaxDecibels;
    return std::sqrt((db - kMinDecibels) / (kMaxDecibels - kMinDecibels));
}

// sqrt(96 / 102), about 0.970: the slider position for 0 dB. It has to be initialised before
// gStateInit, which uses it.
const float kUnityScalar = DecibelsToScalar(0.0f);

// Turns the stored scalar into the factor DoIOOperation multiplies by. For example, a scalar that
// maps to -20 dB gives 0.1.
float GainOfScalar(float scalar) {
    const float db = ScalarToDecibels(scalar);
    if (db <= kMinDecibels) return 0.0f;
    // The trip from 0 dB to a scalar and back can miss zero by a rounding error. Snapping to
    // exactly 1 lets DoIOOperation skip the multiplication and leave the samples bit for bit as
    // they were.
    if (std::fabs(db) < 1e-3f) return 1.0f;
    return std::pow(10.0f, db / 20.0f);
}

// The volume is applied to the audio, so it starts at 0 dB: the device passes the application's
// samples unchanged until someone turns it.
struct StateInit {
    StateInit() {
        gState.volume = kUnityScalar;
        gGain.store(GainOfScalar(kUnityScalar));
    }
} gStateInit;

// ---- deferred work -----------------------------------------------------------------------------

// Work the host must not receive inside the call that caused it runs here, on a thread of its own.
class Deferred {
public:
    // Stops the worker after the item it is running, if there is one. Items still waiting are
    // dropped, not run. The join comes after the lock is released, since Run needs the mutex to
    // see mStop and leave.
    ~Deferred() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStop = true;
        }
        mWake.notify_all();
        if (mThread.joinable()) mThread.join();
    }

    // Queues work to run no earlier than the given delay from now. It may be called from inside a
    // work item, because Run lets go of the mutex while it executes one. After the destructor has
    // begun, new work is ignored.
    void Post(std::function<void()> work, std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mStop) return;
        mItems.push_back({std::chrono::steady_clock::now() + delay, std::move(work)});
        // The thread is created on the first post, so a process that defers nothing never gets
        // one. The new thread waits at the mutex until Post returns.
        if (!mThread.joinable()) mThread = std::thread([this] { Run(); });
        // Also needed when the worker is already sleeping towards a later item: it must wake to
        // see whether the new one is due sooner.
        mWake.notify_all();
    }

    // Waits until everything posted so far, delayed work included, has run (for tests and shutdown).
    void Drain() {
        std::unique_lock<std::mutex> lock(mMutex);
        // An empty list is not enough, because an item is taken out before it runs; mBusy covers
        // that time. Work that runs on the queue must not call Drain, since it would wait for its
        // own end.
        mIdle.wait(lock, [this] { return mItems.empty() && !mBusy; });
    }

private:
    // One piece of work and the earliest moment it may run. The steady clock keeps delays right
    // when the system time is changed.
    struct Item {
        std::chrono::steady_clock::time_point due;
        std::function<void()> work;
    };

    // The worker loop: it holds the mutex except while it sleeps or runs an item, and looks at the
    // whole list again after each wake-up, so spurious wake-ups and new posts need no special
    // handling.
    void Run() {
        std::unique_lock<std::mutex> lock(mMutex);
        while (!mStop) {
            if (mItems.empty()) {
                // The only place that tells Drain the queue is empty. The loop comes back here
                // after the last item, with mBusy already false.
                mIdle.notify_all();
                mWake.wait(lock);
                continue;
            }
            // Linear search for the earliest item. The strict comparison keeps the first of
            // equals, so work with the same due time runs in the order it was posted.
            size_t first = 0;
            for (size_t i = 1; i < mItems.size(); ++i)
                if (mItems[i].due < mItems[first].due) first = i;
            if (std::chrono::steady_clock::now() < mItems[first].due) {
                // Sleeps until the item is due or Post signals. An item posted meanwhile with no
                // delay therefore overtakes one that waits two seconds.
                mWake.wait_until(lock, mItems[first].due);
                continue;
            }
            // The work is moved out and erased before the lock is released, because a Post during
            // the call may make the vector reallocate.
            auto work = std::move(mItems[first].work);
            mItems.erase(mItems.begin() + long(first));
            mBusy = true;
            // Runs without the mutex so the work can take other locks, call the host and post more
            // work.
            lock.unlock();
            work();
            lock.lock();
            mBusy = false;
        }
    }

    std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mIdle;
    std::vector<Item> mItems;
    std::thread mThread;
    bool mStop = false;
    bool mBusy = false;
};

// Built on first use and destroyed at exit, when its destructor joins the worker. Callers share
// this one queue, so deferred calls to the host never overlap each other.
Deferred& DeferredQueue() {
    static Deferred queue;
    return queue;
}

// Tells the host that properties of one object changed, with global scope and the master element
// for each. Call it after the new value is stored and with gStateMutex unlocked, since it takes
// that mutex itself and the host may read the value back at once.
void Notify(LVADObjectID object, std::initializer_list<uint32_t> selectors) {
    LVADHost* host;
    {
        std::lock_guard<std::mutex> lock(gStateMutex);
        host = gState.host;
    }
    // Before Initialize there is no host and thus nobody to tell.
    if (!host || selectors.size() == 0) return;
    LVADPropertyAddress addresses[4];
    uint32_t n = 0;
    for (uint32_t s : selectors) {
        // The address array has four places; selectors beyond the fourth are dropped. The calls in
        // this driver pass one or two.
        if (n == 4) break;
        addresses[n++] = {s, kLVADScopeGlobal, kLVADElementMaster};
    }
    host->PropertiesChanged(object, n, addresses);
}

// ---- the driver reference ----------------------------------------------------------------------

extern LVADDriverInterface gInterface;
// The driver reference is the address of this pointer, so a host reaches an entry point through
// two steps: reference to table pointer, then table to function.
LVADDriverInterface* gInterfacePtr = &gInterface;

// Each entry point that takes a driver reference checks it here first. It compares addresses and
// does not read through the pointer, so any value can be passed.
bool IsOurs(const void* driver) { return driver == &gInterfacePtr; }

bool SameUUID(const LVADUUID& a, const LVADUUID& b) { return std::memcmp(a.bytes, b.bytes, 16) == 0; }

// ---- property values ---------------------------------------------------------------------------

struct Value {
    // Picks how GetPropertyData hands the value out: a Scalar is copied whole or refused, a List
    // may be cut to whole entries, and a Text becomes a string reference.
    enum Kind { Scalar, List, Text } kind = Scalar;
    uint32_t size = 0;  // bytes of the whole value
    // Must be nonzero for each List, an empty one too, because GetPropertyData divides by it.
    uint32_t elem = 0;  // list entry size
    // Holds Scalar and List data. The Put functions don't check the size, so a new type or a
    // longer list must fit in 128 bytes; for IDs that means at most 32.
    alignas(8) unsigned char bytes[128] = {};
    const char* text = nullptr;          // Text: made into a new string
    const LSysString* ref = nullptr;     // Text: handed out with one more reference (wins over text)
    // Room for short text built during Lookup. `text` may point into this buffer, so a Value must
    // not be copied before its string is made: the copy would still point into the original.
    char textBuffer[64] = {};

    template <typename T>
    void Put(const T& v) {
        kind = Scalar;
        size = sizeof(T);
        std::memcpy(bytes, &v, sizeof(T));
    }
    // Replaces the value with a list of 32-bit entries. An empty list is a valid value of size 0,
    // which is how a box that isn't acquired reports its devices.
    void PutIDs(std::initializer_list<uint32_t> ids) {
        kind = List;
        elem = 4;
        size = 0;
        for (uint32_t id : ids) {
            std::memcpy(bytes + size, &id, 4);
            size += 4;
        }
    }
    // Keeps the pointer, not the characters, so the text must live until GetPropertyData has made
    // a string of it.
    void PutText(const char* t) {
        kind = Text;
        // The value handed out is a string pointer, so its size is that of a pointer, whatever the
        // length of the text.
        size = sizeof(const LSysString*);
        text = t;
    }
};

// Exact comparison, with no tolerance: only the listed rates pass, and NaN equals none of them.
bool IsDeviceRate(double rate) {
    for (double r : kLVADSampleRates)
        if (rate == r) return true;
    return false;
}

// The one sample layout of the device: two 32-bit channels make 8 bytes per frame, and one frame
// per packet makes 8 bytes per packet. The rate is taken as given, so callers check it themselves.
LVADStreamFormat StreamFormat(double rate) {
    LVADStreamFormat f{};
    f.sampleRate = rate;
    f.formatID = kFormatLinearPCM;
    f.formatFlags = kFormatFlagsFloatPacked;
    f.bytesPerPacket = 8;
    f.framesPerPacket = 1;
    f.bytesPerFrame = 8;
    f.channelsPerFrame = 2;
    f.bitsPerChannel = 32;
    return f;
}

// The URL of the device icon inside the bundle the plug-in was loaded from; false when not found.
bool IconURL(char* out, size_t size) {
    Dl_info info{};
    // Looks up this function's own address to learn which file it was loaded from, which works
    // wherever the bundle is installed.
    if (!dladdr(reinterpret_cast<const void*>(&IconURL), &info) || !info.dli_fname) return false;
    std::string path = info.dli_fname;
    // The shared object lives in <bundle>/Contents/<platform folder>/; resources in Contents/Resources.
    for (int i = 0; i < 2; ++i) {
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos) return false;
        path.resize(slash);
    }
    path += "/Resources/DeviceIcon.icns";
    if (access(path.c_str(), R_OK) != 0) return false;
    // snprintf returns the length the full text needs. A result of at least `size` means the URL
    // was cut, so the function reports false and the caller can try again with a bigger buffer.
    return size_t(std::snprintf(out, size, "file://%s", path.c_str())) < size;
}

// Relies on the IDs from kLVADObjectPlugIn to kLVADObjectDataSource having no foreign ID between
// them; the data destination is tested apart. An ID added to the range also needs a case in
// Lookup.
bool ValidObject(LVADObjectID id) {
    return (id >= kLVADObjectPlugIn && id <= kLVADObjectDataSource) || id == kLVADObjectDataDestination;
}

// Finds a property. With `v` null only whether the object has it (and whether it is settable);
// otherwise also its value, for which the qualifier is checked. `inout` is the caller's buffer
// for the conversions that read their input from it.
LVADStatus Lookup(LVADObjectID id, const LVADPropertyAddress& a, uint32_t qsize, const void* q, Value* v,
                  bool* settable, const void* inout = nullptr, uint32_t inoutSize = 0) {
    if (!ValidObject(id)) return kLVADBadObject;
    // Works on a copy of the state taken under the lock, so the answer is consistent and the long
    // switch below runs without blocking other callers.
    State s;
    const LSysString* boxName = nullptr;
    {
        std::lock_guard<std::mutex> lock(gStateMutex);
        s = gState;
        // The name is retained while the lock is held; otherwise a SetPropertyData on another
        // thread could release the string between the copy and its use. Queries without a value
        // take no reference.
        if (v && id == kLVADObjectBox && a.selector == kName) boxName = LSysStringRetain(gState.boxName);
    }
    // The copied pointer carries no reference of its own, so it is cleared to keep the code below
    // from using it.
    s.boxName = nullptr;
    bool set = false;
    LVADStatus status = kLVADNoError;
    const uint32_t sel = a.selector;
    // Some device properties exist only per direction: asked for in another scope, such as the
    // global one, they are reported as unknown.
    const bool ioScope = a.scope == kLVADScopeInput || a.scope == kLVADScopeOutput;

    // Answers the three selectors that each object shares. On true, the outer switch ends with no
    // error and the property stays read-only.
    auto common = [&](uint32_t cls, uint32_t base, uint32_t owner) -> bool {
        if (sel == kBaseClass) { if (v) v->Put(base); return true; }
        if (sel == kClass) { if (v) v->Put(cls); return true; }
        if (sel == kOwner) { if (v) v->Put(owner); return true; }
        return false;
    };

    // In each case below, the existence and the settable flag must be settled even when `v` is
    // null, because HasProperty and IsPropertySettable ask that way. Work on the value, qualifier
    // checks included, stays behind "if (v)".
    switch (id) {
    case kLVADObjectPlugIn:
        if (common(kClassPlugIn, kClassObject, 0)) break;
        switch (sel) {
        case kManufacturer: if (v) v->PutText("Tolvik Software."); break;
        case kOwnedObjects:
            // Without an acquired box the device disappears from the lists, but its object ID
            // keeps answering property calls.
            if (v) { if (s.boxAcquired) v->PutIDs({kLVADObjectBox, kLVADObjectDevice}); else v->PutIDs({kLVADObjectBox}); }
            break;
        case kBoxList: if (v) v->PutIDs({kLVADObjectBox}); break;
        case kDeviceList:
            if (v) { if (s.boxAcquired) v->PutIDs({kLVADObjectDevice}); else v->PutIDs({}); }
            break;
        case kTranslateUIDToBox:
        case kTranslateUIDToDevice:
            if (v) {
                // Zero, which is no object, is stored first: a UID that matches nothing is a
                // successful answer of "none", not an error.
                v->Put(uint32_t(0));
                if (qsize != sizeof(const LSysString*)) { status = kLVADBadPropertySize; break; }
                if (!q) { status = kLVADIllegalOperation; break; }
                const LSysString* uid;
                std::memcpy(&uid, q, sizeof uid);
                char text[64];
                // Box and device carry the same UID, so the selector alone decides which of the
                // two IDs is returned.
                if (uid && LSysStringGetUTF8(uid, text, sizeof text) && std::strcmp(text, kLVADDeviceUID) == 0)
                    v->Put(uint32_t(sel == kTranslateUIDToBox ? kLVADObjectBox : kLVADObjectDevice));
            }
            break;
        case kResourceBundle: if (v) v->PutText(""); break;
        case kCustomPropertyInfoList:
            if (v) {
                const LVADCustomPropertyInfo info{kCustomProperty, kDataTypeString, kDataTypePropertyList};
                v->kind = Value::List;
                v->elem = sizeof info;
                v->size = sizeof info;
                std::memcpy(v->bytes, &info, sizeof info);
            }
            break;
        case kCustomProperty:
            set = true;
            if (v) {
                // The value is a fixed text. The qualifier, a property list that may be null, does
                // not influence it and is only printed to stderr.
                v->PutText("NullAudio PlugIn Custom Property");
                if (qsize != sizeof(const LPlistValue*)) { status = kLVADBadPropertySize; break; }
                if (!q) { status = kLVADIllegalOperation; break; }
                const LPlistValue* plist;
                std::memcpy(&plist, q, sizeof plist);
                if (plist) {
                    LStringLongTemplate<char> xml;
                    LPlistWriteXML(*plist, xml);
                    std::fprintf(stderr, "virtual device custom property qualifier:\n%s\n", xml.c_str());
                }
            }
            break;
        default: status = kLVADUnknownProperty;
        }
        break;

    case kLVADObjectBox:
        if (common(kClassBox, kClassObject, kLVADObjectPlugIn)) break;
        switch (sel) {
        case kName:
            set = true;
            if (v) {
                // The default text goes in first; a stored name in `ref` takes precedence over it.
                v->PutText("Null Box");
                v->ref = boxName;
                // The reference now belongs to the Value. Clearing the local keeps the release at
                // the end of the function from giving it up a second time.
                boxName = nullptr;
            }
            break;
        case kModelName: if (v) v->PutText("Null Model"); break;
        case kManufacturer: if (v) v->PutText("Apple Inc."); break;
        case kSerialNumber: if (v) v->PutText("00000001"); break;
        case kFirmwareVersion: if (v) v->PutText("1.0"); break;
        case kIdentify: set = true; if (v) v->Put(uint32_t(0)); break;
        case kOwnedObjects: if (v) v->PutIDs({}); break;
        case kBoxUID: if (v) v->PutText(kLVADDeviceUID); break;
        case kTransportType: if (v) v->Put(kTransportVirtual); break;
        case kHasAudio: if (v) v->Put(uint32_t(1)); break;
        case kHasVideo: case kHasMIDI: case kIsProtected: case kAcquisitionFailed:
            if (v) v->Put(uint32_t(0));
            break;
        case kAcquired: set = true; if (v) v->Put(uint32_t(s.boxAcquired)); break;
        case kBoxDeviceList:
            if (v) { if (s.boxAcquired) v->PutIDs({kLVADObjectDevice}); else v->PutIDs({}); }
            break;
        default: status = kLVADUnknownProperty;
        }
        break;

    case kLVADObjectDevice:
        if (common(kClassDevice, kClassObject, kLVADObjectPlugIn)) break;
        switch (sel) {
        case kName: if (v) v->PutText(kLVADDeviceName); break;
        case kManufacturer: if (v) v->PutText("Tolvik Software"); break;
        case kDeviceUID: if (v) v->PutText(kLVADDeviceUID); break;
        case kModelUID: if (v) v->PutText(kLVADDeviceModelUID); break;
        case kTransportType: if (v) v->Put(kTransportVirtual); break;
        case kRelatedDevices: if (v) v->PutIDs({kLVADObjectDevice}); break;
        case kClockDomain: if (v) v->Put(uint32_t(0)); break;
        case kDeviceIsAlive: if (v) v->Put(uint32_t(1)); break;
        case kDeviceIsRunning: if (v) v->Put(uint32_t(s.ioIsRunning != 0)); break;
        case kCanBeDefault: case kCanBeDefaultSystem:
            if (!ioScope) status = kLVADUnknownProperty;
            else if (v) v->Put(uint32_t(1));
            break;
        case kLatency: case kSafetyOffset:
            if (!ioScope) status = kLVADUnknownProperty;
            else if (v) v->Put(uint32_t(0));
            break;
        case kStreams:
            // The device has a single stream, for input. Input and global scope list it, while
            // output scope is answered as an unknown property.
            if (a.scope == kLVADScopeOutput) status = kLVADUnknownProperty;
            else if (v) v->PutIDs({kLVADObjectInputStream});
            break;
        case kControlList:
            if (v) v->PutIDs({kLVADObjectVolume, kLVADObjectMute, kLVADObjectDataSource, kLVADObjectDataDestination});
            break;
        case kOwnedObjects:
            if (a.scope == kLVADScopeOutput) status = kLVADUnknownProperty;
            else if (v) {
                // The input scope leaves out the data destination, whose own control scope is
                // play-through. Other scopes, apart from output, get all five objects.
                if (a.scope == kLVADScopeInput)
                    v->PutIDs({kLVADObjectInputStream, kLVADObjectVolume, kLVADObjectMute, kLVADObjectDataSource});
                else
                    v->PutIDs({kLVADObjectInputStream, kLVADObjectVolume, kLVADObjectMute, kLVADObjectDataSource,
                               kLVADObjectDataDestination});
            }
            break;
        case kNominalSampleRate: set = true; if (v) v->Put(s.sampleRate); break;
        case kAvailableNominalSampleRates:
            // Single rates, never a range: the application's audio carries no rate, so the device
            // runs only at a rate the application can be sending.
            if (v) {
                v->kind = Value::List;
                v->elem = sizeof(LVADValueRange);
                v->size = 0;
                for (double rate : kLVADSampleRates) {
                    // Equal lower and upper bounds describe a single rate.
                    const LVADValueRange r{rate, rate};
                    std::memcpy(v->bytes + v->size, &r, sizeof r);
                    v->size += sizeof r;
                }
            }
            break;
        case kIsHidden: if (v) v->Put(uint32_t(0)); break;
        case kZeroTimeStampPeriod: if (v) v->Put(kLVADZeroTimeStampPeriod); break;
        case kIcon:
            if (v) {
                // The 64-byte buffer in the Value is tried first. A false result can mean a
                // missing icon or a URL that is too long, and the second attempt tells the two
                // apart.
                if (!IconURL(v->textBuffer, sizeof v->textBuffer)) {
                    // A long install path: the URL is made in a bigger buffer only then.
                    static thread_local char url[4096];
                    if (!IconURL(url, sizeof url)) { status = kLVADUnspecifiedError; break; }
                    // The buffer belongs to the thread and outlives this call. GetPropertyData
                    // makes its string from it before the same thread can overwrite it.
                    v->PutText(url);
                } else {
                    v->PutText(v->textBuffer);
                }
            }
            break;
        case kPreferredChannelsForStereo:
            if (!ioScope) status = kLVADUnknownProperty;
            else if (v) v->PutIDs({1, 2});
            break;
        case kPreferredChannelLayout:
            if (!ioScope) status = kLVADUnknownProperty;
            else if (v) {
                LVADChannelLayout2 layout{};
                layout.descriptionCount = 2;
                layout.descriptions[0].label = 1;
                layout.descriptions[1].label = 2;
                v->Put(layout);
            }
            break;
        case kElementName:
            // The elements are 0 for the master, 1 for left and 2 for right, used directly as the
            // index into the table below.
            if (a.element >= 3) status = kLVADUnknownProperty;
            else if (v) {
                static const char* const names[] = {"MasterElementName", "LeftElementName", "RightElementName"};
                v->PutText(names[a.element]);
            }
            break;
        default: status = kLVADUnknownProperty;
        }
        break;

    case kLVADObjectInputStream:
        if (common(kClassStream, kClassObject, kLVADObjectDevice)) break;
        switch (sel) {
        case kName: if (v) v->PutText("InputStreamName"); break;
        case kOwnedObjects: if (v) v->PutIDs({}); break;
        case kStreamIsActive: set = true; if (v) v->Put(uint32_t(s.streamActive)); break;
        case kStreamDirection: if (v) v->Put(uint32_t(1)); break;
        case kStreamTerminalType: if (v) v->Put(kTerminalMicrophone); break;
        case kStreamStartingChannel: if (v) v->Put(uint32_t(1)); break;
        case kLatency: if (v) v->Put(uint32_t(0)); break;
        // Virtual and physical format are the same thing here: both are built from the current
        // sample rate, so they can't drift apart.
        case kVirtualFormat: case kPhysicalFormat: set = true; if (v) v->Put(StreamFormat(s.sampleRate)); break;
        case kAvailableVirtualFormats: case kAvailablePhysicalFormats:
            if (v) {
                v->kind = Value::List;
                v->elem = sizeof(LVADRangedFormat);
                v->size = 0;
                for (double rate : kLVADSampleRates) {
                    const LVADRangedFormat f{StreamFormat(rate), {rate, rate}};
                    // Stops the build when a rate added to kLVADSampleRates would push the list
                    // past the Value's buffer.
                    static_assert(sizeof f * std::size(kLVADSampleRates) <= sizeof v->bytes);
                    std::memcpy(v->bytes + v->size, &f, sizeof f);
                    v->size += sizeof f;
                }
            }
            break;
        default: status = kLVADUnknownProperty;
        }
        break;

    case kLVADObjectVolume:
        if (common(kClassVolume, kClassLevel, kLVADObjectDevice)) break;
        switch (sel) {
        case kControlScope: if (v) v->Put(kLVADScopeInput); break;
        case kControlElement: if (v) v->Put(kLVADElementMaster); break;
        case kOwnedObjects: if (v) v->PutIDs({}); break;
        case kScalarValue: set = true; if (v) v->Put(s.volume); break;
        // Decibels are not stored; they are worked out from the scalar on each request, so the two
        // views always agree.
        case kDecibelValue: set = true; if (v) v->Put(ScalarToDecibels(s.volume)); break;
        case kDecibelRange:
            if (v) v->Put(LVADValueRange{kMinDecibels, kMaxDecibels});
            break;
        case kScalarToDecibels:
        case kDecibelsToScalar:
            if (v) {
                float in = 0;
                // With no input buffer, or one shorter than a float, the conversion runs on 0.
                if (inout && inoutSize >= sizeof in) std::memcpy(&in, inout, sizeof in);
                v->Put(sel == kScalarToDecibels ? ScalarToDecibels(in) : DecibelsToScalar(in));
            }
            break;
        default: status = kLVADUnknownProperty;
        }
        break;

    case kLVADObjectMute:
        if (common(kClassMute, kClassToggle, kLVADObjectDevice)) break;
        switch (sel) {
        case kControlScope: if (v) v->Put(kLVADScopeInput); break;
        case kControlElement: if (v) v->Put(kLVADElementMaster); break;
        case kOwnedObjects: if (v) v->PutIDs({}); break;
        case kBooleanValue: set = true; if (v) v->Put(uint32_t(s.mute)); break;
        default: status = kLVADUnknownProperty;
        }
        break;

    case kLVADObjectDataSource:
    case kLVADObjectDataDestination: {
        const bool source = id == kLVADObjectDataSource;
        if (common(source ? kClassDataSource : kClassDataDestination, kClassSelector, kLVADObjectDevice)) break;
        switch (sel) {
        case kControlScope: if (v) v->Put(source ? kLVADScopeInput : kLVADScopePlayThrough); break;
        case kControlElement: if (v) v->Put(kLVADElementMaster); break;
        case kOwnedObjects: if (v) v->PutIDs({}); break;
        case kSelectorAvailableItems: if (v) v->PutIDs({0, 1, 2, 3}); break;
        case kSelectorCurrentItem: set = true; if (v) v->Put(source ? s.dataSource : s.dataDestination); break;
        case kSelectorItemName:
            if (v) {
                // The text pointer is set before the buffer is filled, which is fine because the
                // string is made only after Lookup returns. Item 2, for example, reads "Data
                // Source Item 2".
                v->PutText(v->textBuffer);
                if (qsize != sizeof(uint32_t)) { status = kLVADBadPropertySize; break; }
                if (!q) { status = kLVADIllegalOperation; break; }
                uint32_t item;
                std::memcpy(&item, q, sizeof item);
                // The same limit as in SetPropertyData and in the list of available items; the
                // three have to change together.
                if (item > 3) { status = kLVADIllegalOperation; break; }
                std::snprintf(v->textBuffer, sizeof v->textBuffer, "Data Source Item %u", item);
            }
            break;
        default: status = kLVADUnknownProperty;
        }
        break;
    }
    }
    LSysStringRelease(boxName);
    // A failed lookup never leaves a reference behind, so callers need to look at `ref` only after
    // success.
    if (status != kLVADNoError && v && v->ref) {
        LSysStringRelease(v->ref);
        v->ref = nullptr;
    }
    if (settable) *settable = set;
    return status;
}

// ---- entry points ------------------------------------------------------------------------------

LVADStatus QueryInterface(void* driver, LVADUUID uuid, void** out) {
    if (!IsOurs(driver)) return kLVADBadObject;
    if (!out) return kLVADIllegalOperation;
    if (SameUUID(uuid, kLVADUnknownInterfaceUUID) || SameUUID(uuid, kLVADDriverInterfaceUUID)) {
        std::lock_guard<std::mutex> lock(gStateMutex);
        // The count stops at its maximum instead of wrapping to 0. AddRef does the same.
        if (gState.refCount < std::numeric_limits<uint32_t>::max()) ++gState.refCount;
        *out = &gInterfacePtr;
        return kLVADNoError;
    }
    return kLVADNoInterface;
}

uint32_t AddRef(void* driver) {
    if (!IsOurs(driver)) return 0;
    std::lock_guard<std::mutex> lock(gStateMutex);
    if (gState.refCount < std::numeric_limits<uint32_t>::max()) ++gState.refCount;
    return gState.refCount;
}

uint32_t Release(void* driver) {
    if (!IsOurs(driver)) return 0;
    std::lock_guard<std::mutex> lock(gStateMutex);
    // Stops at 0. The driver is a static object, so reaching 0 frees nothing and the reference
    // stays usable.
    if (gState.refCount > 0) --gState.refCount;
    return gState.refCount;
}

// Loads the saved box settings, stores the host and then connects the client. Storage is read and
// the name string created before the lock is taken, so the host is never called under gStateMutex.
LVADStatus Initialize(LVADDriverRef driver, LVADHost* host) {
    if (!IsOurs(driver)) return kLVADBadObject;
    bool acquired = true;
    // Keeps "nothing stored" apart from "stored as false": without a usable entry, the value
    // already in gState stays.
    bool haveAcquired = false;
    const LSysString* name = nullptr;
    if (host) {
        LPlistValue* value = nullptr;
        if (host->CopyFromStorage(kLVADStorageKeyBoxAcquired, &value) == kLVADNoError && value) {
            // The flag is accepted as a boolean, an integer or a real. A real is cut to an integer
            // first, so 0.5 counts as false and 1.0 as true.
            if (value->kind == LPLIST_BOOL) {
                acquired = value->boolean;
                haveAcquired = true;
            } else if (value->kind == LPLIST_INTEGER) {
                acquired = int32_t(value->integer) != 0;
                haveAcquired = true;
            } else if (value->kind == LPLIST_REAL) {
                acquired = int32_t(value->real) != 0;
                haveAcquired = true;
            }
        }
        delete value;
        // Must be cleared after the delete: if the second read fails without writing to it, the
        // delete below would otherwise free the first value again.
        value = nullptr;
        if (host->CopyFromStorage(kLVADStorageKeyBoxName, &value) == kLVADNoError && value &&
            value->kind == LPLIST_STRING)
            name = LSysStringCreateWithCString(value->string.c_str());
        delete value;
    }
    {
        std::lock_guard<std::mutex> lock(gStateMutex);
        gState.host = host;
        if (haveAcquired) gState.boxAcquired = acquired;
        if (name) {
            LSysStringRelease(gState.boxName);
            // The reference from the creation above passes to gState, so it isn't released here.
            gState.boxName = name;
        }
        gClockTicksPerFrame.store(1e9 / gState.sampleRate);
    }
    LVADPluginXPCClient::GetInstance().Connect();
    return kLVADNoError;
}

// The set of objects is fixed, so a host can neither create nor destroy devices.
LVADStatus CreateDevice(LVADDriverRef driver, const void*, const void*, LVADObjectID*) {
    if (!IsOurs(driver)) return kLVADBadObject;
    return kLVADUnsupportedOperation;
}

LVADStatus DestroyDevice(LVADDriverRef driver, LVADObjectID) {
    if (!IsOurs(driver)) return kLVADBadObject;
    return kLVADUnsupportedOperation;
}

// No data is kept per client; only the number of running starts counts, and StartIO and StopIO
// keep that.
LVADStatus AddDeviceClient(LVADDriverRef driver, LVADObjectID device, uint32_t) {
    if (!IsOurs(driver) || device != kLVADObjectDevice) return kLVADBadObject;
    return kLVADNoError;
}

LVADStatus RemoveDeviceClient(LVADDriverRef driver, LVADObjectID device, uint32_t) {
    if (!IsOurs(driver) || device != kLVADObjectDevice) return kLVADBadObject;
    return kLVADNoError;
}

// The second half of a rate change. RequestRateChange passes the rate to the host as the action
// number, and the host hands it back here: 44100.0 travels as 44100.
LVADStatus PerformDeviceConfigurationChange(LVADDriverRef driver, LVADObjectID device, uint64_t action, void*) {
    if (!IsOurs(driver) || device != kLVADObjectDevice) return kLVADBadObject;
    // Each action number that isn't a supported rate is refused before any state changes.
    if (!IsDeviceRate(double(action))) return kLVADBadObject;
    std::lock_guard<std::mutex> lock(gStateMutex);
    gState.sampleRate = double(action);
    // State and clock change under the same lock. At 48000 frames per second, a frame lasts about
    // 20833.3 ticks.
    gClockTicksPerFrame.store(1e9 / gState.sampleRate);
    return kLVADNoError;
}

// There is nothing to undo, because the requested rate was never stored.
LVADStatus AbortDeviceConfigurationChange(LVADDriverRef driver, LVADObjectID device, uint64_t, void*) {
    if (!IsOurs(driver) || device != kLVADObjectDevice) return kLVADBadObject;
    return kLVADNoError;
}

bool HasProperty(LVADDriverRef driver, LVADObjectID object, pid_t, const LVADPropertyAddress* address) {
    if (!IsOurs(driver) || !address) return false;
    return Lookup(object, *address, 0, nullptr, nullptr, nullptr) == kLVADNoError;
}

LVADStatus IsPropertySettable(LVADDriverRef driver, LVADObjectID object, pid_t, const LVADPropertyAddress* address,
                              bool* outSettable) {
    if (!IsOurs(driver)) return kLVADBadObject;
    if (!address || !outSettable) return kLVADIllegalOperation;
    bool settable = false;
    const LVADStatus status = Lookup(object, *address, 0, nullptr, nullptr, &settable);
    // The output is written only on success; on an error the caller's variable keeps its value.
    if (status == kLVADNoError) *outSettable = settable;
    return status;
}

LVADStatus GetPropertyDataSize(LVADDriverRef driver, LVADObjectID object, pid_t, const LVADPropertyAddress* address,
                               uint32_t qualifierSize, const void* qualifier, uint32_t* outSize) {
    if (!IsOurs(driver)) return kLVADBadObject;
    if (!address || !outSize) return kLVADIllegalOperation;
    // This first lookup rejects an unknown object or property, so the shortcuts below may return a
    // size by selector alone.
    LVADStatus status = Lookup(object, *address, 0, nullptr, nullptr, nullptr);
    if (status != kLVADNoError) return status;
    Value v;
    // Sizes never depend on the qualifier; ask without one so no qualifier is needed here.
    const uint32_t sel = address->selector;
    if (sel == kTranslateUIDToBox || sel == kTranslateUIDToDevice) {
        *outSize = sizeof(uint32_t);
        return kLVADNoError;
    }
    // These are answered without building the value: two of them would fail for lack of a
    // qualifier, and the icon would need a search on disk.
    if (sel == kCustomProperty || sel == kSelectorItemName || sel == kIcon) {
        *outSize = sizeof(const LSysString*);
        return kLVADNoError;
    }
    status = Lookup(object, *address, 0, nullptr, &v, nullptr);
    // Asking for the size of the box name has taken a reference to it; nobody receives the string
    // here, so it is given back.
    if (v.ref) LSysStringRelease(v.ref);
    if (status != kLVADNoError) return status;
    *outSize = v.size;
    return kLVADNoError;
}

LVADStatus GetPropertyData(LVADDriverRef driver, LVADObjectID object, pid_t, const LVADPropertyAddress* address,
                           uint32_t qualifierSize, const void* qualifier, uint32_t dataSize, uint32_t* outDataSize,
                           void* outData) {
    if (!IsOurs(driver)) return kLVADBadObject;
    if (!address || !outDataSize || !outData) return kLVADIllegalOperation;
    Value v;
    // The output buffer doubles as input for the two volume conversions, hence outData and
    // dataSize at the end.
    const LVADStatus status = Lookup(object, *address, qualifierSize, qualifier, &v, nullptr, outData, dataSize);
    if (status != kLVADNoError) return status;
    if (v.kind == Value::List) {
        // A buffer that is too small for a list gets as many whole entries as fit: 10 bytes hold
        // two 4-byte IDs. Only a buffer without room for one entry is an error, and an empty list
        // succeeds with size 0.
        const uint32_t room = dataSize / v.elem;
        const uint32_t count = v.size / v.elem;
        if (count > 0 && room == 0) return kLVADBadPropertySize;
        const uint32_t n = (count < room ? count : room) * v.elem;
        std::memcpy(outData, v.bytes, n);
        *outDataSize = n;
        return kLVADNoError;
    }
    if (dataSize < v.size) {
        // The caller won't receive the string, so the reference that Lookup took has to be given
        // back.
        if (v.ref) LSysStringRelease(v.ref);
        return kLVADBadPropertySize;
    }
    if (v.kind == Value::Text) {
        // Both ways yield a string with one reference that passes to the caller: the stored name
        // was retained in Lookup, and other text becomes a new string.
        const LSysString* str = v.ref ? v.ref : LSysStringCreateWithCString(v.text);
        if (!str) return kLVADUnspecifiedError;
        std::memcpy(outData, &str, sizeof str);
    } else {
        std::memcpy(outData, v.bytes, v.size);
    }
    *outDataSize = v.size;
    return kLVADNoError;
}

// Asks the host, from the deferred queue, to switch the device to another rate.
void RequestRateChange(double rate) {
    // Deferred because the host must not get the request inside its own SetPropertyData call. The
    // host pointer is read when the work runs, not when it is posted.
    DeferredQueue().Post([rate] {
        LVADHost* host;
        {
            std::lock_guard<std::mutex> lock(gStateMutex);
            host = gState.host;
        }
        if (host) host->RequestDeviceConfigurationChange(kLVADObjectDevice, uint64_t(rate), nullptr);
    });
}

LVADStatus SetPropertyData(LVADDriverRef driver, LVADObjectID object, pid_t, const LVADPropertyAddress* address,
                           uint32_t qualifierSize, const void* qualifier, uint32_t dataSize, const void* data) {
    if (!IsOurs(driver)) return kLVADBadObject;
    if (!address) return kLVADIllegalOperation;
    bool settable = false;
    // Existence comes first, then settability, then the data. The cases below can therefore assume
    // a settable selector of a valid object.
    LVADStatus status = Lookup(object, *address, 0, nullptr, nullptr, &settable);
    if (status != kLVADNoError) return status;
    if (!settable) return kLVADUnsupportedOperation;
    if (!data) return kLVADIllegalOperation;
    const uint32_t sel = address->selector;

    auto exact = [&](uint32_t size) { return dataSize == size; };
    uint32_t u32 = 0;
    // Filled only for 4-byte data and 0 otherwise, so each case that uses it checks the size
    // before trusting it.
    if (dataSize == 4) std::memcpy(&u32, data, 4);

    switch (object) {
    case kLVADObjectPlugIn: {  // the custom property: shown, never stored
        // No selector test is needed: the custom property is the only settable one of the plug-in.
        // Qualifier and data are both pointers of 8 bytes.
        if (qualifierSize != 8 || !exact(8)) return kLVADBadPropertySize;
        if (!qualifier) return kLVADIllegalOperation;
        const LPlistValue* plist;
        std::memcpy(&plist, qualifier, sizeof plist);
        const LSysString* str;
        std::memcpy(&str, data, sizeof str);
        LStringLongTemplate<char> xml;
        if (plist) LPlistWriteXML(*plist, xml);
        char text[260] = {};
        if (str) LSysStringGetUTF8(str, text, sizeof text);
        std::fprintf(stderr, "virtual device custom property set: qualifier\n%s\ndata \"%s\"\n", xml.c_str(), text);
        return kLVADNoError;
    }
    case kLVADObjectBox:
        if (sel == kName) {
            if (!exact(8)) return kLVADBadPropertySize;
            const LSysString* str;
            std::memcpy(&str, data, sizeof str);
            if (!str) return kLVADIllegalOperation;
            char text[1024];
            const bool haveText = LSysStringGetUTF8(str, text, sizeof text);
            LVADHost* host;
            {
                std::lock_guard<std::mutex> lock(gStateMutex);
                // Retain before release: when the host sets the very string that is already
                // stored, releasing first could free it.
                LSysStringRetain(str);
                LSysStringRelease(gState.boxName);
                gState.boxName = str;
                host = gState.host;
            }
            // The name is kept across restarts under a key of its own.
            if (host && haveText) {
                LPlistValue value(LPLIST_STRING);
                value.string = text;
                host->WriteToStorage(kLVADStorageKeyBoxName, value);
            }
            Notify(kLVADObjectBox, {kName});
            return kLVADNoError;
        }
        if (sel == kAcquired) {
            if (!exact(4)) return kLVADBadPropertySize;
            const bool acquired = u32 != 0;
            LVADHost* host;
            {
                std::lock_guard<std::mutex> lock(gStateMutex);
                // Setting the present value is a success without effect: nothing is written to
                // storage and no notification goes out.
                if (gState.boxAcquired == acquired) return kLVADNoError;
                gState.boxAcquired = acquired;
                host = gState.host;
            }
            if (host) {
                LPlistValue value(LPLIST_BOOL);
                value.boolean = acquired;
                host->WriteToStorage(kLVADStorageKeyBoxAcquired, value);
            }
            // The box's own changes are reported at once, while the change to the plug-in's device
            // list follows from the deferred queue.
            Notify(kLVADObjectBox, {kAcquired, kBoxDeviceList});
            DeferredQueue().Post([] { Notify(kLVADObjectPlugIn, {kDeviceList}); });
            return kLVADNoError;
        }
        if (sel == kIdentify) {
            if (!exact(4)) return kLVADBadPropertySize;
            // Nothing is stored for this property. Any 4-byte value is accepted, and the
            // notification follows two seconds later.
            DeferredQueue().Post([] { Notify(kLVADObjectBox, {kIdentify}); }, std::chrono::seconds(2));
            return kLVADNoError;
        }
        break;
    case kLVADObjectDevice:
        if (sel == kNominalSampleRate) {
            if (!exact(8)) return kLVADBadPropertySize;
            double rate;
            std::memcpy(&rate, data, sizeof rate);
            if (!IsDeviceRate(rate)) return kLVADIllegalOperation;
            double current;
            {
                std::lock_guard<std::mutex> lock(gStateMutex);
                current = gState.sampleRate;
            }
            // Asking for the current rate must not cause a configuration change, which would
            // disturb the device for nothing.
            if (rate == current) return kLVADNoError;
            Notify(kLVADObjectDevice, {kNominalSampleRate});
            RequestRateChange(rate);
            return kLVADNoError;
        }
        break;
    case kLVADObjectInputStream:
        if (sel == kVirtualFormat || sel == kPhysicalFormat) {
            if (!exact(sizeof(LVADStreamFormat))) return kLVADBadPropertySize;
            LVADStreamFormat f;
            std::memcpy(&f, data, sizeof f);
            // Builds the only accepted format at the caller's rate, so the comparison covers the
            // layout alone. The rate is judged after it and has its own error code.
            const LVADStreamFormat want = StreamFormat(f.sampleRate);
            if (f.formatID != want.formatID || f.formatFlags != want.formatFlags ||
                f.bytesPerPacket != want.bytesPerPacket || f.framesPerPacket != want.framesPerPacket ||
                f.bytesPerFrame != want.bytesPerFrame || f.channelsPerFrame != want.channelsPerFrame ||
                f.bitsPerChannel != want.bitsPerChannel)
                return kLVADUnsupportedFormat;
            if (!IsDeviceRate(f.sampleRate)) return kLVADIllegalOperation;
            double current;
            {
                std::lock_guard<std::mutex> lock(gStateMutex);
                current = gState.sampleRate;
            }
            // A format can differ from the current one in its rate only, so setting it comes down
            // to a rate change.
            if (f.sampleRate != current) RequestRateChange(f.sampleRate);
            return kLVADNoError;
        }
        if (sel == kStreamIsActive) {
            if (!exact(4)) return kLVADBadPropertySize;
            {
                std::lock_guard<std::mutex> lock(gStateMutex);
                if (gState.streamActive == (u32 != 0)) return kLVADNoError;
                gState.streamActive = u32 != 0;
            }
            Notify(kLVADObjectInputStream, {kStreamIsActive});
            return kLVADNoError;
        }
        break;
    case kLVADObjectVolume: {
        if (!exact(4)) return kLVADBadPropertySize;
        float in;
        std::memcpy(&in, data, sizeof in);
        float scalar;
        // The volume has two settable selectors, so the other branch is the decibel value. Either
        // way the scalar is what gets stored.
        if (sel == kScalarValue) {
            scalar = in;
            if (!(scalar >= 0.0f)) scalar = 0.0f;  // also NaN
            if (scalar > 1.0f) scalar = 1.0f;
        } else {
            scalar = DecibelsToScalar(in);
        }
        {
            std::lock_guard<std::mutex> lock(gStateMutex);
            if (gState.volume == scalar) return kLVADNoError;
            gState.volume = scalar;
            // Updated together with the volume under the lock; the IO thread takes it up in its
            // next cycle without waiting.
            gGain.store(GainOfScalar(scalar));
        }
        // Both selectors are named because they are two views of one value.
        Notify(kLVADObjectVolume, {kScalarValue, kDecibelValue});
        return kLVADNoError;
    }
    case kLVADObjectMute: {
        if (!exact(4)) return kLVADBadPropertySize;
        {
            std::lock_guard<std::mutex> lock(gStateMutex);
            if (gState.mute == (u32 != 0)) return kLVADNoError;
            gState.mute = u32 != 0;
            gMuted.store(gState.mute);
        }
        Notify(kLVADObjectMute, {kBooleanValue});
        return kLVADNoError;
    }
    case kLVADObjectDataSource:
    case kLVADObjectDataDestination: {
        if (!exact(4)) return kLVADBadPropertySize;
        if (u32 > 3) return kLVADIllegalOperation;
        {
            std::lock_guard<std::mutex> lock(gStateMutex);
            // Refers straight to the field in gState, so the lock must be held for as long as
            // `item` is used.
            uint32_t& item = object == kLVADObjectDataSource ? gState.dataSource : gState.dataDestination;
            if (item == u32) return kLVADNoError;
            item = u32;
        }
        Notify(object, {kSelectorCurrentItem});
        return kLVADNoError;
    }
    }
    return kLVADUnknownProperty;
}

LVADStatus StartIO(LVADDriverRef driver, LVADObjectID device, uint32_t) {
    if (!IsOurs(driver) || device != kLVADObjectDevice) return kLVADBadObject;
    // Held for the whole call, messages included, so a stop that arrives now cannot send its
    // message before this start has sent its own. It is taken before gStateMutex, and StopIO keeps
    // the same order.
    std::lock_guard<std::mutex> transition(gTransitionMutex);
    bool first;
    {
        std::lock_guard<std::mutex> lock(gStateMutex);
        if (gState.ioIsRunning == std::numeric_limits<uint64_t>::max()) return kLVADIllegalOperation;
        first = gState.ioIsRunning == 0;
        // Resets the clock before the count goes up. Later clients must not do this, or the sample
        // time would jump back under those already running.
        if (first) {
            gClockStamps.store(0);
            gClockAnchor.store(LVADHostTimeNow());
        }
        ++gState.ioIsRunning;
    }
    // Only the first client starts the application's recording and empties the ring; a later one
    // joins what is already flowing.
    if (first) {
        LVADPluginXPCClient& client = LVADPluginXPCClient::GetInstance();
        // The messages go out with gStateMutex released, so property calls are not held up by the
        // connection.
        if (!client.IsAppConnected()) client.ConnectToApp();
        client.SendStartRecording();
    }
    return kLVADNoError;
}

LVADStatus StopIO(LVADDriverRef driver, LVADObjectID device, uint32_t) {
    if (!IsOurs(driver) || device != kLVADObjectDevice) return kLVADBadObject;
    std::lock_guard<std::mutex> transition(gTransitionMutex);
    bool last;
    {
        std::lock_guard<std::mutex> lock(gStateMutex);
        // A stop without a start is refused, which keeps the unsigned count from wrapping below 0.
        if (gState.ioIsRunning == 0) return kLVADIllegalOperation;
        --gState.ioIsRunning;
        last = gState.ioIsRunning == 0;
    }
    // Only the last client to stop ends the application's recording.
    if (last) LVADPluginXPCClient::GetInstance().SendStopRecording();
    return kLVADNoError;
}

// Reports the latest period boundary as a pair of sample time and host time. Suppose n is 3 and
// the fourth boundary has passed: the call raises n to 4 and returns 4 periods of frames, with the
// anchor plus 4 periods of ticks.
LVADStatus GetZeroTimeStamp(LVADDriverRef driver, LVADObjectID device, uint32_t, double* outSampleTime,
                            uint64_t* outHostTime, uint64_t* outSeed) {
    if (!IsOurs(driver) || device != kLVADObjectDevice) return kLVADBadObject;
    if (!outSampleTime || !outHostTime || !outSeed) return kLVADIllegalOperation;
    // Real-time: no lock. Two IO threads that both find the period over advance it once.
    const double ticksPerFrame = gClockTicksPerFrame.load();
    const uint64_t anchor = gClockAnchor.load();
    const uint64_t now = LVADHostTimeNow();
    uint64_t n = gClockStamps.load();
    const double period = double(kLVADZeroTimeStampPeriod) * ticksPerFrame;
    const double nextOffset = double(n + 1) * period;
    // When another thread wins the exchange, a failed compare_exchange_strong loads the new count
    // into n, so the loser reports the same boundary. A call advances by one period at most; after
    // a long gap, repeated calls catch up.
    if (now >= anchor + uint64_t(nextOffset) && gClockStamps.compare_exchange_strong(n, n + 1)) ++n;
    const double offset = double(n) * period;
    *outHostTime = uint64_t(double(anchor) + offset);
    *outSampleTime = double(n) * double(kLVADZeroTimeStampPeriod);
    *outSeed = 1;
    return kLVADNoError;
}

// Tells the host which operations to call DoIOOperation for. Both output pointers may be null.
LVADStatus WillDoIOOperation(LVADDriverRef driver, LVADObjectID device, uint32_t, uint32_t operation, bool* outWillDo,
                             bool* outInPlace) {
    if (!IsOurs(driver) || device != kLVADObjectDevice) return kLVADBadObject;
    if (outWillDo) *outWillDo = operation == kLVADIOReadInput || operation == kLVADIOWriteMix;
    if (outInPlace) *outInPlace = true;
    return kLVADNoError;
}

LVADStatus BeginIOOperation(LVADDriverRef driver, LVADObjectID device, uint32_t, uint32_t, uint32_t,
                            const LVADIOCycleInfo*) {
    if (!IsOurs(driver) || device != kLVADObjectDevice) return kLVADBadObject;
    return kLVADNoError;
}

// Runs on the host's IO thread: it fills the buffer from the client and then applies mute or
// volume using atomics only, without gStateMutex. Operations other than reading input succeed and
// leave the buffer untouched.
LVADStatus DoIOOperation(LVADDriverRef driver, LVADObjectID device, LVADObjectID stream, uint32_t,
                         uint32_t operation, uint32_t frames, const LVADIOCycleInfo* cycle, void* mainBuffer, void*) {
    if (!IsOurs(driver) || device != kLVADObjectDevice || stream != kLVADObjectInputStream) return kLVADBadObject;
    if (operation != kLVADIOReadInput) return kLVADNoError;
    if (!mainBuffer) return kLVADIllegalOperation;
    // Widened to size_t before multiplying, so a large frame count cannot overflow 32 bits.
    const size_t bytes = size_t(frames) * kLVADBytesPerFrame;
    LVADPluginXPCClient& client = LVADPluginXPCClient::GetInstance();
    // A host that gives the cycle's input time runs its cycles on the clock the application's
    // blocks follow: the ring then keeps the road one cycle behind (see LVADSampleRing::Read).
    const uint64_t cycleStart = cycle ? cycle->inputHostTime : 0;
    if (!client.IsAppConnected()) {
        // Without the application the host still gets a full buffer, of silence, and not whatever
        // was in it before.
        std::memset(mainBuffer, 0, bytes);
        return kLVADNoError;
    }
    if (gMuted.load(std::memory_order_relaxed)) {
        // Muted audio is still taken from the ring, so it does not pile up behind the mute.
        client.GetAudioData(mainBuffer, bytes, cycleStart);
        // Clears the samples just fetched, so the host hears nothing while the ring moves on at
        // its normal pace.
        std::memset(mainBuffer, 0, bytes);
        return kLVADNoError;
    }
    client.GetAudioData(mainBuffer, bytes, cycleStart);
    const float gain = gGain.load(std::memory_order_relaxed);
    // At 0 dB the gain is exactly 1 and the loop is skipped. Otherwise each of the two channels is
    // scaled: 512 frames mean 1024 samples.
    if (gain != 1.0f) {
        float* samples = static_cast<float*>(mainBuffer);
        for (size_t i = 0, n = size_t(frames) * 2; i < n; ++i) samples[i] *= gain;
    }
    return kLVADNoError;
}

LVADStatus EndIOOperation(LVADDriverRef driver, LVADObjectID device, uint32_t, uint32_t, uint32_t,
                          const LVADIOCycleInfo*) {
    if (!IsOurs(driver) || device != kLVADObjectDevice) return kLVADBadObject;
    return kLVADNoError;
}

// The entries are matched to the interface by position, so their order must follow the declaration
// of LVADDriverInterface; the first slot stays null.
LVADDriverInterface gInterface = {
    nullptr,
    QueryInterface,
    AddRef,
    Release,
    Initialize,
    CreateDevice,
    DestroyDevice,
    AddDeviceClient,
    RemoveDeviceClient,
    PerformDeviceConfigurationChange,
    AbortDeviceConfigurationChange,
    HasProperty,
    IsPropertySettable,
    GetPropertyDataSize,
    GetPropertyData,
    SetPropertyData,
    StartIO,
    StopIO,
    GetZeroTimeStamp,
    WillDoIOOperation,
    BeginIOOperation,
    DoIOOperation,
    EndIOOperation,
};

}  // namespace

// The factory the host calls to get the driver. It returns null for a missing or different type,
// and otherwise the same static reference each time, with nothing allocated.
extern "C" void* LVirtualAudioDevice_Create(const void*, const LVADUUID* requestedType) {
    if (!requestedType || !SameUUID(*requestedType, kLVADPlugInTypeUUID)) return nullptr;
    return &gInterfacePtr;
}

// Waits until the notifications and requests the driver deferred have reached the host.
extern "C" void LVADDrainDeferred() { DeferredQueue().Drain(); }
