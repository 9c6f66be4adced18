// Archives built in memory for the document reader tests: stored or deflated entries whose
// declared sizes, checksums and modes can be made to lie.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ziptest {

// Makes a raw deflate stream in a single pass. The negative window bits leave out the zlib header
// and trailer, since zip method 8 stores the bare stream.
inline std::string Deflate(const std::string& data)
{
    z_stream z {};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the level and window chosen above, so it is asked for after
    // deflateInit2. With that much room one Z_FINISH call can write everything, and the resize
    // below cuts the string to the bytes written.
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Writes the low byte first and drops bits above 16: 0x12345 becomes 45 23.
inline void Put16(std::string& s, uint32_t v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, so 0x04034b50 lands as the bytes 50 4B 03 04, "PK" and the record type.
inline void Put32(std::string& s, uint32_t v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// One entry of a crafted archive; the overrides make it lie.
struct Item {
    std::string name, data;
    bool deflate = true;
    // 0 is a real override, which is why "not set" has to be negative.
    int64_t declaredSize = -1;  // -1: the real size
    int64_t declaredCrc = -1;
    uint32_t unixMode = 0;      // made on Unix with this mode when not 0
};

// Builds local headers with data in one string and the central directory in another, then joins
// them and adds the end record.
inline std::string MakeZip(const std::vector<Item>& items)
{
    std::string body, directory;
    for (const Item& it : items) {
        std::string packed = it.deflate ? Deflate(it.data) : it.data;
        uint32_t crc = it.declaredCrc >= 0 ? static_cast<uint32_t>(it.declaredCrc)
                                           : crc32(0, reinterpret_cast<const Bytef*>(it.data.data()),
                                                   static_cast<uInt>(it.data.size()));
        // Only the uncompressed size and the checksum can lie; the packed size is the true one, so
        // the next entry can still be found.
        uint32_t size = it.declaredSize >= 0 ? static_cast<uint32_t>(it.declaredSize) : it.data.size();
        // Taken before the local header is appended, because the directory must point at that
        // header's first byte.
        uint32_t offset = body.size();
        Put32(body, 0x04034b50);
        Put16(body, 20);
        Put16(body, 0);
        Put16(body, it.deflate ? 8 : 0);
        Put32(body, 0);
        Put32(body, crc);
        Put32(body, packed.size());
        Put32(body, size);
        Put16(body, it.name.size());
        Put16(body, 0);
        body += it.name + packed;
        Put32(directory, 0x02014b50);
        // The high byte 3 marks the entry as made on Unix, which gives the upper half of the
        // external attributes below its meaning as a file mode.
        Put16(directory, it.unixMode ? 0x031E : 20);
        Put16(directory, 20);
        Put16(directory, 0);
        Put16(directory, it.deflate ? 8 : 0);
        Put32(directory, 0);
        Put32(directory, crc);
        Put32(directory, packed.size());
        Put32(directory, size);
        Put16(directory, it.name.size());
        Put16(directory, 0);
        Put16(directory, 0);
        Put16(directory, 0);
        Put16(directory, 0);
        Put32(directory, it.unixMode << 16);
        Put32(directory, offset);
        directory += it.name;
    }
    std::string zip = body + directory;
    Put32(zip, 0x06054b50);
    Put16(zip, 0);
    Put16(zip, 0);
    Put16(zip, items.size());
    Put16(zip, items.size());
    Put32(zip, directory.size());
    // The directory's offset equals the body's length because the archive starts at byte 0.
    Put32(zip, body.size());
    Put16(zip, 0);
    return zip;
}

}  // namespace ziptest
