// ctest-labels: effects
// The records of the equalisers and compressors on arbitrary bytes: the first byte picks the effect
// and the layout, the rest is the body of a chunk file's root. The effect reads it, writes it back,
// and runs over a short signal, so every value a file can hold reaches the curve builders, the gain
// tables and the filters.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <llib/data/lsdf.h>
#include <llib/effects/lspcompressor.h>
#include <llib/effects/lspequalizers.h>

namespace {

class Tone : public LSoundSourceBase {
public:
    Tone(int rate, unsigned char channels) : LSoundSourceBase(rate, channels, 1.0f) {}
    void Read(float* buffer, long long frames) override
    {
        for (long long i = 0; i < frames; ++i, ++pos)
            for (int c = 0; c < nChannels; ++c)
                buffer[i * nChannels + c] = (pos % 50 < 25 ? 0.5f : -0.5f) * (c + 1) * 0.3f;
    }
    long long GetPositionSample() const override { return pos; }
    long long GetEndSample() const override { return 20000; }
    void Seek(long long frame) override { pos = frame; }
    long long pos = 0;
};

LSoundProcess* Make(int which)
{
    switch (which % 8) {
    case 0: return new LSPDRCSimple;
    case 1: return new LSPDRCPointLine;
    case 2: return new LSPParametricEqBand;
    case 3: return new LSPGraphicEqBand;
    case 4: return new LSPEqPointLine;
    case 5: return new LSPPointListEq;
    case 6: return new LSPEqSimple;
    default: return new LSPEqSimple3Band;
    }
}

// A private file made once per run; `suffix` names its sibling for the written record.
std::string TempPath(const char* suffix = "")
{
    static const std::string path = [] {
        char buf[] = "/tmp/spectraleffects_fuzz_XXXXXX";
        int fd = mkstemp(buf);
        if (fd >= 0) close(fd);
        return std::string(buf);
    }();
    return path + suffix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const int selector = data[0];
    LSDFMemoryOutputStream mem;
    LSDFWriter<LSDFMemoryOutputStream> w;
    if (!w.Open(mem, 12, 1) || !w.WriteData(data + 1, size - 1) || !w.Close()) return 0;
    const std::string path = TempPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(mem.GetData(), 1, static_cast<size_t>(mem.GetSize()), f);
    std::fclose(f);

    std::unique_ptr<LSoundProcess> effect(Make(selector));
    {
        LInputStreamFile file;
        if (!file.Open(path.c_str())) return 0;
        LSDFReader<LInputStreamFile> r;
        if (!r.Open(file, 12)) return 0;
        LSDFReaderChunkIterator<LInputStreamFile> it(r);
        if (selector & 0x40)
            effect->LoadFromSDF(it);  // the older flat layout
        else
            effect->LoadFromSDF(r, it);
    }
    {
        LOutputStreamFile file;
        if (file.Open(TempPath(".out").c_str())) {
            LSDFWriter<LOutputStreamFile> bw;
            if (bw.Open(file, 12, 1)) {
                effect->SaveToSDF(bw);
                bw.Close();
            }
        }
        std::unique_ptr<LSoundProcess> copy(effect->GetNewCopy());
    }
    // Opening is where the stored values take effect; the FFT equalisers read 10240 frames at once.
    const int rate = (selector & 0x80) ? 8000 : 44100;
    LSoundSource in(new Tone(rate, static_cast<unsigned char>((selector & 0x20) ? 2 : 1)));
    LSoundSource out = effect->OpenSource(in);
    std::vector<float> buf(2 * 3000);
    out->Read(buf.data(), 1000);
    out->Read(buf.data(), 3000);
    out->Seek(5000);
    out->Read(buf.data(), 2000);
    return 0;
}
