// DOCX runs (formatting as state changes that end back in the paragraph style's, text, breaks,
// symbols) and the pictures in them: DrawingML drawings, legacy VML shapes and objects.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ldocxcommon.h"

using namespace ldocx;

namespace {

// Turns one DOCX run into document elements appended to a cursor. ParseRunElement walks the run's
// children in order: properties become on, off and value tags, text and breaks become content, and
// at the end the formatting is brought back to the paragraph style it was given. Pictures go
// through ParseDrawingElement, ParseGraphicElement or ParseObject, which work out a size in inches
// and a package part and hand both to AddPackageImage. What must outlast a run, such as a pending
// page break or an active style colour, is kept in parser members, so runs have to be parsed in
// document order. A non-zero result means the process was asked to stop.
const char* HighlightColor(const char* value)
{
    switch (LDocxHash(value)) {
    case H("black"): return "000000";
    case H("blue"): return "0000FF";
    case H("cyan"): return "00FFFF";
    case H("green"): return "00FF00";
    case H("magenta"): return "FF00FF";
    case H("red"): return "FF0000";
    case H("yellow"): return "FFFF00";
    case H("darkBlue"): return "000077";
    case H("darkCyan"): return "007777";
    case H("darkGreen"): return "007700";
    case H("darkMagenta"): return "770077";
    case H("darkRed"): return "770000";
    case H("darkYellow"): return "777700";
    case H("darkGray"): return "777777";
    default: return "AAAAAA";
    }
}

// Black or white text, whichever reads better on the fill's colour.
const char* ContrastColor(const char* fill)
{
    // An "x" restarts the count, so "0xFF8000" is read as "FF8000". Characters after the sixth
    // digit are not looked at.
    char digits[7] = "000000";
    int n = 0;
    for (const char* p = fill; *p && n < 6; ++p) {
        if (*p == 'x' || *p == 'X') {
            n = 0;
            continue;
        }
        digits[n++] = *p;
    }
    // A short value is filled up with zeros on the right: "FF8" becomes "FF8000".
    for (int i = n; i < 6; ++i)
        digits[i] = '0';
    auto byte = [&](int at) {
        char two[3] = {digits[at], digits[at + 1], 0};
        return static_cast<int>(std::strtol(two, nullptr, 16));
    };
    // The weights add up to 1024, so the shift by 10 divides them out again, and the 512 rounds.
    // "FFFF00" gives (255 * 306 + 255 * 601 + 512) >> 10 = 226, above half of 255, hence black
    // text; "0000FF" gives 29, hence white.
    int luma = (byte(0) * 306 + byte(2) * 601 + byte(4) * 117 + 512) >> 10;
    return luma / 255.0 > 0.5 ? "000000" : "FFFFFF";
}

// The number after "name:" in a VML style, 0 when it is not there.
double StyleNumber(const char* style, const char* name)
{
    // The name has to include its colon, as the number is read right behind it. strtod stops at
    // the unit, so "width:108pt" gives 108 and the unit is not looked at.
    const char* p = std::strstr(style, name);
    return p ? std::strtod(p + std::strlen(name), nullptr) : 0;
}

// Rejects signs, blanks, decimal points and the empty string, which is also what a missing
// attribute reads as.
bool Digits(const char* s)
{
    if (!*s)
        return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9')
            return false;
    return true;
}

}  // namespace

