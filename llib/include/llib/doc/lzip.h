// A bounded, read-only zip archive reader over zlib, for packages whose parts are read in memory
// (DOCX). Entry names are only keys: nothing is ever written to disk under an entry's name.
//
// The central directory is read once; an entry's bytes are read on demand, stored or deflated,
// into a buffer of the entry's declared size. Inflating stops at that size: a stream that would give
// more, or ends short of it, or whose CRC-32 differs, fails. Sizes are checked against the archive
// and against caps on one entry, on all entries read, and on the compression ratio (zip bombs).
// Zip64 sizes and offsets are read from their extra fields; encrypted entries, methods other than
// stored and deflate, symbolic links and split archives are refused.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <llib/core/larray.h>
#include <llib/core/lprocess.h>

struct LZipEntry {
    std::string name;           // as stored, backslashes turned into slashes
    uint64_t compressedSize = 0;
    uint64_t size = 0;          // declared uncompressed size
    uint64_t headerOffset = 0;  // of the local header
    uint32_t crc = 0;
    uint16_t method = 0;        // 0 stored, 8 deflate
    uint16_t flags = 0;
    bool folder = false;        // the name ends with "/"
    bool link = false;          // a symbolic link (Unix mode in the external attributes)
};

struct LZipLimits {
    uint64_t maxEntrySize = 256ull << 20;     // one entry, uncompressed
    uint64_t maxTotalSize = 1024ull << 20;    // everything read from one archive
    uint64_t maxEntries = 100000;
    uint64_t ratioFreeSize = 1ull << 20;      // entries up to this size may compress any amount
    uint64_t maxRatio = 1100;                 // beyond it: uncompressed / compressed (deflate's own limit is 1032)
};

class LZipArchive {
public:
    LZipArchive() = default;
    explicit LZipArchive(const LZipLimits& limits) : limits_(limits) {}
    ~LZipArchive();
    LZipArchive(const LZipArchive&) = delete;
    LZipArchive& operator=(const LZipArchive&) = delete;

    // Opens an archive file (read-only, close-on-exec, shared lock taken without waiting) and reads
    // its central directory. False with an error text when it is no readable zip archive.
    bool OpenFile(const char* path);
    // The same over bytes in memory, which must outlive the archive.
    bool OpenMemory(const unsigned char* data, uint64_t size);
    void Close();

    const char* GetError() const { return error_.c_str(); }
    uint64_t Count() const { return entries_.size(); }
    const LZipEntry& Entry(uint64_t index) const { return entries_[index]; }

    // The index of the entry with this name (ASCII letters compared without case, a leading "/"
    // ignored, the first of equal names wins); -1 when there is none, or it is a folder or a link.
    int64_t Find(const char* name) const;

    // Reads an entry whole into out, followed by `padding` zero bytes that out's count leaves out
    // (so text can be parsed in place). 0 done, 1 stopped, 2 failed (error text set; out empty).
    LProcessResult Read(LProcessInterface& process, uint64_t index, LSizedArray<unsigned char>& out,
                        unsigned padding = 0);
    LProcessResult Read(LProcessInterface& process, const char* name, LSizedArray<unsigned char>& out,
                        unsigned padding = 0);

    uint64_t TotalRead() const { return totalRead_; }

private:
    bool ReadAt(uint64_t offset, void* buffer, uint64_t n);
    bool Parse();
    bool ParseOrClose();
    bool Fail(const char* text);
    LProcessResult FailRead(const char* text, LSizedArray<unsigned char>& out);

    LZipLimits limits_;
    int fd_ = -1;
    const unsigned char* memory_ = nullptr;
    uint64_t size_ = 0;
    uint64_t directoryOffset_ = 0;  // entry data lies before it
    uint64_t totalRead_ = 0;
    std::vector<LZipEntry> entries_;
    std::unordered_map<std::string, uint64_t> index_;  // folded name -> first entry
    std::string error_;
};

// A package part name made from a reference inside the package: `target` taken relative to the
// folder `base` ("word/"), or from the package root when it starts with "/"; "." and ".." are
// resolved. Empty when the target leaves the package, is empty, or is an address with a scheme.
std::string LZipResolvePartName(const char* base, const char* target);
