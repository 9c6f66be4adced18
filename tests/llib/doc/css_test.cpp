// ctest-labels: doc
// The CSS subset: comments, stray braces, selector groups, @media blocks, declarations, matching a
// chain and the cascade over a path of open elements, the indexed look-up agreeing with the walking
// one, and the conversion of declarations to formatting.
#include <llib/doc/lcss.h>
#include <llib/doc/lhtml.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Selectors(const LCSSParser& p)
{
    std::vector<std::string> out;
    for (size_t r = 0; r < p.RuleCount(); ++r)
        out.push_back(p.SelectorText(r));
    return out;
}

std::map<std::string, std::string> Decls(const LList<LCSSDeclaration>& list)
{
    std::map<std::string, std::string> m;
    for (const LCSSDeclaration& d : list)
        m[d.name.c_str()] = d.value.c_str();
    return m;
}

std::string Item(const LCSSSelectorItem& i) { return std::string(i.element) + "#" + i.id.c_str() + "." + i.cls.c_str(); }
std::string Item(const LCSSCompound& c) { return std::string(c.element) + "#" + c.id + "." + c.cls; }

TEST(CSSParser, StatementsCommentsBracesAndMediaBlocks)
{
    struct Case {
        const char* sheet;
        std::vector<std::string> selectors;
        size_t queries;
    };
    const Case cases[] = {
        {"p{color:red} /* between */ h1{color:blue}", {"p", "h1"}, 0},
        {"p{color:/* inside */red}", {"p"}, 0},
        {"} p{color:red}", {"p"}, 0},
        {"@media print { p{color:red} } h2{color:blue}", {"h2"}, 1},
        {"@charset \"utf-8\"; @import url(x.css); div{color:red}", {"div"}, 0},
        {"p{}", {}, 0},
        {"p{color:red", {}, 0},
        {"/* never closed p{color:red}", {}, 0},
    };
    for (const Case& c : cases) {
        LCSSParser p;
        p.AppendCSS(c.sheet);
        EXPECT_EQ(Selectors(p), c.selectors) << c.sheet;
        EXPECT_EQ(p.QueryCount(), c.queries) << c.sheet;
    }
    LCSSParser p;
    p.AppendCSS("@media screen and (x) { p{color:red} div{color:blue} }");
    ASSERT_EQ(p.QueryCount(), 1u);
    EXPECT_EQ(p.QueryRuleCount(0), 2u);
    EXPECT_STREQ(p.QueryMedia(0), " screen and (x) ");
    LList<LCSSDeclaration> out;
    EXPECT_FALSE(p.FindStyleProperties("p", out)) << "rules in @media take part in no look-up";
}

TEST(CSSParser, GroupsSelectorsAndDeclarations)
{
    LCSSParser p;
    p.AppendCSS("h1, , div.note#main p {font-weight:bold}");
    ASSERT_EQ(p.RuleCount(), 1u);
    ASSERT_EQ(p.GroupCount(0), 2u) << "a group of nothing is dropped";
    std::vector<std::string> first, second;
    for (size_t i = 0; i < p.CompoundCount(0, 0); ++i)
        first.push_back(Item(p.Compound(0, 0, i)));
    for (size_t i = 0; i < p.CompoundCount(0, 1); ++i)
        second.push_back(Item(p.Compound(0, 1, i)));
    EXPECT_EQ(first, (std::vector<std::string>{"h1#."}));
    EXPECT_EQ(second, (std::vector<std::string>{"div#main.note", "p#."}));
    EXPECT_EQ(p.SelectorText(0), "h1, div#main.note p");
    LList<LCSSDeclaration> held;
    p.RuleDeclarations(0, held);
    EXPECT_EQ(Decls(held), (std::map<std::string, std::string>{{"font-weight", "bold"}}));

    // A one-letter class names an element.
    LList<LCSSSelectorItem> items;
    EXPECT_TRUE(LCSSParser::ParseSelector(".x", items, false));
    EXPECT_EQ(Item(*items.head), "x#.");
    EXPECT_FALSE(LCSSParser::ParseSelector("   ", items, false));

    LList<LCSSDeclaration> d;
    LCSSParser::ParseDeclarations("  color : red ;;font-size:\t12pt ; lone", d);
    std::vector<std::pair<std::string, std::string>> got;
    for (const LCSSDeclaration& x : d)
        got.push_back({x.name.c_str(), x.value.c_str()});
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"color", "red"}, {";font-size", "\t12pt"}, {"lone", ""}}));
}