// Emits formatting as changes against a known state: the locals start with the style's formatting,
// follow what the run's properties switch, and the block after the loop adds whatever leads back.
// A null style counts as one without bold, italic, underline, font, size or colour. The non-zero
// returns skip that closing block, so after a stop the elements added so far may leave formatting
// switched on.
int LDocxParser::ParseRunElement(LProcessInterface& process, const LXMLElement& run, LDocCursor& cursor,
                                 const DocxStyle* style)
{
    if (!run.name && !run.text)
        return 0;
    // These mirror what is in force at the cursor, and TurnFormat compares with them. The
    // paragraph style's own tags are expected to be in force already when the run starts.
    bool bold = style && style->bold, italic = style && style->italic, underline = style && style->underline;
    // Bit 1: reset before the run's own value; bit 0: restore the style's at the end.
    int fontFlag = style && style->font[0] ? 2 : 0;
    // Same two bits as fontFlag. Starting at 2 means the style's size is in force and the first
    // w:rPr has to reset it; a run without properties leaves it alone and restores nothing.
    int sizeFlag = style && style->size[0] ? 2 : 0;
    bool backgroundSet = false, colorSet = false, styleColorReset = false;
    char lastFill[260] = {};
    for (const LXMLElement* c = run.children.head; c; c = c->next) {
        if (!c->name)
            continue;
        switch (Hash(c)) {
        case H("w:rPr"):
            if (fontFlag & 2) {
                LDocAdd(cursor, DOCTAG_FONT_RESET);
                // -3 has bit 0 set and bit 1 clear: the style's font has been taken away and must
                // come back at the end, but another w:rPr need not reset again unless the run has
                // set a font, which makes the flag 3.
                fontFlag = -3;
            }
            if (sizeFlag & 2) {
                LDocAdd(cursor, DOCTAG_FONT_SIZE_RESET);
                sizeFlag = -3;
            }
            // The style's colour may have been switched on before this run, hence the member. It
            // is ended here, before the run's own w:color is read, and styleColorReset has the end
            // of the run bring it back.
            if (styleColorActive_) {
                LDocAdd(cursor, DOCTAG_COLOR_RESET);
                styleColorActive_ = false;
                styleColorReset = true;
            }
            // w:vertAlign sets this flag and the end of a run does not clear it, so a superscript
            // left from an earlier run is ended here, before the new properties may set another
            // position.
            if (verticalActive_) {
                LDocAddInt(cursor, DOCTAG_VERTICAL_POSITION, 0);
                verticalActive_ = false;
            }
            // The fill of an earlier w:rPr must not decide the contrast colour of this one.
            lastFill[0] = 0;
            for (const LXMLElement* p = c->children.head; p; p = p->next) {
                if (!p->name)
                    continue;
                const char* value = Attr(*p, "w:val");
                // An on/off property without a value is on, as a bare w:b is. "0" and "false"
                // switch it off, which gives the off tag when the paragraph style had it on.
                bool on = !*value || std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0;
                switch (Hash(p)) {
                case H("w:sz"):
                    if (*value) {
                        // The value goes on unchanged, as text: w:sz counts half-points, and "24"
                        // stays "24".
                        AddFontSize(cursor, value);
                        // Both bits: a second w:rPr in this run would reset the size first, and
                        // the end of the run undoes it.
                        sizeFlag = 3;
                    }
                    break;
                case H("w:b"):
                    TurnFormat(cursor, bold, on, DOCTAG_BOLD_ON);
                    break;
                case H("w:i"):
                    TurnFormat(cursor, italic, on, DOCTAG_ITALIC_ON);
                    break;
                case H("w:u"):
                    // A value other than "none" switches the same underline on, whatever line it
                    // asks for, and so does a missing value.
                    TurnFormat(cursor, underline, std::strcmp(value, "none") != 0, DOCTAG_UNDERLINE_ON);
                    break;
                case H("w:rStyle"): {
                    DocxStyle character;
                    // A style that is not found leaves the run as it is. font and size report
                    // whether the character style brought its own, since the end of the run then
                    // has to undo those too.
                    if (GetStyle(value, &character)) {
                        bool font = false, size = false;
                        MakeXMLtagsFromStyle(character, bold, italic, underline, font, size, cursor);
                        if (font)
                            fontFlag = 3;
                        if (size)
                            sizeFlag = 3;
                    }
                    break;
                }
                case H("w:vertAlign"):
                    if (*value) {
                        LDocAddInt(cursor, DOCTAG_VERTICAL_POSITION,
                                   std::strcmp(value, "superscript") == 0 ? 1
                                   : std::strcmp(value, "subscript") == 0 ? 2
                                                                           : 0);
                        // Set for "baseline" as well, which costs no more than an extra position 0
                        // at the next w:rPr.
                        verticalActive_ = true;
                    }
                    break;
                case H("w:rFonts"): {
                    const char* ascii = Attr(*p, "w:ascii");
                    const char* hAnsi = Attr(*p, "w:hAnsi");
                    // Neither name is there when w:rFonts gives just theme fonts, for example. If
                    // a default font was seen, its tag is used, and -3 asks for a restore at the
                    // end without a reset before it; otherwise Calibri stands in.
                    if (!*ascii && !*hAnsi) {
                        if (defaultFontSeen_) {
                            LDocAdd(cursor, DOCTAG_FONT_DEFAULT);
                            fontFlag = -3;
                        } else {
                            AddFont(cursor, DOCTAG_FONT, "Calibri", "Calibri");
                            fontFlag = 3;
                        }
                    } else {
                        // One of the two names is enough to get here; the other may be empty.
                        AddFont(cursor, DOCTAG_FONT, LDocNormalizeFontName(ascii), LDocNormalizeFontName(hAnsi));
                        fontFlag = 3;
                    }
                    break;
                }
                case H("w:color"):
                    if (*value) {
                        AddColor(cursor, DOCTAG_COLOR, value);
                        colorSet = true;
                    }
                    break;
                case H("w:highlight"): {
                    const char* color = HighlightColor(value);
                    AddColor(cursor, DOCTAG_HIGHLIGHT, color);
                    // Kept so that a later w:shd with an automatic colour contrasts with the
                    // highlight, which is what lies behind the text.
                    LDocSetShortText(lastFill, color);
                    backgroundSet = true;
                    break;
                }
                case H("w:shd"): {
                    const char* fill = Attr(*p, "w:fill");
                    // A highlight or fill already set wins over this fill, and the fill "auto"
                    // stands for no particular colour.
                    if (!backgroundSet && *fill && std::strcmp(fill, "auto") != 0) {
                        LDocSetShortText(lastFill, fill);
                        AddColor(cursor, DOCTAG_BACKGROUND, fill);
                        backgroundSet = true;
                    }
                    const char* color = Attr(*p, "w:color");
                    if (std::strcmp(color, "auto") == 0) {
                        // Without a known fill there is nothing to contrast with, and the text
                        // colour stays. Over "000077" the luma is (119 * 117 + 512) >> 10 = 14, so
                        // the text becomes white.
                        if (lastFill[0]) {
                            AddColor(cursor, DOCTAG_COLOR, ContrastColor(lastFill));
                            colorSet = true;
                        }
                    } else if (*color) {
                        AddColor(cursor, DOCTAG_COLOR, color);
                        colorSet = true;
                    }
                    break;
                }
                default:
                    break;
                }
            }
            break;
        case H("w:t"): {
            const char* text = c->GetText();
            if (!*text && c->children.head)
                text = c->children.head->GetText();  // a character-data section
            size_t n = std::strlen(text);
            // Empty text must not touch the two flags, which describe the last text really added,
            // and text[n - 1] needs at least one character.
            if (n) {
                LDocAddText(cursor, text, n);
                textSeen_ = true;
                textEndedLine_ = text[n - 1] == '\r' || text[n - 1] == '\n';
            }
            break;
        }
        case H("w:tab"):
            LDocAdd(cursor, DOCTAG_TAB);
            break;
        case H("w:br"):
            switch (LDocxHash(c->GetAttribute("w:type", "textWrapping"))) {
            case H("page"):
                LDocAdd(cursor, DOCTAG_PAGE_BREAK);
                // A member, because the rendered break that belongs to this one can follow in a
                // later run.
                pageBreakPending_ = true;
                break;
            case H("column"):
                LDocAdd(cursor, DOCTAG_COLUMN_BREAK);
                break;
            default:
                LDocAdd(cursor, DOCTAG_LINE_BREAK);
                break;
            }
            break;
        case H("w:cr"):
            LDocAdd(cursor, DOCTAG_LINE_BREAK);
            break;
        // Word's record of where a page ended when it last laid out the document. The first one
        // after an explicit page break marks that same break, so it just clears the flag;
        // otherwise it adds a break, except in a continuous section.
        case H("w:lastRenderedPageBreak"):
            if (pageBreakPending_)
                pageBreakPending_ = false;
            else if (!continuousSection_)
                LDocAdd(cursor, DOCTAG_PAGE_BREAK);
            break;
        case H("w:sym"):
            // A symbol is a character code within a given font, so one without the other is
            // dropped.
            if (*Attr(*c, "w:font") && *Attr(*c, "w:char")) {
                auto* data = new LDocElementDataSymbol;
                LDocSetShortText(data->font, Attr(*c, "w:font"));
                LDocSetShortText(data->character, Attr(*c, "w:char"));
                cursor.Add(new LDocElement(DOCTAG_SYMBOL, data));
            }
            break;
        case H("w:drawing"):
        case H("w:pict"):
            // 0 and 1 are the alignment and placement a picture keeps unless an anchor inside
            // changes them.
            if (int rc = ParseDrawingElement(process, *c, 0, 1, cursor))
                return rc;
            break;
        case H("w:object"):
            ParseObject(process, *c, cursor);
            break;
        default:
            break;
        }
        if (process.IsToStop())
            return 1;
    }
    // One reset serves highlight and shading alike, as backgroundSet stands for either.
    if (backgroundSet)
        LDocAdd(cursor, DOCTAG_BACKGROUND_RESET);
    // Has to come before the style's colour is added below, or the reset would follow the colour
    // just restored.
    if (colorSet)
        LDocAdd(cursor, DOCTAG_COLOR_RESET);
    // Restored if this run took it away; a run without properties has left it in force.
    if (style && styleColorReset && style->color[0]) {
        AddColor(cursor, DOCTAG_COLOR, style->color);
        styleColorActive_ = true;
    }
    // With a bold style and a w:b of "0", bold is false here and the on tag is added. Where the
    // run already ends in the style's state, TurnFormat adds nothing.
    TurnFormat(cursor, bold, style && style->bold, DOCTAG_BOLD_ON);
    TurnFormat(cursor, italic, style && style->italic, DOCTAG_ITALIC_ON);
    TurnFormat(cursor, underline, style && style->underline, DOCTAG_UNDERLINE_ON);
    // Bit 0 is set in 3 and in -3. A style with a font of its own gets that font set again;
    // without one a reset is enough.
    if (fontFlag & 1) {
        if (style && style->font[0])
            AddFont(cursor, DOCTAG_FONT, LDocNormalizeFontName(style->font), LDocNormalizeFontName(style->font));
        else
            LDocAdd(cursor, DOCTAG_FONT_RESET);
    }
    if (sizeFlag & 1) {
        if (style && style->size[0])
            AddFontSize(cursor, style->size);
        else
            LDocAdd(cursor, DOCTAG_FONT_SIZE_RESET);
    }
    return 0;
}

