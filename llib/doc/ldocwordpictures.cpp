// The Word 97-2003 reader's pictures: inline pictures described in "Data" and drawing objects
// (OfficeArt) anchored in the text. Every record is read inside its container and its stream;
// sums of complex property sizes are bounded by the table that holds them, nested shape groups by
// a depth cap, and a compressed metafile is inflated no further than its stated size.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <llib/core/lzlib.h>

#include "ldocwordconverter.h"

namespace {

// Turns the pictures of a document into image elements. AddImageElement starts from the location
// in "Data" that GetSprmType stored in pictureLocation, while AddFloatingPicture starts from a
// character position and finds the shape anchored there through the tables in the table stream.
// Both parse nested records with ReadHeader and ReadShape, then hand a cursor standing on a
// picture record to ReadOfficeArtBlip, which yields a codec and the bytes. MakeImageElement gives
// those bytes a file type and adds the element to the output. A cursor is moved to the end of each
// record before the next header is read, so a record that was only partly understood does not
// upset the walk.
constexpr int kCodecNone = -1, kCodecBMP = 0, kCodecJPEG = 4, kCodecPNG = 8, kCodecTIFF = 29;
constexpr int kMaxGroupDepth = 16;
// A metafile is never turned into an element: its inflated size is capped so a small record cannot
// make the reader build a huge buffer.
constexpr uint32_t kMaxMetafile = 64u << 20;

// One record header of 8 bytes. The length stays as stated in the data, while end is cut at the
// stream, so comparing the two shows whether a record is truncated.
struct Header {
    uint16_t verInstance = 0, type = 0;
    uint32_t length = 0;
    uint64_t start = 0;  // position after the header
    uint64_t end = 0;    // start + length, not beyond the stream
    int Version() const { return verInstance & 0xF; }
    int Instance() const { return verInstance >> 4; }
};

// Reads the header and leaves the cursor on the first byte of the record's content. With fewer
// than 8 bytes left it returns false and leaves the header untouched.
bool ReadHeader(LDocReader& r, Header& h)
{
    if (r.Left() < 8)
        return false;
    h.verInstance = r.U16();
    h.type = r.U16();
    h.length = r.U32();
    h.start = r.pos;
    // The sum is formed in 64 bits, so a stated length near 4 GiB cannot wrap round to a small
    // end.
    h.end = std::min<uint64_t>(r.pos + h.length, r.size);
    return true;
}

// For a complex property op is the size of its data in the table's trailing area; otherwise op is
// the value itself.
struct Property {
    uint16_t id = 0;
    bool complex = false;
    uint32_t op = 0;
};

// Stops an inflation once it has been allowed as many output steps as the stated size needs.
class InflateBudget : public LProcessInterfaceVoid {
public:
    explicit InflateBudget(uint64_t steps) : left_(steps) {}
    // Answers false as many times as there are steps and true on the next call: with 3 steps, the
    // fourth call asks for the stop.
    bool IsToStop() override { return left_-- == 0; }

private:
    uint64_t left_;
};

}  // namespace

