// The Word 97-2003 reader's walk: steps through the main text to the next paragraph or character
// run boundary, decodes the properties that start there, turns the step's characters into text,
// break, field, table and picture elements, and appends the step in a fixed order.
#include <algorithm>
#include <cstring>
#include <vector>

#include <llib/core/lcharset.h>

#include "ldocwordconverter.h"

namespace {

// Pops the head until the list is empty, so the vector keeps the old order and its caller must
// link or delete each element. next is cleared because the elements are linked into another list
// later.
std::vector<LDocElement*> Detach(LList<LDocElement>& list)
{
    std::vector<LDocElement*> out;
    while (LDocElement* e = list.head) {
        list.head = e->next;
        e->next = nullptr;
        out.push_back(e);
    }
    return out;
}

std::string ToUTF8(const std::u16string& s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        // A high surrogate followed by a low one forms one code point, and ++i skips the second
        // half: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;  // a lone surrogate
        }
        char buffer[8];
        size_t n = LEncodeUTF8(c, buffer);
        out.append(buffer, n);
    }
    return out;
}

// Handles ASCII and the Latin-1 letters, whose capitals lie 32 below: 0xE9 becomes 0xC9. 0xF7 is
// the division sign and has no capital, the capital of 0xFF lies outside Latin-1, and other
// characters come back unchanged.
char16_t Upper(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return static_cast<char16_t>(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<char16_t>(c - 32);
    if (c == 0xFF)
        return 0x178;
    return c;
}

}  // namespace

// Writes an off element for each character format marked open and clears its flag, so a second
// call in a row adds nothing. Walk calls it at the start of a step, ReadSpecificText before field
// elements.
void LDocConverter::CloseCharacterFormatting(LDocCursor& out)
{
    struct Kind {
        bool* open;
        int32_t off;
    } kinds[] = {
        {&boldOpen, DOCTAG_BOLD_OFF},   {&italicOpen, DOCTAG_ITALIC_OFF}, {&underlineOpen, DOCTAG_UNDERLINE_OFF},
        {&colorOpen, DOCTAG_COLOR_RESET}, {&sizeOpen, DOCTAG_FONT_SIZE_RESET}, {&vertOpen, DOCTAG_VERTICAL_POSITION},
        {&fontOpen, DOCTAG_FONT_RESET}, {&backgroundOpen, DOCTAG_BACKGROUND_RESET},
    };
    for (const Kind& k : kinds) {
        if (!*k.open)
            continue;
        if (k.off == DOCTAG_VERTICAL_POSITION)
            LDocAddInt(out, k.off, 0);
        else
            LDocAdd(out, k.off);
        *k.open = false;
    }
}

// Turns pending into one text element with the given tag and empties it. Empty input returns
// before the list state is touched, so an open list stays open until there is text to write.
void LDocConverter::FlushText(LDocCursor& out, std::u16string& pending, int32_t tag)
{
    if (pending.empty())
        return;
    if (smallCaps) {
        for (char16_t& c : pending)
            c = Upper(c);
    }
    std::string utf8 = ToUTF8(pending);
    LDocAddText(out, utf8.data(), utf8.size(), tag);
    // The list ends right behind the first text written while it is open. listJustClosed tells
    // later code that this flush closed it; the next non-empty flush without an open list clears
    // it again.
    if (listOpen) {
        LDocAdd(out, DOCTAG_LIST_END);
        std::fill(std::begin(levelMap), std::end(levelMap), -1);
        previousLevel = -1;
        listOpen = false;
        listJustClosed = true;
    } else {
        listJustClosed = false;
    }
    pending.clear();
}

