/*
 * Translates between lists of typed items and platform dictionaries, with key lists deciding which
 * fields pass and as what type. Sending walks the items and looks up each key, while receiving
 * walks the keys and looks up each field; whatever has no key is dropped silently. Received data,
 * UUIDs and strings point into the dictionary, so the items must not be used after it is gone, and
 * FreeReceivedXPCData ends their use. Endpoints travel in a reference-counted wrapper.
 */
#include <llib/ipc/lxpcdata.h>

#include <fcntl.h>

#include <array>
#include <cstring>

using platform::ipc::Dictionary;
using platform::ipc::Value;
using platform::ipc::ValueType;

LXPCObject* LXPCObject::CreateEndpoint(const platform::ipc::Endpoint& endpoint)
{
    return new LXPCObject(endpoint);
}

LXPCObject* LXPCObject::Retain()
{
    nRefs.fetch_add(1);
    return this;
}

// fetch_sub returns the count before the subtraction, so exactly one caller sees 1 and deletes the
// object. A caller must not touch it after giving up its reference.
void LXPCObject::Release()
{
    if (nRefs.fetch_sub(1) == 1)
        delete this;
}

namespace {

// Keys and items are cut at the same 259 bytes, so a 300-byte name still finds its key.
void CopyName(char* out, const char* name)
{
    std::size_t n = name ? std::strlen(name) : 0;
    if (n > 259)
        n = 259;
    if (n)
        std::memcpy(out, name, n);
    out[n] = 0;
}

// Compares exactly, including case, unlike the connection names.
const LXPCDictionaryKeyListable* FindKey(const LList<LXPCDictionaryKeyListable>& keys, const char* name)
{
    for (const LXPCDictionaryKeyListable* k = keys.head; k; k = k->next)
        if (std::strcmp(k->szName, name) == 0)
            return k;
    return nullptr;
}

// Signed and unsigned integers stay distinct: a key declared as Int64 does not accept a UInt64
// value.
ValueType WireType(std::int32_t type)
{
    switch (type) {
    case LXPCDataTypeBool:
        return ValueType::Bool;
    case LXPCDataTypeInt64:
        return ValueType::Int64;
    case LXPCDataTypeUInt64:
        return ValueType::UInt64;
    case LXPCDataTypeDouble:
        return ValueType::Double;
    case LXPCDataTypeDate:
        return ValueType::Date;
    case LXPCDataTypeData:
        return ValueType::Data;
    case LXPCDataTypeUUID:
        return ValueType::Uuid;
    case LXPCDataTypeString:
        return ValueType::String;
    case LXPCDataTypeFileDescriptor:
        return ValueType::Fd;
    case LXPCDataTypeXPCObject:
        return ValueType::Endpoint;
    default:
        return ValueType::None;
    }
}

}  // namespace

// For data, strings and UUIDs the value is an address and only that address is stored, so the
// memory behind it must last at least until the dictionary has been filled.
LXPCDataListable* CreateXPCData(const LXPCDictionaryKeyListable& key, long value, unsigned long length)
{
    auto* item = new LXPCDataListable();
    CopyName(item->szName, key.szName);
    item->nType = key.nType;
    item->nValue = value;
    item->nLength = length;
    return item;
}

// Doubles have their own field, dValue, and do not pass through the integer nValue.
LXPCDataListable* CreateXPCDataDouble(const LXPCDictionaryKeyListable& key, double value)
{
    auto* item = new LXPCDataListable();
    CopyName(item->szName, key.szName);
    item->nType = key.nType;
    item->dValue = value;
    return item;
}

