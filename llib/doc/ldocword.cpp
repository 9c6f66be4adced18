// The Word 97-2003 reader's entry: the version test, the file information block, the piece table
// and the main text, and the mapping of run boundaries from byte positions to character positions.
#include <llib/doc/ldocword.h>

#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "ldocwordconverter.h"

namespace {

// Windows-1252 bytes 0x80-0x9F (the rest of the code page is Latin-1). The five bytes the code page
// leaves undefined keep their values.
const uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

uint16_t FromCp1252(uint8_t b) { return b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b; }

void SetError(char* error, const char* text)
{
    if (error)
        LDocSetShortText(*reinterpret_cast<char(*)[260]>(error), text);
}

const char* const kFontNameMap[][2] = {
    {"MS Sans Serif", "Microsoft Sans Serif"},
    {"MS Serif", "Microsoft Serif"},
};

bool LoadDoc(LDocConverter& converter, const char* path, LDocument& document, char* error, LProcessInterface& process)
{
    if (converter.IsOpen())
        return converter.LReadDocument(document, error, process);
    if (path && LDocTestFileShareReadBlocked(path))
        SetError(error, "File is in use by other applications");
    else
        SetError(error, "File is not a valid .doc file");
    return false;
}

}  // namespace

const char* LDocNormalizeFontName(const char* name)
{
    if (!name)
        return name;
    for (const auto& row : kFontNameMap) {
        if (strcasecmp(name, row[0]) == 0)
            return row[1];
    }
    return name;
}

bool LDocTestFileShareReadBlocked(const char* path)
{
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool blocked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EAGAIN);
    ::close(fd);
    return blocked;
}

bool LDocLoadDoc(const char* path, LDocument& document, char* error, LProcessInterface& process)
{
    LDocConverter converter(path);
    return LoadDoc(converter, path, document, error, process);
}

bool LDocLoadDocFromMemory(const unsigned char* bytes, uint64_t size, LDocument& document, char* error,
                           LProcessInterface& process)
{
    LDocConverter converter(bytes, size);
    return LoadDoc(converter, nullptr, document, error, process);
}

LDocConverter::LDocConverter(const char* path) : ole(path) {}

LDocConverter::LDocConverter(const unsigned char* bytes, uint64_t size) { ole.LReadOLEMemory(bytes, size); }

// ---------------------------------------------------------------------------------------------------
// File information block

bool LWordFIB::Read(LDocReader& r)
{
    r.Seek(0);
    if (r.Left() < 32)
        return false;
    wIdent = r.U16();
    nFib = r.U16();
    r.Skip(2);
    lid = r.U16();
    pnNext = r.U16();
    flags = r.U16();
    nFibBack = r.U16();
    lKey = r.U32();
    r.Skip(14);  // envr, a flags byte, two reserved words, two reserved 32-bit values
    if (wIdent != 0xA5EC)
        return false;
    if (nFib != 193 && nFib != 217 && nFib != 257 && nFib != 268 && nFib != 274)
        return false;
    if (nFibBack != 193 && nFibBack != 191)
        return false;
    csw = r.U16();
    r.Skip(28);
    if (csw != 14)
        return false;
    cslw = r.U16();
    if (cslw != 22 || r.Left() < 88)
        return false;
    uint64_t lw = r.pos;
    cbMac = r.U32();
    r.Skip(8);
    ccpText = r.U32();
    ccpFtn = r.U32();
    ccpHdd = r.U32();
    ccpMcr = r.U32();
    ccpAtn = r.U32();
    ccpEdn = r.U32();
    ccpTxbx = r.U32();
    ccpHdrTxbx = r.U32();
    r.Seek(lw + 88);
    cbRgFcLcb = r.U16();
    if (cbRgFcLcb < 93)
        return false;
    uint64_t pairs = r.pos;
    LDocBlockInfo* used[93] = {};
    used[1] = &stshf;
    used[6] = &plcfSed;
    used[11] = &plcfHdd;
    used[12] = &plcfBteChpx;
    used[13] = &plcfBtePapx;
    used[15] = &sttbfFfn;
    used[33] = &clx;
    used[40] = &plcSpaMom;
    used[50] = &dggInfo;
    used[73] = &plfLst;
    used[74] = &plfLfo;
    for (int i = 0; i < 93; ++i) {
        LDocBlockInfo pair;
        pair.fc = r.U32();
        pair.lcb = r.U32();
        if (used[i])
            *used[i] = pair;
    }
    if (cbRgFcLcb >= 108) {
        if (r.Left() < 15 * 8)
            return false;
        has2000 = true;
    }
    r.Seek(pairs + uint64_t(cbRgFcLcb) * 8);
    return true;
}

