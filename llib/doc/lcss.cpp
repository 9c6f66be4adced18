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
    size_t n = std::min<size_t>(size_t(e - b), sizeof field - 1);
    std::memcpy(field, b, n);
    field[n] = 0;
}
void CopyField(LCSSText& field, const char* b, const char* e) { field.Assign(b, size_t(e - b)); }

std::string Lower(const char* s)
{
    std::string r(s ? s : "");
    for (char& c : r)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// One selector item against one chain item.
bool ItemMatches(const LCSSSelectorItem& rule, const LCSSSelectorItem& chain)
{
    if (!rule.id.IsEmpty() && (chain.id.IsEmpty() || std::strcmp(rule.id.c_str(), chain.id.c_str()) != 0))
        return false;
    if (!rule.cls.IsEmpty() && (chain.cls.IsEmpty() || std::strcmp(rule.cls.c_str(), chain.cls.c_str()) != 0))
        return false;
    if (rule.element[0] && (!chain.element[0] || strcasecmp(rule.element, chain.element) != 0))
        return false;
    return true;
}

// A rule matches when one of its groups does: the group's items run out while every pair matched
// (the chain, outermost first, may be longer).
bool RuleMatches(const LCSSRule& rule, const std::vector<const LCSSSelectorItem*>& chain)
{
    for (const LCSSSelectorListable* g = rule.groups.head; g; g = g->next) {
        size_t i = 0;
        bool ok = true;
        for (const LCSSSelectorItem* it = g->items.head; it; it = it->next, ++i) {
            if (i >= chain.size() || !ItemMatches(*it, *chain[i])) {
                ok = false;
                break;
            }
        }
        if (ok)
            return true;
    }
    return false;
}

void MergeDeclarations(const LCSSRule& rule, LList<LCSSDeclaration>& out,
                       std::unordered_map<std::string, LCSSDeclaration*>& byName)
{
    for (const LCSSDeclaration* d = rule.declarations.head; d; d = d->next) {
        auto it = byName.find(d->name.c_str());
        if (it != byName.end()) {
            it->second->value = d->value;
        } else {
            auto* copy = new LCSSDeclaration(*d);
            out.AddHead(copy);
            byName.emplace(copy->name, copy);
        }
    }
}

std::unordered_map<std::string, LCSSDeclaration*> NameMap(LList<LCSSDeclaration>& out)
{
    std::unordered_map<std::string, LCSSDeclaration*> map;
    for (LCSSDeclaration* d = out.head; d; d = d->next)
        map.emplace(d->name, d);  // the first of a name is the one replaced
    return map;
}

// The linear matching of a chain given as an array (outermost first).
bool MatchRules(const LList<LCSSRule>& rules, const std::vector<const LCSSSelectorItem*>& chain,
                LList<LCSSDeclaration>& out, std::unordered_map<std::string, LCSSDeclaration*>& byName)
{
    bool any = false;
    for (const LCSSRule* r = rules.head; r; r = r->next) {
        if (RuleMatches(*r, chain)) {
            MergeDeclarations(*r, out, byName);
            any = true;
        }
    }
    return any;
}

// The index key of a group: its first compound's id, else its class, else its element name.
std::string GroupKey(const LCSSSelectorListable& g)
{
    const LCSSSelectorItem* first = g.items.head;
    if (!first)
        return std::string();
    if (!first->id.IsEmpty())
        return std::string("#") + first->id.c_str();
    if (!first->cls.IsEmpty())
        return std::string(".") + first->cls.c_str();
    if (first->element[0])
        return "<" + Lower(first->element);
    return "*";  // a compound of nothing ("." or "#" alone) places no condition
}

}  // namespace

// ---- Reading

void LCSSParser::Clear()
{
    rules.Clear();
    queries.Clear();
    indexed.clear();
    buckets.clear();
    parsedBytes_ = 0;
    ruleBudget_ = kMaxRules;
}

void LCSSParser::AppendCSS(const char* text)
{
    if (!text)
        return;
    std::string joined;
    const char* p = text;
    while (*p) {
        const char* open = std::strstr(p, "/*");
        if (!open) {
            joined.append(p);
            break;
        }
        joined.append(p, size_t(open - p));
        const char* close = std::strstr(open + 2, "*/");
        if (!close)
            break;
        p = close + 2;
    }
    if (parsedBytes_ >= kMaxParsedBytes || ruleBudget_ == 0)
        return;
    if (joined.size() > kMaxParsedBytes - parsedBytes_)
        joined.resize(kMaxParsedBytes - parsedBytes_);
    parsedBytes_ += joined.size();
    ParseCSS(joined.c_str(), rules, queries, ruleBudget_);
    IndexNewRules();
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
        if (c)
            text.push_back(c);
    }
    if (!text.empty())
        AppendCSS(text.c_str());
}

void LCSSParser::ParseCSS(const char* text, LList<LCSSRule>& rules, LList<LCSSQuery>& queries)
{
    size_t unlimited = SIZE_MAX;
    ParseCSS(text, rules, queries, unlimited);
}

