// ctest-labels: effects
// The pitch and time effects with whatever a file or a caller may hand them: a record of type 13,
// 14 or 24 read from arbitrary bytes and opened, and the sources built directly from arbitrary
// factors, rates, channel counts, ratio points and read sizes. Nothing may crash, read out of
// bounds or give a sample that is not a finite number.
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
#include <llib/effects/lspphasevoc.h>
#include <llib/effects/lsppitchshifter.h>
#include <llib/effects/lspreverse.h>
#include <llib/effects/lspspeed.h>
#include <llib/effects/lspvarpitchshift.h>
#include <llib/effects/lspvoicepitch.h>

namespace {

constexpr unsigned kFileType = 12;

// Reads the fuzz bytes in order; zeros once they run out.
struct Bytes {
    const uint8_t* p;
    size_t n;
    uint8_t U8() { return n ? (--n, *p++) : 0; }
    uint32_t U32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(U8()) << (8 * i);
        return v;
    }
    double F64()
    {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(U8()) << (8 * i);
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    }
};

class ToneSource : public LSoundSourceBase {
public:
    ToneSource(int rate, unsigned char channels, long long length, bool live)
        : LSoundSourceBase(rate, channels, 1.0f), end(length), streaming(live)
    {
    }
    void Read(float* buffer, long long frames) override
    {
        for (long long i = 0; i < frames; ++i, ++pos)
            for (int c = 0; c < nChannels; ++c)
                buffer[i * nChannels + c] = (pos >= 0 && pos < end)
                                                ? static_cast<float>(0.5 * std::sin(pos * (0.03 + 0.01 * c)) + 0.01 * std::sin(pos * 2.1))
                                                : 0.0f;
    }
    long long GetPositionSample() const override { return pos; }
    long long GetEndSample() const override { return streaming ? pos : end; }
    void Seek(long long frame) override { pos = frame; }
    bool IsStreaming() const override { return streaming; }
    long long pos = 0, end;
    bool streaming;
};

std::string TempPath()
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/pitcheffects_fuzz." + std::to_string(getpid());
}

// The bytes as the record of one effect of `type` inside a chain of a well-formed file.
LSoundProcess* LoadRecord(int type, const uint8_t* data, size_t size)
{
    static const std::string path = TempPath();
    {
        LOutputStreamFile file;
        if (!file.Open(path.c_str())) return nullptr;
        LSDFWriter<LOutputStreamFile> w;
        // The chain's type chunk, then the record container holding the raw bytes.
        if (!w.Open(file, kFileType, 1) || !w.WriteInt(0x2000, type) || !w.StartContainer(0x1000) ||
            !w.WriteData(data, size) || !w.EndContainer(0x1000) || !w.Close())
            return nullptr;
    }
    LInputStreamFile in;
    if (!in.Open(path.c_str())) return nullptr;
    LSDFReader<LInputStreamFile> r;
    if (!r.Open(in, kFileType)) return nullptr;
    LSDFReaderChunkIterator<LInputStreamFile> it(r);
    LSoundProcessMulti chain;
    chain.LoadFromSDF(r, it);
    LSoundProcess* p = chain.head;
    chain.head = p ? p->next : nullptr;
    if (p) p->next = nullptr;
    return p;
}

void Pull(LSoundSource& s, Bytes& b)
{
    const long long ch = s->GetChannels();
    std::vector<float> buffer;
    for (int i = 0; i < 4; ++i) {
        const long long n = 1 + (b.U32() % 12000);
        buffer.assign(static_cast<size_t>(n * ch), 0.0f);
        s->Read(buffer.data(), n);
        for (float v : buffer)
            if (!std::isfinite(v)) __builtin_trap();
        if (b.U8() & 1) s->Seek(static_cast<long long>(b.U32() % 100000) - 1000);
        (void)s->GetPositionSample();
        (void)s->GetEndSample();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    Bytes b{data + 1, size - 1};
    static const int kRates[] = {1000, 3000, 8000, 11025, 16000, 22050, 44100, 48000, 96000, 192000};
    const int rate = kRates[b.U8() % 10];
    const unsigned char channels = static_cast<unsigned char>(1 + b.U8() % 3);
    const bool live = b.U8() & 1;
    LSoundSource in(new ToneSource(rate, channels, 20000 + b.U32() % 60000, live));
    LSoundSource out;
    switch (data[0] % 8) {
    case 0:
    case 1:
    case 2: {
        // A stored record of one of the three storable types.
        static const int kTypes[] = {13, 14, 24};
        const int type = kTypes[data[0] % 3];
        const size_t take = std::min<size_t>(b.n, b.U8());
        LSoundProcess* p = LoadRecord(type, b.p, take);
        b.p += take;
        b.n -= take;
        if (!p) return 0;
        out = p->OpenSource(in);
        delete p;
        break;
    }
    case 3: out = LSoundSource(new LSRCVoicePitch(in, b.F64(), b.U8() & 1)); break;
    case 4: out = LSPPhaseVoc{b.F64(), static_cast<bool>(b.U8() & 1)}.OpenSource(in); break;
    case 5: {
        const double s = b.F64(), e = b.F64();
        out = LSoundSource(new LSRCSpeed(in, std::fmod(s, 16.0), std::fmod(e, 16.0), static_cast<long long>(b.U32() % 20000), b.U8() & 1));
        break;
    }
    case 6: {
        LList<LPSPoint> points;
        LListAddIterator<LPSPoint> add(points);
        for (int i = b.U8() % 6; i > 0; --i) add.Add(new LPSPoint(static_cast<long long>(b.U32() % 200000) - 100, b.F64()));
        out = LSoundSource(new LSRCVarPitchShift(in, &points, static_cast<long long>(b.U32() % 5000)));
        Pull(out, b);
        out.Close();  // the points must outlive the source
        return 0;
    }
    default: out = LSoundSource(new LSRCReverse(in)); break;
    }
    Pull(out, b);
    return 0;
}
