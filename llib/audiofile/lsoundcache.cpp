// The sound cache (see the header).
#include <llib/audiofile/lsoundcache.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <llib/core/lfile.h>
#include <llib/data/lsdf.h>
#include <llib/effects/lsoundpump.h>

// Stores sounds as numbered items in one private folder, each made of interleaved float samples
// (.aud), peak bytes (.grf) and an information file (.audinfo). LSoundCache hands out the numbers
// and counts references under one recursive lock, scanning the folder first so that numbers with
// samples on disk are not reused. LSoundCacheItemAdd pumps a source into LSoundCacheSink, which
// writes the files, and LSoundCacheSource reads the samples back. When an item's last reference
// goes, its files are deleted unless the information file names an original whose size and time
// still match.
LSoundCache gLSoundCache;

namespace {

constexpr unsigned long long kSpareBytes = 104857600ULL;  // kept free on the volume beyond the sound
constexpr int kLockWaitMs = 3000;

// These ids are written into the information files, so changing one makes existing files
// unreadable to the parser. The time has two ids: 82 is read as a 32-bit value and 86 as a 64-bit
// one, and the writer here emits just 86.
enum : unsigned short {
    kChunkRate = 16,
    kChunkChannels = 17,
    kChunkOriginal = 80,
    kChunkOriginalPath = 81,
    kChunkOriginalTime = 82,
    kChunkOriginalSize = 83,
    kChunkOriginalTime64 = 86,
};

// A folder of our own: a real directory (not a link) owned by this user, private to it.
bool PrivateFolder(const std::string& path)
{
    // An existing folder is acceptable at this point; the checks that follow decide whether it may
    // be used. The parent must exist, since mkdir creates one level.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    // lstat examines a link itself, where stat would follow it and accept a link to a directory.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    if ((st.st_mode & 0077) != 0 && chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

// Reads a whole small file under a shared lock taken within the wait limit.
bool ReadLocked(const char* path, std::vector<unsigned char>& bytes)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool locked = false;
    // The lock is tried without blocking every 10 ms, 301 times from 0 to 3000, so a writer that
    // keeps the file locked delays the caller by about three seconds and then the read fails.
    for (int waited = 0; waited <= kLockWaitMs; waited += 10) {
        if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
            locked = true;
            break;
        }
        timespec t{0, 10000000};
        nanosleep(&t, nullptr);
    }
    struct stat st;
    // Files of 1 MiB or more are refused, which bounds the buffer allocated next.
    bool ok = locked && fstat(fd, &st) == 0 && st.st_size >= 0 && st.st_size < (1 << 20);
    if (ok) {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t r = read(fd, bytes.data() + done, bytes.size() - done);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            done += static_cast<size_t>(r);
        }
        // If the file ended early or a read failed, the buffer shrinks to what arrived and the
        // call still succeeds; the parser then judges the content.
        bytes.resize(done);
    }
    // Closing the descriptor also releases the lock.
    close(fd);
    return ok;
}

bool WriteAll(int fd, const void* data, size_t n)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // write may accept part of the data, so the loop advances past what was taken. A result of 0
    // counts as failure, which keeps the loop from spinning.
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The item number at the start of a file name; 65,536 or more counts as 65,534; -1 without digits.
long NumberOfName(const char* name)
{
    if (*name < '0' || *name > '9') return -1;
    long n = 0;
    for (; *name >= '0' && *name <= '9'; ++name) {
        n = n * 10 + (*name - '0');
        // Returning early also stops a long run of digits from overflowing n. "12.aud" gives 12.
        if (n >= 65536) return 65534;
    }
    return n;
}

bool EndsWith(const char* name, const char* suffix)
{
    size_t a = strlen(name), b = strlen(suffix);
    // The length test must come first: with a shorter name, a - b would wrap round.
    return a >= b && strcmp(name + a - b, suffix) == 0;
}

// Files of the folder ending in the suffix (".aud" does not match ".audinfo").
std::vector<std::string> List(const std::string& folder, const char* suffix, bool* complete)
{
    // The names are collected before the caller acts on them, so deleting files does not disturb a
    // directory walk in progress.
    std::vector<std::string> names;
    if (complete) *complete = true;
    DIR* d = opendir(folder.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d))
        if (EndsWith(e->d_name, suffix)) names.push_back(e->d_name);
    closedir(d);
    return names;
}

}  // namespace