// What ReadShape gathers from one shape container. The has flags tell whether a group of fields
// was filled, so zeroes in the other fields must not be read as data. The rectangle belongs to
// hasChild.
struct LDocOfficeArtShape {
    bool hasShape = false;
    uint32_t spid = 0, flags = 0;
    bool hasPrimary = false;
    std::vector<Property> primary;
    // The data of the complex properties back to back, in the order of the entries in primary. The
    // data of one property starts at the sum of the op values of the complex entries before it.
    std::vector<unsigned char> complexData;
    bool hasChild = false;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

namespace {

// A property table: count entries of 6 bytes, then the complex data, whose size is the sum of the
// complex entries' values but never more than the record holds.
void ReadPropertyTable(LDocReader& r, const Header& h, LDocOfficeArtShape* shape)
{
    // The entry count travels in the instance bits of the header. It is cut to what the record can
    // hold: a 20-byte record has room for 3 entries, whatever its header claims.
    uint64_t count = static_cast<uint64_t>(h.Instance());
    if (count * 6 > h.end - h.start)
        count = (h.end - h.start) / 6;
    std::vector<Property> props;
    uint64_t complexSum = 0;
    for (uint64_t i = 0; i < count; ++i) {
        Property p;
        uint16_t id = r.U16();
        // The low 14 bits are the identifier and the top bit marks a complex entry. Bit 14 is
        // dropped, so it does not disturb the comparisons in FindProperty.
        p.id = id & 0x3FFF;
        p.complex = id & 0x8000;
        p.op = r.U32();
        if (p.complex)
            complexSum += p.op;
        props.push_back(p);
    }
    // The cursor now stands behind the last entry, so this is what the record has left for complex
    // data.
    uint64_t room = h.end > r.pos ? h.end - r.pos : 0;
    complexSum = std::min(complexSum, room);
    // A null shape means that the table is parsed but not kept.
    if (shape) {
        shape->hasPrimary = true;
        shape->primary = std::move(props);
        shape->complexData.assign(r.data + r.pos, r.data + r.pos + complexSum);
    }
    r.Seek(h.end);
}

// Walks the child records of a shape container and leaves the cursor at the container's end, so a
// caller can go on with the next sibling. Unknown records are skipped by their length. A caller
// that must keep the walk inside an outer record passes a header whose end it has already cut.
void ReadShape(LDocReader& r, const Header& container, LDocOfficeArtShape& shape)
{
    Header h;
    while (r.pos + 8 <= container.end && ReadHeader(r, h)) {
        switch (h.type) {
        case 0xF00A:
            shape.hasShape = true;
            shape.spid = r.U32();
            shape.flags = r.U32();
            break;
        case 0xF00B:
            // Only the first table of this type is kept; a later one must not replace properties
            // already gathered.
            ReadPropertyTable(r, h, shape.hasPrimary ? nullptr : &shape);
            break;
        case 0xF121:
        case 0xF122:
            ReadPropertyTable(r, h, nullptr);
            break;
        case 0xF00F:
            // The rectangle needs four 32-bit values. A shorter record leaves hasChild false, and
            // AddCanvasImage then falls back to the anchor's size.
            if (h.length >= 16) {
                shape.hasChild = true;
                shape.left = static_cast<int32_t>(r.U32());
                shape.top = static_cast<int32_t>(r.U32());
                shape.right = static_cast<int32_t>(r.U32());
                shape.bottom = static_cast<int32_t>(r.U32());
            }
            break;
        default:
            break;
        }
        r.Seek(h.end);
        // A record that states a length but has no byte behind its header lies at the end of the
        // stream, so there is nothing more to read. An empty record passes this test and the walk
        // continues.
        if (h.end <= h.start && h.length)
            break;
    }
    r.Seek(container.end);
}

// Returns the first entry with this identifier, or null. The pointer leads into shape.primary and
// holds only while that vector is unchanged.
const Property* FindProperty(const LDocOfficeArtShape& shape, uint16_t id)
{
    for (const Property& p : shape.primary) {
        if (p.id == id)
            return &p;
    }
    return nullptr;
}

// The picture store entry's fixed part: 36 bytes, then cbName bytes of name.
struct StoreEntry {
    uint32_t foDelay = 0;
    uint8_t cbName = 0;
};

bool ReadStoreEntry(LDocReader& r, StoreEntry& e)
{
    if (r.Left() < 36)
        return false;
    // These 28 bytes, the 4 of foDelay, then 1, 1 and 2 make up the 36 of the fixed part. The
    // cursor must end exactly there, because the name follows at once.
    r.Skip(1 + 1 + 16 + 2 + 4 + 4);
    e.foDelay = r.U32();
    r.Skip(1);
    e.cbName = r.U8();
    r.Skip(2);
    return true;
}

// The file header a device-independent bitmap needs to be a .bmp file: 14 bytes, with the offset of
// the pixels after the info header, its colour masks and its palette.
bool AddBitmapFileHeader(LSizedArray<unsigned char>& bytes)
{
    if (bytes.count < 12)
        return false;
    LDocReader r(bytes.data, bytes.count);
    uint32_t headerSize = r.U32();
    uint64_t palette = 0, entrySize = 4, masks = 0;
    // The 12-byte header keeps its bit count at offset 10 and is followed by palette entries of 3
    // bytes; the longer headers keep it at offset 14 and use entries of 4 bytes.
    if (headerSize == 12) {
        r.Seek(10);
        uint16_t bits = r.U16();
        palette = bits <= 8 ? (1u << bits) : 0;
        entrySize = 3;
    } else if (headerSize >= 40 && bytes.count >= 40) {
        r.Seek(14);
        uint16_t bits = r.U16();
        uint32_t compression = r.U32();
        r.Seek(32);
        uint32_t used = r.U32();
        // A stated number of colours wins. Zero means the full palette of the bit depth, such as
        // 256 entries for 8 bits, and no palette above 8 bits.
        palette = used ? used : (bits <= 8 ? (1u << bits) : 0);
        // Only the 40-byte header has its colour masks behind it, three or four of 4 bytes each.
        // Longer headers contain the masks, so nothing is added for them.
        if (headerSize == 40 && compression == 3)
            masks = 12;
        else if (headerSize == 40 && compression == 6)
            masks = 16;
    } else {
        return false;
    }
    // For a 40-byte header with 8 bits per pixel and no stated colour count this gives 14 + 40 +
    // 256 * 4 = 1078.
    uint64_t offset = 14 + uint64_t(headerSize) + masks + palette * entrySize;
    uint64_t total = bytes.count + 14;
    // Pixels cannot start behind the end of the file, which also rejects an absurd palette count.
    // The size field of the file header has 32 bits, so a larger total cannot be written.
    if (offset > total || total > 0xFFFFFFFFull)
        return false;
    LSizedArray<unsigned char> file;
    if (!file.SetArrayCapacityLarge(total))
        return false;
    unsigned char* h = file.data;
    h[0] = 'B';
    h[1] = 'M';
    for (int i = 0; i < 4; ++i) {
        h[2 + i] = static_cast<unsigned char>(total >> (8 * i));
        h[6 + i] = 0;
        h[10 + i] = static_cast<unsigned char>(offset >> (8 * i));
    }
    std::memcpy(file.data + 14, bytes.data, bytes.count);
    // The caller's bytes are replaced only here, so each failure above leaves them as they were.
    bytes = std::move(file);
    return true;
}

}  // namespace

// Reads one picture record at the cursor and leaves the cursor behind its payload. The codec stays
// kCodecNone until everything has succeeded. On failure bytes may already hold a raw payload, so
// callers must go by the return value. A metafile returns true with kCodecNone, and
// MakeImageElement then adds nothing for it.
bool LDocConverter::ReadOfficeArtBlip(LDocReader& r, int& codec, LSizedArray<unsigned char>& bytes) const
{
    codec = kCodecNone;
    bytes.Free();
    Header h;
    if (!ReadHeader(r, h))
        return false;
    // The instance tells whether one or two 16-byte blocks stand before the rest of the record. A
    // wrong choice would shift the start of the payload by 16 bytes.
    int instance = h.Instance();
    bool two = false, metafile = false;
    int kind;
    switch (h.type) {
    case 0xF01C: kind = kCodecNone; metafile = true; two = instance == 0x543; break;
    case 0xF01D: kind = kCodecJPEG; two = instance == 0x46B || instance == 0x6E3; break;
    case 0xF01E: kind = kCodecPNG; two = instance == 0x6E1; break;
    case 0xF01F: kind = kCodecBMP; two = instance == 0x7A9; break;
    case 0xF029: kind = kCodecTIFF; two = instance == 0x6E5; break;
    default: return false;
    }
    for (int i = 0; i < (two ? 2 : 1); ++i) {
        if (r.Left() < 16)
            return false;
        r.Skip(16);
    }
    uint32_t cbSize = 0, cbSave = 0;
    uint8_t compression = 0;
    if (metafile) {
        if (r.Left() < 34)
            return false;
        cbSize = r.U32();
        r.Skip(16 + 8);
        cbSave = r.U32();
        compression = r.U8();
        r.Skip(1);
    } else {
        if (r.Left() < 1)
            return false;
        r.Skip(1);
    }
    // The bytes read since the header: 16 or 32, then 34 for a metafile or 1 for a bitmap. A
    // bitmap record of length 1017 with one block therefore has a payload of 1017 - 17 = 1000
    // bytes.
    uint32_t headerPart = (two ? 32 : 16) + (metafile ? 34 : 1);
    if (h.length <= headerPart)
        return false;
    uint32_t length = h.length - headerPart;
    if (metafile) {
        // With 0xFE the payload is stored as it is and must match the full size; with 0 it is
        // compressed and must match the saved size. Other values are refused.
        if (compression == 0xFE ? cbSize != length : compression != 0 || cbSave != length)
            return false;
    }
    if (length > r.Left() || !bytes.SetArrayCapacityLarge(length))
        return false;
    std::memcpy(bytes.data, r.data + r.pos, length);
    r.Skip(length);
    if (metafile && compression == 0) {
        if (cbSize > kMaxMetafile)
            return false;
        LZLib zlib;
        // The output grows a mebibyte per step: stop once the stated size has had its steps.
        InflateBudget budget(uint64_t(cbSize) / (1u << 20) + 2);
        LSizedArray<unsigned char> inflated;
        unsigned int used = length;
        // A result of another size than stated is refused as well, so cbSize can be relied on
        // after this point.
        if (zlib.InflateRaw(budget, bytes.data, used, inflated, false) != LProcessResultDone ||
            inflated.count != cbSize)
            return false;
        bytes = std::move(inflated);
    }
    codec = kind;
    return true;
}

// Takes over the bytes on success, leaving the caller's array moved from. Width and height are in
// inches, as both callers divide by units per inch. Returns false, with nothing added to the
// output, when there is no codec, no data or no way to convert.
bool LDocConverter::MakeImageElement(int codec, LSizedArray<unsigned char>& bytes, double width, double height,
                                     int placement, LDocCursor& out) const
{
    if (codec == kCodecNone || !bytes.count)
        return false;
    const char* type;
    switch (codec) {
    case kCodecBMP:
        // Stored without its file header: give it one, so the bytes are a .bmp file.
        if (!AddBitmapFileHeader(bytes))
            return false;
        type = "bmp";
        break;
    case kCodecJPEG: type = "jpg"; break;
    case kCodecPNG: type = "png"; break;
    default: {
        // Any other bitmap (TIFF) becomes a PNG file; one the image layer cannot decode is dropped.
        LProcessInterfaceVoid never;
        LImageFormat format;
        LSizedArray<unsigned char> png;
        // The number is cast straight to LImageCodecID, so kCodecTIFF has to keep the value which
        // that enumeration gives to TIFF.
        if (LDocElementImage::ConvertImageToPNG(never, static_cast<LImageCodecID>(codec), bytes.data, bytes.count,
                                                format, png) != LProcessResultDone ||
            !png.count)
            return false;
        bytes = std::move(png);
        type = "png";
    }
    }
    auto* image = new LDocElementImage;
    image->width = width;
    image->height = height;
    image->alignment = 0;
    image->placement = placement;
    std::snprintf(image->fileType, sizeof image->fileType, "%s", type);
    image->bytes = std::move(bytes);
    out.Add(new LDocElement(DOCTAG_IMAGE, image));
    return true;
}

// Adds the inline picture at pictureLocation, which the property walk must have set before. The
// layout is a 68-byte header, an optional name, a shape container, then the picture record, either
// bare or wrapped in a store entry.
bool LDocConverter::AddImageElement(LDocCursor& out)
{
    const LOleUsrStream* data = DataStream();
    if (!data || pictureLocation >= data->data.count)
        return false;
    LDocReader r(data);
    r.Seek(pictureLocation);
    if (r.Left() < 68)
        return false;
    uint32_t lcb = r.U32();
    // The picture's own size bounds everything read for it.
    if (lcb >= 68 && lcb < r.Left() + 4) {
        r = LDocLimitedReader(data, uint64_t(pictureLocation) + lcb);
        r.Seek(uint64_t(pictureLocation) + 4);
    }
    r.Skip(2);  // cbHeader
    uint16_t mm = r.U16();
    r.Skip(20);
    uint16_t dxaGoal = r.U16(), dyaGoal = r.U16(), mx = r.U16(), my = r.U16();
    r.Seek(uint64_t(pictureLocation) + 68);
    // In this mode a name stands between the header and the shape: one length byte, then that many
    // characters.
    if (mm == 102)
        r.Skip(r.U8());
    Header h;
    if (!ReadHeader(r, h) || h.type != 0xF004)
        return false;
    LDocOfficeArtShape shape;
    ReadShape(r, h, shape);
    if (const Property* flags = FindProperty(shape, 0x0106)) {
        // A picture with this bit set gets no element, even if picture data follows.
        if (flags->op & 0x4)
            return false;
    }
    // Remembered because the next record has to be read to learn its type. If it is no store
    // entry, it is the picture record itself and ReadOfficeArtBlip must read its header again.
    uint64_t next = r.pos;
    Header n;
    if (!ReadHeader(r, n))
        return false;
    if (n.type == 0xF007) {
        StoreEntry e;
        // The record must hold more than the fixed part and the name, or no picture is embedded in
        // it.
        if (!ReadStoreEntry(r, e) || uint64_t(36) + e.cbName >= n.length)
            return false;
        r.Skip(e.cbName);
    } else {
        r.Seek(next);
    }
    int codec;
    LSizedArray<unsigned char> bytes;
    if (!ReadOfficeArtBlip(r, codec, bytes))
        return false;
    // The goal sizes are in 1/1440 inch and the scales in thousandths: a goal of 2880 with a scale
    // of 500 gives 0.5 * 2 = 1 inch.
    return MakeImageElement(codec, bytes, mx / 1000.0 * dxaGoal / 1440.0, my / 1000.0 * dyaGoal / 1440.0, 1, out);
}

namespace {

// Where the picture of one store entry begins: in the table stream when inside is set, otherwise
// in "WordDocument".
struct BlipLocation {
    bool inside = false;
    uint64_t position = 0;
};

// The position table's entry for the anchored object: lid is compared with a shape's spid, and the
// rectangle, in 1/1440 inch, supplies the size when the shape has none of its own.
struct Anchor {
    uint32_t lid = 0;
    int32_t xaLeft = 0, yaTop = 0, xaRight = 0, yaBottom = 0;
};

}  // namespace

// The shapes of one drawing, searched for the anchored object.
class LDocShapeSearch {
public:
    LDocShapeSearch(LDocConverter& c, const Anchor& a, const std::vector<BlipLocation>& l, LDocCursor& o)
        : converter(c), anchor(a), locations(l), out(o) {}

