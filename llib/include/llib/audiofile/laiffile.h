// AIFF, AIFF-C and Sun/NeXT AU files (and the AU block files of Audacity projects), read as sound
// sources over the raw sample region of the file. Nothing here writes files.
#pragma once

#include <cstdint>

#include <llib/core/lfile.h>
#include <llib/sound/lsoundstream.h>

// The 12-byte form header: "FORM", size, "AIFF" or "AIFC" (identifiers as read, big-endian text).
struct AiffFormHeader {
    uint32_t id = 0;
    uint32_t size = 0;
    uint32_t type = 0;
};

// An 8-byte chunk header; the size in host order once found.
struct AiffCHUNKHeader {
    uint32_t id = 0;
    uint32_t size = 0;
};

// The COMM chunk in host order; the compression is "NONE" for plain AIFF.
struct AiffCOMMHeader {
    uint16_t channels = 0;
    uint32_t frames = 0;
    uint16_t sampleSize = 0;
    unsigned char rate80[10] = {};
    uint32_t compression = 0;
    int sampleRate = 0;  // from the 80-bit value (0 when it cannot be used)
};

// The SSND chunk: its offset and block size, and the bytes of sample data after the offset.
struct AiffSSNDHeader {
    uint32_t offset = 0;
    uint32_t blockSize = 0;
    uint64_t dataBytes = 0;
};

// Walks chunks from the current position to the one with the identifier (big-endian four
// characters as a number); true with the file at its body and header->size in host order. A chunk
// of 2^31 bytes or more, or a short read, ends the walk with false.
bool AIFFFindChunk(LReadFileRef& file, AiffCHUNKHeader* header, unsigned id);

// Reads and checks the header: 0 with the file at the first sample (after the SSND offset), 3 for a
// malformed file (also channels outside 1 to 255), 4 without a file.
int AIFFOpenHeader(LReadFile& file, AiffFormHeader& form, AiffCOMMHeader& comm, AiffSSNDHeader& ssnd);

// The rate of an 80-bit extended value: the mantissa's top 32 bits shifted right by 30 minus the
// exponent's low byte, rounded half up; 0 when that byte is above 30.
int AIFFSampleRateFrom80(const unsigned char* value);

class LAifFile {
public:
    // A source, or an error source: 3 malformed, 4 unreadable, 7 sample size or compression not
    // supported.
    static LSoundSource OpenSource(const char* path);
};

class LAuFile {
public:
    // A source, or an error source: 3 malformed, 4 unreadable, 5 encoding not supported.
    static LSoundSource OpenSource(const char* path);
};
