// PSD reader (the merged image) and the layered writer.
#include <llib/graphics/lpsdcodec.h>

#include <llib/core/lprocess.h>
#include <llib/graphics/limageiterator.h>

#include "limagebytes.h"

#include <cstdio>
#include <cstring>

namespace {

// Limits both directions: the loader refuses larger pictures and Savable keeps the writer from
// making them.
constexpr int kMaxSide = 30000;

// Channel samples of the merged image: PackBits packets (which run on across rows) or stored
// bytes; 16-bit samples give their high byte.
class PsdSamples {
public:
    PsdSamples(LImageBytes& r, bool packed, bool wide) : in(r), packBits(packed), sixteen(wide) {}
    bool Get(std::uint8_t& out) {
        if (!packBits) return in.Byte(out);
        // state tells where the packet stands: above zero is the number of literal bytes still to
        // copy, below zero the number of repeats still to give, and zero calls for a new header.
        while (state == 0) {
            std::uint8_t h = 0;
            if (!in.Byte(h)) return false;
            const int header = static_cast<std::int8_t>(h);
            // The header -128 carries no data and is skipped.
            if (header == -128) continue;
            if (header >= 1) {
                state = header + 1;
            } else {
                if (!in.Byte(value)) return false;
                // Counts up to zero: header -2 (0xFE) sets -3 and the value is given three times.
                // Header 0, a single literal byte, takes this path too as one repeat.
                state = header - 1;  // -(1 - header) repeats
            }
        }
        if (state > 0) {
            --state;
            return in.Byte(out);
        }
        ++state;
        out = value;
        return true;
    }
    // The low byte of a 16-bit sample is read and dropped. It has to go through Get as well,
    // because a packet may begin or end between the two halves.
    bool GetComponent(std::uint8_t& out) {
        if (!Get(out)) return false;
        std::uint8_t low = 0;
        return !sixteen || Get(low);
    }

private:
    LImageBytes& in;
    bool packBits, sixteen;
    int state = 0;
    std::uint8_t value = 0;
};

// A section of a 4-byte length and its data, skipped; a negative length is refused.
bool SkipSection(LImageBytes& in) {
    std::uint32_t length = 0;
    if (!in.BE32(length) || length > 0x7FFFFFFF) return false;
    in.Skip(length);
    return true;
}

// Writes the high byte first, so 0x0102 becomes 01 02. Put32 builds on this with the high half
// first.
void Put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}
void PutText(std::vector<std::uint8_t>& out, const char* s) { out.insert(out.end(), s, s + std::strlen(s)); }

