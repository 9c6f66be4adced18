// The bounded zip reader: central directory, stored and deflated entries, zip64 fields.
#include <llib/doc/lzip.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

// Gives access to the entries of a zip archive held in a file or in the caller's memory. Opening
// finds the end record near the file's tail, follows it to the central directory and turns that
// into a list of entries plus an index from folded names to list positions. Read then takes one
// entry through limit checks, copying or inflating, and a checksum test. Both kinds of source go
// through ReadAt, which holds offsets to the archive's size. Opening must succeed before entries
// can be read, and the total of bytes read counts against a limit until Close. LZipResolvePartName
// stands apart and works on strings alone.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kLocator64Signature = 0x07064b50;
constexpr uint32_t kDirectorySignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint64_t kEndSize = 22;
constexpr uint64_t kMaxComment = 65535;
constexpr uint64_t kMaxDirectory = 64ull << 20;
constexpr uint64_t kChunk = 64 * 1024;

// Values are put together byte by byte, low byte first, so neither alignment nor the host's byte
// order matters: 34 12 gives 0x1234.
uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t U64(const unsigned char* p) { return U32(p) | (static_cast<uint64_t>(U32(p + 4)) << 32); }

// The lookup key of a name: ASCII letters in lower case, a leading "/" dropped.
std::string Fold(const char* name)
{
    // A run of slashes goes as a whole: "//Doc/A.xml" becomes "doc/a.xml".
    while (*name == '/')
        ++name;
    std::string key(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

}  // namespace

LZipArchive::~LZipArchive() { Close(); }

// Returns the object to its unopened state; the destructor, both open methods and a failed parse
// rely on it. Memory given to OpenMemory is dropped, not freed, and error_ stays as it is.
// Resetting totalRead_ gives the next archive a fresh budget.
void LZipArchive::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    memory_ = nullptr;
    size_ = 0;
    directoryOffset_ = 0;
    totalRead_ = 0;
    entries_.clear();
    index_.clear();
}

bool LZipArchive::Fail(const char* text)
{
    error_ = text;
    return false;
}

bool LZipArchive::OpenFile(const char* path)
{
    Close();
    error_.clear();
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the S_ISREG test below
    // then turns such a path away.
    int fd = path ? ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd < 0)
        return Fail("The archive cannot be opened.");
    struct stat st {};
    // The shared lock is taken without waiting, so a file that another process holds under an
    // exclusive flock fails at once. It lasts until Close closes the descriptor.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Fail("The archive cannot be opened.");
    }
    fd_ = fd;
    size_ = static_cast<uint64_t>(st.st_size);
    return ParseOrClose();
}

// Parse can fail halfway, with entries already listed, so a failure closes the archive again and
// leaves just the error text behind.
bool LZipArchive::ParseOrClose()
{
    if (Parse())
        return true;
    std::string keep = error_;
    Close();
    error_ = keep;
    return false;
}

// The bytes are not copied: they must stay valid and unchanged until Close or the next open. Null
// counts as size 0, which Parse refuses.
bool LZipArchive::OpenMemory(const unsigned char* data, uint64_t size)
{
    Close();
    error_.clear();
    memory_ = data;
    size_ = data ? size : 0;
    return ParseOrClose();
}

bool LZipArchive::ReadAt(uint64_t offset, void* buffer, uint64_t n)
{
    // Comparing with the remainder avoids a sum that could wrap: with size 100, offset 90 and n
    // 20, 20 exceeds 10 and the read is refused.
    if (offset > size_ || n > size_ - offset)
        return false;
    if (n == 0)
        return true;
    if (memory_) {
        std::memcpy(buffer, memory_ + offset, n);
        return true;
    }
    auto* p = static_cast<unsigned char*>(buffer);
    // pread may deliver less than asked, so the loop goes on from where it stopped. Zero bytes, as
    // when the file has shrunk since it was opened, is a failure like an error.
    while (n) {
        ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset));
        if (got <= 0)
            return false;
        p += got;
        offset += static_cast<uint64_t>(got);
        n -= static_cast<uint64_t>(got);
    }
    return true;
}

