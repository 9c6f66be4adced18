// Keys with their modifiers, their descriptions, the keyboard layout, the handler objects that
// windows and painted controls give keys to, and the application-wide hot keys.
//
// Everything runs on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <llib/core/llist.h>
#include <llib/core/lstring.h>

namespace platform::ui {
struct KeyEvent;
class View;
}

class LWindow;
struct LKeyToCommandMap;

// A key: the 32-bit value (bits 0-15 the character of a character key, letters upper case; bit 16
// Command, bit 17 Shift, bit 19 Option, bit 20 Control; bits 24-31 the virtual key code of a key
// that types no character), then whether Caps Lock was on and whether the character is the shifted
// form of its key. A value of 0 is no key; the modifier bits alone stand for the modifier keys.
// On this desktop Command is the Ctrl key, Option Alt and Control the Super key.
struct LKey {
    std::uint32_t value = 0;
    bool capsLock = false;
    bool shifted = false;

    static constexpr std::uint32_t kCommand = 0x10000;
    static constexpr std::uint32_t kShift = 0x20000;
    static constexpr std::uint32_t kOption = 0x80000;
    static constexpr std::uint32_t kControl = 0x100000;
    static constexpr std::uint32_t kModifierMask = kCommand | kShift | kOption | kControl;

    // Virtual key codes (a key's place on the keyboard, whatever the layout types there).
    static constexpr unsigned kCodeA = 0x00, kCodeReturn = 0x24, kCodeTab = 0x30, kCodeSpace = 0x31,
                              kCodeDelete = 0x33, kCodeEscape = 0x35, kCodeF5 = 0x60, kCodeF1 = 0x7A,
                              kCodeForwardDelete = 0x75, kCodeLeft = 0x7B, kCodeRight = 0x7C, kCodeDown = 0x7D,
                              kCodeUp = 0x7E;
    // Modifier bits a layout lookup takes (the platform's order).
    static constexpr unsigned kLayoutCommand = 0x100, kLayoutShift = 0x200, kLayoutCapsLock = 0x400,
                              kLayoutOption = 0x800, kLayoutControl = 0x1000;

    LKey() = default;
    // Works out the shifted flag: an upper-case ASCII letter or a Latin-1 capital (192-222 but 215)
    // without Caps Lock is shifted; a bare character (no modifiers, no key code) is shifted when
    // its key types it with Shift and something else without.
    explicit LKey(std::uint32_t value, bool capsLock = false);

    bool operator==(const LKey& o) const { return value == o.value; }
    bool operator!=(const LKey& o) const { return value != o.value; }
    unsigned GetKeyCode() const { return (value >> 24) & 0xFF; }
    unsigned short GetChar() const { return static_cast<unsigned short>(value & 0xFFFF); }
    std::uint32_t GetModifiers() const { return value & kModifierMask; }
    // True when the value holds modifier bits and nothing else.
    bool IsModifierOnly() const { return value && (value & ~kModifierMask) == 0; }

    // ---- The keyboard layout
    // The key code whose key types `ch` on the current layout (plain level first, then the shifted
    // and further levels, codes ascending); 0 when none does or there is no layout.
    static unsigned CharToKeyCode(unsigned short ch);
    // The character the current layout types for the key going down with the layout modifier bits
    // (kLayoutShift, kLayoutCapsLock...); 0 without a layout. The third argument is not used.
    static unsigned short KeyCodeToChar(unsigned keyCode, unsigned modifiers, unsigned short unused = 0);
    // Whether there is a layout (loaded on first use, again after every change of layout).
    static bool GetUCKeyboardLayout();
    // Forgets the layout and loads it again; the layout watch calls it on every change.
    static void EvKeyboardLayoutChanged();
    static bool bGettingKeyLayoutFailed;
    static bool bNotificationRegistered;
    static bool bKeysChangeWithCommand;

    // The key's character as the layout types it (see the source for the rules); 0 for none.
    unsigned short GetCharUCS2() const;
    // That character in UTF-8, lower case (out holds at least 8 bytes).
    void GetCharUTF8Lower(char* out) const;
    // A printable character whose key types different characters (ignoring case) with and
    // without Shift: a digit or punctuation key rather than a letter.
    bool IsShiftableNonAlphaChar() const;

    // The glyph description of menus and settings: "⌥⌘H", "⇧F5", "⌃Space", "⌘!".
    void GetDescription(LStringLongTemplate<char>& out) const;
    void GetDescription(char* out) const;  // 260 bytes; empty when there is no text
    void GetDescriptionSpace(LStringLongTemplate<char>& out) const;
    void GetGlyphDescription(LStringLongTemplate<char>& out) const;
    std::string GetDescription() const;
    // The form window texts show on this desktop: "Ctrl+Shift+1", "Alt+F5", "Super+Space".
    std::string GetDisplayDescription() const;
};