LSoundCache::LSoundCache() = default;

bool LSoundCache::GetFolder(std::string& out)
{
    // The mutex is recursive because locked methods call one another: claiming a number can run
    // Scan, which comes back here.
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (!folderChecked) {
        // Set before the attempt, so a failure is remembered too and the folder stays empty until
        // SetFolder names one.
        folderChecked = true;
        char base[kLFilePathSize];
        if (LFile::GetTempFolder(base) && PrivateFolder(std::string(base) + "/soundcache"))
            folder = std::string(base) + "/soundcache";
    }
    out = folder;
    return !folder.empty();
}

bool LSoundCache::SetFolder(const char* path)
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    // Marking the folder as checked keeps GetFolder from falling back to the temporary folder,
    // even when the path is refused below.
    folderChecked = true;
    folder.clear();
    // Counts and marks belong to the old folder's numbers, so they are dropped and a new scan is
    // requested. References taken before this call are no longer counted.
    memset(counts, 0, sizeof counts);
    memset(inUse, 0, sizeof inUse);
    scanPending = true;
    if (!path || !*path || !PrivateFolder(path)) return false;
    folder = path;
    return true;
}

// Builds names such as folder/12.aud. An empty path is the failure signal, given for the silence
// item, for a missing folder and for a name too long for the buffer, so callers test path[0].
void LSoundCache::GetFilePath(LSoundCacheItemHandle item, LFilePath& path, const char* extension)
{
    path[0] = 0;
    std::string f;
    if (item == kSoundCacheSilence || !GetFolder(f)) return;
    if (snprintf(path, kLFilePathSize, "%s/%d%s", f.c_str(), int(item), extension) >= static_cast<int>(kLFilePathSize)) path[0] = 0;
}

// Returns the lowest number with neither references nor known files. It takes no lock itself, so
// callers must hold it.
LSoundCacheItemHandle LSoundCache::FindFree()
{
    for (int n = 0; n <= 65533; ++n)
        if (counts[n] == 0 && !inUse[n]) return static_cast<LSoundCacheItemHandle>(n);
    return kSoundCacheNoItem;
}

// This finds a number without claiming it, so two calls in a row can return the same one.
LSoundCacheItemHandle LSoundCache::ItemNumberGetNextAvailable()
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (scanPending) Scan(nullptr);
    return FindFree();
}

LSoundCacheItemHandle LSoundCache::ItemCreateNewAndIncRef()
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    std::string f;
    if (!GetFolder(f)) return kSoundCacheNoItem;
    LSoundCacheItemHandle n = ItemNumberGetNextAvailable();
    if (n == kSoundCacheNoItem) {
        // With the numbers exhausted, unreferenced items are deleted to make room. The clean-up
        // locks the cache again from this thread, which the recursive mutex permits.
        LSoundCacheCleanup(4);
        n = FindFree();
    }
    if (n == kSoundCacheNoItem) return n;
    // Claimed under the same lock as the search, so no other thread can receive this number. The
    // in-use mark outlasts the count and is what protects an unreferenced item still on disk.
    counts[n] = 1;
    inUse[n] = 1;
    return n;
}

void LSoundCache::IncRef(LSoundCacheItemHandle item)
{
    if (item == kSoundCacheNoItem || item == kSoundCacheSilence) return;
    std::lock_guard<std::recursive_mutex> hold(lock);
    // The count stops at 0xFFFE, and DecRef leaves that value alone. An item that reaches it stays
    // referenced until SetFolder clears the counts, because the true number of holders is no
    // longer known.
    if (counts[item] < 0xFFFE) ++counts[item];
}

int LSoundCache::GetRefCount(LSoundCacheItemHandle item)
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    return counts[item];
}

void LSoundCache::DecRef(LSoundCacheItemHandle item)
{
    if (item == kSoundCacheNoItem) return;
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (folder.empty()) return;
    if (counts[item] == 0xFFFE) return;
    if (counts[item] > 1) {
        --counts[item];
        return;
    }
    // The last reference is gone. Files are kept for reuse if the information file names an
    // original that is unchanged on disk; otherwise the item is deleted and its number becomes
    // free.
    counts[item] = 0;
    if (item == kSoundCacheSilence) return;
    char info[kLFilePathSize];
    GetFilePath(item, info, ".audinfo");
    LSoundCacheItemOriginalFileDetails details;
    if (!LSoundCacheItemHasValidOriginalFileDetails(info, details)) CacheItemDelete(item);
}