// Does nothing unless a row is open and a cell is not, so it can be called before any piece of
// cell content.
void LDocConverter::OpenCellIfNeeded(LDocCursor& out)
{
    if (!cellOpen && rowOpen) {
        LDocAdd(out, DOCTAG_CELL_START);
        cellOpen = true;
        if (!paraBackgroundOpen) {
            auto* color = new LDocElementDataColor;
            LDocSetShortText(color->color, "0xFFFFFF");
            // The element and cellSlots share one color object, so writing through the slot
            // changes an element that has already been added. Once 500 slots are taken, further
            // cells still get the white default but are not recorded.
            out.Add(new LDocElement(DOCTAG_PARAGRAPH_BACKGROUND, color));
            // The row's shading arrives with its last paragraph and fills these in.
            if (cellSlots.size() < 500)
                cellSlots.push_back(color);
        }
    }
}

// Turns text[a, b) into elements and returns how many source characters were used, dropped marks
// included; Walk stops on 0. Two passes filter the range (field marks, then special runs), and a
// third turns control characters into elements. If a paragraph mark lies inside the range, the
// count ends just behind it and Walk calls again for the rest.
uint32_t LDocConverter::ReadSpecificText(uint32_t a, uint32_t b, LDocCursor& out, bool& paragraphEnded)
{
    paragraphEnded = false;
    if (b <= a || a >= text.size())
        return 0;
    b = static_cast<uint32_t>(std::min<uint64_t>(b, text.size()));
    std::u16string s = text.substr(a, b - a);
    if (s.empty())
        return b - a;

    // Fields: the code text stays (it names a hyperlink's target), the marks go.
    std::u16string s1;
    s1.reserve(s.size());
    // The field state lives in members because a field's begin mark, code, separator and end can
    // lie in different runs, and so in different calls.
    for (char16_t c : s) {
        if (c == 0x13 && !inFieldCode) {
            inFieldCode = true;
            fieldCodeSeen = true;
        } else if (!inFieldCode) {
            if (c == 0x15)
                fieldEndSeen = true;
            else
                s1.push_back(c);
        } else if (c == 0x14 || c == 0x15) {
            inFieldCode = false;
            if (c == 0x14)
                fieldResultFollows = true;
        } else {
            s1.push_back(c);
        }
    }

    // Special runs hold pictures and marks instead of text.
    std::u16string s2;
    // Picture elements go to out here, while the text still waits for the next pass. In a run that
    // holds both, the pictures therefore come first.
    if (specialRun) {
        s2.reserve(s1.size());
        for (char16_t c : s1) {
            switch (c) {
            case 0x01:
                AddImageElement(out);
                break;
            case 0x08:
                AddFloatingPicture(a, out);
                break;
            case 0x02: case 0x03: case 0x04: case 0x05: case 0x13: case 0x14: case 0x15:
            case 0x28: case 0x3C: case 0x3E: case 0x2002: case 0x2003:
                break;
            default:
                s2.push_back(c);
            }
        }
    } else {
        s2 = std::move(s1);
    }

    std::u16string pending;
    for (size_t i = 0; i < s2.size(); ++i) {
        char16_t c = s2[i];
        if (c <= 0x06 || c == 0x1F)
            continue;
        if (c > 0x0E) {
            pending.push_back(c);
            continue;
        }
        // An empty cell has no text that could open its row, so its closing mark has to do it;
        // otherwise the cell end would have nothing to close.
        if ((c == 0x0D || c == 0x07) && inTable && !rowOpen) {
            LDocAdd(out, DOCTAG_ROW_START);
            rowOpen = true;
        }
        // The mark that ends a row must not open a cell, or each row would gain an empty one at
        // its end.
        if (!rowEnd)
            OpenCellIfNeeded(out);
        // Text gathered so far goes out before the control character's own element, which keeps
        // the two in reading order.
        FlushText(out, pending, DOCTAG_TEXT);
        switch (c) {
        case 0x07:
            // A cell mark ends the cell's paragraph: marked like any paragraph end, so the texts of
            // neighbouring cells stay apart for the text loader.
            paragraphEnded = true;
            if (inTable) {
                if (cellOpen) {
                    LDocAdd(out, DOCTAG_CELL_END);
                    cellOpen = false;
                }
                if (rowEnd && rowOpen) {
                    LDocAdd(out, DOCTAG_ROW_END);
                    rowOpen = false;
                    cellOpen = false;
                }
            }
            break;
        case 0x09:
            LDocAdd(out, DOCTAG_TAB);
            break;
        case 0x0B:
            LDocAdd(out, DOCTAG_LINE_BREAK);
            break;
        case 0x0C:
            LDocAdd(out, DOCTAG_PAGE_BREAK);
            break;
        case 0x0D:
        case 0x0E: {
            paragraphEnded = true;
            // A mark in last place uses up the whole range. Otherwise the mark is looked up in the
            // unfiltered text, since indexes into s2 have shifted: with a = 100 and the mark at
            // 104 the result is 5, and the next step starts at 105.
            if (i + 1 == s2.size())
                return b - a;
            for (uint32_t k = a; k < b; ++k) {
                if (text[k] == c)
                    return k - a + 1;
            }
            return 0;
        }
        default:
            break;
        }
    }

    if (fieldCodeSeen || fieldEndSeen)
        CloseCharacterFormatting(out);
    // fieldCodeSeen stays set until a run containing HYPERLINK turns up, so the begin mark may sit
    // in an earlier run than the code.
    if (fieldCodeSeen) {
        std::string code = ToUTF8(s2);
        size_t at = code.find("HYPERLINK");
        if (at != std::string::npos) {
            std::string target;
            size_t q = code.find("HYPERLINK \"");
            if (q != std::string::npos) {
                // The search string is 11 characters long, so from is the first character of the
                // target. For HYPERLINK "a.htm" at 0, from is 11, the closing quote is at 16 and
                // the target is the 5 characters between.
                size_t from = q + 11, to = code.find('"', from);
                if (to != std::string::npos)
                    target = code.substr(from, to - from);
            }
            // This also serves codes with a switch before the quote. For HYPERLINK \l "top" with a
            // at the H, rest begins behind the word, the quotes are found at 4 and 8, and the
            // target is top.
            if (target.empty() && uint64_t(a) + 9 < text.size()) {
                // The quoted target lies further on: look in a bounded window of the text.
                std::string rest = ToUTF8(text.substr(a + 9, 4096));
                size_t q1 = rest.find('"');
                size_t q2 = q1 == std::string::npos ? q1 : rest.find('"', q1 + 1);
                if (q2 != std::string::npos)
                    target = rest.substr(q1 + 1, q2 - q1 - 1);
            }
            auto* link = new LDocElementHyperlink;
            link->target.Append(target.data(), target.size());
            // The link is added even when no target was found; its string then still gets a
            // buffer, so data is not null.
            if (!link->target.data)
                link->target.GrowToSize(1);
            out.Add(new LDocElement(DOCTAG_HYPERLINK_START, link));
            // The field code has served its purpose and must not appear as document text.
            pending.clear();
            fieldCodeSeen = false;
        }
    }
    if (fieldEndSeen) {
        LDocAdd(out, DOCTAG_HYPERLINK_END);
        fieldEndSeen = false;
    }
    if (!pending.empty()) {
        // The loop above opens rows and cells only at control characters, so text that runs to the
        // end of the step without one needs the same here.
        if (inTable) {
            if (!rowOpen) {
                LDocAdd(out, DOCTAG_ROW_START);
                rowOpen = true;
            }
            OpenCellIfNeeded(out);
        }
        bool result = fieldResultFollows;
        fieldResultFollows = false;
        FlushText(out, pending, result ? DOCTAG_HYPERLINK_TEXT : DOCTAG_TEXT);
    }
    return b - a;
}

