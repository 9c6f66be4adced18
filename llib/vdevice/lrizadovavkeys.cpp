/*
 * Builds the key/value items that the audio messages carry. Each public builder starts from Item,
 * which copies the key name and finds its type in the two key tables, and then fills in the value
 * field that suits the type. Numbers, addresses, descriptors and objects share nValue, so the type
 * taken from the key decides how a reader must interpret it.
 */
#include <llib/vdevice/lrizadovavkeys.h>

#include <cstring>

// The entry with the empty name ends the table: LRIZAdovavKeyType walks until it meets one, so new
// keys go before it.
const LXPCDictionaryKey arRIZAdovavTxKeys[10] = {
    {"NEW_ENDPOINT", LXPCDataTypeXPCObject},
    {"CLOSE_ENDPOINT", LXPCDataTypeBool},
    {"REQUEST_ENDPOINT", LXPCDataTypeBool},
    {"AUDIO_DATA", LXPCDataTypeData},
    {"LOAD_DRIVER", LXPCDataTypeString},
    {"START_RECORDING", LXPCDataTypeBool},
    {"STOP_RECORDING", LXPCDataTypeBool},
    {"VOLUME_CHANGED", LXPCDataTypeDouble},
    {"AUDIO_CHANNEL", LXPCDataTypeFileDescriptor},
    {"", LXPCDataTypeNone},
};

const LXPCDictionaryKey arRIZAdovavRxKeys[10] = {
    {"NEW_ENDPOINT_REPLY", LXPCDataTypeBool},
    {"CLOSE_ENDPOINT_REPLY", LXPCDataTypeBool},
    {"SEND_ENDPOINT", LXPCDataTypeXPCObject},
    {"AUDIO_DATA", LXPCDataTypeData},
    {"LOAD_DRIVER_REPLY", LXPCDataTypeBool},
    {"START_RECORDING", LXPCDataTypeBool},
    {"STOP_RECORDING", LXPCDataTypeBool},
    {"VOLUME_CHANGED", LXPCDataTypeDouble},
    {"AUDIO_CHANNEL", LXPCDataTypeFileDescriptor},
    {"", LXPCDataTypeNone},
};

// Searches the Tx table first, then Rx. Names found in both, such as AUDIO_DATA, have the same
// type in each, so the order doesn't change the result. Unknown keys give LXPCDataTypeNone.
LXPCDataType LRIZAdovavKeyType(char const* key)
{
    if (!key || !key[0])
        return LXPCDataTypeNone;
    for (const LXPCDictionaryKey* table : {arRIZAdovavTxKeys, arRIZAdovavRxKeys})
        for (const LXPCDictionaryKey* k = table; k->szName[0]; ++k)
            if (std::strcmp(k->szName, key) == 0)
                return static_cast<LXPCDataType>(k->nType);
    return LXPCDataTypeNone;
}

namespace {

LXPCData Item(char const* key)
{
    LXPCData d;
    std::size_t n = key ? std::strlen(key) : 0;
    // Longer names are cut: a key of 300 characters keeps 259, and the terminator goes to index
    // 259. A null key becomes an empty name.
    if (n > 259)
        n = 259;
    if (n)
        std::memcpy(d.szName, key, n);
    d.szName[n] = 0;
    // Looked up from the stored copy, so a name that was cut is typed by what remains of it.
    d.nType = LRIZAdovavKeyType(d.szName);
    return d;
}

std::int64_t PointerValue(void const* p)
{
    return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(p));
}

}  // namespace

LXPCData LRIZAdovavBoolItem(char const* key, bool value)
{
    LXPCData d = Item(key);
    d.nValue = value ? 1 : 0;
    return d;
}

LXPCData LRIZAdovavDoubleItem(char const* key, double value)
{
    LXPCData d = Item(key);
    d.dValue = value;
    return d;
}

// Only the address and length are stored, so the bytes must stay valid for as long as the item is
// used.
LXPCData LRIZAdovavDataItem(char const* key, void const* bytes, std::uint64_t length)
{
    LXPCData d = Item(key);
    d.nValue = PointerValue(bytes);
    d.nLength = length;
    return d;
}

LXPCData LRIZAdovavStringItem(char const* key, char const* text)
{
    LXPCData d = Item(key);
    d.nValue = PointerValue(text);
    return d;
}

LXPCData LRIZAdovavFdItem(char const* key, int fd)
{
    LXPCData d = Item(key);
    d.nValue = fd;
    return d;
}

LXPCData LRIZAdovavObjectItem(char const* key, LXPCObject* object)
{
    LXPCData d = Item(key);
    d.nValue = object ? object->AsItemValue() : 0;
    return d;
}
