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

struct LCSSDeclaration {
    LCSSDeclaration* next = nullptr;
    LCSSText name;
    LCSSText value;
};

// One compound of a rule's selector as the sheet holds it: its element name, id and class ("" for
// an absent part), pointing into the sheet's strings until the sheet changes.
struct LCSSCompound {
    const char* element;
    const char* id;
    const char* cls;
};

// A document's style sheets, held compactly: the texts in one pool (every distinct name and class
// once), every distinct compound once, and the rules as flat arrays of numbers into those
// (a sheet costs about twice its text instead of a record and a string per selector part).
class LCSSParser {
public:
    // Removes comments and adds the text's rules after those already held (@media blocks are read
    // past and counted; their rules take part in no look-up).
    void AppendCSS(const char* text);
    // Reads a style-sheet file (a regular file only, at most kMaxSheetBytes) and appends its text,
    // its lines joined with nothing between them. Nothing for an empty path or an unreadable file.
    void AppendCSSFile(const char* path);
    // Forgets every rule and query.
    void Clear();

    static constexpr int64_t kMaxSheetBytes = 16 << 20;
    // What one document's sheets may hold: text beyond kMaxParsedBytes (all sheets together) and
    // rules beyond kMaxRules (those in @media blocks included) are not read, which bounds both the
    // memory and the look-ups of a page of megabytes of tiny rules.
    static constexpr size_t kMaxParsedBytes = 4 << 20;
    static constexpr size_t kMaxRules = 20000;

    // The rules that take part in look-ups, in sheet order: a rule's selectors (its
    // comma-separated groups, in text order; groups of nothing but blanks are dropped), each
    // selector's compounds (outermost first) and its declarations (in text order).
    size_t RuleCount() const { return rules_.size(); }
    size_t GroupCount(size_t rule) const;
    size_t CompoundCount(size_t rule, size_t group) const;
    LCSSCompound Compound(size_t rule, size_t group, size_t index) const;
    // Appends the rule's declarations to out.
    void RuleDeclarations(size_t rule, LList<LCSSDeclaration>& out) const;
    // The rule's selectors written out again ("a#b.c d, e"): compounds as element, "#" id, "."
    // class, joined by blanks; groups joined by ", ". ParseSelector reads a group of it back to the
    // same compounds.
    std::string SelectorText(size_t rule) const;
    // The @media blocks: the text between "@media" and the brace, and how many rules each held.
    size_t QueryCount() const { return queries_.size(); }
    const char* QueryMedia(size_t query) const;
    size_t QueryRuleCount(size_t query) const;

    // Empties items and fills them from one selector (outermost first, or innermost first when
    // prepend); true when at least one item resulted.
    static bool ParseSelector(const char* text, LList<LCSSSelectorItem>& items, bool prepend);
    // Empties out and fills it in text order.
    static void ParseDeclarations(const char* text, LList<LCSSDeclaration>& out);

    // Merges the declarations of every rule that matches the chain of open elements into out: for
    // each outer part of the path (innermost first), the rules whose selector's compounds match the
    // path's items from that part inwards; true when any rule matched. These go through an index of
    // the rules by the first compound of each selector, so a document with many rules and many
    // elements stays linear in practice.
    bool FindStyleProperties(const char* selector, LList<LCSSDeclaration>& out) const;
    bool FindCascadeStyleProperties(const LList<LCSSSelectorItem>& path, LList<LCSSDeclaration>& out) const;
    // The same look-up walking every rule (what the index must agree with).
    bool WalkCascadeStyleProperties(const LList<LCSSSelectorItem>& path, LList<LCSSDeclaration>& out) const;

    // Appends the family names of a font-family value.
    static void ParseFontFamily(LStringListTemplate<char>& names, const char* value);
    // Sets flagged properties from the declarations in list order; paragraph: the declarations
    // belong to a block element (text-align honoured, backgrounds go to the paragraph).
    static void ConvertDeclarationsToParagraphProperties(const LList<LCSSDeclaration>& decls,
                                                        LDocParagraphProperties& props, bool paragraph);

private:
    // Texts: offsets into pool_ of NUL-ended strings, 0 being "".
    struct CompoundRecord {
        uint32_t element, id, cls;
    };
    struct DeclarationRecord {
        uint32_t name, value;
    };
    // A rule's groups run from firstGroup to the next rule's, its declarations likewise; a group's
    // compounds run from its entry in groups_ to the next group's.
    struct RuleRecord {
        uint32_t firstGroup, firstDeclaration;
    };
    struct QueryRecord {
        uint32_t media, rules;
    };

    std::string pool_;
    std::vector<uint32_t> stringSlots_;  // open addressing: offset of a pool string, 0 for free
    size_t stringCount_ = 0;
    std::vector<CompoundRecord> compounds_;
    std::vector<uint32_t> compoundSlots_;  // open addressing: compound number + 1, 0 for free
    std::vector<RuleRecord> rules_;
    std::vector<uint32_t> groups_;
    std::vector<uint32_t> parts_;  // compound numbers
    std::vector<DeclarationRecord> declarations_;
    std::vector<QueryRecord> queries_;
    // (key << 32 | rule number) for each selector, sorted: the key is a text's offset times four
    // plus its kind (id, class, lower-case element or none).
    std::vector<uint64_t> index_;
    size_t parsedBytes_ = 0;
    size_t ruleBudget_ = kMaxRules;

    uint32_t Intern(const char* b, size_t n);  // one copy of each distinct text
    uint32_t Store(const char* b, size_t n);   // a copy of its own
    uint32_t FindText(const char* b, size_t n) const;
    uint32_t InternCompound(const CompoundRecord& c);
    const char* Text(uint32_t offset) const { return pool_.data() + offset; }
    size_t GroupEnd(size_t group) const;
    std::pair<size_t, size_t> Groups(size_t rule) const;
    std::pair<size_t, size_t> DeclarationRange(size_t rule) const;

    void ParseSheet(const char* text);
    bool ParseRuleSet(const char*& cursor, bool keep);
    void IndexFrom(size_t firstRule);
    bool RuleMatches(size_t rule, const std::vector<const LCSSSelectorItem*>& chain) const;
    void MergeRule(size_t rule, LList<LCSSDeclaration>& out,
                   std::unordered_map<std::string, LCSSDeclaration*>& byName) const;
    template <class Candidates>
    bool Cascade(const LList<LCSSSelectorItem>& path, LList<LCSSDeclaration>& out, Candidates candidates) const;
};