void LSoundCache::CacheItemDelete(LSoundCacheItemHandle item)
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    for (const char* extension : {".aud", ".grf", ".audinfo"}) {
        char path[kLFilePathSize];
        GetFilePath(item, path, extension);
        // The result is ignored, since an item may lack some of its three files.
        if (path[0]) unlink(path);
    }
    inUse[item] = 0;
}

void LSoundCache::Scan(LProcessInterface* work)
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    // Marks are rebuilt from the .aud files alone. A number claimed but not yet written loses its
    // mark here, yet FindFree still skips it because its count is not zero.
    memset(inUse, 0, sizeof inUse);
    std::string f;
    if (!GetFolder(f)) {
        scanPending = false;
        return;
    }
    for (const std::string& name : List(f, ".aud", nullptr)) {
        if (work && work->IsToStop()) return;  // stays pending
        long n = NumberOfName(name.c_str());
        // Names with numbers of 65,536 or more all mark 65,534, which lies beyond the range
        // FindFree searches.
        if (n >= 0) inUse[n] = 1;
    }
    scanPending = false;
}

void LSoundCache::ItemsDeleteInvalid()
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    std::string f;
    if (!GetFolder(f)) return;
    // Going by .audinfo names leaves a new item alone while it is being written, because the sink
    // creates that file last.
    for (const std::string& name : List(f, ".audinfo", nullptr)) {
        long n = NumberOfName(name.c_str());
        if (n >= 0 && n <= 65533 && !LSoundCacheItemIsValid(static_cast<LSoundCacheItemHandle>(n)))
            CacheItemDelete(static_cast<LSoundCacheItemHandle>(n));
    }
}

void LSoundCache::DeleteCachedFiles()
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (folder.empty()) return;
    for (const char* suffix : {".aud", ".grf", ".audinfo"}) {
        for (const std::string& name : List(folder, suffix, nullptr)) {
            long n = NumberOfName(name.c_str());
            // Skips names without a number, the shared value for oversized numbers, and items
            // somebody still references.
            if (n < 0 || n == 0xFFFE || counts[n] != 0) continue;
            // The name as found is used, not one rebuilt from the number, so "007.aud" is removed
            // although it counts as item 7.
            std::string path = folder + "/" + name;
            unlink(path.c_str());
            inUse[n] = 0;
        }
    }
}

void LSoundCacheCleanup(int kind)
{
    // Incomplete items go for every kind; kind 4 also removes complete ones that nobody
    // references.
    gLSoundCache.ItemsDeleteInvalid();
    if (kind == 4) gLSoundCache.DeleteCachedFiles();
}

// Valid means that all three files exist; their contents are not examined.
bool LSoundCacheItemIsValid(LSoundCacheItemHandle item)
{
    for (const char* extension : {".aud", ".grf", ".audinfo"}) {
        char path[kLFilePathSize];
        gLSoundCache.GetFilePath(item, path, extension);
        if (!path[0] || access(path, F_OK) != 0) return false;
    }
    return true;
}

// ---- Information files

bool LSoundCacheParseAudioInfo(const unsigned char* data, size_t size, int& rate, unsigned char& channels,
                               LSoundCacheItemOriginalFileDetails* details, bool* hasDetails)
{
    using Reader = LSDFReader<LSDFMemoryInputStream>;
    using Iterator = LSDFReaderChunkIterator<LSDFMemoryInputStream>;
    LSDFMemoryInputStream in(data, size);
    Reader r;
    if (!r.Open(in, kSoundCacheInfoFileType)) return false;
    int rateRead = 0, channelsRead = 0;
    bool original = false;
    for (Iterator it(r); it.IsValid(); it.Next()) {
        auto& c = it.Current();
        if (c.id == kChunkRate) {
            c.ReadInt(rateRead);
        } else if (c.id == kChunkChannels) {
            c.ReadInt(channelsRead);
        } else if (c.id == kChunkOriginal && details) {
            original = true;
            // The original's details are nested inside their own chunk, so a second iterator walks
            // that chunk's children.
            for (Iterator inner(r, c); inner.IsValid(); inner.Next()) {
                auto& d = inner.Current();
                if (d.id == kChunkOriginalPath) {
                    char path[kLFilePathSize] = {};
                    if (d.ReadString(path)) details->path = path;
                } else if (d.id == kChunkOriginalTime) {
                    int t = 0;
                    if (d.ReadInt(t)) details->modified = t;
                } else if (d.id == kChunkOriginalTime64) {
                    long long t = 0;
                    if (d.ReadInt64(t)) details->modified = t;
                } else if (d.id == kChunkOriginalSize) {
                    long long s = 0;
                    if (d.ReadInt64(s)) details->size = s;
                }
            }
        }
    }
    // Tested after the walk so that an error met while iterating counts too. On this return rate
    // and channels are untouched, but details may already be partly filled.
    if (!r.ok) return false;
    if (hasDetails) *hasDetails = original;
    rate = rateRead;
    channels = static_cast<unsigned char>(channelsRead & 0xFF);
    // A stored channel count of 256 masks to 0 above and is refused here.
    return rate > 0 && channels > 0;
}

