// The DOCX reader's package handling: the order of the parts with their share of progress, the
// relationships of the main part, the numbering definitions and the styles.
#include <llib/doc/ldocx.h>

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ldocxcommon.h"

using namespace ldocx;

// A parser is made for each call, so no state crosses from one load to the next. The extension
// goes along because ParseTableElement compares it with ".doc" and, on a match, puts a line break
// ahead of the table.
bool LDocLoadDocX(const char* path, const char* extension, LDocument& document, LProcessInterface& process)
{
    LDocxParser parser(extension);
    return parser.LParseDocxFile(path, document, process);
}

LDocxParser::LDocxParser(const char* extension) { LDocSetShortText(extension_, extension); }

LDocxParser::~LDocxParser() = default;

// A package that does not open leaves the document without elements, so a caller that reuses a
// document does not find the text of an earlier load beside the false result.
bool LDocxParser::LParseDocxFile(const char* path, LDocument& document, LProcessInterface& process)
{
    LZipArchive package;
    if (!package.OpenFile(path)) {
        document.elements.Clear();
        return false;
    }
    return ParsePackage(package, document, process);
}

// Reads the parts in the order their data is needed: relationships, numbering and styles fill the
// members that later steps look up, then the main part and the notes are walked into
// document.elements. The result is true when word/document.xml was found and walked to its end
// without a stop; a package that lacks this part gives false. After a false result the document
// can still hold elements of a partial read.
bool LDocxParser::ParsePackage(LZipArchive& package, LDocument& document, LProcessInterface& process)
{
    // A parser read twice starts the second package afresh.
    relationships_.children.Clear();
    styles_.Clear();
    numbering_.Clear();
    levels_.clear();
    currentList_ = -1;
    listLevel_ = 0;
    lastListLevel_ = -1;
    pictureCounter_ = tableDepth_ = 0;
    verticalActive_ = lineSpacingSet_ = lineSpacingActive_ = styleColorActive_ = false;
    listOpen_ = listItem_ = alignmentSet_ = paragraphBackground_ = textSeen_ = textEndedLine_ = false;
    continuousSection_ = pageBreakPending_ = false;
    position_ = 0;
    document.elements.Clear();
    files_.clear();
    // attributes_ and package_ are borrowed from the caller for the length of this call and set
    // back to null at its end. A return added between the two places would leave them pointing at
    // objects that may be gone; WalkBody and ReadXmlPart test them for null, nothing more.
    attributes_ = &document.attributes;
    package_ = &package;
    defaultParagraphStyle_[0] = 0;
    defaultFontSeen_ = false;
    bool result = false;
    auto stopped = [&]() { return process.IsToStop(); };

    // The package's part names stand for the files a folder of it would hold.
    position_ += 0.15;
    for (uint64_t i = 0; i < package.Count(); ++i)
        if (!package.Entry(i).folder && !package.Entry(i).link)
            files_.push_back(package.Entry(i).name);
    position_ += 0.05;
    process.SetProgress(position_);
    if (!stopped()) {
        bool ok = true;
        // A package without relationships is still read. ok turns false when the part is there but
        // cannot be read or parsed to its end.
        if (package.Find(kRelationshipsPart) >= 0) {
            LProcessInterfaceSubProcess sub(process, position_, 0.05);
            LSizedArray<unsigned char> bytes;
            int rc = ReadXmlPart(sub, kRelationshipsPart, bytes);
            if (rc == LProcessResultDone) {
                char error[260] = {};
                // bytes has to stay in scope until ParseRoot returns. The tree goes into
                // relationships_, which outlives this block so that GetRelationshipTarget can
                // search it while the text is read.
                LXMLLoaderTemplate<char> loader(SkipMark(bytes), error, &sub);
                ok = loader.ParseRoot(relationships_);
            } else {
                if (rc == LProcessResultFailed)
                    process.SetErrorF("Cannot open xml file: %s", kRelationshipsPart);
                ok = false;
            }
        }
        // The bar moves on by a part's share even if the part is missing: 0.2 after the names,
        // 0.25 here, 0.30 and 0.35 after numbering and styles. That leaves 1 - 0.35 = 0.65 for the
        // main part.
        position_ += 0.05;
        process.SetProgress(position_);
        if (ok && !stopped()) {
            document.elements.Clear();
            // One cursor runs through all the parts, so the default font and line spacing that
            // ReadStyles writes stand ahead of the text, and the notes land behind it.
            LDocCursor cursor(document.elements);
            ok = true;
            for (const char* part : {"word/numbering.xml", "word/styles.xml"}) {
                if (package.Find(part) >= 0) {
                    LProcessInterfaceSubProcess sub(process, position_, 0.05);
                    // ok stays true for an absent part. One that is present but fails ends the
                    // loop, and the main part is then not read.
                    ok = XMLIterate(part, cursor, sub);
                }
                position_ += 0.05;
                process.SetProgress(position_);
                if (!ok || stopped()) {
                    ok = false;
                    break;
                }
            }
            if (ok && package.Find("word/document.xml") >= 0) {
                LProcessInterfaceSubProcess sub(process, position_, 1 - position_);
                result = XMLIterate("word/document.xml", cursor, sub);
                // Footnotes and endnotes follow the text, each a paragraph of its own, as the
                // rich-text reader gives them (a note read where its mark stands would cut the
                // sentence it belongs to).
                for (const char* notes : {"word/footnotes.xml", "word/endnotes.xml"}) {
                    if (result && !stopped() && package.Find(notes) >= 0) {
                        // The notes get a share of 0, and the return value of XMLIterate is not
                        // taken into result: if a notes part cannot be read, the text gathered
                        // before it still counts. A stop during the notes turns result false
                        // further down.
                        LProcessInterfaceSubProcess noteProgress(process, position_, 0);
                        XMLIterate(notes, cursor, noteProgress);
                    }
                }
                position_ = 1;
                process.SetProgress(position_);
                if (stopped())
                    result = false;
            }
        }
    }
    // Reached on success, failure and stop alike, since the steps above set flags instead of
    // returning.
    attributes_ = nullptr;
    package_ = nullptr;
    return result;
}

