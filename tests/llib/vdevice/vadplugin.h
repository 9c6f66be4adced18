// Loads the virtual device's shared object from the build tree, as the audio host does, and gives
// the tests its driver table, its exported entry points and a host that records what the plug-in
// tells it.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <llib/core/lcfstring.h>
#include <llib/data/lplist.h>
#include <llib/vdevice/lvadinterface.h>

namespace vadtest {

inline std::string BundlePath() { return std::string(QUELOR_BINARY_DIR) + "/QuelorVirtualAudioDevice.driver"; }
inline std::string SharedObjectPath() { return BundlePath() + "/Contents/Linux/QuelorVirtualAudioDevice.so"; }

// Keeps the object and selector of a changed property; the scope and element of the address are
// dropped.
struct Notification {
    LVADObjectID object;
    uint32_t selector;
};

// One mutex guards all the records, since the plug-in has threads of its own. A test that looks at
// storage or configurationRequests directly must hold it.
class RecordingHost final : public LVADHost {
public:
    LVADStatus PropertiesChanged(LVADObjectID object, uint32_t count, const LVADPropertyAddress* a) override {
        std::lock_guard<std::mutex> lock(mutex);
        for (uint32_t i = 0; i < count; ++i) notifications.push_back({object, a[i].selector});
        return kLVADNoError;
    }
    // The caller gets a fresh copy and owns it. A missing key sets *out to null and returns
    // kLVADUnknownProperty.
    LVADStatus CopyFromStorage(const char* key, LPlistValue** out) override {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = storage.find(key);
        *out = it == storage.end() ? nullptr : new LPlistValue(*it->second);
        return it == storage.end() ? kLVADUnknownProperty : kLVADNoError;
    }
    LVADStatus WriteToStorage(const char* key, const LPlistValue& value) override {
        std::lock_guard<std::mutex> lock(mutex);
        // For a new key operator[] inserts a null pointer, which delete accepts; for a known key
        // the old value is freed before its copy is replaced.
        delete storage[key];
        storage[key] = new LPlistValue(value);
        return kLVADNoError;
    }
    LVADStatus DeleteFromStorage(const char* key) override {
        std::lock_guard<std::mutex> lock(mutex);
        delete storage[key];
        storage.erase(key);
        return kLVADNoError;
    }
    // Records the action number and makes no change. A test has to call
    // PerformDeviceConfigurationChange itself, as TheHostChangesTheRate does.
    LVADStatus RequestDeviceConfigurationChange(LVADObjectID device, uint64_t action, void*) override {
        std::lock_guard<std::mutex> lock(mutex);
        configurationRequests.push_back(action);
        return kLVADNoError;
    }
    ~RecordingHost() {
        for (auto& kv : storage) delete kv.second;
    }

    // Copies and clears under one lock, so a notification arriving meanwhile lands either in this
    // result or in the next.
    std::vector<Notification> Taken() {
        std::lock_guard<std::mutex> lock(mutex);
        auto out = notifications;
        notifications.clear();
        return out;
    }

    std::mutex mutex;
    std::vector<Notification> notifications;
    // Owns its values through raw pointers; whoever replaces or erases an entry must delete the
    // old one first.
    std::map<std::string, LPlistValue*> storage;
    std::vector<uint64_t> configurationRequests;
};

// The shared object, loaded once per process and never unloaded (its state is process-wide, as in
// the audio server).
struct Plugin {
    void* handle = nullptr;
    LVADFactoryFunction create = nullptr;
    LVADDriverRef driver = nullptr;
    void (*drain)() = nullptr;
    void (*getAudio)(void*, size_t) = nullptr;
    void (*receiveAudio)(const void*, size_t) = nullptr;
    void (*startRecording)() = nullptr;
    bool (*connected)() = nullptr;

    static Plugin& Get() {
        // Initialising a local static runs Load once, even when several threads arrive together.
        static Plugin p = Load();
        return p;
    }

