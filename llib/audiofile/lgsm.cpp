// GSM 06.10 decoder and the ".gsm" and WAV (tag 49) sources.
#include <llib/audiofile/lgsm.h>

#include <llib/core/lfile.h>
#include <llib/sound/lsoundfilestate.h>
#include <llib/sound/lwavefile.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int16_t kMinWord = -32768;
constexpr int16_t kMaxWord = 32767;

int16_t Saturate(int32_t x) { return static_cast<int16_t>(std::clamp<int32_t>(x, kMinWord, kMaxWord)); }
int16_t Add(int16_t a, int16_t b) { return Saturate(int32_t(a) + b); }
int16_t Sub(int16_t a, int16_t b) { return Saturate(int32_t(a) - b); }
// Rounded fractional product.
int16_t MultR(int16_t a, int16_t b)
{
    if (a == kMinWord && b == kMinWord) return kMaxWord;
    return static_cast<int16_t>((int32_t(a) * b + 16384) >> 15);
}
int16_t Asr(int16_t a, int n)
{
    if (n >= 16) return a < 0 ? -1 : 0;
    if (n <= -16) return 0;
    if (n < 0) return static_cast<int16_t>(static_cast<int32_t>(a) * (1 << -n));
    return static_cast<int16_t>(a >> n);
}
int16_t Asl(int16_t a, int n)
{
    if (n >= 16) return 0;
    if (n <= -16) return a < 0 ? -1 : 0;
    if (n < 0) return Asr(a, -n);
    return static_cast<int16_t>(static_cast<int32_t>(a) * (1 << n));
}

// Reads fields most significant bit first.
struct MsbBits {
    const unsigned char* p;
    int bit = 0;
    int16_t Get(int n)
    {
        int v = 0;
        for (int i = 0; i < n; ++i, ++bit) v = (v << 1) | ((p[bit >> 3] >> (7 - (bit & 7))) & 1);
        return static_cast<int16_t>(v);
    }
};
struct MsbWriter {
    unsigned char* p;
    int bit = 0;
    void Put(int v, int n)
    {
        for (int i = n - 1; i >= 0; --i, ++bit) {
            const int b = (v >> i) & 1;
            if (b) p[bit >> 3] |= static_cast<unsigned char>(0x80 >> (bit & 7));
        }
    }
};
// Reads fields least significant bit first (each field's low bit comes first).
struct LsbBits {
    const unsigned char* p;
    int bit = 0;
    int16_t Get(int n)
    {
        int v = 0;
        for (int i = 0; i < n; ++i, ++bit) v |= ((p[bit >> 3] >> (bit & 7)) & 1) << i;
        return static_cast<int16_t>(v);
    }
};

constexpr int kLARBits[8] = {6, 6, 5, 5, 4, 4, 3, 3};

template <class Bits>
void ReadFields(Bits& bits, LGSMFrame& f)
{
    for (int i = 0; i < 8; ++i) f.LARc[i] = bits.Get(kLARBits[i]);
    for (auto& s : f.sub) {
        s.Nc = bits.Get(7);
        s.bc = bits.Get(2);
        s.Mc = bits.Get(2);
        s.xmaxc = bits.Get(6);
        for (auto& x : s.xMc) x = bits.Get(3);
    }
}

bool ReadAll(int fd, void* bytes, size_t n) { return LReadFileRef(fd).ReadExact(bytes, n); }

}  // namespace

// ---------------------------------------------------------------------------------------------------

const int16_t LGSMBase::A[8] = {20480, 20480, 20480, 20480, 13964, 15360, 8534, 9036};
const int16_t LGSMBase::B[8] = {0, 0, 2048, -2560, 94, -1792, -341, -1144};
const int16_t LGSMBase::MIC[8] = {-32, -32, -16, -16, -8, -8, -4, -4};
const int16_t LGSMBase::MAC[8] = {31, 31, 15, 15, 7, 7, 3, 3};
const int16_t LGSMBase::INVA[8] = {13107, 13107, 13107, 13107, 19223, 17476, 31454, 29708};
const int16_t LGSMBase::FAC[8] = {18431, 20479, 22527, 24575, 26623, 28671, 30719, 32767};
const int16_t LGSMBase::QLB[4] = {3277, 11469, 21299, 32767};

void LGSMFrame::Decode(const unsigned char* bytes)
{
    MsbBits bits{bytes};
    bits.Get(4);  // signature
    ReadFields(bits, *this);
}