    // Adds the picture of one shape, if it names one. True also covers a shape without a picture
    // property and an index beyond the store, so it does not prove that an element was added. Both
    // callers ignore the result.
    bool AddCanvasImage(const LDocOfficeArtShape& shape)
    {
        if (!shape.hasPrimary)
            return false;
        uint64_t offset = 0;
        const Property* pib = nullptr;
        for (const Property& p : shape.primary) {
            if (p.id == 0x0104) {
                pib = &p;
                break;
            }
            // Complex data has no directory, so the sizes of the complex entries before this one
            // are summed to find where its data starts.
            if (p.complex)
                offset += p.op;
        }
        if (!pib)
            return true;
        int codec;
        LSizedArray<unsigned char> bytes;
        if (pib->complex) {
            if (offset > shape.complexData.size())
                return false;
            // ReadPropertyTable may have stored less than the entries claim, so the size is cut to
            // what is really there.
            uint64_t n = std::min<uint64_t>(pib->op, shape.complexData.size() - offset);
            LDocReader r(shape.complexData.data() + offset, n);
            if (!converter.ReadOfficeArtBlip(r, codec, bytes))
                return false;
        } else {
            if (pib->op < 1 || locations.empty())
                return false;
            if (pib->op > locations.size())
                return true;
            // The index counts from 1; 0 was refused above.
            const BlipLocation& at = locations[pib->op - 1];
            LDocReader r;
            if (at.inside) {
                const LOleUsrStream* table = converter.GetTableStream(0);
                if (!table)
                    return false;
                r = LDocLimitedReader(table, uint64_t(converter.fib.dggInfo.fc) + converter.fib.dggInfo.lcb);
            } else {
                r = LDocReader(converter.WordStream());
            }
            r.Seek(at.position);
            if (!converter.ReadOfficeArtBlip(r, codec, bytes))
                return false;
        }
        double width, height;
        // A rectangle with a positive extent gives the shape's own size at 914400 units per inch,
        // so 1828800 units are 2 inches. Otherwise the anchor's rectangle is used. The subtraction
        // is done in double because the difference of two 32-bit values may not fit into 32 bits.
        if (shape.hasChild && shape.left < shape.right && shape.top < shape.bottom) {
            width = (double(shape.right) - shape.left) / 914400.0;
            height = (double(shape.bottom) - shape.top) / 914400.0;
        } else {
            width = (double(anchor.xaRight) - anchor.xaLeft) / 1440.0;
            height = (double(anchor.yaBottom) - anchor.yaTop) / 1440.0;
        }
        return converter.MakeImageElement(codec, bytes, width, height, 1, out);
    }