// The part is unpacked whole into bytes before it is parsed, and both steps report to the same
// process object. bytes lives until XMLIterateText has returned, so the text taken from it by
// SkipMark stays valid during the parse.
bool LDocxParser::XMLIterate(const char* partName, LDocCursor& cursor, LProcessInterface& process)
{
    LSizedArray<unsigned char> bytes;
    int rc = ReadXmlPart(process, partName, bytes);
    if (rc != LProcessResultDone) {
        if (rc == LProcessResultFailed)
            process.SetErrorF("Cannot open xml file: %s", partName);
        return false;
    }
    return XMLIterateText(SkipMark(bytes), partName, cursor, process);
}

// A missing part, a call without an open package and a part above the cap all give
// LProcessResultFailed, which the callers report as "Cannot open xml file". The size compared is
// the one the archive entry states, and a part of exactly maxXmlPartSize bytes is still read.
LProcessResult LDocxParser::ReadXmlPart(LProcessInterface& process, const char* partName,
                                        LSizedArray<unsigned char>& bytes)
{
    // Every element of a part costs the parsed tree some 100 bytes, so a part of small elements
    // grows many times its size in memory: parts beyond the cap are not read.
    int64_t index = package_ ? package_->Find(partName) : -1;
    if (index < 0 || package_->Entry(static_cast<uint64_t>(index)).size > maxXmlPartSize)
        return LProcessResultFailed;
    return package_->Read(process, static_cast<uint64_t>(index), bytes, 1);
}

