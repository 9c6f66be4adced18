// GSM 06.10 decoder and the ".gsm" and WAV (tag 49) sources.
#include <llib/audiofile/lgsm.h>

#include "lgsmfixed.h"

#include <llib/core/lfile.h>
#include <llib/sound/lsoundfilestate.h>
#include <llib/sound/lwavefile.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using namespace lgsm;

namespace {

// Unpacks and packs 260-bit GSM 06.10 frames, decodes them to float samples, and serves them as
// seekable sources for raw 33-byte frames and 65-byte WAV blocks. A source's Read copies from a
// buffer of decoded samples and calls its ReadBlock when that runs out. Each frame then goes
// through long-term synthesis per 40-sample subframe, followed by the short-term filter and
// de-emphasis over all 160 samples. The decoder carries history from frame to frame, so frames
// must be decoded in order, and Seek clears that history first.
template <class Bits>
void ReadFields(Bits& bits, LGSMFrame& f)
{
    for (int i = 0; i < 8; ++i) f.LARc[i] = bits.Get(kLARBits[i]);
    // A subframe takes 7 + 2 + 2 + 6 + 13 * 3 = 56 bits, so four take 224; the 36 bits of LARc
    // bring the frame to 260.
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
// The encoder adds B before dropping 9 fraction bits; DecodeLARs works with 10 fraction bits and
// therefore subtracts B * 2.
const int16_t LGSMBase::B[8] = {0, 0, 2048, -2560, 94, -1792, -341, -1144};
// The encoder clamps to MIC..MAC and subtracts MIC, so stored codes start at 0; DecodeLARs adds
// MIC back.
const int16_t LGSMBase::MIC[8] = {-32, -32, -16, -16, -8, -8, -4, -4};
const int16_t LGSMBase::MAC[8] = {31, 31, 15, 15, 7, 7, 3, 3};
// As 15-bit fractions A * INVA is about 1/4 (0.625 * 0.4 for the first four), which the decoder's
// doublings make up for. A and INVA must change together.
const int16_t LGSMBase::INVA[8] = {13107, 13107, 13107, 13107, 19223, 17476, 31454, 29708};
// FAC[mant] is (mant + 9) / 16 as a 15-bit fraction.
const int16_t LGSMBase::FAC[8] = {18431, 20479, 22527, 24575, 26623, 28671, 30719, 32767};
// Long-term gains of about 0.10, 0.35, 0.65 and 1.00, indexed by bc in both the encoder and the
// decoder.
const int16_t LGSMBase::QLB[4] = {3277, 11469, 21299, 32767};

void LGSMFrame::Decode(const unsigned char* bytes)
{
    MsbBits bits{bytes};
    bits.Get(4);  // signature
    ReadFields(bits, *this);
}

namespace {

// Must keep the field order and widths of ReadFields, since both bit orders and both WAV halves go
// through this pair.
template <class Writer>
void WriteFields(Writer& w, const LGSMFrame& f)
{
    for (int i = 0; i < 8; ++i) w.Put(f.LARc[i], kLARBits[i]);
    for (const auto& s : f.sub) {
        w.Put(s.Nc, 7);
        w.Put(s.bc, 2);
        w.Put(s.Mc, 2);
        w.Put(s.xmaxc, 6);
        for (int16_t x : s.xMc) w.Put(x, 3);
    }
}

}  // namespace

void LGSMFrame::Encode(unsigned char* bytes) const
{
    MsbWriter w{bytes};
    w.Put(0xD, 4);
    WriteFields(w, *this);
}

void LGSMFrame::DecodeWave1(const unsigned char* block)
{
    LsbBits bits{block};
    ReadFields(bits, *this);
}

void LGSMFrame::DecodeWave2(const unsigned char* block)
{
    // The second frame starts at bit 260, in the middle of byte 32, which it shares with the end
    // of the first.
    LsbBits bits{block, 260};
    ReadFields(bits, *this);
}

void LGSMFrame::EncodeWave1(unsigned char* block) const
{
    LsbWriter w{block};
    WriteFields(w, *this);
}

void LGSMFrame::EncodeWave2(unsigned char* block) const
{
    LsbWriter w{block, 260};
    WriteFields(w, *this);
}

// ---------------------------------------------------------------------------------------------------
// The steps the encoder and the decoder share.

namespace lgsm {

void DecodeLARs(const int16_t* LARc, int16_t* LARpp)
{
    for (int i = 0; i < 8; ++i) {
        // Masking to the field width bounds the product below: for i = 0 it runs from -32 * 1024
        // to 31 * 1024, which just fits 16 bits.
        const int16_t coded = static_cast<int16_t>(LARc[i] & ((1 << kLARBits[i]) - 1));
        int16_t temp1 = static_cast<int16_t>(Add(coded, LGSMBase::MIC[i]) * 1024);
        temp1 = Sub(temp1, static_cast<int16_t>(LGSMBase::B[i] * 2));
        temp1 = MultR(LGSMBase::INVA[i], temp1);
        // The value is still half size here. Code 40 at i = 0 gives 8 * 1024 = 8192, times 0.4 is
        // 3277, doubled 6554.
        LARpp[i] = Add(temp1, temp1);
    }
}

void InterpolatedCoefficients(const int16_t* previous, const int16_t* current, int segment, int16_t* rp)
{
    for (int i = 0; i < 8; ++i) {
        int16_t LARp;
        // Blends from the old set to the new in weights 3:1, 1:1, 1:3, then the new set alone.
        // With previous 400 and current 800 the segments give 500, 600, 700 and 800.
        switch (segment) {
            case 0: LARp = Add(Add(Asr(previous[i], 2), Asr(current[i], 2)), Asr(previous[i], 1)); break;
            case 1: LARp = Add(Asr(previous[i], 1), Asr(current[i], 1)); break;
            case 2: LARp = Add(Add(Asr(previous[i], 2), Asr(current[i], 2)), Asr(current[i], 1)); break;
            default: LARp = current[i]; break;
        }
        // The piecewise-linear inverse of the log-area-ratio curve.
        const bool negative = LARp < 0;
        int16_t temp = Abs(LARp);
        // The pieces meet at their limits: 11059 maps to 22118 and 20070 to 31129, close to where
        // the encoder's forward curve changes slope.
        temp = temp < 11059 ? static_cast<int16_t>(temp << 1)
             : temp < 20070 ? static_cast<int16_t>(temp + 11059)
                            : Add(static_cast<int16_t>(temp >> 2), 26112);
        rp[i] = negative ? static_cast<int16_t>(-temp) : temp;
    }
}

void ExponentAndMantissa(int16_t xmaxc, int16_t& exp, int16_t& mant)
{
    exp = 0;
    // Splits the 6-bit code into exp from -4 to 6 and mant from 0 to 7. Code 20 gives exp 1 and 20
    // - 8 = 12, so mant 4.
    if (xmaxc > 15) exp = static_cast<int16_t>((xmaxc >> 3) - 1);
    mant = static_cast<int16_t>(xmaxc - (exp << 3));
    if (mant == 0) {
        exp = -4;
        mant = 7;
    } else {
        // Small codes are shifted up until bit 3 is set, lowering exp each time. Code 3 becomes 7,
        // then 15, giving exp -2 and mant 7.
        while (mant <= 7) {
            mant = static_cast<int16_t>(mant << 1 | 1);
            --exp;
        }
        mant = static_cast<int16_t>(mant - 8);
    }
}

void InverseAPCM(const int16_t* xMc, int16_t xmaxc, int Mc, int16_t* erp)
{
    int16_t exp, mant;
    ExponentAndMantissa(static_cast<int16_t>(xmaxc & 63), exp, mant);
    const int16_t temp1 = LGSMBase::FAC[mant];
    const int16_t temp2 = Sub(6, exp);
    // Half of the final shift's divisor, for rounding. At exp 6, temp2 is 0 and Asl gets a count
    // of -1, so it has to accept negative counts.
    const int16_t temp3 = Asl(1, Sub(temp2, 1));
    std::fill(erp, erp + 40, int16_t(0));
    for (int i = 0; i < 13; ++i) {
        // Maps codes 0..7 to the odd levels -7..7. With xmaxc 20, code 5 gives 3 * 4096 = 12288,
        // times FAC[4] is 9984, and (9984 + 16) >> 5 is 312.
        int16_t temp = static_cast<int16_t>(((xMc[i] & 7) << 1) - 7);
        temp = static_cast<int16_t>(temp * 4096);
        temp = MultR(temp1, temp);
        temp = Add(temp, temp3);
        // The pulses sit three apart from offset Mc; the largest index is 3 + 36 = 39, and the
        // other positions stay zero.
        erp[(Mc & 3) + 3 * i] = Asr(temp, temp2);
    }
}

}  // namespace lgsm

// ---------------------------------------------------------------------------------------------------

void LGSMDecoder::Reset()
{
    std::memset(dp0, 0, sizeof dp0);
    std::memset(LARpp, 0, sizeof LARpp);
    std::memset(v, 0, sizeof v);
    nLARIndex = 0;
    // The shortest valid lag, so a first subframe with an out-of-range Nc still reads inside the
    // cleared history.
    nrp = 40;
    msr = 0;
}

void LGSMDecoder::DecodeSubFrame(const LGSMSubFrame& sub, int16_t* wt)
{
    int16_t erp[40];
    InverseAPCM(sub.xMc, sub.xmaxc, sub.Mc, erp);

    // Long-term synthesis.
    int16_t* drp = dp0 + 120;
    // A lag outside 40..120 is replaced by the last valid one. These limits keep drp[k - Nr]
    // between drp[-120] and drp[-1], inside the history and never on a sample of this subframe.
    const int16_t Nr = (sub.Nc < 40 || sub.Nc > 120) ? nrp : sub.Nc;
    nrp = Nr;
    const int16_t brp = QLB[sub.bc & 3];
    for (int k = 0; k < 40; ++k) drp[k] = Add(erp[k], MultR(brp, drp[k - Nr]));
    for (int k = 0; k < 40; ++k) wt[k] = drp[k];
    // Slides the newest 120 samples to the front as history for the next subframe; wt had to be
    // copied out before this.
    std::memmove(dp0, dp0 + 40, 120 * sizeof dp0[0]);
}

void LGSMDecoder::ShortTermSynthesis(const int16_t* LARc, const int16_t* wt, int16_t* s)
{
    ForEachSampleCoefficients(LARpp, nLARIndex, LARc, [&](int k, const int16_t* rrp) {
        int16_t sri = wt[k];
        // Runs from the last stage to the first so that v[i] still holds the previous sample's
        // value when v[i + 1] is computed from it.
        for (int i = 8; i--;) {
            sri = Sub(sri, MultR(rrp[i], v[i]));
            v[i + 1] = Add(v[i], MultR(rrp[i], sri));
        }
        s[k] = v[0] = sri;
    });
}

void LGSMDecoder::DecodeFrame(const LGSMFrame& frame, float* output)
{
    int16_t wt[160], s[160];
    for (int j = 0; j < 4; ++j) DecodeSubFrame(frame.sub[j], wt + 40 * j);
    ShortTermSynthesis(frame.LARc, wt, s);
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
    // Both halves use one decoder, so the second frame continues from the state the first left.
    f.DecodeWave2(block);
    DecodeFrame(f, output + 160);
}

// ---------------------------------------------------------------------------------------------------
// The sources share their reading: a block of `Samples` samples coded in `Bytes` bytes.

namespace {

// Fills the whole buffer whatever happens: past the end or after a failed read the remainder is
// silence, and position still advances by the full count. After a failure index stays at or above
// Samples, so the next call tries to read again.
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
    // Counts whole frames only: 100 bytes hold 3 frames, or 480 samples, and the last byte is
    // ignored.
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
    // Marks the buffer as used up, so the next Read fetches a block unless the seek below loads
    // one.
    nIndex = 160;
    if (nFd < 0) return;
    if (p < 1) {
        ::lseek(nFd, 0, SEEK_SET);
        nPosition = 0;
        return;
    }
    if (p <= nEnd) {
        ::lseek(nFd, (p / 160) * 33, SEEK_SET);
        // Decodes the frame that holds p and skips to p within it, starting from cleared history.
        // Position 500 reads frame 3 at byte 99 and sets nIndex to 20.
        if (p < nEnd && ReadBlock()) nIndex = static_cast<int>(p % 160);
        nPosition = p;
        return;
    }
    ::lseek(nFd, (nEnd / 160) * 33, SEEK_SET);
    // Positions beyond the end are kept as given; Read returns silence there.
    nPosition = p;
}

// ---------------------------------------------------------------------------------------------------

LGSMWaveSource::LGSMWaveSource(int descriptor, uint32_t dataBytes, int rate) : LSoundSourceBase(rate, 1, 1.0f), nFd(descriptor)
{
    if (nFd < 0) {
        SetState(kSoundFileStateCannotOpen);
        return;
    }
    // The descriptor must already stand at the first data byte; Seek counts its blocks from this
    // offset.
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
    // Hands the descriptor over to the source, whose destructor closes it, so it has one owner.
    file.fd = -1;
    return LSoundSource(new LGSMWaveSource(fd, dataBytes, rate));
}

namespace {
LSoundSource OpenGsmWave(LWaveCodecSourceArgs& a)
{
    // Refuses before the descriptor is taken, so a.file still holds it.
    if (a.nChannels != 1) return LSoundSource(kSoundFileStateRefused);
    return LGSMWaveOpenSource(a.file, a.nDataBytes, a.nRate);
}
// The coder is mono.
LSoundSink OpenGsmWaveSink(const char* path, const LWaveFileFormat& format)
{
    // Checked before the sink opens the path, because opening truncates an existing file.
    if (format.nChannels != 1) return LSoundSink(new LSoundSinkError());
    return LGSMWaveOpenSink(path, static_cast<int>(format.nSamplesPerSec));
}
}  // namespace

void LGSMRegisterWaveCodec()
{
    // Repeated or concurrent calls register the codec a single time.
    static std::once_flag once;
    std::call_once(once, [] { LWaveFile::SetCodec(49, OpenGsmWave, OpenGsmWaveSink); });
}