void LGSMFrame::Encode(unsigned char* bytes) const
{
    std::memset(bytes, 0, 33);
    MsbWriter w{bytes};
    w.Put(0xD, 4);
    for (int i = 0; i < 8; ++i) w.Put(LARc[i], kLARBits[i]);
    for (const auto& s : sub) {
        w.Put(s.Nc, 7);
        w.Put(s.bc, 2);
        w.Put(s.Mc, 2);
        w.Put(s.xmaxc, 6);
        for (int16_t x : s.xMc) w.Put(x, 3);
    }
}

void LGSMFrame::DecodeWave1(const unsigned char* block)
{
    LsbBits bits{block};
    ReadFields(bits, *this);
}

void LGSMFrame::DecodeWave2(const unsigned char* block)
{
    LsbBits bits{block, 260};
    ReadFields(bits, *this);
}

// ---------------------------------------------------------------------------------------------------

void LGSMDecoder::Reset()
{
    std::memset(dp0, 0, sizeof dp0);
    std::memset(LARpp, 0, sizeof LARpp);
    std::memset(v, 0, sizeof v);
    nLARIndex = 0;
    nrp = 40;
    msr = 0;
}

void LGSMDecoder::DecodeSubFrame(const LGSMSubFrame& sub, int16_t* wt)
{
    // RPE decoding: the block maximum to exponent and mantissa, inverse APCM, grid positioning.
    int16_t exp = 0, mant;
    const int16_t xmaxc = static_cast<int16_t>(sub.xmaxc & 63);
    if (xmaxc > 15) exp = static_cast<int16_t>((xmaxc >> 3) - 1);
    mant = static_cast<int16_t>(xmaxc - (exp << 3));
    if (mant == 0) {
        exp = -4;
        mant = 7;
    } else {
        while (mant <= 7) {
            mant = static_cast<int16_t>(mant << 1 | 1);
            --exp;
        }
        mant = static_cast<int16_t>(mant - 8);
    }
    const int16_t temp1 = FAC[mant];
    const int16_t temp2 = Sub(6, exp);
    const int16_t temp3 = Asl(1, Sub(temp2, 1));
    int16_t erp[40] = {};
    const int Mc = sub.Mc & 3;
    for (int i = 0; i < 13; ++i) {
        int16_t temp = static_cast<int16_t>(((sub.xMc[i] & 7) << 1) - 7);
        temp = static_cast<int16_t>(temp * 4096);
        temp = MultR(temp1, temp);
        temp = Add(temp, temp3);
        erp[Mc + 3 * i] = Asr(temp, temp2);
    }

    // Long-term synthesis.
    int16_t* drp = dp0 + 120;
    const int16_t Nr = (sub.Nc < 40 || sub.Nc > 120) ? nrp : sub.Nc;
    nrp = Nr;
    const int16_t brp = QLB[sub.bc & 3];
    for (int k = 0; k < 40; ++k) drp[k] = Add(erp[k], MultR(brp, drp[k - Nr]));
    for (int k = 0; k < 40; ++k) wt[k] = drp[k];
    std::memmove(dp0, dp0 + 40, 120 * sizeof dp0[0]);
}

namespace {

void LARpToRp(int16_t* LARp)
{
    for (int i = 0; i < 8; ++i) {
        const bool negative = LARp[i] < 0;
        int16_t temp = negative ? (LARp[i] == kMinWord ? kMaxWord : static_cast<int16_t>(-LARp[i])) : LARp[i];
        temp = temp < 11059 ? static_cast<int16_t>(temp << 1) : temp < 20070 ? static_cast<int16_t>(temp + 11059) : Add(static_cast<int16_t>(temp >> 2), 26112);
        LARp[i] = negative ? static_cast<int16_t>(-temp) : temp;
    }
}

void Synthesis(int16_t* v, const int16_t* rrp, int k, const int16_t* wt, int16_t* sr)
{
    while (k--) {
        int16_t sri = *wt++;
        for (int i = 8; i--;) {
            sri = Sub(sri, MultR(rrp[i], v[i]));
            v[i + 1] = Add(v[i], MultR(rrp[i], sri));
        }
        *sr++ = v[0] = sri;
    }
}

}  // namespace

