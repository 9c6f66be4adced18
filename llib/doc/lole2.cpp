// The compound-file reader. The file is read through positioned reads; every table is sized from
// what the file can hold, so a header that claims millions of sectors costs nothing.
#include <llib/doc/lole2.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <llib/core/lfile.h>

namespace {

// Loads a compound file completely into memory, so that lookups afterwards need neither the file
// nor the caller's buffer. ReadAll takes the steps in a fixed order: header, sector table, mini
// sector table, directory, and then a copy of each stream's bytes. Each step uses what the earlier
// ones filled in, and GetSectorArray follows the sector chains for them. Source hides whether the
// bytes come from a descriptor or from memory. If a step fails, the reader is closed again and
// valid stays false; otherwise GetDirStream finds the copied streams by name.
constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Stands for both "no sector" and "no directory entry". Read as a signed number it is -1, so the
// sign tests on sector numbers refuse it.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Numbers in the file are little-endian. Putting them together byte by byte works on any host and
// at any alignment.
uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Reads a 32-bit table out of a sector's bytes into table[from..), at most until the table is full.
void StoreEntries(LSizedArray<int32_t>& table, uint64_t from, const unsigned char* bytes, size_t n)
{
    // A partial entry at the end of a short read is dropped. Entries not reached keep the value
    // the caller filled in beforehand.
    for (size_t i = 0; i + 4 <= n && from < table.count; i += 4, ++from)
        table.data[from] = static_cast<int32_t>(Get32(bytes + i));
}

}  // namespace

// Where the bytes come from: a descriptor (positioned reads) or a buffer in memory.
struct LOleStream::Source {
    // Borrowed, not owned: LReadOLEFile opens the descriptor and closes it.
    int fd = -1;
    const unsigned char* memory = nullptr;
    uint64_t size = 0;

    // Returns fewer bytes than asked at the end of the data or after a read error, so callers must
    // look at the count. The offset is tested first so that size - offset cannot wrap.
    size_t ReadAt(uint64_t offset, void* out, size_t n) const
    {
        if (offset >= size)
            return 0;
        n = static_cast<size_t>(std::min<uint64_t>(n, size - offset));
        if (memory) {
            std::memcpy(out, memory + offset, n);
            return n;
        }
        size_t got = 0;
        // pread may deliver less than asked, so the rest is requested again until it is complete
        // or a call yields nothing.
        while (got < n) {
            ssize_t r = ::pread(fd, static_cast<unsigned char*>(out) + got, n - got, static_cast<off_t>(offset + got));
            if (r <= 0)
                break;
            got += static_cast<size_t>(r);
        }
        return got;
    }
};

// A constructor has no result to return; whether the file could be read is in valid.
LOleStream::LOleStream(const char* path) { LReadOLEFile(path); }

LOleStream::~LOleStream() { Close(); }

// Empties the tables and streams but leaves the header fields as last read.
void LOleStream::Close()
{
    valid = false;
    masterTable.Free();
    sat.Free();
    miniSat.Free();
    directory.Free();
    streams.Clear();
    miniStream_.Free();
}

// Runs before each read, so nothing of an earlier file remains. The sizes agree with the shifts: 1
// << 9 is 512 and 1 << 6 is 64.
void LOleStream::SetDefault()
{
    Close();
    minorVersion = 0x3E;
    majorVersion = 3;
    byteOrder = 0xFFFE;
    sectorShift = 9;
    miniSectorShift = 6;
    satSectorCount = 1;
    firstDirSector = kNone;
    miniStreamCutoff = 4096;
    firstMiniSector = kNone;
    miniSectorCount = 0;
    firstMasterSector = kNone;
    masterSectorCount = 0;
    sectorSize = 512;
    miniSectorSize = 64;
}