// The root element's name decides whether text or notes are walked, the part's name whether
// numbering or styles are read. A part that fits none of these adds nothing and still gives true;
// false means that the parse or a walk ended early.
bool LDocxParser::XMLIterateText(const char* text, const char* partName, LDocCursor& cursor,
                                 LProcessInterface& process)
{
    LXMLDocument document;
    char error[260] = {};
    LXMLLoaderTemplate<char> loader(text, error, &process);
    if (!loader.ParseRoot(document))
        return false;  // stopped
    for (const LXMLElement* top = document.children.head; top; top = top->next) {
        if (!Is(top, "w:document"))
            continue;
        for (const LXMLElement* body = top->children.head; body; body = body->next)
            if (Is(body, "w:body") && WalkBody(process, *body, cursor) != 0)
                return false;
    }
    for (const LXMLElement* top = document.children.head; top; top = top->next) {
        if (!Is(top, "w:footnotes") && !Is(top, "w:endnotes"))
            continue;
        for (const LXMLElement* note = top->children.head; note; note = note->next) {
            if (!Is(note, "w:footnote") && !Is(note, "w:endnote"))
                continue;
            // The separator lines Word keeps among the notes are no notes.
            const char* type = Attr(*note, "w:type");
            // This relies on Attr giving an empty text for a missing attribute: a note without
            // w:type counts as normal, while one of type "separator" is passed over.
            if (*type && std::strcmp(type, "normal") != 0)
                continue;
            // Written ahead of the note, so that its first words do not run on from the text or
            // the note before it.
            LDocAdd(cursor, DOCTAG_PARAGRAPH_END);
            if (WalkBody(process, *note, cursor) != 0)
                return false;
        }
    }
    // Searched for as a substring because the names arrive with their folder, as in
    // "word/numbering.xml".
    if (std::strstr(partName, "numbering.xml"))
        for (const LXMLElement* top = document.children.head; top; top = top->next)
            if (Is(top, "w:numbering"))
                ReadNumbering(*top);
    if (std::strstr(partName, "styles.xml"))
        for (const LXMLElement* top = document.children.head; top; top = top->next)
            if (Is(top, "w:styles")) {
                ReadStyles(*top, cursor);
                break;
            }
    return true;
}

// The target is emptied first, so a null, empty or unknown id leaves it empty and not with an old
// value. Ids are compared with regard to case, and the first match ends the search.
void LDocxParser::GetRelationshipTarget(const char* id, LStringLongTemplate<char>& target) const
{
    target.Free();
    if (!id || !*id)
        return;
    for (const LXMLElement* top = relationships_.children.head; top; top = top->next) {
        if (!Is(top, "Relationships"))
            continue;
        for (const LXMLElement* r = top->children.head; r; r = r->next) {
            if (Is(r, "Relationship") && std::strcmp(Attr(*r, "Id"), id) == 0) {
                target.Append(Attr(*r, "Target"));
                return;
            }
        }
    }
}

// ---- Numbering definitions

