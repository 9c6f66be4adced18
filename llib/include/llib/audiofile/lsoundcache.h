// The sound cache: decoded audio kept on disk as numbered items, each a raw file of interleaved
// 32-bit floats (".aud"), a peak file for waveform display (".grf": per 256-frame block and
// channel, the positive and the negative peak as bytes 0-255) and an information file
// (".audinfo": SDF file type 43 with the rate and channel count, and optionally the details of
// the file the item was made from).
//
// The items live in a private folder (0700) under the program's cache folder, never in the working
// directory: without a usable folder nothing is written and every open fails. Items are counted;
// an item whose last reference goes is deleted unless its information names an original file that
// is still unchanged.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include <llib/core/lfile.h>
#include <llib/core/lprocess.h>
#include <llib/sound/lsoundstream.h>

using LSoundCacheItemHandle = uint16_t;
constexpr LSoundCacheItemHandle kSoundCacheNoItem = 0xFFFE;
constexpr LSoundCacheItemHandle kSoundCacheSilence = 0xFFFF;
// Frames per peak block of the ".grf" file.
constexpr int kSoundCachePeakBlock = 256;
// The SDF file type of ".audinfo" files.
constexpr unsigned int kSoundCacheInfoFileType = 43;
// State of a cache source whose information file is missing or unreadable.
constexpr unsigned char kSoundCacheStateNoInfo = 19;

// Details of the file an item was made from.
struct LSoundCacheItemOriginalFileDetails {
    std::string path;
    long long modified = 0;  // seconds
    long long size = 0;      // bytes
};

class LSoundCache {
public:
    LSoundCache();
    // The folder (created 0700 when missing); false when there is none usable.
    bool GetFolder(std::string& folder);
    // Points the cache at another folder (created 0700) and forgets every count; for tests.
    bool SetFolder(const char* folder);

    // The item's file path (260 bytes); empty for the silence item or without a folder.
    void GetFilePath(LSoundCacheItemHandle item, LFilePath& path, const char* extension);
    LSoundCacheItemHandle ItemNumberGetNextAvailable();
    LSoundCacheItemHandle ItemCreateNewAndIncRef();
    void IncRef(LSoundCacheItemHandle item);
    void DecRef(LSoundCacheItemHandle item);
    int GetRefCount(LSoundCacheItemHandle item);
    void CacheItemDelete(LSoundCacheItemHandle item);
    void Scan(LProcessInterface* work);
    void ItemsDeleteInvalid();
    void DeleteCachedFiles();

private:
    // Under the lock.
    LSoundCacheItemHandle FindFree();
    std::recursive_mutex lock;
    std::string folder;
    bool folderChecked = false;
    bool scanPending = true;
    uint16_t counts[65536] = {};
    uint8_t inUse[65536] = {};
};

extern LSoundCache gLSoundCache;

void LSoundCacheCleanup(int kind);
bool LSoundCacheItemIsValid(LSoundCacheItemHandle item);

// Decodes the whole source into the item; `frames` receives the frames written. Fails (2) without
// writing when the folder's volume has less than the sound's size plus 100 MiB free.
LProcessResult LSoundCacheItemAdd(LProcessInterface& work, LSoundSource& source, LSoundCacheItemHandle item,
                                  long long& frames);

bool LSoundCacheItemAudioInfoGet(const char* path, int& rate, unsigned char& channels);
bool LSoundCacheItemHasValidOriginalFileDetails(const char* path, LSoundCacheItemOriginalFileDetails& details);
// Writes the information file of an item: rate, channels and, when given, the original's details.
bool LSoundCacheItemAudioInfoWrite(const char* path, int rate, unsigned char channels,
                                   const LSoundCacheItemOriginalFileDetails* details = nullptr);
void LSoundCacheFileModifiedTimeAndSizeGet(const char* path, long& time, unsigned long long& size);

// Parses the bytes of an information file; false unless it is SDF file type 43 with a rate and a
// channel count above 0. (The fuzz harness drives this.)
bool LSoundCacheParseAudioInfo(const unsigned char* data, size_t size, int& rate, unsigned char& channels,
                               LSoundCacheItemOriginalFileDetails* details, bool* hasDetails);

// Writes an item: the ".aud" samples and the ".grf" peaks as they come, the ".audinfo" on close.
class LSoundCacheSink : public LSoundSinkBase {
public:
    static LSoundSink OpenSink(int rate, unsigned char channels, LSoundCacheItemHandle item, long long& frames);
    LSoundCacheSink(int rate, unsigned char channels, LSoundCacheItemHandle item, long long& frames);
    ~LSoundCacheSink() override;
    void Write(const float* buffer, long long frames) override;

    // The two peak bytes of a block's largest and smallest sample (each counted from 0).
    static unsigned char PeakByte(float extreme);

private:
    void FlushBlock();
    LSoundCacheItemHandle nItem;
    int nAud = -1;
    int nGrf = -1;
    long long& rFrames;
    long long nWritten = 0;
    int nBlockFrames = 0;
    float fMax[256] = {};
    float fMin[256] = {};
};

// Reading an item's ".aud" file: silence before the data (a negative position) and past its end.
class LSoundCacheFileReader {
public:
    LSoundCacheFileReader() = default;
    LSoundCacheFileReader(const LSoundCacheFileReader&) = delete;
    LSoundCacheFileReader& operator=(const LSoundCacheFileReader&) = delete;
    ~LSoundCacheFileReader();
    // False when the file cannot be opened (the reader then gives zeros).
    bool Open(const char* path, unsigned char channels);
    // Fills frames × channels samples, multiplied by the gain when it is not exactly 1.
    void Read(float* buffer, long long frames, float gain = 1.0f);
    void Seek(long long frame);
    long long GetPosition() const { return nPosition + nOutside; }
    long long GetEnd() const { return nEnd; }

private:
    int nFile = -1;
    unsigned nChannels = 1;
    long long nPosition = 0;
    long long nEnd = 0;
    long long nOutside = 0;  // negative: silence due before the data; positive: frames past the end
};

// Reads an item's ".aud" file by path, with the format of its ".audinfo".
class LSoundCacheSource : public LSoundSourceBase {
public:
    static LSoundSource OpenSource(const char* path);
    LSoundCacheSource(const char* path, int rate, unsigned char channels);
    ~LSoundCacheSource() override;
    void Read(float* buffer, long long frames) override;
    // Where reading stands, also before the data (negative) or past its end.
    long long GetPositionSample() const override { return reader.GetPosition(); }
    long long GetEndSample() const override { return reader.GetEnd(); }
    void Seek(long long frame) override { reader.Seek(frame); }

private:
    LSoundCacheItemHandle nClaim;
    LSoundCacheFileReader reader;
};
