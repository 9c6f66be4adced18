// The CSS subset of the HTML reader: comments, rule sets, @media blocks, selectors, declarations,
// the matching of rules against chains of open elements, and the conversion to formatting.
#include <llib/doc/lcss.h>


#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <strings.h>

#include <llib/core/lfilebytes.h>
#include <llib/doc/lhtml.h>

namespace {

// Codes 1 to 32 (the terminator is no blank).
bool IsBlank(char c) { return c != 0 && static_cast<unsigned char>(c) < 33; }

// Copies at most 259 bytes of [b, e) into a 260-byte field or a rule's text.
void CopyField(char (&field)[260], const char* b, const char* e)
{
    // One byte stays for the terminator, so a longer range is cut: 300 bytes leave the first 259
    // and a zero.
    size_t n = std::min<size_t>(size_t(e - b), sizeof field - 1);
    std::memcpy(field, b, n);
    field[n] = 0;
}
void CopyField(LCSSText& field, const char* b, const char* e) { field.Assign(b, size_t(e - b)); }

std::string Lower(const char* s, size_t n)
{
    std::string r(s, n);
    // std::tolower takes values of unsigned char only, so the cast keeps bytes above 127 from
    // arriving as negative numbers.
    for (char& c : r)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// Arrays of a sheet grow by a quarter, so a large sheet holds little unused room (doubling would
// leave up to as much again unused).
template <class Array>
void MakeRoom(Array& a, size_t more)
{
    // A full array of capacity 1000 that needs one more gets 1000 + 250 + 16 = 1266. The 16 gets
    // an empty array started, and a request beyond the quarter is met exactly.
    if (a.size() + more > a.capacity())
        a.reserve(std::max(a.size() + more, a.capacity() + a.capacity() / 4 + 16));
}

// v must not be an element of a: making room can move the array and leave the reference dangling
// before push_back reads it.
template <class Array, class Value>
void Push(Array& a, const Value& v)
{
    MakeRoom(a, 1);
    a.push_back(v);
}

// Lookup, insertion and the rebuild of the string table all rely on this giving one result for the
// same bytes. The sum wraps at 32 bits, and the cast makes bytes above 127 hash alike whether char
// is signed or not.
uint32_t HashBytes(const char* b, size_t n)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ static_cast<unsigned char>(b[i])) * 16777619u;
    return h;
}

// Takes pool offsets, not texts. That is enough because an interned text has one offset, so equal
// compounds have equal numbers. The shift folds high bits down, since the callers mask off all but
// the low ones.
uint32_t HashCompound(uint32_t element, uint32_t id, uint32_t cls)
{
    uint64_t h = (uint64_t(element) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(id) * 0xC2B2AE3D27D4EB4Full) ^
                 (uint64_t(cls) * 0x165667B19E3779F9ull);
    return uint32_t(h ^ (h >> 29));
}

// One compound of a selector token ("div#main.note"): pieces separated by "#" and "."; a piece of
// one character (or one with neither mark) is the element name; the last piece of a kind wins.
struct CompoundText {
    const char* element = nullptr;
    size_t elementLength = 0;
    const char* id = nullptr;
    size_t idLength = 0;
    const char* cls = nullptr;
    size_t clsLength = 0;
};

// "div#main.note" is cut at each mark: "div" has no mark and becomes the element, "main" the id,
// "note" the class. "#a.note" gives the element "a" and the class "note", because a one-character
// piece goes to the element whatever its mark. The pointers lead into the caller's text and are
// not terminated, so they are used with their lengths.
CompoundText SplitCompound(const char* b, const char* e)
{
    CompoundText c;
    const char* q = b;
    while (q < e) {
        char kind = 0;
        if (*q == '#' || *q == '.')
            kind = *q++;
        const char* pb = q;
        while (q < e && *q != '#' && *q != '.')
            ++q;
        size_t n = size_t(q - pb);
        // An empty piece comes after a mark, as in "a..b". The mark is already consumed, so the
        // loop still advances.
        if (n == 0)
            continue;
        if (kind == 0 || n == 1) {
            c.element = pb;
            c.elementLength = std::min(n, LCSSText::kMax);
        } else if (kind == '#') {
            c.id = pb;
            c.idLength = n;
        } else {
            c.cls = pb;
            c.clsLength = n;
        }
    }
    return c;
}

// Calls f(b, e) for each blank-separated token of [p, end).
template <class F>
void ForEachToken(const char* p, const char* end, F f)
{
    while (p < end) {
        while (p < end && IsBlank(*p))
            ++p;
        const char* b = p;
        while (p < end && !IsBlank(*p))
            ++p;
        if (p != b)
            f(b, p);
    }
}