bool LZipArchive::Parse()
{
    if (size_ < kEndSize)
        return Fail("The file is no zip archive.");
    // The end record: the last signature within the comment's reach whose comment fits the file.
    uint64_t tailSize = std::min(size_, kEndSize + kMaxComment);
    std::vector<unsigned char> tail(tailSize);
    uint64_t tailStart = size_ - tailSize;
    if (!ReadAt(tailStart, tail.data(), tailSize))
        return Fail("The archive cannot be read.");
    int64_t found = -1;
    // The scan runs backwards from the last place where a whole record fits: in a 100-byte file it
    // starts at 78. The comment length is tested too, because the signature's bytes may turn up by
    // chance.
    for (int64_t i = static_cast<int64_t>(tailSize - kEndSize); i >= 0; --i) {
        const unsigned char* p = tail.data() + i;
        if (U32(p) == kEndSignature && static_cast<uint64_t>(i) + kEndSize + U16(p + 20) <= tailSize) {
            found = i;
            break;
        }
    }
    if (found < 0)
        return Fail("The file is no zip archive.");
    const unsigned char* end = tail.data() + found;
    uint64_t endOffset = tailStart + static_cast<uint64_t>(found);
    uint64_t disk = U16(end + 4), directoryDisk = U16(end + 6);
    uint64_t count = U16(end + 10), diskCount = U16(end + 8);
    uint64_t directorySize = U32(end + 12), directoryOffset = U32(end + 16);
    uint64_t directoryEnd = endOffset;  // the directory must end where the end records begin
    // A field of all ones means that its real value is in the zip64 end record, reached through
    // the 20-byte locator right before the end record.
    if (count == 0xFFFF || diskCount == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) {
        unsigned char locator[20], end64[56];
        if (endOffset < 20 || !ReadAt(endOffset - 20, locator, 20) || U32(locator) != kLocator64Signature)
            return Fail("The zip64 end record is missing.");
        uint64_t end64Offset = U64(locator + 8);
        // The order matters: end64Offset is known to be no greater than endOffset - 20 before it
        // is subtracted, so the difference cannot wrap. The 56 bytes read must end at or before
        // the locator.
        if (U32(locator + 4) != 0 || U32(locator + 16) > 1 || end64Offset > endOffset - 20 ||
            endOffset - 20 - end64Offset < 56 || !ReadAt(end64Offset, end64, 56) || U32(end64) != kEnd64Signature)
            return Fail("The zip64 end record is damaged.");
        disk = U32(end64 + 16);
        directoryDisk = U32(end64 + 20);
        diskCount = U64(end64 + 24);
        count = U64(end64 + 32);
        directorySize = U64(end64 + 40);
        directoryOffset = U64(end64 + 48);
        directoryEnd = end64Offset;
    }
    if (disk != 0 || directoryDisk != 0 || diskCount != count)
        return Fail("Archives split over several disks are not read.");
    if (directoryOffset > directoryEnd || directorySize > directoryEnd - directoryOffset)
        return Fail("The archive's directory lies outside the file.");
    // A directory record takes at least 46 bytes, so 3 entries need 138. These bounds come before
    // the directory buffer and the entry list are allocated, so a false count cannot ask for huge
    // amounts of memory.
    if (count > limits_.maxEntries || directorySize > kMaxDirectory || count * 46 > directorySize)
        return Fail("The archive's directory is too large or damaged.");
    // Read uses this as the upper bound for entry data.
    directoryOffset_ = directoryOffset;
    std::vector<unsigned char> directory(directorySize);
    if (!ReadAt(directoryOffset, directory.data(), directorySize))
        return Fail("The archive cannot be read.");
    entries_.reserve(count);
    uint64_t at = 0;
    for (uint64_t i = 0; i < count; ++i) {
        // The length check of the previous round keeps at no greater than directorySize, so the
        // subtraction cannot wrap.
        if (directorySize - at < 46 || U32(&directory[at]) != kDirectorySignature)
            return Fail("The archive's directory is damaged.");
        const unsigned char* p = &directory[at];
        uint64_t nameLength = U16(p + 28), extraLength = U16(p + 30), commentLength = U16(p + 32);
        if (directorySize - at - 46 < nameLength + extraLength + commentLength)
            return Fail("The archive's directory is damaged.");
        LZipEntry e;
        uint16_t madeBy = U16(p + 4);
        e.flags = U16(p + 8);
        e.method = U16(p + 10);
        e.crc = U32(p + 16);
        e.compressedSize = U32(p + 20);
        e.size = U32(p + 24);
        uint32_t diskStart = U16(p + 34);
        uint32_t external = U32(p + 38);
        e.headerOffset = U32(p + 42);
        const char* name = reinterpret_cast<const char*>(p + 46);
        e.name.assign(name, nameLength);
        // Zip64: the fields that hold all ones are in the extra field 1, in this order.
        const unsigned char* extra = p + 46 + nameLength;
        for (uint64_t x = 0; x + 4 <= extraLength;) {
            uint16_t id = U16(extra + x), len = U16(extra + x + 2);
            // An extra field that overruns its area ends the scan without failing the archive; the
            // values found so far stand.
            if (x + 4 + len > extraLength)
                break;
            if (id == 1) {
                const unsigned char* f = extra + x + 4;
                uint64_t left = len;
                // Takes the next 8 bytes only for a field of all ones. With size and headerOffset
                // all ones and compressedSize 500, the first 8 bytes go to size and the next 8 to
                // headerOffset. Changing the order of the calls would mix up the values.
                auto take = [&](uint64_t& field) {
                    if (field != 0xFFFFFFFF)
                        return true;
                    if (left < 8)
                        return false;
                    field = U64(f);
                    f += 8;
                    left -= 8;
                    return true;
                };
                if (!take(e.size) || !take(e.compressedSize) || !take(e.headerOffset))
                    return Fail("The archive's zip64 sizes are damaged.");
                if (diskStart == 0xFFFF && left >= 4)
                    diskStart = U32(f);
            }
            x += 4 + len;
        }
        // Advanced before the tests below, so that an entry skipped by continue still moves on to
        // the next record. Skipped entries get no position in entries_.
        at += 46 + nameLength + extraLength + commentLength;
        if (diskStart != 0 && diskStart != 0xFFFF)
            return Fail("Archives split over several disks are not read.");
        if (e.name.find('\0') != std::string::npos)
            continue;  // no name can reach it
        // Done before the folder test, so "dir\" counts as a folder too. Find does not convert
        // backslashes, so its callers must pass forward slashes.
        std::replace(e.name.begin(), e.name.end(), '\\', '/');
        e.folder = !e.name.empty() && e.name.back() == '/';
        // A high byte of 3 marks a Unix maker, whose file mode is in the upper half of the
        // external attributes: 0xA1FF0000 gives 0120777, a symbolic link.
        e.link = (madeBy >> 8) == 3 && ((external >> 16) & 0170000) == 0120000;
        entries_.push_back(std::move(e));
        index_.emplace(Fold(entries_.back().name.c_str()), entries_.size() - 1);
    }
    return true;
}

