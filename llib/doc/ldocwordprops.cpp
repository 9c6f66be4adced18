// The Word 97-2003 reader's property decoding: the run tables and their 512-byte property pages,
// the property lists, and the table that turns each recognised property into elements or state.
// Every operand is read only when the list still holds it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ldocwordconverter.h"

namespace {

// Nested property lists (a property list in "Data" naming another one) are followed this deep.
constexpr int kMaxNesting = 4;

// Six hex digits, red first, in the order of the colour index. Indexes 0 and 1 both give black.
// ParseIcoColor relies on there being exactly 17 entries.
const char* const kIco[17] = {"000000", "000000", "0000ff", "00ffff", "00ff00", "ff00ff", "ff0000", "ffff00", "ffffff",
                              "000080", "008080", "008000", "800080", "800000", "808000", "808080", "c0c0c0"};

// The low byte of the value is red, so 0x00FF8000 becomes "0080ff". The top byte is ignored, which
// makes 0xFF000000 come out as black.
void AddColor(LDocCursor& out, int32_t tag, uint32_t bgr)
{
    auto* c = new LDocElementDataColor;
    std::snprintf(c->color, sizeof c->color, "%02x%02x%02x", bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
    out.Add(new LDocElement(tag, c));
}

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t RoundHalfAway(double v) { return static_cast<int32_t>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

}  // namespace

// Returns a new object that the caller has to place in an element, or null for an index above 16.
LDocElementDataColor* LDocConverter::ParseIcoColor(uint32_t index)
{
    if (index > 16)
        return nullptr;
    auto* c = new LDocElementDataColor;
    LDocSetShortText(c->color, kIco[index]);
    return c;
}

// Fills the run table of paragraphs (type 0) or characters (type 1). Run i reaches from bounds[i]
// to bounds[i + 1], and positions[i] is the place in "WordDocument" that ReadInFkps decodes, or 0
// for a run without properties. On success bounds has one entry more than positions; on failure
// both are left empty.
void LDocConverter::ReadRanges(std::vector<uint32_t>& bounds, std::vector<uint32_t>& positions, int type)
{
    bounds.clear();
    positions.clear();
    if (type != 0 && type != 1)
        return;
    const LDocBlockInfo& bte = type == 0 ? fib.plcfBtePapx : fib.plcfBteChpx;
    const LOleUsrStream* word = WordStream();
    if (!word || !word->data.count || !bte.fc || bte.lcb < 12)
        return;
    const LOleUsrStream* table = GetTableStream(uint64_t(bte.fc) + bte.lcb);
    if (!table)
        return;
    LDocReader r(table);
    // The index holds n + 1 bounds and n page numbers of 4 bytes each, so a size of 20 means 2
    // pages. The bounds are skipped because the pages repeat them in finer steps.
    uint64_t n = (bte.lcb - 4) / 8;
    r.Seek(uint64_t(bte.fc) + 4 * (n + 1));
    // Only pages that lie wholly inside "WordDocument" are read; the run count of a page is capped
    // by what a 512-byte page can hold.
    const unsigned maxRuns = type == 0 ? 29 : 101;
    std::vector<uint64_t> pages;
    for (uint64_t i = 0; i < n; ++i) {
        uint64_t offset = uint64_t(r.U32()) * 512;
        if (offset + 512 <= word->data.count)
            pages.push_back(offset);
    }
    std::vector<uint32_t> rawBounds, rawProps;
    LDocReader w(word);
    for (size_t p = 0; p < pages.size(); ++p) {
        uint64_t page = pages[p];
        // The last byte of a page is its run count. A paragraph run costs 4 + 13 bytes and a
        // character run 4 + 1, plus 4 for the closing bound: 29 * 17 + 4 = 497 and 101 * 5 + 4 =
        // 509 still fit before that byte, one run more would not.
        unsigned crun = std::min<unsigned>(word->data.data[page + 511], maxRuns);
        w.Seek(page);
        for (unsigned i = 0; i < crun; ++i)
            rawBounds.push_back(w.U32());
        uint32_t closing = w.U32();
        // A page stores one bound more than it has runs. The closing bound is kept for the last
        // page only, since the first bound of the following page takes its place otherwise.
        if (p + 1 == pages.size() && crun)
            rawBounds.push_back(closing);
        uint64_t entries = page + 4 * (uint64_t(crun) + 1);
        for (unsigned i = 0; i < crun; ++i) {
            // A paragraph entry has 13 bytes, of which only the first, the offset, is used; a
            // character entry is just that byte.
            uint8_t b = word->data.data[entries + (type == 0 ? 13 * i : i)];
            // The offset counts 2-byte units from the start of the page: 200 in the page at 1024
            // leads to 1424. Zero means no properties and is passed on as 0.
            rawProps.push_back(b ? static_cast<uint32_t>(page + 2u * b) : 0);
        }
    }
    // There must be one bound more than there are runs, or bounds and properties could not be
    // paired. Having no usable page also ends here.
    if (rawBounds.size() != rawProps.size() + 1)
        return;
    // A boundary that does not exceed the one read before it is dropped with the run ending there.
    bounds.push_back(rawBounds[0]);
    for (size_t i = 1; i < rawBounds.size(); ++i) {
        if (rawBounds[i] <= rawBounds[i - 1])
            continue;
        bounds.push_back(rawBounds[i]);
        // The run that ends at bound i is run i - 1, so its position is the one to keep.
        positions.push_back(rawProps[i - 1]);
    }
}

// Decodes the properties stored at a position that ReadRanges delivered; position 0 adds nothing.
// For paragraphs the style comes first and the direct properties after it, so that the latter act
// on top of the style. With styleCharactersOnly the direct paragraph properties are left out.
void LDocConverter::ReadInFkps(uint32_t position, LDocCursor& out, int type, bool styleCharactersOnly)
{
    const LOleUsrStream* word = WordStream();
    if (!word || !position)
        return;
    LDocReader r(word);
    r.Seek(position);
    uint8_t s = r.U8();
    if (type == 0) {
        // A paragraph's size byte counts 2-byte units and includes itself, so 5 means 9 bytes
        // follow. When it is 0, the next byte holds the count: 6 means 12 bytes.
        uint64_t size = s ? 2u * s - 1 : 2u * r.U8();
        if (size < 2)
            return;
        uint16_t istd = r.U16();
        ReadStyles(istd, out, styleCharactersOnly);
        // The style index has used up 2 of the bytes.
        if (!styleCharactersOnly)
            GetPRLs(r, size - 2, out);
    } else if (s) {
        GetPRLs(r, s, out);
    }
}

// Decodes a property list of the given size and passes each property to GetSprmType. Fixed
// operands travel as a number; variable ones are left in lastOperand and the number is 0. The
// depth is handed through unchanged, and GetSprmType raises it when it follows a nested list.
void LDocConverter::GetPRLs(LDocReader& r, uint64_t size, LDocCursor& out, int depth)
{
    // The bytes of the list still unread. It must shrink by exactly what the cursor consumes, or
    // the next code would be read from the middle of an operand.
    uint64_t z = std::min(size, r.Left());
    // A property is a 16-bit code and an operand of at least one byte; an operand the list does
    // not hold ends the list.
    while (z >= 3) {
        uint16_t code = r.U16();
        z -= 2;
        // The top 3 bits of the code give the size class, so even an unknown property can be
        // stepped over.
        int spra = code >> 13;
        if (spra == 6) {
            uint64_t dataLength, taken;
            if (code == 0xD670) {
                uint8_t l = r.U8();
                // Each cell takes an entry of 10 bytes, so only whole entries are taken.
                dataLength = uint64_t(l / 10) * 10;
                taken = dataLength + 1;
            } else if (code == 0xD608) {
                uint16_t g = r.U16();
                // This property has a 2-byte length that counts one more than the data: a length
                // of 21 means 20 data bytes, and 22 bytes taken together with the length field.
                dataLength = g ? g - 1u : 0;
                taken = uint64_t(g) + 1;
            } else {
                uint8_t l = r.U8();
                dataLength = l;
                taken = uint64_t(l) + 1;
            }
            if (taken > z || dataLength > r.Left())
                return;
            // Copied before GetSprmType is called, because the cases with variable operands read
            // it from there. The next variable operand overwrites it, also one in a nested list.
            lastOperand.assign(r.data + r.pos, r.data + r.pos + dataLength);
            hasLastOperand = true;
            r.Skip(dataLength);
            z -= taken;
            if (code == 0xD670) {
                cellShading.clear();
                for (uint64_t i = 0; i + 10 <= dataLength; i += 10) {
                    // The background colour stands in bytes 4 to 7 of an entry, red first. The
                    // bytes 11 22 33 00 (hex) are stored as 0x112233, ready for the "%06x" used at
                    // the row's end. A top byte of FF means no colour of its own and becomes
                    // white.
                    const unsigned char* e = lastOperand.data() + i + 4;
                    uint32_t back = e[0] | (e[1] << 8) | (e[2] << 16) | (uint32_t(e[3]) << 24);
                    cellShading.push_back(back > 0xFEFFFFFFu
                                              ? 0xFFFFFFu
                                              : ((back & 0xFF) << 16) | (back & 0xFF00) | ((back >> 16) & 0xFF));
                }
            }
            GetSprmType(code, 0, out, depth);
        } else {
            int n = kLDocOperandSize[spra];
            if (uint64_t(n) > z)
                return;
            uint32_t operand = r.Read(n);
            z -= n;
            GetSprmType(code, operand, out, depth);
        }
    }
}

// Emits the size in half points and, while a multiple line spacing is active, the line height that
// follows from it. This covers a font size that arrives after the spacing property; GetSprmType
// covers the other order.
void LDocConverter::MakeFontSizeTags(int32_t h, LDocCursor& out)
{
    auto* size = new LDocElementDataFontSize;
    std::snprintf(size->size, sizeof size->size, "%d", h);
    out.Add(new LDocElement(DOCTAG_FONT_SIZE, size));
    fontSize = h;
    if (lineMultiple > 0) {
        // The half points are halved as integers, so 25 counts as 12 points. With a multiple of
        // 1.5, 24 half points give 18.
        int32_t height = RoundHalfAway(lineMultiple * (h / 2));
        if (height != lastLineHeight) {
            LDocAddInt(out, DOCTAG_LINE_SPACING, height);
            lastLineHeight = height;
        }
    }
}

// Starts a list item for k, which counts from 1 into overrides. The level comes from the listLevel
// set before this call, or from the indent when that is 0. The order of output is list start,
// level definition, level, item, with the first two only when needed.
void LDocConverter::ListItem(uint32_t k, LDocCursor& out)
{
    auto openList = [&]() {
        if (!listOpen) {
            LDocAdd(out, DOCTAG_LIST_START);
            listOpen = true;
            listOpenedInParagraph = true;
        }
    };
    // Without an override table there is no level to look up, so k itself serves as the item's
    // number.
    if (overrides.empty()) {
        openList();
        LDocAddInt(out, DOCTAG_LIST_ITEM, static_cast<int32_t>(k));
        return;
    }
    // An override the document does not define, or overrides without lists, name nothing.
    if (k == 0 || k > overrides.size() || lists.empty())
        return;
    // If no list carries the wanted identifier, this stays 0 and the first list is used.
    size_t list = 0;
    for (size_t i = 0; i < lists.size(); ++i) {
        if (lists[i].lsid == overrides[k - 1]) {
            list = i;
            break;
        }
    }
    uint64_t record = 0;
    // The level records of all lists lie in one row, 1 for a simple list and 9 for the others. For
    // the third list, after a simple and a full one, level 3 is record 1 + 9 + 3 = 13.
    for (size_t i = 0; i < list; ++i)
        record += lists[i].simple ? 1 : 9;
    // The level is clamped before it picks a level record.
    int32_t clamped = std::clamp(listLevel, 0, 8);
    if (!lists[list].simple)
        record += static_cast<uint64_t>(clamped);
    if (record >= levels.size())
        return;
    const LDocListLevel& level = levels[record];
    int32_t kind;
    switch (level.nfc) {
    case 0: kind = DOCLIST_DECIMAL; break;
    case 1: case 2: kind = DOCLIST_OTHER; break;
    case 3: kind = DOCLIST_UPPER_LETTER; break;
    case 4: kind = DOCLIST_LOWER_LETTER; break;
    // This format has no number. Whether it counts as a bullet depends on the level having a text.
    case 0xFF: kind = level.text.empty() ? DOCLIST_NONE : DOCLIST_BULLET; break;
    default: kind = DOCLIST_BULLET;
    }
    int32_t value;
    if (listLevel != 0) {
        value = clamped;
    } else {
        // No level was given, so it is taken from the indent in steps of 720: 1440 gives g = 2 and
        // level 1. If the item before was on level 0, the nesting depth rises by one.
        int32_t g = static_cast<int32_t>(level.leftIndent / 720);
        listLevel = g - 1;
        if (previousLevel >= 0) {
            if (listLevel > previousLevel)
                ++nestingDepth;
            else if (previousLevel >= g && nestingDepth > 0)
                --nestingDepth;
        }
        value = nestingDepth;
    }
    // An indent below 720 gives -1 and a large one may exceed 8; levelMap has 9 entries, so the
    // level is clamped before it is used as an index.
    listLevel = std::clamp(listLevel, 0, 8);
    openList();
    // A definition is needed only when the list goes deeper. As previousLevel starts at -1, the
    // first item gets one as well.
    if (listLevel > previousLevel) {
        auto* def = new LDocElementDataListLevel;
        def->start = level.startAt;
        def->level = value;
        def->format = kind;
        out.Add(new LDocElement(DOCTAG_LIST_LEVEL_DEFINITION, def));
    }
    levelMap[listLevel] = static_cast<int32_t>(record);
    previousLevel = listLevel;
    LDocAddInt(out, DOCTAG_LIST_LEVEL, value);
    LDocAddInt(out, DOCTAG_LIST_ITEM, static_cast<int32_t>(k));
}

// Turns one property into elements or walk state and returns false for a code it does not handle.
// For codes with a variable operand the caller must have filled lastOperand first. The open flags
// record which formatting has been started in the output.
bool LDocConverter::GetSprmType(uint16_t code, uint32_t operand, LDocCursor& out, int depth)
{
    auto toggle = [&](bool& open, int32_t on) {
        if (operand && !open) {
            LDocAdd(out, on);
            open = true;
        } else if (!operand && open) {
            // Relies on each closing tag being numbered one above its opening tag. A property that
            // repeats the current state adds nothing.
            LDocAdd(out, on + 1);
            open = false;
        }
    };
    switch (code) {
    case 0x0835: case 0x085C:
        toggle(boldOpen, DOCTAG_BOLD_ON);
        break;
    case 0x0836: case 0x085D:
        toggle(italicOpen, DOCTAG_ITALIC_ON);
        break;
    case 0x2A3E:
        toggle(underlineOpen, DOCTAG_UNDERLINE_ON);
        break;
    case 0x083A:
        // 0 off, 1 on, 128 the style's value (already applied), 129 the opposite of it.
        if (operand <= 1)
            smallCaps = operand == 1;
        else if (operand == 129)
            smallCaps = !smallCaps;
        break;
    case 0x0855:
        if (operand == 1) {
            LDocAdd(out, DOCTAG_SPECIAL_CHARACTERS);
            specialRun = true;
        } else {
            specialRun = false;
        }
        break;
    case 0x6A03:
        specialRun = true;
        // Only the place is noted; AddImageElement reads the picture later from this position in
        // "Data".
        pictureLocation = operand;
        break;
    case 0x4A30:
        ApplyStyle(operand, out, false, depth + 1);
        break;
    case 0x4A43:
        MakeFontSizeTags(static_cast<int32_t>(operand), out);
        sizeOpen = true;
        break;
    case 0x4A4F: {
        char name[260];
        GetFont(operand, name);
        auto* font = new LDocElementDataFont;
        LDocSetShortText(font->font, LDocNormalizeFontName(name));
        LDocSetShortText(font->secondFont, LDocNormalizeFontName(name));
        out.Add(new LDocElement(DOCTAG_FONT, font));
        fontOpen = true;
        break;
    }
    case 0x6870:
        AddColor(out, DOCTAG_COLOR, operand);
        colorOpen = true;
        break;
    case 0x2A42:
        if (LDocElementDataColor* c = ParseIcoColor(operand)) {
            out.Add(new LDocElement(DOCTAG_COLOR, c));
            colorOpen = true;
        }
        break;
    case 0x2A0C: {
        LDocElementDataColor* c = ParseIcoColor(operand);
        if (!c) {
            c = new LDocElementDataColor;
            LDocSetShortText(c->color, "000000");
        }
        out.Add(new LDocElement(DOCTAG_BACKGROUND, c));
        backgroundOpen = true;
        break;
    }
    case 0xCA71:
    case 0xC64D:
        cellShading.clear();
        cellSlots.clear();
        // The background colour is in bytes 4 to 7 of the operand, so 8 bytes are needed. A
        // nonzero top byte means that no plain colour is given and nothing is added.
        if (hasLastOperand && lastOperand.size() >= 8) {
            const unsigned char* b = lastOperand.data() + 4;
            uint32_t back = b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24);
            if (back <= 0xFFFFFF) {
                AddColor(out, code == 0xCA71 ? DOCTAG_BACKGROUND : DOCTAG_PARAGRAPH_BACKGROUND, back);
                (code == 0xCA71 ? backgroundOpen : paraBackgroundOpen) = true;
            }
        }
        break;
    case 0x2A48:
        LDocAddInt(out, DOCTAG_VERTICAL_POSITION, static_cast<int32_t>(operand));
        vertOpen = true;
        break;
    case 0x8840:
        // The operand is a signed 16-bit value: 0xFFF6 is -10.
        LDocAddInt(out, DOCTAG_CHARACTER_SPACING, static_cast<int16_t>(operand));
        break;
    case 0x2403:
    case 0x2461:
        // While an alignment is open, a further one adds nothing.
        if (!alignOpen) {
            alignOpen = true;
            static const int32_t kAlign[] = {DOCTAG_ALIGN_LEFT, DOCTAG_ALIGN_CENTER, DOCTAG_ALIGN_RIGHT,
                                             DOCTAG_ALIGN_JUSTIFY, DOCTAG_ALIGN_JUSTIFY, DOCTAG_ALIGN_JUSTIFY};
            LDocAdd(out, operand <= 5 ? kAlign[operand] : DOCTAG_ALIGN_LEFT);
        }
        break;
    case 0x2407:
        if (operand)
            LDocAdd(out, DOCTAG_PAGE_BREAK);
        break;
    case 0x2416:
        inTable = operand != 0;
        break;
    case 0x2417:
        if (operand) {
            rowEnd = true;
            // Cell colours are known only now, after the placeholders have gone into the output,
            // so they are filled in through the kept pointers. Cells and colours pair up by
            // position as far as both lists reach. Both are then cleared for the next row.
            for (size_t i = 0; i < cellSlots.size() && i < cellShading.size(); ++i)
                std::snprintf(cellSlots[i]->color, sizeof cellSlots[i]->color, "%06x", cellShading[i]);
            cellShading.clear();
            cellSlots.clear();
        } else {
            rowEnd = false;
        }
        break;
    case 0x6412: {
        // The low half is the spacing, the high half tells whether it is a multiple of the line
        // height. A spacing that is no multiple must reset lineMultiple, or later font sizes would
        // still rescale the line.
        uint32_t dyaLine = operand & 0xFFFF;
        bool multiple = (operand >> 16) != 0;
        lineMultiple = 0;
        int32_t height;
        if (dyaLine >= 0x8440) {
            // Values from 0x8440 up are negative as 16-bit numbers and give a height in 1/20
            // point: 0xFF10 is -240, which makes 12 points.
            height = -static_cast<int16_t>(dyaLine) / 20;
        } else if (dyaLine > 0x7BC0) {
            break;
        } else if (multiple) {
            // A multiple is given in 1/240: 360 means 1.5, and with a font size of 24 half points
            // the height is 18. If no font size is known yet the height is 0 and nothing is added
            // here, but MakeFontSizeTags uses the stored multiple later.
            lineMultiple = dyaLine / 240.0;
            height = static_cast<int32_t>(std::floor((fontSize / 2) * lineMultiple + 0.5));
        } else {
            height = static_cast<int32_t>(dyaLine / 20);
        }
        if (height >= 1 && height != lastLineHeight) {
            LDocAddInt(out, DOCTAG_LINE_SPACING, height);
            lastLineHeight = height;
        }
        break;
    }
    case 0x442C:
        // The line count is in bits 3 to 7, so an operand of 0x19 gives 3.
        LDocAddInt(out, DOCTAG_DROP_CAP, static_cast<int32_t>((operand >> 3) & 0x1F));
        break;
    case 0x8411:
        LDocAddInt(out, DOCTAG_FIRST_LINE_INDENT, static_cast<int16_t>(operand));
        break;
    case 0xC60D: {
        if (!hasLastOperand || lastOperand.empty())
            break;
        // The operand holds a count and the positions to delete, then a count and the positions to
        // add, each position a signed 16-bit value. The bytes 00 02 D0 02 A0 05 (hex) delete none
        // and add 720 and 1440.
        LDocReader r(lastOperand.data(), lastOperand.size());
        auto* tabs = new LDocElementDataTabStops;
        uint8_t del = r.U8();
        // A count may claim more positions than the operand has bytes for, so it is cut before the
        // array is sized.
        del = static_cast<uint8_t>(std::min<uint64_t>(del, r.Left() / 2));
        // At least one element is allocated, so the pointer is valid even for a count of 0.
        tabs->deleted = new int32_t[del ? del : 1];
        tabs->deletedCount = del;
        for (unsigned i = 0; i < del; ++i)
            tabs->deleted[i] = static_cast<int16_t>(r.U16());
        uint8_t add = r.U8();
        add = static_cast<uint8_t>(std::min<uint64_t>(add, r.Left() / 2));
        tabs->added = new int32_t[add ? add : 1];
        tabs->addedCount = add;
        for (unsigned i = 0; i < add; ++i)
            tabs->added[i] = static_cast<int16_t>(r.U16());
        out.Add(new LDocElement(DOCTAG_TAB_STOPS, tabs));
        break;
    }
    case 0x6646:
    case 0x646B: {
        const LOleUsrStream* data = DataStream();
        // A list in "Data" can name another one, or itself, so the depth limit is what ends such a
        // chain.
        if (!data || !data->data.count || depth >= kMaxNesting)
            break;
        LDocReader r(data);
        // An operand beyond the stream lands at its end, where the size reads as 0 and the list is
        // empty.
        r.Seek(operand);
        uint16_t size = r.U16();
        GetPRLs(r, size, out, depth + 1);
        break;
    }
    case 0x260A:
        // Only stored: ListItem uses it when 0x460B follows, so the level must come before the
        // override.
        listLevel = static_cast<int32_t>(operand & 0xFF);
        break;
    case 0x460B:
        // These two values name no list, so the paragraph gets no item.
        if (operand != 0 && operand != 0xF801)
            ListItem(operand, out);
        break;
    default:
        return false;
    }
    return true;
}
