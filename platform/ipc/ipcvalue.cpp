/*
 * Builds, copies and compares the typed values and key/value dictionaries of the IPC layer, along
 * with the owner of the file descriptors they carry. A factory sets the type tag and fills the one
 * storage member that type uses; several types share a member, so the tag decides how it is read.
 * Copies are deep: a nested dictionary is cloned and a descriptor is duplicated. Values and
 * dictionaries recurse into each other when copied and when compared.
 */
#include <platform/ipcvalue.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace platform::ipc {

void UniqueFd::Reset(int fd)
{
    // Resetting to the descriptor already held must not close it, or fd_ would name a closed
    // descriptor.
    if (fd_ >= 0 && fd_ != fd)
        ::close(fd_);
    fd_ = fd;
}

UniqueFd UniqueFd::Duplicate() const
{
    if (fd_ < 0)
        return UniqueFd();
    // The duplicate is close-on-exec from the moment it exists, so a program started by another
    // thread cannot inherit it. If fcntl fails, its -1 makes an empty UniqueFd.
    return UniqueFd(::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
}

Value::~Value() = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(Value&&) noexcept = default;

Value::Value(const Value& o)
    : type_(o.type_), integer_(o.integer_), double_(o.double_), bytes_(o.bytes_),
      fd_(o.fd_.Duplicate()), dict_(o.dict_ ? std::make_unique<Dictionary>(*o.dict_) : nullptr)
{
}

Value& Value::operator=(const Value& o)
{
    if (this != &o) {
        // The copy is made first, so an exception while copying leaves this value as it was.
        Value copy(o);
        *this = std::move(copy);
    }
    return *this;
}

Value Value::Bool(bool b)
{
    Value v;
    v.type_ = ValueType::Bool;
    v.integer_ = b ? 1 : 0;
    return v;
}

Value Value::Int64(std::int64_t i)
{
    Value v;
    v.type_ = ValueType::Int64;
    v.integer_ = i;
    return v;
}

Value Value::UInt64(std::uint64_t u)
{
    Value v;
    v.type_ = ValueType::UInt64;
    // The bits are kept in the signed member: 18446744073709551615 is stored as -1, and casting
    // back gives the original number.
    v.integer_ = static_cast<std::int64_t>(u);
    return v;
}

Value Value::Double(double d)
{
    Value v;
    v.type_ = ValueType::Double;
    v.double_ = d;
    return v;
}

Value Value::Date(std::int64_t nanoseconds)
{
    Value v;
    v.type_ = ValueType::Date;
    v.integer_ = nanoseconds;
    return v;
}

Value Value::Data(const void* bytes, std::size_t length)
{
    Value v;
    v.type_ = ValueType::Data;
    // With length 0 the pointer is not touched, so it may be null.
    if (length)
        v.bytes_.assign(static_cast<const char*>(bytes), length);
    return v;
}

Value Value::Uuid(const std::array<std::uint8_t, 16>& bytes)
{
    Value v;
    v.type_ = ValueType::Uuid;
    v.bytes_.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return v;
}

Value Value::String(std::string text)
{
    Value v;
    v.type_ = ValueType::String;
    v.bytes_ = std::move(text);
    return v;
}

Value Value::Fd(UniqueFd fd)
{
    Value v;
    v.type_ = ValueType::Fd;
    v.fd_ = std::move(fd);
    return v;
}

Value Value::FdCopy(int fd)
{
    // The caller keeps its own descriptor; the value owns a duplicate, or -1 when fd is negative
    // or cannot be duplicated.
    return Fd(UniqueFd(fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1));
}

Value Value::EndpointOf(const Endpoint& e)
{
    Value v;
    v.type_ = ValueType::Endpoint;
    v.bytes_ = e.path;
    return v;
}

Value Value::DictionaryOf(Dictionary d)
{
    Value v;
    v.type_ = ValueType::Dictionary;
    v.dict_ = std::make_unique<Dictionary>(std::move(d));
    return v;
}

bool Value::operator==(const Value& o) const
{
    if (type_ != o.type_)
        return false;
    switch (type_) {
    case ValueType::None:
        return true;
    case ValueType::Bool:
    case ValueType::Int64:
    case ValueType::UInt64:
    case ValueType::Date:
        return integer_ == o.integer_;
    case ValueType::Double:
        // Bits are compared, not numbers: a NaN equals an identical NaN, while 0.0 and -0.0
        // differ.
        return std::memcmp(&double_, &o.double_, sizeof double_) == 0;
    case ValueType::Data:
    case ValueType::Uuid:
    case ValueType::String:
    case ValueType::Endpoint:
        return bytes_ == o.bytes_;
    case ValueType::Fd: {
        struct stat a, b;
        if (fd_.Get() < 0 || o.fd_.Get() < 0)
            return fd_.Get() == o.fd_.Get();
        // Two descriptor numbers are equal when device and inode match, so a duplicate equals its
        // source. A failing fstat makes the values unequal.
        return ::fstat(fd_.Get(), &a) == 0 && ::fstat(o.fd_.Get(), &b) == 0 &&
               a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }
    case ValueType::Dictionary:
        if (!dict_ || !o.dict_)
            return dict_ == o.dict_;
        return *dict_ == *o.dict_;
    }
    return false;
}

void Dictionary::Set(const std::string& key, Value value)
{
    // A key already present keeps its position and only its value is replaced, so Set never makes
    // a duplicate key.
    for (auto& e : entries_) {
        if (e.first == key) {
            e.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(key, std::move(value));
}

const Value* Dictionary::Find(const std::string& key) const
{
    for (const auto& e : entries_)
        if (e.first == key)
            return &e.second;
    return nullptr;
}

bool Dictionary::Remove(const std::string& key)
{
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.first == key; });
    if (it == entries_.end())
        return false;
    entries_.erase(it);
    return true;
}

bool Dictionary::operator==(const Dictionary& o) const
{
    if (entries_.size() != o.entries_.size())
        return false;
    // Order does not matter: {a, b} equals {b, a}. With equal sizes and unique keys, checking one
    // side against the other is enough.
    for (const auto& e : entries_) {
        const Value* other = o.Find(e.first);
        if (!other || !(*other == e.second))
            return false;
    }
    return true;
}

}  // namespace platform::ipc
