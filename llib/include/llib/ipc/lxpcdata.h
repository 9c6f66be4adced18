// Typed message items and the key tables that describe them.
//
// A message between our programs is one dictionary. Which keys a side may put into a message and
// which it takes out of one is fixed by key tables: each entry names a key and the type of its value.
// Programs handle messages as flat items (name, type, value), in lists or arrays of LXPCData.
//
// Value of an item by type: bool 0/1, integers and the date in `nValue`, the double in `dValue`;
// bytes, uuid (16 bytes), text (NUL-terminated) and endpoint objects as a pointer in `nValue`
// (bytes with their count in `nLength`); a file descriptor as the number in `nValue`.
#pragma once

#include <llib/core/llist.h>
#include <platform/ipcvalue.h>

#include <atomic>
#include <cstdint>

// Type of a value in a message. 0 is no type and is never sent.
enum LXPCDataType : std::int32_t {
    LXPCDataTypeNone = 0,
    LXPCDataTypeBool = 1,
    LXPCDataTypeInt64 = 2,
    LXPCDataTypeUInt64 = 3,
    LXPCDataTypeDouble = 4,
    LXPCDataTypeDate = 5,  // signed 64-bit nanoseconds since 1970
    LXPCDataTypeData = 6,
    LXPCDataTypeUUID = 7,
    LXPCDataTypeString = 8,
    LXPCDataTypeFileDescriptor = 9,
    LXPCDataTypeXPCObject = 10,  // an endpoint (LXPCObject*)
};

// Kind of a connection error.
enum LXPCErrorType : std::int32_t {
    LXPCErrorOther = 0,
    LXPCErrorConnectionInvalid = 1,      // gone for good
    LXPCErrorConnectionInterrupted = 2,  // a service's process ended; the next send starts it again
    LXPCErrorTerminationImminent = 3,
};

// One entry of a key table. A table ends with an entry whose name is empty.
struct LXPCDictionaryKey {
    char szName[260];
    std::int32_t nType;  // LXPCDataType
};

struct LXPCDictionaryKeyListable : LXPCDictionaryKey {
    LXPCDictionaryKeyListable* next = nullptr;
};

// One message item.
struct LXPCData {
    char szName[260] = {};
    std::int32_t nType = LXPCDataTypeNone;
    std::int64_t nValue = -1;
    std::uint64_t nLength = 0;
    double dValue = 0;

    // The value as a pointer (bytes, uuid, text, object).
    const void* Pointer() const { return reinterpret_cast<const void*>(static_cast<std::intptr_t>(nValue)); }
};

struct LXPCDataListable : LXPCData {
    LXPCDataListable* next = nullptr;
};

// An endpoint as a counted object: whoever keeps one past the call that handed it over takes a
// reference (Retain) and gives it back (Release); the object goes with its last reference.
class LXPCObject {
public:
    // A new object with one reference, owned by the caller.
    static LXPCObject* CreateEndpoint(const platform::ipc::Endpoint& endpoint);

    LXPCObject* Retain();
    void Release();
    int GetRetainCount() const { return nRefs.load(); }
    const platform::ipc::Endpoint& GetEndpoint() const { return endpoint; }

    // The object an item of type LXPCDataTypeXPCObject points at (null for none).
    static LXPCObject* FromItem(const LXPCData& item)
    {
        return item.nValue == -1 ? nullptr : static_cast<LXPCObject*>(const_cast<void*>(item.Pointer()));
    }
    std::int64_t AsItemValue() { return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(this)); }

private:
    explicit LXPCObject(const platform::ipc::Endpoint& e) : endpoint(e) {}
    ~LXPCObject() = default;
    std::atomic<int> nRefs{1};
    platform::ipc::Endpoint endpoint;
};

// A new item with the key's name and type and the given value (and byte count for bytes).
LXPCDataListable* CreateXPCData(const LXPCDictionaryKeyListable& key, long value, unsigned long length);
// A new item with the key's name and type holding a double.
LXPCDataListable* CreateXPCDataDouble(const LXPCDictionaryKeyListable& key, double value);

// Writes every item whose name is one of the send keys into `dictionary`, with the type of that
// key (the item's own type is not consulted); other items are left out. An item whose value cannot
// be read (a null pointer, a negative descriptor) is left out too.
void SetXPCDictionary(platform::ipc::Dictionary& dictionary, const LList<LXPCDictionaryKeyListable>& sendKeys,
                      const LList<LXPCDataListable>& items);

// Reads the values of the receive keys that `dictionary` holds into `items`, in key-table order
// (the order of the table the keys were added from). A value whose type is not the key's is left
// out. Pointers point into `dictionary`; a descriptor is a close-on-exec duplicate that belongs to
// the receiver; an endpoint is a new object released by FreeReceivedXPCData. Names not among the
// keys are ignored.
void GetXPCDictionary(const platform::ipc::Dictionary& dictionary,
                      const LList<LXPCDictionaryKeyListable>& receiveKeys, LList<LXPCDataListable>& items);

// Frees items made by GetXPCDictionary, giving back the endpoint objects they hold.
void FreeReceivedXPCData(LList<LXPCDataListable>& items);