TEST(CSSParser, MatchingAndCascade)
{
    LCSSParser p;
    p.AppendCSS("div{color:#111111} .inner{color:#222222} ul li{x:1} UL{y:2} #nav{z:3}");
    LList<LCSSDeclaration> out;
    EXPECT_TRUE(p.FindStyleProperties(".inner", out));
    EXPECT_EQ(Decls(out)["color"], "#222222");

    // Path innermost first: a div with class inner inside a div. The outer step is matched last,
    // so its value replaces the inner one.
    LList<LCSSSelectorItem> path;
    auto add = [&](const char* element, const char* cls, const char* id) {
        auto* i = new LCSSSelectorItem;
        i->element = element;
        i->cls = cls;
        i->id = id;
        path.AddTail(i);
    };
    add("span", "inner", "");
    add("div", "", "nav");
    LList<LCSSDeclaration> cascade;
    EXPECT_TRUE(p.FindCascadeStyleProperties(path, cascade));
    auto m = Decls(cascade);
    EXPECT_EQ(m["color"], "#111111") << "the outer rule's value is the one returned";
    EXPECT_EQ(m["z"], "3");
    EXPECT_EQ(m.count("y"), 0u);

    // The indexed look-up gives what the walking one gives, over a few paths.
    const char* sheets[] = {"a{k:1} a b{k:2} .c{k:3} #d{k:4} A.c{k:5} x#d.c{k:6} .c .c{k:7} b{k:8} B{k:9}"};
    LCSSParser q;
    q.AppendCSS(sheets[0]);
    const char* names[] = {"a", "b", "x", "B"};
    const char* classes[] = {"", "c"};
    const char* ids[] = {"", "d"};
    for (const char* n1 : names)
        for (const char* c1 : classes)
            for (const char* i1 : ids)
                for (const char* n2 : names) {
                    LList<LCSSSelectorItem> pth;
                    auto* inner = new LCSSSelectorItem;
                    inner->element = n1;
                    inner->cls = c1;
                    inner->id = i1;
                    auto* outer = new LCSSSelectorItem;
                    outer->element = n2;
                    outer->cls = "c";
                    pth.AddHead(outer);
                    pth.AddHead(inner);
                    LList<LCSSDeclaration> a, b;
                    EXPECT_EQ(q.FindCascadeStyleProperties(pth, a), q.WalkCascadeStyleProperties(pth, b));
                    EXPECT_EQ(Decls(a), Decls(b)) << n1 << c1 << i1 << " in " << n2;
                }
}

