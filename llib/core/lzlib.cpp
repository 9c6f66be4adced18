#include <llib/core/lzlib.h>

#include <dlfcn.h>
#include <zlib.h>

#include <cstring>

#include <llib/core/lfile.h>
#include <llib/core/lmemory.h>

namespace {

using InflateInitFn = int (*)(z_streamp, const char*, int);
using InflateFn = int (*)(z_streamp, int);
using InflateEndFn = int (*)(z_streamp);

constexpr const char* kZlibLibrary = "libz.so.1";
constexpr uint64_t kStep = 1048576;  // the output grows by 1 MiB at a time

}  // namespace

LZLib::LZLib()
{
    // The "zlib1x64" component is the system's libz.so.1 as the dynamic linker finds it, so the
    // library is bound by that name directly (the component lookup lives above this layer).
    pLibrary = dlopen(kZlibLibrary, RTLD_LAZY | RTLD_LOCAL);
    if (!pLibrary) return;
    pDeflateInit = dlsym(pLibrary, "deflateInit_");
    pDeflate = dlsym(pLibrary, "deflate");
    pDeflateEnd = dlsym(pLibrary, "deflateEnd");
    pInflateInit = dlsym(pLibrary, "inflateInit_");
    pInflateInit2 = dlsym(pLibrary, "inflateInit2_");
    pInflate = dlsym(pLibrary, "inflate");
    pInflateEnd = dlsym(pLibrary, "inflateEnd");
    bUsable = pDeflateInit && pDeflate && pDeflateEnd && pInflateInit && pInflateInit2 && pInflate && pInflateEnd;
    if (!bUsable) {
        dlclose(pLibrary);
        pLibrary = nullptr;
    }
}

LZLib::~LZLib()
{
    if (pLibrary) dlclose(pLibrary);
}

int LZLib::InflateRaw(LProcessInterface& work, const unsigned char* data, unsigned int& length,
                      LSizedArray<unsigned char>& out, bool tolerateChecksum)
{
    const unsigned int inputLength = length;
    length = 0;
    if (!data || inputLength == 0 || !bUsable) return LProcessResultFailed;

    uint64_t capacity = kStep;
    unsigned char* buffer = LMemoryLargeArrayNew<unsigned char>(capacity);
    if (!buffer) return LProcessResultFailed;

    z_stream stream;
    memset(&stream, 0, sizeof stream);
    // The stream layout is the one of every 64-bit zlib 1.x; the library checks the size.
    if (reinterpret_cast<InflateInitFn>(pInflateInit)(&stream, "1.2.8", int(sizeof(z_stream))) != Z_OK) {
        delete[] buffer;
        return LProcessResultFailed;
    }
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = inputLength;

    int result = LProcessResultFailed;
    uint64_t produced = 0;
    for (;;) {
        if (work.IsToStop()) {
            result = LProcessResultStopped;
            break;
        }
        stream.next_out = buffer + produced;
        stream.avail_out = uInt(capacity - produced);
        int rc = reinterpret_cast<InflateFn>(pInflate)(&stream, Z_FINISH);
        produced = capacity - stream.avail_out;
        if (rc == Z_STREAM_END) {
            result = LProcessResultDone;
            break;
        }
        if (rc == Z_DATA_ERROR) {
            // A stream whose data is whole but whose stored Adler-32 is wrong.
            if (tolerateChecksum && stream.avail_in == 0 && inputLength > 3) {
                const unsigned char* t = data + inputLength - 4;
                uLong stored = (uLong(t[0]) << 24) | (uLong(t[1]) << 16) | (uLong(t[2]) << 8) | uLong(t[3]);
                if (stream.adler != stored) result = LProcessResultDone;
            }
            break;
        }
        if (rc == Z_NEED_DICT || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) break;
        // Z_OK or Z_BUF_ERROR: more output room helps only when the room is used up. With room
        // left the input ran out before the stream's end: a truncated stream fails here instead of
        // growing the output for ever.
        if (stream.avail_out != 0) break;
        uint64_t grown = produced + kStep;
        if (grown > 0xFFFFFFFFull) break;  // beyond what a 32-bit stream counter can follow
        unsigned char* bigger = LMemoryLargeArrayNew<unsigned char>(grown);
        if (!bigger) break;
        memcpy(bigger, buffer, produced);
        delete[] buffer;
        buffer = bigger;
        capacity = grown;
    }
    reinterpret_cast<InflateEndFn>(pInflateEnd)(&stream);

    if (result != LProcessResultDone) {
        delete[] buffer;
        return result;
    }
    out.Free();
    out.data = buffer;
    out.count = produced;
    length = inputLength - stream.avail_in;
    return LProcessResultDone;
}
