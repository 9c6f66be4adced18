// DS2 dictation files.
#include <llib/audiofile/lds2file.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// Bit widths of the lattice-coefficient codes.
const int kDS2HeaderPacking1[14] = {5, 5, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3};
// These 16 widths add up to 76 bits and the 14 above to 52, which DecodeFrame reads at the start
// of a QP or SP frame.
const int kDS2HeaderPacking2[16] = {7, 7, 6, 6, 5, 5, 5, 5, 5, 4, 4, 4, 4, 3, 3, 3};

// Pulse amplitudes.
const double kDS2StraightThree[8] = {-0.95159912109375, -0.679718017578125, -0.4078369140625, -0.135955810546875,
                                     0.135955810546875, 0.4078369140625,    0.679718017578125, 0.95159912109375};
// Used for QP frames, and the table above for SP. A 3-bit code picks the entry.
const double kDS2StraightOne[8] = {-0.9217053339, -0.6289977848, -0.3973150756, -0.1408861994,
                                   0.2069586439,  0.4336779178,  0.6529266077,  0.9312494591};

// The larger values of the two types: 11 pulses belong to QP and 72 positions to an SP subframe.
// They size the table of binomials.
constexpr int kMaxPulses = 11;
constexpr int kPositions = 72;
constexpr double kExcitationLimit = 1e6;

// The quantiser tables. Those known only in part are completed here from the shape of their known
// values:
// - lattice coefficients are sines of arcsine-domain steps, each row over a range that narrows and
//   alternates in lean with the coefficient's order (the first, whose known codes start by -1, is
//   dense near -1);
// - SP pulse gains are an A-law expansion (A = 100) of the code to 0..5000, truncated, which gives
//   every known value exactly;
// - QP pulse gains go on from their three known values at the third's step, then rise
//   geometrically to the known last value, the two parts meeting at a common slope;
// - QP adaptive gains run 1 - cos over evenly spaced angles between the known first and last.
struct Tables {
    // 32 columns hold the widest SP code of 5 bits. Rows with narrower codes leave their tail at
    // zero, and no code reaches it.
    double sinesArcsines[14][32] = {};
    double arcsines[16][256] = {};
    double straightTwo[32] = {};
    double cosineParabolic[64] = {};
    double exponentTwo[64] = {};
    double exponentOne[64] = {};
    int64_t combinations[kMaxPulses + 1][kPositions + 1] = {};  // row r: C(j, r); row 0 unused, zero
};

// The k range of each lattice row, first coefficient first.
const double kLatticeRange[16][2] = {
    {-0.998, 0.75}, {-0.70, 0.97}, {-0.90, 0.70}, {-0.60, 0.85}, {-0.80, 0.60}, {-0.55, 0.75},
    {-0.70, 0.55},  {-0.50, 0.65}, {-0.65, 0.50}, {-0.45, 0.60}, {-0.60, 0.45}, {-0.45, 0.55},
    {-0.55, 0.45},  {-0.45, 0.50}, {-0.45, 0.45}, {-0.40, 0.40},
};

void FillLatticeRow(double* row, int count, double low, double high)
{
    // Even steps between the two arcsines, so code 0 gives low and the last code gives high. count
    // must be at least 2 for the division; the narrowest code, 3 bits, gives 8.
    const double a = std::asin(low), b = std::asin(high);
    for (int j = 0; j < count; ++j) row[j] = std::sin(a + (b - a) * j / (count - 1));
}

