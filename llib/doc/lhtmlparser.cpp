// The HTML reader's walk: the element dispatch, hidden elements, text runs, the style stack,
// paragraphs, blocks, inline tags, fonts, links, style sheets, lists and tables.
#include <llib/doc/lhtml.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <unordered_map>
#include <vector>

#include <llib/core/lfile.h>
#include <llib/core/lfilebytes.h>
#include <llib/doc/ldocloaders.h>

// Walks the tokens of a page once and writes the document's elements through a cursor.
// ParseHtmlFile loads the bytes, ParseHtmlBytes tokenizes them, and Walk::Run sends tags to their
// handlers and text to TextRun. The handlers share the walk's state: a style stack that can emit
// property changes on push and pop, an element path for style sheet lookups, a table processor
// that closes what is still open, and flags that delay paragraph ends and track open words. Style
// sheets are read during the same walk, so their rules count only for what follows them.
uint32_t LHtmlHashName(const char* name)
{
    uint32_t h = 0;
    for (const char* p = name; p && *p; ++p) {
        // The cast fixes how bytes of 0x80 and more are added, whatever the sign of plain char:
        // 0xE9 counts as -23. Changing it would change the hash of names with such bytes. Null and
        // the empty name both give 0.
        h += uint32_t(int32_t(static_cast<signed char>(*p)));
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

// A real path inside folder (both resolved through symbolic links), naming a regular file.
bool LHtmlIsRegularFileInside(const char* path, const char* folder)
{
    if (!path || !*path || !folder || !*folder)
        return false;
    char realFile[PATH_MAX], realFolder[PATH_MAX];
    // Both paths must exist for realpath to succeed. Links and ".." are gone from the results, so
    // the comparison below sees where the file really lies and not how the page spelled it.
    if (!::realpath(path, realFile) || !::realpath(folder, realFolder))
        return false;
    struct stat st {};
    if (::stat(realFile, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size_t n = std::strlen(realFolder);
    // The root folder already ends in the slash that the test below looks for behind the folder
    // name, so it needs its own answer.
    if (n == 1 && realFolder[0] == '/')
        return true;
    // The slash after the prefix keeps out neighbours whose name only begins alike: with folder
    // "/home/doc", the file "/home/docs/a.png" has an 's' at that place and is refused.
    return std::strncmp(realFile, realFolder, n) == 0 && realFile[n] == '/';
}

// ---- Element path

void LHtmlElementPath::OpenElement(const char* name, LStringLongTemplate<char>& id, LStringLongTemplate<char>& cls)
{
    // Past the limit an element is only counted. Its id and class are freed all the same, so the
    // caller's strings are given up on both ways, and CloseElement later takes the same number of
    // closings off the count.
    if (depth >= kMaxDepth) {
        ++overflow;
        id.Free();
        cls.Free();
        return;
    }
    auto* item = new LCSSSelectorItem;
    item->element = name;
    item->id = std::move(id);
    item->cls = std::move(cls);
    AddHead(item);
    ++depth;
}

void LHtmlElementPath::CloseElement(const char* name)
{
    if (overflow > 0) {
        --overflow;
        return;
    }
    LCSSSelectorItem* found = nullptr;
    // The search runs from the innermost element outwards. Elements left open inside the match are
    // removed with it: in div, ul, a, closing "ul" drops a and ul and keeps div. A closing tag
    // without a match changes nothing.
    for (LCSSSelectorItem* p = head; p; p = p->next) {
        if (std::strcmp(p->element, name) == 0) {
            found = p;
            break;
        }
    }
    if (!found)
        return;
    while (head != found) {
        LCSSSelectorItem* p = head;
        head = p->next;
        delete p;
        --depth;
    }
    head = found->next;
    delete found;
    --depth;
}

// ---- Style stack

LHtmlElementStyle::LHtmlElementStyle(const char* elementName)
{
    LDocSetShortText(name, elementName);
    props.lineSpacing.value = LDocLineSpacing{1, 1.0f};
}

namespace {

// PushStyle merges with this, and PopStyle goes back with RollbackParagraph. Both name the same
// properties one by one, so a new property has to be added to both, or it would be set by an
// element and not be restored at its end.
void MergeParagraph(LDocParagraphProperties& into, const LDocParagraphProperties& from)
{
    into.alignment.MergeFrom(from.alignment);
    into.lineSpacing.MergeFrom(from.lineSpacing);
    into.unusedFloat1.MergeFrom(from.unusedFloat1);
    into.unusedFloat2.MergeFrom(from.unusedFloat2);
    into.background.MergeFrom(from.background);
    into.character.Merge(from.character);
}

void RollbackParagraph(LDocParagraphProperties& work, const LDocParagraphProperties& to)
{
    work.alignment.RollbackTo(to.alignment);
    work.lineSpacing.RollbackTo(to.lineSpacing);
    work.unusedFloat1.RollbackTo(to.unusedFloat1);
    work.unusedFloat2.RollbackTo(to.unusedFloat2);
    work.background.RollbackTo(to.background);
    work.character.RollbackTo(to.character);
}

// A fresh property set as the element handlers start from: nothing has a value.
LDocParagraphProperties FreshProperties()
{
    LDocParagraphProperties p;
    p.lineSpacing.value = LDocLineSpacing{1, 1.0f};
    return p;
}

template <class T>
void TakeMarked(LDocFlaggedProperty<T>& into, const LDocFlaggedProperty<T>& from)
{
    if (from.HasValue()) {
        into.value = from.value;
        // The flags are written directly, so a value taken from another element counts as changed
        // here even if that element had it settled long ago. The output that follows can then emit
        // it again.
        into.flags = LDocFlaggedProperty<T>::kHasValue | LDocFlaggedProperty<T>::kChanged;
    }
}

// What a cell inherits from its row, and what a paragraph re-emits after a table.
void TakeInherited(LDocParagraphProperties& into, const LDocParagraphProperties& from)
{
    TakeMarked(into.alignment, from.alignment);
    TakeMarked(into.lineSpacing, from.lineSpacing);
    TakeMarked(into.unusedFloat1, from.unusedFloat1);
    TakeMarked(into.unusedFloat2, from.unusedFloat2);
    if (from.background.HasValue())
        into.background.Set(from.background.value);
    into.character.Merge(from.character);
}

}  // namespace

LHtmlStyleStack::LHtmlStyleStack()
{
    // The properties in force outside all elements. PopStyle rolls back to them when the last
    // entry leaves the stack, so they need real values for alignment (0, left) and size (12).
    base.lineSpacing.value = LDocLineSpacing{1, 1.0f};
    base.alignment.Set(0);
    base.character.size.Set(12.0f);
}

void LHtmlStyleStack::Clear()
{
    while (top) {
        LHtmlElementStyle* e = top;
        top = e->next;
        delete e;
    }
    depth = 0;
    overflow = 0;
}

LHtmlElementStyle* LHtmlStyleStack::Find(const char* name) const
{
    for (LHtmlElementStyle* e = top; e; e = e->next)
        if (std::strcmp(e->name, name) == 0)
            return e;
    return nullptr;
}

void LHtmlStyleStack::PushStyle(const char* name, const LDocParagraphProperties& props, LDocCursor& out, bool output)
{
    // Paragraphs do not nest: a new p ends the one still open, as pages often leave out the
    // closing tag. This comes before the depth test, since the pop can make room.
    if (std::strcmp(name, "p") == 0)
        PopStyle("p", out, output);
    if (depth >= kMaxDepth) {
        ++overflow;
        return;
    }
    auto* e = new LHtmlElementStyle(name);
    // The enclosing style goes in first and the element's own second, so an entry holds the
    // complete state inside its element. Find and PopStyle rely on that and look at one entry
    // instead of adding up the stack.
    if (top)
        MergeParagraph(e->props, top->props);
    MergeParagraph(e->props, props);
    if (output)
        e->props.OutputTags(out, true);
    e->next = top;
    top = e;
    ++depth;
}

void LHtmlStyleStack::PopStyle(const char* name, LDocCursor& out, bool output)
{
    if (overflow > 0) {
        --overflow;
        return;
    }
    if (*name == '/')
        ++name;
    // Only the end of a paragraph may pass over other entries to find a p. In a div that holds an
    // open p, a closing div meets the p first and is ignored, while a closing p also removes a
    // span or font left open inside it.
    const bool isP = std::strcmp(name, "p") == 0;
    LHtmlElementStyle* found = nullptr;
    for (LHtmlElementStyle* e = top; e; e = e->next) {
        if (std::strcmp(e->name, name) == 0) {
            found = e;
            break;
        }
        // A closing tag cannot reach beyond the innermost open paragraph.
        if (!isP && std::strcmp(e->name, "p") == 0)
            return;
    }
    if (!found)
        return;
    // The state in force is that of the top entry, not of the one being closed, because inner
    // elements may still be open. It is rolled back in one step to the entry below the match, or
    // to base, and the difference is emitted before the entries are deleted.
    LDocParagraphProperties work = top->props;
    work.unused = LDocFlaggedProperty<int>{};
    RollbackParagraph(work, found->next ? found->next->props : base);
    if (output)
        work.OutputTags(out, true);
    LHtmlElementStyle* stop = found->next;
    while (top != stop) {
        LHtmlElementStyle* e = top;
        top = e->next;
        delete e;
        --depth;
    }
}

// ---- Tables

void LHtmlTableParsingProcessor::StartTable(LDocCursor& out)
{
    // Tables are kept flat: a table that starts inside another ends the outer one first. depth is
    // therefore 0 or 1, and the other methods use it only to ask whether a table is open.
    if (depth > 0)
        EndTable(out);
    ++depth;
    LDocAdd(out, DOCTAG_TABLE_START);
    rowOpen = cellOpen = false;
}

void LHtmlTableParsingProcessor::EndTable(LDocCursor& out)
{
    if (depth == 0)
        return;
    // Closing runs from the inside out: EndRow ends an open cell before the row, and the row ends
    // before the table. The end tags a page leaves out are supplied this way.
    if (rowOpen)
        EndRow(out);
    --depth;
    LDocAdd(out, DOCTAG_TABLE_END);
    rowOpen = cellOpen = false;
}

void LHtmlTableParsingProcessor::StartRow(LDocCursor& out)
{
    if (depth == 0)
        return;
    if (rowOpen)
        EndRow(out);
    LDocAdd(out, DOCTAG_ROW_START);
    rowOpen = true;
}

void LHtmlTableParsingProcessor::EndRow(LDocCursor& out)
{
    if (depth == 0)
        return;
    if (cellOpen)
        EndColumn(out);
    LDocAdd(out, DOCTAG_ROW_END);
    rowOpen = false;
}

// Takes over width, which may be null: outside a table it is deleted, otherwise it goes into the
// cell's element. A cell still open is ended and a missing row is started, so td tags without
// their closing tags or without a tr still give a proper row.
void LHtmlTableParsingProcessor::StartColumn(LDocElementDataTableCellWidth* width, LDocCursor& out)
{
    if (depth == 0) {
        delete width;
        return;
    }
    if (cellOpen)
        EndColumn(out);
    if (!rowOpen)
        StartRow(out);
    out.Add(new LDocElement(DOCTAG_CELL_START, width));
    cellOpen = true;
}

void LHtmlTableParsingProcessor::EndColumn(LDocCursor& out)
{
    if (depth == 0)
        return;
    LDocAdd(out, DOCTAG_CELL_END);
    cellOpen = false;
}

void LHtmlParser::NormalizeTableRowWidth(LList<LDocElement>& elements)
{
    LDocElement* rowStart = nullptr;
    double sum = 0;
    for (LDocElement* e = elements.head; e; e = e->next) {
        if (e->tag == DOCTAG_ROW_START) {
            rowStart = e;
            sum = 0;
        } else if (!rowStart) {
            continue;
        } else if (e->tag == DOCTAG_CELL_START) {
            auto* w = dynamic_cast<LDocElementDataTableCellWidth*>(e->data);
            if (!w || w->unit != 1) {
                rowStart = nullptr;  // the row is left as it is
                continue;
            }
            sum += w->width;
        } else if (e->tag == DOCTAG_ROW_END) {
            if (sum > 0 && std::fabs(sum - 1.0) > DBL_EPSILON) {
                // The row is gone through again only when each of its cells passed the test above,
                // which is why the cast needs no check here.
                for (LDocElement* c = rowStart; c != e; c = c->next)
                    if (c->tag == DOCTAG_CELL_START)
                        static_cast<LDocElementDataTableCellWidth*>(c->data)->width *= 1.0 / sum;
            }
            rowStart = nullptr;
        }
    }
}

// ---- The walk

namespace {

// The order carries meaning. IsFirstLevel takes the range from E_HTML to E_IMG, and IsInline the
// range from E_BOLD to E_VPOS_END, so a new value must go into the right stretch. E_NONE stands
// for tags without an entry in ElementTable and for text.
enum Element {
    E_NONE, E_HTML, E_BODY, E_NOTHING, E_PRE, E_PRE_END, E_TITLE, E_TITLE_END, E_STYLE, E_STYLE_END, E_LINK,
    E_A, E_A_END, E_IMG,
    // second level
    E_P, E_P_END, E_DIV, E_DIV_END, E_SPAN, E_SPAN_END, E_NAV, E_NAV_END, E_CENTER, E_RIGHT, E_LEFT,
    E_ALIGN_END, E_BOLD, E_BOLD_END, E_ITALIC, E_ITALIC_END, E_U, E_U_END, E_SUP, E_SUB, E_VPOS_END, E_BR,
    E_HR, E_FONT, E_FONT_END, E_UL, E_UL_END, E_OL, E_OL_END, E_LI, E_TABLE, E_TABLE_END, E_TR, E_TR_END,
    E_TD, E_TH, E_CELL_END,
};

const std::unordered_map<std::string, Element>& ElementTable()
{
    // The keys are lower case, and a closing tag is a key of its own with its slash. Run lowers
    // the token's name before it looks here. Tags with the same effect share a value, and their
    // handlers go back to name where the difference matters, as for h1 to h6.
    static const std::unordered_map<std::string, Element> table = {
        {"html", E_HTML}, {"body", E_BODY}, {"/html", E_NOTHING}, {"/body", E_NOTHING}, {"/img", E_NOTHING},
        {"pre", E_PRE}, {"/pre", E_PRE_END}, {"title", E_TITLE}, {"/title", E_TITLE_END}, {"style", E_STYLE},
        {"/style", E_STYLE_END}, {"link", E_LINK}, {"a", E_A}, {"/a", E_A_END}, {"img", E_IMG},
        {"p", E_P}, {"h1", E_P}, {"h2", E_P}, {"h3", E_P}, {"h4", E_P}, {"h5", E_P}, {"h6", E_P},
        {"/p", E_P_END}, {"/h1", E_P_END}, {"/h2", E_P_END}, {"/h3", E_P_END}, {"/h4", E_P_END},
        {"/h5", E_P_END}, {"/h6", E_P_END}, {"div", E_DIV}, {"/div", E_DIV_END}, {"span", E_SPAN},
        {"/span", E_SPAN_END}, {"nav", E_NAV}, {"/nav", E_NAV_END}, {"center", E_CENTER}, {"right", E_RIGHT},
        {"left", E_LEFT}, {"/center", E_ALIGN_END}, {"/right", E_ALIGN_END}, {"/left", E_ALIGN_END},
        {"b", E_BOLD}, {"strong", E_BOLD}, {"/b", E_BOLD_END}, {"/strong", E_BOLD_END}, {"i", E_ITALIC},
        {"em", E_ITALIC}, {"/i", E_ITALIC_END}, {"/em", E_ITALIC_END}, {"u", E_U}, {"/u", E_U_END},
        {"sup", E_SUP}, {"sub", E_SUB}, {"/sup", E_VPOS_END}, {"/sub", E_VPOS_END}, {"br", E_BR},
        {"br/", E_BR}, {"hr", E_HR}, {"font", E_FONT}, {"/font", E_FONT_END}, {"ul", E_UL}, {"/ul", E_UL_END},
        {"ol", E_OL}, {"/ol", E_OL_END}, {"li", E_LI}, {"table", E_TABLE}, {"/table", E_TABLE_END},
        {"tr", E_TR}, {"/tr", E_TR_END}, {"td", E_TD}, {"th", E_TH}, {"/td", E_CELL_END}, {"/th", E_CELL_END},
    };
    return table;
}

// First-level tags are handled even while the title is being read, and they do not go on to
// TextRun. The closing title tag has to be among them, or the title would swallow the rest of the
// page.
bool IsFirstLevel(Element e) { return e >= E_HTML && e <= E_IMG; }

// Tags that leave a word open: inline formatting, links and tags the reader does not know.
bool IsInline(Element e)
{
    return e == E_NONE || e == E_A || e == E_A_END || e == E_SPAN || e == E_SPAN_END || e == E_FONT ||
           e == E_FONT_END || (e >= E_BOLD && e <= E_VPOS_END && e != E_BR);
}

// Elements whose start or end ends a word wherever they stand, nested tables and elements the
// reader gives no other meaning included (a term and its definition, a quotation block).
bool IsBlockName(const std::string& lowerName)
{
    static const char* const kBlocks[] = {
        "address", "article", "aside", "blockquote", "body", "br", "caption", "center", "dd", "details", "dir",
        "div", "dl", "dt", "fieldset", "figcaption", "figure", "footer", "form", "frame", "frameset", "h1", "h2",
        "h3", "h4", "h5", "h6", "header", "hgroup", "hr", "html", "iframe", "legend", "li", "main", "menu", "nav",
        "noframes", "ol", "option", "p", "pre", "section", "select", "summary", "table", "tbody", "td", "textarea",
        "tfoot", "th", "thead", "title", "tr", "ul",
    };
    // One slash is cut from either end, so "/td" is compared as "td" and "br/" as "br".
    size_t b = !lowerName.empty() && lowerName[0] == '/' ? 1 : 0;
    size_t e = lowerName.size();
    if (e > b && lowerName[e - 1] == '/')
        --e;
    const std::string bare = lowerName.substr(b, e - b);
    for (const char* n : kBlocks)
        if (bare == n)
            return true;
    return false;
}

bool SelfClosing(const char* token)
{
    size_t n = std::strlen(token);
    return n >= 2 && token[n - 2] == '/' && token[n - 1] == '>';
}

std::string LowerName(const char* s)
{
    std::string r(s);
    for (char& c : r)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// Alignment words of p and headings.
bool ParagraphAlign(const char* v, int& a)
{
    // For an unknown or empty word the result is false and a is left unset, so the caller sets no
    // alignment and the paragraph keeps the inherited one.
    if (!strcasecmp(v, "justify"))
        a = 3;
    else if (!strcasecmp(v, "left"))
        a = 0;
    else if (!strcasecmp(v, "right"))
        a = 1;
    else if (!strcasecmp(v, "center"))
        a = 2;
    else
        return false;
    return true;
}

// Alignment of table, tr and td: center 2, right 1, anything else left.
int TableAlign(const char* v)
{
    // This gives a value for whatever it gets, even for an empty string. The callers therefore
    // test for a missing attribute first, or it would override the inherited alignment with left.
    if (!strcasecmp(v, "center"))
        return 2;
    if (!strcasecmp(v, "right"))
        return 1;
    return 0;
}

// One pass over the tokens of a parser. The parser, the document and the process interface are
// held by reference and must outlive the walk. An object serves for a single Run, as nothing sets
// its flags and counters back.
class Walk {
public:
    Walk(LHtmlParser& parser, LDocument& doc, LProcessInterface& process, LHtmlResourceCallback callback,
         const void* context)
        : P(parser), doc(doc), process(process), callback(callback), context(context), out(doc.elements)
    {
    }
    void Run();

private:
    LHtmlParser& P;
    LDocument& doc;
    LProcessInterface& process;
    LHtmlResourceCallback callback;
    const void* context;
    LDocCursor out;

    LHtmlStyleStack stack;
    LHtmlElementPath path;
    LHtmlTableParsingProcessor tables;
    bool seenHtml = false, seenBody = false, pre = false, title = false, hyperlinkOpen = false;
    // The end of a paragraph is only noted here, and TextRun writes it before the next text.
    // Several block ends in a row thus give one mark, and a note that no text follows gives none.
    bool pendingParagraphEnd = false;
    // The last text run ended inside a word, with only inline tags after it: a blank run that
    // follows separates two words and is kept as one blank.
    bool wordOpen = false;
    // The last text element when it ends inside a word, and whether a block element's start or end
    // came after it: the next word then starts on a line of its own unless something between
    // already keeps the two apart.
    LDocElement* lastWord = nullptr;
    bool blockSinceWord = false;
    int styleDepth = 0;
    // Hidden elements.
    bool hidden = false, fromClass = false;
    // Counts elements of the hidden element's own name opened inside it, so that an inner closing
    // tag is not taken for the one that ends the hiding.
    int hiddenCount = 0;
    std::string hiddenName, hiddenClose;
    // Lists.
    int listDepth = 0, orderedCount = 0, currentLevel = 0, level = 0, listStyle = 1, startValue = 0;
    // The number each open list gives its next item, spoken before the item as a reader of the
    // page sees it ("3.", "c.", "III."); kind 0 for a list without numbers.
    struct ListCounter {
        char kind;
        int next;
    };
    std::vector<ListCounter> counters;
    void SpeakItemNumber(const char* token);
    // Ends the word before, so what comes next is a word of its own.
    bool apartFromNext = false;  // the word before was a picture's: the next text starts a word
    // lastWord is cleared as well: the blank already parts the two words, and TextRun must not add
    // a line break for the same gap.
    void EndWord()
    {
        if (!wordOpen)
            return;
        LDocAddText(out, " ", 1);
        wordOpen = false;
        lastWord = nullptr;
    }
    double lastMargin = 0, currentMargin = 0;
    struct MarginRecord {
        double margin;
        int level;
    };
    // Remembers which level each left margin stood for, so that ListItem finds the old level again
    // when a later item goes back to that margin.
    MarginRecord margins[100];
    int marginCount = 0;

    // The position is a member and not a local of Run because ListItem looks at the token after
    // the current one.
    size_t index = 0;
    std::string name;  // the current token's element name, lower case

    // An attribute with an empty value and a missing one both come back as an empty string, so the
    // handlers treat them alike.
    std::string Attr(const char* attribute, const char* token)
    {
        LStringLongTemplate<char> v;
        LHtmlParser::ParseVarAndValue(attribute, token, v);
        return std::string(v.c_str());
    }
    // The hidden test on a handler's style declarations: the element hides from here on.
    void HiddenTest(const LList<LCSSDeclaration>& decls, const std::string& element)
    {
        if (LHtmlParser::ParseSkipTag(decls)) {
            hidden = true;
            fromClass = false;
            hiddenCount = 0;
            hiddenName = element;
            hiddenClose = "/" + element;
        }
    }
    bool HiddenStep(const char* token);
    void TextRun(const char* token, bool isTag);
    void AlternativeText(const char* token);
    void Dispatch(Element e, const char* token);
    void Paragraph(const char* token);
    void Block(const char* token, bool div);
    void Font(const char* token);
    void Anchor(const char* token);
    void Link(const char* token);
    void ListStart(const char* token, bool ordered);
    void ListEnd(bool ordered);
    void ListItem(const char* token);
    int ExtractListStyle(const std::string& style, int fallback);
    void TableCell(const char* token, bool th);
    // Drops what was gathered before the first html or body tag. lastWord and the cursor refer to
    // elements that are deleted here, so both must be renewed, or the next text would be added
    // through a dead pointer.
    void Restart()
    {
        lastWord = nullptr;
        blockSinceWord = false;
        if (!doc.elements.IsEmpty()) {
            doc.elements.Clear();
            out = LDocCursor(doc.elements);
        }
    }
};

// Returns true when Run must skip the token. While nothing is hidden, it looks up the token's
// classes in the style sheets read so far. While something is, it swallows tokens until the
// closing tag named in hiddenClose comes with no inner element of the same name left open.
bool Walk::HiddenStep(const char* token)
{
    if (!hidden) {
        std::string cls = Attr("class", token);
        if (!cls.empty()) {
            size_t p = 0;
            while (p < cls.size()) {
                size_t e = cls.find(' ', p);
                if (e == std::string::npos)
                    e = cls.size();
                if (e > p) {
                    // The attribute is split at blanks, and each part is looked up as a selector:
                    // "note big" asks for ".note" and then ".big". Several blanks in a row give
                    // empty parts, which are skipped.
                    std::string selector = "." + cls.substr(p, e - p);
                    LList<LCSSDeclaration> decls;
                    if (P.css.FindStyleProperties(selector.c_str(), decls))
                        hidden = LHtmlParser::ParseSkipTag(decls);
                }
                p = e + 1;
            }
            if (hidden) {
                hiddenName = name;
                hiddenClose = "/" + name;
                fromClass = true;
                hiddenCount = 0;
            }
        }
        if (!hidden)
            return false;
    }
    // With a class, the opening tag that began the hiding comes through here itself. It is
    // swallowed without being counted, since it is not an inner element.
    if (name == hiddenName) {
        if (!fromClass)
            ++hiddenCount;
        return true;
    }
    if (name == hiddenClose) {
        // This closing tag ends the hiding. If a class hid the element, its opening tag was
        // swallowed, so the closing tag is swallowed too. If a style attribute did, a handler has
        // already pushed a style and perhaps a path entry, and the closing tag must be acted on to
        // take them off again.
        if (hiddenCount == 0) {
            hidden = false;
            if (fromClass) {
                fromClass = false;
                return true;
            }
            return false;  // acted on normally
        }
        --hiddenCount;
        return true;
    }
    return true;
}

void Walk::TextRun(const char* token, bool isTag)
{
    // A style sheet is no text of the page, in the head or in the body.
    if (styleDepth > 0) {
        // This stands before the isTag test on purpose: inside a style element even a token that
        // looks like a tag belongs to the sheet and is not thrown away.
        P.css.AppendCSS(token);
        return;
    }
    if (isTag)
        return;
    // ParseHtmlText changes its argument, so it works on a copy; the token itself must stay as it
    // is for the look ahead in ListItem.
    LStringLongTemplate<char> run(token);
    P.ParseHtmlText(run);
    std::string t(run.c_str(), size_t(run.Length()));
    if (t.find_first_not_of(" \t") == std::string::npos) {
        size_t b = t.find_first_not_of(' ');
        if (b == std::string::npos) {
            // Blanks between two inline elements ("<b>a</b> <i>b</i>") still separate words.
            const bool between = wordOpen && !pendingParagraphEnd && !t.empty() && !(tables.depth > 0 && !tables.cellOpen);
            t.clear();
            if (between) {
                LDocAddText(out, " ", 1);
                wordOpen = false;
                lastWord = nullptr;
            }
        } else {
            size_t e = t.find_last_not_of(' ');
            t = t.substr(b, e - b + 1);
        }
    }
    if (!pre && !P.preserveTabs) {
        std::string c;
        c.reserve(t.size());
        // Outside preformatted text a run of tabs becomes one blank: "a\t\tb" gives "a b". Only a
        // tab that follows another tab is dropped, so words on both sides stay apart.
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i] == '\t') {
                if (c.empty() || i == 0 || t[i - 1] != '\t')
                    c.push_back(' ');
            } else {
                c.push_back(t[i]);
            }
        }
        t.swap(c);
    }
    // A run that came to nothing leaves here, before the pending marks are looked at. White space
    // between two blocks therefore does not use up the paragraph end meant for the next real text.
    if (t.empty())
        return;
    if (tables.depth > 0 && !tables.cellOpen) {
        // Text inside a table but outside a cell gets a cell of its own, and white space between
        // the tags gets none. The bytes are compared as unsigned, so UTF-8 bytes above 127 are not
        // taken for blanks.
        size_t b = 0;
        while (b < t.size() && static_cast<unsigned char>(t[b]) >= 1 && static_cast<unsigned char>(t[b]) <= 32)
            ++b;
        size_t e = t.size();
        while (e > b && static_cast<unsigned char>(t[e - 1]) <= 32)
            --e;
        if (e == b)
            return;
        t = t.substr(b, e - b);
        tables.StartColumn(nullptr, out);
    }
    // The mark is written before the search below, which looks at everything added since the last
    // word and so finds this paragraph end too.
    if (pendingParagraphEnd) {
        LDocAdd(out, DOCTAG_PARAGRAPH_END);
        pendingParagraphEnd = false;
    }
    if (apartFromNext && wordOpen && static_cast<unsigned char>(t[0]) > 32)
        LDocAddText(out, " ", 1);
    apartFromNext = false;
    // Some block elements add nothing to the document, such as dt and dd: "term" and "meaning" in
    // neighbouring ones would run together as "termmeaning". If no element since the last word
    // keeps the two apart, a line break does.
    if (blockSinceWord && lastWord && static_cast<unsigned char>(t[0]) > 32) {
        bool apart = false;
        for (const LDocElement* e = lastWord->next; e && !apart; e = e->next)
            apart = LDocElementSeparatesWords(*e);
        if (!apart)
            LDocAdd(out, DOCTAG_LINE_BREAK);
    }
    blockSinceWord = false;
    // The slot is taken before the text is added, so afterwards it leads to the element made for
    // this text. lastWord keeps that element as the start of the next search, and only if the text
    // ended inside a word.
    LDocElement** slot = out.Slot();
    LDocAddText(out, t.data(), t.size());
    wordOpen = static_cast<unsigned char>(t.back()) > 32;
    lastWord = wordOpen ? *slot : nullptr;
}

// A picture's alternative text is read where the picture stands, as a text run of its own.
void Walk::AlternativeText(const char* token)
{
    std::string alt = Attr("alt", token);
    if (alt.empty() || title)
        return;
    // Its words are apart from those of the text or the picture beside it.
    EndWord();
    TextRun(alt.c_str(), false);
    // Set only after TextRun, which clears the flag for the text it adds. The next text then gets
    // a blank before it if it would otherwise join on to the picture's last word.
    apartFromNext = wordOpen;
}

void Walk::Paragraph(const char* token)
{
    // The first paragraph of a document gets no mark before it. Since the mark is written here,
    // one still pending is cancelled, or the next text would bring a second.
    if (!doc.elements.IsEmpty()) {
        LDocAdd(out, DOCTAG_PARAGRAPH_END);
        pendingParagraphEnd = false;
    }
    LDocParagraphProperties props = FreshProperties();
    int a;
    if (ParagraphAlign(Attr("align", token).c_str(), a))
        props.alignment.Set(a);
    if (name.size() == 2 && name[0] == 'h') {
        static const float kSizes[] = {24, 18, 14, 12, 10, 8};
        props.character.bold.Set(true);
        // The table maps only h1 to h6 to this handler, besides p, so the digit gives an index
        // from 0 to 5: h1 is 24 and h6 is 8.
        props.character.size.Set(kSizes[name[1] - '1']);
    }
    LList<LCSSDeclaration> decls;
    LCSSParser::ParseDeclarations(Attr("style", token).c_str(), decls);
    // The style attribute is read after the align attribute and the heading's defaults, so what it
    // sets comes on top of them.
    LCSSParser::ConvertDeclarationsToParagraphProperties(decls, props, true);
    stack.PushStyle(name.c_str(), props, out, true);
    HiddenTest(decls, name);
}

void Walk::Block(const char* token, bool div)
{
    LDocParagraphProperties props = FreshProperties();
    LList<LCSSDeclaration> decls;
    if (div) {
        LStringLongTemplate<char> id, cls;
        LHtmlParser::ParseVarAndValue("id", token, id);
        LHtmlParser::ParseVarAndValue("class", token, cls);
        // Only a div enters the element path, which ExtractListStyle uses for its cascade lookup.
        // The handler of the closing tag must match this: it closes a path entry for div and none
        // for span.
        path.OpenElement("div", id, cls);
        LCSSParser::ParseDeclarations(Attr("style", token).c_str(), decls);
        LCSSParser::ConvertDeclarationsToParagraphProperties(decls, props, true);
    } else {
        LStringLongTemplate<char> style(Attr("style", token).c_str());
        P.ParseHtmlText(style);
        LCSSParser::ParseDeclarations(style.c_str(), decls);
        LCSSParser::ConvertDeclarationsToParagraphProperties(decls, props, false);
    }
    stack.PushStyle(div ? "div" : "span", props, out, true);
    HiddenTest(decls, name);
    // The block's start also ends the paragraph before it, but only when text follows. A block
    // that has just been hidden shows no text and so asks for no new paragraph.
    if (div && !hidden)
        pendingParagraphEnd = true;
}

void Walk::Font(const char* token)
{
    static const float kSizeMap[] = {7, 8, 10, 12, 14, 18, 24};
    LDocParagraphProperties props = FreshProperties();
    if (!strcasecmp(P.GetElementTagName(nullptr, nullptr, token), "face")) {
        std::string face = Attr("face", token);
        LStringShortTemplate<char> n(face.c_str());
        props.character.font.Set(n);
        props.character.secondFont.Set(n);
    }
    std::string size = Attr("size", token);
    if (!size.empty()) {
        long v = std::strtol(size.c_str(), nullptr, 10);
        // The first clamp keeps the addition below from overflowing on huge numbers. A sign makes
        // the size relative to 3: "+2" gives 5 and so 14, "-1" gives 2 and so 8, and a plain "5"
        // gives 14. The second clamp keeps the index within the seven sizes; text that is no
        // number counts as 0 and ends up at 1.
        v = v < -100 ? -100 : v > 100 ? 100 : v;
        if (size[0] == '+' || size[0] == '-')
            v += 3;
        v = v < 1 ? 1 : v > 7 ? 7 : v;
        props.character.size.Set(kSizeMap[v - 1]);
    }
    LGuiColorAlpha color;
    if (LHtmlParser::HtmlColorToColor(Attr("color", token).c_str(), color))
        props.character.color.Set(color);
    LList<LCSSDeclaration> decls;
    LCSSParser::ParseDeclarations(Attr("style", token).c_str(), decls);
    LCSSParser::ConvertDeclarationsToParagraphProperties(decls, props, false);
    stack.PushStyle("font", props, out, true);
    HiddenTest(decls, name);
}

// An absolute address: a scheme before "://" and a host after it.
bool HasSchemeAndHost(const std::string& href)
{
    size_t sep = href.find("://");
    if (sep == std::string::npos || sep == 0)
        return false;
    for (size_t i = 0; i < sep; ++i) {
        char c = href[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    }
    size_t h = sep + 3;
    size_t e = href.find_first_of("/:?#", h);
    return (e == std::string::npos ? href.size() : e) > h;
}

void Walk::Anchor(const char* token)
{
    LStringLongTemplate<char> id, cls;
    LHtmlParser::ParseVarAndValue("id", token, id);
    LHtmlParser::ParseVarAndValue("class", token, cls);
    // The path entry is made for every anchor, with or without an address, and the closing tag
    // removes it in the same way. The style entry and the hyperlink element exist only for a real
    // link, which hyperlinkOpen tells the closing tag.
    path.OpenElement("a", id, cls);
    hyperlinkOpen = false;
    std::string href = Attr("href", token);
    if (href.size() > 259)
        href.resize(259);
    // Relative addresses and jumps inside the page do not become links. Their text is still read
    // as ordinary text.
    if (!HasSchemeAndHost(href))
        return;
    auto* link = new LDocElementHyperlink;
    link->target.Append(href.c_str(), href.size());
    out.Add(new LDocElement(DOCTAG_HYPERLINK_START, link));
    LDocParagraphProperties props = FreshProperties();
    LGuiColorAlpha blue;
    blue.red = 0;
    blue.green = 0;
    blue.blue = 0xEE00;
    blue.alpha = 255;
    props.character.color.Set(blue);
    LList<LCSSDeclaration> decls;
    LCSSParser::ParseDeclarations(Attr("style", token).c_str(), decls);
    LCSSParser::ConvertDeclarationsToParagraphProperties(decls, props, false);
    stack.PushStyle("a", props, out, true);
    hyperlinkOpen = true;
    HiddenTest(decls, name);
}

void Walk::Link(const char* token)
{
    std::string rel = Attr("rel", token);
    std::string href = Attr("href", token);
    if (rel != "stylesheet" || href.empty())
        return;
    LFilePath absolute;
    LFile::MakeAbsoluteFilePath(absolute, P.documentFolder, href.c_str(), nullptr);
    // Only a sheet that lies in the document's own folder, as a regular file: never a network
    // address, a device or a file elsewhere on the machine.
    if (LHtmlIsRegularFileInside(absolute, P.documentFolder))
        P.css.AppendCSSFile(absolute);
}

// Gives the number for a list style: 1 bullet, 2 roman, 8 decimal, 16 and 32 small and capital
// letters, 64 none. A style attribute is used alone if there is one; otherwise the sheets are
// asked for the current path, so the list must already have been opened there. The first
// list-style declaration decides, and a value not named here gives the fallback.
int Walk::ExtractListStyle(const std::string& style, int fallback)
{
    LList<LCSSDeclaration> decls;
    if (!style.empty())
        LCSSParser::ParseDeclarations(style.c_str(), decls);
    else
        P.css.FindCascadeStyleProperties(path, decls);
    for (const LCSSDeclaration* d = decls.head; d; d = d->next) {
        if (strcasecmp(d->name, "list-style-type") != 0 && strcasecmp(d->name, "list-style") != 0)
            continue;
        const char* v = d->value;
        if (!strcasecmp(v, "none"))
            return 64;
        if (!strcasecmp(v, "decimal"))
            return 8;
        if (!strcasecmp(v, "upper-roman") || !strcasecmp(v, "lower-roman"))
            return 2;
        if (!strcasecmp(v, "lower-alpha") || !strcasecmp(v, "lower-latin"))
            return 16;
        if (!strcasecmp(v, "upper-alpha") || !strcasecmp(v, "upper-latin"))
            return 32;
        if (!strcasecmp(v, "circle") || !strcasecmp(v, "disc"))
            return 1;
        return fallback;
    }
    return fallback;
}

void Walk::ListStart(const char* token, bool ordered)
{
    if (ordered) {
        std::string start = Attr("start", token);
        if (!start.empty())
            startValue = int(std::strtol(start.c_str(), nullptr, 10));
    }
    LStringLongTemplate<char> id, cls;
    LHtmlParser::ParseVarAndValue("id", token, id);
    LHtmlParser::ParseVarAndValue("class", token, cls);
    path.OpenElement(ordered ? "ol" : "ul", id, cls);
    std::string style = Attr("style", token);
    LList<LCSSDeclaration> decls;
    LCSSParser::ParseDeclarations(style.c_str(), decls);
    HiddenTest(decls, name);
    listStyle = ExtractListStyle(style, ordered ? 8 : 1);
    // Only the outermost list writes a start mark, and ListEnd writes the end mark at the same
    // depth. Inner lists show themselves through the level that ListItem writes.
    if (listDepth == 0)
        LDocAdd(out, DOCTAG_LIST_START);
    if (ordered)
        ++orderedCount;
    ++listDepth;
    char kind = 0;
    if (ordered && listStyle != 64) {
        std::string type = Attr("type", token);
        const std::string lower = LowerName(style.c_str());
        // The length test has to come first: strchr also finds the terminator, so an empty type
        // would count as a match and set kind to 0, which means no number. The type attribute goes
        // before the style.
        if (type.size() == 1 && std::strchr("1aAiI", type[0]))
            kind = type[0];
        else if (listStyle == 16 || listStyle == 32)
            kind = listStyle == 16 ? 'a' : 'A';
        else if (listStyle == 2)
            kind = lower.find("lower-roman") != std::string::npos ? 'i' : 'I';
        else
            kind = '1';
    }
    std::string start = ordered ? Attr("start", token) : std::string();
    // A list without numbers gets an entry too, with kind 0, so that ListEnd can drop one entry
    // per list. After an inner ul, the outer ol thus goes on with its own count.
    if (counters.size() < 1000)
        counters.push_back({kind, start.empty() ? 1 : int(std::strtol(start.c_str(), nullptr, 10))});
}

void Walk::SpeakItemNumber(const char* token)
{
    // An item that its style has just hidden is not spoken and does not use up a number.
    if (counters.empty() || !counters.back().kind || hidden)
        return;
    ListCounter& c = counters.back();
    std::string value = Attr("value", token);
    if (!value.empty())
        c.next = int(std::strtol(value.c_str(), nullptr, 10));
    const int n = c.next;
    // The count stops rising at 1000000000, so a large start or value attribute cannot make it
    // overflow.
    c.next = n < 1000000000 ? n + 1 : n;
    std::string number;
    if ((c.kind == 'a' || c.kind == 'A') && n > 0) {
        // Letters count in a base of 26 without a zero, hence the v - 1: 26 is "z" and 27 is "aa".
        // For 28 the first step gives 27 % 26 = 1, so 'b', and leaves 27 / 26 = 1, which puts 'a'
        // in front: "ab".
        for (int v = n; v > 0; v = (v - 1) / 26)
            number.insert(number.begin(), char((c.kind == 'a' ? 'a' : 'A') + (v - 1) % 26));
    } else if ((c.kind == 'i' || c.kind == 'I') && n > 0 && n < 4000) {
        static const struct {
            int value;
            const char* upper;
            const char* lower;
        } kRoman[] = {{1000, "M", "m"}, {900, "CM", "cm"}, {500, "D", "d"}, {400, "CD", "cd"}, {100, "C", "c"},
                      {90, "XC", "xc"}, {50, "L", "l"},  {40, "XL", "xl"}, {10, "X", "x"},  {9, "IX", "ix"},
                      {5, "V", "v"},    {4, "IV", "iv"}, {1, "I", "i"}};
        // The largest value that fits is taken off again and again. The subtractive pairs stand in
        // the table between the plain values, so 1994 gives M, CM, XC, IV. Zero, negative numbers
        // and those from 4000 on are written in digits instead.
        int v = n;
        for (const auto& r : kRoman)
            for (; v >= r.value; v -= r.value)
                number += c.kind == 'I' ? r.upper : r.lower;
    } else {
        number = std::to_string(n);
    }
    number += ". ";
    TextRun(number.c_str(), false);
}

void Walk::ListEnd(bool ordered)
{
    path.CloseElement(ordered ? "ol" : "ul");
    if (ordered)
        --orderedCount;
    if (listDepth > 1) {
        listStyle = 1;
        --level;
    }
    --listDepth;
    if (listDepth == 0)
        LDocAdd(out, DOCTAG_LIST_END);
    if (!counters.empty())
        counters.pop_back();
}

// Works out the item's level, writes a level definition if it differs from the last one, and then
// the item mark and its number. The level comes from the depth of nested lists, or, in a single
// list, from the left margin of a p that directly follows the li.
void Walk::ListItem(const char* token)
{
    std::string style = Attr("style", token);
    {
        LList<LCSSDeclaration> decls;
        LCSSParser::ParseDeclarations(style.c_str(), decls);
        HiddenTest(decls, name);
    }
    listStyle = ExtractListStyle(style, listStyle);
    double m = lastMargin;
    const char* next = index + 1 < P.tokens.GetCount() ? P.tokens[index + 1] : nullptr;
    if (next && next[0] == '<' && LowerName(P.GetElementName(nullptr, nullptr, next)) == "p") {
        std::string ps = Attr("style", next);
        {
            LList<LCSSDeclaration> decls;
            LCSSParser::ParseDeclarations(ps.c_str(), decls);
            HiddenTest(decls, "p");
        }
        ps = LowerName(ps.c_str());
        if (!ps.empty()) {
            size_t at = ps.find("margin-left");
            if (at != std::string::npos) {
                size_t colon = ps.find(':', at);
                std::string v;
                if (colon != std::string::npos)
                    v = ps.substr(colon + 1, ps.find(';', colon + 1) - (colon + 1));
                if (v.size() > 259)
                    v.resize(259);
                // The number ends at its unit: "0.5in" is cut at 'i' and "1.5cm" at 'c'. The style
                // was put in lower case above, so capital units are cut as well.
                size_t cut = v.find('i');
                if (cut == std::string::npos)
                    cut = v.find('c');
                if (cut != std::string::npos)
                    v.resize(cut);
                m = std::strtod(v.c_str(), nullptr);
                // A larger margin opens a deeper level, and a smaller one returns to the level
                // recorded for it. Margins 0.5, 1 and 0.5 give levels 1, 2 and 1: the first two
                // are recorded, and the third is found among them. A smaller margin with no record
                // falls back to the level of the first record.
                if (m > lastMargin) {
                    // A full table takes no further record: the level still rises.
                    ++level;
                    if (marginCount < 100)
                        margins[marginCount++] = {m, level};
                } else if (m < lastMargin) {
                    bool found = false;
                    for (int k = marginCount - 1; k >= 0; --k) {
                        if (std::fabs(margins[k].margin - m) <= DBL_EPSILON) {
                            level = margins[k].level;
                            found = true;
                            break;
                        }
                    }
                    if (!found && marginCount > 0)
                        level = margins[0].level;
                }
                currentMargin = m;
            } else {
                currentMargin = 0;
            }
        }
    }
    // Real nesting goes before margins: in a list inside another, the depth is the level whatever
    // the paragraph says.
    if (listDepth > 1)
        level = listDepth;
    if (listDepth == 1 && currentMargin == 0) {
        lastMargin = 0;
        level = 1;
    } else {
        lastMargin = m;
    }
    if (level < 1)
        level = 1;
    // currentLevel starts at 0 and level is at least 1 here, so the first item of a document
    // writes a definition. Levels count from 1 in the walk and from 0 in the elements, hence the
    // level - 1.
    if (level != currentLevel) {
        auto* def = new LDocElementDataListLevel;
        def->start = startValue > 0 ? startValue : 1;
        def->level = level - 1;
        if (level < currentLevel) {
            def->format = 8;
        } else if (orderedCount > 0) {
            // Builds a percent sign, the count of open ordered lists and a dot, so "%1." in the
            // first ordered list and "%2." in one inside it.
            std::snprintf(def->numberText, sizeof def->numberText, "%s%d%s", "%", orderedCount, ".");
            def->format = listStyle;
        } else {
            def->format = 1;
        }
        out.Add(new LDocElement(DOCTAG_LIST_LEVEL_DEFINITION, def));
        LDocAddInt(out, DOCTAG_LIST_LEVEL, level - 1);
        currentLevel = level;
    }
    LDocAdd(out, DOCTAG_LIST_ITEM);
    SpeakItemNumber(token);
}

void Walk::TableCell(const char* token, bool th)
{
    LDocParagraphProperties props = FreshProperties();
    if (th) {
        props.character.bold.Set(true);
    } else {
        // Table and row styles are pushed without output, so nothing of them has reached the
        // document yet. TakeInherited marks the row's values as changed, and the cell, which is
        // pushed with output, emits them. The cell's own align comes after this and replaces the
        // row's.
        if (const LHtmlElementStyle* row = stack.Find("tr"))
            TakeInherited(props, row->props);
        std::string align = Attr("align", token);
        if (!align.empty())
            props.alignment.Set(TableAlign(align.c_str()));
    }
    LGuiColorAlpha bg;
    if (LHtmlParser::HtmlColorToColor(Attr("bgcolor", token).c_str(), bg))
        props.background.Set(bg);
    std::string width = Attr("width", token);
    std::string style = Attr("style", token);
    if (!style.empty()) {
        LList<LCSSDeclaration> decls;
        LCSSParser::ParseDeclarations(style.c_str(), decls);
        LCSSParser::ConvertDeclarationsToParagraphProperties(decls, props, true);
        // A width in the style replaces the width attribute, and of several in the style the last
        // one counts.
        for (const LCSSDeclaration* d = decls.head; d; d = d->next)
            if (!strcasecmp(d->name, "width"))
                width = d->value;
    }
    LDocElementDataTableCellWidth* w = nullptr;
    if (!width.empty()) {
        double n = std::strtod(width.c_str(), nullptr);
        // strtod also reads words such as "inf" and "nan" and overflows to infinity; such a width
        // would spoil the row's sum in NormalizeTableRowWidth.
        if (!std::isfinite(n))
            n = 0;
        w = new LDocElementDataTableCellWidth;
        // A percentage is stored as a fraction with unit 1, the unit that NormalizeTableRowWidth
        // scales: "25%" gives 0.25. Points are stored in twentieths, so "36pt" gives 720 with unit
        // 2, and a bare number is kept as it is.
        if (width.find('%') != std::string::npos) {
            w->width = n / 100.0;
            w->unit = 1;
        } else if (width.find("pt") != std::string::npos) {
            w->width = n * 20.0;
            w->unit = 2;
        } else {
            w->width = n;
            w->unit = 2;
        }
    }
    tables.StartColumn(w, out);  // deletes the width outside a table
    stack.PushStyle(th ? "th" : "td", props, out, true);
}

void Walk::Dispatch(Element e, const char* token)
{
    switch (e) {
    case E_HTML:
        // Only the first tag of its kind clears the document. A second html or body tag further
        // down would otherwise throw away the text read so far.
        if (!seenHtml) {
            seenHtml = true;
            Restart();
        }
        break;
    case E_BODY:
        if (!seenBody) {
            seenBody = true;
            Restart();
        }
        break;
    // An XHTML element closed in its own tag ("<title/>") holds nothing: it must not swallow the
    // rest of the page.
    case E_PRE: pre = !SelfClosing(token); break;
    case E_PRE_END: pre = false; break;
    case E_TITLE: title = !SelfClosing(token); break;
    case E_TITLE_END: title = false; break;
    case E_STYLE:
        if (!SelfClosing(token))
            ++styleDepth;
        break;
    case E_STYLE_END: --styleDepth; break;
    case E_LINK: Link(token); break;
    case E_A: Anchor(token); break;
    case E_A_END:
        path.CloseElement("a");
        if (hyperlinkOpen) {
            stack.PopStyle("a", out, true);
            LDocAdd(out, DOCTAG_HYPERLINK_END);
            hyperlinkOpen = false;
        }
        break;
    case E_IMG: {
        LStringLongTemplate<char> t(token);
        // The result is not used: the alternative text is read whether or not the picture could be
        // loaded.
        P.ParseImage(process, out, t, callback, context);
        AlternativeText(token);
        break;
    }
    case E_P: Paragraph(token); break;
    case E_P_END:
        pendingParagraphEnd = true;
        // name still has its slash here, such as "/h2"; PopStyle strips it and looks for "h2".
        stack.PopStyle(name.c_str(), out, true);
        break;
    case E_DIV: Block(token, true); break;
    case E_DIV_END:
        path.CloseElement("div");
        stack.PopStyle("div", out, true);
        // The text after a block starts a paragraph of its own, not the last word of the block.
        pendingParagraphEnd = !doc.elements.IsEmpty();
        break;
    case E_SPAN: Block(token, false); break;
    case E_SPAN_END: stack.PopStyle("span", out, true); break;
    case E_NAV: {
        LStringLongTemplate<char> id, cls;
        LHtmlParser::ParseVarAndValue("id", token, id);
        LHtmlParser::ParseVarAndValue("class", token, cls);
        path.OpenElement("nav", id, cls);
        break;
    }
    case E_NAV_END: path.CloseElement("nav"); break;
    case E_CENTER:
    case E_RIGHT:
    case E_LEFT: {
        LDocParagraphProperties props = FreshProperties();
        props.alignment.Set(e == E_CENTER ? 2 : e == E_RIGHT ? 1 : 0);
        stack.PushStyle(name.c_str(), props, out, true);
        // With nothing in the document yet, no paragraph end is noted, so a page does not begin
        // with an empty paragraph.
        pendingParagraphEnd = !doc.elements.IsEmpty();
        break;
    }
    case E_ALIGN_END:
        stack.PopStyle(name.c_str(), out, true);
        pendingParagraphEnd = !doc.elements.IsEmpty();
        break;
    case E_BOLD: LDocAdd(out, DOCTAG_BOLD_ON); break;
    case E_BOLD_END: LDocAdd(out, DOCTAG_BOLD_OFF); break;
    case E_ITALIC: LDocAdd(out, DOCTAG_ITALIC_ON); break;
    case E_ITALIC_END: LDocAdd(out, DOCTAG_ITALIC_OFF); break;
    case E_U: LDocAdd(out, DOCTAG_UNDERLINE_ON); break;
    case E_U_END: LDocAdd(out, DOCTAG_UNDERLINE_OFF); break;
    case E_SUP:
        // A raised number (a note's reference, a power) is a word of its own when spoken.
        EndWord();
        LDocAddInt(out, DOCTAG_VERTICAL_POSITION, 1);
        break;
    case E_SUB: LDocAddInt(out, DOCTAG_VERTICAL_POSITION, 2); break;
    case E_VPOS_END: LDocAddInt(out, DOCTAG_VERTICAL_POSITION, 0); break;
    case E_BR: LDocAdd(out, DOCTAG_LINE_BREAK); break;
    case E_HR:
        LDocAdd(out, DOCTAG_PARAGRAPH_END);
        LDocAddText(out, std::string(60, '_').c_str(), 60);
        LDocAdd(out, DOCTAG_LINE_BREAK);
        break;
    case E_FONT: Font(token); break;
    case E_FONT_END: stack.PopStyle("font", out, true); break;
    case E_UL: ListStart(token, false); break;
    case E_OL: ListStart(token, true); break;
    case E_UL_END: ListEnd(false); break;
    case E_OL_END: ListEnd(true); break;
    case E_LI: ListItem(token); break;
    case E_TABLE: {
        tables.StartTable(out);
        LDocParagraphProperties props = FreshProperties();
        std::string align = Attr("align", token);
        if (!align.empty())
            props.alignment.Set(TableAlign(align.c_str()));
        // The table's style is kept on the stack without output, because it is only a source for
        // the rows, which take their alignment from it.
        stack.PushStyle("table", props, out, false);
        break;
    }
    case E_TABLE_END: {
        tables.EndTable(out);
        stack.PopStyle("table", out, false);
        // The cells may have left other properties in force, so the paragraph around the table
        // states its own again for the text that follows. The entry is already on the stack and
        // nothing is pushed.
        if (const LHtmlElementStyle* p = stack.Find("p")) {
            LDocParagraphProperties again = FreshProperties();
            TakeInherited(again, p->props);
            again.OutputTags(out, false);
        }
        break;
    }
    case E_TR: {
        LDocParagraphProperties props = FreshProperties();
        if (const LHtmlElementStyle* t = stack.Find("table"))
            if (t->props.alignment.HasValue())
                props.alignment.Set(t->props.alignment.value);
        // A row whose closing tag was left out still has its style on the stack. This has to be
        // tested before StartRow, which ends the old row and sets rowOpen for the new one.
        if (tables.rowOpen)
            stack.PopStyle("tr", out, false);
        tables.StartRow(out);
        std::string align = Attr("align", token);
        if (!align.empty())
            props.alignment.Set(TableAlign(align.c_str()));
        stack.PushStyle("tr", props, out, false);
        break;
    }
    case E_TR_END:
        tables.EndRow(out);
        stack.PopStyle("tr", out, true);
        break;
    case E_TD: TableCell(token, false); break;
    case E_TH: TableCell(token, true); break;
    case E_CELL_END:
        if (tables.depth > 0) {
            // The style is popped only for a cell that is open, so a stray closing tag does not
            // take a style from an enclosing element.
            if (tables.cellOpen)
                stack.PopStyle(name.c_str(), out, true);
            LDocAdd(out, DOCTAG_CELL_END);
            tables.cellOpen = false;
        }
        break;
    default: break;
    }
}

void Walk::Run()
{
    const auto& table = ElementTable();
    for (index = 0; index < P.tokens.GetCount(); ++index) {
        // A stop leaves the loop but not the function: the elements read so far stay in the
        // document, and their row widths are still brought in order.
        if (process.IsToStop())
            break;
        // A token is a tag only if it has both angle brackets. Text is kept out of the table
        // lookup below, as the plain word "b" would otherwise switch to bold.
        const char* token = P.tokens[index];
        size_t len = std::strlen(token);
        const bool isTag = len > 0 && token[0] == '<' && token[len - 1] == '>';
        name = LowerName(P.GetElementName(nullptr, nullptr, token));
        if (HiddenStep(token))
            continue;
        // Noted by name and not by Element value, because many block elements have no entry in the
        // table. Hidden tokens have already been skipped and do not count.
        if (isTag && lastWord && IsBlockName(name))
            blockSinceWord = true;
        auto it = isTag ? table.find(name) : table.end();
        Element e = it == table.end() ? E_NONE : it->second;
        if (IsFirstLevel(e)) {
            Dispatch(e, token);
            // A picture's text is a word like any other: the next picture's text starts one anew.
            if (!IsInline(e) && e != E_IMG)
                wordOpen = false;
            continue;
        }
        if (title)
            continue;
        if (isTag && e != E_NONE)
            Dispatch(e, token);
        // This comes after Dispatch, since handlers such as that of sup still need to know whether
        // a word was open.
        if (isTag && !IsInline(e))
            wordOpen = false;
        TextRun(token, isTag);
    }
    stack.Clear();
    // Done at the very end, when every cell's width is in the list; a row can only be scaled once
    // its sum is known.
    LHtmlParser::NormalizeTableRowWidth(doc.elements);
}

}  // namespace

// Replaces the content of doc with the page and returns 0 in each case. docPath serves for the
// page's folder and is passed on to Tokenize; the bytes come from data alone.
int LHtmlParser::ParseHtmlBytes(const unsigned char* data, size_t size, const char* docPath, LDocument& doc,
                                LProcessInterface& process, LHtmlResourceCallback callback, const void* context)
{
    // Copies the whole array, so the finder's folder must be at least as long as documentFolder.
    // The finder is a temporary that lives just long enough for the copy.
    std::memcpy(documentFolder, LHTMLExternalResourceFinder(docPath).folder, sizeof documentFolder);
    doc.elements.Clear();
    bool standalone = false;
    Tokenize(data, size, docPath, standalone);
    // The sheets of a page read earlier with the same parser must not act on this one. The walk
    // fills css again as it meets style and link tags.
    css.Clear();
    {
        // A standalone page gets no callback, which leaves ParseImage with data: addresses as its
        // only source of pictures. The inner block destroys the walk before the tokens it reads
        // are cleared.
        Walk walk(*this, doc, process, standalone ? nullptr : callback, standalone ? nullptr : context);
        walk.Run();
    }
    tokens.Clear();
    return 0;
}

// Returns 2 if the file cannot be read within kMaxFileBytes, and doc is then left as it was.
// Otherwise the result is that of ParseHtmlBytes, which gets the file's path so that pictures and
// sheets beside the page can be found.
int LHtmlParser::ParseHtmlFile(const char* path, LDocument& doc, LProcessInterface& process,
                               LHtmlResourceCallback callback, const void* context)
{
    // A FIFO or a device is refused, and so is a file another process holds exclusively.
    std::string data;
    if (!LFileReadRegularNoWait(path, kMaxFileBytes, data))
        return 2;
    return ParseHtmlBytes(reinterpret_cast<const unsigned char*>(data.data()), data.size(), path, doc, process,
                          callback, context);
}