void LDocConverter::GetDocVersion()
{
    version = 0;
    const LOleUsrStream* word = WordStream();
    if (!word || !word->data.count)
        return;
    LDocReader r(word);
    uint16_t ident = r.U16();
    if (ident == 0xA5EC) {
        version = 2;
        return;
    }
    r.Seek(0);
    uint32_t a = r.U32(), b = r.U32();
    static const uint32_t kA[] = {0x0065A5DC, 0x0068A5DC, 0x0068A697, 0x0068A699, 0x00C1A5EC};
    static const uint32_t kB[] = {0x0407C02D, 0x0407C035, 0x0407C03D, 0x04070049, 0x0409C033,
                                  0x0409C03F, 0x0409C041, 0x0409C047, 0x0409E063, 0x0409E057};
    if (std::find(std::begin(kA), std::end(kA), a) != std::end(kA) &&
        std::find(std::begin(kB), std::end(kB), b) != std::end(kB))
        version = 1;
}

const LOleUsrStream* LDocConverter::GetTableStream(uint64_t minimumSize) const
{
    // fc + lcb is counted in 64 bits: a structure that would end beyond 4 GiB is beyond any stream.
    if (minimumSize > 0xFFFFFFFFull)
        return nullptr;
    const LOleUsrStream* table =
        ole.GetDirStream(fib.WhichTable() ? "1Table" : "0Table", static_cast<unsigned int>(minimumSize));
    // The bytes held count, not the size the directory claims: a stream whose sectors were cut
    // short holds less.
    return table && table->data.count >= minimumSize ? table : nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Piece table and text

bool LDocConverter::ReadTextPcds(std::vector<uint32_t>& cps, std::vector<PCD>& pieces, std::u16string& out)
{
    cps.clear();
    pieces.clear();
    out.clear();
    const LOleUsrStream* word = WordStream();
    if (!word || !word->data.count || !fib.clx.lcb)
        return false;
    uint64_t end = uint64_t(fib.clx.fc) + fib.clx.lcb;
    const LOleUsrStream* table = GetTableStream(end);
    if (!table)
        return false;
    LDocReader r(table);
    r.Seek(fib.clx.fc);
    bool stopped = false;
    // The walk only ever moves forward: every entry ends after it starts, so a damaged size can
    // neither loop nor step back.
    while (r.pos < end && !stopped) {
        uint64_t at = r.pos;
        uint8_t clxt = r.U8();
        if (clxt == 1) {
            uint16_t n = r.U16();
            r.Skip(n);
        } else if (clxt == 2) {
            uint32_t lcb = r.U32();
            uint64_t body = r.pos;
            // The piece count comes from lcb, and the table must lie inside the Clx.
            if (lcb >= 16 && (lcb - 4) % 12 == 0 && body + lcb <= end) {
                uint64_t n = (uint64_t(lcb) - 4) / 12;
                cps.clear();
                pieces.clear();
                cps.reserve(n + 1);
                pieces.reserve(n);
                for (uint64_t i = 0; i <= n && !(stopped = process->IsToStop()); ++i)
                    cps.push_back(r.U32());
                for (uint64_t i = 0; i < n && !stopped && !(stopped = process->IsToStop()); ++i) {
                    PCD p;
                    p.flags = r.U16();
                    p.fc = r.U32();
                    p.prm = r.U16();
                    p.compressed = p.fc & 0x40000000u;
                    p.offset = p.compressed ? (p.fc & ~0x40000000u) / 2 : p.fc;
                    pieces.push_back(p);
                }
                r.Seek(body + lcb);
            }
        } else {
            uint32_t n = r.U32();
            if (static_cast<int32_t>(n) <= 0)
                break;  // a size that does not move forward ends the walk
            r.Skip(n);
        }
        if (r.pos <= at)
            break;
    }
    if (cps.empty() || stopped || pieces.empty() || cps.back() == 0 || process->IsToStop())
        return false;

    LDocReader w(word);
    // Every character takes at least one byte of the stream: pieces that claim more (or point at
    // the same bytes again and again) cannot make the text larger than the stream.
    // The main text and the stories after it up to the endnotes.
    const uint64_t stories = uint64_t(fib.ccpText) + fib.ccpFtn + fib.ccpHdd + fib.ccpMcr + fib.ccpAtn + fib.ccpEdn;
    uint64_t limit = std::min<uint64_t>({cps.back(), stories, word->data.count});
    out.reserve(limit);
    bool wide = false;
    uint64_t taken = 0;
    for (size_t i = 0; i < pieces.size() && i + 1 < cps.size() && taken < limit; ++i) {
        if (process->IsToStop())
            break;
        const PCD& p = pieces[i];
        wide = !p.compressed;
        w.Seek(p.offset);
        uint32_t count = cps[i + 1] > cps[i] ? cps[i + 1] - cps[i] : 0;
        for (uint32_t k = 0; k < count && taken < limit; ++k) {
            if (process->IsToStop())
                return wide;
            // A piece that runs past the end of the stream ends there.
            if (w.Left() < (p.compressed ? 1u : 2u))
                break;
            if (p.compressed) {
                out.push_back(FromCp1252(w.U8()));
            } else {
                uint16_t unit = w.U16();
                out.push_back(unit == 0xFEFF ? u' ' : static_cast<char16_t>(unit));
            }
            ++taken;
        }
    }
    return wide;
}

bool LDocConverter::TransformToCp(std::vector<uint32_t>& bounds, const std::vector<uint32_t>& cps,
                                  const std::vector<PCD>& pieces) const
{
    if (bounds.empty() || cps.empty() || pieces.empty())
        return false;
    uint32_t first = pieces[0].offset;
    for (uint32_t& b : bounds)
        b = std::max(b, first);
    // Walk the characters keeping the byte position of each; a boundary at or before that byte
    // position becomes the character's position. The walk stops at the last character position,
    // and boundaries beyond the text take that position.
    // Positions beyond the text read mean nothing: the walk ends there, however far the piece
    // table claims the text goes.
    uint32_t lastCp = static_cast<uint32_t>(std::min<uint64_t>(cps.back(), text.size()));
    size_t next = 0, piece = 0;
    uint64_t p = first, width = pieces[0].compressed ? 1 : 2;
    for (uint32_t k = 0; next < bounds.size(); ++k) {
        while (piece < pieces.size() && piece < cps.size() && cps[piece] == k) {
            p = pieces[piece].offset;
            width = pieces[piece].compressed ? 1 : 2;
            ++piece;
        }
        if (p >= bounds[next])
            bounds[next++] = k;
        if (k >= lastCp)
            break;
        p += width;
    }
    for (; next < bounds.size(); ++next)
        bounds[next] = lastCp;
    return true;
}

// ---------------------------------------------------------------------------------------------------
// The reading sequence

bool LDocConverter::LReadDocument(LDocument& document, char* error, LProcessInterface& work)
{
    process = &work;
    document.elements.Clear();
    LDocCursor cursor(document.elements);
    work.SetProgressIndeterminateOn();
    GetDocVersion();
    if (version != 2) {
        SetError(error, version == 1 ? "Unsupported Word Version" : "File is not a valid .doc file");
        work.SetProgressIndeterminateOff();
        return false;
    }
    const LOleUsrStream* word = WordStream();
    if (!word) {
        SetError(error, "File is not a valid .doc file");
        work.SetProgressIndeterminateOff();
        return false;
    }
    LDocReader r(word);
    if (!fib.Read(r)) {
        SetError(error, "Unsupported Word Version");
        work.SetProgressIndeterminateOff();
        return false;
    }
    LoadFontTable();
    listLevel = 0;
    previousLevel = -1;
    nestingDepth = 0;
    ReadList();
    ReadStyleSheet();
    ReadHeadersAndFooters();

    work.SetStatus("Reading Paragraph Ranges", 1);
    ReadRanges(paraBounds, paraProps, 0);
    work.SetStatus("Reading Character Ranges", 1);
    ReadRanges(charBounds, charProps, 1);

    work.SetStatus("Getting Text", 0);
    std::vector<uint32_t> cps;
    std::vector<PCD> pieces;
    ReadTextPcds(cps, pieces, text);
    notes.clear();
    if (text.size() > fib.ccpText) {
        notes = text.substr(fib.ccpText);
        text.resize(fib.ccpText);
    }
    TransformToCp(paraBounds, cps, pieces);
    TransformToCp(charBounds, cps, pieces);
    // Without usable run tables the text is still read: as one paragraph, one run, no properties.
    uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(text.size(), fib.ccpText));
    if (paraBounds.size() < 2) {
        paraBounds = {0, length};
        paraProps = {0};
    }
    if (charBounds.size() < 2) {
        charBounds = {0, length};
        charProps = {0};
    }

    auto* font = new LDocElementDataFont;
    LDocSetShortText(font->font, "Calibri");
    LDocSetShortText(font->secondFont, "Calibri");
    cursor.Add(new LDocElement(DOCTAG_FONT, font));
    MakeFontSizeTags(22, cursor);

    if (word->data.count && !text.empty()) {
        work.SetStatus("Generating Document Properties", 2);
        Walk(cursor);
        if (!work.IsToStop())
            AppendNotes(cursor);
        work.SetProgressIndeterminateOff();
        return true;
    }
    work.SetProgressIndeterminateOff();
    return false;
}