bool LSoundCacheItemAudioInfoGet(const char* path, int& rate, unsigned char& channels)
{
    std::vector<unsigned char> bytes;
    if (!ReadLocked(path, bytes)) return false;
    return LSoundCacheParseAudioInfo(bytes.data(), bytes.size(), rate, channels, nullptr, nullptr);
}

void LSoundCacheFileModifiedTimeAndSizeGet(const char* path, long& time, unsigned long long& size)
{
    struct stat st;
    // Cleared first, so a file that cannot be examined reports 0 for both.
    time = 0;
    size = 0;
    if (stat(path, &st) != 0) return;
    time = static_cast<long>(st.st_mtime);
    size = static_cast<unsigned long long>(st.st_size);
}

bool LSoundCacheItemHasValidOriginalFileDetails(const char* path, LSoundCacheItemOriginalFileDetails& details)
{
    std::vector<unsigned char> bytes;
    if (!path || !*path || !ReadLocked(path, bytes)) return false;
    int rate = 0;
    unsigned char channels = 0;
    bool has = false;
    details = LSoundCacheItemOriginalFileDetails();
    // The result is not needed: the flag stays false if the file could not be parsed, and a bad
    // rate or channel count does not affect whether the original matches.
    LSoundCacheParseAudioInfo(bytes.data(), bytes.size(), rate, channels, &details, &has);
    if (!has || details.path.empty()) return false;
    struct stat st;
    if (stat(details.path.c_str(), &st) != 0) return false;
    // Size and time must both be equal, not merely no newer, so an original replaced by an older
    // copy is noticed too. The time is in whole seconds.
    return st.st_size == details.size && st.st_mtime == details.modified;
}

bool LSoundCacheItemAudioInfoWrite(const char* path, int rate, unsigned char channels,
                                   const LSoundCacheItemOriginalFileDetails* details)
{
    // The content is built in memory first, so a failure in encoding leaves a file already on disk
    // untouched.
    LSDFMemoryOutputStream out;
    LSDFWriter<LSDFMemoryOutputStream> w;
    bool ok = w.Open(out, kSoundCacheInfoFileType, 1) && w.WriteInt(kChunkRate, rate) &&
              w.WriteInt(kChunkChannels, channels);
    if (ok && details) {
        ok = w.StartContainer(kChunkOriginal) && w.WriteString(kChunkOriginalPath, details->path.c_str()) &&
             w.WriteInt64(kChunkOriginalTime64, details->modified) &&
             w.WriteInt64(kChunkOriginalSize, details->size) && w.EndContainer(kChunkOriginal);
    }
    ok = ok && w.Close();
    if (!ok) return false;
    int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return false;
    ok = flock(fd, LOCK_EX) == 0 && WriteAll(fd, out.GetData(), static_cast<size_t>(out.GetSize()));
    close(fd);
    return ok;
}

// ---- Adding a source

LProcessResult LSoundCacheItemAdd(LProcessInterface& work, LSoundSource& source, LSoundCacheItemHandle item,
                                  long long& frames)
{
    frames = 0;
    std::string folder;
    struct statvfs vfs;
    if (!gLSoundCache.GetFolder(folder) || statvfs(folder.c_str(), &vfs) != 0) return LProcessResultFailed;
    unsigned long long available = static_cast<unsigned long long>(vfs.f_frsize) * vfs.f_bavail;
    long long end = source->GetEndSample();
    // Four bytes per sample plus the spare. One minute of 44100 Hz stereo is 2,646,000 * 2 * 4 =
    // 21,168,000 bytes, so 126,025,600 must be available. An end of zero or less asks for the
    // spare alone.
    unsigned long long needed =
        static_cast<unsigned long long>(end > 0 ? end : 0) * source->GetChannels() * 4 + kSpareBytes;
    if (available < needed) return LProcessResultFailed;
    LProcessResult result;
    {
        LSoundSink sink = LSoundCacheSink::OpenSink(source->GetSampleRate(), source->GetChannels(), item, frames);
        if (sink.IsError()) return LProcessResultFailed;
        LPRSourceToSink pump("Process Audio", source, sink, false);
        result = Process(work, pump);
    }  // the sink closes here and stores the frames written
    return result;
}

