// Keys: the value and its shifted flag, the keyboard layout, descriptions, key events, the key
// handler's table mapping and standard shortcuts.
#include <llib/ui/window/lkey.h>

#include <llib/core/lcharset.h>
#include <llib/ui/window/lcocoaview.h>
#include <llib/ui/window/lmacwindow.h>
#include <platform/keys.h>
#include <platform/ui.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <locale.h>

// Turns raw key events into key values, describes them as text and maps them to window commands. A
// value keeps a character in its low 16 bits or a key code in its top byte, with the modifier
// flags between them. Lookups that depend on the keyboard go through GetUCKeyboardLayout, which
// loads the layout on demand and starts afresh when the platform reports a change. LKeyHandler
// attaches itself to a window's view, tracks the modifiers in the shared KeyDown, and sends the
// command that a key stands for in the window's table or among the standard shortcuts.
bool LKey::bGettingKeyLayoutFailed = false;
bool LKey::bNotificationRegistered = false;
bool LKey::bKeysChangeWithCommand = false;

LKey LKeyHandler::KeyDown;

namespace {

// Together with bGettingKeyLayoutFailed this gives three states: not tried yet, loaded and failed.
bool gLayoutLoaded = false;

// The user's character classes (towupper/towlower over all of Unicode even in the "C" locale).
locale_t CharacterLocale() {
    // Created on first use and kept for the whole run. The environment's locale is tried first,
    // then C.UTF-8; if neither exists the result is null, and Upper and Lower change just the
    // ASCII letters.
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "", nullptr);
        if (!l) l = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
        return l;
    }();
    return loc;
}

unsigned Upper(unsigned c) {
    locale_t loc = CharacterLocale();
    return loc ? static_cast<unsigned>(towupper_l(static_cast<wint_t>(c), loc)) : (c >= 'a' && c <= 'z' ? c - 32 : c);
}

unsigned Lower(unsigned c) {
    locale_t loc = CharacterLocale();
    return loc ? static_cast<unsigned>(towlower_l(static_cast<wint_t>(c), loc)) : (c >= 'A' && c <= 'Z' ? c + 32 : c);
}

// Space is left out along with the control characters, so that it gets a name instead of a blank.
// The range 0xD800 to 0xDFFF holds surrogate halves, which are no characters on their own.
bool Printable(unsigned c) { return c > 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && !(c >= 0xD800 && c < 0xE000); }

void AppendUTF8(std::string& out, unsigned c) {
    LStringLongTemplate<char> t;
    LAppendUTF8(t, c);
    out += t.c_str();
}

struct CodeName {
    unsigned code;
    const char* glyph;    // the glyph descriptions'
    const char* display;  // window texts' on this desktop
};

// Names of the keys that type no character (and of Space, whose glyph names the key).
constexpr CodeName kCodeNames[] = {
    {0x24, "↩", "Return"},     {0x30, "⇥", "Tab"},         {0x31, "␣", "Space"},        {0x33, "⌫", "Backspace"},
    {0x35, "⎋", "Esc"},        {0x39, "Caps Lock", "Caps Lock"}, {0x40, "F17", "F17"},  {0x47, "Num Lock", "Num Lock"},
    {0x48, "Volume Up", "Volume Up"}, {0x49, "Volume Down", "Volume Down"}, {0x4A, "Mute", "Mute"},
    {0x4C, "⌤", "Enter"},      {0x4F, "F18", "F18"},       {0x50, "F19", "F19"},        {0x5A, "F20", "F20"},
    {0x60, "F5", "F5"},        {0x61, "F6", "F6"},         {0x62, "F7", "F7"},          {0x63, "F3", "F3"},
    {0x64, "F8", "F8"},        {0x65, "F9", "F9"},         {0x67, "F11", "F11"},        {0x69, "F13", "F13"},
    {0x6A, "F16", "F16"},      {0x6B, "F14", "F14"},       {0x6D, "F10", "F10"},        {0x6E, "Menu", "Menu"},
    {0x6F, "F12", "F12"},      {0x71, "F15", "F15"},       {0x72, "Help", "Insert"},    {0x73, "↖", "Home"},
    {0x74, "⇞", "Page Up"},    {0x75, "⌦", "Delete"},      {0x76, "F4", "F4"},          {0x77, "↘", "End"},
    {0x78, "F2", "F2"},        {0x79, "⇟", "Page Down"},   {0x7A, "F1", "F1"},          {0x7B, "←", "Left"},
    {0x7C, "→", "Right"},      {0x7D, "↓", "Down"},        {0x7E, "↑", "Up"},
};

