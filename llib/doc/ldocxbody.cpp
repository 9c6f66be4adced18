// The DOCX body: sections with their page margins, content controls, paragraphs with their
// formatting and list membership, and tables.
#include <cstdlib>
#include <cstring>

#include "ldocxcommon.h"

using namespace ldocx;

// The loop counts ahead and ProcessSection reads behind it. For a body of paragraph, paragraph
// with w:sectPr, table and w:sectPr, the first section is called with pending 2 and reads both
// paragraphs, the second with pending 1 and reads the table. Notes are read through here as well.
// The result is 0 when the walk came to its end and 2 when it broke off.
int LDocxParser::WalkBody(LProcessInterface& process, const LXMLElement& body, LDocCursor& cursor)
{
    // Each section reads the paragraphs and tables counted before its properties, from where the
    // previous one stopped.
    unsigned long pending = 0;
    const LXMLElement* position = body.children.head;
    bool sections = false;
    // The document has one set of margins, so those of a later section replace those of an earlier
    // one.
    auto section = [&](const LXMLElement& properties) {
        sections = true;
        if (attributes_)
            ParseDocSettingElement(properties, *attributes_);
        return ProcessSection(process, properties, position, pending, cursor);
    };
    for (const LXMLElement* c = body.children.head; c; c = c->next) {
        if (!c->name)
            continue;
        switch (Hash(c)) {
        case H("w:tbl"):
            // Content controls are not counted; ProcessSection reads those it meets on its way to
            // the counted elements.
            ++pending;
            break;
        case H("w:p"):
            ++pending;
            // The paragraph is already counted at this point, and has to be: one that carries
            // section properties is the last paragraph of that section, not the first of the next.
            for (const LXMLElement* props = c->children.head; props; props = props->next)
                if (Is(props, "w:pPr"))
                    for (const LXMLElement* s = props->children.head; s; s = s->next)
                        if (Is(s, "w:sectPr") && !section(*s))
                            return 2;
            break;
        case H("w:sectPr"):
            if (!section(*c))
                return 2;
            break;
        default:
            break;
        }
    }
    // Without section properties nothing has been read yet, which is the usual case for a
    // footnote. The children are then read directly in their order.
    if (!sections) {
        for (const LXMLElement* c = body.children.head; c; c = c->next) {
            if (!c->name)
                continue;
            int rc = 0;
            switch (Hash(c)) {
            case H("w:sdt"): rc = ParseSDTElement(process, *c, cursor); break;
            case H("w:p"): rc = ParseParagraphElement(process, *c, cursor); break;
            case H("w:tbl"): rc = ParseTableElement(process, *c, cursor); break;
            default: break;
            }
            if (rc != 0 || process.IsToStop())
                return 2;
        }
    }
    // A list left open here would take in whatever is written next, such as the following note.
    if (listOpen_) {
        LDocAdd(cursor, DOCTAG_LIST_END);
        listOpen_ = false;
    }
    return 0;
}

// position and pending belong to WalkBody and are changed in place. After a true result pending is
// 0, unless the siblings ran out first, and position stands behind the last element read, where
// the next section goes on.
bool LDocxParser::ProcessSection(LProcessInterface& process, const LXMLElement& section,
                                 const LXMLElement*& position, unsigned long& pending, LDocCursor& cursor)
{
    // Cleared first, so a section without a w:type does not inherit the mark from the one before.
    continuousSection_ = false;
    for (const LXMLElement* t = section.children.head; t; t = t->next)
        if (Is(t, "w:type") && std::strcmp(Attr(*t, "w:val"), "continuous") == 0)
            continuousSection_ = true;
    while (pending > 0 && position) {
        if (process.IsToStop())
            return false;
        const LXMLElement* e = position;
        int rc = 0;
        if (e->name) {
            switch (Hash(e)) {
            // pending stays as it is, because WalkBody did not count the control.
            case H("w:sdt"):
                rc = ParseSDTElement(process, *e, cursor);
                break;
            case H("w:p"):
                --pending;
                rc = ParseParagraphElement(process, *e, cursor);
                break;
            case H("w:tbl"):
                --pending;
                rc = ParseTableElement(process, *e, cursor);
                break;
            default:
                break;
            }
        }
        if (rc != 0)
            return false;
        // Also passes elements of other names, which cost nothing of the count.
        position = position->next;
    }
    return true;
}

