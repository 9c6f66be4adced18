// Split tests kept in "Software/SVar".
#include <llib/data/lsplittest.h>

#include <llib/data/lsettings.h>

#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace {

// One string under this section and name holds the answers of all tests, so each change writes the
// whole string back.
constexpr const char* kSection = "Software";
constexpr const char* kName = "SVar";

// The pool of random bits not yet taken, and how many were taken from the current value.
int gRandomBits = -1;
// Reaches 31 at most, the number of bits a generated value has to give; the next draw then
// generates a new one.
int gRandomBitsUsed = 0;

// A forced answer for a pair of names. A test with a single name is looked up with an empty b.
struct Pin {
    std::string a, b;
    bool answer;
};
std::mutex gPinsLock;
std::vector<Pin>& Pins() {
    static std::vector<Pin> pins;
    return pins;
}

// The pins as the programs a test starts inherit them: "a|b=1;c|d=0;".
constexpr const char* kPinsVariable = "QUELOR_SPLIT_TEST_PINS";

std::string PinKey(const std::string& a, const std::string& b) { return a + "|" + b + "="; }

// Callers hold gPinsLock. The variable is rebuilt whole from the list and removed when no pin is
// left.
void ExportPins() {
    std::string v;
    for (const Pin& p : Pins()) v += PinKey(p.a, p.b) + (p.answer ? "1;" : "0;");
    if (v.empty())
        unsetenv(kPinsVariable);
    else
        setenv(kPinsVariable, v.c_str(), 1);
}

// Pins set in this process win over inherited ones. The answer is written only when the result is
// true.
bool FindPin(const char* a, const char* b, bool& answer) {
    std::lock_guard<std::mutex> lock(gPinsLock);
    for (const Pin& p : Pins())
        if (p.a == a && p.b == b) {
            answer = p.answer;
            return true;
        }
    // A pin of the test that started this program.
    const char* inherited = getenv(kPinsVariable);
    if (!inherited) return false;
    const std::string all = inherited, key = PinKey(a, b);
    // A hit counts only at the start of an entry. In "xa|b=1;a|b=0;" the key "a|b=" is first found
    // at 1, after an 'x', and passed over; the hit at 7 follows a ';' and yields the '0' at 11.
    for (std::size_t at = 0; (at = all.find(key, at)) != std::string::npos; at += key.size())
        if ((at == 0 || all[at - 1] == ';') && at + key.size() < all.size()) {
            answer = all[at + key.size()] == '1';
            return true;
        }
    return false;
}

}  // namespace

unsigned LSVariantNameHash(const char* name) {
    std::uint32_t hash = 0;
    unsigned shift = 0;
    for (const char* p = name; p && *p; ++p) {
        // Bytes from 0x80 up are sign-extended whatever the sign of plain char, so the hash does
        // not depend on the platform.
        const std::int32_t byte = static_cast<signed char>(*p);
        hash ^= static_cast<std::uint32_t>(byte) << shift;
        // The shift runs 0, 6, 12, 18, 24, 5, 11 and so on, never above 24. "ab" hashes to 97 ^
        // (98 << 6) = 6369.
        shift = (shift + 6) % 25;
    }
    return hash;
}

unsigned LSVariantComputerNameHash() {
    char host[261] = {};
    // A failed call leaves an empty name, which hashes to 0.
    if (gethostname(host, 260) != 0) host[0] = 0;
    host[260] = 0;
    return LSVariantNameHash(host);
}

int LSVariantRandomBitsGenerate() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    const std::uint32_t t = static_cast<std::uint32_t>(std::time(nullptr));
    const std::uint32_t s = static_cast<std::uint32_t>(tv.tv_sec);
    const std::uint32_t us = static_cast<std::uint32_t>(tv.tv_usec);
    // The C library's generator, seeded once for the process.
    LRandomCoinToss();
    const std::uint32_t r = static_cast<std::uint32_t>(std::rand());
    // Seconds and milliseconds together make 513 times a millisecond clock, wrapping modulo 2^32.
    std::uint32_t v = t + (t >> 5) + (us / 1000) * 513u + s * 513000u;
    v ^= LSVariantComputerNameHash();
    v ^= r;
    // Clearing the top bit keeps the value non-negative, so it cannot be mistaken for the initial
    // -1, and leaves 31 bits to draw.
    return static_cast<int>(v & 0x7FFFFFFFu);
}

int LSVariantDrawBit() {
    if (gRandomBits < 0 || gRandomBitsUsed >= 31) {
        gRandomBits = LSVariantRandomBitsGenerate();
        gRandomBitsUsed = 0;
    }
    // Bits leave from the low end: a value of 6 gives 0, then 1, then 1, then zeros.
    const int bit = gRandomBits & 1;
    gRandomBits >>= 1;
    ++gRandomBitsUsed;
    return bit;
}