const CodeName* NameOf(unsigned code) {
    for (const CodeName& n : kCodeNames)
        if (n.code == code) return &n;
    return nullptr;
}

// Key codes of the keys that type no character (a key event with one is stored by its code).
bool IsNonCharacterCode(unsigned c) {
    // Two codes of the name table are missing here: Space (0x31), which is stored by its
    // character, and Caps Lock (0x39), which LKeyFromRawKeyEvent treats as a modifier key.
    return c == 0x24 || c == 0x30 || c == 0x33 || c == 0x35 || c == 0x40 || (c >= 0x47 && c <= 0x4A) || c == 0x4C ||
           c == 0x4F || c == 0x50 || c == 0x5A || (c >= 0x60 && c <= 0x65) || c == 0x67 || (c >= 0x69 && c <= 0x6B) ||
           (c >= 0x6D && c <= 0x6F) || (c >= 0x71 && c <= 0x7E);
}

// The key code whose key types `ch`, -1 when none does (0 is the A key, not "none").
int FindCode(unsigned short ch) {
    if (!ch || !LKey::GetUCKeyboardLayout()) return -1;
    return platform::keys::CodeOfChar(ch);
}

// The key code of a key's character for the layout lookups: the value's own code, else the key
// that types the character; -1 when there is none.
int KeyCodeOf(const LKey& key) {
    if (key.GetKeyCode()) return static_cast<int>(key.GetKeyCode());
    // The A key's code is 0, which the test above takes for "no code", so a bare 'A' is answered
    // here and needs no layout.
    if (key.value == 'A') return LKey::kCodeA;
    return FindCode(key.GetChar());
}

}  // namespace

// ---- The keyboard layout

bool LKey::GetUCKeyboardLayout() {
    if (gLayoutLoaded) return true;
    // The callback is installed once, as soon as there is a display. This comes before the failure
    // test, so that a later layout change can lift an earlier failure.
    if (!bNotificationRegistered && platform::keys::Available()) {
        platform::keys::SetLayoutChangedCallback([] { LKey::EvKeyboardLayoutChanged(); });
        bNotificationRegistered = true;
    }
    if (bGettingKeyLayoutFailed) return false;
    // No display yet is not a failure of the layout: it is looked for again next time.
    if (!platform::keys::Available()) return false;
    // The A key serves as the probe. When the keyboard has no keycode for it, the failure is
    // remembered and later calls return at once until the layout changes.
    if (platform::keys::XKeycodeOfCode(kCodeA) < 0) {
        bGettingKeyLayoutFailed = true;
        return false;
    }
    gLayoutLoaded = true;
    const unsigned plain = platform::keys::CharOfCode(kCodeA, 0);
    const unsigned command = platform::keys::CharOfCode(kCodeA, platform::keys::kCommand);
    // True when holding Command changes what the A key types; LKeyFromRawKeyEvent then looks
    // characters up in the layout's Command state.
    bKeysChangeWithCommand = plain != command;
    return true;
}

void LKey::EvKeyboardLayoutChanged() {
    // Both flags have to be cleared first, or GetUCKeyboardLayout would return early with the old
    // answer.
    gLayoutLoaded = false;
    bGettingKeyLayoutFailed = false;
    GetUCKeyboardLayout();
}

unsigned LKey::CharToKeyCode(unsigned short ch) {
    if (!GetUCKeyboardLayout()) return 0;
    const int code = platform::keys::CodeOfChar(ch);
    // The result 0 covers the A key as well as "no key"; code that has to tell them apart uses
    // FindCode, which answers -1.
    return code < 0 ? 0 : static_cast<unsigned>(code);
}

unsigned short LKey::KeyCodeToChar(unsigned keyCode, unsigned modifiers, unsigned short) {
    if (!GetUCKeyboardLayout()) return 0;
    const unsigned c = platform::keys::CharOfCode(keyCode, modifiers);
    // A character beyond 16 bits does not fit into a key value and counts as none: 0x1F600 gives
    // 0.
    return c > 0xFFFF ? 0 : static_cast<unsigned short>(c);
}