// A margin the section does not give keeps its earlier value. The numbers are stored as written,
// in twentieths of a point: "1440", one inch, is stored as 1440.
int LDocxParser::ParseDocSettingElement(const LXMLElement& section, LDocAttributes& attributes) const
{
    for (const LXMLElement* c = section.children.head; c; c = c->next) {
        if (!c->name || Hash(c) != H("w:pgMar"))
            continue;
        struct {
            const char* name;
            int32_t* margin;
        } margins[] = {{"w:left", &attributes.left},
                       {"w:right", &attributes.right},
                       {"w:top", &attributes.top},
                       {"w:bottom", &attributes.bottom}};
        for (auto& m : margins)
            if (*Attr(*c, m.name))
                *m.margin = std::atoi(Attr(*c, m.name));
    }
    return 0;
}

// Serves controls in the body, in a paragraph and in a table cell: the first and last usually hold
// paragraphs, the second holds runs. The result is 0 when all was read, 1 on a stop, or else the
// code of the child that broke off.
int LDocxParser::ParseSDTElement(LProcessInterface& process, const LXMLElement& sdt, LDocCursor& cursor)
{
    for (const LXMLElement* content = sdt.children.head; content; content = content->next) {
        if (!Is(content, "w:sdtContent"))
            continue;
        for (const LXMLElement* c = content->children.head; c; c = c->next) {
            int rc = 0;
            // A run that stands directly in the control has no paragraph style at hand here, so
            // null is passed in its place.
            if (Is(c, "w:p"))
                rc = ParseParagraphElement(process, *c, cursor);
            else if (Is(c, "w:r"))
                rc = ParseRunElement(process, *c, cursor, nullptr);
            if (rc != 0)
                return rc;
            if (process.IsToStop())
                return 1;
        }
        if (process.IsToStop())
            return 1;
    }
    return 0;
}

// The properties are read before the runs, so that the tags for style, alignment and list stand
// ahead of the text they apply to. EndParagraph then closes what was opened. An early return skips
// it, which leaves tags open in a load that is being given up.
int LDocxParser::ParseParagraphElement(LProcessInterface& process, const LXMLElement& paragraph, LDocCursor& cursor)
{
    // These flags speak of one paragraph. listOpen_, currentList_, lastListLevel_ and
    // lineSpacingActive_ are not reset here, since a list or a line spacing can run over several
    // paragraphs.
    lineSpacingSet_ = alignmentSet_ = verticalActive_ = textSeen_ = textEndedLine_ = listItem_ = false;
    DocxStyle style;
    bool bold = false, italic = false, underline = false, font = false, size = false;
    for (const LXMLElement* c = paragraph.children.head; c; c = c->next) {
        if (!Is(c, "w:pPr"))
            continue;
        ParseParProps(*c, style, bold, italic, underline, font, size, cursor);
        if (process.IsToStop())
            return 1;
    }
    // ParseParProps sets listItem_ for a list paragraph. If it is still false the paragraph is
    // plain, and the list has to end before its text is written.
    if (listOpen_ && !listItem_) {
        LDocAdd(cursor, DOCTAG_LIST_END);
        listOpen_ = false;
    }
    auto runs = [&](const LXMLElement& parent) {
        for (const LXMLElement* r = parent.children.head; r; r = r->next)
            if (Is(r, "w:r"))
                if (int rc = ParseRunElement(process, *r, cursor, &style))
                    return rc;
        return 0;
    };
    // Insertions and links hold their runs one level down. Elements not named here, such as w:del,
    // add nothing, so text deleted under change tracking stays out.
    for (const LXMLElement* c = paragraph.children.head; c; c = c->next) {
        int rc = 0;
        if (Is(c, "w:r"))
            rc = ParseRunElement(process, *c, cursor, &style);
        else if (Is(c, "w:ins") || Is(c, "w:hyperlink"))
            rc = runs(*c);
        else if (Is(c, "w:sdt"))
            rc = ParseSDTElement(process, *c, cursor);
        if (rc != 0)
            return rc;
        if (process.IsToStop())
            return 1;
    }
    for (const LXMLElement* c = paragraph.children.head; c; c = c->next)
        if (Is(c, "w:smartTag"))
            if (int rc = runs(*c))
                return rc;
    EndParagraph(style, bold, italic, underline, font, size, cursor);
    return 0;
}

