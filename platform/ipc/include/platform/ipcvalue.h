// Typed values and dictionaries carried by messages between our processes, and the frame format
// that puts them on a socket.
//
// A dictionary maps text keys (unique, compared exactly) to typed values: bool, signed and unsigned
// 64-bit integers, double, date, bytes, 16-byte uuid, text, an open file descriptor, an endpoint
// (the address of a listener another process may connect to) or a nested dictionary. A dictionary
// owns the descriptors it holds: they are closed when it goes, and a copy holds duplicates.
//
// Frame layout (all integers little-endian):
//   u32 length of what follows (at most kMaxFrameSize)
//   u8  kind (1 message, 2 message that wants a reply, 3 reply)
//   u64 serial (the sender's number of the message; for a reply, the serial it answers)
//   u8  number of descriptors passed with the frame (at most kMaxFrameFds)
//   dictionary: u32 entry count, then per entry: u16 key length, key bytes, u8 type, value
// Values: bool u8 (0/1); int64, uint64, date i64/u64; double IEEE-754 binary64; bytes, text and
// endpoint u32 length + bytes; uuid 16 bytes; descriptor u8 index into the frame's descriptors;
// dictionary a nested dictionary body (at most kMaxDepth levels in all).
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::ipc {

// Limits every decoder checks before it reads or allocates.
constexpr std::uint32_t kMaxFrameSize = 16u * 1024u * 1024u;  // bytes after the length prefix
constexpr unsigned kMaxFrameFds = 32;
constexpr unsigned kMaxDepth = 8;          // the outermost dictionary is level 1
constexpr std::size_t kMaxKeyLength = 1024;
constexpr std::uint32_t kMaxEntries = 65536;  // entries of all levels of one frame

// An owned file descriptor, closed when the object goes. Move-only.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept
    {
        if (this != &o) {
            Reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fd_; }
    bool IsValid() const { return fd_ >= 0; }
    int Release() { return std::exchange(fd_, -1); }
    void Reset(int fd = -1);
    // A close-on-exec duplicate (invalid when this is invalid or dup fails).
    UniqueFd Duplicate() const;

private:
    int fd_ = -1;
};

// Where a listener can be reached: the path of its socket.
struct Endpoint {
    std::string path;
    bool IsValid() const { return !path.empty(); }
    bool operator==(const Endpoint&) const = default;
};

enum class ValueType : std::uint8_t {
    None = 0,
    Bool = 1,
    Int64 = 2,
    UInt64 = 3,
    Double = 4,
    Date = 5,  // signed nanoseconds since 1970
    Data = 6,
    Uuid = 7,
    String = 8,
    Fd = 9,
    Endpoint = 10,
    Dictionary = 11,
};

class Dictionary;

class Value {
public:
    Value() = default;
    ~Value();
    Value(const Value& o);
    Value& operator=(const Value& o);
    Value(Value&&) noexcept;
    Value& operator=(Value&&) noexcept;

    static Value Bool(bool b);
    static Value Int64(std::int64_t v);
    static Value UInt64(std::uint64_t v);
    static Value Double(double d);
    static Value Date(std::int64_t nanoseconds);
    static Value Data(const void* bytes, std::size_t length);
    static Value Uuid(const std::array<std::uint8_t, 16>& bytes);
    static Value String(std::string text);
    // Takes ownership of fd.
    static Value Fd(UniqueFd fd);
    // A close-on-exec duplicate of fd; the caller keeps fd.
    static Value FdCopy(int fd);
    static Value EndpointOf(const Endpoint& e);
    static Value DictionaryOf(Dictionary d);

    ValueType Type() const { return type_; }
    bool AsBool() const { return integer_ != 0; }
    std::int64_t AsInt64() const { return integer_; }
    std::uint64_t AsUInt64() const { return static_cast<std::uint64_t>(integer_); }
    double AsDouble() const { return double_; }
    // Bytes of Data, the 16 bytes of Uuid, the text of String, the path of Endpoint.
    const std::string& Bytes() const { return bytes_; }
    int AsFd() const { return fd_.Get(); }
    Endpoint AsEndpoint() const { return Endpoint{bytes_}; }
    const Dictionary* AsDictionary() const { return dict_.get(); }

    bool operator==(const Value& o) const;  // descriptors compare by the file they refer to

private:
    ValueType type_ = ValueType::None;
    std::int64_t integer_ = 0;
    double double_ = 0;
    std::string bytes_;
    UniqueFd fd_;
    std::unique_ptr<Dictionary> dict_;
};

class Dictionary {
public:
    using Entry = std::pair<std::string, Value>;

    // Sets key to value, replacing an earlier value of the key.
    void Set(const std::string& key, Value value);
    // The value of key, or null.
    const Value* Find(const std::string& key) const;
    bool Remove(const std::string& key);
    std::size_t Count() const { return entries_.size(); }
    bool IsEmpty() const { return entries_.empty(); }
    const std::vector<Entry>& Entries() const { return entries_; }
    void Clear() { entries_.clear(); }

    bool operator==(const Dictionary& o) const;  // same keys with equal values, in any order

private:
    friend class FrameDecoder;
    std::vector<Entry> entries_;
};

enum class FrameKind : std::uint8_t { Message = 1, Request = 2, Reply = 3 };

struct Frame {
    FrameKind kind = FrameKind::Message;
    std::uint64_t serial = 0;
    Dictionary body;
};

// Encodes a whole frame, length prefix included, into `bytes`; `fds` receives the descriptors to
// pass with it, in index order (borrowed from the dictionary, not duplicated). False (and nothing
// usable) when the frame would exceed kMaxFrameSize, kMaxFrameFds or kMaxDepth, or a key is empty
// or longer than kMaxKeyLength.
bool EncodeFrame(const Frame& frame, std::vector<std::uint8_t>& bytes, std::vector<int>& fds);
bool EncodeFrame(FrameKind kind, std::uint64_t serial, const Dictionary& body,
                 std::vector<std::uint8_t>& bytes, std::vector<int>& fds);

// The head of a message frame (kind Message) whose body is one data entry: everything up to the
// data's bytes, which follow it on the wire. Written into `out` (room for `cap` bytes) without
// allocating; the head's size, or 0 when it does not fit, the key is empty or too long, or the
// frame would exceed kMaxFrameSize. The head and the data together equal EncodeFrame's bytes for
// that message.
constexpr std::size_t kDataFrameHeadFixed = 4 + 1 + 8 + 1 + 4 + 2 + 1 + 4;
std::size_t EncodeDataFrameHead(std::uint64_t serial, const char* key, std::size_t keyLength,
                                std::size_t dataSize, std::uint8_t* out, std::size_t cap);

// Whether the bytes that follow a frame's length prefix are a message of one data entry under
// `key` (what EncodeDataFrameHead heads); if so `data` and `size` give its bytes within them.
bool FindDataFrame(const std::uint8_t* payload, std::size_t length, const std::string& key,
                   const std::uint8_t*& data, std::size_t& size);

// Decodes the bytes that follow a frame's length prefix. `fds` are the descriptors that arrived
// with the frame; they are consumed whatever the outcome: those the frame refers to move into its
// dictionary, the rest are closed. False for anything malformed: a length or count running past
// the end, an unknown type or kind, a duplicate key, nesting deeper than kMaxDepth, a descriptor
// index out of range or used twice, a descriptor count that differs from the descriptors given,
// more than kMaxEntries entries, text holding a NUL byte, bytes left over.
bool DecodeFramePayload(const std::uint8_t* data, std::size_t size, std::vector<UniqueFd>& fds,
                        Frame& frame);

// Reads the length prefix of a frame (4 bytes, little-endian).
std::uint32_t ReadFrameLength(const std::uint8_t* prefix);

}  // namespace platform::ipc
