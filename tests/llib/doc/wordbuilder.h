// Builds small Word 97-2003 documents for the reader tests: a file information block, the main
// text as one piece (16-bit or compressed), one character and one paragraph property page, the
// piece table and run tables in "1Table", and optional raw style sheet, font table, list tables and
// "Data" stream. Positions of everything are kept so a test can damage a field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "olebuilder.h"

namespace wordtest {

using oletest::Put16;
using oletest::Put32;

inline std::string U16(uint32_t v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; }
inline std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }
// A property: 16-bit code and its operand bytes.
inline std::string Sprm(uint16_t code, uint32_t operand)
{
    static const int kSize[8] = {1, 1, 2, 4, 2, 2, 0, 3};
    std::string s = U16(code);
    for (int i = 0; i < kSize[code >> 13]; ++i)
        s += char((operand >> (8 * i)) & 0xFF);
    return s;
}
// A property with a variable-length operand (length byte, then the bytes).
inline std::string SprmVar(uint16_t code, const std::string& bytes) { return U16(code) + char(bytes.size()) + bytes; }

struct Run {
    uint32_t cpEnd;      // the run ends before this character position
    std::string grpprl;  // its properties
};
struct Para {
    uint32_t cpEnd;
    std::string grpprl;  // without the style index
    uint16_t istd = 0;
};

struct Doc {
    std::u16string text;         // main text (16-bit piece)
    std::string compressed;      // when not empty: the main text as one compressed (8-bit) piece
    std::vector<Run> chars;      // empty: one run without properties
    std::vector<Para> paras;     // empty: one paragraph per 0x0D, without properties
    std::string stsh, fonts, lst, lfo, data, dggInfo, plcSpa, sed, hdd;
    std::string clx;             // when not empty: replaces the piece table built from the text
    uint16_t nFib = 0x00C1;
    uint32_t ccpText = 0xFFFFFFFF;  // default: the text's length
};

struct Built {
    std::string file;
    std::string word, table;
};

inline uint32_t TextLength(const Doc& d) { return uint32_t(d.compressed.empty() ? d.text.size() : d.compressed.size()); }