// The name of a virtual key code in glyph descriptions ("↩", "F5"), or null when it has none.
const char* LKeyCodeGlyphName(unsigned code);

// A character in UTF-8 (empty for 0).
std::string LKeyCharUTF8(unsigned short c);

// Lower-cases a UTF-8 text of at most 260 bytes in place, by the user's locale.
void LCharsetsLowerCase(char* text);

// The key of a window-system key event (the key's place read through the current layout, so
// Shift does not change the stored character), with the modifiers and Caps Lock.
LKey LKeyFromRawKeyEvent(const platform::ui::KeyEvent& event);
inline LKey LKeyFromKeyEvent(const platform::ui::KeyEvent& event) { return LKeyFromRawKeyEvent(event); }

// Receives keys; each operation answers whether it took the key.
class LKeyHandler {
public:
    virtual bool EvChar(char c) { return false; }
    virtual bool EvKeyDown(LKey key) { return false; }
    virtual bool EvKeyRepeat(LKey key) { return false; }
    virtual bool EvKeyUp(LKey key) { return false; }

    // Makes the window's content view give its keys to this handler; DestroyKeyHandler detaches it.
    void InitKeyHandler(LWindow& window);
    void DestroyKeyHandler();

    // A modifier key went down or up; `modifiers` are the platform's modifier bits held now. The
    // first modifier (command, shift, option, control) whose state differs from the current key's
    // reaches EvKeyDown or EvKeyUp as that modifier's flag alone, and the current key takes the new
    // modifiers. False when no modifier changed.
    bool EvKeyFlagsChanged(unsigned int modifiers);

    // Sends the command of the first table row whose key has the key's value to the window at
    // once, else the command of a standard shortcut; false when nothing matched.
    static bool MapKeyToCommand(LWindow& window, LKey key, const LKeyToCommandMap* table, std::size_t count);
    // Reads the modifiers held now into KeyDown; true when the key is KeyDown with them, or is one
    // modifier alone that is held.
    static bool IsKeyPressed(LKey key);

    // The library-wide current key: the last key that went down, with the modifiers held.
    static LKey KeyDown;

    LWindow* pKeyWindow = nullptr;
    platform::ui::View* pKeyView = nullptr;

protected:
    ~LKeyHandler() = default;
};

// The Esc key as the window controller reports it to a key handler.
inline constexpr std::uint32_t kLKeyEscape = 0x35000000u;

// ---- Hot keys: keys that reach the application whichever program has the keyboard focus.

class LHotKeyHandler {
public:
    virtual void EvHotKey(unsigned id) = 0;
    virtual void EvHotKeyReleased(unsigned id) {}

protected:
    ~LHotKeyHandler() = default;
};

struct LHotKeyData {
    LHotKeyData* next = nullptr;
    LHotKeyHandler* handler = nullptr;
    unsigned id = 0;
    int serial = 0;
    int platformRef = 0;  // the platform's hot key
    LKey key;
};

class LHotKeyEventHandlerAppLevel {
public:
    LHotKeyEventHandlerAppLevel();
    ~LHotKeyEventHandlerAppLevel();
    LHotKeyEventHandlerAppLevel(const LHotKeyEventHandlerAppLevel&) = delete;
    LHotKeyEventHandlerAppLevel& operator=(const LHotKeyEventHandlerAppLevel&) = delete;

    // Registers the key for the handler's id (a key held for the same handler and id is let go
    // first). False, with no entry kept, when the key cannot be taken: another program holds it,
    // the key is not on this keyboard, or there is no display; LastError says which. The value 0
    // registers nothing and answers true.
    bool RegisterHotKey(LHotKeyHandler* handler, unsigned id, LKey key);
    void UnregisterHotKey(LHotKeyHandler* handler, unsigned id);
    LHotKeyData* FindHotKey(LHotKeyHandler* handler, unsigned id) const;
    LHotKeyData* FindHotKey(unsigned id) const;
    const std::string& LastError() const { return lastError; }
    // Whether the key could be registered now (a key this program holds counts as free); `why`
    // gets the reason when not.
    static bool IsKeyAvailable(LKey key, std::string* why);

    // The hot key with this id went down or up: its first entry's handler hears it.
    void _HotKeyEvent(unsigned id, bool down);

    static LHotKeyEventHandlerAppLevel* pInstance;

    LList<LHotKeyData> list;  // newest first
    int nextSerial = 0;

private:
    std::string lastError;
};
