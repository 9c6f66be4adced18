// ctest-labels: audiofile
// The FFmpeg media source's own steps on arbitrary files: the metafile check of ".ram" names, the
// AMR frame walk of the decoder pipe, and opening, stream choice, decoding with time-stamp
// alignment, seeking and reading through the libraries (which are not instrumented; our code
// around them is). Never a fault; a source reads exactly what it is asked for.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <llib/audiofile/ldecoderpipe.h>
#include <llib/audiofile/lffmpegsource.h>

namespace {

std::string& Folder()
{
    static std::string folder = [] {
        char t[] = "/tmp/ffmpegfuzzXXXXXX";
        const char* made = mkdtemp(t);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16) return 0;
    LAMRDecoder::CountFrames(data, size);
    std::string path = Folder() + "/input.ram";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return 0;
    bool written = write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    if (!written) return 0;
    bool metafile = size >= 4 && data[0] == '.' && (data[1] == 'r' || data[1] == 'R');
    if (LFFMPEGSourceManager::IsFileSupported(path.c_str()) != metafile) abort();

    std::string media = Folder() + "/input.bin";
    rename(path.c_str(), media.c_str());
    LSoundSource s = LFFMPEGOpenSoundSource(media.c_str(), size > 0 ? static_cast<int>(data[0] % 4) - 1 : -1);
    if (s.IsOK()) {
        std::vector<float> block(512 * static_cast<size_t>(s->GetChannels()) + 1, 0.0f);
        block.back() = 7.0f;
        for (int i = 0; i < 8 && s->IsStreaming(); ++i) {
            s->Read(block.data(), 512);
            if (block.back() != 7.0f) abort();  // never past the frames asked for
            if (i == 3) s->Seek(100);
        }
    }
    return 0;
}
