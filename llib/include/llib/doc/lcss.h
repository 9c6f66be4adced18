// The small part of CSS the HTML reader understands: type, class and id selectors, descendant
// chains, comma-separated groups and about a dozen properties. It collects the rules of a
// document's style elements and linked sheets, finds the declarations that apply to an element or
// to the chain of open elements, and turns declarations into flagged formatting properties. It
// never fails: text it does not understand gives no rule or no property.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <llib/core/llist.h>
#include <llib/core/lstring.h>
#include <llib/doc/ldocument.h>

// A short text of a rule (an element's name, a property's name or value): at most 259 characters,
// held at its own length (a sheet of many rules would otherwise cost hundreds of bytes for each of
// its bytes). Reads as a C string.
class LCSSText {
public:
    LCSSText() = default;
    LCSSText(const char* text) { Assign(text); }
    LCSSText& operator=(const char* text)
    {
        Assign(text);
        return *this;
    }
    void Assign(const char* text, size_t n)
    {
        text_.assign(text, n < kMax ? n : kMax);
        text_.shrink_to_fit();
    }
    void Assign(const char* text) { Assign(text ? text : "", text ? std::strlen(text) : 0); }
    const char* c_str() const { return text_.c_str(); }
    operator const char*() const { return text_.c_str(); }
    bool empty() const { return text_.empty(); }

    static constexpr size_t kMax = 259;

private:
    std::string text_;
};

// One compound of a descendant chain: element name, id and class (an empty part places no
// condition). The HTML reader's path of open elements uses the same record.
struct LCSSSelectorItem {
    LCSSSelectorItem* next = nullptr;
    LCSSText element;
    LStringLongTemplate<char> id;
    LStringLongTemplate<char> cls;

    LCSSSelectorItem() = default;
    LCSSSelectorItem(const LCSSSelectorItem& o) : element(o.element), id(o.id), cls(o.cls) {}
};

// One selector of a comma-separated group.
struct LCSSSelectorListable {
    LCSSSelectorListable* next = nullptr;
    LList<LCSSSelectorItem> items;
};

struct LCSSDeclaration {
    LCSSDeclaration* next = nullptr;
    LCSSText name;
    LCSSText value;
};

struct LCSSRule {
    LCSSRule* next = nullptr;
    LList<LCSSSelectorListable> groups;
    LList<LCSSDeclaration> declarations;
    LStringLongTemplate<char> selector;  // the text before the opening brace, trailing blanks removed

    // Takes over both lists (they are left empty) and copies the text.
    LCSSRule(LList<LCSSSelectorListable>& g, LList<LCSSDeclaration>& d, const char* text)
        : groups(std::move(g)), declarations(std::move(d)), selector(text)
    {
    }
};

// An @media block: its text and its rules, which take part in no look-up.
struct LCSSQuery {
    LCSSQuery* next = nullptr;
    LStringLongTemplate<char> media;
    LList<LCSSRule> rules;
};

class LCSSParser {
public:
    LList<LCSSRule> rules;
    LList<LCSSQuery> queries;

    // Removes comments and adds the text's rules after those already held (and its @media blocks to
    // the queries).
    void AppendCSS(const char* text);
    // Reads a style-sheet file (a regular file only, at most kMaxSheetBytes) and appends its text,
    // its lines joined with nothing between them. Nothing for an empty path or an unreadable file.
    void AppendCSSFile(const char* path);
    // Empties both lists.
    void Clear();

    static constexpr int64_t kMaxSheetBytes = 16 << 20;
    // What one document's sheets may hold: text beyond kMaxParsedBytes (all sheets together) and
    // rules beyond kMaxRules are not read. A rule of a few bytes costs some hundreds in memory, so
    // a sheet of megabytes of tiny rules would otherwise take gigabytes and minutes.
    static constexpr size_t kMaxParsedBytes = 4 << 20;
    static constexpr size_t kMaxRules = 20000;

    // The statement loop: appends to both lists.
    static void ParseCSS(const char* text, LList<LCSSRule>& rules, LList<LCSSQuery>& queries);
    // The same, reading no more than `budget` rules (lowered by the rules read).
    static void ParseCSS(const char* text, LList<LCSSRule>& rules, LList<LCSSQuery>& queries, size_t& budget);
    // Reads one rule set at the cursor and appends its rule through out.
    static void ParseRuleSet(const char*& cursor, LListAddIterator<LCSSRule>& out);
    // Empties items and fills them from one selector (outermost first, or innermost first when
    // prepend); true when at least one item resulted.
    static bool ParseSelector(const char* text, LList<LCSSSelectorItem>& items, bool prepend);
    // Empties out and fills it in text order.
    static void ParseDeclarations(const char* text, LList<LCSSDeclaration>& out);

    // Merges the declarations of every rule that matches the chain (outermost first) into out;
    // true when any rule matched. These walk every rule.
    static bool FindStyleProperties(const LList<LCSSRule>& rules, const LList<LCSSSelectorItem>& chain,
                                    LList<LCSSDeclaration>& out);
    // The same over every outer part of an element path (innermost first).
    static bool FindCascadeStyleProperties(const LList<LCSSRule>& rules, const LList<LCSSSelectorItem>& path,
                                           LList<LCSSDeclaration>& out);
    // The same two look-ups over this parser's own rules, through an index of the rules by the
    // first compound of each selector, so a document with many rules and many elements stays
    // linear in practice. The results are those of the walking forms.
    bool FindStyleProperties(const char* selector, LList<LCSSDeclaration>& out) const;
    bool FindCascadeStyleProperties(const LList<LCSSSelectorItem>& path, LList<LCSSDeclaration>& out) const;

    // Appends the family names of a font-family value.
    static void ParseFontFamily(LStringListTemplate<char>& names, const char* value);
    // Sets flagged properties from the declarations in list order; paragraph: the declarations
    // belong to a block element (text-align honoured, backgrounds go to the paragraph).
    static void ConvertDeclarationsToParagraphProperties(const LList<LCSSDeclaration>& decls,
                                                        LDocParagraphProperties& props, bool paragraph);

private:
    size_t parsedBytes_ = 0;
    size_t ruleBudget_ = kMaxRules;
    // Rules in order and the rule numbers under each first-compound key.
    mutable std::vector<const LCSSRule*> indexed;
    mutable std::unordered_map<std::string, std::vector<uint32_t>> buckets;
    void IndexNewRules() const;
    void MatchIndexed(const std::vector<const LCSSSelectorItem*>& chain, LList<LCSSDeclaration>& out,
                      std::unordered_map<std::string, LCSSDeclaration*>& byName, bool& any) const;
};
