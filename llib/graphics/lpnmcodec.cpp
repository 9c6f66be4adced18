// PNM reader and writer.
#include <llib/graphics/lpnmcodec.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Bytes of the file with a read position; every read is bounded by the end.
class Reader {
public:
    Reader(const std::uint8_t* d, std::size_t n) : p(d), end(d + n) {}
    bool AtEnd() const { return p >= end; }
    std::size_t Left() const { return static_cast<std::size_t>(end - p); }
    // At the end b keeps its old value; LoadPam relies on this to tell why its loops stopped.
    bool Byte(std::uint8_t& b) {
        if (p >= end) return false;
        b = *p++;
        return true;
    }
    // Skips whitespace (any byte below '!') and comments; false only when a comment runs to the end.
    bool SkipWhitespaceOrComment() {
        while (p < end) {
            if (*p == '#') {
                while (p < end && *p != '\n') ++p;
                if (p >= end) return false;
                ++p;
            } else if (*p < 33) {
                ++p;
            } else {
                break;
            }
        }
        return true;
    }
    // A run of decimal digits; values above `limit` are refused rather than wrapped.
    bool Number(int& v, long limit) {
        // At least one digit is required, and v is set only on success. Reading stops at the first
        // byte that is not a digit and leaves it unread. With a limit of 4, "12" is refused at its
        // second digit.
        if (p >= end || *p < '0' || *p > '9') return false;
        long n = 0;
        while (p < end && *p >= '0' && *p <= '9') {
            n = n * 10 + (*p++ - '0');
            if (n > limit) return false;
        }
        v = static_cast<int>(n);
        return true;
    }

private:
    const std::uint8_t* p;
    const std::uint8_t* end;
};

constexpr long kMaxNumber = 0x7fffffff;
constexpr long kMaxSample = 65535;

// Maps 0..maxValue to 0..255, rounding down: 7 of 15 gives 119, 1 of 2 gives 127. maxValue must
// not be zero, which both loaders check before they get here.
std::uint8_t Scale(long s, long maxValue) { return static_cast<std::uint8_t>(s * 255 / maxValue); }

// Works only on three-byte pixels, stored blue first, the format LPNMLoad creates.
void Put(LImageBuffer& img, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t* q = img.Row(y) + static_cast<std::size_t>(x) * 3;
    q[0] = b;
    q[1] = g;
    q[2] = r;
}

// Fills an image that is already created. It returns at the first bad or missing sample with the
// rows so far written, and LPNMLoad then empties the image.
int ReadPixels(Reader& in, LPNM_FileType type, int maxValue, LImageBuffer& img) {
    const int w = img.GetWidthPixels(), h = img.GetHeightPixels();
    const bool wide = maxValue > 255;
    auto sample = [&](long& s) -> bool {
        // The types below LPNM_PBM_RAW are the text forms, with samples as decimal numbers.
        if (type < LPNM_PBM_RAW) {
            int v = 0;
            if (!in.Number(v, kMaxNumber)) return false;
            s = v;
            // The result can be ignored: if a comment runs to the end and more samples are due,
            // the next Number call fails; after the last sample nothing more is needed.
            in.SkipWhitespaceOrComment();
            return true;
        }
        std::uint8_t hi = 0, lo = 0;
        if (!in.Byte(hi)) return false;
        if (!wide) {
            s = hi;
            return true;
        }
        if (!in.Byte(lo)) return false;
        // The high byte comes first: 0x01 0x00 is 256.
        s = (hi << 8) | lo;
        return true;
    };
    for (int y = 0; y < h; ++y) {
        if (type == LPNM_PBM_RAW) {
            // Each row starts on a new byte, so ten pixels take two bytes and the last six bits
            // are unused. Checking the whole row here means the Byte calls in the loop cannot
            // fail.
            const std::size_t rowBytes = (static_cast<std::size_t>(w) + 7) / 8;
            if (in.Left() < rowBytes) return LPNM_REFUSED;
            std::uint8_t byte = 0;
            for (int x = 0; x < w; ++x) {
                if ((x & 7) == 0) in.Byte(byte);
                // A set bit is black, and the highest bit is the leftmost pixel.
                const std::uint8_t v = (byte & (0x80 >> (x & 7))) ? 0 : 255;
                Put(img, x, y, v, v, v);
            }
            continue;
        }
        for (int x = 0; x < w; ++x) {
            if (type == LPNM_PBM_ASCII) {
                std::uint8_t c = 0;
                // Digits are taken singly and not through Number, because blanks between them are
                // optional: "0110" is four pixels, not one number.
                if (!in.Byte(c) || (c != '0' && c != '1')) return LPNM_REFUSED;
                const std::uint8_t v = c == '1' ? 0 : 255;
                Put(img, x, y, v, v, v);
                const bool more = in.SkipWhitespaceOrComment();
                // A comment that runs to the end of the file is accepted only after the very last
                // pixel.
                if (!more && (y != h - 1 || x != w - 1)) return LPNM_REFUSED;
                continue;
            }
            if (type == LPNM_PGM_ASCII || type == LPNM_PGM_RAW) {
                long s = 0;
                if (!sample(s)) return LPNM_REFUSED;
                const std::uint8_t v = Scale(s, maxValue);
                Put(img, x, y, v, v, v);
                continue;
            }
            long r = 0, g = 0, b = 0;
            // The tests run from left to right, so the samples are read in the file's order of
            // red, green, blue.
            if (!sample(r) || !sample(g) || !sample(b)) return LPNM_REFUSED;
            Put(img, x, y, Scale(r, maxValue), Scale(g, maxValue), Scale(b, maxValue));
        }
    }
    return LPNM_OK;
}

