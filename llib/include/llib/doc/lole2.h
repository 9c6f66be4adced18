// The compound-file (OLE2 structured storage) reader: a small file system of sectors, allocation
// tables and a directory of named streams inside one file. Construction reads every stream into
// memory and closes the file; afterwards streams are looked up by name. Reading only.
//
// Every table and chain is bounded by the file: allocation tables hold at most the sectors the file
// has, a chain ends at the first sector it has already visited (any loop, not only a sector naming
// itself), and a stream holds at most what its chain can give.
#pragma once

#include <cstdint>

#include <llib/core/larray.h>
#include <llib/core/llist.h>

// One directory entry (128 bytes in the file).
struct OLEDIREntry {
    char name[33] = {};        // the low byte of each of the first 32 UTF-16 units of the name
    uint16_t nameLength = 0;   // bytes of the UTF-16 name including its terminating zero unit
    int32_t type = 0;          // 1 storage, 2 stream, 5 root storage
    int32_t colour = 0;        // red-black tree colour (not used)
    uint32_t left = 0, right = 0, child = 0;
    uint32_t start = 0;        // first sector
    uint32_t size = 0;         // low half of the 64-bit stream size
};

// One stream held in memory.
struct LOleUsrStream {
    LOleUsrStream* next = nullptr;
    char name[33] = {};
    uint32_t start = 0;
    int32_t kind = 0;  // 1 regular stream, 2 stream stored in the mini stream
    LSizedArray<unsigned char> data;
};

// The table a sector chain is read from.
enum TSectAccess : int {
    TSectAccessMaster = 0,  // the list of allocation-table sectors
    TSectAccessSAT = 1,     // the sector allocation table
    TSectAccessMini = 2,    // the mini allocation table
};

class LOleStream {
public:
    explicit LOleStream(const char* path);
    LOleStream() { SetDefault(); }
    ~LOleStream();
    LOleStream(const LOleStream&) = delete;
    LOleStream& operator=(const LOleStream&) = delete;

    // True once every step of reading succeeded; every query answers nothing while it is false.
    bool valid = false;

    // Frees the tables and every stream; afterwards every look-up finds nothing.
    void Close();
    // The named stream, or null when not valid, not found, or shorter than minimumSize.
    const LOleUsrStream* GetDirStream(const char* name, unsigned int minimumSize) const;
    // Reads the file: open read-only, a shared lock waited for up to 3000 ms, then the whole
    // structure. False when the file cannot be opened or locked, or its structure is refused.
    bool LReadOLEFile(const char* path);
    // The same over bytes in memory (the fuzz harness and crafted test files use it).
    bool LReadOLEMemory(const unsigned char* bytes, uint64_t size);
    // Back to an empty version-3 file, not valid.
    void SetDefault();
    // A sector chain from start in the chosen table (empty when not valid); for the master table,
    // the list of allocation-table sectors.
    void GetSectorArray(LSizedArray<unsigned int>& out, unsigned int start, TSectAccess access) const;
    // Entry number of the named entry found by the tree search from entry, or 0xFFFFFFFF.
    unsigned int LookForDirectory(unsigned int entry, const char* name) const;

    // Header fields.
    uint16_t minorVersion = 0, majorVersion = 0, byteOrder = 0, sectorShift = 0, miniSectorShift = 0;
    uint32_t satSectorCount = 0, firstDirSector = 0, miniStreamCutoff = 0, firstMiniSector = 0;
    uint32_t miniSectorCount = 0, firstMasterSector = 0, masterSectorCount = 0;
    uint32_t sectorSize = 512, miniSectorSize = 64;

    LSizedArray<int32_t> masterTable;  // allocation-table sector numbers, next-sector links left out
    LSizedArray<int32_t> sat;
    LSizedArray<int32_t> miniSat;
    LSizedArray<OLEDIREntry> directory;
    LList<LOleUsrStream> streams;

private:
    struct Source;
    bool ReadAll(Source& source);
    bool ReadHeader(Source& source);
    bool ReadSAT(Source& source);
    bool ReadSSAT(Source& source);
    bool ReadDIR(Source& source);
    bool ReadStreams(Source& source);
    bool ReadStream(Source& source, uint32_t start, uint32_t size, LSizedArray<unsigned char>& out) const;
    bool ReadMiniStream(uint32_t start, uint32_t size, LSizedArray<unsigned char>& out) const;
    int RootEntry() const;
    unsigned int Search(unsigned int entry, const char* name, uint32_t wantLength, unsigned char* seen) const;

    LSizedArray<unsigned char> miniStream_;  // the root entry's stream, read once
};
