// ctest-labels: audiofile
// DS2 dictation files from outside: the signature and header-block count, block headers of any
// frame count and mode, frames that run across blocks and change mode on the way; every block
// gives at most its frames' samples.
#include <llib/audiofile/lds2file.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int in = memfd_create("ds2", MFD_CLOEXEC);
    static int out = memfd_create("ds2raw", MFD_CLOEXEC);
    if (in < 0 || out < 0) return 0;
    if (ftruncate(in, 0) != 0 || pwrite(in, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    if (ftruncate(out, 0) != 0 || lseek(in, 0, SEEK_SET) != 0 || lseek(out, 0, SEEK_SET) != 0) return 0;
    LReadFileRef file(in);
    LWriteFileRef raw(out);
    LDS2DataBlock block;
    long long blocks = 0;
    while (block.Read(file)) {
        if (!block.Write(raw)) break;
        ++blocks;
    }
    // One completed frame and the block's whole frames, 2 bytes a sample.
    const long long most = blocks * (LDS2DataBlock::kDataSize / 41 + 1) * 288 * 2;
    if (raw.GetFileSize() > most || raw.GetFileSize() % 2) std::abort();
    if (blocks > static_cast<long long>(size / LDS2DataBlock::kBlockSize)) std::abort();
    return 0;
}