// Calls f(nameBegin, nameEnd, valueBegin, valueEnd) for each declaration of [p, end): the name
// runs to ":" (or the end) less trailing blanks, the value from there to ";" (or the end) less
// spaces on both sides.
template <class F>
void ForEachDeclaration(const char* p, const char* end, F f)
{
    // " color : red ;size:2" gives ("color", "red") and then ("size", "2"). Blanks after the last
    // ";" are skipped, so "a:b; " makes one call and not a second, empty one.
    while (p < end && IsBlank(*p))
        ++p;
    while (p < end) {
        const char* colon = std::find(p, end, ':');
        const char* ne = colon;
        while (ne > p && IsBlank(ne[-1]))
            --ne;
        // Without a ":" these three stay at the end: the value is empty and the loop finishes
        // after this call.
        const char* vb = colon;
        const char* e = colon;
        const char* next = colon;
        if (colon < end) {
            vb = colon + 1;
            const char* ve = std::find(vb, end, ';');
            while (vb < ve && *vb == ' ')
                ++vb;
            e = ve;
            while (e > vb && e[-1] == ' ')
                --e;
            // Past the ";" when there is one. As the ":" has been passed too, p moves forward on
            // each round.
            next = ve < end ? ve + 1 : ve;
        }
        f(p, ne, vb, e);
        p = next;
        while (p < end && IsBlank(*p))
            ++p;
    }
}

bool TextMatches(const char* rule, const LStringLongTemplate<char>& chain)
{
    // An empty rule text places no condition. Otherwise the element must have a text, and the two
    // must agree byte for byte, case included.
    return !*rule || (!chain.IsEmpty() && std::strcmp(rule, chain.c_str()) == 0);
}

using NameMap = std::unordered_map<std::string, LCSSDeclaration*>;

// The map points at the nodes of out, so no node may be deleted while the map is in use.
NameMap NamesOf(LList<LCSSDeclaration>& out)
{
    NameMap map;
    for (LCSSDeclaration* d = out.head; d; d = d->next)
        map.emplace(d->name, d);  // the first of a name is the one replaced
    return map;
}

// Index keys: a text's offset and its kind.
enum KeyKind : uint32_t { kAny = 0, kId = 1, kClass = 2, kElement = 3 };
// The upper 32 bits hold the text and its kind, the lower 32 stay free for a rule number: text 5
// as an id gives 5 * 4 + 1 = 21 in the upper half. Sorting such values therefore lists the rules
// of one key side by side, in ascending order. The text's offset has to be below 2^30 to fit.
uint64_t Key(uint32_t text, KeyKind kind) { return (uint64_t(text) * 4 + kind) << 32; }

}  // namespace

// ---- The sheet's store

uint32_t LCSSParser::FindText(const char* b, size_t n) const
{
    // Zero serves both as "no text" and as "not found"; no stored text has that offset, because
    // Store puts a zero byte at the start of the pool.
    if (n == 0 || stringSlots_.empty())
        return 0;
    const size_t mask = stringSlots_.size() - 1;
    // Linear probing from the hash's slot. The mask works as the table's size is a power of two,
    // and the search ends because Intern keeps at least a quarter of the slots free.
    for (size_t i = HashBytes(b, n) & mask;; i = (i + 1) & mask) {
        uint32_t at = stringSlots_[i];
        if (at == 0)
            return 0;
        // The bound comes first so that neither the terminator check nor the comparison reads past
        // the pool. The terminator check rejects longer texts: "div" does not match a stored
        // "division", whose fourth byte is "i".
        if (at + n < pool_.size() && pool_[at + n] == 0 && std::memcmp(pool_.data() + at, b, n) == 0)
            return at;
    }
}

// Returns one offset per distinct text, so that texts can be compared as numbers. b must not point
// into the pool, which can move when the text is added.
uint32_t LCSSParser::Intern(const char* b, size_t n)
{
    if (n == 0)
        return 0;
    if (uint32_t at = FindText(b, n))
        return at;
    // Grows before the table would be more than three quarters full: the first text makes 64
    // slots, the 49th makes 128.
    if ((stringCount_ + 1) * 4 > stringSlots_.size() * 3) {
        std::vector<uint32_t> slots(std::max<size_t>(64, stringSlots_.size() * 2), 0);
        const size_t mask = slots.size() - 1;
        for (uint32_t at : stringSlots_) {
            if (!at)
                continue;
            // A slot holds just an offset, so the length comes from the terminator in the pool.
            // The position depends on the mask, hence every text is placed anew.
            size_t i = HashBytes(pool_.data() + at, std::strlen(pool_.data() + at)) & mask;
            while (slots[i])
                i = (i + 1) & mask;
            slots[i] = at;
        }
        stringSlots_.swap(slots);
    }
    uint32_t at = Store(b, n);
    // Taken after the growth above, since a larger table has another mask.
    const size_t mask = stringSlots_.size() - 1;
    size_t i = HashBytes(b, n) & mask;
    while (stringSlots_[i])
        i = (i + 1) & mask;
    stringSlots_[i] = at;
    ++stringCount_;
    return at;
}