// Merges one step into the document: table structure first, then properties, then text and closing
// elements. Both lists are emptied, and each element ends up in the document or is deleted. With
// BOLD_ON as property and ROW_START, CELL_START, PARAGRAPH_BACKGROUND, TEXT, CELL_END as text
// list, the result is ROW_START, CELL_START, BOLD_ON, PARAGRAPH_BACKGROUND, TEXT, BOLD_OFF,
// CELL_END.
void LDocConverter::OrderReadProperties(LDocCursor& document, LList<LDocElement>& properties, LList<LDocElement>& textList)
{
    std::vector<LDocElement*> props = Detach(properties), texts = Detach(textList), structure;
    auto isStructure = [](int32_t tag) { return tag >= DOCTAG_TABLE_START && tag <= DOCTAG_CELL_END; };
    // A structure element among the properties is replaced by a bare one with the same tag. Its
    // place becomes null, which the later loops over props have to skip.
    for (LDocElement*& e : props) {
        if (isStructure(e->tag)) {
            structure.push_back(new LDocElement(e->tag));
            delete e;
            e = nullptr;
        }
    }
    auto present = [&](std::initializer_list<int32_t> tags) {
        for (LDocElement* e : props) {
            if (e && std::find(tags.begin(), tags.end(), e->tag) != tags.end())
                return true;
        }
        return false;
    };
    bool cellStarted = false;
    std::vector<LDocElement*> kept;
    for (LDocElement* e : texts) {
        int32_t tag = e->tag;
        // Only opening elements move to the front. Cell and row ends stay among the texts, behind
        // the content they close.
        if (tag == DOCTAG_TABLE_START || tag == DOCTAG_TABLE_END || tag == DOCTAG_TABLE_PROPERTIES ||
            tag == DOCTAG_ROW_START || tag == DOCTAG_CELL_START) {
            cellStarted = cellStarted || tag == DOCTAG_CELL_START;
            structure.push_back(e);
            continue;
        }
        if (tag == DOCTAG_CELL_END) {
            struct Off {
                std::initializer_list<int32_t> tags;
                int32_t off;
                bool* open;
            } offs[] = {
                {{DOCTAG_ALIGN_LEFT, DOCTAG_ALIGN_RIGHT, DOCTAG_ALIGN_CENTER}, DOCTAG_ALIGN_RESET, &alignOpen},
                {{DOCTAG_BACKGROUND}, DOCTAG_BACKGROUND_RESET, &backgroundOpen},
                {{DOCTAG_FONT}, DOCTAG_FONT_RESET, &fontOpen},
                {{DOCTAG_FONT_SIZE}, DOCTAG_FONT_SIZE_RESET, &sizeOpen},
                {{DOCTAG_COLOR}, DOCTAG_COLOR_RESET, &colorOpen},
                {{DOCTAG_UNDERLINE_ON}, DOCTAG_UNDERLINE_OFF, &underlineOpen},
                {{DOCTAG_ITALIC_ON}, DOCTAG_ITALIC_OFF, &italicOpen},
                {{DOCTAG_BOLD_ON}, DOCTAG_BOLD_OFF, &boldOpen},
            };
            // Formats switched on by this step's properties must not outlive the cell. If the cell
            // began in this step, an off element goes in before its end; if not, the property
            // elements are removed and nothing needs closing. Clearing the flag keeps Walk from
            // writing a second off element in the next step.
            for (const Off& o : offs) {
                if (!present(o.tags))
                    continue;
                if (cellStarted) {
                    kept.push_back(new LDocElement(o.off));
                } else {
                    for (LDocElement*& p : props) {
                        if (p && std::find(o.tags.begin(), o.tags.end(), p->tag) != o.tags.end()) {
                            delete p;
                            p = nullptr;
                        }
                    }
                }
                *o.open = false;
            }
        }
        kept.push_back(e);
    }
    for (LDocElement* e : structure)
        document.Add(e);
    for (LDocElement* e : props) {
        if (e)
            document.Add(e);
    }
    for (LDocElement* e : kept)
        document.Add(e);
}