// The sheet holds each distinct text and compound once, keys its index by a text's kind and the
// element in lower case, and merges the index of each appended sheet: cases where shared or
// similar texts, long names and later sheets could give a rule what belongs to another.
TEST(CSSParser, SharedTextsLongNamesAndLaterSheetsMatchAsWritten)
{
    const std::string longElement(300, 'q');    // element names are held to 259 characters
    const std::string longClass(280, 'w');      // classes at their full length
    const std::string longValue(300, 'v');
    struct Case {
        std::vector<std::string> sheets;  // appended in turn
        std::string path;                 // outermost first, as a selector
        std::map<std::string, std::string> found;  // empty: no rule matches
    };
    const Case cases[] = {
        // One compound text in many rules: each rule keeps its own declarations.
        {{"div p{k:1} div p b{k:2} div p{j:3}"}, "div p", {{"k", "1"}, {"j", "3"}}},
        {{"div p{k:1} div p b{k:2} div p{j:3}"}, "div p b", {{"k", "2"}, {"j", "3"}}},
        // A text that begins another is a different text.
        {{".cc{k:1} .ccc{k:2}"}, "p.ccc", {{"k", "2"}}},
        {{".ccc{k:2}"}, "p.cc", {}},
        // The same letters as an element, a class and an id place different conditions.
        {{"xx{k:1} .xx{k:2} #xx{k:3}"}, "a.xx", {{"k", "2"}}},
        {{"xx{k:1} .xx{k:2} #xx{k:3}"}, "a#xx", {{"k", "3"}}},
        {{"xx{k:1} .xx{k:2} #xx{k:3}"}, "XX", {{"k", "1"}}},
        // Element names in any case, ids and classes only as written.
        {{"DIV{k:1} Div.Ab{j:2}"}, "div.Ab", {{"k", "1"}, {"j", "2"}}},
        {{"div.Ab{j:2}"}, "div.ab", {}},
        // A class of one letter names an element.
        {{".b{k:1}"}, "B", {{"k", "1"}}},
        // A comma list whose selectors share a key gives its declarations once, later rules win.
        {{"p, p, p.cc{k:1; k:2} p{k:3}"}, "p.cc", {{"k", "3"}}},
        {{"b, i, u{k:1}"}, "u", {{"k", "1"}}},
        // Long names: the element held to 259 characters on both sides, a class compared whole.
        {{longElement + "{k:1}"}, longElement.substr(0, 259) + "z", {{"k", "1"}}},
        {{"." + longClass + "{k:1}"}, "p." + longClass, {{"k", "1"}}},
        {{"." + longClass + "{k:1}"}, "p." + longClass.substr(0, 279) + "x", {}},
        {{"p{" + longValue + ":" + longValue + "}"}, "p", {{longValue.substr(0, 259), longValue.substr(0, 259)}}},
        // Pseudo-classes, attributes and escapes are part of the name they follow.
        {{"a:hover{k:1} input[type=text]{k:2}"}, "a", {}},
        {{"a:hover{k:1} input[type=text]{k:2}"}, "input[type=text]", {{"k", "2"}}},
        {{"p\\.x{k:1}"}, "x", {{"k", "1"}}},
        // Later sheets: their rules join the index and win over earlier ones.
        {{".nn{k:1}", "p{j:2}", ".nn{k:3} #mm{k:4}"}, "p.nn", {{"k", "3"}, {"j", "2"}}},
        {{".nn{k:1}", "@media print{.nn{k:5}}", "a .nn{j:6}"}, "a p.nn", {{"k", "1"}, {"j", "6"}}},
        {{".nn{k:1}", "@media print{.nn{k:5}}", "a .nn{j:6}"}, "a b p.nn", {{"k", "1"}}},
    };
    for (const Case& c : cases) {
        LCSSParser p;
        for (const std::string& sheet : c.sheets)
            p.AppendCSS(sheet.c_str());
        LList<LCSSDeclaration> indexed, walked;
        LList<LCSSSelectorItem> path;
        LCSSParser::ParseSelector(c.path.c_str(), path, true);
        const bool any = p.FindCascadeStyleProperties(path, indexed);
        EXPECT_EQ(any, p.WalkCascadeStyleProperties(path, walked)) << c.path;
        EXPECT_EQ(any, !c.found.empty()) << c.sheets.front() << " / " << c.path.substr(0, 40);
        EXPECT_EQ(Decls(indexed), c.found) << c.sheets.back().substr(0, 40) << " / " << c.path.substr(0, 40);
        EXPECT_EQ(Decls(walked), c.found) << c.path.substr(0, 40);
    }
    // Emptied, the parser holds nothing of the old sheet and reads a new one.
    LCSSParser p;
    p.AppendCSS(".old{k:1}");
    p.Clear();
    p.AppendCSS(".new{k:2}");
    LList<LCSSDeclaration> out;
    EXPECT_FALSE(p.FindStyleProperties(".old", out));
    EXPECT_TRUE(p.FindStyleProperties(".new", out));
    EXPECT_EQ(p.RuleCount(), 1u);
}