void SetXPCDictionary(Dictionary& dictionary, const LList<LXPCDictionaryKeyListable>& sendKeys,
                      const LList<LXPCDataListable>& items)
{
    for (const LXPCDataListable* item = items.head; item; item = item->next) {
        const LXPCDictionaryKeyListable* key = FindKey(sendKeys, item->szName);
        if (!key)
            continue;
        const void* p = item->Pointer();
        // The type comes from the registered key, not from the item. An item whose value cannot be
        // used is left out of the dictionary.
        switch (key->nType) {
        case LXPCDataTypeBool:
            dictionary.Set(item->szName, Value::Bool(item->nValue != 0));
            break;
        case LXPCDataTypeInt64:
            dictionary.Set(item->szName, Value::Int64(item->nValue));
            break;
        case LXPCDataTypeUInt64:
            dictionary.Set(item->szName, Value::UInt64(static_cast<std::uint64_t>(item->nValue)));
            break;
        case LXPCDataTypeDouble:
            dictionary.Set(item->szName, Value::Double(item->dValue));
            break;
        case LXPCDataTypeDate:
            dictionary.Set(item->szName, Value::Date(item->nValue));
            break;
        case LXPCDataTypeData:
            // An empty block is sent even without a pointer, so the receiver can tell empty from
            // absent. Otherwise null and -1 both mean that there is no data.
            if (item->nLength == 0)
                dictionary.Set(item->szName, Value::Data(nullptr, 0));
            else if (p && item->nValue != -1)
                dictionary.Set(item->szName, Value::Data(p, item->nLength));
            break;
        case LXPCDataTypeUUID:
            if (p && item->nValue != -1) {
                std::array<std::uint8_t, 16> u;
                // Reads exactly 16 bytes whatever nLength says, so the caller must supply that
                // many.
                std::memcpy(u.data(), p, 16);
                dictionary.Set(item->szName, Value::Uuid(u));
            }
            break;
        case LXPCDataTypeString:
            if (p && item->nValue != -1)
                dictionary.Set(item->szName, Value::String(static_cast<const char*>(p)));
            break;
        case LXPCDataTypeFileDescriptor:
            // The range is checked before narrowing to int; 4294967299 would otherwise turn into
            // descriptor 3.
            if (item->nValue >= 0 && item->nValue <= 0x7FFFFFFF) {
                Value v = Value::FdCopy(static_cast<int>(item->nValue));
                // If the descriptor could not be duplicated, the key is left out.
                if (v.AsFd() >= 0)
                    dictionary.Set(item->szName, std::move(v));
            }
            break;
        case LXPCDataTypeXPCObject:
            if (LXPCObject* o = LXPCObject::FromItem(*item))
                dictionary.Set(item->szName, Value::EndpointOf(o->GetEndpoint()));
            break;
        default:
            break;
        }
    }
}

void GetXPCDictionary(const Dictionary& dictionary, const LList<LXPCDictionaryKeyListable>& receiveKeys,
                      LList<LXPCDataListable>& items)
{
    // The key list runs newest first (the reverse of the table); putting each item in front turns
    // the items back into table order.
    for (const LXPCDictionaryKeyListable* key = receiveKeys.head; key; key = key->next) {
        // A missing field or one of another type is skipped, so the receiver may get fewer items
        // than there are keys.
        const Value* v = dictionary.Find(key->szName);
        if (!v || v->Type() != WireType(key->nType))
            continue;
        auto* item = new LXPCDataListable();
        CopyName(item->szName, key->szName);
        item->nType = key->nType;
        switch (key->nType) {
        case LXPCDataTypeBool:
            item->nValue = v->AsBool() ? 1 : 0;
            break;
        // All three share the signed nValue, so a receiver of a UInt64 has to cast it back.
        case LXPCDataTypeInt64:
        case LXPCDataTypeUInt64:
        case LXPCDataTypeDate:
            item->nValue = v->AsInt64();
            break;
        case LXPCDataTypeDouble:
            item->dValue = v->AsDouble();
            break;
        case LXPCDataTypeData:
        case LXPCDataTypeUUID:
        case LXPCDataTypeString:
            // This is an address inside the dictionary's value, not a copy; a receiver that needs
            // the bytes after the callback must copy them.
            item->nValue = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(v->Bytes().c_str()));
            item->nLength = v->Bytes().size();
            break;
        // The item is delivered even when the duplicate fails, with -1 as its value.
        case LXPCDataTypeFileDescriptor:
            // The descriptor itself stays with the dictionary; the receiver gets a duplicate.
            item->nValue = v->AsFd() >= 0 ? ::fcntl(v->AsFd(), F_DUPFD_CLOEXEC, 0) : -1;
            break;
        case LXPCDataTypeXPCObject:
            // The new wrapper's reference belongs to the item and is given up in
            // FreeReceivedXPCData. A receiver that wants to keep the endpoint must call Retain
            // during the callback.
            item->nValue = LXPCObject::CreateEndpoint(v->AsEndpoint())->AsItemValue();
            break;
        default:
            break;
        }
        items.AddHead(item);
    }
}

void FreeReceivedXPCData(LList<LXPCDataListable>& items)
{
    // The wrappers are released before the list is cleared, because the items hold the only
    // addresses through which they can be reached here.
    for (LXPCDataListable* item = items.head; item; item = item->next)
        if (item->nType == LXPCDataTypeXPCObject)
            if (LXPCObject* o = LXPCObject::FromItem(*item))
                o->Release();
    items.Clear();
}
