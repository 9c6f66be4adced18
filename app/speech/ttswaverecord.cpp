// The stored WAV format of saved speech (see the header).
#include "ttswaverecord.h"

#include <llib/core/lfile.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kRecordName = "WavCodec.wff";

// Built by shifts, so the host's byte order plays no part: bytes 0x44 0xAC give 0xAC44, which is
// 44100.
uint16_t Get16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift; a top byte of 0x80 or more shifted by 24 as a plain int
// would reach the sign bit.
uint32_t Get32(const unsigned char* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
void Put16(unsigned char* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

bool WriteAll(int fd, const unsigned char* data, size_t size)
{
    // write may take only part of the buffer, so the loop moves on by what was taken until nothing
    // is left.
    while (size) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

std::string VTTSWaveFormatPath()
{
    char folder[kLFilePathSize] = {};
    LFile::GetUserDataFolderApp(folder);
    return std::string(folder) + "/" + kRecordName;
}

LWaveFileFormat VTTSDefaultWaveFormat()
{
    LWaveFileFormat f;
    f.wFormatTag = kWaveTagPCM;
    // The derived fields must agree with these: 2 channels * 16 bits / 8 = 4 bytes a block, and
    // 44100 * 4 = 176400 bytes a second.
    f.nChannels = 2;
    f.nSamplesPerSec = 44100;
    f.nAvgBytesPerSec = 176400;
    f.nBlockAlign = 4;
    f.wBitsPerSample = 16;
    return f;
}

bool VTTSParseWaveRecord(const unsigned char* bytes, size_t size, LWaveFileFormat& format)
{
    if (!bytes || size != kVTTSWaveRecordBytes) return false;
    // Fields are gathered in a local so that a refusal at any later check leaves the caller's
    // format untouched.
    LWaveFileFormat f;
    f.wFormatTag = Get16(bytes);
    f.nChannels = Get16(bytes + 2);
    f.nSamplesPerSec = Get32(bytes + 4);
    f.nAvgBytesPerSec = Get32(bytes + 8);
    f.nBlockAlign = Get16(bytes + 12);
    f.wBitsPerSample = Get16(bytes + 14);
    const uint16_t extra = Get16(bytes + 16);
    switch (f.wFormatTag) {
    case kWaveTagPCM: break;
    case kWaveTagFloat:
        if (f.wBitsPerSample != 32) return false;
        break;
    case kWaveTagALaw:
    case kWaveTagULaw:
        if (f.wBitsPerSample != 8) return false;
        break;
    default: return false;
    }
    if (f.nChannels < 1 || f.nChannels > 8) return false;
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16 && f.wBitsPerSample != 24 && f.wBitsPerSample != 32)
        return false;
    if (f.nSamplesPerSec < 1 || f.nSamplesPerSec > uint32_t(kWaveMaxRate)) return false;
    if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8) return false;
    // 18 header bytes and the 4-byte value at the end leave 1028 - 4 - 18 = 1006 bytes for the
    // extra data.
    if (extra > kVTTSWaveRecordBytes - 4 - 18) return false;
    // The bytes per second follow from the rest; a stale value is not worth refusing the record.
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    format = f;
    return true;
}

bool VTTSReadWaveFormat(LWaveFileFormat& format)
{
    const std::string path = VTTSWaveFormatPath();
    // O_NOFOLLOW refuses a symbolic link as the file itself, and O_NONBLOCK keeps the open from
    // hanging on a FIFO.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st{};
    // The checks use the open descriptor, so they concern the very file that is read. A lock held
    // elsewhere gives false at once instead of a wait.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == off_t(kVTTSWaveRecordBytes) &&
              flock(fd, LOCK_SH | LOCK_NB) == 0;
    // The spare byte exposes a file that grew after the size check: pread then returns 1029 and
    // the record is refused.
    unsigned char record[kVTTSWaveRecordBytes + 1];
    if (ok) {
        const ssize_t n = pread(fd, record, sizeof record, 0);
        ok = n == ssize_t(kVTTSWaveRecordBytes) && VTTSParseWaveRecord(record, kVTTSWaveRecordBytes, format);
    }
    close(fd);
    return ok;
}

bool VTTSWriteWaveFormat(const LWaveFileFormat& format)
{
    // Zero-filled, so the extra size, the extra bytes and the last value are stored as 0.
    unsigned char record[kVTTSWaveRecordBytes] = {};
    Put16(record, format.wFormatTag);
    Put16(record + 2, format.nChannels);
    Put32(record + 4, format.nSamplesPerSec);
    Put32(record + 8, format.nAvgBytesPerSec);
    Put16(record + 12, format.nBlockAlign);
    Put16(record + 14, format.wBitsPerSample);
    const std::string path = VTTSWaveFormatPath();
    // Placed in the same folder as the record, since rename cannot cross file systems.
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());  // 0600, never an existing file or link
    if (fd < 0) return false;
    // The data is synced before the rename, so the final name is not given to a record whose bytes
    // may still be unwritten.
    bool ok = flock(fd, LOCK_EX | LOCK_NB) == 0 && WriteAll(fd, record, sizeof record) && fsync(fd) == 0;
    // close stands first so that it runs even when an earlier step failed.
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