// Values and media texts are held as they come: looking each up would cost more time than the
// repeats save room (a value is mostly a few bytes).
uint32_t LCSSParser::Store(const char* b, size_t n)
{
    if (n == 0)
        return 0;
    // Two bytes beyond the text: its terminator and the zero that opens a new pool.
    MakeRoom(pool_, n + 2);
    // This first zero makes offset 0 read as an empty text.
    if (pool_.empty())
        pool_.push_back(0);
    // Texts are known by offset rather than by pointer, because the pool moves as it grows.
    uint32_t at = uint32_t(pool_.size());
    pool_.append(b, n);
    pool_.push_back(0);
    return at;
}

// Returns the number of the one record for this combination of element, id and class, adding it
// when new. Slots hold the number plus one, so that zero can mean a free slot: compound 0 is
// entered as 1.
uint32_t LCSSParser::InternCompound(const CompoundRecord& c)
{
    auto same = [&](uint32_t number) {
        const CompoundRecord& o = compounds_[number];
        return o.element == c.element && o.id == c.id && o.cls == c.cls;
    };
    if (!compoundSlots_.empty()) {
        const size_t mask = compoundSlots_.size() - 1;
        for (size_t i = HashCompound(c.element, c.id, c.cls) & mask; compoundSlots_[i]; i = (i + 1) & mask)
            if (same(compoundSlots_[i] - 1))
                return compoundSlots_[i] - 1;
    }
    // The same limit of three quarters as for the strings; the free slots are what ends the
    // probing loops.
    if ((compounds_.size() + 1) * 4 > compoundSlots_.size() * 3) {
        std::vector<uint32_t> slots(std::max<size_t>(64, compoundSlots_.size() * 2), 0);
        const size_t mask = slots.size() - 1;
        for (size_t n = 0; n < compounds_.size(); ++n) {
            const CompoundRecord& o = compounds_[n];
            size_t i = HashCompound(o.element, o.id, o.cls) & mask;
            while (slots[i])
                i = (i + 1) & mask;
            slots[i] = uint32_t(n + 1);
        }
        compoundSlots_.swap(slots);
    }
    const size_t mask = compoundSlots_.size() - 1;
    size_t i = HashCompound(c.element, c.id, c.cls) & mask;
    while (compoundSlots_[i])
        i = (i + 1) & mask;
    Push(compounds_, c);
    // The size after the push is the new record's number plus one, just what a slot holds.
    compoundSlots_[i] = uint32_t(compounds_.size());
    return uint32_t(compounds_.size() - 1);
}

size_t LCSSParser::GroupEnd(size_t group) const
{
    // A group is stored as the index of its first part alone and ends where the next begins. With
    // groups_ {0, 2} and five parts, group 0 has parts 0 and 1, group 1 has parts 2 to 4. This
    // holds only while parts are appended in group order.
    return group + 1 < groups_.size() ? groups_[group + 1] : parts_.size();
}

std::pair<size_t, size_t> LCSSParser::Groups(size_t rule) const
{
    // A half-open range [first, end) of indices into groups_. The last rule runs to the end of the
    // array, so a rule's record has to be pushed before its groups.
    return {rules_[rule].firstGroup, rule + 1 < rules_.size() ? rules_[rule + 1].firstGroup : groups_.size()};
}

std::pair<size_t, size_t> LCSSParser::DeclarationRange(size_t rule) const
{
    return {rules_[rule].firstDeclaration,
            rule + 1 < rules_.size() ? rules_[rule + 1].firstDeclaration : declarations_.size()};
}

size_t LCSSParser::GroupCount(size_t rule) const
{
    auto [b, e] = Groups(rule);
    return e - b;
}

size_t LCSSParser::CompoundCount(size_t rule, size_t group) const
{
    size_t g = Groups(rule).first + group;
    return GroupEnd(g) - groups_[g];
}