// Gives a position in entries_, or -1 for null, an unknown name, a folder or a link.
int64_t LZipArchive::Find(const char* name) const
{
    if (!name)
        return -1;
    auto it = index_.find(Fold(name));
    if (it == index_.end())
        return -1;
    const LZipEntry& e = entries_[it->second];
    return e.folder || e.link ? -1 : static_cast<int64_t>(it->second);
}

// Lets each failing path in Read drop partial output and set the message in one return. A stopped
// read does not come through here and leaves error_ unchanged.
LProcessResult LZipArchive::FailRead(const char* text, LSizedArray<unsigned char>& out)
{
    out.Free();
    error_ = text;
    return LProcessResultFailed;
}

LProcessResult LZipArchive::Read(LProcessInterface& process, const char* name, LSizedArray<unsigned char>& out,
                                 unsigned padding)
{
    int64_t index = Find(name);
    if (index < 0)
        return FailRead("The archive holds no such entry.", out);
    return Read(process, static_cast<uint64_t>(index), out, padding);
}

// Checks the directory's claims before allocating, then fills out and verifies it. On failure or
// stop, out is left empty.
LProcessResult LZipArchive::Read(LProcessInterface& process, uint64_t index, LSizedArray<unsigned char>& out,
                                 unsigned padding)
{
    out.Free();
    if (index >= entries_.size())
        return FailRead("The archive holds no such entry.", out);
    const LZipEntry& e = entries_[index];
    if (e.folder || e.link)
        return FailRead("The entry is a folder or a link.", out);
    if (e.flags & 1)
        return FailRead("The entry is encrypted.", out);
    if (e.method != 0 && e.method != 8)
        return FailRead("The entry is compressed with an unknown method.", out);
    // With a total limit of 100 and 70 already read, 30 more bytes pass and 31 do not. The min
    // keeps the subtraction from wrapping if the total is above the limit.
    if (e.size > limits_.maxEntrySize || e.size > limits_.maxTotalSize - std::min(totalRead_, limits_.maxTotalSize))
        return FailRead("The entry is too large.", out);
    // Whole-number division: with maxRatio 100 and 10 compressed bytes, 1009 passes and 1010
    // fails. The max avoids dividing by zero.
    if (e.size > limits_.ratioFreeSize && e.size / std::max<uint64_t>(e.compressedSize, 1) > limits_.maxRatio)
        return FailRead("The entry is compressed beyond any plausible ratio.", out);
    if (e.method == 0 && e.compressedSize != e.size)
        return FailRead("The stored entry's sizes differ.", out);
    unsigned char local[30];
    if (!ReadAt(e.headerOffset, local, 30) || U32(local) != kLocalSignature)
        return FailRead("The entry's header is damaged.", out);
    // The local header's own name and extra lengths count here, as they may differ from the
    // directory's. A header at 100 with lengths 8 and 4 puts the data at 142.
    uint64_t dataOffset = e.headerOffset + 30 + U16(local + 26) + U16(local + 28);
    if (dataOffset > directoryOffset_ || e.compressedSize > directoryOffset_ - dataOffset)
        return FailRead("The entry's data lies outside the archive.", out);
    if (process.IsToStop())
        return LProcessResultStopped;
    if (!out.SetArrayCapacityLarge(std::max<uint64_t>(e.size + padding, 1)))
        return FailRead("Not enough memory for the entry.", out);
    // The count leaves out the padding, which follows the data as zero bytes.
    out.count = e.size;
    if (padding)
        std::memset(out.data + e.size, 0, padding);
    // Charged before the data is read, so an entry that fails or is stopped later still uses up
    // budget.
    totalRead_ += e.size;

    if (e.method == 0) {
        // The stop request is polled once per chunk: 150000 bytes are read as 65536, 65536 and
        // 18928.
        for (uint64_t done = 0; done < e.size; done += kChunk) {
            if (process.IsToStop()) {
                out.Free();
                return LProcessResultStopped;
            }
            if (!ReadAt(dataOffset + done, out.data + done, std::min(kChunk, e.size - done)))
                return FailRead("The entry cannot be read.", out);
        }
    } else {
        // Negative window bits select raw deflate, as zip entries carry no zlib header. From here
        // to inflateEnd the loop leaves by break, not return, so that zlib's state is released.
        z_stream z {};
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            return FailRead("The entry cannot be inflated.", out);
        std::vector<unsigned char> chunk(std::min<uint64_t>(kChunk, std::max<uint64_t>(e.compressedSize, 1)));
        uint64_t consumed = 0, produced = 0;
        const char* fault = nullptr;
        bool ended = false, stopped = false;
        while (!ended && !fault) {
            if (process.IsToStop()) {
                stopped = true;
                break;
            }
            // New input is loaded only once zlib has used up the old. consumed counts the bytes
            // handed over, not those already inflated.
            if (z.avail_in == 0) {
                if (consumed == e.compressedSize) {
                    fault = "The entry's compressed data ends early.";
                    break;
                }
                uint64_t n = std::min<uint64_t>(chunk.size(), e.compressedSize - consumed);
                if (!ReadAt(dataOffset + consumed, chunk.data(), n)) {
                    fault = "The entry cannot be read.";
                    break;
                }
                consumed += n;
                z.next_in = chunk.data();
                z.avail_in = static_cast<uInt>(n);
            }
            // Output goes into the declared size only; a stream that has more fails below.
            unsigned char spare;
            uint64_t room = e.size - produced;
            // Once the output is full, zlib still needs somewhere to write while it looks for the
            // stream's end. With a declared size of 5, a sixth byte lands in spare and raises the
            // fault.
            z.next_out = room ? out.data + produced : &spare;
            z.avail_out = room ? static_cast<uInt>(std::min<uint64_t>(room, 1u << 30)) : 1;
            uInt before = z.avail_out;
            int rc = inflate(&z, Z_NO_FLUSH);
            uInt made = before - z.avail_out;
            if (!room && made)
                fault = "The entry inflates beyond its declared size.";
            else
                produced += made;
            if (rc == Z_STREAM_END)
                ended = true;
            else if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_in == 0))
                fault = "The entry's compressed data is damaged.";
        }
        inflateEnd(&z);
        if (stopped) {
            out.Free();
            return LProcessResultStopped;
        }
        if (fault)
            return FailRead(fault, out);
        if (produced != e.size)
            return FailRead("The entry inflates to less than its declared size.", out);
    }
    // Computed in pieces because crc32 takes a 32-bit length. An empty entry gives 0, so its
    // recorded checksum must be 0 too.
    uLong crc = crc32(0L, Z_NULL, 0);
    for (uint64_t done = 0; done < e.size; done += 1u << 30)
        crc = crc32(crc, out.data + done, static_cast<uInt>(std::min<uint64_t>(1u << 30, e.size - done)));
    if (static_cast<uint32_t>(crc) != e.crc)
        return FailRead("The entry's checksum is wrong.", out);
    return LProcessResultDone;
}

// Joins target to the folder base and resolves the dots: "a/b" with "../c/d.png" gives
// "a/c/d.png". A target with a leading slash ignores base. An empty result means that the target
// names no part.
std::string LZipResolvePartName(const char* base, const char* target)
{
    if (!target || !*target)
        return {};
    // An address with a scheme ("http:", "file:") names nothing inside the package.
    for (const char* p = target; *p && *p != '/'; ++p)
        if (*p == ':')
            return {};
    std::string path = target[0] == '/' ? std::string(target) : std::string(base ? base : "") + "/" + target;
    std::replace(path.begin(), path.end(), '\\', '/');
    std::vector<std::string> parts;
    size_t start = 0;
    // Reaching path.size() is allowed once: a path ending in a slash then yields an empty last
    // part, which is skipped.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        std::string part = path.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // Climbing above the package's root gives an empty name instead of stopping at the
            // root.
            if (parts.empty())
                return {};
            parts.pop_back();
            continue;
        }
        parts.push_back(std::move(part));
    }
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty())
            out += '/';
        out += part;
    }
    return out;
}
