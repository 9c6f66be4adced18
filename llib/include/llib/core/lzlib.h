// zlib, bound at run time from the "zlib1x64" component (the system's libz.so.1), with one
// operation: inflating a zlib-format stream (header and Adler-32 trailer) into memory.
#pragma once

#include <llib/core/larray.h>
#include <llib/core/lprocess.h>

class LZLib {
public:
    // Binds the library; without it (or without any of its seven entry points) the object is unusable
    // and every inflation fails.
    LZLib();
    ~LZLib();
    LZLib(const LZLib&) = delete;
    LZLib& operator=(const LZLib&) = delete;

    bool IsUsable() const { return bUsable; }

    // Inflates `length` bytes of a zlib stream into `out`. 0 done: `out` holds the inflated bytes and
    // `length` becomes the number of input bytes used. 1 stopped, 2 failed: `length` becomes 0. A
    // stream that ends before its end marker fails. With tolerateChecksum, a stream whose only fault
    // is a wrong Adler-32 in its last 4 bytes counts as done.
    int InflateRaw(LProcessInterface& work, const unsigned char* data, unsigned int& length,
                   LSizedArray<unsigned char>& out, bool tolerateChecksum);

private:
    bool bUsable = false;
    void* pLibrary = nullptr;
    void* pDeflateInit = nullptr;
    void* pDeflate = nullptr;
    void* pDeflateEnd = nullptr;
    void* pInflateInit = nullptr;
    void* pInflateInit2 = nullptr;
    void* pInflate = nullptr;
    void* pInflateEnd = nullptr;
};