LCSSCompound LCSSParser::Compound(size_t rule, size_t group, size_t index) const
{
    // From the inside out: the rule's group gives its first part, the part gives a compound
    // number, and that gives the record. Nothing is checked here, so the three indices must be in
    // range.
    const CompoundRecord& c = compounds_[parts_[groups_[Groups(rule).first + group] + index]];
    return {Text(c.element), Text(c.id), Text(c.cls)};
}

void LCSSParser::RuleDeclarations(size_t rule, LList<LCSSDeclaration>& out) const
{
    auto [b, e] = DeclarationRange(rule);
    for (size_t d = b; d < e; ++d) {
        // The copies go to the tail, in sheet order, and behind whatever out already holds. A name
        // given twice in the rule appears twice.
        auto* copy = new LCSSDeclaration;
        copy->name = Text(declarations_[d].name);
        copy->value = Text(declarations_[d].value);
        out.AddTail(copy);
    }
}

// Builds the text anew from the stored compounds, so spacing is evened out: "h1  b ,i" comes back
// as "h1 b, i". An id of one character, held as an element, loses its "#".
std::string LCSSParser::SelectorText(size_t rule) const
{
    std::string text;
    for (size_t g = 0; g < GroupCount(rule); ++g) {
        if (g)
            text += ", ";
        for (size_t i = 0; i < CompoundCount(rule, g); ++i) {
            LCSSCompound c = Compound(rule, g, i);
            if (i)
                text += ' ';
            text += c.element;
            if (*c.id)
                text += std::string("#") + c.id;
            if (*c.cls)
                text += std::string(".") + c.cls;
        }
    }
    return text;
}

const char* LCSSParser::QueryMedia(size_t query) const { return Text(queries_[query].media); }
size_t LCSSParser::QueryRuleCount(size_t query) const { return queries_[query].rules; }

// ---- Reading

void LCSSParser::Clear()
{
    // Swapping with empty arrays gives their memory back.
    std::string().swap(pool_);
    std::vector<uint32_t>().swap(stringSlots_);
    stringCount_ = 0;
    std::vector<CompoundRecord>().swap(compounds_);
    std::vector<uint32_t>().swap(compoundSlots_);
    std::vector<RuleRecord>().swap(rules_);
    std::vector<uint32_t>().swap(groups_);
    std::vector<uint32_t>().swap(parts_);
    std::vector<DeclarationRecord>().swap(declarations_);
    std::vector<QueryRecord>().swap(queries_);
    std::vector<uint64_t>().swap(index_);
    // With both limits reset, the next sheet has the full allowance of bytes and rules; otherwise
    // they run on over all the sheets appended.
    parsedBytes_ = 0;
    ruleBudget_ = kMaxRules;
}

void LCSSParser::AppendCSS(const char* text)
{
    if (!text || parsedBytes_ >= kMaxParsedBytes || ruleBudget_ == 0)
        return;
    // The text without its comments, no more of it than the allowance (a sheet of many megabytes
    // is not copied whole to be cut).
    const size_t allowance = kMaxParsedBytes - parsedBytes_;
    std::string joined;
    const char* p = text;
    while (*p && joined.size() < allowance) {
        const char* open = std::strstr(p, "/*");
        if (!open) {
            joined.append(p, strnlen(p, allowance - joined.size()));
            break;
        }
        joined.append(p, std::min(size_t(open - p), allowance - joined.size()));
        const char* close = std::strstr(open + 2, "*/");
        if (!close)
            break;
        p = close + 2;
    }
    // Comments do not count towards the limit, as only the text left without them is added.
    parsedBytes_ += joined.size();
    // Noted before parsing, so that just the rules added by this call are indexed.
    const size_t firstNew = rules_.size();
    ParseSheet(joined.c_str());
    IndexFrom(firstNew);
}

void LCSSParser::AppendCSSFile(const char* path)
{
    if (!path || !*path)
        return;
    std::string data;
    if (!LFileReadRegularNoWait(path, kMaxSheetBytes, data))
        return;
    // The lines (CR, LF, CR LF and LF CR end one) joined with nothing between them.
    std::string text;
    text.reserve(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        char c = data[i];
        if (c == '\r' || c == '\n') {
            if (i + 1 < data.size() && (data[i + 1] == '\r' || data[i + 1] == '\n') && data[i + 1] != c)
                ++i;
            continue;
        }
        // A zero byte is dropped because AppendCSS reads up to the terminator and would end the
        // sheet there.
        if (c)
            text.push_back(c);
    }
    if (!text.empty())
        AppendCSS(text.c_str());
}