// ---- The value

LKey::LKey(std::uint32_t v, bool caps) : value(v), capsLock(caps) {
    const unsigned c = v & 0xFFFF;
    // A bare capital counts as shifted without asking the layout: A to Z and the Latin-1 capitals
    // 192 to 222, except 215, which is the multiplication sign. With Caps Lock on, a capital
    // proves nothing about Shift and goes to the layout test below.
    if (!caps && v <= 0xFFFF && ((c >= 'A' && c <= 'Z') || (c >= 192 && c <= 222 && c != 215))) {
        shifted = true;
    } else if (v && v <= 0xFFFF) {
        // Only a bare character asks the layout: tables of keys with modifiers stay cheap.
        const int code = FindCode(static_cast<unsigned short>(c));
        if (code >= 0) {
            const unsigned withShift = KeyCodeToChar(static_cast<unsigned>(code), kLayoutShift);
            const unsigned without = KeyCodeToChar(static_cast<unsigned>(code), 0);
            // On a US keyboard '!' sits on the 1 key: with Shift the key gives '!', without it
            // '1', so shifted becomes true. Under Caps Lock 'A' fails the last comparison, because
            // its plain 'a' is 'A' again in upper case.
            shifted = withShift == c && without && Upper(without) != Upper(c);
        }
    }
}

// Gives the character that the key types in its present Shift and Caps Lock state. The layout
// answers first; the stored character is used when there is no key code, no layout or no character
// for that state.
unsigned short LKey::GetCharUCS2() const {
    const unsigned short ch = GetChar();
    const int code = KeyCodeOf(*this);
    const bool shift = shifted || (value & kShift);
    if (code >= 0 && GetUCKeyboardLayout()) {
        unsigned mods = 0;
        if (capsLock) mods |= kLayoutCapsLock;
        if (shift) mods |= kLayoutShift;
        if (const unsigned short c = KeyCodeToChar(static_cast<unsigned>(code), mods)) return c;
    }
    // Stored letters are capitals, so without the layout's help an 'A' with no Shift, Caps Lock or
    // modifier has to be lowered to 'a'.
    if (shift || capsLock || (value & kModifierMask)) return ch;
    return static_cast<unsigned short>(Lower(ch));
}

void LKey::GetCharUTF8Lower(char* out) const {
    std::string s;
    if (const unsigned short c = GetCharUCS2()) AppendUTF8(s, c);
    // A 16-bit character takes at most three bytes in UTF-8, so the text copied here fits into
    // four with its end mark. With no character, out becomes an empty string.
    std::memcpy(out, s.c_str(), s.size() + 1);
    LCharsetsLowerCase(out);
}

bool LKey::IsShiftableNonAlphaChar() const {
    const unsigned short ch = GetChar();
    if (!Printable(ch) || GetKeyCode()) return false;
    const int code = KeyCodeOf(*this);
    if (code < 0) return false;
    const unsigned plain = KeyCodeToChar(static_cast<unsigned>(code), 0);
    const unsigned withShift = KeyCodeToChar(static_cast<unsigned>(code), kLayoutShift);
    // Comparing in upper case leaves the letters out: 'a' and 'A' are equal, while '1' and '!'
    // differ.
    return plain && withShift && Upper(plain) != Upper(withShift);
}

// ---- Descriptions

void LKey::GetDescriptionSpace(LStringLongTemplate<char>& out) const {
    // Control, Option, Shift, Command is the order in which Mac menus show these signs;
    // GetGlyphDescription keeps to it too.
    if (value & kControl) out.Append("⌃");
    if (value & kOption) out.Append("⌥");
    if (value & kShift) out.Append("⇧");
    if (value & kCommand) out.Append("⌘");
    out.Append("Space");
}