TEST(CSSParser, DeclarationsBecomeFormatting)
{
    auto run = [](const char* text, bool block) {
        LList<LCSSDeclaration> d;
        LCSSParser::ParseDeclarations(text, d);
        LDocParagraphProperties props;
        LCSSParser::ConvertDeclarationsToParagraphProperties(d, props, block);
        return props;
    };
    EXPECT_TRUE(run("text-align:center", true).alignment.HasValue());
    EXPECT_EQ(run("text-align:center", true).alignment.value, 2);
    EXPECT_FALSE(run("text-align:center", false).alignment.HasValue()) << "inline elements ignore text-align";
    EXPECT_FLOAT_EQ(run("font-size:150%", false).character.size.value, 18);
    EXPECT_FLOAT_EQ(run("font-size:2em", false).character.size.value, 24);
    EXPECT_FLOAT_EQ(run("font-size:14px", false).character.size.value, 14);
    EXPECT_FALSE(run("background:transparent", true).background.HasValue());
    auto bg = run("background-color:#102030", true);
    EXPECT_TRUE(bg.background.HasValue());
    EXPECT_FALSE(bg.character.background.HasValue());
    EXPECT_EQ(bg.background.value.red, 0x1000);
    auto inl = run("background:red", false);
    EXPECT_TRUE(inl.character.background.HasValue());
    EXPECT_EQ(inl.character.background.value.red, 0xFF00);
    auto font = run("font: bold 12pt \"Times New Roman\"", false);
    EXPECT_STREQ(font.character.font.value.data, "Times New Roman");
    EXPECT_FLOAT_EQ(font.character.size.value, 12);
    auto fam = run("font-family: 'DejaVu Sans', Arial", false);
    EXPECT_STREQ(fam.character.secondFont.value.data, "DejaVu Sans");
    auto mix = run("font-weight:bold;font-style:italic;text-decoration:underline;color:navy", false);
    EXPECT_TRUE(mix.character.bold.value && mix.character.italic.value && mix.character.underline.value);
    EXPECT_EQ(mix.character.color.value.blue, 0x8000);
    EXPECT_FALSE(run("font-weight:normal", false).character.bold.HasValue());
    EXPECT_TRUE(run("text-decoration:line-through", false).character.fourth.value);
    EXPECT_FLOAT_EQ(run("font-size:nan", false).character.size.value, 0) << "no size beyond any font";
}

}  // namespace

namespace {

// A sheet of megabytes of tiny rules is read up to the caps (a rule costs far more memory than its
// text); an ordinary large sheet is read whole.
TEST(CssCaps, LargeSheetsAreReadUpToTheCaps)
{
    {
        std::string sheet;
        while (sheet.size() < (8u << 20))
            sheet += "x{a:b}";
        sheet += ".last{color:red}";
        LCSSParser css;
        css.AppendCSS(sheet.c_str());
        EXPECT_EQ(css.RuleCount(), LCSSParser::kMaxRules);
        LList<LCSSDeclaration> found;
        EXPECT_FALSE(css.FindStyleProperties(".last", found));
        // Later sheets of the same document are refused as well.
        css.AppendCSS(".more{color:red}");
        EXPECT_FALSE(css.FindStyleProperties(".more", found));
        // A new document starts with the whole allowance again.
        css.Clear();
        css.AppendCSS(".again{color:red}");
        EXPECT_TRUE(css.FindStyleProperties(".again", found));
    }
    {
        // Some 3000 rules of ordinary size (about 300 KB), the last one found.
        std::string sheet;
        for (int i = 0; i < 3000; ++i)
            sheet += "div.c" + std::to_string(i) + " p a { color: #123456; font-size: 12px; margin: 0 auto; }\n";
        sheet += ".last { font-weight: bold }";
        LCSSParser css;
        css.AppendCSS(sheet.c_str());
        EXPECT_EQ(css.RuleCount(), 3001u);
        LList<LCSSDeclaration> found;
        EXPECT_TRUE(css.FindStyleProperties(".last", found));
    }
    {
        // Past the byte cap nothing more is read, whatever the rule count.
        std::string sheet(LCSSParser::kMaxParsedBytes, ' ');
        sheet += ".after{color:red}";
        LCSSParser css;
        css.AppendCSS(sheet.c_str());
        EXPECT_EQ(css.RuleCount(), 0u);
    }
}

}  // namespace