void LCSSParser::ParseCSS(const char* text, LList<LCSSRule>& rules, LList<LCSSQuery>& queries, size_t& budget)
{
    if (!text)
        return;
    // Every rule read lowers the budget; the loops end when it is spent.
    auto parseOne = [&](const char*& cursor, LListAddIterator<LCSSRule>& into) {
        LCSSRule** slot = into.Slot();
        ParseRuleSet(cursor, into);
        if (into.Slot() != slot && budget > 0)
            --budget;
    };
    LListAddIterator<LCSSRule> out(rules);
    LListAddIterator<LCSSQuery> queryOut(queries);
    const char* p = text;
    while (*p && budget > 0) {
        if (IsBlank(*p)) {
            ++p;
            continue;
        }
        if (std::strncmp(p, "@charset", 8) == 0 || std::strncmp(p, "@import", 7) == 0) {
            const char* semi = std::strchr(p, ';');
            p = semi ? semi + 1 : p + std::strlen(p);
            continue;
        }
        if (std::strncmp(p, "@media", 6) == 0) {
            const char* brace = std::strchr(p, '{');
            auto* query = new LCSSQuery;
            const char* end = brace ? brace : p + std::strlen(p);
            query->media.Append(p + 6, uint64_t(end - (p + 6)));
            queryOut.Add(query);
            p = brace ? brace + 1 : end;
            LListAddIterator<LCSSRule> inner(query->rules);
            while (*p && budget > 0) {
                while (IsBlank(*p))
                    ++p;
                if (*p == '}') {
                    ++p;
                    break;
                }
                if (!*p)
                    break;
                const char* before = p;
                parseOne(p, inner);
                if (*p == '}') {
                    ++p;
                    break;
                }
                if (p == before)
                    ++p;
            }
            continue;
        }
        if (*p == '}') {
            ++p;
            continue;
        }
        const char* before = p;
        parseOne(p, out);
        if (p == before)
            ++p;
    }
}

void LCSSParser::ParseRuleSet(const char*& cursor, LListAddIterator<LCSSRule>& out)
{
    const char* start = cursor;
    const char* stop = std::strpbrk(start, "{}");
    if (!stop)
        stop = start + std::strlen(start);
    cursor = stop;
    if (*stop != '{')
        return;
    const char* selEnd = stop;
    while (selEnd > start && IsBlank(selEnd[-1]))
        --selEnd;
    std::string selector(start, size_t(selEnd - start));
    const char* declStart = stop + 1;
    const char* close = std::strchr(declStart, '}');
    if (!close) {
        cursor = declStart + std::strlen(declStart);
        return;
    }
    cursor = close + 1;
    std::string declarations(declStart, size_t(close - declStart));
    if (declarations.empty())
        return;
    LList<LCSSSelectorListable> groups;
    size_t from = 0;
    while (from <= selector.size()) {
        size_t comma = selector.find(',', from);
        if (comma == std::string::npos)
            comma = selector.size();
        std::string part = selector.substr(from, comma - from);
        auto* group = new LCSSSelectorListable;
        if (ParseSelector(part.c_str(), group->items, false))
            groups.AddHead(group);
        else
            delete group;
        from = comma + 1;
    }
    if (groups.IsEmpty())
        return;
    LList<LCSSDeclaration> decls;
    ParseDeclarations(declarations.c_str(), decls);
    out.Add(new LCSSRule(groups, decls, selector.c_str()));
}

bool LCSSParser::ParseSelector(const char* text, LList<LCSSSelectorItem>& items, bool prepend)
{
    items.Clear();
    if (!text)
        return false;
    LListAddIterator<LCSSSelectorItem> tail(items);
    bool any = false;
    const char* p = text;
    while (*p) {
        while (*p && IsBlank(*p))
            ++p;
        const char* b = p;
        while (*p && !IsBlank(*p))
            ++p;
        if (p == b)
            continue;
        auto* item = new LCSSSelectorItem;
        // Pieces separated by "#" and ".": the id, the class, or the element name.
        const char* q = b;
        while (q < p) {
            char kind = 0;
            if (*q == '#' || *q == '.')
                kind = *q++;
            const char* pb = q;
            while (q < p && *q != '#' && *q != '.')
                ++q;
            size_t n = size_t(q - pb);
            if (n == 0)
                continue;
            if (kind == 0 || n == 1) {
                CopyField(item->element, pb, q);
            } else if (kind == '#') {
                item->id.Free();
                item->id.Append(pb, n);
            } else {
                item->cls.Free();
                item->cls.Append(pb, n);
            }
        }
        if (prepend)
            items.AddHead(item);
        else
            tail.Add(item);
        any = true;
    }
    return any;
}