void LKey::GetGlyphDescription(LStringLongTemplate<char>& out) const {
    if (!value) return;
    if (value & kControl) out.Append("⌃");
    if (value & kOption) out.Append("⌥");
    // The shift sign is dropped where the character below already shows it: on a US keyboard Shift
    // with 1 is described as "!", not as "⇧1". Letters keep the sign, since they are printed as
    // capitals either way.
    if ((value & kShift) && !IsShiftableNonAlphaChar()) out.Append("⇧");
    if (value & kCommand) out.Append("⌘");
    if (IsModifierOnly()) return;
    const unsigned short ch = GetChar();
    if (!GetKeyCode() && Printable(ch)) {
        std::string s;
        AppendUTF8(s, Upper(GetCharUCS2() ? GetCharUCS2() : ch));
        out.Append(s.c_str());
        return;
    }
    const int code = KeyCodeOf(*this);
    const CodeName* name = code >= 0 ? NameOf(static_cast<unsigned>(code)) : nullptr;
    // Reached by keys stored by code and by characters that cannot be printed. Without a row in
    // the name table the text is "Unknown".
    out.Append(name ? name->glyph : "Unknown");
}

void LKey::GetDescription(LStringLongTemplate<char>& out) const {
    if ((value & 0xFF) == 0x20)
        GetDescriptionSpace(out);
    else
        GetGlyphDescription(out);
}

void LKey::GetDescription(char* out) const {
    LStringLongTemplate<char> s;
    GetDescription(s);
    // The caller's buffer has to offer 260 bytes, the limit given to the copy.
    utf8strlcpy(out, s.c_str(), 260);
}

std::string LKey::GetDescription() const {
    LStringLongTemplate<char> s;
    GetDescription(s);
    return s.c_str();
}

// Names the modifiers as this desktop's keyboard does, undoing the exchange made in
// LKeyFromRawKeyEvent: kCommand is Ctrl and kControl is Super. Command, Shift and S give
// "Ctrl+Shift+S".
std::string LKey::GetDisplayDescription() const {
    std::string out;
    if (value & kControl) out += "Super+";
    if (value & kCommand) out += "Ctrl+";
    if (value & kOption) out += "Alt+";
    if (value & kShift) out += "Shift+";
    // Each modifier has added a plus sign, and with no key to follow the last one is cut off:
    // "Ctrl+" becomes "Ctrl".
    if (IsModifierOnly()) return out.empty() ? out : out.substr(0, out.size() - 1);
    const unsigned short ch = GetChar();
    if (GetKeyCode()) {
        const CodeName* name = NameOf(GetKeyCode());
        return out + (name ? name->display : "Unknown");
    }
    if (ch == ' ') return out + "Space";
    if (!ch) return out;
    // Takes the stored character and not the shifted one, because Shift is spelled out: Shift with
    // 1 reads "Shift+1" here.
    AppendUTF8(out, Upper(ch));
    return out;
}

std::string LKeyCharUTF8(unsigned short c) {
    std::string s;
    if (c) AppendUTF8(s, c);
    return s;
}

const char* LKeyCodeGlyphName(unsigned code) {
    const CodeName* n = NameOf(code);
    return n ? n->glyph : nullptr;
}

std::string LKeyGetDescription(LKey key) { return key.GetDisplayDescription(); }

