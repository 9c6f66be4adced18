// The component notices store.
#include <llib/net/llicenseterms.h>

#include <forward_list>

const char* const kLLicenseTermsSeparator = "\r\n\r\n===================\r\n\r\n";

namespace {

// Only the pointers are kept, so the texts must outlive each later read of the list.
struct Entry {
    const char* terms;
    const char* credits;
};

std::forward_list<Entry>& Entries() {
    // Built on first use, so initializers in other files can install notices early.
    static std::forward_list<Entry> list;
    return list;
}

void Join(LStringLongTemplate<char>& out, const char* text) {
    if (!text || !*text) return;
    if (out.c_str() && out.c_str()[0]) out.Append(kLLicenseTermsSeparator);
    out.Append(text);
}

}  // namespace

void LInstallLicenseTermsAndCredits(const char* terms, const char* credits) {
    Entries().push_front(Entry{terms, credits});
}

void LGetLicenseTermsAndCredits(LStringLongTemplate<char>& terms, LStringLongTemplate<char>& credits) {
    // The newest entry comes first; null or empty texts are skipped along with their separator.
    for (const Entry& e : Entries()) {
        Join(terms, e.terms);
        Join(credits, e.credits);
    }
}