void LCSSParser::ParseDeclarations(const char* text, LList<LCSSDeclaration>& out)
{
    out.Clear();
    if (!text)
        return;
    LListAddIterator<LCSSDeclaration> tail(out);
    const char* p = text;
    while (IsBlank(*p))
        ++p;
    while (*p) {
        auto* d = new LCSSDeclaration;
        // The name runs to ":" (or the end), the value from there to ";" (or the end).
        const char* colon = std::strchr(p, ':');
        const char* nameEnd = colon ? colon : p + std::strlen(p);
        const char* ne = nameEnd;
        while (ne > p && IsBlank(ne[-1]))
            --ne;
        CopyField(d->name, p, ne);
        const char* next = nameEnd;
        if (colon) {
            const char* vb = colon + 1;
            const char* ve = std::strchr(vb, ';');
            if (!ve)
                ve = vb + std::strlen(vb);
            while (vb < ve && *vb == ' ')
                ++vb;
            const char* e = ve;
            while (e > vb && e[-1] == ' ')
                --e;
            CopyField(d->value, vb, e);
            next = *ve ? ve + 1 : ve;
        }
        tail.Add(d);
        p = next;
        while (*p && IsBlank(*p))
            ++p;
    }
}

// ---- Matching

bool LCSSParser::FindStyleProperties(const LList<LCSSRule>& rules, const LList<LCSSSelectorItem>& chain,
                                     LList<LCSSDeclaration>& out)
{
    std::vector<const LCSSSelectorItem*> items;
    for (const LCSSSelectorItem* c = chain.head; c; c = c->next)
        items.push_back(c);
    auto byName = NameMap(out);
    return MatchRules(rules, items, out, byName);
}

bool LCSSParser::FindCascadeStyleProperties(const LList<LCSSRule>& rules, const LList<LCSSSelectorItem>& path,
                                            LList<LCSSDeclaration>& out)
{
    auto byName = NameMap(out);
    std::vector<const LCSSSelectorItem*> chain;
    bool any = false;
    for (const LCSSSelectorItem* p = path.head; p; p = p->next) {
        chain.insert(chain.begin(), p);
        any |= MatchRules(rules, chain, out, byName);
    }
    return any;
}

void LCSSParser::IndexNewRules() const
{
    const LCSSRule* r = indexed.empty() ? rules.head : indexed.back()->next;
    for (; r; r = r->next) {
        uint32_t number = uint32_t(indexed.size());
        indexed.push_back(r);
        std::string last;
        for (const LCSSSelectorListable* g = r->groups.head; g; g = g->next) {
            std::string key = GroupKey(*g);
            std::vector<uint32_t>& bucket = buckets[key];
            if (bucket.empty() || bucket.back() != number)
                bucket.push_back(number);
        }
    }
}

void LCSSParser::MatchIndexed(const std::vector<const LCSSSelectorItem*>& chain, LList<LCSSDeclaration>& out,
                              std::unordered_map<std::string, LCSSDeclaration*>& byName, bool& any) const
{
    if (chain.empty())
        return;
    const LCSSSelectorItem& head = *chain.front();
    std::vector<uint32_t> candidates;
    auto take = [&](const std::string& key) {
        auto it = buckets.find(key);
        if (it != buckets.end())
            candidates.insert(candidates.end(), it->second.begin(), it->second.end());
    };
    if (!head.id.IsEmpty())
        take(std::string("#") + head.id.c_str());
    if (!head.cls.IsEmpty())
        take(std::string(".") + head.cls.c_str());
    if (head.element[0])
        take("<" + Lower(head.element));
    take("*");
    // Later rules win: merge in sheet order, each rule once.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (uint32_t n : candidates) {
        if (RuleMatches(*indexed[n], chain)) {
            MergeDeclarations(*indexed[n], out, byName);
            any = true;
        }
    }
}

bool LCSSParser::FindStyleProperties(const char* selector, LList<LCSSDeclaration>& out) const
{
    LList<LCSSSelectorItem> path;
    ParseSelector(selector, path, true);
    return FindCascadeStyleProperties(path, out);
}

bool LCSSParser::FindCascadeStyleProperties(const LList<LCSSSelectorItem>& path, LList<LCSSDeclaration>& out) const
{
    IndexNewRules();
    auto byName = NameMap(out);
    std::vector<const LCSSSelectorItem*> chain;
    bool any = false;
    for (const LCSSSelectorItem* p = path.head; p; p = p->next) {
        chain.insert(chain.begin(), p);
        MatchIndexed(chain, out, byName, any);
    }
    return any;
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
            const char* close = std::strchr(p, q);
            if (!close)
                return;
            CopyField(name, p, close);
            names.Add(name);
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
    for (const LCSSDeclaration* d = decls.head; d; d = d->next) {
        const char* n = d->name;
        const char* v = d->value;
        if (!strcasecmp(n, "text-align")) {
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
            if (LHtmlParser::HtmlColorToColor(v, color))
                c.color.Set(color);
        } else if (!strcasecmp(n, "background-color") || !strcasecmp(n, "background")) {
            LGuiColorAlpha color;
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