// The order of the tags matters: the alignment goes back to left ahead of the paragraph end, while
// background, formats, font and colour are reset behind it. The bools are copies, so clearing them
// does not reach the caller.
void LDocxParser::EndParagraph(const DocxStyle& style, bool bold, bool italic, bool underline, bool font, bool size,
                               LDocCursor& cursor)
{
    (void)style;
    // An empty list item gets an empty text element, so that it does not stand there without
    // content.
    if (!textSeen_ && listItem_)
        cursor.Add(new LDocElement(DOCTAG_TEXT, new LDocElementDataText));
    // Paragraphs that each set their own spacing need no reset between them; it is due once a
    // paragraph sets none.
    if (!lineSpacingSet_ && lineSpacingActive_) {
        LDocAdd(cursor, DOCTAG_LINE_SPACING_RESET);
        lineSpacingActive_ = false;
    }
    if (alignmentSet_)
        LDocAdd(cursor, DOCTAG_ALIGN_LEFT);
    // Within a list the next item or the end of the list separates the text. Outside one, the tag
    // is left out when textSeen_ and textEndedLine_ are both set, so a line that has already ended
    // is not ended twice, while an empty paragraph still gets its tag.
    if (!listOpen_ && (!textSeen_ || !textEndedLine_))
        LDocAdd(cursor, DOCTAG_PARAGRAPH_END);
    if (paragraphBackground_) {
        LDocAdd(cursor, DOCTAG_PARAGRAPH_BACKGROUND_RESET);
        paragraphBackground_ = false;
    }
    TurnFormat(cursor, bold, false, DOCTAG_BOLD_ON);
    TurnFormat(cursor, italic, false, DOCTAG_ITALIC_ON);
    TurnFormat(cursor, underline, false, DOCTAG_UNDERLINE_ON);
    if (font)
        LDocAdd(cursor, DOCTAG_FONT_RESET);
    if (size)
        LDocAdd(cursor, DOCTAG_FONT_SIZE_RESET);
    if (verticalActive_) {
        LDocAddInt(cursor, DOCTAG_VERTICAL_POSITION, 0);
        verticalActive_ = false;
    }
    if (styleColorActive_) {
        LDocAdd(cursor, DOCTAG_COLOR_RESET);
        styleColorActive_ = false;
    }
}