bool LOleStream::LReadOLEFile(const char* path)
{
    SetDefault();
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The lock is taken before the size is measured, so the size and all the reads fall under it.
    if (flocktimed(fd, LOCK_SH, 3000) != 0) {
        ::close(fd);
        return false;
    }
    struct stat st {};
    Source source;
    source.fd = fd;
    // If the size cannot be found it becomes 0, and ReadHeader then refuses the file.
    source.size = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    valid = ReadAll(source);
    ::close(fd);
    if (!valid)
        Close();
    return valid;
}

// The buffer is needed only during this call, because the streams are copied. A null buffer counts
// as size 0 and fails at the header.
bool LOleStream::LReadOLEMemory(const unsigned char* bytes, uint64_t size)
{
    SetDefault();
    Source source;
    source.memory = bytes;
    source.size = bytes ? size : 0;
    valid = ReadAll(source);
    if (!valid)
        Close();
    return valid;
}

// valid has to be set between the steps, because GetSectorArray and the stream readers give
// nothing while it is false.
bool LOleStream::ReadAll(Source& source)
{
    if (!ReadHeader(source))
        return false;
    // Each step runs only on a valid reader, as the queries do.
    valid = ReadSAT(source);
    if (valid)
        valid = ReadSSAT(source);
    if (valid)
        valid = ReadDIR(source);
    if (valid)
        valid = ReadStreams(source);
    return valid;
}

bool LOleStream::ReadHeader(Source& source)
{
    unsigned char h[512];
    if (source.size < 512 || source.ReadAt(0, h, 512) != 512 || std::memcmp(h, kSignature, 8) != 0)
        return false;
    minorVersion = Get16(h + 24);
    majorVersion = Get16(h + 26);
    byteOrder = Get16(h + 28);
    sectorShift = Get16(h + 30);
    miniSectorShift = Get16(h + 32);
    satSectorCount = Get32(h + 44);
    firstDirSector = Get32(h + 48);
    miniStreamCutoff = Get32(h + 56);
    firstMiniSector = Get32(h + 60);
    miniSectorCount = Get32(h + 64);
    firstMasterSector = Get32(h + 68);
    masterSectorCount = Get32(h + 72);
    if (majorVersion != 3 && majorVersion != 4)
        return false;
    if (byteOrder != 0xFFFE)
        return false;
    // Ties the shift to the version, so a sector is either 512 or 4096 bytes. The later divisions
    // by the sector size rely on this.
    if ((majorVersion == 3 && sectorShift != 9) || (majorVersion == 4 && sectorShift != 12))
        return false;
    // The header itself holds the first 109 table sector numbers: 76 + 4 * 109 = 512, exactly its
    // end.
    masterTable.SetArrayCapacity(109);
    for (int i = 0; i < 109; ++i)
        masterTable.data[i] = static_cast<int32_t>(Get32(h + 76 + 4 * i));
    sectorSize = 1u << sectorShift;
    // Any mini sector shift is accepted; it is capped so the size stays a sane power of two.
    miniSectorSize = miniSectorShift <= 1 ? 2 : (1u << std::min<uint16_t>(miniSectorShift, sectorShift));
    return true;
}