inline Built Build(const Doc& d)
{
    const uint32_t kTextAt = 1024;
    bool compressed = !d.compressed.empty();
    uint32_t n = TextLength(d);
    auto fcOf = [&](uint32_t cp) { return kTextAt + (compressed ? cp : 2 * cp); };

    std::string word(kTextAt, '\0');
    if (compressed) {
        word += d.compressed;
    } else {
        for (char16_t c : d.text)
            word += U16(c);
    }
    word.resize((word.size() + 511) / 512 * 512, '\0');

    std::vector<Run> chars = d.chars;
    if (chars.empty())
        chars.push_back({n, ""});
    std::vector<Para> paras = d.paras;
    if (paras.empty()) {
        for (uint32_t i = 0; i < n; ++i) {
            char16_t c = compressed ? char16_t(uint8_t(d.compressed[i])) : d.text[i];
            if (c == 0x0D || i + 1 == n)
                paras.push_back({i + 1, "", 0});
        }
    }

    // A property page: the runs' boundaries, one entry per run (1 byte for characters, 13 for
    // paragraphs: the block's offset in 2-byte words), the blocks placed from the end, the run count.
    auto makePage = [&](const std::vector<uint32_t>& ends, const std::vector<std::string>& blocks, size_t entry) {
        std::string page(512, '\0');
        size_t crun = ends.size();
        uint32_t start = 0;
        for (size_t i = 0; i < crun; ++i) {
            Put32(page, 4 * i, fcOf(start));
            start = ends[i];
        }
        Put32(page, 4 * crun, fcOf(start));
        size_t free = 511;
        for (size_t i = 0; i < crun; ++i) {
            if (blocks[i].empty())
                continue;
            free = (free - blocks[i].size()) & ~size_t(1);
            page.replace(free, blocks[i].size(), blocks[i]);
            page[4 * (crun + 1) + entry * i] = char(free / 2);
        }
        page[511] = char(crun);
        uint32_t number = uint32_t(word.size() / 512);
        word += page;
        return number;
    };
    std::vector<uint32_t> ends;
    std::vector<std::string> blocks;
    for (const Run& r : chars) {
        ends.push_back(r.cpEnd);
        blocks.push_back(r.grpprl.empty() ? std::string() : char(r.grpprl.size()) + r.grpprl);
    }
    uint32_t chpPage = makePage(ends, blocks, 1);
    ends.clear();
    blocks.clear();
    for (const Para& p : paras) {
        // A block of odd length gives its size in words as 2n - 1; an even one as 0 and then n.
        std::string body = U16(p.istd) + p.grpprl;
        ends.push_back(p.cpEnd);
        blocks.push_back(body.size() % 2 ? char((body.size() + 1) / 2) + body
                                         : std::string(1, '\0') + char(body.size() / 2) + body);
    }
    uint32_t papPage = makePage(ends, blocks, 13);

    // The table stream: piece table, run tables, then the optional tables.
    std::string table(16, '\0');
    auto place = [&](const std::string& bytes, uint32_t& fc, uint32_t& lcb) {
        if (table.size() % 2)
            table += '\0';
        fc = uint32_t(table.size());
        lcb = uint32_t(bytes.size());
        table += bytes;
    };
    std::string clx = d.clx;
    if (clx.empty()) {
        uint32_t fc = compressed ? ((kTextAt * 2) | 0x40000000u) : kTextAt;
        clx = std::string(1, '\x02') + U32(4 + 12) + U32(0) + U32(n) + U16(0) + U32(fc) + U16(0);
    }
    uint32_t pairs[93][2] = {};
    place(clx, pairs[33][0], pairs[33][1]);
    place(U32(fcOf(0)) + U32(fcOf(n)) + U32(chpPage), pairs[12][0], pairs[12][1]);
    place(U32(fcOf(0)) + U32(fcOf(n)) + U32(papPage), pairs[13][0], pairs[13][1]);
    if (!d.stsh.empty())
        place(d.stsh, pairs[1][0], pairs[1][1]);
    if (!d.fonts.empty())
        place(d.fonts, pairs[15][0], pairs[15][1]);
    if (!d.lst.empty())
        place(d.lst, pairs[73][0], pairs[73][1]);
    if (!d.lfo.empty())
        place(d.lfo, pairs[74][0], pairs[74][1]);
    if (!d.plcSpa.empty())
        place(d.plcSpa, pairs[40][0], pairs[40][1]);
    if (!d.dggInfo.empty())
        place(d.dggInfo, pairs[50][0], pairs[50][1]);
    if (!d.sed.empty())
        place(d.sed, pairs[6][0], pairs[6][1]);
    if (!d.hdd.empty())
        place(d.hdd, pairs[11][0], pairs[11][1]);

    // The file information block.
    Put16(word, 0, 0xA5EC);
    Put16(word, 2, d.nFib);
    Put16(word, 6, 0x0409);
    Put16(word, 10, 0x0200);  // the table stream is "1Table"
    Put16(word, 12, 0x00BF);
    Put16(word, 32, 14);
    Put16(word, 62, 22);
    Put32(word, 64, uint32_t(word.size()));
    Put32(word, 76, d.ccpText == 0xFFFFFFFF ? n : d.ccpText);
    Put16(word, 152, 93);
    for (int i = 0; i < 93; ++i) {
        Put32(word, 154 + 8 * i, pairs[i][0]);
        Put32(word, 154 + 8 * i + 4, pairs[i][1]);
    }
    std::vector<oletest::Stream> streams = {{"WordDocument", word}, {"1Table", table}};
    if (!d.data.empty())
        streams.push_back({"Data", d.data});
    return {oletest::Build(streams).bytes, word, table};
}

// The bytes of a compound file holding the given streams (for damaged documents).
inline std::string Container(const std::string& word, const std::string& table, const std::string& data = "")
{
    std::vector<oletest::Stream> streams = {{"WordDocument", word}, {"1Table", table}};
    if (!data.empty())
        streams.push_back({"Data", data});
    return oletest::Build(streams).bytes;
}

}  // namespace wordtest