Tables MakeTables()
{
    Tables t;
    // SP lattice: the first row's three known codes, then steps that start at the known spacing and
    // widen evenly up to the row's top.
    static const double kKnownRow0[3] = {-0.996489644050598, -0.9944748282432558, -0.9922735691070556};
    for (int j = 0; j < 3; ++j) t.sinesArcsines[0][j] = kKnownRow0[j];
    {
        const double from = std::asin(kKnownRow0[2]), to = std::asin(kLatticeRange[0][1]);
        const double step = from - std::asin(kKnownRow0[1]);
        // Chosen so that j = 31, which is 29 steps after the third known code, lands on the row's
        // top: 29 steps plus 29 * 29 bends make up the whole distance.
        const double bend = (to - from - step * 29) / (29.0 * 29.0);
        for (int j = 3; j < 32; ++j) t.sinesArcsines[0][j] = std::sin(from + step * (j - 2) + bend * (j - 2) * (j - 2));
    }
    for (int i = 1; i < 14; ++i)
        FillLatticeRow(t.sinesArcsines[i], 1 << kDS2HeaderPacking1[i], kLatticeRange[i][0], kLatticeRange[i][1]);
    for (int i = 0; i < 16; ++i)
        FillLatticeRow(t.arcsines[i], 1 << kDS2HeaderPacking2[i], kLatticeRange[i][0], kLatticeRange[i][1]);

    for (int c = 0; c < 32; ++c) t.straightTwo[c] = 0.0498046875 + (2.0 - 0.0498046875) * c / 31;

    {
        // The angles undo 1 - cos at both ends, so code 0 gives back 0.004912635067 and code 63
        // gives 1.999405669.
        const double first = std::acos(1 - 0.004912635067), last = std::acos(1 - 1.999405669);
        for (int c = 0; c < 64; ++c) t.cosineParabolic[c] = 1 - std::cos(first + (last - first) * c / 63);
    }

    {
        const double a = 100, l = 1 + std::log(a);
        for (int c = 0; c < 64; ++c) {
            const double y = c / 63.0;
            // The straight part holds up to y = 1 / l, about 0.178, so for codes 0 to 11; the
            // exponential takes over from 12.
            const double x = y <= 1 / l ? y * l / a : std::exp(y * l - 1) / a;
            // Code 63 should come to exactly 5000. The small addition keeps a rounding error just
            // below a whole number from being cut to the number beneath it.
            t.exponentTwo[c] = std::floor(5000 * x + 1e-9);
        }
    }

    {
        const double known[3] = {3.92837526, 7.069085712, 10.99288606}, last = 4970.295721;
        const double slope = known[2] - known[1];
        // The ratio r at which the line from the third value touches last * r^(c - 63).
        auto miss = [&](double r) {
            // The curve's slope is its value times log r, so it equals the line's slope where the
            // value is slope / log r. at is the code where the line has that value, and the result
            // is zero when the curve passes through the same point.
            const double lr = std::log(r), at = 2 + (slope / lr - known[2]) / slope;
            return last * std::pow(r, at - 63) - slope / lr;
        };
        // Bisection keeps the half where miss changes sign. It relies on miss having opposite
        // signs at 1.001 and 1.5, and a hundred halvings go beyond what a double can tell apart.
        double low = 1.001, high = 1.5;
        for (int i = 0; i < 100; ++i) {
            const double mid = (low + high) / 2;
            (miss(low) * miss(mid) <= 0 ? high : low) = mid;
        }
        const double r = low, touch = 2 + (slope / std::log(r) - known[2]) / slope;
        for (int c = 0; c < 64; ++c)
            t.exponentOne[c] = c < 3 ? known[c] : c <= touch ? known[2] + slope * (c - 2) : last * std::pow(r, c - 63);
    }

    int64_t pascal[kPositions + 1][kMaxPulses + 1] = {};
    for (int j = 0; j <= kPositions; ++j) {
        pascal[j][0] = 1;
        // Each entry is the sum of two from the row before: C(j, r) = C(j - 1, r - 1) + C(j - 1,
        // r). The test on j keeps row 0 from reading a row -1.
        for (int r = 1; r <= kMaxPulses && j > 0; ++r) pascal[j][r] = pascal[j - 1][r - 1] + pascal[j - 1][r];
    }
    for (int r = 1; r <= kMaxPulses; ++r)
        for (int j = 0; j <= kPositions; ++j) t.combinations[r][j] = pascal[j][r];
    return t;
}

const Tables& GetTables()
{
    // Built on the first call and shared by all decoders afterwards. The language makes this first
    // build happen once even with several threads.
    static const Tables tables = MakeTables();
    return tables;
}