// Builds the sector table, in which the entry for each sector holds the number of the next sector
// in its chain, or a negative number at the end.
bool LOleStream::ReadSAT(Source& source)
{
    if (!masterTable.count)
        return false;
    const uint32_t perSector = sectorSize / 4;
    // A table can only be as large as the sectors the file holds.
    uint64_t fileSectors = (source.size - 512 + sectorSize - 1) / sectorSize;
    // For a file of 10240 bytes with 512-byte sectors, fileSectors is 10239 / 512 = 19, so a claim
    // of a million table sectors is cut to 19. ReadHeader has made sure of at least 512 bytes, so
    // the subtraction above cannot wrap.
    uint64_t tableSectors = std::min<uint64_t>(satSectorCount, fileSectors);
    if (!tableSectors)
        return false;

    // Table sectors beyond the 109 of the header: the master-table sectors extend the list. Each
    // holds perSector - 1 sector numbers and, last, the number of the next master-table sector.
    if (tableSectors >= 110) {
        uint64_t further = tableSectors - 109;
        uint64_t capacity = 109 + (further + perSector - 1) / perSector * perSector;
        LSizedArray<int32_t> extended;
        extended.SetArrayCapacity(capacity);
        // The header's numbers must come first, since the place of a table sector in this list
        // decides which sectors its entries describe.
        std::copy(masterTable.data, masterTable.data + 109, extended.data);
        uint64_t used = 109;
        std::vector<bool> seen(fileSectors, false);
        uint32_t sector = firstMasterSector;
        std::vector<unsigned char> bytes(sectorSize);
        for (uint32_t k = 0; k < masterSectorCount && static_cast<int32_t>(sector) >= 0; ++k) {
            if (sector >= fileSectors || seen[sector])
                return false;  // outside the file, or a loop through master-table sectors
            seen[sector] = true;
            if (source.ReadAt(512 + uint64_t(sector) * sectorSize, bytes.data(), sectorSize) != sectorSize)
                return false;
            if (used + perSector - 1 > capacity)
                return false;
            for (uint32_t i = 0; i + 1 < perSector; ++i)
                extended.data[used++] = static_cast<int32_t>(Get32(bytes.data() + 4 * i));
            sector = Get32(bytes.data() + 4 * (perSector - 1));
        }
        // Cuts the list to what was filled, so unused slots are not taken for sector numbers.
        extended.count = used;
        masterTable = std::move(extended);
    }

    if (!sat.SetArrayCapacityLarge(tableSectors * perSector))
        return false;
    // Entries that the file does not supply read as -1 and therefore end a chain.
    std::fill(sat.data, sat.data + sat.count, -1);
    std::vector<unsigned char> bytes(sectorSize);
    uint64_t filled = 0;
    for (uint64_t i = 0; i < masterTable.count && filled < sat.count; ++i) {
        int32_t sector = masterTable.data[i];
        if (sector < 0)
            break;
        size_t got = source.ReadAt(512 + uint64_t(sector) * sectorSize, bytes.data(), sectorSize);
        StoreEntries(sat, filled, bytes.data(), got);
        // Advances by a whole sector even after a short read, so that later table sectors keep
        // their places. With 128 entries each, the second always starts at entry 128.
        filled += perSector;
    }
    // The list may end before the claimed number of table sectors; only the part covered by listed
    // sectors counts.
    sat.count = std::min<uint64_t>(filled, sat.count);
    return sat.count > 0;
}

// Gives the sectors in stream order. With the table {1, 3, -1, -2} and start 0 the result is 0, 1,
// 3. The output is empty if the reader is not valid or the start lies outside the table; for the
// master table, start is ignored.
void LOleStream::GetSectorArray(LSizedArray<unsigned int>& out, unsigned int start, TSectAccess access) const
{
    out.Free();
    if (!valid)
        return;
    if (access == TSectAccessMaster) {
        uint64_t n = 0;
        for (uint64_t i = 0; i < masterTable.count; ++i)
            n += masterTable.data[i] >= 0;
        out.SetArrayCapacity(n);
        n = 0;
        for (uint64_t i = 0; i < masterTable.count; ++i) {
            if (masterTable.data[i] >= 0)
                out.data[n++] = static_cast<unsigned int>(masterTable.data[i]);
        }
        return;
    }
    // Both tables link in the same way, but numbers from the mini table count mini sectors within
    // the mini stream, not sectors of the file.
    const LSizedArray<int32_t>& table = access == TSectAccessSAT ? sat : miniSat;
    if (start >= table.count)
        return;
    // The chain ends at a negative number, a number outside the table, or any sector already in it.
    std::vector<bool> seen(table.count, false);
    std::vector<unsigned int> chain;
    uint32_t current = start;
    for (;;) {
        seen[current] = true;
        chain.push_back(current);
        int32_t next = table.data[current];
        if (next < 0 || static_cast<uint64_t>(next) >= table.count || seen[static_cast<uint32_t>(next)])
            break;
        current = static_cast<uint32_t>(next);
    }
    out.SetArrayCapacity(chain.size());
    std::copy(chain.begin(), chain.end(), out.data);
}