    // The driver reference points to a pointer to the function table, hence the double
    // dereference. The driver must not be null.
    const LVADDriverInterface& operator*() const { return **driver; }

private:
    template <typename F>
    static F Sym(void* h, const char* name) {
        return reinterpret_cast<F>(dlsym(h, name));
    }
    static Plugin Load() {
        Plugin p;
        // RTLD_NOW resolves the functions the object needs at load, so an unresolved one fails
        // here and not in the middle of a test. RTLD_LOCAL keeps its symbols out of global lookup,
        // so they are fetched through dlsym.
        p.handle = dlopen(SharedObjectPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        // With a null handle the remaining pointers stay null too; SetUpTestSuite checks for this.
        if (!p.handle) return p;
        p.create = Sym<LVADFactoryFunction>(p.handle, "LVirtualAudioDevice_Create");
        p.drain = Sym<void (*)()>(p.handle, "LVADDrainDeferred");
        p.getAudio = Sym<void (*)(void*, size_t)>(p.handle, "LVADGetAudioData");
        p.receiveAudio = Sym<void (*)(const void*, size_t)>(p.handle, "LVADReceiveAudioData");
        p.startRecording = Sym<void (*)()>(p.handle, "LVADSendStartRecording");
        p.connected = Sym<bool (*)()>(p.handle, "LVADServerIsConnectionValid");
        if (p.create) p.driver = static_cast<LVADDriverRef>(p.create(nullptr, &kLVADPlugInTypeUUID));
        return p;
    }
};

// Property helpers on the loaded driver.
inline LVADStatus Get(LVADObjectID object, uint32_t selector, void* out, uint32_t size, uint32_t* got,
                      uint32_t scope = kLVADScopeGlobal, uint32_t element = 0, uint32_t qsize = 0,
                      const void* q = nullptr) {
    auto& p = Plugin::Get();
    const LVADPropertyAddress a{selector, scope, element};
    return (*p).GetPropertyData(p.driver, object, getpid(), &a, qsize, q, size, got, out);
}

inline LVADStatus Set(LVADObjectID object, uint32_t selector, const void* data, uint32_t size,
                      uint32_t scope = kLVADScopeGlobal, uint32_t qsize = 0, const void* q = nullptr) {
    auto& p = Plugin::Get();
    const LVADPropertyAddress a{selector, scope, 0};
    return (*p).SetPropertyData(p.driver, object, getpid(), &a, qsize, q, size, data);
}

// T decides the byte count passed on, so it has to match the property: float for a volume, double
// for a rate.
template <typename T>
LVADStatus SetValue(LVADObjectID object, uint32_t selector, T value) {
    return Set(object, selector, &value, sizeof value);
}

// The status is discarded, so a failed read that writes nothing looks like a zero value.
template <typename T>
T GetValue(LVADObjectID object, uint32_t selector, uint32_t scope = kLVADScopeGlobal) {
    T v{};
    uint32_t got = 0;
    Get(object, selector, &v, sizeof v, &got, scope);
    return v;
}

inline std::string Text(LVADObjectID object, uint32_t selector, LVADStatus* status = nullptr,
                        uint32_t element = 0, uint32_t qsize = 0, const void* q = nullptr) {
    const LSysString* s = nullptr;
    uint32_t got = 0;
    const LVADStatus st = Get(object, selector, &s, sizeof s, &got, kLVADScopeGlobal, element, qsize, q);
    if (status) *status = st;
    // The marker tells a failure or null string from a successful empty text, which comes back as
    // "".
    if (st != kLVADNoError || !s) return "<none>";
    char text[512] = {};
    LSysStringGetUTF8(s, text, sizeof text);
    // The getter hands over a reference, so it is released once the characters are copied.
    LSysStringRelease(s);
    return text;
}

inline std::vector<uint32_t> IDs(LVADObjectID object, uint32_t selector, uint32_t scope = kLVADScopeGlobal,
                                 uint32_t bufferBytes = 64, LVADStatus* status = nullptr) {
    // Room for 16 IDs, so bufferBytes must not exceed 64. A failure also returns an empty list;
    // pass status to tell the two apart.
    uint32_t buffer[16] = {};
    uint32_t got = 0;
    const LVADStatus st = Get(object, selector, buffer, bufferBytes, &got, scope);
    if (status) *status = st;
    if (st != kLVADNoError) return {};
    return std::vector<uint32_t>(buffer, buffer + got / 4);
}

}  // namespace vadtest
