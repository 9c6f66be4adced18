// IMA ADPCM WAV decoding.
#include <llib/audiofile/limaadpcm.h>
#include <llib/audiofile/lgsm.h>

#include <llib/audiofile/lmp3source.h>
#include <llib/sound/lrawfiledata.h>
#include <llib/sound/lsampleformat.h>
#include <llib/sound/lsoundfilestate.h>

#include <algorithm>
#include <mutex>
#include <unistd.h>

// Step sizes grow by roughly a tenth per entry. An index into this table must stay within 0-88;
// DecodeSample clamps it after each code and ReadPiece caps the one read from a block header.
const int LIMAStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the whole code. Bit 3 is only the sign, so the second half repeats the first:
// magnitudes 0-3 lower the step index by one, 4-7 raise it by 2 to 8.
const int LIMAIndexTab4[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// Adds the step fractions the code selects to the prediction, then adapts the step. From
// prediction 0 and index 0, code 7 gives 0 + 7 + 3 + 1 = 11, returns 176 and leaves index 8.
int LIMAADPCM::DecodeSample(unsigned char code)
{
    const int step = LIMAStepTable[nIndex];
    int diff = step >> 3;
    if (code & 4) diff += step;
    if (code & 2) diff += step >> 1;
    if (code & 1) diff += step >> 2;
    if (code & 8) diff = -diff;
    nPrediction = std::clamp(nPrediction + diff, -32768, 32767);
    nIndex = std::clamp(nIndex + LIMAIndexTab4[code & 15], 0, 88);
    return nPrediction * 16;
}

// ---------------------------------------------------------------------------------------------------

long long LIMASoundSource::EndSample(unsigned long long bytes, unsigned block)
{
    // A block holds one sample in its 4-byte header and two in each later byte: 1 + 2(block - 4) =
    // 2 block - 7. With 256-byte blocks, 600 bytes give 2 x 505 + (2 x 88 - 7) = 1179. A tail
    // shorter than a header adds nothing.
    long long end = static_cast<long long>(bytes / block) * (2LL * block - 7);
    unsigned long long r = bytes % block;
    if (r >= 4) end += 2LL * static_cast<long long>(r) - 7;
    return std::max(0LL, end);
}

// Takes the descriptor over from `file`, which is left with -1, so that the destructor here is
// what closes it. The data must begin at the descriptor's current position.
LIMASoundSource::LIMASoundSource(LReadFile& file, unsigned long dataBytes, int rate, unsigned int blockAlign)
    : LSoundSourceBase(rate, 1, kSoundMaxAmplitudePCM)
{
    nFile = file.fd;
    file.fd = -1;
    if (nFile < 0) {
        SetState(kSoundFileStateCannotOpen);
        return;
    }
    nDataOffset = ::lseek(nFile, 0, SEEK_CUR);
    if (nDataOffset < 0) nDataOffset = 0;
    // 4 bytes, a bare header, is the smallest block; it holds exactly one sample.
    nBlockSize = blockAlign < 5 ? 4 : std::min(blockAlign, 32768u);
    nSamplesPerBlock = 2LL * nBlockSize - 7;
    unsigned long long bytes = dataBytes;
    // Sizes this close to the 32-bit limit count as unknown, and the data then runs to the end of
    // the file.
    if (dataBytes >= 0xFFFFFF01ul) {
        off_t size = ::lseek(nFile, 0, SEEK_END);
        bytes = size > nDataOffset ? static_cast<unsigned long long>(size - nDataOffset) : 0;
    }
    nEnd = EndSample(bytes, nBlockSize);
    nFileAt = 0;
}

LIMASoundSource::~LIMASoundSource()
{
    if (nFile >= 0) ::close(nFile);
}

// Returns -1 at the end of the data or on a failed read. nFileAt already lies past the buffered
// bytes, so whoever moves it must also empty the buffer, as Seek does.
int LIMASoundSource::NextByte()
{
    if (nBytesAt >= nBytesHave) {
        nBytesHave = static_cast<int>(LRawFileDataSoundSourceBase::ReadAt(nFile, aBytes, sizeof aBytes, nDataOffset + nFileAt));
        nBytesAt = 0;
        if (nBytesHave <= 0) {
            nBytesHave = 0;
            return -1;
        }
        nFileAt += nBytesHave;
    }
    return aBytes[nBytesAt++];
}

// `n` must not exceed kBufferFrames. Positions before 0 or from nEnd on give silence and consume
// no bytes.
void LIMASoundSource::ReadPiece(float* out, long long n)
{
    LSF20 buffer[kBufferFrames];
    const long long start = nPosition;
    nPosition += n;
    for (long long i = 0; i < n; ++i) {
        const long long at = start + i;
        int v = 0;
        if (at >= 0 && at < nEnd && nFile >= 0) {
            if (nBlockLeft == 0) {
                // A block begins: its first sample and step index.
                bPending = false;
                unsigned char h[4] = {0, 0, 0, 0};
                for (auto& b : h) {
                    int c = NextByte();
                    b = c < 0 ? 0 : static_cast<unsigned char>(c);
                }
                decoder.nPrediction = static_cast<int16_t>(h[0] | (h[1] << 8));
                // The header byte can hold up to 255, beyond the step table.
                decoder.nIndex = std::min<int>(h[2], 88);
                nBlockLeft = nSamplesPerBlock - 1;
                v = decoder.nPrediction * 16;
            } else {
                unsigned char code;
                // The low four bits come first. The high four wait in nPendingByte, possibly until
                // the next call.
                if (bPending) {
                    code = nPendingByte >> 4;
                    bPending = false;
                } else {
                    int c = NextByte();
                    nPendingByte = c < 0 ? 0 : static_cast<unsigned char>(c);
                    code = nPendingByte & 15;
                    bPending = true;
                }
                v = decoder.DecodeSample(code);
                --nBlockLeft;
            }
        }
        uint32_t u = static_cast<uint32_t>(v);
        buffer[i].b[0] = u & 0xFF;
        buffer[i].b[1] = (u >> 8) & 0xFF;
        buffer[i].b[2] = (u >> 16) & 0xFF;
        buffer[i].b[3] = (u >> 24) & 0xFF;
    }
    ConvertSamplesIn<LSF20>(out, buffer, n);
}

void LIMASoundSource::Read(float* out, long long frames)
{
    if (!out || frames <= 0) return;
    for (long long done = 0; done < frames;) {
        long long n = std::min(kBufferFrames, frames - done);
        ReadPiece(out + done, n);
        done += n;
    }
}

// Each code depends on those before it, so decoding restarts at the block's header and discards
// samples up to p. With 505-sample blocks, p = 1200 starts at block 2, sample 1010, and discards
// 190.
void LIMASoundSource::Seek(long long p)
{
    nBlockLeft = 0;
    bPending = false;
    nBytesAt = nBytesHave = 0;
    if (p < 1 || p > nEnd) {
        nFileAt = 0;
        nPosition = p;
        return;
    }
    const long long block = p / nSamplesPerBlock;
    nFileAt = block * nBlockSize;
    nPosition = block * nSamplesPerBlock;
    float scratch[1024];
    while (nPosition < p) ReadPiece(scratch, std::min<long long>(1024, p - nPosition));
}

LSoundSource LIMAWaveOpenSource(LReadFile& file, unsigned int dataBytes, int rate, unsigned char channels,
                                unsigned int blockAlign)
{
    // Refused before the descriptor is taken, so `file` still owns it.
    if (channels != 1) return LSoundSource(kSoundFileStateRefused);
    return LSoundSource(new LIMASoundSource(file, dataBytes, rate, blockAlign));
}

namespace {

LSoundSource OpenIMA(LWaveCodecSourceArgs& a)
{
    return LIMAWaveOpenSource(a.file, a.nDataBytes, a.nRate, a.nChannels, a.nBlockAlign);
}

}  // namespace

void LAudioFileRegisterWaveCodecs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        LWaveFile::SetCodec(kWaveTagIMAADPCM, OpenIMA, nullptr);
        LWaveFile::SetCodec(kWaveTagMPEGLayer3, LMP3File::OpenWaveCodecSource, nullptr);
        LGSMRegisterWaveCodec();
    });
}
