// ctest-labels: audiofile
// Audacity project XML from outside, over a real data folder with one block file: tracks, clips,
// blocks and rates as the XML gives them, and the block file names, which must never lead out of
// the data folder.
#include <llib/audiofile/laudacityproject.h>
#include <llib/core/lprocess.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string MakeFolder()
{
    char pattern[] = "/tmp/quelor-aupfuzz-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    std::string folder = pattern;
    std::string data = folder + "/p_data";
    mkdir(data.c_str(), 0700);
    mkdir((data + "/e00").c_str(), 0700);
    mkdir((data + "/e00/d01").c_str(), 0700);
    FILE* f = std::fopen((data + "/e00/d01/e0001.au").c_str(), "wb");
    const unsigned char block[] = {'d', 'n', 's', '.', 48, 0, 0, 0, 8, 0, 0, 0, 6, 0, 0, 0, 0x44, 0xac, 0, 0, 1, 0, 0, 0,
                                   'A', 'u', 'd', 'a', 'c', 'i', 't', 'y', 'B', 'l', 'o', 'c', 'k', 'F', 'i', 'l', 'e',
                                   '1', '1', '2', 0, 0, 0, 0, 0, 0, 0, 0x3f, 0, 0, 0x80, 0xbf};
    if (f) {
        std::fwrite(block, 1, sizeof block, f);
        std::fclose(f);
    }
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = MakeFolder();
    std::string text(reinterpret_cast<const char*>(data), size);
    LProcessInterfaceVoid work;
    LSoundSource src = LAudacityProjectFile::OpenSourceFromText(work, text.c_str(), text.size(), folder.c_str());
    if (src.IsOK()) {
        if (src->GetChannels() != 1) std::abort();
        std::vector<float> buf(4096);
        src->Read(buf.data(), 4096);
    }
    // Whatever a name is, a block path stays below the data folder.
    char path[1024];
    if (LAudacityProjectFile::BlockFilePath("/data", text.c_str(), path, sizeof path)) {
        if (std::strncmp(path, "/data/e", 7) != 0) std::abort();
        const char* name = std::strrchr(path, '/') + 1;
        if (std::strcmp(name, text.c_str()) != 0 || std::strstr(path + 6, "/..") || std::strcmp(name, "..") == 0) std::abort();
    }
    return 0;
}