// ---- The sink

LSoundSink LSoundCacheSink::OpenSink(int rate, unsigned char channels, LSoundCacheItemHandle item, long long& frames)
{
    return LSoundSink(new LSoundCacheSink(rate, channels, item, frames));
}

// The sink keeps a reference to frames and stores the total there on destruction, so that variable
// must outlive it.
LSoundCacheSink::LSoundCacheSink(int rate, unsigned char channels, LSoundCacheItemHandle item, long long& frames)
    : LSoundSinkBase(rate, channels), nItem(item), rFrames(frames)
{
    // A spare claim and its release run the first scan and, when the numbers ran out, the clean-up.
    gLSoundCache.DecRef(gLSoundCache.ItemCreateNewAndIncRef());
    // Held until the destructor, so the item cannot be deleted while its files are being written.
    gLSoundCache.IncRef(nItem);
    char aud[kLFilePathSize], grf[kLFilePathSize];
    gLSoundCache.GetFilePath(nItem, aud, ".aud");
    gLSoundCache.GetFilePath(nItem, grf, ".grf");
    if (aud[0] && grf[0]) {
        nAud = open(aud, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
        nGrf = open(grf, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    }
    // If no path could be built the descriptors were never opened, and that ends here as an error
    // as well.
    if (nAud < 0 || nGrf < 0 || flock(nAud, LOCK_SH) != 0 || flock(nGrf, LOCK_SH) != 0) SetError();
}

// Maps a magnitude to 0..255. Just true silence gives 0: 0.5 becomes 127, while 0.001 would
// truncate to 0 and is raised to 1.
unsigned char LSoundCacheSink::PeakByte(float extreme)
{
    float m = std::fabs(extreme);
    if (m == 0.0f) return 0;
    if (m >= 1.0f) return 255;
    int v = static_cast<int>(m * 255.0f);
    return static_cast<unsigned char>(v < 1 ? 1 : v);
}

void LSoundCacheSink::FlushBlock()
{
    // Without this test, a sound whose length is an exact multiple of the block would get an extra
    // empty entry when the sink closes.
    if (nBlockFrames == 0) return;
    unsigned char entry[2 * 256];
    for (int c = 0; c < nChannels; ++c) {
        // Each channel stores its highest value and then its lowest, both as magnitudes. Stereo
        // thus takes four bytes per block.
        entry[2 * c] = PeakByte(fMax[c]);
        entry[2 * c + 1] = PeakByte(fMin[c]);
        // Extremes restart from zero, so a block with just negative samples has a highest value of
        // 0.
        fMax[c] = fMin[c] = 0.0f;
    }
    if (nGrf >= 0 && !WriteAll(nGrf, entry, 2u * nChannels)) SetError();
    nBlockFrames = 0;
}

void LSoundCacheSink::Write(const float* buffer, long long frames)
{
    if (frames <= 0) return;
    nWritten += frames;
    nFramesWritten += frames;
    if (nAud < 0 || !WriteAll(nAud, buffer, static_cast<size_t>(frames) * nChannels * sizeof(float))) SetError();
    for (long long f = 0; f < frames; ++f) {
        const float* frame = buffer + f * nChannels;
        for (int c = 0; c < nChannels; ++c) {
            if (frame[c] > fMax[c]) fMax[c] = frame[c];
            if (frame[c] < fMin[c]) fMin[c] = frame[c];
        }
        // The block counter and extremes are members, so a block may span several Write calls and
        // the peaks do not depend on buffer sizes.
        if (++nBlockFrames == kSoundCachePeakBlock) FlushBlock();
    }
}

LSoundCacheSink::~LSoundCacheSink()
{
    // The last, partly filled block must be written before the peak file closes.
    FlushBlock();
    rFrames = nWritten;
    if (nAud >= 0) close(nAud);
    if (nGrf >= 0) close(nGrf);
    char info[kLFilePathSize];
    gLSoundCache.GetFilePath(nItem, info, ".audinfo");
    // Written once samples and peaks are complete. No details of an original are passed here.
    if (!info[0] || !LSoundCacheItemAudioInfoWrite(info, nSampleRate, nChannels)) SetError();
    // Released last. The caller needs its own reference, because an item without original details
    // is deleted when its count reaches 0.
    gLSoundCache.DecRef(nItem);
}

// ---- The source

LSoundSource LSoundCacheSource::OpenSource(const char* path)
{
    // Appending "info" turns "12.aud" into "12.audinfo", which supplies the rate and channels that
    // the bare samples lack.
    std::string info = std::string(path ? path : "") + "info";
    int rate = 0;
    unsigned char channels = 0;
    if (!path || !LSoundCacheItemAudioInfoGet(info.c_str(), rate, channels))
        return LSoundSource(kSoundCacheStateNoInfo);
    return LSoundSource(new LSoundCacheSource(path, rate, channels));
}

LSoundCacheSource::LSoundCacheSource(const char* path, int rate, unsigned char channels)
    : LSoundSourceBase(rate, channels, 1.0f)
{
    // This claims a free number of its own, not the one in path, and the destructor returns it.
    // The count of the item being read is not changed.
    nClaim = gLSoundCache.ItemCreateNewAndIncRef();
    if (!reader.Open(path, nChannels)) SetState(4);
}

LSoundCacheSource::~LSoundCacheSource() { gLSoundCache.DecRef(nClaim); }

void LSoundCacheSource::Read(float* buffer, long long frames) { reader.Read(buffer, frames); }

LSoundCacheFileReader::~LSoundCacheFileReader()
{
    if (nFile >= 0) close(nFile);
}

bool LSoundCacheFileReader::Open(const char* path, unsigned char channels)
{
    // At least one channel, because the count is a divisor below.
    nChannels = channels ? channels : 1;
    if (path && *path) nFile = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (nFile < 0 || fstat(nFile, &st) != 0) return false;
    // Counts whole frames: 1003 bytes of stereo give 125 frames, and the last 3 bytes are ignored.
    nEnd = st.st_size / (static_cast<long long>(nChannels) * 4);
    return true;
}

// nOutside is the distance outside the sound, negative before the start and positive past the end,
// and both sides read as silence. After Seek(-10), reading 30 frames gives 10 silent ones and then
// 20 from the start of the file.
void LSoundCacheFileReader::Read(float* buffer, long long frames, float gain)
{
    long long silence = nOutside < 0 ? std::min(-nOutside, frames) : 0;
    std::fill(buffer, buffer + silence * nChannels, 0.0f);
    nOutside += silence;
    buffer += silence * nChannels;
    frames -= silence;
    if (frames <= 0) return;
    long long take = nFile >= 0 && nOutside == 0 ? std::max(0LL, std::min(frames, nEnd - nPosition)) : 0;
    size_t bytes = static_cast<size_t>(take) * nChannels * 4, done = 0;
    while (done < bytes) {
        // pread takes its offset from nPosition, so a partly completed read resumes at the right
        // byte and the descriptor's own position does not matter.
        ssize_t r = pread(nFile, reinterpret_cast<unsigned char*>(buffer) + done, bytes - done,
                          static_cast<off_t>(nPosition * nChannels * 4 + static_cast<long long>(done)));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<size_t>(r);
    }
    // A partly read frame is not counted, and the silence fill below overwrites it.
    long long got = static_cast<long long>(done / (nChannels * 4u));
    if (gain != 1.0f)
        for (long long i = 0; i < got * nChannels; ++i) buffer[i] *= gain;
    nPosition += got;
    std::fill(buffer + got * nChannels, buffer + frames * nChannels, 0.0f);
    // With nEnd 100 and nPosition 90, reading 30 frames takes 10, fills 20 and leaves nOutside at
    // 20. Later reads stay silent until a Seek.
    if (frames > got) nOutside += frames - got;
}

void LSoundCacheFileReader::Seek(long long frame)
{
    if (frame < 0) {
        nOutside = frame;
        nPosition = 0;
    } else {
        // With nEnd 100, seeking to 120 puts nPosition at 100 and nOutside at 20.
        nPosition = std::min(frame, nEnd);
        nOutside = frame - nPosition;
    }
}
