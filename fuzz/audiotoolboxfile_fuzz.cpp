// ctest-labels: sound
// Arbitrary bytes as an audio file through the file source: opening, reading past the end and
// seeking back must stay inside the source's buffers whatever the file claims.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <llib/audiofile/laudiotoolboxfile.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16) return 0;
    char path[] = "/tmp/quelor-atbfuzz-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return 0;
    bool written = write(fd, data, size) == ssize_t(size);
    close(fd);
    if (written) {
        LSoundSource source = LAudioToolBoxFile::OpenSource(path);
        if (source.IsOK()) {
            std::vector<float> block(size_t(1000) * source->GetChannels());
            for (int i = 0; i < 4; ++i) source->Read(block.data(), 1000);
            source->Seek(10);
            source->Read(block.data(), 1000);
        }
    }
    unlink(path);
    return 0;
}
