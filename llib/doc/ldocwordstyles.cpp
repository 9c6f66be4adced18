// The Word 97-2003 reader's tables read once per document: the style sheet (parsed once, applied
// per run from memory, base chains guarded against cycles), the list definitions with their
// overrides, and the font table.
#include <algorithm>
#include <cstring>

#include "ldocwordconverter.h"

namespace {

constexpr int kMaxStyleDepth = 64;
constexpr uint32_t kNoBase = 0xFFF;

// Reads the properties of one style block (code, then the operand by its size class). Variable
// operands are skipped and kept as operand 0: styles do not feed the last variable operand.
void ReadStyleProperties(LDocReader& r, uint64_t end, std::vector<LDocStyleProperty>& out)
{
    end = std::min(end, r.size);
    while (r.pos + 2 < end) {
        LDocStyleProperty p;
        p.code = r.U16();
        int spra = p.code >> 13;
        uint64_t n;
        if (spra == 6) {
            if (p.code == 0xD608) {
                uint16_t g = r.U16();
                n = g ? g - 1u : 0;
            } else {
                n = r.U8();
            }
            if (r.pos + n > end)
                return;
            r.Skip(n);
        } else {
            n = static_cast<uint64_t>(kLDocOperandSize[spra]);
            if (r.pos + n > end)
                return;
            p.operand = r.Read(static_cast<int>(n));
        }
        out.push_back(p);
    }
}

}  // namespace

void LDocConverter::ReadStyleSheet()
{
    stylesRead = true;
    styles.clear();
    const LDocBlockInfo& st = fib.stshf;
    if (!st.lcb)
        return;
    uint64_t end = uint64_t(st.fc) + st.lcb;
    const LOleUsrStream* table = GetTableStream(end);
    if (!table)
        return;
    // Offsets stay those of the table stream (blocks start at even offsets of the stream), but no
    // read goes past the style sheet.
    LDocReader r = LDocLimitedReader(table, end);
    r.Seek(st.fc);
    uint16_t cbStshi = r.U16();
    uint64_t stshi = r.pos;
    uint16_t cstd = cbStshi >= 2 ? r.U16() : 0;
    uint16_t cbBase = cbStshi >= 4 ? r.U16() : 0;
    if (cbStshi >= 14) {
        r.Seek(stshi + 12);
        defaultFont = r.U16();
    }
    r.Seek(stshi + cbStshi);
    if (!cstd)
        return;
    // Every style takes at least its two size bytes.
    styles.resize(std::min<uint64_t>(cstd, r.Left() / 2 + 1));
    for (size_t i = 0; i < styles.size() && r.Left() >= 2; ++i) {
        uint16_t cbStd = r.U16();
        if (!cbStd)
            continue;
        uint64_t start = r.pos, styleEnd = std::min<uint64_t>(start + cbStd, end);
        LDocReader s = LDocLimitedReader(table, styleEnd);
        s.Seek(start);
        uint32_t baseBytes = std::min<uint32_t>(cbBase, 10);
        uint32_t word1 = s.Read(static_cast<int>(std::min<uint32_t>(baseBytes, 4)));
        s.Skip(baseBytes > 4 ? baseBytes - 4 : 0);
        if (cbBase > 10)
            s.Skip(cbBase - 10u);
        uint16_t cch = s.U16();
        s.Skip(uint64_t(cch) * 2 + 2);
        LDocStyle& style = styles[i];
        style.present = true;
        style.stk = static_cast<int>((word1 >> 16) & 0xF);
        style.base = (word1 >> 20) & 0xFFF;
        auto block = [&](std::vector<LDocStyleProperty>& out, bool paragraph) {
            if (s.pos & 1)
                s.Skip(1);
            uint16_t cbUpx = s.U16();
            uint64_t blockEnd = std::min<uint64_t>(s.pos + cbUpx, styleEnd);
            if (cbUpx) {
                if (paragraph)
                    s.Skip(2);
                ReadStyleProperties(s, blockEnd, out);
            }
            s.Seek(blockEnd);
        };
        if (style.stk == 1) {
            block(style.paragraph, true);
            block(style.character, false);
        } else if (style.stk == 2) {
            block(style.character, false);
        }
        r.Seek(start + cbStd);
    }
}

void LDocConverter::ReadStyles(uint32_t istd, LDocCursor& out, bool styleCharactersOnly)
{
    ApplyStyle(istd, out, styleCharactersOnly, 0);
}

void LDocConverter::ApplyStyle(uint32_t k, LDocCursor& out, bool f, int depth)
{
    if (!stylesRead)
        ReadStyleSheet();
    if (depth > kMaxStyleDepth || k >= styles.size() || !styles[k].present)
        return;
    const LDocStyle& style = styles[k];
    if (style.stk != 1 && style.stk != 2)
        return;
    // A base chain (or a character style naming a style) that comes back to a style already being
    // applied stops there.
    if (std::find(applying.begin(), applying.end(), k) != applying.end())
        return;
    applying.push_back(k);
    bool hasBase = style.base != kNoBase;
    bool baseApplied = false;
    if (style.stk == 1) {
        if (!f && hasBase) {
            ApplyStyle(style.base, out, false, depth + 1);
            baseApplied = true;
        }
        if (k == 0)
            GetSprmType(0x4A4F, defaultFont, out, depth + 1);
        if (!f) {
            for (const LDocStyleProperty& p : style.paragraph)
                GetSprmType(p.code, p.operand, out, depth + 1);
        }
    }
    // The base is applied once: a paragraph style whose base was applied whole above does not
    // apply it again for its character part.
    if (hasBase && !baseApplied)
        ApplyStyle(style.base, out, f, depth + 1);
    if (k == 10)
        GetSprmType(0x4A4F, defaultFont, out, depth + 1);
    for (const LDocStyleProperty& p : style.character)
        GetSprmType(p.code, p.operand, out, depth + 1);
    applying.pop_back();
}