// The mini table is stored in ordinary sectors, so its chain is looked up in the sector table,
// which must be loaded by now. A start outside that table is an error.
bool LOleStream::ReadSSAT(Source& source)
{
    // A file without small streams has no mini allocation table: that is allowed, not an error.
    if (static_cast<int32_t>(firstMiniSector) < 0)
        return true;
    LSizedArray<unsigned int> chain;
    GetSectorArray(chain, firstMiniSector, TSectAccessSAT);
    if (!chain.count)
        return false;
    const uint32_t perSector = sectorSize / 4;
    if (!miniSat.SetArrayCapacityLarge(chain.count * perSector))
        return false;
    std::fill(miniSat.data, miniSat.data + miniSat.count, -1);
    std::vector<unsigned char> bytes(sectorSize);
    for (uint64_t i = 0; i < chain.count; ++i) {
        size_t got = source.ReadAt(512 + uint64_t(chain.data[i]) * sectorSize, bytes.data(), sectorSize);
        StoreEntries(miniSat, i * perSector, bytes.data(), got);
    }
    return true;
}

namespace {

// Decodes one 128-byte record, keeping only the low byte of each 16-bit name character. An unused
// slot has name length 0 and returns true with the other fields at their defaults, so users of the
// directory must test nameLength.
bool ReadDirEntry(OLEDIREntry& e, const unsigned char* p)
{
    e = OLEDIREntry();
    for (int i = 0; i < 32; ++i)
        e.name[i] = static_cast<char>(p[2 * i]);
    e.name[32] = 0;
    e.nameLength = Get16(p + 64);
    if (e.nameLength == 0)
        return true;
    // The length counts bytes including the two of the terminator: "Root Entry" has 10 characters
    // and needs 22. A name that disagrees makes ReadDIR refuse the whole file.
    if (e.nameLength > 64 || e.nameLength != 2 * std::strlen(e.name) + 2) {
        e = OLEDIREntry();
        return false;
    }
    e.type = p[66];
    e.colour = p[67];
    e.left = Get32(p + 68);
    e.right = Get32(p + 72);
    e.child = Get32(p + 76);
    e.start = Get32(p + 116);
    e.size = Get32(p + 120);
    return true;
}

}  // namespace

bool LOleStream::ReadDIR(Source& source)
{
    if (!valid || !sat.count || static_cast<int32_t>(firstDirSector) < 0)
        return false;
    LSizedArray<unsigned int> chain;
    GetSectorArray(chain, firstDirSector, TSectAccessSAT);
    const uint32_t perSector = sectorSize / 128;
    if (!chain.count || !perSector)
        return false;
    directory.SetArrayCapacity(chain.count * perSector);
    std::vector<unsigned char> bytes(sectorSize);
    for (uint64_t i = 0; i < chain.count; ++i) {
        size_t got = source.ReadAt(512 + uint64_t(chain.data[i]) * sectorSize, bytes.data(), sectorSize);
        // Without this, a short read would leave entries of the previous sector in the buffer.
        // Zeros decode as unused slots instead.
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(got), bytes.end(), 0);
        for (uint32_t k = 0; k < perSector; ++k) {
            // Unused slots keep their places, because the left, right and child links are indexes
            // into this array.
            if (!ReadDirEntry(directory.data[i * perSector + k], bytes.data() + 128 * k))
                return false;
        }
    }
    return true;
}

// Searches by type instead of assuming the first slot. The result is -1 if the directory has no
// root.
int LOleStream::RootEntry() const
{
    for (uint64_t i = 0; i < directory.count; ++i) {
        if (directory.data[i].type == 5 && directory.data[i].nameLength)
            return static_cast<int>(i);
    }
    return -1;
}

