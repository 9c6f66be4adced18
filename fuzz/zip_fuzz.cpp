// ctest-labels: doc
// The zip reader over any bytes: the central directory, zip64 records and every entry read with
// small caps. Whatever is read must be exactly the entry's declared size.
#include <llib/doc/lzip.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LZipLimits limits;
    limits.maxEntrySize = 4u << 20;
    limits.maxTotalSize = 16u << 20;
    LZipArchive archive(limits);
    if (!archive.OpenMemory(data, size))
        return 0;
    LProcessInterfaceVoid none;
    for (uint64_t i = 0; i < archive.Count(); ++i) {
        LSizedArray<unsigned char> out;
        if (archive.Read(none, i, out, 1) == LProcessResultDone &&
            (out.count != archive.Entry(i).size || out.data[out.count] != 0))
            std::abort();
        archive.Find(archive.Entry(i).name.c_str());
        LZipResolvePartName("word", archive.Entry(i).name.c_str());
    }
    return 0;
}