// Adds the pictures of an embedded object that is drawn with v:rect. Both original sizes must be
// plain digits, or the object is skipped even if its rectangles state their own size. They are in
// twentieths of a point, 1440 to the inch, so "2880" gives 2 inches.
void LDocxParser::ParseObject(LProcessInterface& process, const LXMLElement& object, LDocCursor& cursor)
{
    const char* dxa = Attr(object, "w:dxaOrig");
    const char* dya = Attr(object, "w:dyaOrig");
    if (!Digits(dxa) || !Digits(dya))
        return;
    double defaultWidth = std::atof(dxa) / 1440, defaultHeight = std::atof(dya) / 1440;
    for (const LXMLElement* rect = object.children.head; rect; rect = rect->next) {
        if (!Is(rect, "v:rect") || !*Attr(*rect, "style"))
            continue;
        const char* style = Attr(*rect, "style");
        // A size in the style is taken as points, 72 to the inch: "width:108pt" gives 1.5. Width
        // and height fall back to the object's size independently of each other.
        double width = std::strstr(style, "width:") ? StyleNumber(style, "width:") / 72 : defaultWidth;
        double height = std::strstr(style, "height:") ? StyleNumber(style, "height:") / 72 : defaultHeight;
        // The first v:imagedata whose relationship leads to a target is used and the rest of this
        // rectangle is left alone. The outer loop goes on, so a further v:rect can add a picture
        // of its own.
        for (const LXMLElement* data = rect->children.head; data; data = data->next) {
            if (!Is(data, "v:imagedata"))
                continue;
            LStringLongTemplate<char> target;
            GetRelationshipTarget(Attr(*data, "r:id"), target);
            if (!target.len)
                continue;
            // Relationship targets are relative to the folder of the document part, "word", and
            // have to become part names first.
            AddPackageImage(process, LZipResolvePartName("word", target.c_str()).c_str(), width, height, 0, 1, cursor);
            break;
        }
    }
}