void LDocConverter::AppendNotes(LDocCursor& document)
{
    // Footnotes come first after the main text, endnotes after the headers, macros and comments.
    const uint64_t footnotes = fib.ccpFtn;
    // Offsets count from the start of notes, and 64 bits keep the sum from wrapping. With 50
    // footnote, 20 header, 0 macro, 10 comment and 30 endnote characters, the ranges are 0 to 50
    // and 80 to 110.
    const uint64_t endnotesAt = uint64_t(fib.ccpFtn) + fib.ccpHdd + fib.ccpMcr + fib.ccpAtn;
    const std::pair<uint64_t, uint64_t> ranges[] = {{0, footnotes}, {endnotesAt, endnotesAt + fib.ccpEdn}};
    for (const auto& [from, to] : ranges) {
        // substr throws when its start lies past the end; this check also keeps the length below
        // from going negative.
        if (from >= notes.size())
            continue;
        const std::u16string story = notes.substr(size_t(from), size_t(std::min<uint64_t>(to, notes.size()) - from));
        // One paragraph at each paragraph mark; the note's reference mark (0x02), other control
        // characters and field codes (from a field's begin to its separator) are no text.
        std::u16string paragraph;
        int fieldCode = 0;
        // Leading spaces are cut, and a paragraph of nothing but spaces adds no element. The
        // paragraph mark goes before the text, separating it from whatever the document holds
        // already.
        auto flush = [&]() {
            size_t b = paragraph.find_first_not_of(u' ');
            if (b != std::u16string::npos) {
                LDocAdd(document, DOCTAG_PARAGRAPH_END);
                std::string utf8 = ToUTF8(paragraph.substr(b));
                LDocAddText(document, utf8.data(), utf8.size());
            }
            paragraph.clear();
        };
        for (char16_t c : story) {
            if (c == 0x13) {
                ++fieldCode;
            } else if (c == 0x14 || c == 0x15) {
                if (fieldCode > 0)
                    --fieldCode;
            } else if (fieldCode > 0) {
                continue;
            } else if (c == 0x0D || c == 0x0B || c == 0x07) {
                flush();
            } else if (c == 0x09) {
                paragraph.push_back(u' ');
            } else if (c >= 0x20) {
                paragraph.push_back(c);
            }
        }
        // The last paragraph of a range may lack a closing mark.
        flush();
    }
}

