// Modal alerts.
#include <llib/ui/lalert.h>

#include <llib/ui/lmainmenu.h>

#include <algorithm>

#include <llib/core/lcharset.h>

#include <iconv.h>

#include <cstring>
#include <string>

namespace {
// Fills a fixed buffer of at least one byte and always ends it with a zero; null gives an empty
// text. For "abc" plus a two-byte character and a size of 5, n starts at 4, lands on the second
// byte of that character and steps back to 3, leaving "abc".
void Copy(char* out, std::size_t size, const char* text) {
    if (!text) text = "";
    std::size_t n = std::strlen(text);
    if (n >= size) {
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;  // never half a character
    }
    std::memcpy(out, text, n);
    out[n] = 0;
}
}  // namespace

namespace {
bool FromMacRoman(const std::string& in, std::string& out) {
    iconv_t cd = iconv_open("UTF-8", "MACINTOSH");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // A Mac Roman character needs at most three bytes in UTF-8, so four per input byte is enough.
    // The resize below trims what iconv left unused.
    out.assign(in.size() * 4 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size(), dstLeft = out.size();
    char* dst = out.data();
    const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    out.resize(out.size() - dstLeft);
    return ok;
}
}  // namespace

std::string LMacTextFromString(const char* text) {
    if (!text) return std::string();
    if (LIsValidUTF8(text)) return text;
    // Handles UTF-8 that was cut inside its last character: bytes above 127 are dropped from the
    // end. Mac Roman is tried only if the rest is still invalid.
    std::string cut(text, std::min<std::size_t>(std::strlen(text), 259));
    while (!cut.empty() && static_cast<unsigned char>(cut.back()) > 127) cut.pop_back();
    if (LIsValidUTF8(cut.c_str())) return cut;
    std::string out;
    if (FromMacRoman(text, out)) return out;
    if (FromMacRoman(cut, out)) return out;
    return std::string();
}

LAlert::LAlert(NSViewHandle p, const char* t, const char* ti) : parent(p) {
    Copy(text, sizeof text, t);
    Copy(title, sizeof title, ti);
}

int LAlert::Run() {
    std::vector<std::string> buttons{firstButtonText};
    // Empty texts add no button, so a third text without a second moves up to second place.
    if (secondButtonText[0]) buttons.emplace_back(secondButtonText);
    if (thirdButtonText[0]) buttons.emplace_back(thirdButtonText);
    platform::ui::Window* owner = parent ? parent->GetWindow() : nullptr;
    LMainMenu::DisableMenus();
    for (std::string& b : buttons) b = LMacTextFromString(b.c_str());
    const int answer = platform::ui::RunAlert(owner, LMacTextFromString(title), LMacTextFromString(text), buttons, style);
    LMainMenu::EnableMenus();
    return answer;
}