// The least number of bytes the samples of a picture can take, to refuse a size the file cannot
// hold before anything is allocated.
std::uint64_t MinimumBytes(LPNM_FileType type, int w, int h, bool wide) {
    const std::uint64_t px = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
    switch (type) {
        case LPNM_PBM_ASCII:
        case LPNM_PGM_ASCII:
            return px;  // one digit each, the blanks between may be missing only in bitmaps
        case LPNM_PPM_ASCII:
            return px * 3;
        case LPNM_PBM_RAW:
            // Rows are rounded up to whole bytes one by one, as ReadPixels consumes them.
            return (static_cast<std::uint64_t>(w) + 7) / 8 * static_cast<std::uint64_t>(h);
        case LPNM_PGM_RAW:
            return px * (wide ? 2 : 1);
        case LPNM_PPM_RAW:
            return px * (wide ? 6 : 3);
    }
    return px;
}

// A PAM file (P7) after its "P7": header lines of a key and a value up to ENDHDR, then the samples
// in binary, one to four a pixel (grey, grey and alpha, RGB, RGB and alpha), each one byte or,
// above a greatest value of 255, two (high byte first).
int LoadPam(Reader& in, LImageBuffer& image, int* bitsPerPixel) {
    int w = 0, h = 0, depth = 0, maxValue = 0;
    bool blackAndWhite = false;
    // The limit on header lines bounds the work spent on a file that never reaches ENDHDR. Unknown
    // keys are passed over, and when a key is repeated its last value counts.
    for (int lines = 0;; ++lines) {
        if (lines > 1000 || !in.SkipWhitespaceOrComment()) return LPNM_REFUSED;
        std::string key;
        std::uint8_t c = 0;
        while (key.size() < 16 && in.Byte(c) && c > 32) key.push_back(static_cast<char>(c));
        if (key == "ENDHDR") {
            // The samples begin at the very next byte, so nothing but a single newline may follow
            // ENDHDR.
            if (c != '\n') return LPNM_REFUSED;
            break;
        }
        // c still holds the last byte read. Above 32 it means that the key reached 16 characters
        // or the file ended inside it; zero means nothing was read.
        if (c == 0 || c > 32) return LPNM_REFUSED;
        std::string value;
        while (value.size() < 64 && in.Byte(c) && c != '\n') value.push_back(static_cast<char>(c));
        // Without a newline the value was too long or the file ended. The longest accepted value
        // has 63 characters, as the newline must be read before the size reaches 64.
        if (c != '\n') return LPNM_REFUSED;
        // A second Reader over the value's own bytes reuses the digit parser, so a number cannot
        // run on into the next header line. Text after the digits is ignored.
        Reader number(reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
        number.SkipWhitespaceOrComment();
        if (key == "WIDTH" && !number.Number(w, kMaxNumber)) return LPNM_REFUSED;
        if (key == "HEIGHT" && !number.Number(h, kMaxNumber)) return LPNM_REFUSED;
        if (key == "DEPTH" && !number.Number(depth, 4)) return LPNM_REFUSED;
        if (key == "MAXVAL" && !number.Number(maxValue, kMaxSample)) return LPNM_REFUSED;
        if (key == "TUPLTYPE") blackAndWhite = value.find("BLACKANDWHITE") != std::string::npos;
    }
    // A size, depth or greatest value that was not given is still zero and is refused here.
    if (w < 1 || h < 1 || depth < 1 || maxValue < 1) return LPNM_REFUSED;
    const bool wide = maxValue > 255;
    const int bytes = wide ? 2 : 1;
    if (bitsPerPixel) *bitsPerPixel = depth * 8 * bytes;
    if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * depth * bytes > in.Left()) return LPNM_REFUSED;
    const bool alpha = depth == 2 || depth == 4;
    if (!image.Create(w, h, alpha ? PF_B8G8R8A8 : PF_B8G8R8)) return LPNM_REFUSED;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* q = image.Row(y);
        for (int x = 0; x < w; ++x) {
            std::uint8_t v[4] = {};
            for (int i = 0; i < depth; ++i) {
                std::uint8_t hi = 0, lo = 0;
                // The amount of data was checked before the loop, so the results of these reads
                // are not tested.
                in.Byte(hi);
                if (wide) in.Byte(lo);
                const long sample = wide ? (hi << 8 | lo) : hi;
                // Samples above the stated greatest value are lowered to it, which keeps Scale
                // within 255.
                v[i] = Scale(std::min<long>(sample, maxValue), maxValue);
            }
            // Black and white samples are 0 for black, 1 for white (the opposite of a bitmap's).
            if (blackAndWhite && maxValue == 1) v[0] = v[0] ? 255 : 0;
            // With one or two samples, v[0] is the grey for all three colours. Alpha is the last
            // sample in either case: v[1] at depth 2, v[3] at depth 4.
            const bool grey = depth < 3;
            q[0] = grey ? v[0] : v[2];
            q[1] = grey ? v[0] : v[1];
            q[2] = v[0];
            if (alpha) q[3] = v[depth - 1];
            q += alpha ? 4 : 3;
        }
    }
    return LPNM_OK;
}

}  // namespace