// The loop writes the tags for the style and the direct properties as it meets them and gathers
// what concerns the list. Background and list membership are settled after it, because they depend
// on the paragraph and its style together.
void LDocxParser::ParseParProps(const LXMLElement& properties, DocxStyle& style, bool& bold, bool& italic,
                                bool& underline, bool& font, bool& size, LDocCursor& cursor)
{
    listLevel_ = 0;
    char styleId[260];
    LDocSetShortText(styleId, defaultParagraphStyle_);
    bool numbered = false, shading = false;
    int explicitList = -1;
    for (const LXMLElement* c = properties.children.head; c; c = c->next) {
        if (!c->name)
            continue;
        switch (Hash(c)) {
        case H("w:ind"):
            if (*Attr(*c, "w:firstLine"))
                LDocAddInt(cursor, DOCTAG_FIRST_LINE_INDENT, std::atoi(Attr(*c, "w:firstLine")));
            break;
        case H("w:jc"):
            if (*Attr(*c, "w:val")) {
                LDocAdd(cursor, AlignmentTag(Attr(*c, "w:val")));
                alignmentSet_ = true;
            }
            break;
        case H("w:pageBreakBefore"):
            LDocAdd(cursor, DOCTAG_PAGE_BREAK);
            break;
        case H("w:pStyle"): {
            const char* value = Attr(*c, "w:val");
            // An empty w:val leaves the id of the default paragraph style in styleId, so that
            // style is looked up instead.
            if (*value)
                LDocSetShortText(styleId, value);
            // A style with such an id makes a list item even if it names no numbering; without a
            // definition it gets the plain decimal list below.
            if (std::strstr(value, "BulletedList"))
                numbered = true;
            // The standard puts w:pStyle first in w:pPr, so the tags of the paragraph's direct
            // formatting come after those of its style.
            if (GetStyle(styleId, &style)) {
                MakeXMLtagsFromStyle(style, bold, italic, underline, font, size, cursor);
                if (style.numberingId > 0)
                    numbered = true;
            }
            break;
        }
        case H("w:shd"):
            // Set for "auto" as well: a paragraph that asks for no colour writes none and also
            // keeps the shading of its style from being applied further down.
            shading = true;
            if (std::strcmp(Attr(*c, "w:fill"), "auto") != 0) {
                AddColor(cursor, DOCTAG_PARAGRAPH_BACKGROUND, Attr(*c, "w:fill"));
                paragraphBackground_ = true;
            }
            break;
        case H("w:numPr"):
            listLevel_ = 0;
            for (const LXMLElement* n = c->children.head; n; n = n->next) {
                if (Is(n, "w:ilvl")) {
                    // The level definitions hold levels 0 to 8.
                    int level = std::atoi(n->GetAttribute("w:val", "0"));
                    listLevel_ = level < 0 ? 0 : level > 8 ? 8 : level;
                    numbered = true;
                } else if (Is(n, "w:numId")) {
                    numbered = true;
                    if (*Attr(*n, "w:val")) {
                        // explicitList is the place of the definition in levels_, not the w:numId.
                        // An unknown id gives -1, and the numbering of the style is tried next.
                        const int* found = numbering_.Find(std::atoi(Attr(*n, "w:val")));
                        explicitList = found ? *found : -1;
                    }
                }
            }
            break;
        case H("w:spacing"):
            if (*Attr(*c, "w:line")) {
                LDocAddInt(cursor, DOCTAG_LINE_SPACING, std::atoi(Attr(*c, "w:line")) / 20);
                lineSpacingSet_ = lineSpacingActive_ = true;
            }
            break;
        default:
            break;
        }
    }
    if (!lineSpacingSet_ && style.lineSpacing > 0) {
        LDocAddInt(cursor, DOCTAG_LINE_SPACING, style.lineSpacing);
        lineSpacingSet_ = lineSpacingActive_ = true;
    }
    // The shading of the style counts when the paragraph has no w:shd of its own. White and "auto"
    // are taken as no background.
    if (!shading && style.shading[0] && std::strcmp(style.shading, "FFFFFF") != 0 &&
        std::strcmp(style.shading, "auto") != 0) {
        AddColor(cursor, DOCTAG_PARAGRAPH_BACKGROUND, style.shading);
        paragraphBackground_ = true;
    }
    // listItem_ stays false on this return, which is how ParseParagraphElement knows that an open
    // list has to end.
    if (!numbered)
        return;
    // The paragraph's own numbering goes before that of its style; -1 means neither led to a
    // definition. The check below works on whole definitions: with 18 level records places 0 and 1
    // pass, while place 2 would need 27 records and becomes -1.
    int list = explicitList;
    if (list < 0) {
        const int* found = numbering_.Find(style.numberingId);
        list = found ? *found : -1;
    }
    // A definition the level records do not hold (a damaged numbering part) counts as none.
    if (list >= 0 && (static_cast<size_t>(list) + 1) * 9 > levels_.size())
        list = -1;
    // The same definition alone does not continue a list: a plain paragraph closes the list but
    // leaves currentList_ as it was, so listOpen_ has to be looked at too.
    bool open = true;
    if (list != currentList_) {
        if (listOpen_) {
            LDocAdd(cursor, DOCTAG_LIST_END);
            listOpen_ = false;
        }
        currentList_ = list;
    } else if (listOpen_) {
        open = false;
    }
    if (open) {
        LDocAdd(cursor, DOCTAG_LIST_START);
        listOpen_ = true;
        // -1 matches no level, so the first item of a new list writes its level even when that is
        // 0.
        lastListLevel_ = -1;
        auto define = [&](const char* text, int start, int level, int format) {
            auto* data = new LDocElementDataListLevel;
            LDocSetShortText(data->numberText, text);
            data->start = start;
            data->level = level;
            data->format = format;
            cursor.Add(new LDocElement(DOCTAG_LIST_LEVEL_DEFINITION, data));
        };
        if (list < 0) {
            // Without a definition one level is described, numbered "1.", "2." and so on from 1.
            define("%1.", 1, 0, DOCLIST_DECIMAL);
        } else {
            // All nine levels are written at the start of the list, so an item can change its
            // level later without a new definition.
            for (int j = 0; j < 9; ++j) {
                const DocxLevel& r = levels_[static_cast<size_t>(list) * 9 + j];
                define(r.text, r.start, j, r.format);
            }
        }
    }
    // The level tag is written on a change: items at levels 0, 0, 1, 1, 0 give the tags 0, 1 and
    // 0.
    if (listLevel_ != lastListLevel_) {
        lastListLevel_ = listLevel_;
        LDocAddInt(cursor, DOCTAG_LIST_LEVEL, listLevel_);
    }
    // The guard keeps a paragraph with more than one w:pPr down to a single item.
    if (!listItem_) {
        LDocAdd(cursor, DOCTAG_LIST_ITEM);
        listItem_ = true;
    }
}