void LDocxParser::ReadNumbering(const LXMLElement& numbering)
{
    // Two tables come out of this method. levels_ is a flat array with nine records for each
    // w:abstractNum, in the order they stand; numbering_ maps a w:numId to the place of its
    // definition. With two definitions levels_ has 18 records, and level 2 of the second is at 1 *
    // 9 + 2 = 11. ParseParProps uses the same formula, so both have to change together.
    uint64_t abstracts = 0;
    for (const LXMLElement* c = numbering.children.head; c; c = c->next)
        if (c->name && Hash(c) == H("w:abstractNum"))
            ++abstracts;
    levels_.assign(abstracts * 9, DocxLevel {});
    LMap<int, int> abstractIds;
    int ordinal = 0;
    for (const LXMLElement* a = numbering.children.head; a; a = a->next) {
        if (!a->name || Hash(a) != H("w:abstractNum"))
            continue;
        // The ids in the part need not start at 0 or run in order, hence this map from id to
        // place.
        abstractIds.SetValue(std::atoi(Attr(*a, "w:abstractNumId")), ordinal);
        int level = 0;
        for (const LXMLElement* l = a->children.head; l; l = l->next) {
            if (!l->name || Hash(l) != H("w:lvl"))
                continue;
            // Nine levels per definition: further ones are ignored, never written into the next.
            if (level > 8)
                break;
            DocxLevel& record = levels_[static_cast<size_t>(ordinal) * 9 + level];
            ++level;
            // Stays DOCLIST_OTHER for a level without w:numFmt, the same value an unlisted format
            // gets.
            int format = DOCLIST_OTHER;
            char text[260] = {};
            for (const LXMLElement* p = l->children.head; p; p = p->next) {
                if (!p->name)
                    continue;
                switch (Hash(p)) {
                case H("w:start"):
                    record.start = std::atoi(Attr(*p, "w:val"));
                    break;
                case H("w:lvlText"):
                    LDocSetShortText(text, Attr(*p, "w:val"));
                    break;
                case H("w:numFmt"):
                    switch (LDocxHash(Attr(*p, "w:val"))) {
                    case H("bullet"): format = DOCLIST_BULLET; break;
                    case H("decimal"): format = DOCLIST_DECIMAL; break;
                    case H("upperLetter"): format = DOCLIST_UPPER_LETTER; break;
                    case H("lowerLetter"): format = DOCLIST_LOWER_LETTER; break;
                    case H("none"): format = DOCLIST_NONE; break;
                    default: format = DOCLIST_OTHER; break;
                    }
                    break;
                case H("w:pPr"):
                    for (const LXMLElement* ind = p->children.head; ind; ind = ind->next)
                        if (Is(ind, "w:ind")) {
                            // w:left is in twentieths of a point, so 720 is half an inch. A value
                            // of 1440 gives 2, 719 gives 0, and a negative one ends up as 0.
                            int indent = std::atoi(Attr(*ind, "w:left")) / 720;
                            record.indent = indent < 0 ? 0 : indent;
                        }
                    break;
                default:
                    break;
                }
            }
            // A level of format "none" can still carry a text to show before the item, so it is
            // handed on as a bullet with that text. Without a text it stays DOCLIST_NONE.
            if (format == DOCLIST_NONE && text[0])
                format = DOCLIST_BULLET;
            record.format = format;
            // Copies all 260 bytes, so the text array of DocxLevel must not become smaller than
            // this buffer.
            std::memcpy(record.text, text, sizeof text);
        }
        // Counts on even for a definition without levels, which keeps the places in step with the
        // nine records reserved for each.
        ++ordinal;
    }
    // A second pass, because abstractIds has to be complete first. A w:num that names an unknown
    // definition gets no entry; a paragraph using it falls back to the list of its style or to a
    // plain decimal one.
    for (const LXMLElement* n = numbering.children.head; n; n = n->next) {
        if (!n->name || Hash(n) != H("w:num"))
            continue;
        int id = std::atoi(Attr(*n, "w:numId"));
        for (const LXMLElement* a = n->children.head; a; a = a->next) {
            if (!Is(a, "w:abstractNumId"))
                continue;
            const int* found = abstractIds.Find(std::atoi(Attr(*a, "w:val")));
            if (found && *found >= 0)
                numbering_.SetValue(id, *found);
        }
    }
}

// ---- Styles