void LDocConverter::ReadHeadersAndFooters()
{
    sectionMarks.clear();
    const LDocBlockInfo& hdd = fib.plcfHdd;
    if (!hdd.lcb)
        return;
    const LOleUsrStream* table = GetTableStream(uint64_t(hdd.fc) + hdd.lcb);
    if (!table)
        return;
    LDocReader r(table);
    r.Seek(hdd.fc);
    uint32_t previous = 0;
    for (uint32_t i = 0; i < hdd.lcb / 4; ++i) {
        uint32_t cp = r.U32();
        if (i && cp < previous)
            return;
        previous = cp;
    }
    int64_t n = (int64_t(hdd.lcb / 4) - 8) / 6;
    if (n < 1)
        return;
    // The section table's positions, read only inside its own range.
    const LDocBlockInfo& sed = fib.plcfSed;
    const LOleUsrStream* sedTable = sed.lcb >= 4 ? GetTableStream(uint64_t(sed.fc) + sed.lcb) : nullptr;
    if (!sedTable)
        return;
    LDocReader s(sedTable);
    uint64_t entries = sed.lcb / 4;
    for (int64_t i = 0; i < n && i < 1000000; ++i) {
        uint64_t entry = n >= 2 ? uint64_t(i) + 1 : 0;
        if (entry >= entries)
            break;
        s.Seek(uint64_t(sed.fc) + 4 * entry);
        sectionMarks.push_back(s.U32());
    }
}