void LCSSParser::ParseSheet(const char* text)
{
    // Every rule read lowers the budget; the loops end when it is spent.
    auto parseOne = [&](const char*& cursor, bool keep) {
        // ParseRuleSet also reports rules it was told not to keep, so those within @media use up
        // the budget too.
        if (ParseRuleSet(cursor, keep) && ruleBudget_ > 0)
            --ruleBudget_;
    };
    const char* p = text;
    while (*p && ruleBudget_ > 0) {
        if (IsBlank(*p)) {
            ++p;
            continue;
        }
        if (std::strncmp(p, "@charset", 8) == 0 || std::strncmp(p, "@import", 7) == 0) {
            const char* semi = std::strchr(p, ';');
            // Without a ";" the rule takes the whole rest of the text.
            p = semi ? semi + 1 : p + std::strlen(p);
            continue;
        }
        if (std::strncmp(p, "@media", 6) == 0) {
            const char* brace = std::strchr(p, '{');
            const char* end = brace ? brace : p + std::strlen(p);
            QueryRecord query{0, 0};
            // The text between "@media" and "{" is held untrimmed. If no "{" follows, it runs to
            // the end and the query is recorded with no rules.
            query.media = Store(p + 6, size_t(end - (p + 6)));
            p = brace ? brace + 1 : end;
            // The rules of the block are counted by the budget they use: from 100 down to 97 makes
            // 3.
            const size_t before = ruleBudget_;
            while (*p && ruleBudget_ > 0) {
                while (IsBlank(*p))
                    ++p;
                if (*p == '}') {
                    ++p;
                    break;
                }
                if (!*p)
                    break;
                const char* start = p;
                parseOne(p, false);
                // ParseRuleSet stops on a "}" it meets before any "{". In "a{b:c} x }" the stray
                // "x" is passed over this way, and the "}" after it closes the block.
                if (*p == '}') {
                    ++p;
                    break;
                }
                if (p == start)
                    ++p;
            }
            query.rules = uint32_t(before - ruleBudget_);
            Push(queries_, query);
            continue;
        }
        if (*p == '}') {
            ++p;
            continue;
        }
        const char* before = p;
        parseOne(p, true);
        if (p == before)
            ++p;
    }
}

// Reads one rule set at the cursor; true when it makes a rule (kept only when keep).
bool LCSSParser::ParseRuleSet(const char*& cursor, bool keep)
{
    // The cursor ends in one of three places: on a "}" found before any "{", behind the "}" of a
    // complete rule set, or at the end of the text when a brace is lacking. A rule set without its
    // "}" makes no rule.
    const char* start = cursor;
    const char* stop = std::strpbrk(start, "{}");
    if (!stop)
        stop = start + std::strlen(start);
    cursor = stop;
    if (*stop != '{')
        return false;
    const char* selEnd = stop;
    while (selEnd > start && IsBlank(selEnd[-1]))
        --selEnd;
    const char* declStart = stop + 1;
    const char* close = std::strchr(declStart, '}');
    if (!close) {
        cursor = declStart + std::strlen(declStart);
        return false;
    }
    cursor = close + 1;
    // A rule needs declarations (even blank ones) and a selector of something besides blanks
    // and commas.
    if (close == declStart || std::find_if(start, selEnd, [](char c) { return c != ',' && !IsBlank(c); }) == selEnd)
        return false;
    // Leaves before anything is stored: the rule is counted but has no selector, declaration or
    // index entry.
    if (!keep)
        return true;
    // Pushed before the groups and declarations, as it records the sizes of their arrays as its
    // own starting points. "h1 b, .note{color:red;}" then adds two groups, three parts and one
    // declaration.
    Push(rules_, RuleRecord{uint32_t(groups_.size()), uint32_t(declarations_.size())});
    for (const char* from = start;;) {
        const char* comma = std::find(from, selEnd, ',');
        bool any = false;
        ForEachToken(from, comma, [&](const char* b, const char* e) {
            // The group is opened by its first token, so the gap in "a,,b" makes none. Each group
            // thus has at least one part, which IndexFrom relies on when it reads the first.
            if (!any)
                Push(groups_, uint32_t(parts_.size()));
            any = true;
            CompoundText t = SplitCompound(b, e);
            CompoundRecord c{Intern(t.element, t.elementLength), Intern(t.id, t.idLength), Intern(t.cls, t.clsLength)};
            Push(parts_, InternCompound(c));
        });
        if (comma == selEnd)
            break;
        from = comma + 1;
    }
    ForEachDeclaration(declStart, close, [&](const char* nb, const char* ne, const char* vb, const char* ve) {
        // Names are interned, values just stored; both are cut to LCSSText::kMax bytes.
        DeclarationRecord d{Intern(nb, std::min(size_t(ne - nb), LCSSText::kMax)),
                            Store(vb, std::min(size_t(ve - vb), LCSSText::kMax))};
        Push(declarations_, d);
    });
    return true;
}