// Advances through the main text in steps that end at the next paragraph bound, character run
// bound or paragraph mark, whichever comes first. Bounds i and i + 1 enclose the run whose
// properties are at index i. Properties and text are collected in separate lists and merged at the
// end of the step, while breaks, paragraph ends and table starts and ends go straight to the
// document and so precede both.
void LDocConverter::Walk(LDocCursor& document)
{
    uint32_t pos = 0, nextPara = 0, nextChar = 0;
    size_t paraRun = 0, charRun = 0;
    alignOpen = false;
    bool paragraphEnded = false;
    uint64_t end = std::min<uint64_t>(fib.ccpText, text.size());
    while (pos < end) {
        LList<LDocElement> props, texts;
        LDocCursor propOut(props), textOut(texts);

        // The first section mark reached yields no break: marks at 0, 500 and 900 give breaks at
        // 500 and 900. A mark counts only if a step starts exactly there.
        for (uint32_t mark : sectionMarks) {
            if (mark == pos && ++sectionHits >= 2)
                LDocAdd(document, DOCTAG_SECTION_BREAK);
        }
        if (process->IsToStop())
            break;
        CloseCharacterFormatting(document);
        // A run's character properties start from its paragraph's and character style's: the
        // properties read below set them again, and a writer need not turn off what an earlier
        // run turned on.
        specialRun = false;
        smallCaps = false;

        uint32_t charAtStart = nextChar;
        bool paragraphRead = false;
        if (pos == nextPara || paragraphEnded) {
            if (alignOpen)
                LDocAdd(document, DOCTAG_ALIGN_RESET);
            if (paraBackgroundOpen)
                LDocAdd(document, DOCTAG_PARAGRAPH_BACKGROUND_RESET);
            alignOpen = paraBackgroundOpen = false;
            // inTable is cleared before the paragraph's properties are read, so comparing it with
            // the old value afterwards shows whether a table begins or ends here.
            bool wasInTable = inTable;
            inTable = false;
            // Like the in-table mark, the row-end mark belongs to one paragraph: a paragraph
            // without it is not a row end.
            rowEnd = false;
            listOpenedInParagraph = false;
            bool found = false;
            // Finds the run covering pos. With bounds 0, 40, 90 and pos 40, nextPara becomes 90
            // and paraRun 1. When a mark ended a paragraph inside a run, the search lands on the
            // same run and its properties are read again.
            for (size_t j = paraRun + 1; j < paraBounds.size(); ++j) {
                if (paraBounds[j] > pos) {
                    nextPara = paraBounds[j];
                    paraRun = j - 1;
                    found = true;
                    break;
                }
            }
            if (found && paraRun < paraProps.size() && paraProps[paraRun]) {
                ReadInFkps(paraProps[paraRun], propOut, 0, false);
                paragraphRead = true;
            }
            // Every paragraph that ended is marked, consecutive list items included: the text
            // loader separates paragraphs by these marks alone, and without one the last word of
            // an item ran into the first of the next.
            if (paragraphEnded) {
                LDocAdd(document, DOCTAG_PARAGRAPH_END);
                paragraphEnded = false;
            }
            if (found) {
                // A table that ends may leave its last cell and row open; they are closed from the
                // inside out before the table itself.
                if (!wasInTable && inTable) {
                    LDocAdd(document, DOCTAG_TABLE_START);
                } else if (wasInTable && !inTable) {
                    if (cellOpen)
                        LDocAdd(document, DOCTAG_CELL_END);
                    if (rowOpen)
                        LDocAdd(document, DOCTAG_ROW_END);
                    cellOpen = rowOpen = false;
                    LDocAdd(document, DOCTAG_TABLE_END);
                }
            }
            // The character run began before this paragraph, so the block below will not read it.
            // Its formats were closed at the start of the step and have to be set again, after the
            // paragraph's.
            if (pos != charAtStart && charRun < charProps.size() && charProps[charRun])
                ReadInFkps(charProps[charRun], propOut, 1, false);
        }

        if (pos == nextChar) {
            // A new character run inside a paragraph: the paragraph's properties are read again,
            // ahead of the run's own, because the formats they had set were just closed.
            if (!paragraphRead && paraRun < paraProps.size() && paraProps[paraRun])
                ReadInFkps(paraProps[paraRun], propOut, 0, true);
            for (size_t j = charRun + 1; j < charBounds.size(); ++j) {
                if (charBounds[j] > nextChar) {
                    nextChar = charBounds[j];
                    charRun = j - 1;
                    if (charRun < charProps.size() && charProps[charRun])
                        ReadInFkps(charProps[charRun], propOut, 1, false);
                    break;
                }
            }
        }

        uint32_t to;
        // pos equal to nextChar means that no further character bound was found, which leaves the
        // paragraph bound. If that does not lie ahead either, the walk is over. With pos 40,
        // nextChar 60 and nextPara 90, the step ends at 60.
        if (pos == nextChar || nextPara <= nextChar) {
            if (pos == nextPara)
                break;
            to = nextPara;
        } else {
            to = nextChar;
        }
        uint32_t count = ReadSpecificText(pos, to, textOut, paragraphEnded);
        // Without progress the loop would repeat the same step forever.
        if (!count)
            break;
        pos += count;
        OrderReadProperties(document, props, texts);
    }
}