// Writes the table row by row into the cursor and calls itself for a table inside a cell. It gives
// 0 when done, also for a table left out as too deep, so that the text around it is still read; a
// stop gives 1, and the code of a failing child is passed on.
int LDocxParser::ParseTableElement(LProcessInterface& process, const LXMLElement& table, LDocCursor& cursor)
{
    if (!table.name && !table.text)
        return 0;
    // Tables nested beyond any real document's depth are left out whole.
    if (tableDepth_ >= kMaxTableDepth)
        return 0;
    // The destructor lowers tableDepth_ on every way out, the early returns included. A count left
    // too high would make later tables look nested and be left out.
    struct Depth {
        int& d;
        explicit Depth(int& depth) : d(depth) { ++d; }
        ~Depth() { --d; }
    } depth(tableDepth_);
    if (strcasecmp(extension_, ".doc") == 0)
        LDocAdd(cursor, DOCTAG_LINE_BREAK);
    LDocAdd(cursor, DOCTAG_TABLE_START);
    std::vector<LDocElementDataTableCellWidth> grid;
    // The content of a cell is gathered in a list of its own, because the start tag carries the
    // width and that is known after w:tcPr has been read. If a child breaks off, the content does
    // not reach the outer cursor.
    auto cell = [&](const LXMLElement& tc, size_t index) -> int {
        LList<LDocElement> content;
        LDocCursor inner(content);
        // The width of the grid column at the same place is the starting value; a w:tcW of type
        // "pct" or "dxa" replaces it, other types leave it.
        bool hasWidth = index < grid.size();
        LDocElementDataTableCellWidth width;
        if (hasWidth)
            width = grid[index];
        for (const LXMLElement* c = tc.children.head; c; c = c->next) {
            int rc = 0;
            if (Is(c, "w:tcPr")) {
                for (const LXMLElement* p = c->children.head; p; p = p->next) {
                    if (!p->name)
                        continue;
                    if (Hash(p) == H("w:tcW")) {
                        double w = std::atof(p->GetAttribute("w:w", "0"));
                        const char* type = p->GetAttribute("w:type", "auto");
                        if (std::strcmp(type, "pct") == 0) {
                            // Percent widths come in fiftieths of a percent, so 5000 is the full
                            // width: 5000 * 0.0002 = 1.0, and 2500 gives 0.5. Unit 1 marks such a
                            // fraction.
                            width.width = w * 0.0002;
                            width.unit = 1;
                            hasWidth = true;
                        } else if (std::strcmp(type, "dxa") == 0) {
                            // Twentieths of a point, kept as written under unit 2, the same as the
                            // grid columns.
                            width.width = w;
                            width.unit = 2;
                            hasWidth = true;
                        }
                    } else if (Hash(p) == H("w:shd")) {
                        const char* fill = Attr(*p, "w:fill");
                        // The colour of a cell goes out as a paragraph background into the cell's
                        // own list, so it stands behind the start tag of the cell.
                        if (*fill && std::strcmp(fill, "auto") != 0) {
                            AddColor(inner, DOCTAG_PARAGRAPH_BACKGROUND, fill);
                            paragraphBackground_ = true;
                        }
                    }
                }
            } else if (Is(c, "w:p")) {
                rc = ParseParagraphElement(process, *c, inner);
            } else if (Is(c, "w:sdt")) {
                rc = ParseSDTElement(process, *c, inner);
            } else if (Is(c, "w:tbl")) {
                rc = ParseTableElement(process, *c, inner);
            }
            if (rc != 0)
                return rc;
            if (process.IsToStop())
                return 1;
        }
        // EndParagraph resets the background and clears the flag. It is still set here if no
        // paragraph followed the cell's properties, and the colour would then run on into the next
        // cell.
        if (paragraphBackground_) {
            LDocAdd(inner, DOCTAG_PARAGRAPH_BACKGROUND_RESET);
            paragraphBackground_ = false;
        }
        cursor.Add(new LDocElement(DOCTAG_CELL_START, hasWidth ? new LDocElementDataTableCellWidth(width) : nullptr));
        cursor.Splice(content);
        LDocAdd(cursor, DOCTAG_CELL_END);
        return 0;
    };
    for (const LXMLElement* c = table.children.head; c; c = c->next) {
        if (!c->name)
            continue;
        uint32_t h = Hash(c);
        // The standard places w:tblGrid ahead of the rows, and the cells depend on that: while
        // grid is empty they get no width from it.
        if (h == H("w:tblGrid")) {
            for (const LXMLElement* g = c->children.head; g; g = g->next) {
                if (!Is(g, "w:gridCol"))
                    continue;
                LDocElementDataTableCellWidth column;
                column.width = std::atof(g->GetAttribute("w:w", "0"));
                column.unit = 2;
                grid.push_back(column);
            }
        } else if (h == H("w:tblPr")) {
            LDocAdd(cursor, DOCTAG_TABLE_PROPERTIES);
        } else if (h == H("w:tr") || h == H("w:tc")) {
            LDocAdd(cursor, DOCTAG_ROW_START);
            // Counts the cells of the row, both direct ones and those in content controls, so that
            // each finds its grid column. A row of cell, control with one cell, cell gives the
            // places 0, 1 and 2.
            size_t index = 0;
            for (const LXMLElement* r = c->children.head; r; r = r->next) {
                if (Is(r, "w:tc")) {
                    if (int rc = cell(*r, index++))
                        return rc;
                } else if (Is(r, "w:sdt")) {
                    for (const LXMLElement* sc = r->children.head; sc; sc = sc->next) {
                        if (!Is(sc, "w:sdtContent"))
                            continue;
                        for (const LXMLElement* tc = sc->children.head; tc; tc = tc->next)
                            if (Is(tc, "w:tc"))
                                if (int rc = cell(*tc, index++))
                                    return rc;
                    }
                }
                if (process.IsToStop())
                    return 1;
            }
            LDocAdd(cursor, DOCTAG_ROW_END);
        }
        if (process.IsToStop())
            return 1;
    }
    // Written once all rows are through; a stop or a failing cell returns earlier, and the table
    // then has no end tag.
    LDocAdd(cursor, DOCTAG_TABLE_END);
    return 0;
}