void LGSMDecoder::ShortTermSynthesis(const int16_t* LARc, const int16_t* wt, int16_t* s)
{
    int16_t* LARppJ = LARpp[nLARIndex];
    nLARIndex ^= 1;
    int16_t* LARppJ1 = LARpp[nLARIndex];
    // This frame's decoded ratios go into the slot of the frame before last.
    for (int i = 0; i < 8; ++i) {
        int16_t temp1 = static_cast<int16_t>(Add(LARc[i], MIC[i]) * 1024);
        temp1 = Sub(temp1, static_cast<int16_t>(B[i] * 2));
        temp1 = MultR(INVA[i], temp1);
        LARppJ[i] = Add(temp1, temp1);
    }
    int16_t LARp[8];
    for (int i = 0; i < 8; ++i) LARp[i] = Add(Add(Asr(LARppJ1[i], 2), Asr(LARppJ[i], 2)), Asr(LARppJ1[i], 1));
    LARpToRp(LARp);
    Synthesis(v, LARp, 13, wt, s);
    for (int i = 0; i < 8; ++i) LARp[i] = Add(Asr(LARppJ1[i], 1), Asr(LARppJ[i], 1));
    LARpToRp(LARp);
    Synthesis(v, LARp, 14, wt + 13, s + 13);
    for (int i = 0; i < 8; ++i) LARp[i] = Add(Add(Asr(LARppJ1[i], 2), Asr(LARppJ[i], 2)), Asr(LARppJ[i], 1));
    LARpToRp(LARp);
    Synthesis(v, LARp, 13, wt + 27, s + 27);
    for (int i = 0; i < 8; ++i) LARp[i] = LARppJ[i];
    LARpToRp(LARp);
    Synthesis(v, LARp, 120, wt + 40, s + 40);
}

void LGSMDecoder::DecodeFrame(const LGSMFrame& frame, float* output)
{
    int16_t wt[160], s[160];
    int16_t LARc[8];
    for (int i = 0; i < 8; ++i) LARc[i] = static_cast<int16_t>(frame.LARc[i] & ((1 << kLARBits[i]) - 1));
    for (int j = 0; j < 4; ++j) DecodeSubFrame(frame.sub[j], wt + 40 * j);
    ShortTermSynthesis(LARc, wt, s);
    for (int k = 0; k < 160; ++k) {
        // The standard's de-emphasis (28180 / 2^15, what every encoder's pre-emphasis undoes) on its
        // 16-bit state; read at 2^14 per unit, so the three low bits a 16-bit output drops are kept
        // and the largest value is 32767 / 16384.
        msr = Add(s[k], MultR(msr, 28180));
        output[k] = static_cast<float>(msr) * (1.0f / 16384.0f);
    }
}

void LGSMDecoder::DecodeFrameWave(const unsigned char* block, float* output)
{
    LGSMFrame f;
    f.DecodeWave1(block);
    DecodeFrame(f, output);
    f.DecodeWave2(block);
    DecodeFrame(f, output + 160);
}

// ---------------------------------------------------------------------------------------------------
// The sources share their reading: a block of `Samples` samples coded in `Bytes` bytes.

namespace {

template <int Samples>
void ReadBlocks(float* buffer, long long frames, long long& position, long long end, float* frameBuffer, int& index,
                bool (*readBlock)(void*), void* self)
{
    while (frames > 0) {
        if (position >= end) {
            std::fill(buffer, buffer + frames, 0.0f);
            position += frames;
            return;
        }
        if (index >= Samples) {
            if (!readBlock(self)) {
                std::fill(buffer, buffer + frames, 0.0f);
                position += frames;
                return;
            }
            index = 0;
        }
        long long n = std::min<long long>({frames, Samples - index, end - position});
        std::copy(frameBuffer + index, frameBuffer + index + n, buffer);
        buffer += n;
        frames -= n;
        index += static_cast<int>(n);
        position += n;
    }
}

}  // namespace

LGSMFileSource::LGSMFileSource(const char* path) : LSoundSourceBase(8000, 1, 1.999939f)
{
    nFd = path ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (nFd < 0) {
        SetState(kSoundFileStateCannotOpen);
        return;
    }
    struct stat st {};
    if (::fstat(nFd, &st) == 0) nEnd = (st.st_size / 33) * 160;
}

LGSMFileSource::~LGSMFileSource()
{
    if (nFd >= 0) ::close(nFd);
}