// The result may be shorter than the size asked for, when the chain or the file ends early.
// Nothing to read counts as success with empty output.
bool LOleStream::ReadStream(Source& source, uint32_t start, uint32_t size, LSizedArray<unsigned char>& out) const
{
    out.Free();
    if (!valid || !source.size)
        return false;
    LSizedArray<unsigned int> chain;
    GetSectorArray(chain, start, TSectAccessSAT);
    // The chain may be longer than the size needs: 1000 bytes in 512-byte sectors take 2, the
    // second read for only 488 bytes.
    uint64_t used = std::min<uint64_t>(chain.count, (uint64_t(size) + sectorSize - 1) / sectorSize);
    uint64_t capacity = std::min<uint64_t>(used * sectorSize, size);
    if (!capacity)
        return true;
    if (!out.SetArrayCapacityLarge(capacity))
        return false;
    uint64_t got = 0;
    for (uint64_t i = 0; i < used && got < capacity; ++i) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(sectorSize, capacity - got));
        size_t n = source.ReadAt(512 + uint64_t(chain.data[i]) * sectorSize, out.data + got, want);
        got += n;
        if (n < want)
            break;  // a sector outside the file: keep what could be read
    }
    out.count = got;
    return true;
}

// Copies from the mini stream already in memory, so ReadStreams must load that first. With 64-byte
// mini sectors, number 3 starts at byte 192.
bool LOleStream::ReadMiniStream(uint32_t start, uint32_t size, LSizedArray<unsigned char>& out) const
{
    out.Free();
    if (!valid || RootEntry() < 0)
        return false;
    LSizedArray<unsigned int> chain;
    GetSectorArray(chain, start, TSectAccessMini);
    uint64_t capacity = std::min<uint64_t>(size, chain.count * uint64_t(miniSectorSize));
    if (!capacity)
        return true;
    out.SetArrayCapacity(capacity);
    uint64_t got = 0;
    for (uint64_t i = 0; i < chain.count && got < capacity; ++i) {
        uint64_t from = uint64_t(chain.data[i]) * miniSectorSize;
        if (from >= miniStream_.count)
            break;  // beyond the part of the mini stream the file holds
        uint64_t want = std::min<uint64_t>(miniSectorSize, capacity - got);
        uint64_t n = std::min<uint64_t>(want, miniStream_.count - from);
        std::memcpy(out.data + got, miniStream_.data + from, n);
        got += n;
        if (n < want)
            break;
    }
    out.count = got;
    return true;
}

bool LOleStream::ReadStreams(Source& source)
{
    int root = RootEntry();
    // The root's own chain holds the mini stream. It is loaded before the loop because every small
    // stream is cut out of it; without a root it stays empty.
    if (root >= 0)
        ReadStream(source, directory.data[root].start, directory.data[root].size, miniStream_);
    LListAddIterator<LOleUsrStream> add(streams);
    // In a well-formed file every sector belongs to one stream, so together the streams hold no more
    // than the file (the small ones no more than the mini stream). Entries that share a chain
    // would each hold it again; what is left of these budgets bounds every stream read.
    uint64_t bigLeft = source.size, miniLeft = miniStream_.count;
    for (uint64_t i = 0; i < directory.count; ++i) {
        const OLEDIREntry& e = directory.data[i];
        // GetDirStream counts entries by this same condition to find a record's place, so the two
        // must change together.
        if (e.type == 5 || !e.nameLength)
            continue;
        auto* record = new LOleUsrStream;
        std::memcpy(record->name, e.name, sizeof record->name);
        record->start = e.start;
        // Small streams live in the mini stream and get kind 2, the others kind 1. A stream that
        // cannot be read still gets its record, with less data or none, because the places must
        // match the directory.
        if (e.size < miniStreamCutoff) {
            record->kind = 2;
            ReadMiniStream(e.start, static_cast<uint32_t>(std::min<uint64_t>(e.size, miniLeft)), record->data);
            miniLeft -= std::min<uint64_t>(miniLeft, record->data.count);
        } else {
            record->kind = 1;
            ReadStream(source, e.start, static_cast<uint32_t>(std::min<uint64_t>(e.size, bigLeft)), record->data);
            // With 1000 bytes left, two entries sharing a 600-byte chain get 600 and then at most
            // 400. The minimum keeps the unsigned budget from wrapping below 0.
            bigLeft -= std::min<uint64_t>(bigLeft, record->data.count);
        }
        add.Add(record);
    }
    return true;
}