// With prepend the items come out in reverse, so "div p" gives "p" and then "div", the
// innermost-first order that Cascade walks. The old items go even when text is null. The result
// tells whether there was a token.
bool LCSSParser::ParseSelector(const char* text, LList<LCSSSelectorItem>& items, bool prepend)
{
    items.Clear();
    if (!text)
        return false;
    LListAddIterator<LCSSSelectorItem> tail(items);
    bool any = false;
    ForEachToken(text, text + std::strlen(text), [&](const char* b, const char* e) {
        CompoundText t = SplitCompound(b, e);
        auto* item = new LCSSSelectorItem;
        if (t.element)
            item->element.Assign(t.element, t.elementLength);
        if (t.id)
            item->id.Append(t.id, t.idLength);
        if (t.cls)
            item->cls.Append(t.cls, t.clsLength);
        if (prepend)
            items.AddHead(item);
        else
            tail.Add(item);
        any = true;
    });
    return any;
}

void LCSSParser::ParseDeclarations(const char* text, LList<LCSSDeclaration>& out)
{
    out.Clear();
    if (!text)
        return;
    LListAddIterator<LCSSDeclaration> tail(out);
    const char* end = text + std::strlen(text);
    // Declarations keep the order of the text, and a repeated name gets a node of its own each
    // time.
    ForEachDeclaration(text, end, [&](const char* nb, const char* ne, const char* vb, const char* ve) {
        auto* d = new LCSSDeclaration;
        CopyField(d->name, nb, ne);
        CopyField(d->value, vb, ve);
        tail.Add(d);
    });
}

// ---- Matching

// A rule matches when one of its groups does: the group's compounds run out while every pair
// matched (the chain, outermost first, may be longer).
bool LCSSParser::RuleMatches(size_t rule, const std::vector<const LCSSSelectorItem*>& chain) const
{
    auto [gb, ge] = Groups(rule);
    for (size_t g = gb; g < ge; ++g) {
        const size_t first = groups_[g], end = GroupEnd(g);
        // A group with more compounds than there are open elements cannot match, and the check
        // keeps chain[i - first] in range.
        if (end - first > chain.size())
            continue;
        bool ok = true;
        for (size_t i = first; ok && i < end; ++i) {
            const CompoundRecord& c = compounds_[parts_[i]];
            const LCSSSelectorItem& item = *chain[i - first];
            // Ids and classes must agree in case, element names need not. A group may be shorter
            // than the chain: "div" matches the chain div, p by its first element alone.
            ok = TextMatches(Text(c.id), item.id) && TextMatches(Text(c.cls), item.cls) &&
                 (!c.element || (item.element[0] && strcasecmp(Text(c.element), item.element) == 0));
        }
        if (ok)
            return true;
    }
    return false;
}

void LCSSParser::MergeRule(size_t rule, LList<LCSSDeclaration>& out, NameMap& byName) const
{
    auto [b, e] = DeclarationRange(rule);
    for (size_t d = b; d < e; ++d) {
        const char* name = Text(declarations_[d].name);
        auto it = byName.find(name);
        if (it != byName.end()) {
            // The node keeps its place and takes the new value; this also applies to declarations
            // the caller had in out beforehand.
            it->second->value = Text(declarations_[d].value);
        } else {
            auto* copy = new LCSSDeclaration;
            copy->name = name;
            copy->value = Text(declarations_[d].value);
            out.AddHead(copy);
            // Entered at once, so that a later declaration of this name, even in the same rule,
            // replaces the value rather than adding a node.
            byName.emplace(copy->name, copy);
        }
    }
}

void LCSSParser::IndexFrom(size_t firstRule)
{
    const size_t old = index_.size();
    for (size_t r = firstRule; r < rules_.size(); ++r) {
        auto [gb, ge] = Groups(r);
        for (size_t g = gb; g < ge; ++g) {
            // The key of a group: its first compound's id, else its class, else its element name
            // in lower case; a compound of nothing ("." or "#" alone) places no condition.
            const CompoundRecord& c = compounds_[parts_[groups_[g]]];
            uint64_t key = Key(0, kAny);
            if (c.id) {
                key = Key(c.id, kId);
            } else if (c.cls) {
                key = Key(c.cls, kClass);
            } else if (c.element) {
                // The lower-case copy lets "DIV" and "div" share one key. It also has to be a copy
                // because Intern may move the pool that Text points into.
                std::string lower = Lower(Text(c.element), std::strlen(Text(c.element)));
                key = Key(Intern(lower.data(), lower.size()), kElement);
            }
            Push(index_, key | r);
        }
    }
    // Sorted and without repeats (a rule of two groups of one key is listed once).
    std::sort(index_.begin() + long(old), index_.end());
    index_.erase(std::unique(index_.begin() + long(old), index_.end()), index_.end());
    std::inplace_merge(index_.begin(), index_.begin() + long(old), index_.end());
}