// Bits from the frame, most significant first.
struct BitReader {
    // Get does not check for an end, so bytes must hold a whole frame. The fields read by
    // DecodeFrame come to exactly that.
    const unsigned char* bytes;
    int byte = 0;
    unsigned mask = 0x80;
    uint64_t Get(int count)
    {
        uint64_t v = 0;
        for (int i = 0; i < count; ++i) {
            v = v << 1 | ((bytes[byte] & mask) ? 1 : 0);
            mask >>= 1;
            if (!mask) mask = 0x80, ++byte;
        }
        return v;
    }
};

}  // namespace

bool LDS2DataStep::SetType(int type)
{
    if (type != kDS2TypeSP && type != kDS2TypeQP) return false;
    if (type == nType) return true;
    // Bytes held back from a frame of the other type are dropped, as they would be counted against
    // the wrong frame size.
    if (nType >= 0) nPending = 0;
    nType = type;
    const bool sp = type == kDS2TypeSP;
    // The sizes follow from the fields. SP has 52 coefficient bits, four subframes of 5 + 31 + 6 +
    // 21 and 24 lag bits, 328 in all or 41 bytes. QP has 76 bits and four subframes of 8 + 6 + 40
    // + 6 + 33, 448 in all or 56 bytes.
    nFrameBytes = sp ? 41 : 56;
    nFrameSamples = sp ? 288 : 256;
    nCoefficients = sp ? 14 : 16;
    pCoefficientBits = sp ? kDS2HeaderPacking1 : kDS2HeaderPacking2;
    nSubframeLength = sp ? 72 : 64;
    // As long as the greatest lag: 36 + 150 for SP and 45 + 255 for QP. A smaller value would let
    // DecodeFrame read before the start of aHistory.
    nHistory = sp ? 186 : 300;
    nMinimumLag = sp ? 36 : 45;
    nLagRange = sp ? 48 : 256;
    nGainBits = sp ? 5 : 6;
    nPositionBits = sp ? 31 : 40;
    nPulses = sp ? 7 : 11;
    return true;
}

int LDS2DataStep::Read(const unsigned char* bytes, int count)
{
    // Returns -1 for a count that does not fit, 0 when part of a frame was put aside, and the
    // number of samples in aOutput once a frame is decoded. SetType must have succeeded before.
    if (count <= 0) return -1;
    if (nPending == 0) {
        if (count > nFrameBytes) return -1;
        if (count < nFrameBytes) {
            std::memcpy(aPending, bytes, size_t(count));
            nPending = count;
            return 0;
        }
        DecodeFrame(bytes);
        return nFrameSamples;
    }
    // The second piece has to complete the frame exactly: after 20 of 41 bytes, 21 are expected.
    // With another count both pieces are dropped, so the next call starts on a new frame.
    if (nPending + count != nFrameBytes) {
        nPending = 0;
        return -1;
    }
    std::memcpy(aPending + nPending, bytes, size_t(count));
    nPending = 0;
    DecodeFrame(aPending);
    return nFrameSamples;
}

void LDS2DataStep::ApplyHeader(double* samples, int count, const double* k)
{
    const int n = nCoefficients;
    // The filter's state stays in the object, so subframes and frames have to pass through here in
    // order.
    double* s = aLattice;
    for (int i = 0; i < count; ++i) {
        double c = samples[i] - k[n - 1] * s[n - 1];
        // Runs from the last stage down, because s[m] needs the old s[m - 1], which the next turn
        // overwrites.
        for (int m = n - 1; m >= 1; --m) {
            c -= k[m - 1] * s[m - 1];
            s[m] = k[m - 1] * c + s[m - 1];
        }
        s[0] = c;
        samples[i] = c;
    }
}