void LSVariantPoolGet(int& bits, int& used) {
    bits = gRandomBits;
    used = gRandomBitsUsed;
}

namespace {
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
}  // namespace

// Cuts the string into tokens and takes the first that fits. In "TestoffMenuonABCP" the tokens are
// "Testoff", "Menuon" and "ABCP": "Menu" is on, and "ABCD" is off because 'P' is 'D' + 12.
bool LSVariantTestExists(const char* name, const LStringLongTemplate<char>& svar, bool& on) {
    on = false;
    const char* text = svar.c_str();
    if (!name || !text) return false;
    const std::size_t nameLen = std::strlen(name);
    const std::size_t total = std::strlen(text);
    std::size_t start = 0;
    while (start < total) {
        // The token runs to the next upper-case letter that follows a character that is not one.
        std::size_t end = start + 1;
        while (end < total && !(IsUpper(text[end]) && !IsUpper(text[end - 1]))) ++end;
        const char* tok = text + start;
        const std::size_t len = end - start;
        if (len == 4) {
            if (nameLen >= 4 && std::strncmp(tok, name, 3) == 0) {
                const int want = static_cast<unsigned char>(name[3]);
                const int got = static_cast<unsigned char>(tok[3]);
                if (got == want) {
                    on = true;
                    return true;
                }
                if (got == want + 12) return true;
            }
        } else if (len > 4) {
            if (tok[len - 2] == 'f' && tok[len - 1] == 'f') {
                const std::size_t stem = len - 3;
                // The stem need only be a prefix of the name, so a name cut to 256 characters when
                // stored is still found.
                if (nameLen >= stem && std::strncmp(tok, name, stem) == 0) return true;
            } else if (tok[len - 2] == 'o' && tok[len - 1] == 'n') {
                const std::size_t stem = len - 2;
                if (nameLen >= stem && std::strncmp(tok, name, stem) == 0) {
                    on = true;
                    return true;
                }
            }
        }
        start = end;
    }
    return false;
}

// svar must hold the current report, because it is extended and then written back as the whole
// setting.
bool LSVariantCreateNew(const char* name, LStringLongTemplate<char>& svar) {
    const bool on = LSVariantDrawBit() != 0;
    const std::size_t len = std::strlen(name);
    std::string tag;
    if (len == 4) {
        tag.assign(name, 4);
        if (!on) tag[3] = static_cast<char>(tag[3] + 12);
    } else {
        tag = std::string(name).substr(0, 256) + (on ? "on" : "off");
    }
    svar.Append(tag.c_str());
    LUserSettingSetString(kSection, kName, svar.c_str());
    return on;
}

// A pin comes first, then the stored answer, and only then a draw. Pinned answers are not written
// to the setting.
bool LSVariant(const char* name) {
    bool answer = false;
    if (!name || !*name) return false;
    if (FindPin(name, "", answer)) return answer;
    LStringLongTemplate<char> svar;
    LSVariantGetReport(svar);
    bool on = false;
    if (LSVariantTestExists(name, svar, on)) return on;
    return LSVariantCreateNew(name, svar);
}

bool LSVariantLLib(const char* name) { return LSVariant(name); }

void LSVariantGetReport(LStringLongTemplate<char>& out) { LUserSettingGetString(kSection, kName, "", out); }

bool LSVariant(const char* a, const char* b) {
    bool pinned = false;
    if (FindPin(a, b, pinned)) return pinned;
    LStringLongTemplate<char> svar;
    LSVariantGetReport(svar);
    const char* text = svar.c_str();
    // The bare names are stored here, without on or off, so finding a means true and finding b
    // means false. The emptiness checks matter because strstr finds an empty string in any text.
    if (a && *a && std::strstr(text, a)) return true;
    if (b && *b && std::strstr(text, b)) return false;
    const bool on = LSVariantDrawBit() != 0;
    std::string stored(text);
    stored += on ? (a ? a : "") : (b ? b : "");
    LUserSettingSetString(kSection, kName, stored.c_str());
    return on;
}

void LSVariantPin(const char* a, const char* b, bool answer) {
    std::lock_guard<std::mutex> lock(gPinsLock);
    // A pair has one entry at most; pinning it again only changes the answer.
    for (Pin& p : Pins())
        if (p.a == a && p.b == b) {
            p.answer = answer;
            ExportPins();
            return;
        }
    Pins().push_back(Pin{a, b, answer});
    ExportPins();
}

void LSVariantUnpin(const char* a, const char* b) {
    std::lock_guard<std::mutex> lock(gPinsLock);
    auto& pins = Pins();
    for (auto it = pins.begin(); it != pins.end(); ++it)
        if (it->a == a && it->b == b) {
            // Erasing invalidates the iterator, so the loop has to end here.
            pins.erase(it);
            break;
        }
    ExportPins();
}