    // Searches a group of length L at the cursor; reports whether the group matched.
    bool FindShapeInGroup(LDocReader& r, uint64_t length, bool insideMatched, int depth)
    {
        uint64_t end = std::min<uint64_t>(r.pos + length, r.size);
        bool matched = false, first = true;
        Header h;
        while (!found && r.pos + 8 <= end && ReadHeader(r, h)) {
            uint64_t recordEnd = std::min(h.end, end);
            if (h.type == 0xF003) {
                // Groups nest only so deep; a deeper group is passed over.
                if (depth < kMaxGroupDepth && FindShapeInGroup(r, recordEnd - h.start, matched || insideMatched, depth + 1)) {
                    matched = true;
                    found = true;
                }
            } else if (h.type == 0xF004) {
                LDocOfficeArtShape shape;
                // ReadShape trusts the end in the header it is given, so the copy is cut at the
                // end of the group.
                Header bounded = h;
                bounded.end = recordEnd;
                ReadShape(r, bounded, shape);
                bool match = shape.hasShape && shape.spid == anchor.lid;
                // Once the group's first shape or an enclosing group has matched, the shapes that
                // follow belong to the anchored object and are added too.
                if (match || matched || insideMatched)
                    AddCanvasImage(shape);
                if (match) {
                    matched = true;
                    // The first shape stands for the group. If it matches, the loop goes on and
                    // collects the others; if a later shape matches, that shape alone is wanted.
                    // In a group of G, A and B, an anchor on G visits all three, while an anchor
                    // on A stops after A.
                    if (!first)
                        found = true;
                }
                first = false;
            }
            r.Seek(recordEnd);
            if (recordEnd <= h.start && h.length)
                break;
        }
        r.Seek(end);
        return matched;
    }