void LDocConverter::ReadList()
{
    lists.clear();
    levels.clear();
    overrides.clear();
    const LDocBlockInfo& lst = fib.plfLst;
    if (!lst.lcb)
        return;
    uint64_t end = uint64_t(lst.fc) + lst.lcb;
    const LOleUsrStream* table = GetTableStream(end);
    if (!table)
        return;
    // The level records follow the list records beyond lcbPlfLst: they are bounded by the stream.
    LDocReader r(table);
    r.Seek(lst.fc);
    uint16_t cLst = r.U16();
    if (!cLst)
        return;
    uint64_t levelCount = 0;
    for (uint16_t i = 0; i < cLst && r.Left() >= 28; ++i) {
        LDocListDef def;
        def.lsid = r.U32();
        r.Skip(4 + 18);  // tplc, the nine paragraph style indexes
        uint8_t flags = r.U8();
        r.Skip(1);
        def.simple = flags & 1;
        lists.push_back(def);
        levelCount += def.simple ? 1 : 9;
    }
    for (uint64_t i = 0; i < levelCount && r.Left() >= 28; ++i) {
        LDocListLevel level;
        level.startAt = static_cast<int32_t>(r.U32());
        level.nfc = r.U8();
        r.Skip(1 + 9 + 1 + 4 + 4);
        uint8_t cbChpx = r.U8(), cbPapx = r.U8();
        r.Skip(2);
        uint64_t papx = r.pos;
        for (uint64_t k = 0; k + 1 < cbPapx && papx + k + 1 < r.size; k += 2) {
            if (r.data[papx + k] == 0x0F && r.data[papx + k + 1] == 0x84) {
                r.Seek(papx + k + 2);
                level.leftIndent = r.U16();
                break;
            }
        }
        r.Seek(papx + cbPapx);
        r.Skip(cbChpx);
        uint16_t n = r.U16();
        for (uint16_t c = 0; c < n && r.Left() >= 2; ++c) {
            uint16_t unit = r.U16();
            if ((level.nfc == 23 && c == 0) || level.nfc == 0xFF)
                level.text.push_back(static_cast<char>(unit & 0xFF));
        }
        levels.push_back(level);
    }
    const LDocBlockInfo& lfo = fib.plfLfo;
    if (!lfo.lcb || lfo.lcb < 4)
        return;
    uint64_t lfoEnd = uint64_t(lfo.fc) + lfo.lcb;
    const LOleUsrStream* lfoTable = GetTableStream(lfoEnd);
    if (!lfoTable)
        return;
    LDocReader o = LDocLimitedReader(lfoTable, lfoEnd);
    o.Seek(lfo.fc);
    uint32_t lfoMac = o.U32();
    if (uint64_t(lfo.lcb) - 4 < 16 * uint64_t(lfoMac) || o.Left() < 16 * uint64_t(lfoMac))
        return;
    for (uint32_t i = 0; i < lfoMac; ++i) {
        overrides.push_back(o.U32());
        o.Skip(12);
    }
}

bool LDocConverter::LoadFontTable()
{
    fontsLoaded = true;
    fonts.clear();
    const LDocBlockInfo& ffn = fib.sttbfFfn;
    if (!ffn.lcb)
        return false;
    uint64_t end = uint64_t(ffn.fc) + ffn.lcb;
    const LOleUsrStream* table = GetTableStream(end);
    if (!table)
        return false;
    LDocReader r = LDocLimitedReader(table, end);
    r.Seek(ffn.fc);
    uint16_t cData = r.U16();
    r.Skip(2);  // cbExtra
    for (uint32_t i = 0; i < cData && r.Left() > 0; ++i) {
        uint64_t entry = r.pos;
        uint8_t cb = r.U8();
        uint64_t entryEnd = std::min<uint64_t>(entry + 1 + cb, end);
        LDocReader e = LDocLimitedReader(table, entryEnd);
        e.Seek(entry + 1);
        e.Skip(1 + 2 + 1);
        uint8_t alt = e.U8();
        e.Skip(10 + 24);
        (void)alt;  // the alternative name that may follow is not used
        std::string name;
        while (e.Left() >= 2) {
            uint16_t unit = e.U16();
            if (!unit)
                break;
            if (name.size() < 259)
                name.push_back(static_cast<char>(unit & 0xFF));
        }
        fonts.push_back(name);
        r.Seek(entryEnd);
        if (entryEnd <= entry)
            break;
    }
    return true;
}

void LDocConverter::GetFont(uint32_t index, char (&out)[260]) const
{
    LDocSetShortText(out, index < fonts.size() ? fonts[index].c_str() : "Calibri");
}