void LCharsetsLowerCase(char* text) {
    if (!text) return;
    const std::size_t n = strnlen(text, 260);
    std::string out;
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        // The first byte tells the length of a UTF-8 sequence: 0xC3 starts two bytes, 0xE2 three.
        // A stray byte from 0x80 to 0xBF counts as one and is copied unchanged further down.
        const std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        // Cut sequences and characters beyond 16 bits stay as they are.
        if (len == 4 || i + len > n) {
            out.append(text + i, std::min(len, n - i));
            i += len;
            continue;
        }
        unsigned c = b;
        // For Ä, the bytes C3 84, this gives (3 << 6) | 4 = 196. Its lower case is 228, which is
        // written back as C3 A4.
        if (len == 2) c = ((b & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu);
        if (len == 3) c = ((b & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu);
        if (len == 1 && c >= 0x80)
            out += static_cast<char>(b);
        else
            AppendUTF8(out, Lower(c));
        i += len;
    }
    // A small letter can take more bytes than its capital, so the text may have grown. It is cut
    // to 259 bytes and an end mark, and the caller's buffer needs room for that growth.
    if (out.size() > 259) out.resize(259);
    std::memcpy(text, out.c_str(), out.size() + 1);
}

// ---- Key events

LKey LKeyFromRawKeyEvent(const platform::ui::KeyEvent& e) {
    std::uint32_t mods = 0;
    // Ctrl on this desktop plays the part of Command, and Super that of Control, so shortcuts
    // written with kCommand answer to Ctrl.
    if (e.modifiers & platform::ui::kModControl) mods |= LKey::kCommand;
    if (e.modifiers & platform::ui::kModShift) mods |= LKey::kShift;
    if (e.modifiers & platform::ui::kModAlt) mods |= LKey::kOption;
    if (e.modifiers & platform::ui::kModSuper) mods |= LKey::kControl;
    const bool caps = (e.modifiers & platform::ui::kModCapsLock) != 0;
    int code = -1;
    if (e.hardwareCode && LKey::GetUCKeyboardLayout()) {
        // Keys that type no character are known by what they send first (the keypad's Enter
        // and the keys a layout moves), then by their place.
        code = platform::keys::CodeOfKeysym(e.keysym);
        if (code < 0 || !IsNonCharacterCode(static_cast<unsigned>(code))) {
            const int place = platform::keys::CodeOfXKeycode(e.hardwareCode);
            if (place >= 0) code = place;
        }
    }
    // Events without a hardware code, or with one that leads to no key code, are still recognised
    // by the platform's own key kinds.
    if (code < 0) {
        switch (e.key) {
            case platform::ui::kKeyReturn: code = LKey::kCodeReturn; break;
            case platform::ui::kKeyEscape: code = LKey::kCodeEscape; break;
            case platform::ui::kKeyTab: code = LKey::kCodeTab; break;
            case platform::ui::kKeyUp: code = LKey::kCodeUp; break;
            case platform::ui::kKeyDown: code = LKey::kCodeDown; break;
            case platform::ui::kKeyLeft: code = LKey::kCodeLeft; break;
            case platform::ui::kKeyRight: code = LKey::kCodeRight; break;
            default: break;
        }
    }
    if (code >= 0 && IsNonCharacterCode(static_cast<unsigned>(code)))
        return LKey(mods | (static_cast<std::uint32_t>(code) << 24), caps);
    if (code >= 0x36 && code <= 0x3F) return LKey(mods, caps);  // a modifier key itself
    unsigned ch = 0;
    if (code >= 0 && e.hardwareCode) {
        // Shift is left out of the lookup, so Shift with 1 is stored as kShift and '1' on a US
        // keyboard. The Command state is asked for only when it changes what the keys type.
        ch = LKey::KeyCodeToChar(static_cast<unsigned>(code), LKey::bKeysChangeWithCommand && (mods & LKey::kCommand)
                                                                 ? LKey::kLayoutCommand
                                                                 : 0);
    }
    if (!ch) ch = e.character;
    if (!ch || ch > 0xFFFF) return LKey(mods, caps);
    // Letters are stored as capitals, so a row such as kCommand | 'H' matches whatever the state
    // of Caps Lock.
    return LKey(mods | Upper(ch), caps);
}

// ---- The key handler

void LKeyHandler::InitKeyHandler(LWindow& window) {
    // An earlier window is let go first; otherwise the reference to its view would be lost when
    // pKeyView is overwritten.
    DestroyKeyHandler();
    if (!window.hWnd) return;
    pKeyWindow = &window;
    pKeyView = window.hWnd;
    // Held until detached: the window may be gone by the time its handler is taken apart.
    pKeyView->Retain();
    if (LCocoaViewBase* v = LCocoaViewBase::Of(pKeyView)) v->setKeyHandler(this);
}

void LKeyHandler::DestroyKeyHandler() {
    if (!pKeyView) return;
    if (LCocoaViewBase* v = LCocoaViewBase::Of(pKeyView))
        if (v->pKeyHandler == this) v->setKeyHandler(nullptr);
    pKeyView->Release();
    pKeyView = nullptr;
    pKeyWindow = nullptr;
}

bool LKeyHandler::EvKeyFlagsChanged(unsigned int modifiers) {
    // An event that carries nothing but modifiers reuses the mapping of real key events, so Ctrl
    // arrives here as kCommand too.
    const std::uint32_t now =
        LKeyFromRawKeyEvent(platform::ui::KeyEvent{platform::ui::kKeyOther, modifiers, 0, false}).value & LKey::kModifierMask;
    const std::uint32_t before = KeyDown.value & LKey::kModifierMask;
    KeyDown.value = (KeyDown.value & ~LKey::kModifierMask) | now;
    // The first flag that differs, in this order, is reported as a key of its own and ends the
    // call.
    for (std::uint32_t flag : {LKey::kCommand, LKey::kShift, LKey::kOption, LKey::kControl}) {
        if ((now & flag) == (before & flag)) continue;
        return (now & flag) ? EvKeyDown(LKey(flag)) : EvKeyUp(LKey(flag));
    }
    return false;
}

namespace {

int RowCommand(const LKeyToCommandMap* table, std::size_t count, std::uint32_t value) {
    for (std::size_t i = 0; table && i < count; ++i)
        if (table[i].key.value == value) return table[i].command;
    return 0;
}

bool HasRow(const LKeyToCommandMap* table, std::size_t count, std::uint32_t value) {
    for (std::size_t i = 0; table && i < count; ++i)
        if (table[i].key.value == value) return true;
    return false;
}

}  // namespace

bool LKeyHandler::MapKeyToCommand(LWindow& window, LKey key, const LKeyToCommandMap* table, std::size_t count) {
    // The window's own table goes before the standard shortcuts. A row counts as handled even when
    // its command is 0, which RowCommand alone could not tell from a missing row.
    if (HasRow(table, count, key.value)) {
        window.SendCommand(RowCommand(table, count, key.value));
        return true;
    }
    constexpr std::uint32_t kDelete = LKey::kCodeDelete << 24;
    int command = 0;
    switch (key.value) {
        case LKey::kCommand | ',': command = LFourCC('p', 'r', 'e', 'f'); break;
        case LKey::kCommand | 'H': command = LFourCC('h', 'i', 'd', 'e'); break;
        case LKey::kCommand | 'M': command = LFourCC('m', 'i', 'n', 'i'); break;
        case LKey::kCommand | 'Q': command = LFourCC('q', 'u', 'i', 't'); break;
        case LKey::kCommand | LKey::kOption | 'H': command = LFourCC('o', 'd', 'i', 'h'); break;
        case LKey::kCommand | LKey::kOption | 'M': command = LFourCC('a', 'n', 'i', 'm'); break;
        case LKey::kCommand | 'W': command = kCmdCancel; break;
        case LKey::kCommand | LKey::kShift | '/':
            window.CmHelp();
            return true;
        case kDelete:
            // Delete with and without Command stand in for each other: when the table has a row
            // for just one of them, the other key sends that row's command.
            if (!HasRow(table, count, kDelete | LKey::kCommand)) return false;
            command = RowCommand(table, count, kDelete | LKey::kCommand);
            break;
        case kDelete | LKey::kCommand:
            if (!HasRow(table, count, kDelete)) return false;
            command = RowCommand(table, count, kDelete);
            break;
        case kLKeyEscape:
            // Escape cancels a window at the modal panel level. For other windows the key is
            // reported as not handled.
            if (!window.pCocoaWindow || window.pCocoaWindow->Level() != platform::ui::WindowLevel::ModalPanel)
                return false;
            command = kCmdCancel;
            break;
        default: return false;
    }
    window.SendCommand(command);
    return true;
}

bool LKeyHandler::IsKeyPressed(LKey key) {
    const unsigned held = platform::keys::HeldModifiers();
    std::uint32_t mods = 0;
    if (held & platform::keys::kCommand) mods |= LKey::kCommand;
    if (held & platform::keys::kShift) mods |= LKey::kShift;
    if (held & platform::keys::kOption) mods |= LKey::kOption;
    if (held & platform::keys::kControl) mods |= LKey::kControl;
    // The modifiers held right now replace those in the shared KeyDown, while its character or key
    // code stays as it was.
    KeyDown.value = (KeyDown.value & ~LKey::kModifierMask) | mods;
    if (held & platform::keys::kCapsLock) KeyDown.capsLock = true;
    if (key.value == KeyDown.value) return true;
    for (std::uint32_t flag : {LKey::kCommand, LKey::kShift, LKey::kOption, LKey::kControl})
        if (key.value == flag) return (mods & flag) != 0;
    return false;
}