void LDS2DataStep::DecodeFrame(const unsigned char* frame)
{
    // Unpacks all codes first, then builds each subframe from earlier excitation plus pulses and
    // filters it into samples. The history, the lattice and the output memory carry over, so a
    // frame's sound depends on the frames before it.
    const Tables& t = GetTables();
    const bool sp = nType == kDS2TypeSP;
    constexpr int kSubframes = 4;

    // Unpack.
    BitReader bits{frame};
    int coefficientCodes[kMaxCoefficients];
    for (int i = 0; i < nCoefficients; ++i) coefficientCodes[i] = int(bits.Get(pCoefficientBits[i]));
    int lagCodes[kSubframes] = {}, gainCodes[kSubframes], pulseGainCodes[kSubframes];
    uint64_t positionIndex[kSubframes];
    int amplitudeCodes[kSubframes][kMaxPulses];
    for (int f = 0; f < kSubframes; ++f) {
        if (!sp) lagCodes[f] = int(bits.Get(8));
        gainCodes[f] = int(bits.Get(nGainBits));
        positionIndex[f] = bits.Get(nPositionBits);
        pulseGainCodes[f] = int(bits.Get(6));
        for (int j = 0; j < nPulses; ++j) amplitudeCodes[f][j] = int(bits.Get(3));
    }
    if (sp) {
        // SP packs its four lags into one number, the first in base 151 and the others in base 48.
        // 151 * 48 * 48 * 48 is 16699392, which fits in 24 bits. For v = 7300 the codes are 52, 0,
        // 1 and 0.
        const uint64_t v = bits.Get(24);
        lagCodes[0] = int(v % 151);
        uint64_t rest = v / 151;
        for (int f = 1; f < kSubframes; ++f, rest /= 48) lagCodes[f] = int(rest % 48);
    }

    double k[kMaxCoefficients];
    for (int i = 0; i < nCoefficients; ++i) k[i] = sp ? t.sinesArcsines[i][coefficientCodes[i]] : t.arcsines[i][coefficientCodes[i]];

    const int positionLimit = sp ? kPositions - 1 : 64;
    // C(72, 7) is 1473109704, less than 31 bits can hold, so larger SP indexes are cut to the last
    // valid one below.
    const uint64_t indexLimit = uint64_t(t.combinations[7][kPositions]) - 1;
    int lag = 0, produced = 0;
    for (int f = 0; f < kSubframes; ++f) {
        if (f == 0) {
            lag = nMinimumLag + lagCodes[0];
        } else {
            // Later SP lags lie in a window of 48 around the previous one: after 88 the codes
            // reach 65 to 112. Near the ends the window shifts to stay within 36 to 186. For QP
            // the base comes out as 45 each time, so its lags do not depend on the one before.
            int base = lag > nHistory - nLagRange / 2 ? nHistory - nLagRange + 1 : lag - nLagRange / 2 + 1;
            lag = std::max(base, nMinimumLag) + lagCodes[f];
        }

        double e[72];
        const double gain = sp ? t.straightTwo[gainCodes[f]] : t.cosineParabolic[gainCodes[f]];
        for (int i = 0; i < nSubframeLength; ++i) {
            int distance = lag;
            // A lag shorter than the subframe would point past the end of the history. Doubling it
            // repeats the last lag samples: with lag 36, i = 40 reads the same sample as i = 4.
            if (i >= lag) {
                distance = lag * 2;
                while (distance <= i) distance *= 2;
            }
            e[i] = gain * aHistory[nHistory + i - distance];
        }

        uint64_t index = positionIndex[f];
        if (sp) index = std::min(index, indexLimit);
        const double pulseGain = sp ? t.exponentTwo[pulseGainCodes[f]] : t.exponentOne[pulseGainCodes[f]];
        const double* amplitude = sp ? kDS2StraightThree : kDS2StraightOne;
        // The index is a sum of binomials, one for each pulse. Each turn takes the greatest p with
        // C(p, order) no larger than the rest, then subtracts it. With seven pulses, index 8 gives
        // position 8, as C(8, 7) = 8, and the zero left over gives 5, 4, 3, 2, 1 and 0.
        for (int j = 0, order = nPulses; order >= 1; ++j, --order) {
            int p = positionLimit;
            while (p > 0 && uint64_t(t.combinations[order][p]) > index) --p;
            index -= uint64_t(t.combinations[order][p]);
            // A QP index can be large enough to give position 64, one past the subframe; that
            // pulse is left out.
            if (p < nSubframeLength) e[p] += pulseGain * amplitude[amplitudeCodes[f][j]];
        }

        // An adaptive gain near 2 feeds the history back louder each subframe; held in bounds far
        // above anything audible, a long run of such frames saturates instead of overflowing.
        for (int i = 0; i < nSubframeLength; ++i) e[i] = std::clamp(e[i], -kExcitationLimit, kExcitationLimit);

        // The history keeps the excitation, so it is updated before ApplyHeader overwrites e with
        // filtered samples. The ranges overlap, which is why this is a memmove.
        std::memmove(aHistory, aHistory + nSubframeLength, sizeof(double) * size_t(nHistory - nSubframeLength));
        std::memcpy(aHistory + nHistory - nSubframeLength, e, sizeof(double) * size_t(nSubframeLength));

        ApplyHeader(e, nSubframeLength, k);
        for (int i = 0; i < nSubframeLength; ++i) {
            const double y = e[i] + 0.1 * fOutputMemory;
            // The unrounded value is carried on, so rounding and clamping do not feed into later
            // samples.
            fOutputMemory = y;
            const double rounded = std::floor(y + 0.5);
            aOutput[produced++] = int16_t(std::clamp(rounded, -32767.0, 32767.0));
        }
    }
    ++nFrames;
}