// The common end of the picture paths; width and height are in inches. A picture without a part
// name or one that fails to load adds nothing, and as no result is returned, the run carries on
// without it.
void LDocxParser::AddPackageImage(LProcessInterface& process, const char* partName, double width, double height,
                                  int alignment, int placement, LDocCursor& cursor)
{
    if (!*partName)
        return;
    LProcessInterfaceSubProcess sub(process, position_, 0);
    LSizedArray<unsigned char> bytes;
    int32_t codec = -1;
    if (LoadPackageImage(sub, partName, bytes, codec) != LProcessResultDone)
        return;
    // Created after loading has succeeded, so the early returns above have nothing to release.
    auto* image = new LDocElementImage;
    image->width = width;
    image->height = height;
    image->alignment = alignment;
    image->placement = placement;
    std::snprintf(image->fileType, sizeof image->fileType, "%s", LImageCodecExtension(codec));
    // The buffer moves into the image, so bytes must not be read after this.
    image->bytes = std::move(bytes);
    cursor.Add(new LDocElement(DOCTAG_IMAGE, image));
}

// Calls itself for the wp:inline and wp:anchor wrappers, passing the layout down, until it meets
// a:graphic or v:shape. cx and cy belong to one level, so wp:extent has to come before a:graphic
// among the same siblings; otherwise the picture gets size 0.
int LDocxParser::ParseDrawingElement(LProcessInterface& process, const LXMLElement& drawing, int alignment,
                                     int placement, LDocCursor& cursor)
{
    long long cx = 0, cy = 0;
    for (const LXMLElement* c = drawing.children.head; c; c = c->next) {
        if (!c->name)
            continue;
        int rc = 0;
        switch (Hash(c)) {
        case H("wp:inline"):
            rc = ParseDrawingElement(process, *c, alignment, 1, cursor);
            break;
        case H("wp:anchor"): {
            int align = alignment, place = placement;
            // An anchor aligned within its column gets a layout of its own: alignment 1 left, 2
            // right, 3 centre. One placed by an offset, or relative to something else, keeps the
            // caller's values.
            const LXMLElement* position = Child(*c, "wp:positionH");
            if (position && std::strcmp(Attr(*position, "relativeFrom"), "column") == 0) {
                if (const LXMLElement* a = Child(*position, "wp:align")) {
                    const char* text = a->GetText();
                    if (std::strcmp(text, "left") == 0)
                        align = 1;
                    else if (std::strcmp(text, "right") == 0)
                        align = 2;
                    else if (std::strcmp(text, "center") == 0)
                        align = 3;
                    // Also set when the text is none of the three words; the caller's alignment
                    // then stays.
                    place = 2;
                }
            }
            rc = ParseDrawingElement(process, *c, align, place, cursor);
            break;
        }
        case H("wp:extent"):
            // These units go 914400 to the inch, and ParseGraphicElement divides by that. A
            // missing attribute reads as "" and gives 0.
            cx = std::strtoll(Attr(*c, "cx"), nullptr, 10);
            cy = std::strtoll(Attr(*c, "cy"), nullptr, 10);
            break;
        case H("a:graphic"):
            rc = ParseGraphicElement(process, *c, alignment, placement, cursor, cx, cy);
            break;
        case H("v:shape"): {
            // A shape whose style lacks a size gets 0 for it.
            const char* style = Attr(*c, "style");
            // Whole points, as strtol stops at a decimal point or unit: "width:99.75pt" gives 99,
            // then 99 / 72.0 = 1.375 inches. The 6 and 7 are the lengths of "width:" and
            // "height:".
            long width = std::strstr(style, "width:") ? std::strtol(std::strstr(style, "width:") + 6, nullptr, 10) : 0;
            long height =
                std::strstr(style, "height:") ? std::strtol(std::strstr(style, "height:") + 7, nullptr, 10) : 0;
            ++pictureCounter_;
            char pattern[64];
            // The picture is found by its number among the package's files, not through a
            // relationship. The dot at the end keeps number 1 from matching "media/image12.png".
            std::snprintf(pattern, sizeof pattern, "media/image%d.", pictureCounter_);
            for (const std::string& file : files_)
                if (file.find(pattern) != std::string::npos)
                    AddPackageImage(process, file.c_str(), width / 72.0, height / 72.0, alignment, placement, cursor);
            cx = width;
            cy = height;
            break;
        }
        default:
            break;
        }
        if (rc != 0)
            return rc;
        if (process.IsToStop())
            return 1;
    }
    return 0;
}