// UTF-16 code units of a UTF-8 name (4-byte sequences take two).
std::vector<std::uint16_t> Utf16(const std::string& s) {
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The first byte gives the length of the sequence. A stray continuation byte (0x80 to
        // 0xBF) counts as one byte, so the loop still moves forward.
        const int n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // The mask removes the length bits: it is 0x1F for two bytes, 0x0F for three and 0x07 for
        // four.
        std::uint32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
        // A sequence cut off by the end of the string uses the bytes it has.
        for (int k = 1; k < n && i + k < s.size(); ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        // Code points above 16 bits become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which
        // gives 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            units.push_back(static_cast<std::uint16_t>(0xD800 | cp >> 10));
            units.push_back(static_cast<std::uint16_t>(0xDC00 | (cp & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(cp));
        }
    }
    return units;
}

// At most 255 bytes (the name's length byte), cut where a character starts.
std::string CutName(const char* name) {
    std::string s(name);
    if (s.size() <= 255) return s;
    // s[n] is the first byte to be cut off. If it continues a character, the cut moves back to
    // where that character starts: a two-byte character at 254 and 255 leaves 254 bytes.
    std::size_t n = 255;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

bool Savable(const LImageBuffer& image) {
    // The range test depends on the order of the pixel formats in their enumeration; a format
    // added between these two would be accepted.
    const pixelformat_t c = image.GetPixelFormat();
    return image.IsValid() && c >= PF_B8G8R8A8 && c <= PF_R8G8B8 && c != PF_B5G5R5X1 && image.GetData() &&
           image.GetWidthPixels() <= kMaxSide && image.GetHeightPixels() <= kMaxSide;
}

}  // namespace

int LPSDLoad(LProcessInterface& process, const std::uint8_t* data, std::size_t size, LImageBuffer& image,
             int* bitsPerPixel) {
    process.SetStatusF(0, "Decoding %s image", "PSD");
    LImageBytes in(data, data ? size : 0);
    std::uint32_t version = 0, channels = 0, height = 0, width = 0, bits = 0, mode = 0;
    // The fixed header is 26 bytes long. Checking that once is why the reads up to mode are not
    // tested one by one.
    if (in.Left() < 26 || std::memcmp(in.Here(), "8BPS", 4) != 0) return LProcessResultFailed;
    in.Skip(4);
    in.BE16(version);
    const std::uint8_t* reserved = in.Here();
    in.Skip(6);
    in.BE16(channels), in.BE32(height), in.BE32(width), in.BE16(bits), in.BE16(mode);
    if (version != 1 || std::memcmp(reserved, "\0\0\0\0\0\0", 6) != 0 || channels == 0 || channels > 24 ||
        height == 0 || height > kMaxSide || width == 0 || width > kMaxSide || (bits != 1 && bits != 8 && bits != 16))
        return LProcessResultFailed;
    std::uint8_t palette[256][3] = {};  // blue, green, red
    if (mode == 2) {
        std::uint32_t length = 0;
        if (!in.BE32(length) || length != 768 || in.Left() < 768) return LProcessResultFailed;
        // The table holds all 256 reds, then the greens, then the blues. Counting c down from 2
        // places them in the blue, green, red order of the image.
        for (int c = 2; c >= 0; --c)
            for (auto& entry : palette) in.Byte(entry[c]);
    } else if (!SkipSection(in)) {
        return LProcessResultFailed;
    }
    // Combinations not listed below keep PF_INVALID and are refused, 1-bit pictures among them.
    // decoded is the number of channels actually used: a mode 3 file with six channels uses four,
    // the fourth as alpha.
    pixelformat_t code = PF_INVALID;
    int decoded = 0;
    if (bits == 8 || bits == 16) {
        if (mode == 1) code = channels == 1 ? PF_B8G8R8 : PF_B8G8R8A8, decoded = channels == 1 ? 1 : 2;
        if (mode == 2 && bits == 8 && channels == 1) code = PF_B8G8R8, decoded = 1;
        if (mode == 3 && channels >= 3) code = channels == 3 ? PF_B8G8R8 : PF_B8G8R8A8, decoded = channels == 3 ? 3 : 4;
        if (mode == 4 && channels >= 4) code = channels == 4 ? PF_B8G8R8 : PF_B8G8R8A8, decoded = channels == 4 ? 4 : 5;
    }
    if (code == PF_INVALID) return LProcessResultFailed;
    // Two sections of no use for the merged image lie before it: the image resources and the
    // layers.
    if (!SkipSection(in) || !SkipSection(in)) return LProcessResultFailed;
    std::uint32_t compression = 0;
    if (!in.BE16(compression) || compression > 1) return LProcessResultFailed;
    // Needs 64 bits: 30000 by 30000 with five 16-bit channels is 9,000,000,000 bytes.
    const std::uint64_t samples = static_cast<std::uint64_t>(width) * height * decoded * (bits / 8);
    if (compression == 1) {
        // The packed data starts with a two-byte length for each row of each channel, including
        // channels that are not decoded. The lengths are not needed, as PsdSamples follows the
        // packets across rows.
        if (!in.Skip(2ull * height * channels)) return LProcessResultFailed;
        if (in.Left() < samples / 64) return LProcessResultFailed;  // a 2-byte packet gives at most 128
    } else if (in.Left() < samples) {
        return LProcessResultFailed;
    }
    if (!image.Create(static_cast<int>(width), static_cast<int>(height), code)) return LProcessResultFailed;
    process.SetProgress(0);
    if (process.IsToStop()) return LProcessResultStopped;
    PsdSamples source(in, compression == 1, bits == 16);
    const int bpp = code == PF_B8G8R8A8 ? 4 : 3;
    static constexpr int kChannelOffsetRGB[4] = {2, 1, 0, 3};
    LImageRowProgress progress(process, static_cast<double>(height) * decoded);
    // The file stores one whole channel after another. Each pass over the image therefore fills in
    // or changes one part of every pixel, and later channels may build on earlier ones.
    for (int ch = 0; ch < decoded; ++ch) {
        for (std::uint32_t y = 0; y < height; ++y) {
            std::uint8_t* q = image.Row(static_cast<int>(y));
            for (std::uint32_t x = 0; x < width; ++x, q += bpp) {
                std::uint8_t s = 0;
                if (!source.GetComponent(s)) return LProcessResultFailed;
                switch (mode) {
                    case 1:
                        if (ch == 0)
                            q[0] = q[1] = q[2] = s;
                        else
                            q[3] = s;
                        break;
                    case 2:
                        q[0] = palette[s][0], q[1] = palette[s][1], q[2] = palette[s][2];
                        break;
                    case 3:
                        q[kChannelOffsetRGB[ch]] = s;
                        break;
                    // Only mode 4 arrives here. The inks are stored inverted, 255 meaning none, so
                    // cyan, magenta and yellow can be used directly as red, green and blue.
                    default:
                        if (ch < 3) {
                            q[2 - ch] = s;
                        } else if (ch == 3) {
                            // Black scales the three colours already in place, so it must come
                            // after them. The arithmetic divides by 255 without a division: 255 *
                            // 255 * 257 + 255 shifted by 16 is 255, and 128 with s at 255 stays
                            // 128.
                            for (int i = 0; i < 3; ++i) q[i] = static_cast<std::uint8_t>((q[i] * s * 257 + 255) >> 16);
                        } else {
                            q[3] = s;
                        }
                }
            }
            if (progress.Row(static_cast<double>(ch) * height + y + 1)) return LProcessResultStopped;
        }
    }
    // Counts all the channels of the file, also those that were not decoded.
    if (bitsPerPixel) *bitsPerPixel = static_cast<int>(bits * channels);
    return LProcessResultDone;
}

// Packs each row on its own behind a table of row lengths. Failure means that packing saves
// nothing, and callers then store the plane as it is; only a stop ends the work.
int LLayeredPSDSave::CompressChannel(LProcessInterface& process, const std::uint8_t* plane, int width, int height,
                                     std::vector<std::uint8_t>& packed) {
    if (width < 5) return LProcessResultFailed;
    // The budget is the plain size less the two table bytes per row. For 10 by 4 bytes it is 32,
    // with 8 for the table. It must stay above zero, so a packed result is smaller than the plain
    // plane, which WriteLayer relies on.
    std::int64_t budget = static_cast<std::int64_t>(width - 2) * height;
    packed.assign(2 * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = plane + static_cast<std::size_t>(y) * width;
        // An offset is kept and not a pointer, because packed may move as it grows.
        const std::size_t rowStart = packed.size();
        int i = 0;
        while (i < width) {
            int n = 1;
            while (i + n < width && n < 128 && row[i + n] == row[i]) ++n;
            if (n >= 2) {
                if (budget < 3) return LProcessResultFailed;
                // Three equal bytes get the header 1 - 3 = -2, stored as 0xFE, and then the byte
                // once.
                packed.push_back(static_cast<std::uint8_t>(1 - n));
                packed.push_back(row[i]);
                budget -= 2;
                i += n;
                continue;
            }
            int j = i;
            n = 0;
            // A literal stretch ends at 128 bytes, at the row end or where three equal bytes
            // begin. A mere pair stays inside it, since a repeat packet of two bytes would save
            // nothing.
            do {
                ++j, ++n;
            } while (j < width && n < 128 && !(j + 2 < width && row[j] == row[j + 1] && row[j] == row[j + 2]));
            if (budget <= n) return LProcessResultFailed;
            packed.push_back(static_cast<std::uint8_t>(n - 1));
            packed.insert(packed.end(), row + i, row + j);
            budget -= n + 1;
            i = j;
        }
        const std::size_t rowBytes = packed.size() - rowStart;
        // The length goes high byte first into the table space reserved above. With the width at
        // most 30000, a row and its packet headers fit in 16 bits.
        packed[2 * y] = static_cast<std::uint8_t>(rowBytes >> 8);
        packed[2 * y + 1] = static_cast<std::uint8_t>(rowBytes);
        process.SetProgress(static_cast<double>(y + 1) / height);
        if (process.IsToStop()) return LProcessResultStopped;
        if (budget <= 0) return LProcessResultFailed;
    }
    process.SetProgress(1);
    return LProcessResultDone;
}

// Splits the image into red, green, blue and alpha planes and packs each one. planes keeps the
// plain samples, which WriteFinalRender needs, while packed and sizes hold what is to be stored.
int LLayeredPSDSave::PopulateChannels(LProcessInterface& process, const LImageBuffer& image,
                                      std::vector<std::uint8_t> planes[4], std::vector<std::uint8_t> packed[4],
                                      std::int32_t sizes[4]) {
    if (!Savable(image)) return LProcessResultFailed;
    const int w = image.GetWidthPixels(), h = image.GetHeightPixels();
    const std::size_t n = static_cast<std::size_t>(w) * h;
    for (int c = 0; c < 4; ++c) planes[c].resize(n);
    std::size_t i = 0;
    for (LImageConstIterator it(image, LISO_TopLeftRightDown); !it.AtEnd(); it.Next(), ++i) {
        const LPixelColour p = it.Read();
        planes[0][i] = p.red, planes[1][i] = p.green, planes[2][i] = p.blue, planes[3][i] = p.alpha;
    }
    process.SetProgress(0.2);
    for (int c = 0; c < 4; ++c) {
        // Each channel gets a fifth of the progress range: 0.2 to 0.4 for the first, up to 0.8 to
        // 1 for the last.
        LProcessInterfaceSubProcess sub(process, 0.2 + 0.2 * c, 0.2);
        const int r = CompressChannel(sub, planes[c].data(), w, h, packed[c]);
        if (r == LProcessResultStopped) return r;
        if (r != LProcessResultDone) {
            // A plane that does not shrink is stored plain. Its size is then exactly n, and
            // WriteLayer recognises it by that.
            packed[c] = planes[c];
            sizes[c] = static_cast<std::int32_t>(n);
        } else {
            sizes[c] = static_cast<std::int32_t>(packed[c].size());
        }
    }
    process.SetProgress(1);
    return LProcessResultDone;
}

// Layers are reserved first, then written in the same order with WriteLayer, and WriteFinalRender
// comes last. The packing here only finds the channel sizes, which the header states ahead of the
// data; the packed bytes are dropped and made again by WriteLayer.
int LLayeredPSDSave::ReserveLayer(LProcessInterface& process, const LImageBuffer& image, const char* name) {
    if (headerWritten || !Savable(image)) return LProcessResultFailed;
    std::vector<std::uint8_t> planes[4], packed[4];
    Layer layer;
    LProcessInterfaceSubProcess sub(process, 0, 0.9);
    const int r = PopulateChannels(sub, image, planes, packed, layer.sizes);
    if (r != LProcessResultDone) return r;
    layer.width = image.GetWidthPixels(), layer.height = image.GetHeightPixels();
    char numbered[32];
    if (!name) {
        // Numbers start at zero, so the first unnamed layer is "Layer 0".
        std::snprintf(numbered, sizeof numbered, "Layer %d", static_cast<int>(layers.size()));
        name = numbered;
    }
    layer.name = CutName(name);
    layers.push_back(std::move(layer));
    return LProcessResultDone;
}

int LLayeredPSDSave::WriteHeaderInfo(LProcessInterface& process) {
    process.SetStatusF(0, "Encoding %s image", "PSD");
    // A negative width means that no document size was set, and the first layer then gives it.
    // There must be at least one layer, which WriteLayer checks before calling.
    if (documentWidth < 0) documentWidth = layers.front().width, documentHeight = layers.front().height;
    PutText(out, "8BPS");
    Put16(out, 1);
    out.insert(out.end(), 6, 0);
    Put16(out, 4);
    Put32(out, static_cast<std::uint32_t>(documentHeight));
    Put32(out, static_cast<std::uint32_t>(documentWidth));
    Put16(out, 8);
    Put16(out, 3);
    // Two empty sections: colour mode data and image resources.
    Put32(out, 0);
    Put32(out, 0);
    // Starts with the 4-byte inner length and the 2-byte layer count. A layer adds 58 fixed bytes,
    // 45 of extra data and 8 for four compression words, 111 in all, besides its name, padding and
    // channels. A change to the fields written below must change these numbers too.
    std::uint64_t total = 6;
    for (const Layer& l : layers) {
        // p pads the name with its length byte to a multiple of four: "Layer 0" has 7 bytes and
        // needs none, while 8 bytes need 3 more.
        const std::uint64_t n = l.name.size(), p = (3 - n) & 3, u = Utf16(l.name).size();
        total += 111 + n + p + 2 * u;
        for (std::int32_t s : l.sizes) total += static_cast<std::uint64_t>(s);
    }
    if (total > 0xFFFFFFFFull) return LProcessResultFailed;
    Put32(out, static_cast<std::uint32_t>(total));
    // The inner length does not count its own four bytes.
    Put32(out, static_cast<std::uint32_t>(total - 4));
    Put16(out, static_cast<unsigned>(layers.size()));
    for (const Layer& l : layers) {
        const std::uint32_t n = static_cast<std::uint32_t>(l.name.size()), p = (3 - n) & 3;
        const std::vector<std::uint16_t> units = Utf16(l.name);
        const std::uint32_t u = static_cast<std::uint32_t>(units.size());
        // The rectangle is top, left, bottom, right, so each layer sits at the document's upper
        // left corner.
        Put32(out, 0), Put32(out, 0), Put32(out, static_cast<std::uint32_t>(l.height)), Put32(out, static_cast<std::uint32_t>(l.width));
        Put16(out, 4);
        // 0xFFFF is -1, the number for alpha. The order must match the planes that
        // PopulateChannels fills. The 2 added to a size is the compression word before the data.
        const unsigned ids[4] = {0, 1, 2, 0xFFFF};
        for (int c = 0; c < 4; ++c) Put16(out, ids[c]), Put32(out, static_cast<std::uint32_t>(l.sizes[c]) + 2);
        PutText(out, "8BIMnorm");
        out.push_back(255), out.push_back(0), out.push_back(0), out.push_back(0);
        // The 45 bytes are two empty lengths (8), the name's length byte (1), the fixed part of
        // the luni block (16) and the whole lclr block (20).
        Put32(out, 45 + n + p + 2 * u);
        Put32(out, 0), Put32(out, 0);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), l.name.begin(), l.name.end());
        out.insert(out.end(), p, 0);
        PutText(out, "8BIMluni");
        Put32(out, 4 + 2 * u);
        Put32(out, u);
        for (std::uint16_t unit : units) Put16(out, unit);
        PutText(out, "8BIMlclr");
        Put32(out, 8);
        out.insert(out.end(), 8, 0);
    }
    headerWritten = true;
    process.SetProgress(1);
    return LProcessResultDone;
}