int LPNMLoad(const std::uint8_t* data, std::size_t size, LImageBuffer& image, int* bitsPerPixel) {
    // Emptying the image first means that a refusal in the header leaves no earlier picture
    // behind.
    image.Create(0, 0);
    Reader in(data, size);
    std::uint8_t p = 0, digit = 0;
    if (!in.Byte(p) || p != 'P' || !in.Byte(digit) || digit < '1' || digit > '7') return LPNM_REFUSED;
    if (digit == '7') {
        const int result = LoadPam(in, image, bitsPerPixel);
        if (result != LPNM_OK) image.Create(0, 0);
        return result;
    }
    // '1' to '6' become 0 to 5, so LPNM_FileType must keep its values in the order of the file
    // digits.
    const auto type = static_cast<LPNM_FileType>(digit - '1');
    // Bitmaps have no greatest value in their header; the 1 set here stands for it and keeps them
    // out of the two-byte case.
    int w = 0, h = 0, maxValue = 1;
    if (!in.SkipWhitespaceOrComment() || !in.Number(w, kMaxNumber) || !in.SkipWhitespaceOrComment() ||
        !in.Number(h, kMaxNumber))
        return LPNM_REFUSED;
    const bool bitmap = type == LPNM_PBM_ASCII || type == LPNM_PBM_RAW;
    if (!bitmap) {
        if (!in.SkipWhitespaceOrComment() || !in.Number(maxValue, kMaxSample)) return LPNM_REFUSED;
        if (maxValue == 0) return LPNM_REFUSED;  // no scale to divide by
    }
    // Text samples may follow any blanks and comments. Before binary samples exactly one separator
    // is taken, since a following byte below 33 is already picture data.
    if (type < LPNM_PBM_RAW) {
        if (!in.SkipWhitespaceOrComment()) return LPNM_REFUSED;
    } else {
        std::uint8_t sep = 0;
        if (!in.Byte(sep) || sep > 32) return LPNM_REFUSED;
    }
    const bool wide = maxValue > 255;
    int bpp = 1;
    // This reports the depth in the file; the image itself is created with 24 bits in each case.
    if (type == LPNM_PGM_ASCII || type == LPNM_PGM_RAW) bpp = wide ? 16 : 8;
    if (type == LPNM_PPM_ASCII || type == LPNM_PPM_RAW) bpp = wide ? 48 : 24;
    if (bitsPerPixel) *bitsPerPixel = bpp;
    if (w < 1 || h < 1 || MinimumBytes(type, w, h, wide) > in.Left()) return LPNM_REFUSED;
    // Create refuses sides beyond the buffer's own limit, which caps the memory a file can ask for.
    if (!image.Create(w, h, PF_B8G8R8)) return LPNM_REFUSED;
    const int result = ReadPixels(in, type, maxValue, image);
    if (result != LPNM_OK) image.Create(0, 0);
    return result;
}