// Descends through a:graphicData and pic:pic to pic:blipFill, carrying size and layout along
// unchanged. Content that is no picture, such as a chart, matches no case and adds nothing.
int LDocxParser::ParseGraphicElement(LProcessInterface& process, const LXMLElement& graphic, int alignment,
                                     int placement, LDocCursor& cursor, long long cx, long long cy)
{
    for (const LXMLElement* c = graphic.children.head; c; c = c->next) {
        if (!c->name)
            continue;
        int rc = 0;
        switch (Hash(c)) {
        case H("a:graphicData"):
        case H("pic:pic"):
        case H("pic:nvPicPr"):
            rc = ParseGraphicElement(process, *c, alignment, placement, cursor, cx, cy);
            break;
        case H("pic:blipFill"): {
            const LXMLElement* blip = Child(*c, "a:blip");
            const char* id = blip ? Attr(*blip, "r:embed") : "";
            // r:embed names a picture stored in the package; a blip without it, for instance one
            // that just links to a file, is passed over.
            if (*id) {
                LStringLongTemplate<char> target;
                GetRelationshipTarget(id, target);
                // 1828800 units become 1828800 / 914400.0 = 2 inches; the floating-point divisor
                // keeps fractions of an inch.
                AddPackageImage(process, LZipResolvePartName("word", target.c_str()).c_str(), cx / 914400.0,
                                cy / 914400.0, alignment, placement, cursor);
            }
            break;
        }
        default:
            break;
        }
        if (rc != 0)
            return rc;
        if (process.IsToStop())
            return 1;
    }
    return 0;
}
