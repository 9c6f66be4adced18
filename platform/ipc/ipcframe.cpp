/*
 * Turns message frames into little-endian bytes plus a separate list of file descriptors, and back
 * again. EncodeFrame writes a header, walks the body with EncodeDictionary, then patches in the
 * length and descriptor count. DecodeFramePayload takes the payload without its 4-byte length,
 * which ReadFrameLength can read, and lets FrameDecoder rebuild the body. EncodeDataFrameHead and
 * FindDataFrame are a shortcut for a message with a single data entry, so their hand-laid layout
 * must stay equal to the general one. Inside the bytes a descriptor is just an index into the
 * list.
 */
#include <platform/ipcvalue.h>

#include <cstring>
#include <unordered_set>

namespace platform::ipc {

namespace {

// Appends to the caller's vector by reference, so that vector must outlive the writer, and Size()
// counts everything already in it.
class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}
    void U8(std::uint8_t v) { out_.push_back(v); }
    void U16(std::uint16_t v) { Le(v, 2); }
    void U32(std::uint32_t v) { Le(v, 4); }
    void U64(std::uint64_t v) { Le(v, 8); }
    void Bytes(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const std::uint8_t*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    std::size_t Size() const { return out_.size(); }

private:
    // Lowest byte first whatever the host order: v = 0x1234 with n = 2 appends 0x34, then 0x12.
    void Le(std::uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::vector<std::uint8_t>& out_;
};

// Frame size limit counted as the encoder goes, so an oversized message stops early instead of
// building a huge buffer first.
constexpr std::size_t kPrefix = 4;

// Writes the entry count, then key length, key, type byte and value for each entry. A false return
// leaves partial output in w and fds, which EncodeFrame clears. The top level is depth 1.
bool EncodeDictionary(const Dictionary& d, Writer& w, std::vector<int>& fds, unsigned depth)
{
    if (depth > kMaxDepth)
        return false;
    w.U32(static_cast<std::uint32_t>(d.Count()));
    for (const auto& [key, value] : d.Entries()) {
        if (key.empty() || key.size() > kMaxKeyLength)
            return false;
        w.U16(static_cast<std::uint16_t>(key.size()));
        w.Bytes(key.data(), key.size());
        w.U8(static_cast<std::uint8_t>(value.Type()));
        switch (value.Type()) {
        // An empty value has no wire form; ReadValue refuses this type as well.
        case ValueType::None:
            return false;
        case ValueType::Bool:
            w.U8(value.AsBool() ? 1 : 0);
            break;
        // These three share one 8-byte form, and only the type byte tells the reader which kind to
        // rebuild.
        case ValueType::Int64:
        case ValueType::UInt64:
        case ValueType::Date:
            w.U64(value.AsUInt64());
            break;
        case ValueType::Double: {
            std::uint64_t bits;
            double dv = value.AsDouble();
            std::memcpy(&bits, &dv, sizeof bits);
            w.U64(bits);
            break;
        }
        case ValueType::Uuid:
            // No length is written for a UUID, so any other size would shift everything after it
            // for the reader.
            if (value.Bytes().size() != 16)
                return false;
            w.Bytes(value.Bytes().data(), 16);
            break;
        case ValueType::Data:
        case ValueType::String:
        case ValueType::Endpoint:
            // Checked before the copy, so an oversized value is never appended and the size fits
            // the 32-bit length field.
            if (value.Bytes().size() > kMaxFrameSize)
                return false;
            // Text with an embedded NUL is refused here because ReadValue rejects it too; Data may
            // hold any byte.
            if (value.Type() != ValueType::Data &&
                value.Bytes().find('\0') != std::string::npos)
                return false;
            w.U32(static_cast<std::uint32_t>(value.Bytes().size()));
            w.Bytes(value.Bytes().data(), value.Bytes().size());
            break;
        case ValueType::Fd:
            if (value.AsFd() < 0 || fds.size() >= kMaxFrameFds)
                return false;
            // The index is the position the descriptor is about to take. fds is shared by all
            // nesting levels, so one descriptor at the top followed by one in a nested dictionary
            // get 0 and 1.
            w.U8(static_cast<std::uint8_t>(fds.size()));
            fds.push_back(value.AsFd());
            break;
        case ValueType::Dictionary:
            if (!value.AsDictionary() ||
                !EncodeDictionary(*value.AsDictionary(), w, fds, depth + 1))
                return false;
            break;
        }
        // Size() includes the length prefix while the limit does not, hence the added kPrefix.
        if (w.Size() > kPrefix + kMaxFrameSize)
            return false;
    }
    return true;
}

}  // namespace

// Needs four readable bytes at p. Each byte is widened before shifting, since a top byte of 0x80
// or more shifted by 24 would not fit a signed int. Bytes 00 01 00 00 give 256.
std::uint32_t ReadFrameLength(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

bool EncodeFrame(const Frame& frame, std::vector<std::uint8_t>& bytes, std::vector<int>& fds)
{
    return EncodeFrame(frame.kind, frame.serial, frame.body, bytes, fds);
}

// Both outputs are emptied first and are empty again after a failure. The descriptors in fds are
// plain numbers taken from body without duplication here, so body must keep them open until they
// have been sent.
bool EncodeFrame(FrameKind kind, std::uint64_t serial, const Dictionary& body,
                 std::vector<std::uint8_t>& bytes, std::vector<int>& fds)
{
    bytes.clear();
    fds.clear();
    Writer w(bytes);
    w.U32(0);  // filled in below
    w.U8(static_cast<std::uint8_t>(kind));
    w.U64(serial);
    // The number of descriptors is known only after the body has been walked, so its place is
    // remembered and a zero holds it.
    std::size_t fdCountAt = w.Size();
    w.U8(0);
    if (!EncodeDictionary(body, w, fds, 1) || bytes.size() - kPrefix > kMaxFrameSize) {
        bytes.clear();
        fds.clear();
        return false;
    }
    // The length leaves out its own four bytes. An empty body makes 4 + 1 + 8 + 1 + 4 = 18 bytes,
    // so the length is 14.
    std::uint32_t length = static_cast<std::uint32_t>(bytes.size() - kPrefix);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(length >> (8 * i));
    bytes[fdCountAt] = static_cast<std::uint8_t>(fds.size());
    return true;
}

// Writes everything up to the data bytes, which the caller sends right after it, so large data
// need not be copied into a frame. Returns the bytes written, or 0 if an argument is out of range
// or out is too small. The fields besides the key add up to 25 bytes, so a 3-byte key gives 28.
std::size_t EncodeDataFrameHead(std::uint64_t serial, const char* key, std::size_t keyLength,
                                std::size_t dataSize, std::uint8_t* out, std::size_t cap)
{
    const std::size_t head = kDataFrameHeadFixed + keyLength;
    if (!key || keyLength == 0 || keyLength > kMaxKeyLength || head > cap ||
        dataSize > kMaxFrameSize || head - kPrefix + dataSize > kMaxFrameSize)
        return 0;
    std::size_t at = 0;
    auto le = [&](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            out[at++] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    le(head - kPrefix + dataSize, 4);
    out[at++] = static_cast<std::uint8_t>(FrameKind::Message);
    le(serial, 8);
    out[at++] = 0;  // no descriptors
    le(1, 4);       // one entry
    le(keyLength, 2);
    std::memcpy(out + at, key, keyLength);
    at += keyLength;
    out[at++] = static_cast<std::uint8_t>(ValueType::Data);
    le(dataSize, 4);
    return at;
}

// Recognises a message whose only entry is Data under the given key, without building a
// Dictionary. False means only that the payload does not have this shape, and data and size are
// then untouched. On success data points into payload and lives no longer than it.
bool FindDataFrame(const std::uint8_t* payload, std::size_t length, const std::string& key,
                   const std::uint8_t*& data, std::size_t& size)
{
    const std::size_t head = kDataFrameHeadFixed - kPrefix + key.size();
    if (key.empty() || key.size() > kMaxKeyLength || length < head)
        return false;
    // kind, serial, descriptor count, entry count, key length, key, type, data length
    std::size_t at = 0;
    if (payload[at] != static_cast<std::uint8_t>(FrameKind::Message))
        return false;
    // Steps over kind and serial to the descriptor count at offset 9. The entry count then starts
    // at offset 10 and the key length at 14.
    at += 1 + 8;
    const std::size_t keyLength = payload[at + 5] | payload[at + 6] << 8;
    if (payload[at] != 0 || ReadFrameLength(payload + at + 1) != 1 || keyLength != key.size())
        return false;
    at += 1 + 4 + 2;
    if (std::memcmp(payload + at, key.data(), key.size()) != 0)
        return false;
    at += key.size();
    // The stated data length must equal all that remains, so a short or overlong payload does not
    // match.
    if (payload[at] != static_cast<std::uint8_t>(ValueType::Data) ||
        ReadFrameLength(payload + at + 1) != length - head)
        return false;
    data = payload + head;
    size = length - head;
    return true;
}

// Reads a frame body. Every length and count is checked against the bytes still unread before
// anything is read or allocated.
class FrameDecoder {
public:
    // used_ is sized once from fds, so the list must not change size while decoding.
    FrameDecoder(const std::uint8_t* data, std::size_t size, std::vector<UniqueFd>& fds)
        : p_(data), left_(size), fds_(fds), used_(fds.size(), false)
    {
    }

    bool Decode(Frame& frame)
    {
        std::uint8_t kind, fdCount;
        std::uint64_t serial;
        if (!U8(kind) || !U64(serial) || !U8(fdCount))
            return false;
        // The range check comes before the cast to FrameKind, and the stated count must equal the
        // number of descriptors that actually arrived.
        if (kind < 1 || kind > 3 || fdCount != fds_.size())
            return false;
        frame.kind = static_cast<FrameKind>(kind);
        frame.serial = serial;
        frame.body.Clear();
        // Bytes left over after the body make the whole frame invalid.
        return Dict(frame.body, 1) && left_ == 0;
    }

private:
    bool Dict(Dictionary& d, unsigned depth)
    {
        if (depth > kMaxDepth)
            return false;
        // The count is tested before reserve(), so a false one cannot cause a large allocation:
        // with 12 bytes left, 12 / 5 = 2, and a count of 3 is refused.
        std::uint32_t count;
        if (!U32(count))
            return false;
        // The smallest entry takes 5 bytes (key length, a one-byte key, type, one value byte).
        if (count > left_ / 5 || count > kMaxEntries - entries_)
            return false;
        // Charged before the entries are read, so nested dictionaries draw on what remains, and
        // entries_ never passes kMaxEntries, which keeps the subtraction above from wrapping.
        entries_ += count;
        std::unordered_set<std::string> keys;
        keys.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint16_t keyLength;
            if (!U16(keyLength) || keyLength == 0 || keyLength > kMaxKeyLength || keyLength > left_)
                return false;
            std::string key(reinterpret_cast<const char*>(p_), keyLength);
            Skip(keyLength);
            Value value;
            if (!ReadValue(value, depth))
                return false;
            // Entries are appended directly to the list below, so this set is what keeps keys
            // unique within one dictionary. It stores a copy because key is moved afterwards.
            if (!keys.insert(key).second)
                return false;
            d.entries_.emplace_back(std::move(key), std::move(value));
        }
        return true;
    }

    // An unknown type byte matches no case and ends in the final return false. v is assigned only
    // once the value has been read in full.
    bool ReadValue(Value& v, unsigned depth)
    {
        std::uint8_t type;
        if (!U8(type))
            return false;
        switch (static_cast<ValueType>(type)) {
        case ValueType::Bool: {
            std::uint8_t b;
            if (!U8(b) || b > 1)
                return false;
            v = Value::Bool(b != 0);
            return true;
        }
        case ValueType::Int64:
        case ValueType::UInt64:
        case ValueType::Date:
        case ValueType::Double: {
            std::uint64_t u;
            if (!U64(u))
                return false;
            if (type == std::uint8_t(ValueType::Int64)) {
                v = Value::Int64(static_cast<std::int64_t>(u));
            } else if (type == std::uint8_t(ValueType::UInt64)) {
                v = Value::UInt64(u);
            } else if (type == std::uint8_t(ValueType::Date)) {
                v = Value::Date(static_cast<std::int64_t>(u));
            } else {
                double d;
                std::memcpy(&d, &u, sizeof d);
                v = Value::Double(d);
            }
            return true;
        }
        case ValueType::Uuid: {
            if (left_ < 16)
                return false;
            std::array<std::uint8_t, 16> u;
            std::memcpy(u.data(), p_, 16);
            Skip(16);
            v = Value::Uuid(u);
            return true;
        }
        case ValueType::Data:
        case ValueType::String:
        case ValueType::Endpoint: {
            std::uint32_t n;
            if (!U32(n) || n > left_)
                return false;
            const char* s = reinterpret_cast<const char*>(p_);
            if (type != std::uint8_t(ValueType::Data) && std::memchr(s, 0, n))
                return false;
            if (type == std::uint8_t(ValueType::Data))
                v = Value::Data(s, n);
            else if (type == std::uint8_t(ValueType::String))
                v = Value::String(std::string(s, n));
            else
                v = Value::EndpointOf(Endpoint{std::string(s, n)});
            Skip(n);
            return true;
        }
        case ValueType::Fd: {
            std::uint8_t index;
            // Each descriptor can be claimed once; a second entry with the same index would get
            // one that was already moved away.
            if (!U8(index) || index >= fds_.size() || used_[index])
                return false;
            used_[index] = true;
            v = Value::Fd(std::move(fds_[index]));
            return true;
        }
        case ValueType::Dictionary: {
            Dictionary nested;
            if (!Dict(nested, depth + 1))
                return false;
            v = Value::DictionaryOf(std::move(nested));
            return true;
        }
        case ValueType::None:
            break;
        }
        return false;
    }

    bool U8(std::uint8_t& v)
    {
        if (left_ < 1)
            return false;
        v = *p_;
        Skip(1);
        return true;
    }
    bool U16(std::uint16_t& v)
    {
        if (left_ < 2)
            return false;
        v = static_cast<std::uint16_t>(p_[0] | p_[1] << 8);
        Skip(2);
        return true;
    }
    bool U32(std::uint32_t& v)
    {
        if (left_ < 4)
            return false;
        v = ReadFrameLength(p_);
        Skip(4);
        return true;
    }
    bool U64(std::uint64_t& v)
    {
        if (left_ < 8)
            return false;
        v = 0;
        // Runs from the last byte down, so p_[0] ends up as the lowest byte.
        for (int i = 7; i >= 0; --i)
            v = v << 8 | p_[i];
        Skip(8);
        return true;
    }
    // Does no check itself: callers must have made sure that n <= left_, or left_ would wrap to a
    // huge value and later bounds checks would pass.
    void Skip(std::size_t n)
    {
        p_ += n;
        left_ -= n;
    }

    const std::uint8_t* p_;
    std::size_t left_;
    std::vector<UniqueFd>& fds_;
    std::vector<bool> used_;
    std::uint32_t entries_ = 0;  // entries of all levels so far
};

// Takes over the descriptors: fds is empty on return whatever the result. After a failure the body
// is empty too, but kind and serial may already have been overwritten.
bool DecodeFramePayload(const std::uint8_t* data, std::size_t size, std::vector<UniqueFd>& fds,
                        Frame& frame)
{
    bool ok = size <= kMaxFrameSize && fds.size() <= kMaxFrameFds;
    if (ok) {
        FrameDecoder decoder(data, size, fds);
        ok = decoder.Decode(frame);
    }
    // Descriptors the frame did not take (or all of them, after a failure) are closed here.
    fds.clear();
    if (!ok)
        frame.body.Clear();
    return ok;
}

}  // namespace platform::ipc