int LPNMSave(const LImageBuffer& image, const LPNMSaveOptions& options, std::vector<std::uint8_t>& out) {
    const int s = options.subFormat;
    const int bpp = LImageBuffer::BytesPerPixel(image.GetPixelFormat());
    // The pixel loop reads three separate colour bytes, so formats with fewer bytes per pixel are
    // refused.
    if (!image.IsValid() || s < 0 || s > 5 || bpp < 3) return LPNM_REFUSED;
    // Formats 0 to 2 are text and 3 to 5 binary, in the same order of kinds: 4 gives (4 + 1) % 3 =
    // 2, a binary grey map written as P5.
    const int kind = (s + 1) % 3;  // 1 bitmap, 2 grey map, 0 pixmap
    const bool binary = s > 2;
    char header[64];
    // A bitmap header has no greatest value line; the other kinds state 255.
    const int n = kind == 1 ? std::snprintf(header, sizeof header, "P%d\n%d %d\n", s + 1, image.GetWidthPixels(), image.GetHeightPixels())
                            : std::snprintf(header, sizeof header, "P%d\n%d %d\n255\n", s + 1, image.GetWidthPixels(), image.GetHeightPixels());
    out.assign(header, header + n);
    const bool rgbOrder = image.GetPixelFormat() == PF_R8G8B8A8 || image.GetPixelFormat() == PF_R8G8B8;
    // A row is first gathered as plain numbers, so the three ways of writing below share one
    // conversion loop.
    std::vector<int> row(static_cast<std::size_t>(image.GetWidthPixels()) * (kind == 0 ? 3 : 1));
    for (int y = 0; y < image.GetHeightPixels(); ++y) {
        const std::uint8_t* q = image.Row(y);
        for (int x = 0; x < image.GetWidthPixels(); ++x, q += bpp) {
            const int r = rgbOrder ? q[0] : q[2], g = q[1], b = rgbOrder ? q[2] : q[0];
            if (kind == 0) {
                row[3 * x] = r;
                row[3 * x + 1] = g;
                row[3 * x + 2] = b;
                continue;
            }
            // The weights add up to 256, so white stays exactly 255 after the shift.
            const int grey = (76 * r + 155 * g + 25 * b) >> 8;
            // In a bitmap 1 is black: with a threshold of 128, grey 127 gives 1 and grey 128 gives
            // 0.
            row[x] = kind == 2 ? grey : (grey >= options.threshold ? 0 : 1);
        }
        if (binary && kind == 1) {
            // Eight pixels go into a byte, leftmost in the highest bit. A shorter last group
            // leaves zero bits: ten pixels make two bytes, the second with six unused bits.
            for (std::size_t x = 0; x < row.size(); x += 8) {
                std::uint8_t byte = 0;
                for (std::size_t i = 0; i < 8 && x + i < row.size(); ++i)
                    if (row[x + i]) byte |= static_cast<std::uint8_t>(0x80 >> i);
                out.push_back(byte);
            }
        } else if (binary) {
            for (int v : row) out.push_back(static_cast<std::uint8_t>(v));
        } else {
            for (std::size_t i = 0; i < row.size(); ++i) {
                // The header buffer is reused here; its text is already in out. A space goes
                // before each number except the first in its row.
                const int len = std::snprintf(header, sizeof header, i ? " %d" : "%d", row[i]);
                out.insert(out.end(), header, header + len);
            }
            out.push_back('\n');
        }
    }
    return LPNM_OK;
}