template <class Candidates>
bool LCSSParser::Cascade(const LList<LCSSSelectorItem>& path, LList<LCSSDeclaration>& out,
                         Candidates candidates) const
{
    NameMap byName = NamesOf(out);
    std::vector<const LCSSSelectorItem*> chain;
    std::vector<uint32_t> rules;
    bool any = false;
    for (const LCSSSelectorItem* p = path.head; p; p = p->next) {
        // The path runs from the innermost element outwards, so inserting at the front keeps the
        // chain outermost first. For "div p" the first round has the chain p, the second div, p. A
        // rule is tried from the front of the chain, so "div p" matches in the second round, and
        // only the front element is needed to choose candidates.
        chain.insert(chain.begin(), p);
        rules.clear();
        candidates(*chain.front(), rules);
        // Later rules win: merge in sheet order.
        for (uint32_t r : rules) {
            if (RuleMatches(r, chain)) {
                MergeRule(r, out, byName);
                any = true;
            }
        }
    }
    // Tells whether a rule matched, not whether out holds anything.
    return any;
}

// Tries each rule at each step without the index. It finds the same matches as
// FindCascadeStyleProperties, at the cost of a pass over the whole sheet for every element of the
// path.
bool LCSSParser::WalkCascadeStyleProperties(const LList<LCSSSelectorItem>& path, LList<LCSSDeclaration>& out) const
{
    return Cascade(path, out, [&](const LCSSSelectorItem&, std::vector<uint32_t>& rules) {
        for (size_t r = 0; r < rules_.size(); ++r)
            rules.push_back(uint32_t(r));
    });
}

bool LCSSParser::FindCascadeStyleProperties(const LList<LCSSSelectorItem>& path, LList<LCSSDeclaration>& out) const
{
    return Cascade(path, out, [&](const LCSSSelectorItem& head, std::vector<uint32_t>& rules) {
        auto take = [&](uint64_t key) {
            // The key's lower half is zero, so the search lands on its first rule; the entries
            // that share the upper half are the rest.
            for (auto it = std::lower_bound(index_.begin(), index_.end(), key);
                 it != index_.end() && (*it >> 32) == (key >> 32); ++it)
                rules.push_back(uint32_t(*it));
        };
        auto takeText = [&](const char* text, size_t n, KeyKind kind) {
            // A text that is not in the pool occurs in no rule, so there is nothing to look up.
            if (uint32_t at = FindText(text, n))
                take(Key(at, kind));
        };
        if (!head.id.IsEmpty())
            takeText(head.id.c_str(), std::strlen(head.id.c_str()), kId);
        if (!head.cls.IsEmpty())
            takeText(head.cls.c_str(), std::strlen(head.cls.c_str()), kClass);
        if (head.element[0]) {
            std::string lower = Lower(head.element, std::strlen(head.element));
            takeText(lower.data(), lower.size(), kElement);
        }
        // Groups whose first compound is empty are candidates for any element.
        take(Key(0, kAny));
        // Brings the rules found under different keys back into sheet order. A rule such as
        // "#main, .note" can be found by id and by class, and is kept once.
        std::sort(rules.begin(), rules.end());
        rules.erase(std::unique(rules.begin(), rules.end()), rules.end());
    });
}

bool LCSSParser::FindStyleProperties(const char* selector, LList<LCSSDeclaration>& out) const
{
    LList<LCSSSelectorItem> path;
    ParseSelector(selector, path, true);
    return FindCascadeStyleProperties(path, out);
}

// ---- Conversion