    // The references are not owned: the converter, the anchor, the locations and the output must
    // outlive the search.
    LDocConverter& converter;
    const Anchor& anchor;
    const std::vector<BlipLocation>& locations;
    LDocCursor& out;
    bool found = false;
};

// Finds the object anchored at cp in three stages: the position table gives the shape's identifier
// and size, the picture store gives the location of each picture, and the drawings are then
// searched for the shape. True means that the object was found, which does not promise an image
// element.
bool LDocConverter::AddFloatingPicture(uint32_t cp, LDocCursor& out)
{
    const LDocBlockInfo& spa = fib.plcSpaMom;
    const LDocBlockInfo& dgg = fib.dggInfo;
    if (!dgg.lcb || !spa.lcb)
        return false;
    uint64_t spaEnd = uint64_t(spa.fc) + spa.lcb, dggEnd = uint64_t(dgg.fc) + dgg.lcb;
    const LOleUsrStream* table = GetTableStream(std::max(spaEnd, dggEnd));
    if (!table)
        return false;
    // The table holds n + 1 positions of 4 bytes and n entries of 26, so its size is 30 * n + 4:
    // 64 bytes mean 2 anchors.
    uint64_t n = spa.lcb < 4 ? 0 : (spa.lcb - 4) / 30;
    if (!n)
        return false;
    LDocReader s = LDocLimitedReader(table, spaEnd);
    s.Seek(spa.fc);
    if (s.Left() < 4 * (n + 1) + 26 * n)
        return false;
    std::vector<uint32_t> cps(n + 1);
    for (uint32_t& c : cps)
        c = s.U32();
    uint64_t which = n;
    for (uint64_t i = 0; i < n; ++i) {
        // An anchor covers the positions from its own up to, but not including, the next one.
        if (cps[i] <= cp && cp < cps[i + 1]) {
            which = i;
            break;
        }
    }
    if (which == n)
        return false;
    Anchor anchor;
    // Skips all positions and the entries before the chosen one. Only the first 20 of its 26 bytes
    // are needed.
    s.Seek(spa.fc + 4 * (n + 1) + 26 * which);
    anchor.lid = s.U32();
    anchor.xaLeft = static_cast<int32_t>(s.U32());
    anchor.yaTop = static_cast<int32_t>(s.U32());
    anchor.xaRight = static_cast<int32_t>(s.U32());
    anchor.yaBottom = static_cast<int32_t>(s.U32());

    LDocReader r = LDocLimitedReader(table, dggEnd);
    r.Seek(dgg.fc);
    Header group;
    if (!ReadHeader(r, group))
        return false;
    std::vector<BlipLocation> locations;
    Header h;
    while (r.pos + 8 <= group.end && ReadHeader(r, h)) {
        if (h.type == 0xF001) {
            Header e;
            while (r.pos + 8 <= h.end && ReadHeader(r, e)) {
                if (e.type == 0xF007) {
                    StoreEntry entry;
                    uint64_t entryStart = r.pos;
                    if (!ReadStoreEntry(r, entry))
                        break;
                    BlipLocation at;
                    // Bytes beyond the fixed part and the name mean that the picture is embedded
                    // right here. Otherwise the entry only points to it with foDelay.
                    if (e.length > uint64_t(36) + entry.cbName) {
                        at.inside = true;
                        at.position = entryStart + 36 + entry.cbName;
                    } else {
                        at.position = entry.foDelay;
                    }
                    // Each entry read takes one slot, whether its picture is usable or not,
                    // because shapes refer to pictures by their place in this list.
                    locations.push_back(at);
                }
                r.Seek(e.end);
                if (e.end <= e.start && e.length)
                    break;
            }
        }
        if (h.end < h.start + h.length)
            break;  // a record that runs past the drawing data ends the walk
        r.Seek(h.end);
    }
    r.Seek(group.end);

    LDocShapeSearch search(*this, anchor, locations, out);
    // A drawing needs at least its label byte and an 8-byte header, hence more than 8 bytes.
    while (!search.found && r.Left() > 8) {
        r.Skip(1);  // the drawing's label
        Header d;
        if (!ReadHeader(r, d) || d.type != 0xF002 || d.Version() != 15)
            break;
        Header c;
        while (!search.found && r.pos + 8 <= d.end && ReadHeader(r, c)) {
            uint64_t recordEnd = std::min(c.end, d.end);
            if (c.type == 0xF003 && c.length) {
                // When a group matches through its first shape, FindShapeInGroup reports it only
                // by its result, so the flag that ends both loops is set here.
                if (search.FindShapeInGroup(r, recordEnd - c.start, false, 1))
                    search.found = true;
            } else if (c.type == 0xF004) {
                LDocOfficeArtShape shape;
                Header bounded = c;
                bounded.end = recordEnd;
                ReadShape(r, bounded, shape);
                if (shape.hasShape && shape.spid == anchor.lid) {
                    search.AddCanvasImage(shape);
                    search.found = true;
                }
            }
            r.Seek(recordEnd);
            if (recordEnd <= c.start && c.length)
                break;
        }
        r.Seek(d.end);
    }
    return search.found;
}
