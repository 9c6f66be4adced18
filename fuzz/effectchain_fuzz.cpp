// ctest-labels: effects
// An effect chain read from arbitrary chunk bytes (as the chain inside a voice file), saved and read
// again, then opened over a stereo sine and pulled: nothing may crash, and no sample may come out
// NaN or infinite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include <llib/core/lfile.h>
#include <llib/data/lsdf.h>
#include <llib/effects/lsoundprocess.h>
#include <llib/effects/lspunknown.h>

namespace {

constexpr unsigned kFileType = 12;

std::string TempPath(const char* tag)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/effectchain_fuzz." + std::to_string(getpid()) + "." + tag;
}

// The bytes become the root container's payload of a well-formed file, so every run reaches the
// chain reader.
bool WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    unsigned char head[24] = {'l', 's', 'd', 'f', 1, 0, kFileType, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    lsdf_detail::Put64(head + 16, size);
    bool ok = std::fwrite(head, 1, 24, f) == 24 && (size == 0 || std::fwrite(data, 1, size, f) == size) &&
              std::fwrite("lsdf", 1, 4, f) == 4;
    return std::fclose(f) == 0 && ok;
}

void Load(const std::string& path, LSoundProcessMulti& chain)
{
    LInputStreamFile in;
    if (!in.Open(path.c_str())) return;
    LSDFReader<LInputStreamFile> r;
    if (!r.Open(in, kFileType)) return;
    LSDFReaderChunkIterator<LInputStreamFile> it(r);
    chain.LoadFromSDF(r, it);
}

bool Save(const std::string& path, const LSoundProcessMulti& chain)
{
    LOutputStreamFile out;
    if (!out.Open(path.c_str())) return false;
    LSDFWriter<LOutputStreamFile> w;
    return w.Open(out, kFileType, 1) && chain.SaveToSDF(w) && w.Close();
}

class SineSource : public LSoundSourceBase {
public:
    SineSource() : LSoundSourceBase(44100, 2, 1.0f) {}
    void Read(float* buffer, long long frames) override
    {
        for (long long i = 0; i < frames; ++i, ++pos) {
            const float v = static_cast<float>(0.8 * std::sin(pos * 0.0627) + 0.1 * std::sin(pos * 1.3));
            buffer[2 * i] = v;
            buffer[2 * i + 1] = -v;
        }
    }
    long long GetPositionSample() const override { return pos; }
    long long GetEndSample() const override { return 1 << 20; }
    void Seek(long long frame) override { pos = frame; }
    long long pos = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string first = TempPath("a"), second = TempPath("b");
    if (!WriteFile(first, data, size)) return 0;
    LSoundProcessMulti chain;
    Load(first, chain);

    // Flip the placeholders' flags so their kept records get rewritten, then read the saved chain.
    for (LSoundProcess* p = chain.head; p; p = p->next)
        if (dynamic_cast<LSPUnknown*>(p)) p->bDisabled = !p->bDisabled;
    LSoundProcessMulti again;
    if (Save(second, chain)) Load(second, again);

    // Long chains are cut so a run stays short; what matters is every kind of effect and setting.
    int n = 0;
    for (LSoundProcess* p = again.head; p; p = p->next)
        if (++n > 12) p->bDisabled = true;
    LSoundSource src(new SineSource);
    LSoundSource out = again.OpenSource(src);
    std::vector<float> buffer(2 * 4096 * (out->GetChannels() ? out->GetChannels() : 1));
    for (long long frames : {4096LL, 1000LL, 1LL, 3000LL}) {
        out->Read(buffer.data(), frames);
        for (long long i = 0; i < frames * out->GetChannels(); ++i)
            if (!std::isfinite(buffer[i])) __builtin_trap();
    }
    return 0;
}