void LCSSParser::ParseFontFamily(LStringListTemplate<char>& names, const char* value)
{
    if (!value)
        return;
    const char* p = value;
    while (*p && IsBlank(*p))
        ++p;
    while (*p) {
        char name[260];
        if (*p == '"' || *p == '\'') {
            char q = *p++;
            // A comma within quotes does not split: "\"A, B\",C" gives "A, B" and "C". A quote
            // left open ends the reading, with the names found so far kept.
            const char* close = std::strchr(p, q);
            if (!close)
                return;
            CopyField(name, p, close);
            names.Add(name);
            // Whatever stands between the closing quote and the next comma is ignored.
            const char* comma = std::strchr(close + 1, ',');
            p = comma ? comma + 1 : close + 1 + std::strlen(close + 1);
        } else {
            const char* comma = std::strchr(p, ',');
            const char* e = comma ? comma : p + std::strlen(p);
            CopyField(name, p, e);
            names.Add(name);
            p = comma ? comma + 1 : e;
        }
    }
}

namespace {

void SetFontName(LDocCharacterProperties& c, const char* value)
{
    LStringListTemplate<char> names;
    LCSSParser::ParseFontFamily(names, value);
    // No name leaves both fonts as they were; otherwise just the first of the list is used, for
    // both.
    if (names.GetCount() == 0)
        return;
    LStringShortTemplate<char> name(names[0]);
    c.font.Set(name);
    c.secondFont.Set(name);
}

}  // namespace

void LCSSParser::ConvertDeclarationsToParagraphProperties(const LList<LCSSDeclaration>& decls,
                                                         LDocParagraphProperties& props, bool paragraph)
{
    LDocCharacterProperties& c = props.character;
    // Taken in list order, so the later of two declarations that set the same property wins. Names
    // not listed here change nothing.
    for (const LCSSDeclaration* d = decls.head; d; d = d->next) {
        const char* n = d->name;
        const char* v = d->value;
        if (!strcasecmp(n, "text-align")) {
            // Alignment applies to paragraphs only; for a run of characters it is passed over.
            if (!paragraph)
                continue;
            if (!strcasecmp(v, "justify"))
                props.alignment.Set(3);
            else if (!strcasecmp(v, "left"))
                props.alignment.Set(0);
            else if (!strcasecmp(v, "right"))
                props.alignment.Set(1);
            else if (!strcasecmp(v, "center"))
                props.alignment.Set(2);
        } else if (!strcasecmp(n, "font-family")) {
            SetFontName(c, v);
        } else if (!strcasecmp(n, "font-size")) {
            c.size.Set(LHtmlParser::ParseHtmlFontSize(v));
        } else if (!strcasecmp(n, "color")) {
            LGuiColorAlpha color;
            // A value that is not read as a color leaves the earlier one in place.
            if (LHtmlParser::HtmlColorToColor(v, color))
                c.color.Set(color);
        } else if (!strcasecmp(n, "background-color") || !strcasecmp(n, "background")) {
            LGuiColorAlpha color;
            // "transparent" sets nothing, so a background set before stays.
            if (strcasecmp(v, "transparent") != 0 && LHtmlParser::HtmlColorToColor(v, color)) {
                if (paragraph)
                    props.background.Set(color);
                else
                    c.background.Set(color);
            }
        } else if (!strcasecmp(n, "font-weight")) {
            if (!strcasecmp(v, "bold"))
                c.bold.Set(true);
        } else if (!strcasecmp(n, "font-style")) {
            if (!strcasecmp(v, "italic"))
                c.italic.Set(true);
        } else if (!strcasecmp(n, "text-decoration")) {
            if (!strcasecmp(v, "underline"))
                c.underline.Set(true);
            else if (!strcasecmp(v, "line-through"))
                c.fourth.Set(true);
        } else if (!strcasecmp(n, "font")) {
            // Each word is either a size, when it starts with a digit, or a font name. The last
            // name stays: "bold 12pt Arial" sets the font "bold", then the size, then the font
            // "Arial".
            const char* p = v;
            while (*p) {
                while (*p && static_cast<unsigned char>(*p) <= 32)
                    ++p;
                if (!*p)
                    break;
                const char* b = p;
                if (std::isdigit(static_cast<unsigned char>(*p))) {
                    while (*p && static_cast<unsigned char>(*p) > 32)
                        ++p;
                    char size[260];
                    CopyField(size, b, p);
                    c.size.Set(LHtmlParser::ParseHtmlFontSize(size));
                    continue;
                }
                // A quoted name is one word despite its blanks. b stays on the opening quote, so
                // that ParseFontFamily sees the quotes and removes them.
                if (*p == '"') {
                    const char* close = std::strchr(p + 1, '"');
                    if (!close)
                        break;
                    p = close + 1;
                }
                while (*p && static_cast<unsigned char>(*p) > 32)
                    ++p;
                std::string family(b, size_t(p - b));
                SetFontName(c, family.c_str());
            }
        }
    }
}