// ---------------------------------------------------------------------------------------------------

bool LDS2DataBlock::Read(LReadFileRef& file)
{
    unsigned char block[kBlockSize];
    // The first call checks the file's mark and passes the header blocks; later calls go straight
    // to the next data block.
    if (nBlocksRead == 0) {
        if (!file.ReadExact(block, kBlockSize)) {
            // A file shorter than a block can still say what it is.
            if (file.Seek(0) && file.ReadExact(block, 4) && std::memcmp(block + 1, "enc", 3) == 0) bEncrypted = true;
            return false;
        }
        // Noted before the next test, which refuses such a file, so Convert can still report why
        // nothing was decoded.
        if (std::memcmp(block + 1, "enc", 3) == 0) bEncrypted = true;
        if (std::memcmp(block + 1, "ds2", 3) != 0) return false;
        // The count includes the block just read: a value of 3 means two more are skipped.
        nHeaderBlocks = block[0];
        nBlocksRead = 1;
    }
    while (nBlocksRead < nHeaderBlocks) {
        if (!file.ReadExact(block, kBlockSize)) return false;
        ++nBlocksRead;
    }
    if (!file.ReadExact(block, kBlockSize)) return false;
    ++nBlocksRead;
    std::memcpy(header.bytes, block, kHeaderSize);
    header.nFrames = block[2];
    header.nType = block[4];
    // The bytes of each pair are swapped, so 11 22 becomes 22 11, the order in which BitReader
    // takes its bits.
    for (int i = 0; i < kDataSize; i += 2) {
        aData[i] = block[kHeaderSize + i + 1];
        aData[i + 1] = block[kHeaderSize + i];
    }
    return true;
}

bool LDS2DataBlock::Write(LWriteFileRef& file)
{
    if (!step.SetType(header.nType)) return false;
    // At most one completed frame and every whole frame of the block.
    int16_t samples[(kDataSize / 41 + 1) * LDS2DataStep::kMaxFrameSamples];
    int count = 0, at = 0;
    const int frameBytes = step.GetFrameBytes();
    auto take = [&](int n) {
        const int got = step.Read(aData + at, n);
        at += n;
        if (got > 0) {
            std::memcpy(samples + count, step.aOutput, sizeof(int16_t) * size_t(got));
            count += got;
        }
    };
    // The rest of a frame begun in the previous block comes first, and whole frames are counted
    // from where it ends. This needs SetType above, which sets the frame size.
    if (step.GetPendingBytes() > 0) take(frameBytes - step.GetPendingBytes());
    for (int frames = 0; frames < header.nFrames && kDataSize - at >= frameBytes; ++frames) take(frameBytes);
    // A frame that runs on into the next block.
    if (at < kDataSize && kDataSize - at < frameBytes) take(kDataSize - at);

    unsigned char bytes[sizeof samples];
    // Samples go out low byte first, whatever the byte order of the machine.
    for (int i = 0; i < count; ++i) {
        const uint16_t v = uint16_t(samples[i]);
        bytes[2 * i] = uint8_t(v & 0xFF);
        bytes[2 * i + 1] = uint8_t(v >> 8);
    }
    return file.Write(bytes, size_t(count) * 2);
}