void LDocxParser::ReadStyles(const LXMLElement& styles, LDocCursor& cursor)
{
    // The defaults go straight into the cursor, while the named styles wait in styles_ until a
    // paragraph asks for one through GetStyle.
    for (const LXMLElement* d = styles.children.head; d; d = d->next) {
        if (!Is(d, "w:docDefaults"))
            continue;
        for (const LXMLElement* r = d->children.head; r; r = r->next) {
            if (Is(r, "w:rPrDefault")) {
                const LXMLElement* props = Child(*r, "w:rPr");
                const LXMLElement* fonts = props ? Child(*props, "w:rFonts") : nullptr;
                if (fonts) {
                    // A w:rFonts that lacks these attributes, for example one that refers to theme
                    // fonts alone, gives Calibri.
                    AddFont(cursor, DOCTAG_DEFAULT_FONT, fonts->GetAttribute("w:ascii", "Calibri"),
                            fonts->GetAttribute("w:hAnsi", "Calibri"));
                    defaultFontSeen_ = true;
                }
            } else if (Is(r, "w:pPrDefault")) {
                const LXMLElement* props = Child(*r, "w:pPr");
                const LXMLElement* spacing = props ? Child(*props, "w:spacing") : nullptr;
                // Integer division drops the remainder: a w:line of 240 gives 12, one of 276 gives
                // 13. Styles and paragraphs convert their spacing in the same way.
                if (spacing && *Attr(*spacing, "w:line"))
                    LDocAddInt(cursor, DOCTAG_DEFAULT_LINE_SPACING, std::atoi(Attr(*spacing, "w:line")) / 20);
            }
        }
    }
    for (const LXMLElement* s = styles.children.head; s; s = s->next) {
        // Paragraphs refer to a style by its id, so one without an id could not be found and is
        // passed over.
        if (!Is(s, "w:style") || !*Attr(*s, "w:styleId"))
            continue;
        auto* style = new DocxStyle;
        LDocSetShortText(style->id, Attr(*s, "w:styleId"));
        if (std::strcmp(Attr(*s, "w:type"), "paragraph") == 0 && std::strcmp(Attr(*s, "w:default"), "1") == 0)
            LDocSetShortText(defaultParagraphStyle_, style->id);
        for (const LXMLElement* part = s->children.head; part; part = part->next) {
            if (Is(part, "w:rPr")) {
                for (const LXMLElement* p = part->children.head; p; p = p->next) {
                    if (!p->name)
                        continue;
                    switch (Hash(p)) {
                    case H("w:sz"): LDocSetShortText(style->size, Attr(*p, "w:val")); break;
                    case H("w:b"): style->bold = 1; break;
                    case H("w:i"): style->italic = 1; break;
                    case H("w:u"): style->underline = 1; break;
                    case H("w:rFonts"): LDocSetShortText(style->font, Attr(*p, "w:ascii")); break;
                    case H("w:color"): LDocSetShortText(style->color, Attr(*p, "w:val")); break;
                    default: break;
                    }
                }
            } else if (Is(part, "w:pPr")) {
                for (const LXMLElement* p = part->children.head; p; p = p->next) {
                    if (Is(p, "w:numPr")) {
                        for (const LXMLElement* n = p->children.head; n; n = n->next)
                            if (Is(n, "w:numId"))
                                style->numberingId = std::atoi(Attr(*n, "w:val"));
                    } else if (Is(p, "w:jc")) {
                        LDocSetShortText(style->alignment, Attr(*p, "w:val"));
                    } else if (Is(p, "w:shd")) {
                        LDocSetShortText(style->shading, Attr(*p, "w:fill"));
                    } else if (Is(p, "w:spacing") && *Attr(*p, "w:line")) {
                        style->lineSpacing = std::atoi(Attr(*p, "w:line")) / 20;
                    }
                }
            }
        }
        // From here on the list holds the pointer. New styles go in at the head, so of two styles
        // with the same id GetStyle finds the later one.
        styles_.AddHead(style);
    }
}

// Ids are compared without regard to case. The caller gets a copy whose next link is cleared, so
// that it does not lead into the list. On false *style keeps what it held.
bool LDocxParser::GetStyle(const char* id, DocxStyle* style) const
{
    if (!id || !*id)
        return false;
    for (const DocxStyle* s = styles_.head; s; s = s->next) {
        if (strcasecmp(s->id, id) == 0) {
            *style = *s;
            style->next = nullptr;
            return true;
        }
    }
    return false;
}

// Writes the opening tags of a style and notes them in flags: font and size for the caller,
// alignment, colour and line spacing in members. EndParagraph reads these flags to write the
// matching resets, so a format added here needs a flag and a reset there too.
void LDocxParser::MakeXMLtagsFromStyle(const DocxStyle& style, bool& bold, bool& italic, bool& underline, bool& font,
                                       bool& size, LDocCursor& cursor)
{
    if (style.alignment[0]) {
        LDocAdd(cursor, AlignmentTag(style.alignment));
        alignmentSet_ = true;
    }
    if (style.font[0]) {
        AddFont(cursor, DOCTAG_FONT, LDocNormalizeFontName(style.font), LDocNormalizeFontName(style.font));
        font = true;
    }
    if (style.size[0]) {
        AddFontSize(cursor, style.size);
        size = true;
    }
    if (style.color[0]) {
        AddColor(cursor, DOCTAG_COLOR, style.color);
        styleColorActive_ = true;
    }
    if (style.lineSpacing > 0) {
        LDocAddInt(cursor, DOCTAG_LINE_SPACING, style.lineSpacing);
        // The first flag speaks of this paragraph, the second of the output so far and lasts from
        // one paragraph to the next. EndParagraph resets the spacing when it is active but the
        // paragraph has set none.
        lineSpacingSet_ = lineSpacingActive_ = true;
    }
    // A style turns its formats on; one it lacks leaves the current state as it is.
    TurnFormat(cursor, bold, bold || style.bold, DOCTAG_BOLD_ON);
    TurnFormat(cursor, italic, italic || style.italic, DOCTAG_ITALIC_ON);
    TurnFormat(cursor, underline, underline || style.underline, DOCTAG_UNDERLINE_ON);
}
