// Builds small compound files (version 3, 512-byte sectors) for the reader tests: a root entry and
// named streams, small ones in the mini stream, the others in regular sectors. The result keeps
// where things went, so a test can damage one field and see what the reader makes of it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace oletest {

// Lays out a compound file in two passes: the first counts sectors so that each region's position
// is known, the second fills the regions in. Behind the header come the allocation table,
// directory, mini table, mini stream and regular streams, each region in consecutive sectors. The
// little-endian helpers index without a range check, so the string must already be long enough.
// The offset methods of OleFile rely on this layout, so a change to the one must be carried into
// the other.
inline void Put16(std::string& s, size_t at, uint32_t v)
{
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline uint32_t Get32(const std::string& s, size_t at)
{
    uint32_t v = 0;
    // The step through unsigned char stops sign extension: a byte 0x80 in a signed char would
    // widen to 0xFFFFFF80 and spoil the higher bytes.
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return v;
}

struct Stream {
    std::string name;  // ASCII
    std::string data;
};

struct OleFile {
    std::string bytes;
    // An empty stream below the cutoff has the end-of-chain mark here, not a sector number.
    std::vector<uint32_t> start;     // first sector (or mini sector) of each stream, in the order given
    std::vector<uint32_t> dirIndex;  // directory entry of each stream
    uint32_t fatSector = 0;          // first allocation-table sector
    uint32_t dirSector = 0;          // first directory sector
    uint32_t miniFatSector = 0;
    static size_t SectorOffset(uint32_t n) { return 512 + size_t(n) * 512; }
    // Correct beyond the first 128 entries too, because the table's sectors follow one another.
    size_t FatEntryOffset(uint32_t n) const { return SectorOffset(fatSector) + 4 * size_t(n); }
    // Four 128-byte entries fill a sector: entry 5 is at byte 128 of the second directory sector.
    size_t DirEntryOffset(uint32_t entry) const { return SectorOffset(dirSector + entry / 4) + 128 * (entry % 4); }
};

inline OleFile Build(const std::vector<Stream>& streams, uint32_t cutoff = 4096)
{
    const uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFat = 0xFFFFFFFD;
    size_t n = streams.size();
    // Rounds up: 65 bytes in units of 64 give 2, and 0 bytes give 0.
    auto sectors = [](size_t bytes, size_t unit) { return static_cast<uint32_t>((bytes + unit - 1) / unit); };
    uint32_t miniSectors = 0, bigSectors = 0;
    for (const Stream& s : streams) {
        // This split must be the same as in the filling loop below, or streams would outgrow the
        // regions counted here. A size equal to the cutoff goes to regular sectors.
        if (s.data.size() < cutoff)
            miniSectors += sectors(s.data.size(), 64);
        else
            bigSectors += sectors(s.data.size(), 512);
    }
    // One entry more than the streams, for the root: 4 streams need 5 entries, so 2 sectors.
    uint32_t nDir = sectors(n + 1, 4);
    uint32_t nMiniFat = sectors(miniSectors, 128);
    uint32_t nMiniStream = sectors(size_t(miniSectors) * 64, 512);
    uint32_t others = nDir + nMiniFat + nMiniStream + bigSectors;
    uint32_t nFat = 1;
    // The table also describes its own sectors, so adding one raises the need. With 127 other
    // sectors one table sector is enough (128 entries); with 128 it takes two.
    while (nFat * 128 < others + nFat)
        ++nFat;
    uint32_t total = nFat + others;

    OleFile f;
    f.fatSector = 0;
    f.dirSector = nFat;
    f.miniFatSector = nFat + nDir;
    uint32_t miniStreamSector = f.miniFatSector + nMiniFat;
    uint32_t nextBig = miniStreamSector + nMiniStream;

    std::vector<uint32_t> fat(nFat * 128, kFree);
    auto chain = [&](uint32_t first, uint32_t count) {
        // A chain from 5 of length 3 sets entry 5 to 6, 6 to 7 and 7 to the end mark. A count of 0
        // writes nothing, so absent regions need no special case.
        for (uint32_t i = 0; i < count; ++i)
            fat[first + i] = i + 1 < count ? first + i + 1 : kEnd;
    };
    for (uint32_t i = 0; i < nFat; ++i)
        fat[i] = kFat;
    chain(f.dirSector, nDir);
    chain(f.miniFatSector, nMiniFat);
    chain(miniStreamSector, nMiniStream);

    std::string body(size_t(total) * 512, '\0');
    std::vector<uint32_t> miniFat(std::max<uint32_t>(nMiniFat, 1) * 128, kFree);
    std::string miniStream;
    uint32_t nextMini = 0;
    for (const Stream& s : streams) {
        if (s.data.size() < cutoff) {
            uint32_t count = sectors(s.data.size(), 64);
            f.start.push_back(count ? nextMini : kEnd);
            for (uint32_t i = 0; i < count; ++i)
                miniFat[nextMini + i] = i + 1 < count ? nextMini + i + 1 : kEnd;
            std::string padded = s.data;
            // Padding to whole mini sectors keeps the next stream at the position its number
            // gives: 100 bytes take 2 mini sectors, so 128 bytes.
            padded.resize(size_t(count) * 64, '\0');
            miniStream += padded;
            nextMini += count;
        } else {
            uint32_t count = sectors(s.data.size(), 512);
            f.start.push_back(nextBig);
            chain(nextBig, count);
            std::memcpy(&body[size_t(nextBig) * 512], s.data.data(), s.data.size());
            nextBig += count;
        }
    }
    // Copied only now, since the loop above had to gather all small streams first.
    std::memcpy(&body[size_t(miniStreamSector) * 512], miniStream.data(), miniStream.size());
    for (uint32_t i = 0; i < nMiniFat * 128; ++i)
        Put32(body, size_t(f.miniFatSector) * 512 + 4 * i, miniFat[i]);
    for (uint32_t i = 0; i < nFat * 128; ++i)
        Put32(body, 4 * size_t(i), fat[i]);

    // Directory: the root, then the streams as a right-leaning chain under it, ordered as the
    // format's tree orders names (shorter first, then by the upper-case name).
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    auto upper = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        return s;
    };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (streams[a].name.size() != streams[b].name.size())
            return streams[a].name.size() < streams[b].name.size();
        return upper(streams[a].name) < upper(streams[b].name);
    });
    f.dirIndex.assign(n, 0);
    auto entry = [&](uint32_t index, const std::string& name, int type, uint32_t left, uint32_t right,
                     uint32_t child, uint32_t start, uint32_t size) {
        size_t at = size_t(f.dirSector) * 512 + 128 * size_t(index);
        // Writing every second byte of the zeroed body turns the ASCII name into UTF-16LE.
        for (size_t i = 0; i < name.size() && i < 31; ++i)
            body[at + 2 * i] = name[i];
        // The length is in bytes and counts the terminator: "Root Entry" gives 22.
        Put16(body, at + 64, static_cast<uint32_t>(2 * name.size() + 2));
        body[at + 66] = static_cast<char>(type);
        body[at + 67] = 1;
        Put32(body, at + 68, left);
        Put32(body, at + 72, right);
        Put32(body, at + 76, child);
        Put32(body, at + 116, start);
        Put32(body, at + 120, size);
    };
    // The root's start and size describe the mini stream, through which small streams are reached.
    entry(0, "Root Entry", 5, kFree, kFree, n ? 1 : kFree, nMiniStream ? miniStreamSector : kEnd,
          static_cast<uint32_t>(miniStream.size()));
    for (size_t k = 0; k < n; ++k) {
        // Entries are written in sorted order, while dirIndex and start stay in the caller's
        // order; order[k] links the two.
        size_t i = order[k];
        uint32_t index = static_cast<uint32_t>(k + 1);
        f.dirIndex[i] = index;
        entry(index, streams[i].name, 2, kFree, k + 1 < n ? index + 1 : kFree, kFree, f.start[i],
              static_cast<uint32_t>(streams[i].data.size()));
    }

    std::string header(512, '\0');
    const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(&header[0], sig, 8);
    Put16(header, 24, 0x3E);
    Put16(header, 26, 3);
    Put16(header, 28, 0xFFFE);
    // Sector sizes as powers of two: 9 for 512 bytes, and 6 below for 64.
    Put16(header, 30, 9);
    Put16(header, 32, 6);
    Put32(header, 44, nFat);
    Put32(header, 48, f.dirSector);
    // A reader compares stream sizes with this value to choose the table to follow, so it must be
    // the cutoff used for the split.
    Put32(header, 56, cutoff);
    Put32(header, 60, nMiniFat ? f.miniFatSector : kEnd);
    Put32(header, 64, nMiniFat);
    Put32(header, 68, kEnd);
    Put32(header, 72, 0);
    // Table sectors are numbered from 0, so slot i simply holds i. Only these 109 slots list them,
    // which limits the table to 109 sectors.
    for (uint32_t i = 0; i < 109; ++i)
        Put32(header, 76 + 4 * i, i < nFat ? i : kFree);
    f.bytes = header + body;
    return f;
}

}  // namespace oletest