// Follows side links by recursion and child links by the loop, so a name is looked for at every
// depth. The seen array is shared by the whole recursion and must arrive zeroed, with one byte for
// each directory entry.
unsigned int LOleStream::Search(unsigned int entry, const char* name, uint32_t wantLength, unsigned char* seen) const
{
    // Every entry is visited at most once, so a directory whose links loop cannot trap the search.
    while (entry < directory.count && !seen[entry]) {
        seen[entry] = 1;
        const OLEDIREntry& e = directory.data[entry];
        if (wantLength == e.nameLength) {
            if (std::strcmp(e.name, name) == 0)
                return entry;
            unsigned int side = e.left < directory.count ? e.left : e.right;
            if (side < directory.count) {
                unsigned int hit = Search(side, name, wantLength, seen);
                if (hit != kNone)
                    return hit;
            }
        } else {
            // Names are ordered by length first: a wanted length of 10 at an entry of length 22
            // goes left, and the reverse goes right.
            unsigned int side = wantLength < e.nameLength ? e.left : e.right;
            if (side < directory.count) {
                unsigned int hit = Search(side, name, wantLength, seen);
                if (hit != kNone)
                    return hit;
            }
        }
        entry = e.child;
    }
    return kNone;
}

// Lengths are compared as the directory stores them, two bytes a character plus the terminator:
// "Data" becomes 2 * 4 + 2 = 10.
unsigned int LOleStream::LookForDirectory(unsigned int entry, const char* name) const
{
    if (!directory.count || !name)
        return kNone;
    std::vector<unsigned char> seen(directory.count, 0);
    return Search(entry, name, static_cast<uint32_t>(2 * std::strlen(name) + 2), seen.data());
}

// The name must match exactly, including case. The result is null when no stream fits. The record
// stays in the reader's list, so it must not be used after Close.
const LOleUsrStream* LOleStream::GetDirStream(const char* name, unsigned int minimumSize) const
{
    if (!valid || !name)
        return nullptr;
    uint32_t found = kNone;
    int root = RootEntry();
    if (root >= 0) {
        found = LookForDirectory(static_cast<unsigned int>(root), name);
        if (found != kNone && directory.data[found].size < minimumSize)
            found = kNone;
    }
    // The links may not lead to every entry, so a plain pass over the directory follows when the
    // search finds nothing or a stream that is too small. Only the first entry with the name is
    // considered here.
    if (found == kNone) {
        for (uint64_t i = 0; i < directory.count; ++i) {
            const OLEDIREntry& e = directory.data[i];
            if (e.nameLength && std::strcmp(e.name, name) == 0) {
                if (e.size >= minimumSize)
                    found = static_cast<uint32_t>(i);
                break;
            }
        }
    }
    if (found == kNone)
        return nullptr;
    const OLEDIREntry& e = directory.data[found];
    if (e.type == 5)
        return nullptr;  // the root's stream is the mini stream, not a stream of its own
    // Must use the same test as ReadStreams, or the check against the record below would fail.
    int32_t kind = e.size < miniStreamCutoff ? 2 : 1;
    // Records are kept in directory order, one per named entry that is not the root: the entry's
    // own record is found by its place, so two streams that share a start sector are never mixed up.
    uint64_t index = 0;
    // For a directory of root, A, an unused slot and B, looking up B at 3 counts only A, so its
    // record is at index 1.
    for (uint64_t i = 0; i < found; ++i)
        index += directory.data[i].type != 5 && directory.data[i].nameLength;
    const LOleUsrStream* record = streams.GetAt(index);
    // Start and kind confirm that the place found really belongs to this entry; if they disagree,
    // the caller gets null and not another stream's data.
    if (record && record->start == e.start && record->kind == kind)
        return record;
    return nullptr;
}
