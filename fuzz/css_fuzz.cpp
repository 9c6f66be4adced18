// ctest-labels: doc
// The CSS subset over any text: statements, @media blocks, rule sets, selectors and declarations,
// then the indexed and the walking look-ups (which must agree) for a few chains built from the same
// text, and the conversion of everything found to formatting.
#include <llib/doc/lcss.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

std::map<std::string, std::string> Decls(const LList<LCSSDeclaration>& list)
{
    std::map<std::string, std::string> m;
    for (const LCSSDeclaration* d = list.head; d; d = d->next)
        m.emplace(d->name.c_str(), d->value.c_str());
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    std::string text(reinterpret_cast<const char*>(bytes), size);
    text = text.c_str();
    LCSSParser css;
    css.AppendCSS(text.c_str());
    // Selectors of the sheet's own rules make the chains.
    for (size_t n = 0; n < css.RuleCount() && n < 8; ++n) {
        LList<LCSSSelectorItem> path;
        LCSSParser::ParseSelector(css.SelectorText(n).c_str(), path, true);
        LList<LCSSDeclaration> a, b;
        bool ia = css.FindCascadeStyleProperties(path, a);
        bool ib = css.WalkCascadeStyleProperties(path, b);
        if (ia != ib || Decls(a) != Decls(b))
            std::abort();
        LDocParagraphProperties props;
        LCSSParser::ConvertDeclarationsToParagraphProperties(a, props, n & 1);
    }
    LList<LCSSDeclaration> decls;
    LCSSParser::ParseDeclarations(text.c_str(), decls);
    LDocParagraphProperties props;
    LCSSParser::ConvertDeclarationsToParagraphProperties(decls, props, true);
    return 0;
}