bool LGSMFileSource::ReadBlock()
{
    unsigned char bytes[33] = {};
    if (!ReadAll(nFd, bytes, sizeof bytes)) return false;
    LGSMFrame f;
    f.Decode(bytes);
    decoder.DecodeFrame(f, frameBuffer);
    return true;
}

void LGSMFileSource::Read(float* buffer, long long frames)
{
    if (nFd < 0) {
        std::fill(buffer, buffer + std::max(0LL, frames), 0.0f);
        return;
    }
    ReadBlocks<160>(buffer, frames, nPosition, nEnd, frameBuffer, nIndex,
                    [](void* s) { return static_cast<LGSMFileSource*>(s)->ReadBlock(); }, this);
}

void LGSMFileSource::Seek(long long p)
{
    decoder.Reset();
    nIndex = 160;
    if (nFd < 0) return;
    if (p < 1) {
        ::lseek(nFd, 0, SEEK_SET);
        nPosition = 0;
        return;
    }
    if (p <= nEnd) {
        ::lseek(nFd, (p / 160) * 33, SEEK_SET);
        if (p < nEnd && ReadBlock()) nIndex = static_cast<int>(p % 160);
        nPosition = p;
        return;
    }
    ::lseek(nFd, (nEnd / 160) * 33, SEEK_SET);
    nPosition = p;
}

// ---------------------------------------------------------------------------------------------------

LGSMWaveSource::LGSMWaveSource(int descriptor, uint32_t dataBytes, int rate) : LSoundSourceBase(rate, 1, 1.0f), nFd(descriptor)
{
    if (nFd < 0) {
        SetState(kSoundFileStateCannotOpen);
        return;
    }
    nDataOffset = ::lseek(nFd, 0, SEEK_CUR);
    long long bytes = dataBytes;
    struct stat st {};
    const long long rest = ::fstat(nFd, &st) == 0 ? std::max(0LL, static_cast<long long>(st.st_size) - nDataOffset) : 0;
    // A length still unknown (a file being written), or one the file does not hold: what is there.
    if (dataBytes >= 0xFFFFFF01u || bytes > rest) bytes = rest;
    nEnd = (bytes / 65) * 320;
}

LGSMWaveSource::~LGSMWaveSource()
{
    if (nFd >= 0) ::close(nFd);
}

bool LGSMWaveSource::ReadBlock()
{
    unsigned char bytes[65] = {};
    if (!ReadAll(nFd, bytes, sizeof bytes)) return false;
    decoder.DecodeFrameWave(bytes, frameBuffer);
    return true;
}

void LGSMWaveSource::Read(float* buffer, long long frames)
{
    if (nFd < 0) {
        std::fill(buffer, buffer + std::max(0LL, frames), 0.0f);
        return;
    }
    ReadBlocks<320>(buffer, frames, nPosition, nEnd, frameBuffer, nIndex,
                    [](void* s) { return static_cast<LGSMWaveSource*>(s)->ReadBlock(); }, this);
}

void LGSMWaveSource::Seek(long long p)
{
    decoder.Reset();
    nIndex = 320;
    if (nFd < 0) return;
    if (p < 1) {
        ::lseek(nFd, nDataOffset, SEEK_SET);
        nPosition = 0;
        return;
    }
    if (p <= nEnd) {
        ::lseek(nFd, nDataOffset + (p / 320) * 65, SEEK_SET);
        if (p < nEnd && ReadBlock()) nIndex = static_cast<int>(p % 320);
        nPosition = p;
        return;
    }
    ::lseek(nFd, nDataOffset + (nEnd / 320) * 65, SEEK_SET);
    nPosition = p;
}

LSoundSource LGSMWaveOpenSource(LReadFile& file, unsigned int dataBytes, int rate)
{
    const int fd = file.fd;
    file.fd = -1;
    return LSoundSource(new LGSMWaveSource(fd, dataBytes, rate));
}

namespace {
LSoundSource OpenGsmWave(LWaveCodecSourceArgs& a)
{
    if (a.nChannels != 1) return LSoundSource(kSoundFileStateRefused);
    return LGSMWaveOpenSource(a.file, a.nDataBytes, a.nRate);
}
}  // namespace

void LGSMRegisterWaveCodec()
{
    static std::once_flag once;
    std::call_once(once, [] { LWaveFile::SetCodec(49, OpenGsmWave, nullptr); });
}