int LDS2DataBlock::Convert(LProcessInterface& work, const char* input, const char* output)
{
    int decoded = 0;
    LReadFile in(input);
    if (in.IsOpen()) {
        const int fd = ::open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            LWriteFileRef out(fd);
            // At least 1, so an empty file does not lead to a division by zero.
            const double size = double(std::max<int64_t>(in.GetFileSize(), 1));
            while (!work.IsToStop() && Read(in)) {
                work.SetProgress(double(in.GetPosition()) / size);
                if (!Write(out)) break;
                // Counted after the write, so a block that could not be written is left out and a
                // result of 0 means no block got through.
                ++decoded;
            }
            ::close(fd);
        }
    }
    if (bEncrypted) work.SetError("This file is encrypted");
    return decoded;
}

// ---------------------------------------------------------------------------------------------------

LProcessResult LDS2DecodeData::Process(LProcessInterface& work) { return ::Process(work, *this); }

LProcessResult Process(LProcessInterface& work, LDS2DecodeData& data)
{
    // Stays empty on every failure and on a stop, and is filled in once the decoded file is
    // complete.
    data.szOutput[0] = 0;
    work.SetStatus("Decoding DSS File", 0);
    {
        const char* name = data.szInput.c_str();
        for (const char* p = name; *p; ++p)
            if (*p == '/' || *p == '\\') name = p + 1;
        char line[259];
        std::snprintf(line, sizeof line, "%s", name);
        work.SetStatus(line, 1);
    }

    // Decoded from a private copy, so the recording may change or go while it is read.
    char folder[kLFilePathSize];
    if (!LFile::GetTempFolder(folder)) return LProcessResultFailed;
    std::string pattern = std::string(folder) + "/0XXXXXX";
    std::vector<char> copy(pattern.begin(), pattern.end());
    copy.push_back(0);
    int fd = ::mkostemp(copy.data(), O_CLOEXEC);
    if (fd < 0) return LProcessResultFailed;
    ::close(fd);
    const std::string output = std::string(copy.data()) + ".raw";
    // O_EXCL makes the open fail if the name with ".raw" is already there, so no existing file is
    // overwritten. The mode keeps the sound to this user.
    fd = output.size() < kLFilePathSize ? ::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
    if (fd < 0 || !LFile::CopyFile(data.szInput.c_str(), copy.data())) {
        if (fd >= 0) ::close(fd), ::unlink(output.c_str());
        ::unlink(copy.data());
        return LProcessResultFailed;
    }
    ::close(fd);

    LDS2DataBlock block;
    const int decoded = block.Convert(work, copy.data(), output.c_str());
    ::unlink(copy.data());
    // Read after Convert, since the type is known from the data blocks. A QP frame of 256 samples
    // lasts 16 ms at 16000, and an SP frame of 288 lasts 24 ms at 12000.
    data.nSampleRate = block.step.GetType() == kDS2TypeQP ? 16000 : 12000;
    if (work.IsToStop() || decoded == 0) {
        ::unlink(output.c_str());
        return work.IsToStop() ? LProcessResultStopped : LProcessResultFailed;
    }
    // The raw file is left in place under this name, so removing it is now up to the caller.
    std::snprintf(data.szOutput, sizeof data.szOutput, "%s", output.c_str());
    return LProcessResultDone;
}