int LLayeredPSDSave::WriteLayer(LProcessInterface& process, const LImageBuffer& image) {
    if (layers.empty() || written >= static_cast<int>(layers.size()) || !Savable(image)) return LProcessResultFailed;
    // The header is written with the first layer, when all sizes are known. From then on
    // ReserveLayer refuses further layers.
    if (!headerWritten) {
        const int r = WriteHeaderInfo(process);
        if (r != LProcessResultDone) return r;
        if (process.IsToStop()) return LProcessResultStopped;
    }
    const Layer& layer = layers[static_cast<std::size_t>(written)];
    std::vector<std::uint8_t> planes[4], packed[4];
    std::int32_t sizes[4] = {};
    const int r = PopulateChannels(process, image, planes, packed, sizes);
    if (r != LProcessResultDone) return r;
    // The header has already promised these sizes, so an image that packs differently from the
    // reserved one would shift everything after it. Equal sizes are required, not equal pixels.
    if (std::memcmp(sizes, layer.sizes, sizeof sizes) != 0 || image.GetWidthPixels() != layer.width ||
        image.GetHeightPixels() != layer.height)
        return LProcessResultFailed;
    const std::int32_t raw = layer.width * layer.height;
    for (int c = 0; c < 4; ++c) {
        // A packed channel is smaller than the plain one, so the size alone tells which form it
        // has.
        Put16(out, sizes[c] < raw ? 1 : 0);
        out.insert(out.end(), packed[c].begin(), packed[c].end());
    }
    ++written;
    process.SetProgress(1);
    return LProcessResultDone;
}

// Accepted once, after every reserved layer is written, and only with an image of the document's
// size.
int LLayeredPSDSave::WriteFinalRender(LProcessInterface& process, const LImageBuffer& image) {
    if (finalWritten || written != static_cast<int>(layers.size()) || !headerWritten || !Savable(image) ||
        image.GetWidthPixels() != documentWidth || image.GetHeightPixels() != documentHeight)
        return LProcessResultFailed;
    std::vector<std::uint8_t> planes[4], packed[4];
    std::int32_t sizes[4] = {};
    LProcessInterfaceSubProcess fill(process, 0, 0.5);
    int r = PopulateChannels(fill, image, planes, packed, sizes);
    if (r != LProcessResultDone) return r;
    std::vector<std::uint8_t> all;
    for (auto& p : planes) all.insert(all.end(), p.begin(), p.end());
    std::vector<std::uint8_t> merged;
    LProcessInterfaceSubProcess pack(process, 0.5, 0.5);
    // The merged image has one compression word and one table for all channels. Packing the four
    // planes as a single one of four times the height puts all row lengths ahead of the data.
    r = CompressChannel(pack, all.data(), documentWidth, 4 * documentHeight, merged);
    if (r == LProcessResultStopped) return r;
    Put16(out, r == LProcessResultDone ? 1 : 0);
    const std::vector<std::uint8_t>& body = r == LProcessResultDone ? merged : all;
    out.insert(out.end(), body.begin(), body.end());
    finalWritten = true;
    process.SetProgress(1);
    return LProcessResultDone;
}

// The same image serves as the only layer and as the merged picture. The three calls must keep
// this order.
int LPSDSave(LProcessInterface& process, const LImageBuffer& image, std::vector<std::uint8_t>& out) {
    if (!Savable(image)) return LProcessResultFailed;
    LLayeredPSDSave save(out);
    process.SetProgress(0.1);
    if (process.IsToStop()) return LProcessResultStopped;
    int r;
    {
        LProcessInterfaceSubProcess sub(process, 0.1, 0.3);
        r = save.ReserveLayer(sub, image, nullptr);
    }
    if (r != LProcessResultDone) return r;
    if (process.IsToStop()) return LProcessResultStopped;
    {
        LProcessInterfaceSubProcess sub(process, 0.4, 0.3);
        r = save.WriteLayer(sub, image);
    }
    if (r != LProcessResultDone) return r;
    if (process.IsToStop()) return LProcessResultStopped;
    r = save.WriteFinalRender(process, image);
    if (r != LProcessResultDone) return r;
    return process.IsToStop() ? LProcessResultStopped : LProcessResultDone;
}
